/*
 * Keeps file attachment items in a keyed list and stores them as rows of QTATTACH.DBF through a
 * TkvyCBDataSource, which calls ReadAttachment and WriteAttachment to move one row to or from an
 * item. An item without a link yet is held only in the list as pending, under a negative list key,
 * and gets its row once a link is set through Update or SetLinkIDForPending. Every write runs
 * inside AsOneChange: a save transaction on the table's folder, the table opened for the work, and
 * a commit after it is closed. Queries open the source only for the call when it was closed. The
 * agency contacts part maps contact rows to items and fills a name-and-key list whose first entry
 * is "<None Specified>" with key 0.
 */
#include "tables/AppDBObjs.h"

#include "foundation/GenRoutines.h"
#include "platform/PathText.h"
#include "platform/DebugCheck.h"
#include "tables/SaveTransaction.h"

// Returns the item to the empty state: key 0, no link, not pending.
void TFileAttachmentItem::Clear() {
    SetKey(0);
    FPending = false;
    FLinkID = 0;
    FItemType = 0;
    FCompanyLinkID = 0;
    FFileName.clear();
    FDescription.clear();
    FAttachDate = 0;
}

// Assigning an item to itself changes nothing and is skipped.
void TFileAttachmentItem::Assign(const TFileAttachmentItem& Source) {
    if (&Source == this) return;
    SetKey(Source.Key());
    FPending = Source.FPending;
    FLinkID = Source.FLinkID;
    FItemType = Source.FItemType;
    FCompanyLinkID = Source.FCompanyLinkID;
    FFileName = Source.FFileName;
    FDescription = Source.FDescription;
    FAttachDate = Source.FAttachDate;
}

namespace {

// Opens the source for the span of one operation when it was closed, and closes it
// again afterwards, also when the operation fails.
class TOpenedFor {
public:
    // Opened records whether this guard did the opening, so a source the caller already had open
    // stays open after the guard ends.
    explicit TOpenedFor(TkvyCBDataSource& S) : Source(S), Opened(!S.IsOpen()) {
        if (Opened) Source.Open();
    }
    ~TOpenedFor() {
        if (Opened) Source.Close();
    }
    TOpenedFor(const TOpenedFor&) = delete;
    TOpenedFor& operator=(const TOpenedFor&) = delete;

private:
    TkvyCBDataSource& Source;
    bool Opened;
};

// Drops the blanks the table pads fixed-width text fields with.
std::string TrimText(const TkvyValue& V) { return Trim(ValueAsText(V)); }

}  // namespace

// The read and write callbacks capture this; the data source is a member and ends with the object,
// so they never run on a freed collection.
TFileAttachments::TFileAttachments(const std::string& DBName, TCBDatabase* DB)
    : FDBName(DBName), FDataSource(std::make_unique<TkvyCBDataSource>(DB, DBName, "QTATTACH.DBF")) {
    TESS_DEBUG_CHECK(DB != nullptr);
    FDataSource->SetOnGetRecord([this](TKeyItem* oItem) { ReadAttachment(oItem); });
    FDataSource->SetOnSetRecord([this](TKeyItem* oItem) { WriteAttachment(oItem); });
}

// Only an open source is closed, so destroying a collection that was never opened does nothing to
// the table.
TFileAttachments::~TFileAttachments() {
    if (FDataSource->IsOpen()) FDataSource->Close();
}

void TFileAttachments::Open() { FDataSource->Open(); }
void TFileAttachments::Close() { FDataSource->Close(); }
// Pack needs the table open; the guard opens it for the pack only when it was closed.
void TFileAttachments::Pack() {
    TOpenedFor open(*FDataSource);
    FDataSource->Pack();
}

TFileAttachmentItem* TFileAttachments::GetByIndex(int Index) const {
    return static_cast<TFileAttachmentItem*>(FItems.GetByIndex(Index));
}

bool TFileAttachments::HasPending() const {
    for (int i = 0; i < FItems.Count(); ++i)
        if (GetByIndex(i)->FPending) return true;
    return false;
}

// Fills the item from the source's current row; anything read from a row has a row, so it is never
// pending.
void TFileAttachments::ReadAttachment(TKeyItem* oItem) {
    auto* a = static_cast<TFileAttachmentItem*>(oItem);
    TkvyCBDataSource& s = *FDataSource;
    a->SetKey(ValueAsInteger(s.ReadField("Key")));
    a->FLinkID = ValueAsInteger(s.ReadField("LinkID"));
    a->FItemType = ValueAsInteger(s.ReadField("Type"));
    a->FCompanyLinkID = ValueAsInteger(s.ReadField("CoLinkID"));
    a->FFileName = TrimText(s.ReadField("File"));
    a->FDescription = TrimText(s.ReadField("Desc"));
    a->FAttachDate = ValueAsDate(s.ReadField("AttachDate"));
    a->FPending = false;
}

