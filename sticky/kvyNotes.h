#pragma once
// A sticky note and the abstract store that keeps notes (the one implementation over the
// notes table is TkvyNotesCBDB).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/GenRoutines.h"
#include "foundation/Sortlist.h"
#include "platform/Exceptions.h"

class TStickyNoteForm;

// The colour of a note without a colour of its own (-1): Note Yellow, a Windows colour value.
inline constexpr int32_t kDefaultNoteColor = 12451839;

// One note. Its key (TKeyItem) is the note's permanent key in the table, -1 until the note
// is first written.
class TStickyNote : public TKeyItem {
public:
    TStickyNote() { Clear(); }
    TStickyNote(const TStickyNote&) = delete;
    TStickyNote& operator=(const TStickyNote&) = delete;

    // Key -1, no key data, no window, modified now, no author or modifier, default colour,
    // no link; everything else 0, false or empty.
    virtual void Clear();
    // Every field, the key, key data, note id and window reference included.
    virtual void Assign(const TStickyNote& Source);

    void SetOwnerID(int32_t Value) { FOwnerID = Value; }
    void SetFolderID(int32_t Value) { FFolderID = Value; }
    void SetModified(TDateTime Value) { FModified = Value; }
    void SetModifiedBy(const std::string& Value) { FModifiedBy = Value; }
    void SetNoteColor(int32_t Value) { FNoteColor = Value; }
    void SetLinkID(int32_t Value) { FLinkID = Value; }
    void SetCargo(void* Value) { FCargo = Value; }

    // The user written as the note's last modifier: the current one when set, else the author.
    const std::string& StoredModifier() const { return FCurrentModifier.empty() ? FModifiedBy : FCurrentModifier; }

    int32_t FNoteID = 0;                      // the id the running library gives the note; 0 until then
    TStickyNoteForm* FUIReference = nullptr;  // the note's open window, none when closed
    std::string FNotes;                       // the text, line breaks as CR LF
    int32_t FOwnerID = 0;                     // client or quote of the host
    int32_t FFolderID = 0;                    // carried along, not stored
    TDateTime FModified = 0;                  // last change
    std::string FModifiedBy;                  // author or last modifier as read
    std::string FCurrentModifier;             // the user working on the note now
    int32_t FNoteColor = -1;                  // Windows colour value, -1 for the default
    bool FAutoShow = false;                   // stored and read only
    int32_t FLinkID = -1;                     // -1 for none
    std::string FLinkDescription;
    void* FCargo = nullptr;  // carried along, not stored
};

// An owning list of notes in the order they were added.
using TStickyNoteList = std::vector<std::unique_ptr<TStickyNote>>;

// The store's error for an operation an implementation does not offer.
class EkvyNotesError : public Exception {
public:
    using Exception::Exception;
};

class TCBDatabase;

// Where notes are kept. Every operation of the base fails with EkvyNotesError.
class TkvyNotes {
public:
    TkvyNotes() = default;
    TkvyNotes(const TkvyNotes&) = delete;
    TkvyNotes& operator=(const TkvyNotes&) = delete;
    virtual ~TkvyNotes() = default;

    // Writes the note; a note without key (0 or below) gets a new key. Answers whether a row
    // was written: a note whose key is no longer in the table (deleted meanwhile) is not
    // written again.
    virtual bool SaveNote(TStickyNote& oNote);
    // Fills oNote from the note of NoteKey; false (oNote unchanged) when there is none.
    virtual bool LoadNote(int32_t NoteKey, TStickyNote& oNote);
    virtual void DeleteNote(int32_t NoteKey);
    virtual bool NotesExistForOwnerID(int32_t OwnerID);
    virtual bool NotesExistForLinkID(int32_t LinkID);
    // The Load operations append new note objects to Notes.
    virtual void LoadAll(TStickyNoteList& Notes);
    virtual void LoadOwnerIDNotes(int32_t OwnerID, TStickyNoteList& Notes);
    virtual void LoadLinkIDNotes(int32_t LinkID, TStickyNoteList& Notes);
    // Removes the link (link id -1) from every note of LinkID.
    virtual void ClearLinkID(int32_t LinkID);

protected:
    [[noreturn]] void Abstract(const char* Operation) const;
};

// Texts of a note's change time: the short form of the status bar ("12/13/2026 5:07 PM")
// and the long form of stamps and printouts ("Sunday 12/13/2026 5:07:09 PM").
std::string NoteShortDateTime(TDateTime Value);
std::string NoteLongDateTime(TDateTime Value);
