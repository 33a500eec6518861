/*
 * Implements the library's exports on one TkvyStickyDll held in gStickyDll. kvyStickyStart and
 * kvyStickyStop create and destroy that instance. Every other export goes through Guarded, which
 * registers the Qt message service, refuses to run without an instance, and turns any exception
 * into the error box and a failure result. The instance builds the application object and the
 * notes manager, and it hands the manager's populated notes to the host's callback through
 * PassNoteToHost.
 */
#include "sticky/StickyNoteInterface.h"

#include "foundation/WinUIGen.h"
#include "platform/ExportGuard.h"
#include "platform/QtMessageService.h"

// A preferences key is set only when one is given, so an empty key leaves the application object's
// default folders. The manager is built for database type 1, the only type it accepts, and its
// note windows belong to AppHandle.
TkvyStickyDll::TkvyStickyDll(QWidget* AppHandle, const std::string& sUserPrefKey) : FAppHandle(AppHandle) {
    FAppInfo = TKVYApp::Create();
    if (!sUserPrefKey.empty()) FAppInfo->SetUserPreferencesKey(sUserPrefKey);
    FStickies = std::make_unique<TkvyNotesManager>(FAppInfo->DataPath(), FAppInfo->DB(), 1);
    FStickies->SetOwnerWindow(AppHandle);
}

// The windows close while the manager and its store still exist, so the edits they store on
// closing can still be written. The manager then goes before the application object whose database
// it was given.
TkvyStickyDll::~TkvyStickyDll() {
    if (FStickies) FStickies->CloseAllWindows();
    FStickies.reset();
    FAppInfo.reset();
}

void TkvyStickyDll::PassNoteToHost(int32_t NoteKey, const std::string& NoteText) {
    // The text pointer points into NoteText, so it is valid only until the callback returns.
    if (FPopulateProc) FPopulateProc(NoteKey, NoteText.c_str());
}

void TkvyStickyDll::DoStickyPopulate(TStickyPopulateProc APopulate, int32_t LinkID, int32_t OwnerID) {
    // The host's callback is kept only for one populate call. It is cleared on the normal path and
    // on an exception, which then passes on to the export guard, so no later call can reach a
    // callback the host has let go.
    FPopulateProc = APopulate;
    try {
        FStickies->Populate(LinkID, OwnerID, [this](int32_t k, const std::string& t) { PassNoteToHost(k, t); });
    } catch (...) {
        FPopulateProc = nullptr;
        throw;
    }
    FPopulateProc = nullptr;
}

void TkvyStickyDll::DoStickyPopulateNoteByID(TStickyPopulateProc APopulate, int32_t NoteID) {
    // Same pattern as DoStickyPopulate, for the single note of NoteID.
    FPopulateProc = APopulate;
    try {
        FStickies->PopulateNoteByID(NoteID, [this](int32_t k, const std::string& t) { PassNoteToHost(k, t); });
    } catch (...) {
        FPopulateProc = nullptr;
        throw;
    }
    FPopulateProc = nullptr;
}

// ---------------------------------------------------------------- exports

namespace {

// The one instance while the library is started. It is never freed at unload: a host that
// does not stop the library leaves it to the process's end, and no widget is touched then.
TkvyStickyDll* gStickyDll = nullptr;

class EStickyNotStarted : public Exception {
public:
    EStickyNotStarted() : Exception("The notes library is not started (kvyStickyStart).") {}
};

// A null text pointer from the host becomes an empty string.
std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

constexpr TExportErrorBox kStickyBox{"Sticky.DLL Error: ", "unknown error", ShowErrorMessage};

// Runs an export's work on the started instance; every failure is shown and gives Fail.
template <class R, class F>
R Guarded(R Fail, F&& Work) noexcept {
    return GuardExport(kStickyBox, Fail, [&]() -> R {
        // The box is a Qt box on the host's QApplication, also before the library was started.
        RegisterQtMessageService();
        // This is how an export called before start, or after stop, ends in the error box and its
        // failure result.
        if (!gStickyDll) throw EStickyNotStarted();
        return Work(*gStickyDll);
    });
}

template <class F>
void GuardedVoid(F&& Work) noexcept {
    // Void exports reuse Guarded with an int result of 0 that is never read.
    Guarded(0, [&](TkvyStickyDll& dll) {
        Work(dll);
        return 0;
    });
}

}  // namespace

