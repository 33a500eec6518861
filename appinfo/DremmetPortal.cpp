#include "appinfo/DremmetPortal.h"

#include <dlfcn.h>

#include <algorithm>

#include "foundation/WinUIGen.h"
#include "platform/FixedFolders.h"

namespace {

std::unique_ptr<TQdbDllManager>& ManagerSlot() {
    static std::unique_ptr<TQdbDllManager> manager;
    return manager;
}

}  // namespace

void ShowPortalBox(const char* Prefix, const std::string& Message) {
    try {
        ShowErrorMessage(Prefix + Message);
    } catch (...) {
        // A box that cannot be shown must not turn a reported failure into a crash.
    }
}

// ---------------------------------------------------------------- TDremmetLibrary

TDremmetLibrary::TDremmetLibrary(std::vector<std::string> Unbound) : FUnbound(std::move(Unbound)) {}

std::vector<TDynLibBinding> TDremmetLibrary::Bindings(TDremmetProcs& Procs) const {
    std::vector<TDynLibBinding> all = DremmetBindings(Procs);
    std::erase_if(all, [this](const TDynLibBinding& b) {
        return std::find(FUnbound.begin(), FUnbound.end(), b.name) != FUnbound.end();
    });
    return all;
}

void TDremmetLibrary::Bind() { Bind(ProgramFolder()); }

void TDremmetLibrary::Bind(const std::string& Folder) {
    const std::string file = Folder + kDremmetLibraryFile;
    if (!FHandle.Load(file)) throw Exception("Unable to load " + file);
    TDremmetProcs procs;
    std::string missing;
    if (!FHandle.Bind(Bindings(procs), &missing)) {
        FHandle.Free();
        throw Exception("Routine not valid. - " + missing);
    }
    FEntries = procs;
    // Records the library makes (a loaded quote or client, the summaries it adds to a
    // caller's list) carry its code with them and often outlive the last access object of
    // their folder. Once bound, the module therefore stays in the process: the handles are
    // still counted and freed, InitQDB and CleanupQDB still run, but the code is never
    // unmapped under a record that uses it.
    ::dlopen(FHandle.FilePath().c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void TDremmetLibrary::Free() {
    FEntries = TDremmetProcs{};
    FHandle.Free();
}

const TDremmetProcs& TDremmetLibrary::Procs(const std::string& NotLoaded) const {
    if (!Loaded()) {
        ShowPortalBox("qdbPortal: ", NotLoaded);
        throw EQdbPortalError(NotLoaded);
    }
    return FEntries;
}

std::vector<std::string> TDremmetLibrary::BoundExports() const {
    TDremmetProcs procs;
    std::vector<std::string> names;
    for (const TDynLibBinding& b : Bindings(procs)) names.emplace_back(b.name);
    return names;
}

// ---------------------------------------------------------------- the forms' per-folder binding

namespace {
std::string NotLoadedFor(const std::string& Path) { return "The quote database library is not loaded for " + Path; }
}  // namespace

void TQdbDllManagerItem::RaiseNotLoaded(const std::string& Path) {
    ShowPortalBox("qdbPortal: ", NotLoadedFor(Path));
    throw EQdbPortalError(NotLoadedFor(Path));
}

const TDremmetProcs& TQdbDllManagerItem::Procs() const { return Library.Procs(NotLoadedFor(QuotePath)); }

TQdbDllManager::~TQdbDllManager() = default;

TQdbDllManagerItem* TQdbDllManager::GetQdbDllManagerItemByPath(const std::string& sPath) const {
    for (const auto& item : FQdbDllManagerList)
        if (item->QuotePath == sPath) return item.get();
    return nullptr;
}

bool TQdbDllManager::AddQdbDllManagerItem(std::unique_ptr<TQdbDllManagerItem>& Item) {
    if (!Item || GetQdbDllManagerItemByPath(Item->QuotePath)) return false;
    FQdbDllManagerList.push_back(std::move(Item));
    return true;
}

std::unique_ptr<TQdbDllManagerItem> TQdbDllManager::DeleteQdbDllManagerItem(const TQdbDllManagerItem& Item) {
    for (auto it = FQdbDllManagerList.begin(); it != FQdbDllManagerList.end(); ++it) {
        if ((*it)->QuotePath == Item.QuotePath) {
            std::unique_ptr<TQdbDllManagerItem> taken = std::move(*it);
            FQdbDllManagerList.erase(it);
            return taken;
        }
    }
    return nullptr;
}

TQdbDllManager* QdbDllManager() { return ManagerSlot().get(); }

void LoadDremmet(const std::string& DataPath, const std::string& SavedQuotePath) {
    try {
        auto& manager = ManagerSlot();
        if (!manager) manager = std::make_unique<TQdbDllManager>();
        TQdbDllManagerItem* item = manager->GetQdbDllManagerItemByPath(SavedQuotePath);
        if (!item) {
            auto created = std::make_unique<TQdbDllManagerItem>(SavedQuotePath);
            item = created.get();
            manager->AddQdbDllManagerItem(created);
        }
        // Every user counts once, whether or not the library could be bound for it, so
        // that each user's unload balances its load.
        ++item->LoadCount;
        if (item->Loaded()) return;
        item->Library.Bind();
        item->Library.Entries().InitQDB(DataPath, SavedQuotePath, 1);
    } catch (const std::exception& e) {
        ShowPortalBox("qdbPortal: ", e.what());
    }
}

void UnloadDremmet(const std::string& SavedQuotePath) {
    try {
        auto& manager = ManagerSlot();
        if (!manager) return;
        TQdbDllManagerItem* item = manager->GetQdbDllManagerItemByPath(SavedQuotePath);
        if (!item) return;
        if (--item->LoadCount > 0) return;
        if (item->Loaded()) {
            item->Library.Entries().CleanupQDB(SavedQuotePath, 0);
            item->Library.Free();
        }
        manager->DeleteQdbDllManagerItem(*item);
        if (manager->Empty()) manager.reset();
    } catch (const std::exception& e) {
        ShowPortalBox("VASQUILPortal: ", e.what());
    }
}
