#include "sticky/kvyNotesCBDB.h"

#include "foundation/GenRoutines.h"
#include "tables/ColumnMap.h"

namespace {

int32_t NoteKey(const TStickyNote& Note) { return Note.Key(); }
void SetNoteKey(TStickyNote& Note, int32_t Key) { Note.SetKey(Key); }

// The last modifier is written as the user working on the note now (else its author) and
// read back as the note's author. Texts keep their leading blanks; the note's own text is
// kept as written, line ends included.
const TColumnMap<TStickyNote>& NoteColumns() {
    using N = TStickyNote;
    static const TColumn<N> columns[] = {
        Col<&NoteKey, &SetNoteKey>("Key"),
        Col<&N::FOwnerID>("OwnerID"),
        Col<&N::FLinkID>("LinkID"),
        Col<&N::FLinkDescription>("LinkDesc", TTextRead::TrimRight),
        Col<&N::FModified>("Modified"),
        Col<&N::StoredModifier, &N::SetModifiedBy>("ModifiedBy", TTextRead::TrimRight),
        Col<&N::FNoteColor>("Color"),
        Col<&N::FAutoShow>("AutoShow"),
        Col<&N::FNotes>("Notes", TTextRead::AsStored),
    };
    static const TColumnMap<N> map(kNotesTable, columns);
    return map;
}

}  // namespace

TkvyNotesCBDB::TkvyNotesCBDB(TCBDatabase* DB, const std::string& DataPath) {
    if (DB == nullptr) throw EkvyNotesError("Invalid database object on creation of TkvyNotesCBDB");
    FDBInterface = std::make_unique<TDBItems>(DB, DataPath, kTableName);
    FDBInterface->SetItemType(&CreateKeyItem<TStickyNote>);
    FDBInterface->SetOnGetRecord([this](TKeyItem* oItem) { ReadNoteRecord(oItem); });
    FDBInterface->SetOnSetRecord([this](TKeyItem* oItem) { WriteNoteRecord(oItem); });
}

TkvyNotesCBDB::~TkvyNotesCBDB() = default;

void TkvyNotesCBDB::ReadNoteRecord(TKeyItem* oItem) {
    NoteColumns().Read(*FDBInterface->Table(), *static_cast<TStickyNote*>(oItem));
}

void TkvyNotesCBDB::WriteNoteRecord(TKeyItem* oItem) {
    NoteColumns().Write(*FDBInterface->Table(), *static_cast<TStickyNote*>(oItem));
}

void TkvyNotesCBDB::EnsureOpen() {
    if (!FDBInterface->IsOpen()) FDBInterface->Open();
}

bool TkvyNotesCBDB::FindLiveRow(int32_t Key) {
    EnsureOpen();
    return FDBInterface->FindByKey(Key) && !FDBInterface->Table()->RecordDeleted();
}

bool TkvyNotesCBDB::SaveNote(TStickyNote& oNote) {
    EnsureOpen();
    if (oNote.Key() <= 0) {
        FDBInterface->Add(&oNote);
        return true;
    }
    // A note deleted meanwhile (by its own window, another window or another workstation)
    // stays deleted: its row is not rewritten.
    if (!FindLiveRow(oNote.Key())) return false;
    FDBInterface->Update(&oNote);
    return true;
}

bool TkvyNotesCBDB::LoadNote(int32_t NoteKey, TStickyNote& oNote) {
    if (!FindLiveRow(NoteKey)) return false;
    FDBInterface->LoadCurrentDBRecord(&oNote);
    return true;
}

void TkvyNotesCBDB::DeleteNote(int32_t NoteKey) {
    EnsureOpen();
    FDBInterface->Remove(NoteKey);
}

bool TkvyNotesCBDB::QueryExists(int32_t Id, const char* Tag) {
    EnsureOpen();
    FDBInterface->SetQueryString(std::to_string(Id));
    FDBInterface->SetQueryOrder(Tag);
    // The first row of the id may be one marked deleted; look on to a live one.
    bool found = FDBInterface->FindQuery();
    while (found && FDBInterface->Table()->RecordDeleted()) found = FDBInterface->FindNextQuery();
    return found;
}

bool TkvyNotesCBDB::NotesExistForOwnerID(int32_t OwnerID) { return QueryExists(OwnerID, "OwnerIDTag"); }
bool TkvyNotesCBDB::NotesExistForLinkID(int32_t LinkID) { return QueryExists(LinkID, "LinkIDTag"); }

void TkvyNotesCBDB::LoadQuery(const std::string& Query, const std::string& Order, TStickyNoteList& Notes) {
    FDBInterface->SetQueryString(Query);
    FDBInterface->SetQueryOrder(Order);
    LoadQueryIntoList(Notes);
}

void TkvyNotesCBDB::LoadAll(TStickyNoteList& Notes) { LoadQuery("", "", Notes); }
void TkvyNotesCBDB::LoadOwnerIDNotes(int32_t OwnerID, TStickyNoteList& Notes) {
    LoadQuery(std::to_string(OwnerID), "OwnerIDTag", Notes);
}
void TkvyNotesCBDB::LoadLinkIDNotes(int32_t LinkID, TStickyNoteList& Notes) {
    LoadQuery(std::to_string(LinkID), "LinkIDTag", Notes);
}

void TkvyNotesCBDB::LoadQueryIntoList(TStickyNoteList& Notes) {
    EnsureOpen();
    TKeyItemsList& list = FDBInterface->List();
    list.SetResponsibleForMemory(true);
    FDBInterface->Load();
    // The list hands its items over: it stops owning them before it lets them go.
    Notes.reserve(Notes.size() + static_cast<size_t>(list.Count()));
    list.SetResponsibleForMemory(false);
    for (int i = 0; i < list.Count(); ++i) Notes.emplace_back(static_cast<TStickyNote*>(list.GetByIndex(i)));
    list.Clear();
    list.SetResponsibleForMemory(true);
}

void TkvyNotesCBDB::ClearLinkID(int32_t LinkID) {
    TStickyNoteList notes;
    LoadLinkIDNotes(LinkID, notes);
    for (auto& note : notes) {
        note->FLinkID = -1;
        if (FindLiveRow(note->Key())) FDBInterface->Update(note.get());
    }
}
