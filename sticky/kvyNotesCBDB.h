#pragma once
// The notes store over the table "Notes.dbf" of the agency's data folder (its layout:
// sticky/NotesTable.h). The table is opened, never created here.
#include <memory>
#include <string>

#include "sticky/NotesTable.h"
#include "sticky/kvyNotes.h"
#include "tables/Cbdb.h"

class TkvyNotesCBDB : public TkvyNotes {
public:
    // DB must be a table-layer database (EkvyNotesError "Invalid database object on creation
    // of TkvyNotesCBDB" when it is none). DataPath ends with a separator.
    TkvyNotesCBDB(TCBDatabase* DB, const std::string& DataPath);
    ~TkvyNotesCBDB() override;

    bool SaveNote(TStickyNote& oNote) override;
    bool LoadNote(int32_t NoteKey, TStickyNote& oNote) override;
    void DeleteNote(int32_t NoteKey) override;
    bool NotesExistForOwnerID(int32_t OwnerID) override;
    bool NotesExistForLinkID(int32_t LinkID) override;
    void LoadAll(TStickyNoteList& Notes) override;
    void LoadOwnerIDNotes(int32_t OwnerID, TStickyNoteList& Notes) override;
    void LoadLinkIDNotes(int32_t LinkID, TStickyNoteList& Notes) override;
    void ClearLinkID(int32_t LinkID) override;

    static constexpr const char* kTableName = kNotesTable.FileName;

private:
    void ReadNoteRecord(TKeyItem* oItem);
    void WriteNoteRecord(TKeyItem* oItem);
    void EnsureOpen();
    // Seeks Key on the key tag; false for a missing key or a row marked deleted.
    bool FindLiveRow(int32_t Key);
    bool QueryExists(int32_t Id, const char* Tag);
    void LoadQuery(const std::string& Query, const std::string& Order, TStickyNoteList& Notes);
    void LoadQueryIntoList(TStickyNoteList& Notes);

    std::unique_ptr<TDBItems> FDBInterface;
};
