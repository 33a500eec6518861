#pragma once
// Named values in one settings file, XML or INI, behind one interface. A value is found by a
// path and an item: in an INI file the path is a section and the item a key; in an XML file
// the path is an element path and the item a child element whose text is the value.
// TkvyDataStorage creates the access object of the right kind on first use; it never
// creates the file itself.
//
// Writes change the copy in memory until Flush. Other programs may change the same file in
// the meantime, so Flush never writes that copy back as it stands: under the file's lock it
// reads the file afresh, applies this storage's writes since the last Load or Flush, in their
// order, and replaces the file. Load forgets writes not flushed yet.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/kvyXMLDoc.h"
#include "platform/Exceptions.h"

class TkvyValuesList;
class TIniFile;

enum TeDataStorageType { dstNone, dstINI, dstXML };

class EkvyDataStorageError : public Exception {
public:
    using Exception::Exception;
};

// An operation that an access class does not provide ("Abstract Error").
class EkvyAbstractError : public Exception {
public:
    EkvyAbstractError() : Exception("Abstract Error") {}
};

// The access to one file. Every operation of this base class raises EkvyAbstractError.
class TkvyDataStorageAccess {
public:
    explicit TkvyDataStorageAccess(const std::string& sStorageName) : FStorageName(sStorageName) {}
    virtual ~TkvyDataStorageAccess() = default;
    TkvyDataStorageAccess(const TkvyDataStorageAccess&) = delete;
    TkvyDataStorageAccess& operator=(const TkvyDataStorageAccess&) = delete;

    virtual void Flush();
    virtual void Load();
    virtual bool PathExists(const std::string& sPath);
    virtual bool ValueExists(const std::string& sPath, const std::string& sItem);
    virtual void DeleteKey(const std::string& sPath, const std::string& sItem);
    virtual std::string ReadData(const std::string& sPath, const std::string& sItem);
    virtual void WriteData(const std::string& sPath, const std::string& sItem, const std::string& sValue, bool bCDATA);
    virtual std::string ReadAttribute(const std::string& sPath, const std::string& sItem);
    virtual void WriteAttribute(const std::string& sPath, const std::string& sItem, const std::string& sValue);
    virtual void GetValueNames(const std::string& sPath, std::vector<std::string>* oNames);
    virtual void GetValueNameDataPairs(const std::string& sPath, std::vector<std::string>* oNames);
    virtual void GetValues(const std::string& sPath, std::vector<std::string>* oNames);
    virtual void GetNestedValues(const std::string& sPath, TkvyValuesList* oValues);
    virtual void EraseSection(const std::string& sPath);
    virtual std::string FindValueNameByID(const std::string& sPath, int nID);
    virtual std::string FindValueNameByID(const std::string& sPath, const std::string& sID);
    virtual const std::vector<std::string>& GetProcessingInstructions();

    const std::string& StorageName() const { return FStorageName; }

protected:
    std::string FStorageName;
};

class TkvyXMLDataStorageAccess : public TkvyDataStorageAccess {
public:
    explicit TkvyXMLDataStorageAccess(const std::string& sStorageName);

    void Flush() override;
    void Load() override;
    bool PathExists(const std::string& sPath) override;
    bool ValueExists(const std::string& sPath, const std::string& sItem) override;
    void DeleteKey(const std::string& sPath, const std::string& sItem) override;
    std::string ReadData(const std::string& sPath, const std::string& sItem) override;
    void WriteData(const std::string& sPath, const std::string& sItem, const std::string& sValue, bool bCDATA) override;
    std::string ReadAttribute(const std::string& sPath, const std::string& sItem) override;
    void WriteAttribute(const std::string& sPath, const std::string& sItem, const std::string& sValue) override;
    void GetValueNames(const std::string& sPath, std::vector<std::string>* oNames) override;
    void GetValueNameDataPairs(const std::string& sPath, std::vector<std::string>* oNames) override;
    void GetValues(const std::string& sPath, std::vector<std::string>* oNames) override;
    void GetNestedValues(const std::string& sPath, TkvyValuesList* oValues) override;
    void EraseSection(const std::string& sPath) override;
    using TkvyDataStorageAccess::FindValueNameByID;
    std::string FindValueNameByID(const std::string& sPath, const std::string& sID) override;
    const std::vector<std::string>& GetProcessingInstructions() override;

    TkvyXMLDocument& XmlDoc() { return FXmlDoc; }

private:
    struct TPendingWrite {
        enum TKind { pwData, pwCDATA, pwAttribute, pwErase } Kind;
        std::string Path, Item, Value;
    };
    void EnsureLoaded();
    void ReadFile();
    void Apply(const TPendingWrite& Write);
    void DoWriteData(const std::string& sPath, const std::string& sItem, const std::string& sValue, bool bCDATA);
    void DoEraseSection(const std::string& sPath);

    bool FLoaded = false;
    TkvyXMLDocument FXmlDoc;
    std::vector<std::string> FPIList;
    std::vector<TPendingWrite> FPending;  // the writes since the last Load or Flush
};

