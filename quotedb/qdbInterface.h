#pragma once
// The library interface of Dremmet: the registry of opened saved-quote folders with its
// current and prior entry, the error box, and the exports (declared in DremmetExports.h).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "quotedb/DremmetExports.h"

class TCBDatabase;
class TTSQuoteDB;

// A misuse of the interface itself, such as a call with no folder initialised.
class EDremmetError : public Exception {
public:
    using Exception::Exception;
};

// One opened saved-quote folder: an engine handle of its own and the quote database on it.
class TQdbInterfaceItem {
public:
    TQdbInterfaceItem(const std::string& sDataPath, const std::string& sSavedQuotePath);
    // Frees the quote database first, then the engine handle.
    ~TQdbInterfaceItem();
    TQdbInterfaceItem(const TQdbInterfaceItem&) = delete;
    TQdbInterfaceItem& operator=(const TQdbInterfaceItem&) = delete;

    // Exactly the text passed to InitQDB.
    const std::string& QuotePath() const { return FQuotePath; }
    TCBDatabase* CBDB() const { return FCBDB.get(); }
    TTSQuoteDB* DB() const { return FDB.get(); }
    // The search text of the last cdbFind, for cdbFindNext.
    const std::string& ClientQuery() const { return FClientQuery; }
    void SetClientQuery(const std::string& Value) { FClientQuery = Value; }

private:
    std::string FQuotePath;
    std::unique_ptr<TCBDatabase> FCBDB;
    std::unique_ptr<TTSQuoteDB> FDB;
    std::string FClientQuery;
};

// The registry. It holds its entries; an entry leaves it through DeleteQdbInterfaceItem,
// which hands it to the caller to free.
class TQdbInteface {
public:
    // The last entry whose path equals sPath exactly (case-sensitive), or nullptr.
    TQdbInterfaceItem* GetQdbInterfaceItemByPath(const std::string& sPath) const;
    // False (and the item stays with the caller) when an entry of that path exists.
    bool AddQdbInterfaceItem(std::unique_ptr<TQdbInterfaceItem>& Item);
    // Takes out the first entry whose path equals the item's path.
    std::unique_ptr<TQdbInterfaceItem> DeleteQdbInterfaceItem(const TQdbInterfaceItem& Item);
    bool Empty() const { return FDBInterfaceItemsList.empty(); }
    int Count() const { return static_cast<int>(FDBInterfaceItemsList.size()); }

    // The entry all exports act on, and the one that was current before the last InitQDB.
    TQdbInterfaceItem* CurrentQdb() const { return FCurrentQdb; }
    void SetCurrentQdb(TQdbInterfaceItem* Value) { FCurrentQdb = Value; }
    TQdbInterfaceItem* PriorQdb() const { return FPriorQdb; }
    void SetPriorQdb(TQdbInterfaceItem* Value) { FPriorQdb = Value; }

private:
    TQdbInterfaceItem* FCurrentQdb = nullptr;
    TQdbInterfaceItem* FPriorQdb = nullptr;

    std::vector<std::unique_ptr<TQdbInterfaceItem>> FDBInterfaceItemsList;
};

// The library's registry; nullptr before the first InitQDB and after the last entry is freed.
TQdbInteface* QdbInterface();

// Shows "Dremmet.DLL Error: %s" with the message; never fails itself.
void ShowDremmetError(const std::string& sMessage);
