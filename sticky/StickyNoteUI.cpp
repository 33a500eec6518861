/*
 * Manages the notes of a running library: their store, their windows and the ids the host knows
 * them by. FOpenStickies owns the open notes, and each note points to its window.
 * FSessionStickyHolder pairs each id given out this session with the note's store key, and
 * FLinkedStickies caches the notes of one link. A window reports back through the two callbacks
 * set in OpenNoteWindow: a delete goes to DeleteAndNotify, and a close goes to NoteWindowClosed,
 * which saves a modified note and drops it from the open ones. Saves and deletes reach the host
 * through the callbacks set by SetSetStickyEventCallbacks.
 */
#include "sticky/StickyNoteUI.h"

#include <QApplication>
#include <QStyle>

#include <cmath>

#include "sticky/fmStickyNote.h"
#include "sticky/kvyNotesCBDB.h"

// Only type 1, a store on the table database in DataPath, is known. Any other type throws before a
// store exists.
TkvyNotesManager::TkvyNotesManager(const std::string& DataPath, TCBDatabase* DB, int DBType) {
    if (DBType != 1)
        throw EkvyNotesManagerError("Unknown database type (" + std::to_string(DBType) +
                                    ") on TkvyNotesManager creation");
    FNotesDB = std::make_unique<TkvyNotesCBDB>(DB, DataPath);
}

// Takes any ready TkvyNotes store in place of the table-database one.
TkvyNotesManager::TkvyNotesManager(std::unique_ptr<TkvyNotes> Store) : FNotesDB(std::move(Store)) {}

TkvyNotesManager::~TkvyNotesManager() {
    // The store goes first, then the notes; no window is touched here.
    FNotesDB.reset();
    FOpenStickies.clear();
    FSessionStickyHolder.clear();
    FLinkedStickies.Items().clear();
}

void TkvyNotesManager::SetSetStickyEventCallbacks(TStickySavedProc AOnSavedProc, TStickyDeleteProc AOnDeletedProc) {
    FOnSavedProc = AOnSavedProc;
    FOnDeletedProc = AOnDeletedProc;
}

// ---------------------------------------------------------------- note ids

int32_t TkvyNotesManager::NewNoteID() {
    // When FClock is set it replaces the system clock.
    const TDateTime now = FClock ? FClock() : Now();
    // One step every 8.64 seconds; the rounding mode in force is to nearest, halves to even.
    const auto candidate = static_cast<int32_t>(std::nearbyint(now * 10000.0));
    // Example: a clock reading of 45000.5 gives 450005000. If that id is in use, 450005001 up to
    // 450005999 are tried in turn, and a thousand taken ids in a row throw.
    for (int32_t i = 0; i < 1000; ++i)
        if (IndexOfNoteID(candidate + i) < 0) return candidate + i;
    throw EkvyNotesManagerError("Error creating NoteID!");
}

void TkvyNotesManager::AddNoteIDHolder(int32_t NoteID, int32_t NoteKey) {
    // No pairing is ever removed before the manager goes, so a note keeps its id for the whole
    // session, even after its window closes.
    FSessionStickyHolder.push_back(TNoteIDHolder{NoteID, NoteKey});
}

bool TkvyNotesManager::FindNoteIDByKey(int32_t NoteKey, int32_t& NoteID) const {
    // The first pairing with this key wins.
    for (const auto& h : FSessionStickyHolder)
        if (h.FNoteKey == NoteKey) {
            NoteID = h.FNoteID;
            return true;
        }
    return false;
}

bool TkvyNotesManager::FindKeyByNoteID(int32_t NoteID, int32_t& Key) const {
    const int i = IndexOfNoteID(NoteID);
    if (i < 0) return false;
    Key = FSessionStickyHolder[static_cast<size_t>(i)].FNoteKey;
    return true;
}

