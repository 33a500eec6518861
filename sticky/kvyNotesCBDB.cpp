#include "sticky/kvyNotesCBDB.h"

#include "foundation/GenRoutines.h"

TkvyNotesCBDB::TkvyNotesCBDB(TCBDatabase* DB, const std::string& DataPath) {
    if (DB == nullptr) throw EkvyNotesError("Invalid database object on creation of TkvyNotesCBDB");
    FDBInterface = std::make_unique<TDBItems>(DB, DataPath, kTableName);
    FDBInterface->SetItemType(&CreateKeyItem<TStickyNote>);
    FDBInterface->SetOnGetRecord([this](TKeyItem* oItem) { ReadNoteRecord(oItem); });
    FDBInterface->SetOnSetRecord([this](TKeyItem* oItem) { WriteNoteRecord(oItem); });
}

TkvyNotesCBDB::~TkvyNotesCBDB() = default;

void TkvyNotesCBDB::ReadNoteRecord(TKeyItem* oItem) {
    auto* note = static_cast<TStickyNote*>(oItem);
    TCBTable& t = *FDBInterface->Table();
    note->SetKey(t.GetIntegerField("Key"));
    note->FOwnerID = t.GetIntegerField("OwnerID");
    note->FLinkID = t.GetIntegerField("LinkID");
    note->FLinkDescription = TrimRight(t.GetStringField("LinkDesc"));
    note->FModified = t.GetFloatField("Modified");
    note->FModifiedBy = TrimRight(t.GetStringField("ModifiedBy"));
    note->FNoteColor = t.GetIntegerField("Color");
    note->FAutoShow = t.GetBooleanField("AutoShow");
    note->FNotes = t.GetMemoField("Notes");
}

void TkvyNotesCBDB::WriteNoteRecord(TKeyItem* oItem) {
    auto* note = static_cast<TStickyNote*>(oItem);
    TCBTable& t = *FDBInterface->Table();
    t.SetIntegerField(note->Key(), "Key");
    t.SetIntegerField(note->FOwnerID, "OwnerID");
    t.SetIntegerField(note->FLinkID, "LinkID");
    t.SetStringField(note->FLinkDescription, "LinkDesc");
    t.SetFloatField(note->FModified, "Modified");
    t.SetStringField(note->StoredModifier(), "ModifiedBy");
    t.SetIntegerField(note->FNoteColor, "Color");
    t.SetBooleanField(note->FAutoShow, "AutoShow");
    t.SetMemoField(note->FNotes, "Notes");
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
