#pragma once
// The saved-quote database of one saved-quote folder: the quote table, the client table,
// the attachments table, and for each quote the rows of its line of business in a table
// set of its own (plus the submissions and quote-detail sets that serve every line).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
#include "quotedb/Custlob.h"
#include "quotedb/RateBookType.h"
#include "quotedb/Tsstruct.h"
#include "quotedb/qdbItemDef.h"

class TCBDatabase;
class TCBTable;
class TDBItems;
class TFileAttachments;
class TTSQuoteDB;

class EQuoteDBError : public Exception {
public:
    using Exception::Exception;
};

// A table header whose record count disagrees with the file.
class EQuoteDBCorruption : public Exception {
public:
    using Exception::Exception;
};

class TQuotePreview {
public:
    int32_t QuoteID() const { return FQuoteID; }
    void SetQuoteID(int32_t Value) { FQuoteID = Value; }

private:
    int32_t FQuoteID = 0;
};

// Locks the whole table, repeating the engine's lock request up to 100 times, 20 ms apart (each
// request itself tries five times, so the whole wait can reach several seconds): new ids are
// handed out under this lock, and a busy folder with several workstations saving at once must
// make them wait, not fail.
bool LockTableWaiting(TCBTable& Table);

// ---------------------------------------------------------------- line-of-business set base

class TLOBSpecificQuoteDB {
public:
    TLOBSpecificQuoteDB(TCBDatabase* DB, const std::string& QuotePath, const std::string& DataPath);
    TLOBSpecificQuoteDB(const TLOBSpecificQuoteDB&) = delete;
    TLOBSpecificQuoteDB& operator=(const TLOBSpecificQuoteDB&) = delete;
    // Removes the tables the set registered (closing them first).
    virtual ~TLOBSpecificQuoteDB();

    virtual void CheckCorruption() = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void GetQuotePreview(int32_t QuoteID, TQuotePreview& Preview);
    virtual void LoadLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& QuoteData) = 0;
    virtual void SaveLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& QuoteData, bool New) = 0;
    virtual void DeleteLobSpecificData(int32_t QuoteID) = 0;
    virtual void PackAndReindex() = 0;
    virtual void PurgeAllData() = 0;
    // Appends every "*.DBF" and then every "*.MDX" file of the set's folder.
    virtual void SetFileList(std::vector<std::string>& FileList);

    // Ends one operation on a set that stays open: every table's pending row is written
    // and its locks released. A table that could not write its row raises ECBDBError
    // once every table was unlocked.
    bool ReleaseTables();

    void ShowQDBMessage(const std::string& sMsg);
    // The "remove.ini" check for a stored plan that is no longer active.
    void ShowInactivePlanMessage(int32_t nPlanID, int RateType);

    bool DBOpen() const { return FDBOpen; }

    // The quote database the set works for (set by it; none for a set used on its own).
    void SetOwner(TTSQuoteDB* Value) { FOwner = Value; }
    TCBDatabase* DB() const { return FoDB; }
    // The set's own folder (its line of business's quote folder) and the data folder.
    const std::string& QuoteDBPath() const { return FQuoteDBPath; }
    const std::string& DataPath() const { return FDataPath; }

private:
    TTSQuoteDB* FOwner = nullptr;
    TCBDatabase* FoDB;
    std::string FQuoteDBPath;
    std::string FDataPath;

protected:
    // Registers a table of the set's folder with the database (closed). Optional tables
    // that are missing give nullptr.
    TCBTable* RegisterTable(const std::string& FileName, bool Optional = false);
    bool TableFileExists(const std::string& FileName) const;
    // Raises EQuoteDBCorruption(DisplayName) when the table's header is damaged.
    static void CheckTable(TCBTable* Table, const std::string& DisplayName);
    // The set's tables (those registered through RegisterTable unless a set keeps others).
    virtual std::vector<TCBTable*> SetTables() const;
    // Runs Work between Open() and Close(), closing also when Work throws. With
    // UseOpenSet a set that is already open is used as it is and stays open.
    template <class F>
    void WithSetOpen(F&& Work, bool UseOpenSet = false) {
        const bool opened = !UseOpenSet || !FDBOpen;
        if (opened) Open();
        try {
            Work();
        } catch (...) {
            if (opened) Close();
            throw;
        }
        if (opened) Close();
    }

    bool FDBOpen = false;