int TkvyNotesManager::IndexOfNoteID(int32_t NoteID) const {
    for (size_t i = 0; i < FSessionStickyHolder.size(); ++i)
        if (FSessionStickyHolder[i].FNoteID == NoteID) return static_cast<int>(i);
    return -1;
}

// An unknown id changes nothing. After a first save this gives the note's id its new key.
void TkvyNotesManager::SetNoteIDKey(int32_t NoteID, int32_t Key) {
    const int i = IndexOfNoteID(NoteID);
    if (i >= 0) FSessionStickyHolder[static_cast<size_t>(i)].FNoteKey = Key;
}

void TkvyNotesManager::AssignNoteID(TStickyNote& Note, bool ForceNew) {
    int32_t id = 0;
    // A note that was never saved (key -1) shares no id with another one.
    if (!ForceNew && Note.Key() > 0 && FindNoteIDByKey(Note.Key(), id)) {
        Note.FNoteID = id;
        return;
    }
    id = NewNoteID();
    AddNoteIDHolder(id, Note.Key());
    Note.FNoteID = id;
}

// ---------------------------------------------------------------- open notes

int TkvyNotesManager::FindOpenNote(int32_t NoteKey, int32_t NoteID) const {
    for (size_t i = 0; i < FOpenStickies.size(); ++i) {
        const TStickyNote& n = *FOpenStickies[i];
        // A key above 0 searches by key and ignores NoteID. Otherwise the search goes by id, so
        // callers pass -1 for the part they do not know.
        if (NoteKey > 0 ? n.Key() == NoteKey : n.FNoteID == NoteID) return static_cast<int>(i);
    }
    return -1;
}

TStickyNoteForm* TkvyNotesManager::WindowOfNoteID(int32_t NoteID) const {
    const int i = FindOpenNote(-1, NoteID);
    return i < 0 ? nullptr : FOpenStickies[static_cast<size_t>(i)]->FUIReference;
}

TStickyNoteForm* TkvyNotesManager::OpenNoteWindow(std::unique_ptr<TStickyNote> Note, const std::string& Caption,
                                                  bool ForceNew) {
    TStickyNote* note = Note.get();
    // The note is owned by the open list before its window exists, so the window and the callbacks
    // it fires can find it there. The unique_ptr keeps the raw pointer valid however the vector
    // grows.
    FOpenStickies.push_back(std::move(Note));
    try {
        AssignNoteID(*note, ForceNew);
        return ShowStickyNoteWindow(
            note, Caption, FOwner.data(), [this](int32_t NoteKey) { DeleteAndNotify(NoteKey); },
            [this](TStickyNote* n, bool Modified) { NoteWindowClosed(n, Modified); });
    } catch (...) {
        // No window: the note does not stay among the open ones.
        for (auto it = FOpenStickies.begin(); it != FOpenStickies.end(); ++it)
            if (it->get() == note) {
                FOpenStickies.erase(it);
                break;
            }
        throw;
    }
}

int32_t TkvyNotesManager::CreateNote(int32_t OwnerID, int32_t LinkID, const std::string& Caption,
                                     const std::string& ModifiedBy, const std::string& LinkDesc) {
    auto note = std::make_unique<TStickyNote>();
    note->FOwnerID = OwnerID;
    note->FLinkID = LinkID;
    note->FLinkDescription = LinkDesc;
    note->FModifiedBy = ModifiedBy;
    TStickyNote* n = note.get();
    // New notes always take a fresh id.
    OpenNoteWindow(std::move(note), Caption, true);
    return n->FNoteID;
}

int32_t TkvyNotesManager::NewNote(int32_t OwnerID, const std::string& sModifiedBy, const std::string& sCaption) {
    // An unlinked note gets link -1.
    return CreateNote(OwnerID, -1, sCaption, sModifiedBy, "");
}

int32_t TkvyNotesManager::NewLinkedNote(int32_t OwnerID, int32_t LinkID, const std::string& sLinkDesc,
                                        const std::string& sModifiedBy, const std::string& sCaption) {
    return CreateNote(OwnerID, LinkID, sCaption, sModifiedBy, sLinkDesc);
}

