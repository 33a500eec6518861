#include "appcore/AppDBObjs.h"

#include "foundation/GenRoutines.h"

TAgencyContacts::TAgencyContacts(TCBDatabase* DB, const std::string& DataPath)
    : TDBItems(DB, DataPath, kAgencyContactsTable) {}

void TAgencyContacts::GetRecord(TKeyItem* oItem) {
    auto* contact = static_cast<TAgencyContact*>(oItem);
    TCBTable& t = *FDataSource;
    contact->SetKey(t.GetIntegerField("Key"));
    contact->SetFirstName(Trim(t.GetStringField("FName")));
    contact->SetLastName(Trim(t.GetStringField("LName")));
}

void TAgencyContacts::SetRecord(TKeyItem* oItem) {
    auto* contact = static_cast<TAgencyContact*>(oItem);
    TCBTable& t = *FDataSource;
    t.SetIntegerField(contact->Key(), "Key");
    t.SetStringField(contact->FirstName(), "FName");
    t.SetStringField(contact->LastName(), "LName");
}

std::unique_ptr<TKeyItem> TAgencyContacts::CreateItemObject() { return std::make_unique<TAgencyContact>(); }

TAgencyContact* TAgencyContacts::GetByIndex(int Index) const {
    return static_cast<TAgencyContact*>(FList.GetByIndex(Index));
}

std::string TAgencyContacts::GetNameByKey(int32_t Key) const {
    auto* contact = static_cast<TAgencyContact*>(FList.GetByKey(Key));
    return contact ? contact->FullName() : std::string();
}

void TAgencyContacts::PackTable() {
    if (!IsOpen()) RaiseTableNotOpen(*FDataSource, "TAgencyContacts.PackTable");
    // The table layer's pack: in place, with writers denied for the whole of it, and guarded
    // by the engine's undo record, which the next open of the table plays back when the pack
    // was stopped part way; the table and its index never come from two generations.
    FDataSource->PackAndReindex();
}

void FillAgencyContactsCombo(std::vector<std::pair<std::string, int32_t>>& Items, TAgencyContacts* Contacts) {
    Items.emplace_back("<None Specified>", 0);
    if (!Contacts) return;
    if (Contacts->Count() == 0) {
        Contacts->Load();
        Contacts->Close();
    }
    for (int i = 0; i < Contacts->Count(); ++i) {
        TAgencyContact* c = Contacts->GetByIndex(i);
        Items.emplace_back(c->FullName(), c->Key());
    }
}
