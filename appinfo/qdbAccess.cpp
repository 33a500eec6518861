/*
 * Forwards quote and client table operations to the procedures of a loaded binding kept by the
 * shared manager. Each access object loads the binding for its data and saved-quote folders when
 * built, and unloads it by the saved-quote folder when destroyed. Every call looks the binding up
 * again through that folder, so a binding unloaded in between raises the not-loaded failure.
 * Because the save, add, update and delete procedures report nothing, those wrappers read the
 * table back to confirm the change. Client row failures are shown as an error message and then
 * thrown as EClientDBAccessError.
 */
#include "appinfo/qdbAccess.h"

#include <optional>

#include "foundation/WinUIGen.h"

namespace {

TQdbDllManagerItem* ItemOf(const std::string& Path) {
    TQdbDllManager* manager = QdbDllManager();
    // Without a manager there is no binding, which ProcsOf treats like one that was never loaded.
    return manager ? manager->GetQdbDllManagerItemByPath(Path) : nullptr;
}

const TDremmetProcs& ProcsOf(const std::string& Path) {
    TQdbDllManagerItem* item = ItemOf(Path);
    // A binding that is gone fails as an unbound one does.
    if (!item) TQdbDllManagerItem::RaiseNotLoaded(Path);
    return item->Procs();
}

}  // namespace

// ---------------------------------------------------------------- TQDBAccess

TQDBAccess::TQDBAccess(const std::string& sDataPath, const std::string& sSavedQuotePath) : FPath(sSavedQuotePath) {
    // FPath is the path the destructor unloads and every lookup uses; the data path is only handed
    // to the load.
    LoadDremmet(sDataPath, sSavedQuotePath);
}

TQDBAccess::~TQDBAccess() { UnloadDremmet(FPath); }

TQdbDllManagerItem* TQDBAccess::QdbDllManagerItem() const { return ItemOf(FPath); }
const TDremmetProcs& TQDBAccess::P() const { return ProcsOf(FPath); }

void TDremmetQuotes::Open() { P().qdbOpen(); }
void TDremmetQuotes::OpenReadOnly() { P().qdbOpenReadOnly(); }
void TDremmetQuotes::Close() { P().qdbClose(); }
bool TDremmetQuotes::QuoteExists(int32_t QuoteID) {
    const TDremmetProcs& p = P();
    // A true from the existence check is taken at once; only a false goes on to the load probe
    // below.
    if (p.qdbQuoteExists(QuoteID)) return true;
    // The export's false is also its answer to a failure. The second load export tells the
    // two apart without a box of its own: only its "not found" is a no (it also looks past an
    // index that lost the row).
    auto probe = CreateQuoteData();
    // The probe loads into a throwaway quote record; a successful load means the row is there even
    // though the existence check missed it.
    if (p.qdbLoadQuote2(QuoteID, probe.get())) return true;
    const std::optional<std::string>& why = probe->LastException();
    // Any other stored reason, or none at all, means the table gave no answer, which callers see
    // as EQuoteDBUnanswered rather than a no.
    if (why && *why == "Quote not found in database on load.") return false;
    throw EQuoteDBUnanswered(why ? *why : "The quote table could not be read.");
}
std::unique_ptr<TkvyQDBQuoteData> TDremmetQuotes::LoadQuote(int32_t nQuoteID) {
    return std::unique_ptr<TkvyQDBQuoteData>(P().qdbLoadQuote(nQuoteID));
}
bool TDremmetQuotes::LoadQuote2(int32_t nQuoteID, TkvyQDBQuoteData* oQuoteData) {
    return P().qdbLoadQuote2(nQuoteID, oQuoteData);
}
int32_t TDremmetQuotes::GetFirstQuoteID() { return P().qdbGetFirstQuoteID(); }

bool TDremmetQuotes::SaveQuote(TkvyQDBQuoteData* oQuoteData) {
    const TDremmetProcs& p = P();
    p.qdbSaveQuote(oQuoteData);
    // The export shows its own failures and returns nothing: the saved quote must be
    // there under the id the save gave it. A table that cannot tell confirms nothing.
    const int32_t id = oQuoteData ? oQuoteData->QuoteInformation().QuoteID() : 0;
    try {
        return id > 0 && QuoteExists(id);
    } catch (const EQuoteDBUnanswered&) {
        return false;
    }
}

bool TDremmetQuotes::DeleteQuote(int32_t nQuoteID) {
    const TDremmetProcs& p = P();
    p.qdbDeleteQuote(nQuoteID);
    // Gone only when the table says so: a table that cannot be read is no proof. The load
    // probe of QuoteExists would tell the two apart, but its miss walks the whole table (it
    // looks past a damaged index), and a cleanup deletes thousands of quotes one by one.
    return !p.qdbQuoteExists(nQuoteID) && QuoteTableAnswers();
}