int32_t TkvyNotesManager::ViewNote(int32_t NoteKey, const std::string& sModifiedBy, const std::string& sCaption) {
    const int open = FindOpenNote(NoteKey, -1);
    if (open >= 0) {
        if (TStickyNoteForm* w = FOpenStickies[static_cast<size_t>(open)]->FUIReference) {
            w->show();
            w->raise();
            w->activateWindow();
        }
        // An open note is only raised: the host gets -1, and no second window opens.
        return -1;
    }
    try {
        auto note = std::make_unique<TStickyNote>();
        // A key that the store cannot load gives -1.
        if (!FNotesDB->LoadNote(NoteKey, *note)) return -1;
        note->FCurrentModifier = sModifiedBy;
        TStickyNote* n = note.get();
        OpenNoteWindow(std::move(note), sCaption, false);
        return n->FNoteID;
    } catch (...) {
        // The host asked for a note it cannot have now; it hears -1 and no box.
        return -1;
    }
}

void TkvyNotesManager::SaveAndNotify(TStickyNote& Note) {
    // A note deleted meanwhile is not written again, and the host is not told it was saved.
    if (!FNotesDB->SaveNote(Note)) return;
    // A note saved for the first time gets its store key here. From then on its id maps to that
    // key, and FindKeyByNoteID finds it.
    if (Note.FNoteID > 0) SetNoteIDKey(Note.FNoteID, Note.Key());
    DoSaved(Note.Key());
}

void TkvyNotesManager::NoteWindowClosed(TStickyNote* Note, bool Modified) {
    if (Modified) SaveAndNotify(*Note);  // an error leaves the note and its window open
    for (auto it = FOpenStickies.begin(); it != FOpenStickies.end(); ++it)
        if (it->get() == Note) {
            // The note's window pointer is cleared before the note is freed.
            Note->FUIReference = nullptr;
            FOpenStickies.erase(it);
            break;
        }
}

void TkvyNotesManager::DeleteAndNotify(int32_t NoteKey) {
    // The host hears of the deletion only after the store call returns, so a throwing DeleteNote
    // leaves the host untold.
    FNotesDB->DeleteNote(NoteKey);
    DoDeleted(NoteKey);
}

void TkvyNotesManager::DoSaved(int32_t NoteKey) {
    if (FOnSavedProc) FOnSavedProc(NoteKey);
}

void TkvyNotesManager::DoDeleted(int32_t NoteKey) {
    if (FOnDeletedProc) FOnDeletedProc(NoteKey);
}

void TkvyNotesManager::DeleteNote(int32_t NoteKey) {
    // The deletion and the notice happen whether or not the note is open.
    DeleteAndNotify(NoteKey);
    const int open = FindOpenNote(NoteKey, -1);
    if (open < 0) return;
    // The deleted note's window closes without storing its edits: a deleted note is never
    // reported saved.
    if (TStickyNoteForm* w = FOpenStickies[static_cast<size_t>(open)]->FUIReference) w->CloseDiscarding();
}

// ---------------------------------------------------------------- links

void TkvyNotesManager::LoadLinkedStickies(int32_t LinkID) {
    FLinkedStickies.Items().clear();
    // The LinkID stamp lets StickyGetLinkedNoteIDByIndex tell whether the cache already holds this
    // link.
    FLinkedStickies.SetLinkID(LinkID);
    FNotesDB->LoadLinkIDNotes(LinkID, FLinkedStickies.Items());
}

namespace {
// The height of a window's caption bar and borders; the style's caption height where the
// platform draws no frame of its own.
int CaptionHeight(const QWidget& w) {
    const int h = w.frameGeometry().height() - w.geometry().height();
    return h > 0 ? h : w.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &w);
}
}  // namespace