// Writes the item's fields into the current row buffer; the key goes with them, so it must already
// be chosen.
void TFileAttachments::WriteAttachment(TKeyItem* oItem) {
    auto* a = static_cast<TFileAttachmentItem*>(oItem);
    TkvyCBDataSource& s = *FDataSource;
    s.WriteField("Key", a->Key());
    s.WriteField("LinkID", a->FLinkID);
    s.WriteField("Type", a->FItemType);
    s.WriteField("CoLinkID", a->FCompanyLinkID);
    s.WriteField("File", a->FFileName);
    s.WriteField("Desc", a->FDescription);
    s.WriteField("AttachDate", TkvyDate{a->FAttachDate});
}

// Commit is reached only when Work returns; if Work throws, the guard still closes the table but
// the change is not committed.
void TFileAttachments::AsOneChange(const std::function<void()>& Work) {
    // The folder's writer lock comes before the table is opened and the transaction ends
    // after it is closed again, so whatever the close writes is part of the change.
    const std::string folder = PathParent(FDataSource->Table().ResolvedFileName());
    TSaveTransaction change(folder);
    {
        TOpenedFor open(*FDataSource);
        Work();
    }
    change.Commit();
}

void TFileAttachments::AddRow(TFileAttachmentItem* oItem) {
    // Key choice and append under one table lock (see TkvyCBDataSource::AddWithNewKey).
    AsOneChange([&] { FDataSource->AddWithNewKey(oItem, "Key", "KeyTag"); });
}

// Finds the row by the item's key through KeyTag and rewrites it from the item.
void TFileAttachments::UpdateRow(TFileAttachmentItem* oItem) {
    AsOneChange([&] {
        FDataSource->SetIndexName("KeyTag");
        FDataSource->Update(oItem, {oItem->Key()});
    });
}

// The collection takes ownership only once the item is in the list; if AddRow throws, oItem still
// holds it and frees it. For example, with keys 5 and -3 listed and a new key 0, the first choice
// is -(2+1) = -3, which is taken, so the loop moves it to -4.
void TFileAttachments::Add(std::unique_ptr<TFileAttachmentItem> oItem) {
    TFileAttachmentItem* item = oItem.get();
    if (item->FLinkID <= 0) {
        item->FPending = true;
        // A pending item has no row yet; it gets a list key of its own until it is written.
        if (item->Key() == 0 || FItems.GetByKey(item->Key())) item->SetKey(-(FItems.Count() + 1));
        while (FItems.GetByKey(item->Key())) item->SetKey(item->Key() - 1);
        FItems.Add(item);
        oItem.release();
        return;
    }
    item->FPending = false;
    AddRow(item);
    FItems.Add(item);
    oItem.release();
}

// A written item is rewritten in place; a pending item without a link stays only in the list. A
// pending item with a link is taken out without freeing it, because AddRow gives it a new key and
// the list is keyed; it goes back under the new key, or under its old one if the write fails.
void TFileAttachments::Update(TFileAttachmentItem* oItem) {
    if (!oItem->FPending) {
        UpdateRow(oItem);
        return;
    }
    if (oItem->FLinkID <= 0) return;
    // Written as new: it takes a new key, so it moves within the keyed list.
    const bool listed = FItems.IndexOf(oItem) >= 0;
    const bool owned = FItems.ResponsibleForMemory();
    if (listed) {
        FItems.SetResponsibleForMemory(false);
        FItems.Remove(oItem->Key());
        FItems.SetResponsibleForMemory(owned);
    }
    try {
        AddRow(oItem);
    } catch (...) {
        if (listed) FItems.Add(oItem);
        throw;
    }
    oItem->FPending = false;
    if (listed) FItems.Add(oItem);
}

// Pending items are gathered first because Update takes each one out of the list and puts it back,
// which shifts the indexes being walked.
void TFileAttachments::SetLinkIDForPending(int32_t LinkID) {
    if (LinkID <= 0) return;
    std::vector<TFileAttachmentItem*> pending;
    for (int i = 0; i < FItems.Count(); ++i)
        if (GetByIndex(i)->FPending) pending.push_back(GetByIndex(i));
    for (TFileAttachmentItem* a : pending) {
        a->FLinkID = LinkID;
        Update(a);
    }
}

// A negative ItemType means any type and searches LinkIDTag by link alone; otherwise the LinkType
// index is searched by link and type together. The source must already be open.
bool TFileAttachments::QueryLink(int32_t LinkID, int32_t ItemType) {
    if (ItemType < 0) {
        FDataSource->SetIndexName("LinkIDTag");
        return FDataSource->FindQuery({LinkID});
    }
    FDataSource->SetIndexName("LinkType");
    return FDataSource->FindQuery({LinkID, ItemType});
}