bool TDremmetQuotes::QuoteTableAnswers() {
    const TDremmetProcs& p = P();
    // An empty table, or one that counts at least one row, has answered. A table that reports rows
    // yet counts none is taken as unreadable, so DeleteQuote then reports the quote as not
    // deleted.
    return p.qdbEmpty() || p.qdbGetRecordCount() > 0;
}

void TDremmetQuotes::DeleteClientsNoQuotes() { P().qdbDeleteClientsNoQuotes(); }
bool TDremmetQuotes::IsClientsNoQuotes() { return P().qdbIsClientsNoQuotes(); }
bool TDremmetQuotes::BeginBatch(int32_t MaxChanges, int32_t MaxMs) { return P().qdbBeginBatch(MaxChanges, MaxMs); }
// Returns -1 when the batch procedure fails, 1 when this call committed the pending changes and 0
// when it did not.
int TDremmetQuotes::BatchDone() {
    bool committed = false;
    if (!P().qdbBatchDone(&committed)) return -1;
    return committed ? 1 : 0;
}
bool TDremmetQuotes::EndBatch() { return P().qdbEndBatch(); }
void TDremmetQuotes::SetFileList(const std::string& sSourceLoc, std::vector<std::string>* Files, int32_t nBook) {
    P().qdbSetFileList(sSourceLoc, Files, nBook);
}
void TDremmetQuotes::CopyTo(const std::string& Destination, TRateBookSet CopySet) {
    P().qdbCopyTo(Destination, CopySet.ToArgument());
}
void TDremmetQuotes::CopyFrom(const std::string& Source, TRateBookSet CopySet) {
    P().qdbCopyFrom(Source, CopySet.ToArgument());
}
std::string TDremmetQuotes::ReadFieldAsString(const std::string& sField) {
    std::string result;
    // The procedure fills the string in place; the result starts empty, so it stays empty when
    // nothing is written to it.
    P().qdbReadFieldAsString(&result, sField);
    return result;
}
void TDremmetQuotes::DeleteRow() { P().qdbDeleteRow(); }
int32_t TDremmetQuotes::GetRecordCount() { return P().qdbGetRecordCount(); }
int32_t TDremmetQuotes::GetRecordNumber() { return P().qdbGetRecordNumber(); }
void TDremmetQuotes::GotoRecord(int32_t nRec) { P().qdbGotoRecord(nRec); }
bool TDremmetQuotes::RowMarkedDeleted() { return P().qdbRowMarkedDeleted(); }
bool TDremmetQuotes::Empty() { return P().qdbEmpty(); }
void TDremmetQuotes::First() { P().qdbFirst(); }
void TDremmetQuotes::Last() { P().qdbLast(); }
void TDremmetQuotes::Next() { P().qdbNext(); }
void TDremmetQuotes::Previous() { P().qdbPrevious(); }
bool TDremmetQuotes::Eof() { return P().qdbEOF(); }
bool TDremmetQuotes::FindQuote(int32_t QuoteID) { return P().qdbFindQuote(QuoteID); }
bool TDremmetQuotes::FindNext(int32_t QuoteID) { return P().qdbFindNext(QuoteID); }
bool TDremmetQuotes::FindByParent(int32_t ParentID) { return P().qdbFindByParent(ParentID); }
bool TDremmetQuotes::FindNextByParent(int32_t ParentID) { return P().qdbFindNextByParent(ParentID); }
bool TDremmetQuotes::FindByClient(int32_t ClientID) { return P().qdbFindByClient(ClientID); }
bool TDremmetQuotes::FindNextClient(int32_t ClientID) { return P().qdbFindNextClient(ClientID); }
void TDremmetQuotes::GetClientQuotes(int32_t ClientID, std::vector<std::unique_ptr<TQuoteInfo>>* Quotes) {
    P().qdbGetClientQuotes(ClientID, Quotes);
}

void TDremmetQuotes::LoadClientQuotes(TKvyRatingClient* oClient) {
    // Read before the null check so the error text below can still name an id, which is 0 for a
    // missing client.
    const int32_t clientID = oClient ? oClient->ClientID() : 0;
    try {
        if (!oClient) throw Exception("No client given");
        if (!FindByClient(clientID)) return;
        // A do-while is used because FindByClient already stands on the first match. Each match
        // becomes a new quote record, filled from the current row and handed to the client's list.
        do {
            auto info = CreateRecord<TQuoteInfo>();
            GetCurrentQuoteInfo(info.get());
            oClient->Quotes().Add(std::move(info));
        } while (FindNextClient(clientID));
    } catch (const std::exception& e) {
        // Every failure, the missing client included, is rethrown with the client id, e.g. "Error
        // loading quotes --No client given-- for clientID = 0".
        throw Exception("Error loading quotes --" + std::string(e.what()) +
                        "-- for clientID = " + std::to_string(clientID));
    }
}

