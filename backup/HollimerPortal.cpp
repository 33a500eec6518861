/*
 * Holds one process-wide library handle and its bound RollBackup pointer in a function-local
 * static. Each THollimerAccess loads the library or joins the loaded one and counts itself; the
 * last one destroyed unloads it.
 */
#include "backup/HollimerPortal.h"

#include <memory>

#include "platform/FixedFolders.h"
#include "platform/MessageService.h"
#include "platform/Paths.h"

namespace {

struct TPortalState {
    std::unique_ptr<TDynLib> Library;
    TRollBackupProc RollBackup = nullptr;
    int Users = 0;
};

TPortalState& State() {
    static TPortalState state;
    return state;
}

}  // namespace

bool LoadHollimer() {
    const std::string folder = IncludeTrailingPathDelimiter(ProgramFolder());
    const std::string file = folder + kHollimerLibraryFile;
    if (!FileExists(file)) return false;
    TPortalState& state = State();
    // A second load is refused without a box. The THollimerAccess constructor still counts itself
    // through its check of State().Library.
    if (state.Library) return false;
    auto library = std::make_unique<TDynLib>();
    std::string message;
    if (!library->Load(kHollimerLibraryFile, folder)) {
        message = "Unable to load " + file;
    } else {
        TRollBackupProc proc = nullptr;
        if (!library->Bind({TDynLibBinding{"RollBackup", ProcTarget(proc)}}))
            message = "Routine not valid. - RollBackup";
        else {
            // The handle and pointer enter the shared state only after the bind succeeds, so a
            // failed bind leaves the state empty.
            state.Library = std::move(library);
            state.RollBackup = proc;
            return true;
        }
    }
    MessageService().ShowMessage(TMsgDlgType::mtError, "hollimerPortal: " + message);
    return false;
}

void UnloadHollimer() {
    TPortalState& state = State();
    if (!state.Library) return;
    state.Library->Free();
    if (state.Library->IsLoaded())
        MessageService().ShowMessage(TMsgDlgType::mtError, "HollimerPortal: " + state.Library->LastError());
    state.Library.reset();
    state.RollBackup = nullptr;
}

TRollBackupProc HollimerRollBackupProc() { return State().RollBackup; }

int HollimerUserCount() { return State().Users; }

THollimerAccess::THollimerAccess() {
    // Every holder counts while the library is loaded, so the library stays while any of
    // them may call it.
    if (LoadHollimer() || State().Library) {
        ++State().Users;
        FCounted = true;
    }
}

THollimerAccess::~THollimerAccess() {
    if (!FCounted) return;
    // With two holders, the first destructor takes the count to 1 and keeps the library; the
    // second takes it to 0 and unloads.
    if (--State().Users == 0) UnloadHollimer();
}

int THollimerAccess::RollBackup(const std::string& sQuotePath, const std::string& sDataPath) {
    // An object whose load failed is not counted. With no holders the count stays 0, so the call
    // answers 0.
    if (State().Users < 1 || !State().RollBackup) return 0;
    return State().RollBackup(sQuotePath, sDataPath);
}