private:
    std::vector<int32_t> FAliases;
};

// The set of a line of business: homeowners 0, personal auto 2, dwelling fire 4, umbrella
// 10; none for 8; EQuoteDBError for any other code.
std::unique_ptr<TLOBSpecificQuoteDB> CreateSpecificDBObject(int LOBType, TCBDatabase* DB, const std::string& QuotePath,
                                                            const std::string& DataPath);
// The sets every line shares: the answers of online submissions, and the quote details.
std::unique_ptr<TLOBSpecificQuoteDB> CreateSubmissionsDBObject(TCBDatabase* DB, const std::string& QuotePath,
                                                               const std::string& DataPath);
std::unique_ptr<TLOBSpecificQuoteDB> CreateQuoteDetailsDBObject(TCBDatabase* DB, const std::string& QuotePath,
                                                                const std::string& DataPath);

// ---------------------------------------------------------------- quote database

using TqdbNotifyErrorEvent = std::function<void(void* Sender, const std::string& sMsg)>;
using TqdbUserQueryEvent = std::function<bool(void* Sender, const std::string& sMsg)>;

class TTSQuoteDB {
public:
    TTSQuoteDB(TCBDatabase* DB, const std::string& sDataPath, const std::string& sSavedQuotePath);
    TTSQuoteDB(const TTSQuoteDB&) = delete;
    TTSQuoteDB& operator=(const TTSQuoteDB&) = delete;
    virtual ~TTSQuoteDB();

    virtual bool SeekClient(int32_t ClientID);
    virtual bool FindQuoteByClient(int32_t ClientID);
    virtual void ReadQuoteRecord(TCBTable& Table, TQuoteInfo& oInfo);
    virtual void WriteQuoteRecord(TCBTable& Table, TQuoteInfo& oInfo);
    virtual void ReadClientRecord(TCustInfo& oClient);
    virtual void WriteClientRecord(TCustInfo& oClient);
    virtual void GetLobPath(int eLob, std::string& sPath);
    virtual int32_t GetNewKey(bool bClient);
    virtual void DeleteAttachments(int32_t LinkID);

    // Lifetime and state. An open of a folder the user may not write is read-only like
    // OpenReadOnly; Close clears the read-only state.
    void Open();
    void OpenReadOnly();
    void Close();
    void CheckCorruption();
    bool DBOpen() const { return FDBOpen; }
    bool ReadOnly() const { return FReadOnly; }
    // Whether this process may write the folder and its quote and client tables.
    bool FolderWritable() const;
    // EQuoteDBError "The saved-quote folder <folder> is open read-only: <Refused>." while
    // the database is open read-only.
    void RequireWritable(const std::string& Refused) const;
    // Why the last open was refused, while the tables stay closed after it: every use of
    // them until the next open or Close fails for that reason. Told: the user has been shown
    // it, so a use that fails for it again is not told twice.
    const std::string& OpenRefusal() const { return FOpenRefusal; }
    bool OpenRefusalTold() const { return FOpenRefusalTold; }
    void SetOpenRefusalTold() { FOpenRefusalTold = !FOpenRefusal.empty(); }

    // Whole quotes
    std::unique_ptr<TkvyQDBQuoteData> LoadQuote(int32_t nQuoteID);
    bool LoadQuote2(int32_t nQuoteID, TkvyQDBQuoteData& oQuoteData);
    bool QuoteExists(int32_t QuoteID) { return FindQuote(QuoteID); }
    // Saves (and DeleteQuote deletes) a whole quote as one change: whole afterwards or, when
    // it fails for any reason, absent, the caller's new ids given back unused.
    void SaveQuote(TkvyQDBQuoteData& oQuoteData);
    void DeleteQuote(int32_t nQuoteID);