void TDremmetQuotes::LoadClientOtherQuotes(TKvyRatingClient* oClient, int32_t ThisQuote) {
    P().qdbLoadClientOtherQuotes(oClient, ThisQuote);
}
void TDremmetQuotes::GetCurrentQuoteInfo(TQuoteInfo* oInfo) { P().qdbGetCurrentQuoteInfo(oInfo); }
void TDremmetQuotes::UpdateQuoteInfo(TQuoteInfo* oInfo) { P().qdbUpdateQuoteInfo(oInfo); }
void TDremmetQuotes::GetQuoteClientInfo(int32_t ClientID, TCustInfo* oInfo) {
    P().qdbGetQuoteClientInfo(ClientID, oInfo);
}
void TDremmetQuotes::UpdateQuoteClientInfo(TCustInfo* oInfo) { P().qdbUpdateQuoteClientInfo(oInfo); }
void TDremmetQuotes::PackAndReindex(TRateBookSet CopySet) { P().qdbPackAndReindex(CopySet.ToArgument()); }
void TDremmetQuotes::PurgeAllData(TRateBookSet CopySet) { P().qdbPurgeAllData(CopySet.ToArgument()); }
void TDremmetQuotes::FixTableCorruption(TRateBookSet RBSet) { P().qdbFixTableCorruption(RBSet.ToArgument()); }

// ---------------------------------------------------------------- TClientDBAccess

TClientDBAccess::TClientDBAccess(const std::string& sDataPath, const std::string& sSavedQuotePath)
    : FPath(sSavedQuotePath) {
    LoadDremmet(sDataPath, sSavedQuotePath);
}

TClientDBAccess::~TClientDBAccess() { UnloadDremmet(FPath); }

TQdbDllManagerItem* TClientDBAccess::QdbDllManagerItem() const { return ItemOf(FPath); }
const TDremmetProcs& TClientDBAccess::P() const { return ProcsOf(FPath); }

void TDremmetClientRows::Open() {
    P().cdbOpen();
    // FOpen is set only after the open procedure returns, so an open that throws leaves it false.
    FOpen = true;
}
void TDremmetClientRows::OpenReadOnly() {
    P().cdbOpenReadOnly();
    FOpen = true;
}
void TDremmetClientRows::Close() {
    // Cleared before the close procedure so the flag is false even when closing throws.
    FOpen = false;
    P().cdbClose();
}
void TDremmetClientRows::First() { P().cdbFirst(); }
void TDremmetClientRows::Last() { P().cdbLast(); }
void TDremmetClientRows::Next() { P().cdbNext(); }
void TDremmetClientRows::ClearSelectFilter() { P().cdbClearSelectFilter(); }
bool TDremmetClientRows::SetSelectFilter(const TGenericFilter& oFilter) { return P().cdbSetSelectFilter(&oFilter); }
bool TDremmetClientRows::NextBySelectFilter(const TGenericFilter& oFilter) {
    return P().cdbNextBySelectFilter(&oFilter);
}
void TDremmetClientRows::Previous() { P().cdbPrevious(); }
bool TDremmetClientRows::Eof() { return P().cdbEOF(); }
bool TDremmetClientRows::Bof() { return P().cdbBOF(); }
void TDremmetClientRows::DeleteRow() { P().cdbDeleteRow(); }
int32_t TDremmetClientRows::RowCount() { return P().cdbRowCount(); }
bool TDremmetClientRows::RowMarkedDeleted() { return P().cdbRowMarkedDeleted(); }
std::unique_ptr<TKeyItem> TDremmetClientRows::CreateRowItemObject() { return CreateRecord<TKvyRatingClient>(); }

bool TDremmetClientRows::LiveClientExists(int32_t ClientID) {
    const TDremmetProcs& p = P();
    // A row that is still present but marked deleted counts as gone; Add, Update and Delete all
    // check against this.
    return p.cdbClientExists(ClientID) && !p.cdbRowMarkedDeleted();
}

void TDremmetClientRows::Fail(const char* Operation, const std::string& Message) {
    // Builds text such as "Error on TClientDBAccess.Add - (The client was not saved.)".
    const std::string text = std::string("Error on TClientDBAccess.") + Operation + " - (" + Message + ")";
    try {
        // A failure while showing the message is swallowed, so the EClientDBAccessError below is
        // always thrown.
        ShowErrorMessage(text);
    } catch (...) {}
    throw EClientDBAccessError(text);
}

void TDremmetClientRows::LoadCurrentDBRow(TKeyItem* oItem) {
    try {
        if (!oItem) throw Exception("No client given");
        // The item must really be a TCustInfo, since the cast does not check its type.
        P().cdbLoadCurrentClientInfo(static_cast<TCustInfo*>(oItem));
    } catch (const std::exception& e) {
        // Unlike Add, Update and Delete, a failed load is only shown and not thrown, and the
        // caller carries on.
        try {
            ShowErrorMessage(std::string("Error on TClientDBAccess.LoadCurrentDBRow - (") + e.what() + ")");
        } catch (...) {}
    }
}