extern "C" {

TESS_EXPORT void TESS_STDCALL kvyStickyStart(void* AppHandle, const char* sUserPrefKey) {
    GuardExportVoid(kStickyBox, [&] {
        RegisterQtMessageService();
        // A second start replaces the running instance, closing its windows first.
        if (gStickyDll) {
            TkvyStickyDll* old = gStickyDll;
            // gStickyDll is cleared before the old instance is deleted. If closing its windows
            // sets off a host callback that calls an export, that export then finds no instance
            // instead of a half-destroyed one.
            gStickyDll = nullptr;
            delete old;
        }
        // If the constructor throws, gStickyDll stays null and the library counts as not started.
        gStickyDll = new TkvyStickyDll(static_cast<QWidget*>(AppHandle), Text(sUserPrefKey));
    });
}

TESS_EXPORT void TESS_STDCALL kvyStickyStop() {
    GuardExportVoid(kStickyBox, [] {
        // Stop does not go through Guarded, so stopping a library that is not started is quiet:
        // deleting a null pointer does nothing.
        TkvyStickyDll* dll = gStickyDll;
        gStickyDll = nullptr;
        delete dll;
    });
}

TESS_EXPORT void TESS_STDCALL kvySetStickyEventCallbacks(TStickySavedProc AOnSavedProc,
                                                         TStickyDeleteProc AOnDeletedProc) {
    GuardedVoid([&](TkvyStickyDll& d) { d.Stickies().SetSetStickyEventCallbacks(AOnSavedProc, AOnDeletedProc); });
}

TESS_EXPORT int32_t TESS_STDCALL kvyStickyNewNote(int32_t OwnerID, const char* sModifiedBy, const char* sCaption) {
    return Guarded(0,
                   [&](TkvyStickyDll& d) { return d.Stickies().NewNote(OwnerID, Text(sModifiedBy), Text(sCaption)); });
}

TESS_EXPORT int32_t TESS_STDCALL kvyStickyNewLinkedNote(int32_t OwnerID, int32_t LinkID, const char* sLinkDesc,
                                                        const char* sModifiedBy, const char* sCaption) {
    return Guarded(0, [&](TkvyStickyDll& d) {
        return d.Stickies().NewLinkedNote(OwnerID, LinkID, Text(sLinkDesc), Text(sModifiedBy), Text(sCaption));
    });
}

TESS_EXPORT int32_t TESS_STDCALL kvyStickyViewNote(int32_t NoteKey, const char* sModifiedBy, const char* sCaption) {
    return Guarded(0,
                   [&](TkvyStickyDll& d) { return d.Stickies().ViewNote(NoteKey, Text(sModifiedBy), Text(sCaption)); });
}

TESS_EXPORT void TESS_STDCALL kvyStickyDeleteNote(int32_t NoteKey) {
    GuardedVoid([&](TkvyStickyDll& d) { d.Stickies().DeleteNote(NoteKey); });
}

TESS_EXPORT void TESS_STDCALL kvyStickyShowLinkedStickyNotes(int32_t LinkID) {
    GuardedVoid([&](TkvyStickyDll& d) { d.Stickies().ShowLinkedStickyNotes(LinkID); });
}

TESS_EXPORT void TESS_STDCALL kvyStickyCloseLinkedStickyNotes(int32_t LinkID) {
    GuardedVoid([&](TkvyStickyDll& d) { d.Stickies().CloseLinkedStickyNotes(LinkID); });
}

TESS_EXPORT void TESS_STDCALL kvyStickySetNoteLinkID(int32_t NoteID, int32_t LinkID) {
    GuardedVoid([&](TkvyStickyDll& d) { d.Stickies().SetNoteLinkID(NoteID, LinkID); });
}

TESS_EXPORT void TESS_STDCALL kvyStickySetLinkDesc(int32_t NoteKey, int32_t NoteID, const char* sLinkDesc) {
    GuardedVoid([&](TkvyStickyDll& d) { d.Stickies().StickySetLinkDesc(NoteKey, NoteID, Text(sLinkDesc)); });
}

TESS_EXPORT int32_t TESS_STDCALL kvyStickyGetLinkedCount(int32_t LinkID) {
    // Each call reloads the notes of LinkID from the store. kvyStickyGetLinkedNoteIDByIndex then
    // indexes that same list.
    return Guarded(0, [&](TkvyStickyDll& d) { return d.Stickies().StickyGetLinkedCount(LinkID); });
}

TESS_EXPORT int32_t TESS_STDCALL kvyStickyGetLinkedNoteIDByIndex(int32_t LinkID, int32_t Index) {
    // A failure here answers 0, while the manager answers -1 for an index out of range.
    return Guarded(0, [&](TkvyStickyDll& d) { return d.Stickies().StickyGetLinkedNoteIDByIndex(LinkID, Index); });
}

TESS_EXPORT void TESS_STDCALL kvyStickyPopulate(TStickyPopulateProc APopulate, int32_t LinkID, int32_t OwnerID) {
    // The callback is handed down with the call and cleared once the call returns.
    GuardedVoid([&](TkvyStickyDll& d) { d.DoStickyPopulate(APopulate, LinkID, OwnerID); });
}

TESS_EXPORT void TESS_STDCALL kvyStickyPopulateNoteByID(TStickyPopulateProc APopulate, int32_t NoteID) {
    GuardedVoid([&](TkvyStickyDll& d) { d.DoStickyPopulateNoteByID(APopulate, NoteID); });
}

}  // extern "C"