// An INI file held in memory: read when created and by Load, written by Flush.
class TkvyINIDataStorageAccess : public TkvyDataStorageAccess {
public:
    explicit TkvyINIDataStorageAccess(const std::string& sStorageName);
    ~TkvyINIDataStorageAccess() override;

    void Flush() override;
    void Load() override;
    bool PathExists(const std::string& sPath) override;
    bool ValueExists(const std::string& sPath, const std::string& sItem) override;
    void DeleteKey(const std::string& sPath, const std::string& sItem) override;
    std::string ReadData(const std::string& sPath, const std::string& sItem) override;
    void WriteData(const std::string& sPath, const std::string& sItem, const std::string& sValue, bool bCDATA) override;
    std::string ReadAttribute(const std::string& sPath, const std::string& sItem) override;
    void WriteAttribute(const std::string& sPath, const std::string& sItem, const std::string& sValue) override;
    // With an empty path, the names of all sections.
    void GetValueNames(const std::string& sPath, std::vector<std::string>* oNames) override;
    void GetValueNameDataPairs(const std::string& sPath, std::vector<std::string>* oNames) override;
    // Each value names the section that holds its children; a section that leads back to
    // one of its own ancestors raises EkvyDataStorageError.
    void GetNestedValues(const std::string& sPath, TkvyValuesList* oValues) override;
    void EraseSection(const std::string& sPath) override;
    using TkvyDataStorageAccess::FindValueNameByID;
    std::string FindValueNameByID(const std::string& sPath, const std::string& sID) override;
    const std::vector<std::string>& GetProcessingInstructions() override;

private:
    // Names are found through indexes by their upper-case form (as SameText compares them),
    // so reading a section of many keys one by one stays linear.
    struct TSection {
        std::string Name;
        std::vector<std::pair<std::string, std::string>> Values;
        std::unordered_map<std::string, size_t> Index;  // name -> position in Values
        void Add(const std::string& Key, const std::string& Value);
        void Reindex();
    };
    struct TPendingWrite {
        enum TKind { pwData, pwDeleteKey, pwErase } Kind;
        std::string Section, Key, Value;
    };
    TSection* FindSection(const std::string& sName);
    std::pair<std::string, std::string>* FindValue(const std::string& sSection, const std::string& sItem);
    void ReadFromFile();
    void AddNested(const std::string& sSection, TkvyValuesList* oValues, std::vector<std::string>& Chain);

    bool FPILoaded = false;
    std::unique_ptr<TIniFile> FIniFile;
    std::vector<TSection> FSections;
    std::unordered_map<std::string, size_t> FSectionIndex;  // name -> position in FSections
    std::vector<TPendingWrite> FPending;                    // the writes since the last Load or Flush
    std::vector<std::string> FPIList;
};

class TkvyDataStorage {
public:
    TkvyDataStorage();
    virtual ~TkvyDataStorage();
    TkvyDataStorage(const TkvyDataStorage&) = delete;
    TkvyDataStorage& operator=(const TkvyDataStorage&) = delete;

    const std::string& StorageName() const { return FStorageName; }
    // A name that differs ignoring case drops the access object (and its unsaved changes).
    void SetStorageName(const std::string& Value);
    TeDataStorageType StorageType() const { return FStorageType; }
    void SetStorageType(TeDataStorageType Value);
    const std::vector<std::string>& ProcessingInstructions();

    void Flush();
    void Load();
    void EraseSection(const std::string& sPath);
    void ReadValueNames(const std::string& sPath, std::vector<std::string>* oStrings);
    void ReadValueNameDataPairs(const std::string& sPath, std::vector<std::string>* oStrings);
    void ReadValues(const std::string& sPath, std::vector<std::string>* oStrings);
    void ReadNestedValues(const std::string& sPath, TkvyValuesList* oValues);
    bool PathExists(const std::string& sPath);
    bool ValueExists(const std::string& sPath, const std::string& sItem);
    void DeleteKey(const std::string& sPath, const std::string& sItem);
    std::string ReadData(const std::string& sPath, const std::string& sItem);
    void WriteData(const std::string& sPath, const std::string& sItem, const std::string& sValue);
    void WriteCDATA(const std::string& sPath, const std::string& sItem, const std::string& sValue);
    std::string ReadAttribute(const std::string& sPath, const std::string& sItem);
    void WriteAttribute(const std::string& sPath, const std::string& sItem, const std::string& sValue);
    bool ReadAsBool(const std::string& sPath, const std::string& sItem);
    int ReadAsInteger(const std::string& sPath, const std::string& sItem);
    void WriteAsBool(const std::string& sPath, const std::string& sItem, bool bValue);
    void WriteAsInteger(const std::string& sPath, const std::string& sItem, int nValue);
    std::string FindValueNameByID(const std::string& sPath, int nID);
    std::string FindValueNameByID(const std::string& sPath, const std::string& sID);

    // The access object, created on first use.
    TkvyDataStorageAccess* Filer();

private:
    void CheckArgs(const std::string& sPath, const std::string* sItem, const char* sOperation);

    std::unique_ptr<TkvyDataStorageAccess> FFiler;
    std::string FStorageName;
    TeDataStorageType FStorageType = dstXML;
};