void TDremmetClientRows::Add(TKeyItem* oData) {
    // The message is carried out of the catch so that Fail throws its own exception after the
    // handler has finished, not from inside it.
    std::string failure;
    try {
        if (!oData) throw Exception("No client given");
        auto* client = static_cast<TCustInfo*>(oData);
        // The save is expected to give the client its new id; an id below 1 means no row was made.
        P().cdbSaveNewClient(client);
        // The export shows its own failures and returns nothing: the new row must be there.
        if (client->ClientID() < 1 || !LiveClientExists(client->ClientID()))
            throw Exception("The client was not saved.");
        return;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    Fail("Add", failure);
}

void TDremmetClientRows::Update(TKeyItem* oData, const TkvySearchValues&) {
    std::string failure;
    try {
        if (!oData) throw Exception("No client given");
        auto* client = static_cast<TCustInfo*>(oData);
        P().cdbUpdateClientInfo(client);
        // The export writes nothing, and says nothing, for a client that is not there.
        if (!LiveClientExists(client->ClientID()))
            throw Exception("Client " + std::to_string(client->ClientID()) + " was not found.");
        return;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    Fail("Update", failure);
}

void TDremmetClientRows::Delete(const TkvySearchValues& SearchValues) {
    std::string failure;
    try {
        if (SearchValues.empty()) throw Exception("No client id given");
        // Only the first search value is used, taken as the client id.
        const int32_t id = ValueAsInteger(SearchValues.front());
        P().cdbDeleteClient(id);
        // Success means no live row remains; a row that is left but marked deleted passes.
        if (LiveClientExists(id)) throw Exception("Client " + std::to_string(id) + " was not deleted.");
        return;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    Fail("Delete", failure);
}

namespace {
// Declared noreturn so the non-void operations below can end in this call without a return value;
// each of them always throws.
[[noreturn]] void NotOffered(const char* Operation) {
    throw Exception(std::string("TClientDBAccess.") + Operation + " is not offered by the client table");
}
}  // namespace

void TDremmetClientRows::Pack() { NotOffered("Pack"); }
void TDremmetClientRows::AppendRow() { NotOffered("AppendRow"); }
bool TDremmetClientRows::FindQuery(const TkvySearchValues&) { NotOffered("FindQuery"); }
int32_t TDremmetClientRows::GetNewKey(const std::string&, const std::string&) { NotOffered("GetNewKey"); }
TkvyValue TDremmetClientRows::ReadField(const std::string&) { NotOffered("ReadField"); }
void TDremmetClientRows::WriteField(const std::string&, const TkvyValue&) { NotOffered("WriteField"); }
void* TDremmetClientRows::PerformAction(int, void*) { NotOffered("PerformAction"); }

// Does not check the deleted mark that LiveClientExists adds.
bool TClientDBAccess::ClientExists(int32_t ClientID) { return P().cdbClientExists(ClientID); }
std::unique_ptr<TCustInfo> TDremmetClientRows::LoadClient(int32_t ClientID) {
    // The caller owns the returned client; the pointer the procedure returns is taken over as it
    // is.
    return std::unique_ptr<TCustInfo>(P().cdbLoadClient(ClientID));
}
void TClientDBAccess::SaveNewClient(TCustInfo* oClient) { P().cdbSaveNewClient(oClient); }
void TClientDBAccess::DeleteClient(int32_t ClientID) { P().cdbDeleteClient(ClientID); }
void TClientDBAccess::LoadCurrentClientInfo(TCustInfo* oClient) { P().cdbLoadCurrentClientInfo(oClient); }
void TClientDBAccess::UpdateClientInfo(TCustInfo* oClient) { P().cdbUpdateClientInfo(oClient); }
bool TClientDBAccess::Find(int32_t ClientID) { return P().cdbFind(ClientID); }
bool TClientDBAccess::FindNext(int32_t ClientID) { return P().cdbFindNext(ClientID); }
int32_t TClientDBAccess::GetRecordNumber() { return P().cdbGetRecordNumber(); }
void TClientDBAccess::GotoRecord(int32_t nRec) { P().cdbGotoRecord(nRec); }
bool TClientDBAccess::Empty() { return P().cdbEmpty(); }
std::string TClientDBAccess::ReadFieldAsString(const std::string& sField) {
    std::string result;
    P().cdbReadFieldAsString(&result, sField);
    return result;
}
void TClientDBAccess::PackAndReindex() { P().cdbPackAndReindex(); }
void TClientDBAccess::PurgeAllData() { P().cdbPurgeAllData(); }
