#pragma once
// The binding of the quote database library Dremmet for the quote-database forms: one
// binding per saved-quote folder, shared by every access object of that folder and counted,
// so that the folder is initialised (InitQDB) when its first user binds it and cleaned up
// (CleanupQDB) when its last user goes.
//
// Every folder's binding loads the same library file; the process holds one copy of it (the
// loader counts the handles). Once bound, the library's code stays in the process after its
// last handle is freed, because records it made may outlive their access objects. Dremmet's exports act on the folder of the most recent
// InitQDB, and Dremmet has no export that selects a folder again: a process that keeps two
// folders open at once reaches the later one through both bindings. The suite's programs
// and the host each work on one saved-quote folder at a time.
//
// A bind is all or nothing: when the library cannot be loaded or lacks an export, the
// failure is shown once as "qdbPortal: <reason>", nothing stays loaded, and every later call
// through that folder's binding raises EQdbPortalError (already shown to the user) instead
// of reaching an empty entry point. The next user of the folder tries the load again.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DynLib.h"
#include "platform/Exceptions.h"
#include "quotedb/DremmetExports.h"

// A call through a folder whose library is not bound. Its message has been shown to the
// user as "qdbPortal: <message>" when it was raised.
class EQdbPortalError : public Exception {
public:
    using Exception::Exception;
};

// The binding of one saved-quote folder.
class TQdbDllManagerItem {
public:
    explicit TQdbDllManagerItem(const std::string& Path) : QuotePath(Path) {}
    TQdbDllManagerItem(const TQdbDllManagerItem&) = delete;
    TQdbDllManagerItem& operator=(const TQdbDllManagerItem&) = delete;

    bool Loaded() const { return DLLHandle.IsLoaded(); }
    // The bound entry points; EQdbPortalError (shown as "qdbPortal: %s") while the library
    // is not bound for this folder.
    const TDremmetProcs& Procs() const;
    // Shows "qdbPortal: <reason>" and raises EQdbPortalError for a folder without a binding.
    [[noreturn]] static void RaiseNotLoaded(const std::string& Path);

    TDynLib DLLHandle;
    int32_t LoadCount = 0;  // users of the folder
    std::string QuotePath;  // exactly as its users passed it
    TDremmetProcs Entries;  // all empty while not loaded
};

class TQdbDllManager {
public:
    TQdbDllManager() = default;
    ~TQdbDllManager();
    TQdbDllManager(const TQdbDllManager&) = delete;
    TQdbDllManager& operator=(const TQdbDllManager&) = delete;

    // The item whose folder equals sPath exactly (letter case counts); nullptr when none.
    TQdbDllManagerItem* GetQdbDllManagerItemByPath(const std::string& sPath) const;
    // False, and the item stays with the caller, when an item of that folder exists.
    bool AddQdbDllManagerItem(std::unique_ptr<TQdbDllManagerItem>& Item);
    // Takes the item of that folder out of the list and hands it over.
    std::unique_ptr<TQdbDllManagerItem> DeleteQdbDllManagerItem(const TQdbDllManagerItem& Item);
    bool Empty() const { return FQdbDllManagerList.empty(); }
    int Count() const { return static_cast<int>(FQdbDllManagerList.size()); }

private:
    std::vector<std::unique_ptr<TQdbDllManagerItem>> FQdbDllManagerList;
};

// The process-wide manager: nullptr before the first load and after its last item went.
TQdbDllManager* QdbDllManager();

// A new user of the folder. The first user that finds it unbound loads the library from the
// running program's folder, binds every export and calls InitQDB(DataPath, SavedQuotePath,
// 1). Failures are shown as "qdbPortal: %s" and never reach the caller.
void LoadDremmet(const std::string& DataPath, const std::string& SavedQuotePath);
// A user of the folder leaves. The last one calls CleanupQDB(SavedQuotePath, 0) and frees
// the library. Failures are shown as "VASQUILPortal: %s".
void UnloadDremmet(const std::string& SavedQuotePath);
