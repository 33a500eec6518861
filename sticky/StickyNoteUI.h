#pragma once
// The logic of the notes library: creates, opens, saves and deletes notes through the note
// store, keeps the notes whose windows are open, gives every note a note id for the host,
// keeps the notes of one link at hand for counting and enumeration, and calls the host's
// saved and deleted callbacks. Runs on the GUI thread only.
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "sticky/StickyExports.h"
#include "sticky/kvyNotes.h"

class TCBDatabase;
class TStickyNoteForm;

class EkvyNotesManagerError : public Exception {
public:
    using Exception::Exception;
};

// Handed every note a populate operation reports: its key and its stored text.
using TStickyPopulateEvent = std::function<void(int32_t NoteKey, const std::string& NoteText)>;

struct TNoteIDHolder {
    int32_t FNoteID = 0;
    int32_t FNoteKey = -1;  // -1 while the note has never been saved
};

// The notes of the link id last loaded.
class TLinkedStickies {
public:
    TStickyNote* GetStickyNote(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }
    int Count() const { return static_cast<int>(FItems.size()); }

    // The notes, owned.
    TStickyNoteList& Items() { return FItems; }
    const TStickyNoteList& Items() const { return FItems; }
    // The link id whose notes these are (-1: none loaded).
    int32_t LinkID() const { return FLinkID; }
    void SetLinkID(int32_t Value) { FLinkID = Value; }

private:
    TStickyNoteList FItems;
    int32_t FLinkID = -1;
};

class TkvyNotesManager {
public:
    // DBType 1 is the notes table in DataPath through DB; any other raises
    // "Unknown database type (%d) on TkvyNotesManager creation".
    TkvyNotesManager(const std::string& DataPath, TCBDatabase* DB, int DBType);
    // Over a store of the caller's choice.
    explicit TkvyNotesManager(std::unique_ptr<TkvyNotes> Store);
    TkvyNotesManager(const TkvyNotesManager&) = delete;
    TkvyNotesManager& operator=(const TkvyNotesManager&) = delete;
    // Frees the notes. It touches no window: call CloseAllWindows first.
    ~TkvyNotesManager();

    // The window the note windows belong to (none: free windows).
    void SetOwnerWindow(QWidget* Owner) { FOwner = Owner; }
    void SetSetStickyEventCallbacks(TStickySavedProc AOnSavedProc, TStickyDeleteProc AOnDeletedProc);

    int32_t NewNote(int32_t OwnerID, const std::string& sModifiedBy, const std::string& sCaption);
    int32_t NewLinkedNote(int32_t OwnerID, int32_t LinkID, const std::string& sLinkDesc, const std::string& sModifiedBy,
                          const std::string& sCaption);
    int32_t ViewNote(int32_t NoteKey, const std::string& sModifiedBy, const std::string& sCaption);
    void DeleteNote(int32_t NoteKey);
    void ShowLinkedStickyNotes(int32_t LinkID);
    void CloseLinkedStickyNotes(int32_t LinkID);
    void SetNoteLinkID(int32_t NoteID, int32_t LinkID);
    void StickySetLinkDesc(int32_t NoteKey, int32_t NoteID, const std::string& sLinkDesc);
    int32_t StickyGetLinkedCount(int32_t LinkID);
    int32_t StickyGetLinkedNoteIDByIndex(int32_t LinkID, int32_t Index);
    void Populate(int32_t LinkID, int32_t OwnerID, const TStickyPopulateEvent& StickyAddProc);
    void PopulateNoteByID(int32_t NoteID, const TStickyPopulateEvent& StickyAddProc);

    // Closes every note window as the user would (storing changes); a window whose save
    // fails is shown its error and then discarded. Afterwards no window of the manager
    // exists, so the library can be stopped and unloaded.
    void CloseAllWindows();

    // For tests and the library object.
    const TStickyNoteList& OpenStickies() const { return FOpenStickies; }
    TkvyNotes& NotesDB() { return *FNotesDB; }
    TStickyNoteForm* WindowOfNoteID(int32_t NoteID) const;
    using TClock = std::function<TDateTime()>;
    void SetClock(TClock Clock) { FClock = std::move(Clock); }
    int32_t NewNoteID();

private:
    void SaveAndNotify(TStickyNote& Note);
    void NoteWindowClosed(TStickyNote* Note, bool Modified);
    void DeleteAndNotify(int32_t NoteKey);
    int FindOpenNote(int32_t NoteKey, int32_t NoteID) const;
    void AssignNoteID(TStickyNote& Note, bool ForceNew);
    TStickyNoteForm* OpenNoteWindow(std::unique_ptr<TStickyNote> Note, const std::string& Caption, bool ForceNew);
    int32_t CreateNote(int32_t OwnerID, int32_t LinkID, const std::string& Caption, const std::string& ModifiedBy,
                       const std::string& LinkDesc);
    void AddNoteIDHolder(int32_t NoteID, int32_t NoteKey);
    bool FindNoteIDByKey(int32_t NoteKey, int32_t& NoteID) const;
    bool FindKeyByNoteID(int32_t NoteID, int32_t& Key) const;
    int IndexOfNoteID(int32_t NoteID) const;
    void SetNoteIDKey(int32_t NoteID, int32_t Key);
    void LoadLinkedStickies(int32_t LinkID);
    void DoSaved(int32_t NoteKey);
    void DoDeleted(int32_t NoteKey);

    std::vector<TNoteIDHolder> FSessionStickyHolder;
    TStickyNoteList FOpenStickies;
    TLinkedStickies FLinkedStickies;
    std::unique_ptr<TkvyNotes> FNotesDB;
    TStickySavedProc FOnSavedProc = nullptr;
    TStickyDeleteProc FOnDeletedProc = nullptr;
    QPointer<QWidget> FOwner;
    TClock FClock;
};