bool TFileAttachments::HasAttachments(int32_t LinkID) {
    TOpenedFor open(*FDataSource);
    return QueryLink(LinkID, -1);
}

bool TFileAttachments::HasAttachmentsForType(int32_t LinkID, int32_t ItemType) {
    TOpenedFor open(*FDataSource);
    return QueryLink(LinkID, ItemType);
}

void TFileAttachments::LoadByLinkID(int32_t LinkID, int32_t ItemType) {
    TOpenedFor open(*FDataSource);
    LoadLink(LinkID, ItemType);
}

// Expects an open source (LoadByLinkID provides that). The list is emptied first, so a link with
// no rows leaves it empty. From the first match it walks rows marked deleted past, stops at the
// first live row of another link or type, and drops a row whose key is already listed.
void TFileAttachments::LoadLink(int32_t LinkID, int32_t ItemType) {
    FItems.Clear();
    TkvyCBDataSource& s = *FDataSource;
    if (!QueryLink(LinkID, ItemType)) return;
    while (!s.Eof()) {
        if (!s.RowMarkedDeleted()) {
            auto item = std::make_unique<TFileAttachmentItem>();
            ReadAttachment(item.get());
            if (item->FLinkID != LinkID || (ItemType >= 0 && item->FItemType != ItemType)) break;
            if (!FItems.GetByKey(item->Key())) {
                FItems.Add(std::move(item));
            }
        }
        s.Next();
    }
}

void TFileAttachments::DeleteCurrentRow() { FDataSource->DeleteRow(); }

// The item leaves the list before its row is deleted; if the row delete fails, the list no longer
// shows it.
void TFileAttachments::Delete(int32_t Key) {
    FItems.Remove(Key);
    AsOneChange([&] {
        FDataSource->SetIndexName("KeyTag");
        FDataSource->Delete({Key});
    });
}

// Each row's key is read before the row is deleted so the same item can be taken out of the list;
// the walk ends at the first live row with another link.
void TFileAttachments::DeleteForLinkID(int32_t LinkID) {
    AsOneChange([&] {
        TkvyCBDataSource& s = *FDataSource;
        FDataSource->SetIndexName("LinkIDTag");
        if (!s.FindQuery({LinkID})) return;
        while (!s.Eof()) {
            if (!s.RowMarkedDeleted()) {
                if (ValueAsInteger(s.ReadField("LinkID")) != LinkID) break;
                const int32_t key = ValueAsInteger(s.ReadField("Key"));
                DeleteCurrentRow();
                FItems.Remove(key);
            }
            s.Next();
        }
    });
}

// ---------------------------------------------------------------- agency contacts

TAgencyContacts::TAgencyContacts(TCBDatabase* DB, const std::string& DataPath)
    : TDBItems(DB, DataPath, kAgencyContactsTable) {}

// Names are trimmed of the table's padding as they are read.
void TAgencyContacts::GetRecord(TKeyItem* oItem) {
    auto* contact = static_cast<TAgencyContact*>(oItem);
    TCBTable& t = *Table();
    contact->SetKey(t.GetIntegerField("Key"));
    contact->SetFirstName(Trim(t.GetStringField("FName")));
    contact->SetLastName(Trim(t.GetStringField("LName")));
}

void TAgencyContacts::SetRecord(TKeyItem* oItem) {
    auto* contact = static_cast<TAgencyContact*>(oItem);
    TCBTable& t = *Table();
    t.SetIntegerField(contact->Key(), "Key");
    t.SetStringField(contact->FirstName(), "FName");
    t.SetStringField(contact->LastName(), "LName");
}

std::unique_ptr<TKeyItem> TAgencyContacts::CreateItemObject() { return std::make_unique<TAgencyContact>(); }

TAgencyContact* TAgencyContacts::GetByIndex(int Index) const {
    return static_cast<TAgencyContact*>(List().GetByIndex(Index));
}

// A key not in the loaded list gives an empty name.
std::string TAgencyContacts::GetNameByKey(int32_t Key) const {
    auto* contact = static_cast<TAgencyContact*>(List().GetByKey(Key));
    return contact ? contact->FullName() : std::string();
}

// A closed table is an error here rather than being opened for the pack.
void TAgencyContacts::PackTable() {
    if (!IsOpen()) RaiseTableNotOpen(*Table(), "TAgencyContacts.PackTable");
    // The table layer's pack: in place, with writers denied for the whole of it, and guarded
    // by the engine's undo record, which the next open of the table plays back when the pack
    // was stopped part way; the table and its index never come from two generations.
    Table()->PackAndReindex();
}

// The "<None Specified>" entry with key 0 is added even when Contacts is null. The contacts are
// loaded, and the table closed again, only when the list is empty; the entries then follow in list
// order.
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