    // Quote rows
    // True when a live row of the quote table carries QuoteID though a seek found none
    // (the index lost its entry): read row by row, without the index.
    bool QuoteRowWithoutIndexEntry(int32_t QuoteID);
    bool FindQuote(int32_t QuoteID);
    bool FindNext(int32_t QuoteID);
    bool FindNextByParent(int32_t ParentID);
    bool FindNextClient(int32_t ClientID);
    bool FindByParent(int32_t ParentID);
    bool FindByClient(int32_t ClientID) { return FindQuoteByClient(ClientID); }
    bool FindByLongField(int32_t Value, const std::string& sTag, const std::string& sField);
    void First();
    void Last();
    void Next();
    void Previous();
    bool Eof();
    bool Empty();
    int32_t GetRecordCount();
    int32_t GetRecordNumber();
    void GotoRecord(int32_t nRec);
    bool RowMarkedDeleted();
    void DeleteRow();
    std::string ReadFieldAsString(const std::string& sField);
    void GetCurrentQuoteInfo(TQuoteInfo& oInfo);
    void UpdateQuoteInfo(TQuoteInfo& oInfo);
    // The caller owns the summaries appended to Quotes.
    void GetClientQuotes(int32_t ClientID, std::vector<std::unique_ptr<TQuoteInfo>>& Quotes);
    void LoadClientQuotes(TKvyRatingClient& oClient) { LoadQuoteList(oClient, 0); }
    void LoadClientOtherQuotes(TKvyRatingClient& oClient, int32_t ThisQuote) { LoadQuoteList(oClient, ThisQuote); }
    int32_t GetFirstQuoteID();

    // Clients
    void LoadClient(int32_t ClientID, TCustInfo& oClient);
    void SaveClient(TCustInfo& oClient);
    void GetQuoteClientInfo(int32_t ClientID, TCustInfo& oInfo);
    void UpdateQuoteClientInfo(TCustInfo& oInfo);
    void DeleteClientsNoQuotes();
    bool IsClientsNoQuotes();

    // Quote summaries
    void LoadQuoteInfo(int32_t QuoteID, TQuoteInfo& oInfo);
    void SaveQuoteInfo(TQuoteInfo& oInfo);

    // Whole set (CopySet: line-of-business codes)
    void PackAndReindex(TRateBookSet CopySet);
    void PurgeAllData(TRateBookSet CopySet);
    // The header repair of the folders, then what a count cannot mend: a production index
    // that is missing is made anew from the schema catalog's tags, and memo pointers that
    // lead outside their memo file are cleared. Answers a line for the log.
    std::string FixTableCorruption(TRateBookSet RBSet);
    void AddLobFolders(TRateBookSet Set, std::vector<std::string>& List);
    std::string GetLobFolderName(int eLob);
    void SetFileList(const std::string& sSourceLoc, std::vector<std::string>& Files, int nBook);
    void CopyTo(const std::string& Destination, TRateBookSet CopySet);
    void CopyFrom(const std::string& Source, TRateBookSet CopySet);
    void GetQuotePreview(int32_t QuoteID, TQuotePreview& oPreview, int eLob);

    void DoShowMessage(const std::string& sMsg);
    bool DoQueryUser(const std::string& sMsg);

    TCBTable& QuoteTable() { return *FQuoteTable; }
    TCBTable& ClientTable() { return *FClientTable; }
    // The saved-quote folder the tables are opened in (noted at each open): FolderReplaced
    // is true when another folder stands under its name now (a restore or restructure
    // swapped it) or it is gone.
    void NoteFolder();
    bool FolderReplaced() const;
    // Client.DBF as a keyed list of rating clients (key "ClientID"), read and written
    // through ReadClientRecord / WriteClientRecord.
    TDBItems& Clients() { return *FClients; }
    // The folder's attachments; EQuoteDBError when the folder has no attachments table.
    TFileAttachments& Attachments();
    const std::string& QuoteDBPath() const { return FQuoteDBPath; }
    // The key of the social security numbers lives beside Client.DBF in the saved-quote
    // folder, so copies, backups and restores carry it. A key left in the data folder by
    // older versions is moved there on first use (or used where it is while the folder
    // cannot be written). Makes the key folder the cryptogram's current one.
    void UseSocialSecurityKey();
    const std::string& MainDataPath() const { return FMainDataPath; }

