#pragma once
// The exports of the library Sticky, declared once for the library and every host that
// binds it (load libSticky.so, look every name up). The list below gives each export's
// result, name and arguments in binding order; the declarations, the entry-point types, the
// name list and the binding table are all made from it, so caller and library cannot
// disagree.
//
// Conventions of every export:
// - Texts are zero-terminated UTF-8 (const char*); nullptr counts as empty.
// - AppHandle is the host's main window (a QWidget*) or nullptr: the note windows belong to
//   it and run on the host's QApplication, which must exist before kvyStickyStart.
// - Note windows are modeless: the exports that open them return at once; a note is written
//   when its window closes, and the host hears of it through the saved callback.
// - A note key is a note's permanent key in "Notes.dbf"; a note id is the number the running
//   library gives a note (also one never saved) from kvyStickyStart to kvyStickyStop.
// - No exception leaves an export. A failure, or a call while the library is not started,
//   is shown as "Sticky.DLL Error: <message>" through the message service and the export
//   returns 0 or nothing. kvyStickyViewNote answers -1 without a box when it cannot open.
// - The callbacks run on the host's GUI thread, inside the export or the note window that
//   caused them; NoteText is valid only during the call.
#include <cstdint>
#include <iterator>
#include <vector>

#include "platform/DynLib.h"
#include "platform/Export.h"

// The host's callbacks.
using TStickySavedProc = void(TESS_STDCALL*)(int32_t NoteKey);
using TStickyDeleteProc = void(TESS_STDCALL*)(int32_t NoteKey);
using TStickyPopulateProc = void(TESS_STDCALL*)(int32_t NoteKey, const char* NoteText);

// X(result, name, (arguments))
#define STICKY_EXPORT_LIST(X)                                                                                     \
    /* Starts the library: the notes of the data folder that the preferences INI sUserPrefKey names            */ \
    /* (the host program's folder + "Data/" without one). A running library is stopped first.                  */ \
    X(void, kvyStickyStart, (void* AppHandle, const char* sUserPrefKey))                                          \
    /* Closes every note window (storing its changes), then frees the notes; nothing when not started.         */ \
    X(void, kvyStickyStop, ())                                                                                    \
    /* Either callback may be nullptr.                                                                         */ \
    X(void, kvySetStickyEventCallbacks, (TStickySavedProc AOnSavedProc, TStickyDeleteProc AOnDeletedProc))        \
    /* Opens a window on a new note of OwnerID; answers its note id.                                           */ \
    X(int32_t, kvyStickyNewNote, (int32_t OwnerID, const char* sModifiedBy, const char* sCaption))                \
    X(int32_t, kvyStickyNewLinkedNote,                                                                            \
      (int32_t OwnerID, int32_t LinkID, const char* sLinkDesc, const char* sModifiedBy, const char* sCaption))    \
    /* Opens the saved note of NoteKey: its note id. -1 when its window is open already (it is raised), when   */ \
    /* the key does not exist or when the note could not be opened (no box).                                   */ \
    X(int32_t, kvyStickyViewNote, (int32_t NoteKey, const char* sModifiedBy, const char* sCaption))               \
    /* Deletes the note, calls the deleted callback, closes its window without storing it.                     */ \
    X(void, kvyStickyDeleteNote, (int32_t NoteKey))                                                               \
    /* Opens a window on every saved note of LinkID, cascaded; open ones are raised.                           */ \
    X(void, kvyStickyShowLinkedStickyNotes, (int32_t LinkID))                                                     \
    X(void, kvyStickyCloseLinkedStickyNotes, (int32_t LinkID))                                                    \
    X(void, kvyStickySetNoteLinkID, (int32_t NoteID, int32_t LinkID))                                             \
    X(void, kvyStickySetLinkDesc, (int32_t NoteKey, int32_t NoteID, const char* sLinkDesc))                       \
    X(int32_t, kvyStickyGetLinkedCount, (int32_t LinkID))                                                         \
    /* The note id of the Index-th (0-based) note of LinkID; -1 for an index out of range.                    */  \
    X(int32_t, kvyStickyGetLinkedNoteIDByIndex, (int32_t LinkID, int32_t Index))                                  \
    /* Calls APopulate once per note: OwnerID above 0: the notes of OwnerID (only those of LinkID too when     */ \
    /* LinkID is above 0); else LinkID 0 or below: every note; else the notes of LinkID.                       */ \
    X(void, kvyStickyPopulate, (TStickyPopulateProc APopulate, int32_t LinkID, int32_t OwnerID))                  \
    /* Calls APopulate once with the stored text of the note of NoteID.                                        */ \
    X(void, kvyStickyPopulateNoteByID, (TStickyPopulateProc APopulate, int32_t NoteID))

extern "C" {
#define STICKY_DECLARE_EXPORT(Result, Name, Args) TESS_EXPORT Result TESS_STDCALL Name Args;
STICKY_EXPORT_LIST(STICKY_DECLARE_EXPORT)
#undef STICKY_DECLARE_EXPORT
}  // extern "C"

// The entry-point types, one per export: TkvyStickyStartProc, ...
#define STICKY_DECLARE_PROC(Result, Name, Args) using T##Name##Proc = Result(TESS_STDCALL*) Args;
STICKY_EXPORT_LIST(STICKY_DECLARE_PROC)
#undef STICKY_DECLARE_PROC

// The library's file name and the export names in binding order.
inline constexpr const char* kStickyLibraryFile = "libSticky.so";
#define STICKY_EXPORT_NAME(Result, Name, Args) #Name,
inline constexpr const char* kStickyExports[] = {STICKY_EXPORT_LIST(STICKY_EXPORT_NAME)};
#undef STICKY_EXPORT_NAME
static_assert(std::size(kStickyExports) == 15, "Sticky has 15 exports");

// One entry point per export, named as the export; empty until bound.
struct TStickyProcs {
#define STICKY_PROC_FIELD(Result, Name, Args) T##Name##Proc Name = nullptr;
    STICKY_EXPORT_LIST(STICKY_PROC_FIELD)
#undef STICKY_PROC_FIELD
};

// The binding table for TDynLib::Bind: every export into its field of Procs.
inline std::vector<TDynLibBinding> StickyBindings(TStickyProcs& Procs) {
    return {
#define STICKY_BINDING(Result, Name, Args) TDynLibBinding{#Name, ProcTarget(Procs.Name)},
        STICKY_EXPORT_LIST(STICKY_BINDING)
#undef STICKY_BINDING
    };
}