// Cascades the windows: each newly opened window is placed 25 pixels right of, and one caption
// height below, the window before it, whether that one was just opened or only raised. A new first
// window stays where OpenNoteWindow put it.
void TkvyNotesManager::ShowLinkedStickyNotes(int32_t LinkID) {
    LoadLinkedStickies(LinkID);
    // A QPointer, so a window deleted meanwhile reads as null and the next window is not moved.
    QPointer<TStickyNoteForm> previous;
    for (int i = 0; i < FLinkedStickies.Count(); ++i) {
        const TStickyNote& linked = *FLinkedStickies.GetStickyNote(i);
        const int open = FindOpenNote(linked.Key(), -1);
        TStickyNoteForm* w = nullptr;
        if (open >= 0 && (w = FOpenStickies[static_cast<size_t>(open)]->FUIReference) != nullptr) {
            // One window per note: an open one is brought up where the user left it.
            w->show();
            w->raise();
        } else {
            auto copy = std::make_unique<TStickyNote>();
            // A copy is opened because FLinkedStickies is emptied on every reload, while an open
            // note must be owned by FOpenStickies.
            copy->Assign(linked);
            copy->FUIReference = nullptr;
            w = OpenNoteWindow(std::move(copy), "", false);
            if (previous) w->move(previous->x() + 25, previous->y() + CaptionHeight(*previous));
        }
        previous = w;
    }
}

void TkvyNotesManager::CloseLinkedStickyNotes(int32_t LinkID) {
    // Walks backwards because CloseNormally can remove the current entry through NoteWindowClosed.
    // The size check covers a close that removes more than one entry.
    for (int i = static_cast<int>(FOpenStickies.size()) - 1; i >= 0; --i) {
        if (i >= static_cast<int>(FOpenStickies.size())) continue;
        TStickyNote& n = *FOpenStickies[static_cast<size_t>(i)];
        if (n.FLinkID == LinkID && n.FUIReference) n.FUIReference->CloseNormally();
    }
}

void TkvyNotesManager::SetNoteLinkID(int32_t NoteID, int32_t LinkID) {
    int32_t key = -1;
    // Only ids given out this session are known; any other id is ignored.
    if (!FindKeyByNoteID(NoteID, key)) return;
    // For a note never saved the key is -1, so FindOpenNote matches on NoteID instead.
    const int open = FindOpenNote(key, NoteID);
    std::unique_ptr<TStickyNote> temp;
    TStickyNote* note = nullptr;
    if (open >= 0) {
        note = FOpenStickies[static_cast<size_t>(open)].get();
    } else {
        temp = std::make_unique<TStickyNote>();
        if (!FNotesDB->LoadNote(key, *temp)) throw EkvyNotesManagerError("Error loading note on SetNoteLinkID");
        // The loaded copy takes the id, so SaveAndNotify can update the key paired with it.
        temp->FNoteID = NoteID;
        note = temp.get();
    }
    note->FLinkID = LinkID;
    // The note is saved at once, open or not, and the host hears of it through the saved callback.
    // A loaded copy is freed on return.
    SaveAndNotify(*note);
}

void TkvyNotesManager::StickySetLinkDesc(int32_t NoteKey, int32_t NoteID, const std::string& sLinkDesc) {
    // Searches by key when NoteKey is above 0, otherwise by NoteID.
    const int open = FindOpenNote(NoteKey, NoteID);
    std::unique_ptr<TStickyNote> temp;
    TStickyNote* note = nullptr;
    if (open >= 0) {
        note = FOpenStickies[static_cast<size_t>(open)].get();
        // The open window shows the new description as well as storing it.
        if (note->FUIReference) note->FUIReference->SetLinkDescription(sLinkDesc);
    } else {
        int32_t key = -1;
        if (!FindKeyByNoteID(NoteID, key)) return;
        temp = std::make_unique<TStickyNote>();
        if (!FNotesDB->LoadNote(key, *temp)) throw EkvyNotesManagerError("Error loading note on StickySetLinkDesc");
        temp->FNoteID = NoteID;
        note = temp.get();
    }
    note->FLinkDescription = sLinkDesc;
    SaveAndNotify(*note);
}

