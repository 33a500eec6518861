#include "appcore/DremmetPortal.h"

#include <dlfcn.h>

#include "foundation/WinUIGen.h"
#include "platform/FixedFolders.h"

namespace {

std::unique_ptr<TQdbDllManager>& ManagerSlot() {
    static std::unique_ptr<TQdbDllManager> manager;
    return manager;
}

void ShowPortalError(const char* Prefix, const std::string& Message) {
    try {
        ShowErrorMessage(Prefix + Message);
    } catch (...) {
        // A box that cannot be shown must not turn a reported failure into a crash.
    }
}

// Loads and binds the library for the item; on any failure nothing stays loaded.
void BindItem(TQdbDllManagerItem& Item) {
    const std::string file = ProgramFolder() + kDremmetLibraryFile;
    if (!Item.DLLHandle.Load(file)) throw Exception("Unable to load " + file);
    TDremmetProcs procs;
    std::string missing;
    if (!Item.DLLHandle.Bind(DremmetBindings(procs), &missing)) {
        Item.DLLHandle.Free();
        throw Exception("Routine not valid. - " + missing);
    }
    Item.Entries = procs;
    // Records the library makes (a loaded quote or client, the summaries it adds to a
    // caller's list) carry its code with them and often outlive the last access object of
    // their folder. Once bound, the module therefore stays in the process: the handles are
    // still counted and freed, InitQDB and CleanupQDB still run per folder, but the code
    // is never unmapped under a record that uses it.
    ::dlopen(Item.DLLHandle.FilePath().c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void ReleaseItem(TQdbDllManagerItem& Item) {
    Item.Entries = TDremmetProcs{};
    Item.DLLHandle.Free();
}

}  // namespace

void TQdbDllManagerItem::RaiseNotLoaded(const std::string& Path) {
    const std::string message = "The quote database library is not loaded for " + Path;
    ShowPortalError("qdbPortal: ", message);
    throw EQdbPortalError(message);
}

const TDremmetProcs& TQdbDllManagerItem::Procs() const {
    if (!Loaded()) RaiseNotLoaded(QuotePath);
    return Entries;
}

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
        BindItem(*item);
        item->Entries.InitQDB(DataPath, SavedQuotePath, 1);
    } catch (const std::exception& e) {
        ShowPortalError("qdbPortal: ", e.what());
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
            item->Entries.CleanupQDB(SavedQuotePath, 0);
            ReleaseItem(*item);
        }
        manager->DeleteQdbDllManagerItem(*item);
        if (manager->Empty()) manager.reset();
    } catch (const std::exception& e) {
        ShowPortalError("VASQUILPortal: ", e.what());
    }
}
