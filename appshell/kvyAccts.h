#pragma once
// The installation's account identity: its account id from "..\T5_USER.ver" beside the data
// folder and, from the data folder's "AcctFile.xml", its own account followed by the other
// accounts of its group (the agency's sister locations).
#include <memory>
#include <string>
#include <vector>

class TkvyXMLNode;
class TkvyXMLDocument;

class kvyAFOurInfo {
public:
    std::string LongACTId;  // the account id
    std::string Company;
    std::string City;
    std::string GroupACTId;  // the group's account id; empty when none
    std::string GroupLOCId;  // the location id of this account within its group
    std::string GroupID;
};

class kvyAFCPSponsorInfo {
public:
    std::string LOBCd;
    std::string NAICCd;
};

class kvyClientAccountInfo {
public:
    kvyAFOurInfo OurInfo;
    std::string CPNodeId;
    std::vector<std::unique_ptr<kvyAFCPSponsorInfo>> Sponsors;

    const std::string& LocationID() const { return OurInfo.GroupLOCId; }
};

using kvyClientAccountList = std::vector<std::unique_ptr<kvyClientAccountInfo>>;

class kvyInstalledClientInfoDataAccess {
public:
    static constexpr const char* VersionFile = "../T5_USER.ver";
    static constexpr const char* AccountFile = "AcctFile.xml";

    explicit kvyInstalledClientInfoDataAccess(const std::string& Folder);
    ~kvyInstalledClientInfoDataAccess();

    // [General] LongACTID of the version file; empty when the file or the key is missing.
    std::string ReadAccountId();
    // Appends the account of AccountId and then, when it belongs to a group, every other
    // account of that group in file order. A missing account file raises the XML document's
    // missing-file error (-902) as one that cannot be read raises its own: without the file a
    // location of a group cannot be told from a single-location agency.
    void ReadAccounts(const std::string& AccountId, kvyClientAccountList& List);
    void ReadAccount(TkvyXMLNode* Node, kvyClientAccountInfo& Record);

private:
    std::string FFolder;
    std::unique_ptr<TkvyXMLDocument> FXmlDoc;
};

class kvyInstalledClientInfo {
public:
    static constexpr const char* DefaultLocationID = "TSLOC1";

    explicit kvyInstalledClientInfo(const std::string& Folder);
    ~kvyInstalledClientInfo();

    // Reads the account id and the accounts. Without a matching account (or without the
    // account file) the installation is one location: one record with the account id and
    // location id "TSLOC1", and FromAccountFile false.
    void Load();
    void Reload();

    int Count() const { return static_cast<int>(FAccounts.size()); }
    kvyClientAccountInfo* GetAccount(int Index) const;
    // The first record of that location id (compared with case); nullptr when none.
    kvyClientAccountInfo* FindByLocation(const std::string& LocationID) const;
    // With a location id, names that location's record; without one, the current record and
    // the first record.
    void SetCurrentNames(const std::string& LocationID, const std::string& CompanyName, const std::string& CityName);

    kvyClientAccountInfo* Current() const { return FCurrent; }
    const std::string& AccountId() const { return FAccountId; }
    bool FromAccountFile() const { return FFromAccountFile; }

private:
    std::unique_ptr<kvyInstalledClientInfoDataAccess> FReader;
    kvyClientAccountList FAccounts;
    kvyClientAccountInfo* FCurrent = nullptr;
    std::string FAccountId;
    bool FFromAccountFile = false;
};