int32_t TkvyNotesManager::StickyGetLinkedCount(int32_t LinkID) {
    // Always reloads from the store, so the count is current.
    LoadLinkedStickies(LinkID);
    return FLinkedStickies.Count();
}

int32_t TkvyNotesManager::StickyGetLinkedNoteIDByIndex(int32_t LinkID, int32_t Index) {
    // The cache is kept while the link stays the same, so a count followed by index calls reads
    // one list.
    if (LinkID != FLinkedStickies.LinkID()) LoadLinkedStickies(LinkID);
    if (Index < 0 || Index >= FLinkedStickies.Count()) return -1;
    TStickyNote& note = *FLinkedStickies.GetStickyNote(Index);
    // The cached note gets the id paired with its key, the same id an open or earlier viewed copy
    // of it has, so the host can use it in later calls.
    AssignNoteID(note, false);
    return note.FNoteID;
}

// ---------------------------------------------------------------- populate

void TkvyNotesManager::Populate(int32_t LinkID, int32_t OwnerID, const TStickyPopulateEvent& StickyAddProc) {
    TStickyNoteList notes;
    if (OwnerID > 0)
        FNotesDB->LoadOwnerIDNotes(OwnerID, notes);
    else if (LinkID <= 0)
        FNotesDB->LoadAll(notes);
    else
        FNotesDB->LoadLinkIDNotes(LinkID, notes);
    for (const auto& n : notes) {
        // Example: OwnerID 5 with LinkID 9 loads owner 5's notes and passes on only those linked
        // to 9. OwnerID 0 with LinkID 0 passes on every note.
        if (OwnerID > 0 && LinkID > 0 && n->FLinkID != LinkID) continue;
        if (StickyAddProc) StickyAddProc(n->Key(), n->FNotes);
    }
}

void TkvyNotesManager::PopulateNoteByID(int32_t NoteID, const TStickyPopulateEvent& StickyAddProc) {
    int32_t key = -1;
    if (!FindKeyByNoteID(NoteID, key)) return;
    // An open note gives its in-memory text, and a note that is not open is loaded from the store.
    // An id unknown this session gives no call at all.
    const int open = FindOpenNote(key, NoteID);
    if (open >= 0) {
        const TStickyNote& n = *FOpenStickies[static_cast<size_t>(open)];
        if (StickyAddProc) StickyAddProc(n.Key(), n.FNotes);
        return;
    }
    TStickyNote temp;
    if (!FNotesDB->LoadNote(key, temp)) throw EkvyNotesManagerError("PopulateNoteByID");
    if (StickyAddProc) StickyAddProc(temp.Key(), temp.FNotes);
}

// ---------------------------------------------------------------- stop

void TkvyNotesManager::CloseAllWindows() {
    // QPointers are collected first because each close changes FOpenStickies. A window deleted
    // during another window's close reads as null and is skipped.
    std::vector<QPointer<TStickyNoteForm>> windows;
    for (const auto& n : FOpenStickies)
        if (n->FUIReference) windows.emplace_back(n->FUIReference);
    for (auto& w : windows) {
        if (!w) continue;
        if (!w->CloseNormally()) {
            // Its save failed and the user was shown why; the library is going, so the
            // window goes without its edits.
            if (TStickyNote* n = w->Sticky()) n->FUIReference = nullptr;
            // The window is cut off from its note and from the manager's callbacks, so nothing it
            // does later reaches a note or a manager that is about to be freed.
            w->SetSticky(nullptr);
            w->SetCallbacks(nullptr, nullptr);
        }
    }
    // Closed windows would free themselves later, from code that may be unloaded by then:
    // they go now.
    for (auto& w : windows) delete w.data();
}
