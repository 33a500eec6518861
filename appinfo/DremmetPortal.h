#pragma once
// The binding of the quote database library Dremmet, written once. TDremmetLibrary is one
// bound copy of the library: it loads the file beside the running program, binds the
// exports and frees them again. Two lifetimes are built of it: the forms' per-folder binding
// below (TQdbDllManager, LoadDremmet, UnloadDremmet), and the programs' process-wide one
// (appshell/qdbBinding.h), which binds every export but three.
//
// The forms keep one binding per saved-quote folder, shared by every access object of that
// folder and counted, so that the folder is initialised (InitQDB) when its first user binds
// it and cleaned up (CleanupQDB) when its last user goes.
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

// Shows "<Prefix><Message>" in an error box; a box that cannot be shown is passed over, so
// that a reported failure never turns into a second one.
void ShowPortalBox(const char* Prefix, const std::string& Message);

// One bound copy of the library: its handle and its entry points.
class TDremmetLibrary {
public:
    // Unbound: the exports this binding leaves out (none for the forms).
    explicit TDremmetLibrary(std::vector<std::string> Unbound = {});
    TDremmetLibrary(const TDremmetLibrary&) = delete;
    TDremmetLibrary& operator=(const TDremmetLibrary&) = delete;

    // Loads "libDremmet.so" from Folder (the running program's folder unless given) and binds
    // every export but the unbound ones, in Dremmet's order. Raises Exception "Unable to load
    // <file>" or "Routine not valid. - <export>"; after a failure nothing stays loaded. Once
    // bound, the library's code stays in the process (see above).
    void Bind();
    void Bind(const std::string& Folder);
    // Frees the handle and clears every entry point.
    void Free();
    bool Loaded() const { return FHandle.IsLoaded(); }
    // The entry points; all empty while not loaded.
    const TDremmetProcs& Entries() const { return FEntries; }
    // The entry points; while not loaded shows "qdbPortal: <NotLoaded>" and raises
    // EQdbPortalError(NotLoaded).
    const TDremmetProcs& Procs(const std::string& NotLoaded) const;
    // The names this binding binds, in binding order.
    std::vector<std::string> BoundExports() const;

private:
    std::vector<TDynLibBinding> Bindings(TDremmetProcs& Procs) const;

    std::vector<std::string> FUnbound;
    TDynLib FHandle;
    TDremmetProcs FEntries;
};

// The binding of one saved-quote folder.
class TQdbDllManagerItem {
public:
    explicit TQdbDllManagerItem(const std::string& Path) : QuotePath(Path) {}
    TQdbDllManagerItem(const TQdbDllManagerItem&) = delete;
    TQdbDllManagerItem& operator=(const TQdbDllManagerItem&) = delete;

    bool Loaded() const { return Library.Loaded(); }
    // The bound entry points; EQdbPortalError (shown as "qdbPortal: %s") while the library
    // is not bound for this folder.
    const TDremmetProcs& Procs() const;
    // Shows "qdbPortal: <reason>" and raises EQdbPortalError for a folder without a binding.
    [[noreturn]] static void RaiseNotLoaded(const std::string& Path);

    TDremmetLibrary Library;  // every export of Dremmet
    int32_t LoadCount = 0;    // users of the folder
    std::string QuotePath;    // exactly as its users passed it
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