    // Shows a message to the user, and asks the user a yes-or-no question; none by default.
    void SetOnShowMessage(TqdbNotifyErrorEvent Value) { FOnShowMessage = std::move(Value); }
    void SetOnQueryUser(TqdbUserQueryEvent Value) { FOnQueryUser = std::move(Value); }
    // Receives lines for the library's log; none by default.
    void SetOnLog(std::function<void(const std::string& sLine)> Value) { FOnLog = std::move(Value); }
    void DoLog(const std::string& sLine);

    const std::string FsQuoteTable = "Quote.DBF";
    const std::string FsQuoteIDTag = "QUOTEID";
    const std::string FsClientTable = "Client.DBF";
    const std::string FsClientIDTag = "ClientID";
    const std::string FsQuoteDBIni = "TsData.Ini";
    static constexpr const char* AttachmentsTableName = "QtAttach.DBF";

protected:
    void DoOpen(bool ReadOnly);
    void OpenTables(bool ReadOnly);
    bool AssignKeys(TkvyQDBQuoteData& oQuoteData);
    void LoadQuoteList(TKvyRatingClient& oClient, int32_t ThisQuote);
    // The set of a line over its folder, owned by this database for one operation.
    std::unique_ptr<TLOBSpecificQuoteDB> MakeLobSet(int eLob);
    std::unique_ptr<TLOBSpecificQuoteDB> MakeSubmissionsSet();
    std::unique_ptr<TLOBSpecificQuoteDB> MakeQuoteDetailsSet();
    void LoadQuoteInto(int32_t nQuoteID, TkvyQDBQuoteData& Data, bool AssignRC);
    bool ClientHasLiveQuote(int32_t ClientID);
    void CheckLobSet(TRateBookSet Set);
    void CopyTableSet(const std::string& Source, const std::string& Destination, TRateBookSet CopySet);
    // Opens the set of Key (kept in FOpenSets while the database is open): its tables are
    // checked and opened, or the error passes on. nullptr for a line without tables.
    TLOBSpecificQuoteDB* OpenSet(int Key);
    std::string KeyFile() const;
    // A reason when the key file exists but cannot be read, else empty.
    std::string KeyUnreadable() const;
    // Readies the key for enciphering: an unreadable key raises; a missing one is created
    // with the permissions of the client table.
    void PrepareKeyForWriting();
    // The stored number deciphered; empty (the problem told once per open) when it cannot be.
    std::string DecipherNumber(const std::string& Stored, int32_t ClientID);
    // Runs Work on the set of Key (a line code, or kSubmissionsSetKey / kQuoteDetailsSetKey).
    // While the database is open the set stays open between operations (its locks are
    // released after each one); a failed operation closes and frees it.
    void RunOnSet(int Key, const std::function<void(TLOBSpecificQuoteDB&)>& Work);
    std::unique_ptr<TLOBSpecificQuoteDB> MakeSet(int Key);
    // Closes and frees every set kept open.
    void CloseSets();
    static constexpr int kSubmissionsSetKey = -1;
    static constexpr int kQuoteDetailsSetKey = -2;
    std::map<int, std::unique_ptr<TLOBSpecificQuoteDB>> FOpenSets;

    TCBDatabase* FoDB;
    bool FDBOpen = false;
    bool FFolderKnown = false;
    unsigned long long FFolderDev = 0, FFolderIno = 0;
    bool FReadOnly = false;
    bool FAskedReadOnly = false;  // the session last asked for a read-only open
    std::string FOpenRefusal;     // see OpenRefusal
    bool FOpenRefusalTold = false;
    std::string FKeyFolder;        // empty until the key was looked for
    bool FKeyProblemTold = false;  // per open
    std::string FMainDataPath;
    std::string FQuoteDBPath;
    TCBTable* FQuoteTable = nullptr;
    std::unique_ptr<TDBItems> FClients;
    std::unique_ptr<TFileAttachments> FAttachments;  // none when the folder has no table
    TCBTable* FClientTable = nullptr;                // the table of FClients
    TCBTable* FAttachmentsTable = nullptr;           // the table of FAttachments
    int32_t FQuoteAlias = 0;

private:
    TqdbNotifyErrorEvent FOnShowMessage;
    TqdbUserQueryEvent FOnQueryUser;
    std::function<void(const std::string& sLine)> FOnLog;
};
