#include "quotedb/Quotedbo.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <set>
#include <chrono>
#include <system_error>

#include "foundation/GenRoutines.h"
#include "foundation/KVY_General.h"
#include "platform/HeldFile.h"
#include "platform/AgencyFiles.h"
#include "platform/FileWrite.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"
#include "platform/PathText.h"
#include "platform/Paths.h"
#include "platform/WaitUntil.h"
#include "tables/ColumnMap.h"
#include "quotedb/Schema.h"
#include "quotedb/qdbPath.h"
#include "tables/AppDBObjs.h"
#include "tables/Cbdb.h"
#include "tables/SaveTransaction.h"
#include "tables/TblFix.h"

namespace {

std::string WithSlash(std::string Path) {
    AddBackslash(Path);
    return Path;
}

std::string Int(int32_t v) { return std::to_string(v); }

// A table's file lives in the folder under the spelling given, or under another case.
bool TableFilePresent(const std::string& Folder, const std::string& Name) {
    return FileExists(LocatePath(Folder + Name));
}

// Date text (MM/DD/CCYY) as the CCYYMMDD the tables store; empty for a blank or bad date.
bool DisplayDateToDate(const std::string& Text, TDateTime& Date) {
    if (IsBlankDate(Text)) return false;
    return TryStrToDate(Text, Date);
}

// The header test, repeated a few times before it counts: while another workstation
// appends a row, the file can be longer than its header says until that row is unlocked.
bool HeaderCorrupt(const TCBTable& Table) {
    const std::string file = Table.ResolvedFileName();
    // A save cut short is undone, and a pack stopped part way leaves its undo file: the
    // table is judged as the engine's open leaves it, after those.
    RecoverCutShortSave(PathParent(file), {});
    PutBackStoppedPack(file);
    // An append cut short by its process's death left only rows marked deleted past the
    // count: the table is whole as it is.
    return !WaitTries(100, std::chrono::milliseconds(20),
                      [&] { return !TableHeaderCorrupt(file) || TableAppendInterrupted(file); });
}

// Runs a set for one operation: open, the work, close (also when the work fails).
template <class F>
void RunOpen(TLOBSpecificQuoteDB& Set, F&& Work) {
    Set.Open();
    try {
        Work();
    } catch (...) {
        try {
            Set.Close();
        } catch (...) {}
        throw;
    }
    Set.Close();
}

}  // namespace

bool LockTableWaiting(TCBTable& Table) {
    return WaitTries(100, std::chrono::milliseconds(20), [&] { return Table.LockTable(); });
}

// ---------------------------------------------------------------- TLOBSpecificQuoteDB

TLOBSpecificQuoteDB::TLOBSpecificQuoteDB(TCBDatabase* DB, const std::string& QuotePath, const std::string& DataPath)
    : FoDB(DB), FQuoteDBPath(WithSlash(QuotePath)), FDataPath(DataPath) {}

TLOBSpecificQuoteDB::~TLOBSpecificQuoteDB() {
    for (int32_t alias : FAliases) FoDB->RemoveTable(alias);
}

void TLOBSpecificQuoteDB::GetQuotePreview(int32_t QuoteID, TQuotePreview& Preview) { Preview.SetQuoteID(QuoteID); }

bool TLOBSpecificQuoteDB::TableFileExists(const std::string& FileName) const {
    return TableFilePresent(FQuoteDBPath, FileName);
}

TCBTable* TLOBSpecificQuoteDB::RegisterTable(const std::string& FileName, bool Optional) {
    if (Optional && !TableFileExists(FileName)) return nullptr;
    int32_t alias = 0;
    TCBTable* t = FoDB->AddTable(FileName, FQuoteDBPath, false, alias);
    FAliases.push_back(alias);
    return t;
}

std::vector<TCBTable*> TLOBSpecificQuoteDB::SetTables() const {
    std::vector<TCBTable*> tables;
    for (int32_t alias : FAliases)
        if (TCBTable* t = FoDB->GetTableByAlias(alias)) tables.push_back(t);
    return tables;
}

bool TLOBSpecificQuoteDB::ReleaseTables() {
    // Every table is unlocked; the first refused write is reported afterwards.
    std::exception_ptr first;
    for (TCBTable* t : SetTables()) {
        try {
            if (t && t->Active()) t->Unlock();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
    return true;
}

void TLOBSpecificQuoteDB::CheckTable(TCBTable* Table, const std::string& DisplayName) {
    if (Table && HeaderCorrupt(*Table)) throw EQuoteDBCorruption(DisplayName);
}

void TLOBSpecificQuoteDB::SetFileList(std::vector<std::string>& FileList) {
    std::vector<std::string> dbf, mdx;
    const std::string folder = LocatePath(FQuoteDBPath);
    std::vector<TAgencyEntry> entries;
    SafeListFolder(folder, &entries, nullptr);
    for (const TAgencyEntry& e : entries) {
        if (!e.IsFile()) continue;
        const std::string& name = e.Name;
        const std::string ext = UpperCase(PathExtension(name));
        if (ext == ".DBF") dbf.push_back(name);
        if (ext == ".MDX") mdx.push_back(name);
    }
    std::sort(dbf.begin(), dbf.end());
    std::sort(mdx.begin(), mdx.end());
    for (const auto& n : dbf) FileList.push_back(FQuoteDBPath + n);
    for (const auto& n : mdx) FileList.push_back(FQuoteDBPath + n);
}

void TLOBSpecificQuoteDB::ShowQDBMessage(const std::string& sMsg) {
    if (FOwner) FOwner->DoShowMessage(sMsg);
}

void TLOBSpecificQuoteDB::ShowInactivePlanMessage(int32_t nPlanID, int RateType) {
    std::string section;
    switch (RateType) {
        case 0:
            section = "Home";
            break;
        case 1:
            section = "WorkComp";
            break;
        case 2:
            section = "PAuto";
            break;
        default:
            break;
    }
    section += Int(nPlanID);
    TIniFile ini(FQuoteDBPath + "remove.ini");
    const std::string name = ini.ReadString(section, "Name", "");
    if (!name.empty()) {
        if (!ini.ReadBool(section, "ShowError", true)) return;
        const std::string reason = ini.ReadString(section, "Reason", "Plan no longer offered");
        const std::string question =
            "The following plan will not be included when this client is restored:\r\n\r\n"
            "Plan Name: \t" +
            name + "\r" + "Reason: " + "\t" + reason + "\r\n\r\n" +
            "Do you want to see this message in the future for this plan?";
        const bool again = FOwner ? FOwner->DoQueryUser(question) : MessageService().AskYesNo(question);
        if (!again) ini.WriteBool(section, "ShowError", false);
    } else {
        ShowQDBMessage("Plan (ID - " + Int(nPlanID) + ") was stored with this quote" +
                       " but is no longer active for your office and will not be shown" + " in the Premiums list");
    }
}

namespace {

// The lines that keep table sets of their own, and rtNone (a quote without line tables).
bool LineHasTableSet(int LOBType) {
    return LOBType == rtNone || LOBType == rtHomeowners || LOBType == rtPersonalAuto || LOBType == rtDwellingFire ||
           LOBType == rtPLUmbrella;
}

[[noreturn]] void RaiseUnknownLine(int LOBType) {
    throw EQuoteDBError("Unknown rate type on CreateSpecificDBObject. (Type: " + Int(LOBType) + ")");
}

}  // namespace

// ---------------------------------------------------------------- TTSQuoteDB

TTSQuoteDB::TTSQuoteDB(TCBDatabase* DB, const std::string& sDataPath, const std::string& sSavedQuotePath)
    : FoDB(DB), FMainDataPath(WithSlash(sDataPath)), FQuoteDBPath(WithSlash(sSavedQuotePath)) {
    FQuoteTable = FoDB->AddTable(FsQuoteTable, FQuoteDBPath, false, FQuoteAlias);
    FClients = std::make_unique<TDBItems>(FoDB, FQuoteDBPath, FsClientTable);
    FClients->SetKeyFieldName("ClientID");
    FClients->SetKeyFieldTagName(FsClientIDTag);
    FClients->SetItemType([] { return std::unique_ptr<TKeyItem>(CreateRecord<TKvyRatingClient>()); });
    FClients->SetOnGetRecord([this](TKeyItem* oItem) { ReadClientRecord(*static_cast<TCustInfo*>(oItem)); });
    FClients->SetOnSetRecord([this](TKeyItem* oItem) {
        auto& client = *static_cast<TCustInfo*>(oItem);
        // A row added with a new key (TDBItems::Add) stores that key as the client id.
        if (client.Key() >= 1 && client.Key() != client.ClientID()) client.SetClientID(client.Key());
        WriteClientRecord(client);
    });
    FClientTable = FClients->Table();
    if (TableFilePresent(FQuoteDBPath, AttachmentsTableName)) {
        FAttachments = std::make_unique<TFileAttachments>(FQuoteDBPath, FoDB);
        FAttachmentsTable = &FAttachments->DataSource().Table();
    }
    SetCryptogramKeyFolder(FQuoteDBPath);
}

TTSQuoteDB::~TTSQuoteDB() {
    try {
        if (FDBOpen) Close();
    } catch (...) {}
    FOpenSets.clear();
    FoDB->RemoveTable(FQuoteAlias);
    // The client list and the attachments remove their tables themselves.
    FAttachments.reset();
    FClients.reset();
}

TFileAttachments& TTSQuoteDB::Attachments() {
    if (!FAttachments)
        throw EQuoteDBError("Error accessing quote attachments. Table " + FQuoteDBPath + AttachmentsTableName +
                            " does not exist.");
    return *FAttachments;
}

void TTSQuoteDB::CheckCorruption() {
    if (HeaderCorrupt(*FQuoteTable)) throw EQuoteDBCorruption("Quote Table Corruption Detected");
    if (HeaderCorrupt(*FClientTable)) throw EQuoteDBCorruption("Client Table Corruption Detected");
}

bool TTSQuoteDB::FolderWritable() const {
    for (const std::string& path : {FQuoteDBPath, FQuoteDBPath + FsQuoteTable, FQuoteDBPath + FsClientTable}) {
        const std::string resolved = LocatePath(path);
        if (FileExists(resolved) || DirectoryExists(resolved))
            if (!MayAccess(resolved, TAccess::Write)) return false;
    }
    return true;
}

void TTSQuoteDB::RequireWritable(const std::string& Refused) const {
    if (FReadOnly)
        throw EQuoteDBError("The saved-quote folder " + FQuoteDBPath + " is open read-only: " + Refused + ".");
}

void TTSQuoteDB::DoOpen(bool ReadOnly) {
    try {
        OpenTables(ReadOnly);
    } catch (const std::exception& e) {
        // The same refusal again (a load that opens the tables itself) is the failure the
        // user was already told of; another one is news.
        if (FOpenRefusal != e.what()) {
            FOpenRefusal = e.what();
            FOpenRefusalTold = false;
        }
        throw;
    }
    FOpenRefusal.clear();
    FOpenRefusalTold = false;
}

void TTSQuoteDB::OpenTables(bool ReadOnly) {
    // A save cut short is undone (and logged) before anything is judged: the quote folder's
    // first, which also puts back its parts in the lines' folders, then whatever part of a save
    // a line's folder still holds (one made from another quote folder sharing it). A pack that a
    // kill or a power cut stopped, in any of them, is put back too: the check below reads
    // headers that such a pack may have left mid-way.
    std::vector<std::string> folders{FQuoteDBPath};
    TRateBookSet lines;
    for (int code = RateBookTypeFirst; code <= RateBookTypeLast; ++code) lines.Include(code);
    AddLobFolders(lines, folders);
    for (const std::string& folder : folders) {
        const std::string located = LocatePath(folder);
        if (!DirectoryExists(located)) continue;
        RecoverCutShortSave(located, FOnLog);
        RecoverStoppedPacks(located);
    }
    CheckCorruption();
    // A folder the user may only read is opened read-only, and with it every table the
    // engine handle opens later (the line sets too), so loads work there.
    const bool readOnly = ReadOnly || !FolderWritable();
    FoDB->SetOpenReadOnly(readOnly);
    FReadOnly = readOnly;
    FKeyProblemTold = false;
    try {
        FClients->SetReadOnly(readOnly);
        FQuoteTable->Open(readOnly ? TTableAccess::ReadOnly : TTableAccess::ReadWrite);
        FClients->Open();
        if (FAttachments) {
            FAttachments->DataSource().DataLayer().SetReadOnly(readOnly);
            FAttachments->Open();
        }
    } catch (...) {
        try {
            FQuoteTable->Close();
            FClients->Close();
        } catch (...) {}
        FoDB->SetOpenReadOnly(false);
        FReadOnly = false;
        throw;
    }
    FDBOpen = true;
    NoteFolder();
    UseSocialSecurityKey();
}

void TTSQuoteDB::NoteFolder() {
    struct stat st {};
    FFolderKnown = ::stat(LocatePath(FQuoteDBPath).c_str(), &st) == 0;
    FFolderDev = st.st_dev;
    FFolderIno = st.st_ino;
}

bool TTSQuoteDB::FolderReplaced() const {
    if (!FFolderKnown) return false;
    struct stat st {};
    if (::stat(LocatePath(FQuoteDBPath).c_str(), &st) != 0) return true;
    return st.st_dev != FFolderDev || st.st_ino != FFolderIno;
}

void TTSQuoteDB::Open() {
    FAskedReadOnly = false;
    DoOpen(false);
}

void TTSQuoteDB::OpenReadOnly() {
    // Kept when the open is refused: a load that opens the tables later in the session
    // opens them as asked, so a read-only session never writes (not even an index repair).
    FAskedReadOnly = true;
    DoOpen(true);
}

void TTSQuoteDB::Close() {
    // The database's own tables close even when a line set fails to.
    std::exception_ptr setError;
    try {
        CloseSets();
    } catch (...) {
        setError = std::current_exception();
    }
    FQuoteTable->Close();
    FClients->Close();
    if (FAttachments) FAttachments->Close();
    FDBOpen = false;
    FReadOnly = false;
    FOpenRefusal.clear();
    FOpenRefusalTold = false;
    FoDB->SetOpenReadOnly(false);
    if (setError) std::rethrow_exception(setError);
}

// ---------------------------------------------------------------- quote and client columns

namespace {

// The market details sit in an object of the summary.
int32_t LeadSource(const TQuoteInfo& q) { return q.MarketDetails().LeadSource(); }
void SetLeadSource(TQuoteInfo& q, int32_t v) { q.MarketDetails().SetLeadSource(v); }
int32_t WrittenStatus(const TQuoteInfo& q) { return q.MarketDetails().WrittenStatus(); }
void SetWrittenStatus(TQuoteInfo& q, int32_t v) { q.MarketDetails().SetWrittenStatus(v); }
int32_t DeclineReason(const TQuoteInfo& q) { return q.MarketDetails().DeclineReason(); }
void SetDeclineReason(TQuoteInfo& q, int32_t v) { q.MarketDetails().SetDeclineReason(v); }
int32_t Carrier(const TQuoteInfo& q) { return q.MarketDetails().Carrier(); }
void SetCarrier(TQuoteInfo& q, int32_t v) { q.MarketDetails().SetCarrier(v); }

const TColumnMap<TQuoteInfo>& QuoteColumns() {
    using Q = TQuoteInfo;
    static const TColumn<Q> columns[] = {
        Col<&Q::QuoteID, &Q::SetQuoteID>("QuoteID"),
        Col<&Q::CustID, &Q::SetCustID>("CustID"),
        Col<&Q::ParentID, &Q::SetParentID>("ParentID"),
        Col<&Q::LOB, &Q::SetLOB>("LOB"),
        Col<&Q::Effective, &Q::SetEffective>("EffDate"),
        Col<&Q::Expiration, &Q::SetExpiration>("ExpDate"),
        Col<&Q::SaveDate, &Q::SetSaveDate>("SaveDate"),
        Col<&Q::CreateDate, &Q::SetCreateDate>("CreateDate"),
        Col<&Q::State, &Q::SetState>("State"),
        Col<&Q::PolicyNum, &Q::SetPolicyNum>("PolicyNum"),
        Col<&Q::Company, &Q::SetCompany>("Company"),
        Col<&Q::Description, &Q::SetDescription>("Desc"),
        Col<&Q::AgencyContact, &Q::SetAgencyContact>("AgencyCont"),
        Col<&Q::QuoteUUID, &Q::SetQuoteUUID>("QuoteUUID"),
        Col<&Q::PolicyStatus, &Q::SetPolicyStatus>("PolicyStat"),
        Col<&Q::CreatedBy, &Q::SetCreatedBy>("CreatedBy"),
        Col<&LeadSource, &SetLeadSource>("MK_SOURCE"),
        Col<&WrittenStatus, &SetWrittenStatus>("MK_WRITTEN"),
        Col<&DeclineReason, &SetDeclineReason>("MK_DECLINE"),
        Col<&Carrier, &SetCarrier>("MK_CARRIER"),
    };
    static const TColumnMap<Q> map(SchemaLayout("Quote.DBF"), columns);
    return map;
}

// The client's columns that are plain copies. The dates, the outside customer id and the
// social security numbers are read and written beside the map; the prior address has a
// map of its own because it is written after the numbers.
const TColumnMap<TCustInfo>& ClientColumns() {
    using C = TCustInfo;
    static const TColumn<C> columns[] = {
        Col<&C::ClientID, &C::SetClientID>("ClientID"),
        Col<&C::Individual, &C::SetIndividual>("Individual"),
        Col<&C::FirstName, &C::SetFirstName>("First"),
        Col<&C::LastName, &C::SetLastName>("Last"),
        Col<&C::Company, &C::SetCompany>("Company"),
        Col<&C::Street, &C::SetStreet>("Street"),
        Col<&C::City, &C::SetCity>("City"),
        Col<&C::State, &C::SetState>("State"),
        Col<&C::Zip, &C::SetZip>("Zip"),
        Col<&C::Phone, &C::SetPhone>("Phone"),
        Col<&C::Work, &C::SetWork>("Work"),
        Col<&C::Fax, &C::SetFax>("Fax"),
        Col<&C::CustNum, &C::SetCustNum>("AgncCustID"),
        Col<&C::Notes, &C::SetNotes>("Notes"),
        Col<&C::EntityType, &C::SetEntityType>("Entity"),
        Col<&C::BusinessDescription, &C::SetBusinessDescription>("BusDesc"),
        Col<&C::Address2, &C::SetAddress2>("Address2"),
        Col<&C::Cont2FName, &C::SetCont2FName>("Cont2FName"),
        Col<&C::Cont2LName, &C::SetCont2LName>("Cont2LName"),
        Col<&C::Email, &C::SetEmail>("Email"),
        Col<&C::Mobile, &C::SetMobile>("Mobile"),
        Col<&C::PreferredContact, &C::SetPreferredContact>("PREFCONT"),
    };
    static const TColumnMap<C> map(SchemaLayout("Client.DBF"), columns);
    return map;
}

const TColumnMap<TCustInfo>& PriorAddressColumns() {
    using C = TCustInfo;
    static const TColumn<C> columns[] = {
        Col<&C::Street_Prior, &C::SetStreet_Prior>("STREET_M"),
        Col<&C::Address2_Prior, &C::SetAddress2_Prior>("ADDRESS2_M"),
        Col<&C::City_Prior, &C::SetCity_Prior>("CITY_M"),
        Col<&C::State_Prior, &C::SetState_Prior>("STATE_M"),
        Col<&C::Zip_Prior, &C::SetZip_Prior>("ZIP_M"),
    };
    static const TColumnMap<C> map(SchemaLayout("Client.DBF"), columns);
    return map;
}

}  // namespace

// ---------------------------------------------------------------- virtual slots

bool TTSQuoteDB::SeekClient(int32_t ClientID) {
    return SeekLiveRow(*FClientTable, KeyToSeekString(ClientID), FsClientIDTag);
}

bool TTSQuoteDB::FindQuoteByClient(int32_t ClientID) { return FindByLongField(ClientID, "CustID", "CustID"); }

void TTSQuoteDB::ReadQuoteRecord(TCBTable& T, TQuoteInfo& oInfo) {
    try {
        QuoteColumns().Read(T, oInfo);
    } catch (const std::exception& e) {
        throw EQuoteDBError("Error loading quote record " + Int(oInfo.QuoteID()) + "\r\n\r\n(" + e.what() + ")");
    }
}

void TTSQuoteDB::WriteQuoteRecord(TCBTable& T, TQuoteInfo& oInfo) {
    try {
        QuoteColumns().Write(T, oInfo);
    } catch (const std::exception& e) {
        throw EQuoteDBError("Error saving quote record " + Int(oInfo.QuoteID()) + "\r\n\r\n(" + e.what() + ")");
    }
}

void TTSQuoteDB::ReadClientRecord(TCustInfo& c) {
    TCBTable& T = *FClientTable;
    try {
        auto S = [&](const char* f) { return Trim(T.GetStringField(f)); };
        auto Has = [&](const char* f) { return T.GetFieldInfoByName(f) != nullptr; };
        ClientColumns().Read(T, c);
        // Dates of birth are kept as "MM/DD/CCYY" text; the move-in date is stored as
        // CCYYMMDD in a character column.
        c.SetDateOfBirth(T.GetDateFieldAsString("DOB"));
        c.SetDOBContact2(T.GetDateFieldAsString("DOB2"));
        const std::string move = S("S1_FUTUREC");
        c.SetMoveInDate(CopyChars(move, 5, 2) + "/" + CopyChars(move, 7, 2) + "/" + CopyChars(move, 1, 4));
        // The outside customer id is taken as stored, blanks and all.
        if (Has("S2_FUTUREC")) c.SetBexford_CustomerId(T.GetStringField("S2_FUTUREC"));
        // The numbers are stored enciphered.
        if (Has("SSN")) {
            const std::string v = S("SSN");
            if (!v.empty()) c.SetSocialSecurity(DecipherNumber(v, c.ClientID()));
        }
        if (Has("CONT2SSN")) {
            const std::string v = S("CONT2SSN");
            if (!v.empty()) c.SetSSNContact2(DecipherNumber(v, c.ClientID()));
        }
        PriorAddressColumns().Read(T, c);
    } catch (const std::exception& e) {
        throw EQuoteDBError("Error loading client record " + c.FirstName() + " " + c.LastName() + " - " +
                            Int(c.ClientID()) + "\r\n\r\n(" + e.what() + ")");
    }
}

void TTSQuoteDB::WriteClientRecord(TCustInfo& c) {
    TCBTable& T = *FClientTable;
    try {
        auto Has = [&](const char* f) { return T.GetFieldInfoByName(f) != nullptr; };
        ClientColumns().Write(T, c);
        // A blank date leaves the stored one; the move-in date is stored as CCYYMMDD text.
        TDateTime d = 0;
        if (DisplayDateToDate(c.DateOfBirth(), d)) T.SetDateField(d, "DOB");
        if (DisplayDateToDate(c.DOBContact2(), d)) T.SetDateField(d, "DOB2");
        if (DisplayDateToDate(c.MoveInDate(), d)) T.SetStringField(FormatDateTime("yyyymmdd", d), "S1_FUTUREC");
        if (Has("S2_FUTUREC")) T.SetStringField(c.Bexford_CustomerId(), "S2_FUTUREC");
        // A number that was not entered (or could not be deciphered) keeps its stored text.
        if ((Has("SSN") && !c.SocialSecurity().empty()) || (Has("CONT2SSN") && !c.SSNContact2().empty()))
            PrepareKeyForWriting();
        if (Has("SSN") && !c.SocialSecurity().empty()) T.SetStringField(c.SocialSecurityEncrypted(), "SSN");
        if (Has("CONT2SSN") && !c.SSNContact2().empty()) T.SetStringField(c.SSNContact2Encrypted(), "CONT2SSN");
        PriorAddressColumns().Write(T, c);
    } catch (const std::exception& e) {
        throw EQuoteDBError("Error saving client record " + c.FirstName() + " " + c.LastName() + " - " +
                            Int(c.ClientID()) + "\r\n\r\n(" + e.what() + ")");
    }
}

void TTSQuoteDB::GetLobPath(int eLob, std::string& sPath) {
    TQuotePathDef def(FMainDataPath, FQuoteDBPath);
    sPath = def.DefinitionExists() ? WithSlash(def.GetLobPath(eLob)) : FQuoteDBPath;
}

int32_t TTSQuoteDB::GetNewKey(bool bClient) {
    if (bClient) return GetNewTableKey("ClientID", FsClientIDTag, *FClientTable);
    return GetNewTableKey("QuoteID", FsQuoteIDTag, *FQuoteTable);
}

namespace {
// Runs Work as one change of the folder's tables (see tables/SaveTransaction.h): whole after
// it or absent. Inside a change already under way on this thread it becomes part of that one.
void InOneChange(const std::string& Folder, const std::function<void(const std::string&)>& Log,
                 const std::function<void()>& Work) {
    TSaveTransaction change(Folder, Log);
    Work();
    change.Commit();
}
}  // namespace

void TTSQuoteDB::DeleteAttachments(int32_t LinkID) {
    InOneChange(FQuoteDBPath, FOnLog, [&] {
        TFileAttachments& attachments = Attachments();
        if (attachments.HasAttachments(LinkID)) attachments.DeleteForLinkID(LinkID);
    });
}

// ---------------------------------------------------------------- quote rows

bool TTSQuoteDB::QuoteRowWithoutIndexEntry(int32_t QuoteID) {
    TCBTable& T = *FQuoteTable;
    const std::string order = T.GetSortOrder();
    bool found = false;
    T.SetSortOrder("");
    for (T.First(); !T.Eof() && !found; T.Next()) found = !T.RecordDeleted() && T.GetIntegerField("QuoteID") == QuoteID;
    T.SetSortOrder(order);
    return found;
}

bool TTSQuoteDB::FindQuote(int32_t QuoteID) {
    return SeekLiveRow(*FQuoteTable, KeyToSeekString(QuoteID), FsQuoteIDTag);
}

namespace {
bool SeekNextLive(TCBTable& T, const std::string& Key) {
    bool found = T.SeekNext(Key);
    while (found && T.RecordDeleted() && !T.Eof()) found = T.SeekNext(Key);
    return found && !T.RecordDeleted();
}
}  // namespace

bool TTSQuoteDB::FindNext(int32_t QuoteID) { return SeekNextLive(*FQuoteTable, Int(QuoteID)); }
bool TTSQuoteDB::FindNextByParent(int32_t ParentID) { return SeekNextLive(*FQuoteTable, Int(ParentID)); }
bool TTSQuoteDB::FindNextClient(int32_t ClientID) { return SeekNextLive(*FQuoteTable, Int(ClientID)); }
bool TTSQuoteDB::FindByParent(int32_t ParentID) { return FindByLongField(ParentID, "ParentID", "ParentID"); }

bool TTSQuoteDB::FindByLongField(int32_t Value, const std::string& sTag, const std::string& sField) {
    TCBTable& T = *FQuoteTable;
    if (!T.Seek(Int(Value), sTag)) return false;
    while (!T.Eof() && T.RecordDeleted()) {
        T.Next();
        if (T.Eof() || T.GetIntegerField(sField) != Value) return false;
    }
    return !T.Eof() && !T.RecordDeleted() && T.GetIntegerField(sField) == Value;
}

void TTSQuoteDB::First() {
    FQuoteTable->First();
    while (!FQuoteTable->Eof() && FQuoteTable->RecordDeleted()) FQuoteTable->Next();
}
void TTSQuoteDB::Last() {
    FQuoteTable->Last();
    while (!FQuoteTable->Bof() && FQuoteTable->RecordDeleted()) FQuoteTable->Previous();
}
void TTSQuoteDB::Next() {
    do FQuoteTable->Next();
    while (!FQuoteTable->Eof() && FQuoteTable->RecordDeleted());
}
void TTSQuoteDB::Previous() {
    do FQuoteTable->Previous();
    while (!FQuoteTable->Bof() && FQuoteTable->RecordDeleted());
}
bool TTSQuoteDB::Eof() { return FQuoteTable->Eof(); }
bool TTSQuoteDB::Empty() { return FQuoteTable->GetRecordCount() == 0; }
int32_t TTSQuoteDB::GetRecordCount() { return FQuoteTable->GetRecordCount(); }
int32_t TTSQuoteDB::GetRecordNumber() { return FQuoteTable->GetRecordNumber(); }
void TTSQuoteDB::GotoRecord(int32_t nRec) {
    const int32_t count = FQuoteTable->GetRecordCount();
    if (nRec < 1 || nRec > count)
        throw EQuoteDBError("Record number " + std::to_string(nRec) + " is outside the quote table (rows 1 to " +
                            std::to_string(count) + ").");
    FQuoteTable->GoToRecord(nRec);
}
bool TTSQuoteDB::RowMarkedDeleted() { return FQuoteTable->RecordDeleted(); }

void TTSQuoteDB::DeleteRow() {
    RequireWritable("the quote row was not deleted");
    InOneChange(FQuoteDBPath, FOnLog, [&] {
        if (!FQuoteTable->LockRecord()) throw EQuoteDBError("Quote row is locked by another user.");
        TTableUnlock unlock(*FQuoteTable);
        FQuoteTable->DeleteRecord();
        FQuoteTable->Flush();
    });
}

std::string TTSQuoteDB::ReadFieldAsString(const std::string& sField) {
    const bool trim = FQuoteTable->AutoTrim();
    FQuoteTable->SetAutoTrim(false);
    std::string s = FQuoteTable->GetStringField(sField);
    FQuoteTable->SetAutoTrim(trim);
    return s;
}

void TTSQuoteDB::GetCurrentQuoteInfo(TQuoteInfo& oInfo) { ReadQuoteRecord(*FQuoteTable, oInfo); }

void TTSQuoteDB::UpdateQuoteInfo(TQuoteInfo& oInfo) {
    RequireWritable("the quote was not updated");
    InOneChange(FQuoteDBPath, FOnLog, [&] {
        if (!FindQuote(oInfo.QuoteID()))
            throw EQuoteDBError("Quote not found in database on TTSQuoteDB.UpdateQuoteInfo.");
        SaveQuoteInfo(oInfo);
    });
}

void TTSQuoteDB::GetClientQuotes(int32_t ClientID, std::vector<std::unique_ptr<TQuoteInfo>>& Quotes) {
    if (!FindQuoteByClient(ClientID)) return;
    TCBTable& T = *FQuoteTable;
    while (!T.Eof() && T.GetIntegerField("CustID") == ClientID) {
        if (!T.RecordDeleted()) {
            auto info = CreateRecord<TQuoteInfo>();
            ReadQuoteRecord(T, *info);
            Quotes.push_back(std::move(info));
        }
        T.Next();
    }
}

void TTSQuoteDB::LoadQuoteList(TKvyRatingClient& oClient, int32_t ThisQuote) {
    std::vector<std::unique_ptr<TQuoteInfo>> list;
    GetClientQuotes(oClient.ClientID(), list);
    for (auto& q : list) {
        if (q->QuoteID() != ThisQuote) oClient.Quotes().Add(q.release());
    }
}

int32_t TTSQuoteDB::GetFirstQuoteID() {
    TCBTable& T = *FQuoteTable;
    const bool wasOpen = T.Active();
    // A session that asked for read-only tables never writes, not even an index repair.
    if (!wasOpen) T.Open(FAskedReadOnly || !FolderWritable() ? TTableAccess::ReadOnly : TTableAccess::ReadWrite);
    T.First();
    int32_t id = -1;
    if (!T.Eof() && T.GetRecordCount() > 0) id = T.GetIntegerField("QuoteID");
    if (!wasOpen) T.Close();
    return id;
}

// ---------------------------------------------------------------- clients

void TTSQuoteDB::LoadClient(int32_t ClientID, TCustInfo& oClient) {
    if (!SeekClient(ClientID)) throw EQuoteDBError("Client not found in database on load.");
    ReadClientRecord(oClient);
}

void TTSQuoteDB::SaveClient(TCustInfo& oClient) {
    InOneChange(FQuoteDBPath, FOnLog, [&] {
        TCBTable& T = *FClientTable;
        if (oClient.ClientID() < 1) {
            // A client without an id gets a new one, chosen and appended under a table lock
            // (taken here first so that a busy folder makes this wait rather than fail).
            if (!LockTableWaiting(T)) throw EQuoteDBError("The client table is locked by another user.");
            TTableUnlock unlock(T);
            FClients->Add(&oClient);
            return;
        }
        if (SeekClient(oClient.ClientID())) {
            if (!T.LockRecord()) throw EQuoteDBError("Client row is locked by another user.");
        } else {
            TTableUnlock unlockOnFailure(T);
            if (!T.AppendRecord()) throw EQuoteDBError("Could not append a row to " + T.FullName() + ".");
            unlockOnFailure.Keep();
        }
        TTableUnlock unlock(T);
        WriteClientRecord(oClient);
        T.Flush();
    });
}

void TTSQuoteDB::GetQuoteClientInfo(int32_t ClientID, TCustInfo& oInfo) {
    if (SeekClient(ClientID)) ReadClientRecord(oInfo);
}

void TTSQuoteDB::UpdateQuoteClientInfo(TCustInfo& oInfo) {
    RequireWritable("the client was not updated");
    InOneChange(FQuoteDBPath, FOnLog, [&] {
        if (!SeekClient(oInfo.ClientID())) throw EQuoteDBError("Client not found in db on UpdateQuoteClientInfo.");
        if (!FClientTable->LockRecord()) throw EQuoteDBError("Client row is locked by another user.");
        TTableUnlock unlock(*FClientTable);
        WriteClientRecord(oInfo);
        FClientTable->Flush();
    });
}

bool TTSQuoteDB::ClientHasLiveQuote(int32_t ClientID) {
    return SeekLiveRow(*FQuoteTable, KeyToSeekString(ClientID), "CUSTID");
}

void TTSQuoteDB::DeleteClientsNoQuotes() {
    RequireWritable("no client was deleted");
    InOneChange(FQuoteDBPath, FOnLog, [&] {
        FQuoteTable->Open();
        FClientTable->Open();
        TCBTable& C = *FClientTable;
        C.First();
        while (!C.Eof()) {
            if (!C.RecordDeleted() && !ClientHasLiveQuote(C.GetIntegerField("ClientID"))) {
                if (C.LockRecord()) {
                    TTableUnlock unlock(C);
                    C.DeleteRecord();
                    C.Flush();
                }
            }
            C.Next();
        }
        FQuoteTable->Close();
        FClientTable->Close();
    });
}

bool TTSQuoteDB::IsClientsNoQuotes() {
    TCBTable& C = *FClientTable;
    C.First();
    while (!C.Eof()) {
        if (!C.RecordDeleted() && !ClientHasLiveQuote(C.GetIntegerField("ClientID"))) return true;
        C.Next();
    }
    return false;
}

// ---------------------------------------------------------------- summaries

void TTSQuoteDB::LoadQuoteInfo(int32_t QuoteID, TQuoteInfo& oInfo) {
    if (!FindQuote(QuoteID)) {
        // The index said no: a damaged index may have lost the row's entry. The rows
        // themselves tell (once per miss, on this error path only).
        if (QuoteRowWithoutIndexEntry(QuoteID))
            throw EQuoteDBError("Quote not found in database on load: the index " + FQuoteTable->IndexFileName() +
                                " does not match the table " + FQuoteTable->ResolvedFileName() + " (quote " +
                                Int(QuoteID) +
                                " is in the table but not in its index); run \"Database Maintenance\" in the "
                                "maintenance program to rebuild it, then try again.");
        throw EQuoteDBError("Quote not found in database on load.");
    }
    ReadQuoteRecord(*FQuoteTable, oInfo);
}

void TTSQuoteDB::SaveQuoteInfo(TQuoteInfo& oInfo) {
    InOneChange(FQuoteDBPath, FOnLog, [&] {
        TCBTable& T = *FQuoteTable;
        if (FindQuote(oInfo.QuoteID())) {
            if (!T.LockRecord()) throw EQuoteDBError("Quote row is locked by another user.");
        } else {
            TTableUnlock unlockOnFailure(T);
            if (!T.AppendRecord()) throw EQuoteDBError("Could not append a row to " + T.FullName() + ".");
            unlockOnFailure.Keep();
        }
        TTableUnlock unlock(T);
        oInfo.SetSaveDate(Today());
        WriteQuoteRecord(T, oInfo);
        T.Flush();
    });
}

// ---------------------------------------------------------------- whole quotes

std::unique_ptr<TLOBSpecificQuoteDB> TTSQuoteDB::MakeSet(int Key) {
    if (Key == kSubmissionsSetKey) return MakeSubmissionsSet();
    if (Key == kQuoteDetailsSetKey) return MakeQuoteDetailsSet();
    return MakeLobSet(Key);
}

void TTSQuoteDB::CloseSets() {
    // Every set is closed even when one fails; the first error passes on.
    std::exception_ptr first;
    for (auto& [key, set] : FOpenSets) {
        try {
            set->Close();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    FOpenSets.clear();
    if (first) std::rethrow_exception(first);
}

void TTSQuoteDB::RunOnSet(int Key, const std::function<void(TLOBSpecificQuoteDB&)>& Work) {
    if (!FDBOpen) {
        // Outside an open database a set lives for this one operation.
        if (auto set = MakeSet(Key)) RunOpen(*set, [&] { Work(*set); });
        return;
    }
    TLOBSpecificQuoteDB* opened = OpenSet(Key);
    if (!opened) return;
    TLOBSpecificQuoteDB& set = *opened;
    bool released = false;
    try {
        Work(set);
        released = set.ReleaseTables();
    } catch (...) {
        // A failed operation may have left rows locked: closing the set releases them.
        try {
            set.Close();
        } catch (...) {}
        FOpenSets.erase(Key);
        throw;
    }
    if (!released) {
        const std::string folder = set.QuoteDBPath();
        FOpenSets.erase(Key);  // freeing closes the set, which writes what is left
        throw EQuoteDBError("Could not write the rows of the tables in " + folder + ".");
    }
}

TLOBSpecificQuoteDB* TTSQuoteDB::OpenSet(int Key) {
    auto it = FOpenSets.find(Key);
    if (it == FOpenSets.end()) {
        auto set = MakeSet(Key);
        if (!set) return nullptr;
        set->Open();
        it = FOpenSets.emplace(Key, std::move(set)).first;
    }
    return it->second.get();
}

std::unique_ptr<TLOBSpecificQuoteDB> TTSQuoteDB::MakeLobSet(int eLob) {
    if (eLob == rtNone) return nullptr;  // a line without tables
    std::string path;
    GetLobPath(eLob, path);
    auto set = CreateSpecificDBObject(eLob, FoDB, path, FMainDataPath);
    if (set) set->SetOwner(this);
    return set;
}

std::unique_ptr<TLOBSpecificQuoteDB> TTSQuoteDB::MakeSubmissionsSet() {
    auto set = CreateSubmissionsDBObject(FoDB, FQuoteDBPath, FMainDataPath);
    set->SetOwner(this);
    return set;
}

std::unique_ptr<TLOBSpecificQuoteDB> TTSQuoteDB::MakeQuoteDetailsSet() {
    auto set = CreateQuoteDetailsDBObject(FoDB, FQuoteDBPath, FMainDataPath);
    set->SetOwner(this);
    return set;
}

bool TTSQuoteDB::AssignKeys(TkvyQDBQuoteData& Data) {
    TQuoteInfo& info = Data.QuoteInformation();
    TKvyRatingClient& client = Data.Client();
    bool isNew = true;
    if (info.QuoteID() > 0) {
        isNew = false;
        if (client.ClientID() < 1) throw EQuoteDBError("Quote with valid QuoteID does not have a valid ClientID.");
    } else if (client.ClientID() == 10000) {
        info.SetCustID(10000);
        info.SetQuoteID(10000);
        isNew = !FindQuote(10000);
    } else {
        // New ids are chosen and their rows appended under whole-table locks, so two
        // workstations never hand out one id twice. The locks go when the rows are written.
        if (!LockTableWaiting(*FQuoteTable)) throw EQuoteDBError("The quote table is locked by another user.");
        info.SetQuoteID(GetNewKey(false));
        if (client.ClientID() < 1) {
            if (!LockTableWaiting(*FClientTable)) throw EQuoteDBError("The client table is locked by another user.");
            client.SetClientID(GetNewKey(true));
        }
    }
    info.SetCustID(client.ClientID());
    return isNew;
}

void TTSQuoteDB::SaveQuote(TkvyQDBQuoteData& Data) {
    if (!FDBOpen) Open();
    TQuoteInfo& info = Data.QuoteInformation();
    // A line without a table set or a factory entry is refused before the first write.
    const int lob = info.LOB();
    if (!LineHasTableSet(lob)) RaiseUnknownLine(lob);
    RequireWritable("the quote was not saved");
    // The line's tables (and the submissions and quote-detail tables) are opened and checked
    // before the save begins.
    for (int key : {lob, int(kSubmissionsSetKey), int(kQuoteDetailsSetKey)}) OpenSet(key);
    const int32_t oldQuoteID = info.QuoteID();
    const int32_t oldClientID = Data.Client().ClientID();
    try {
        // Every table the save writes changes in one transaction: a save that fails for any
        // reason, or a process that dies in it, leaves none of its rows behind.
        TSaveTransaction change(FQuoteDBPath, FOnLog);
        bool isNew = false;
        {
            TTableUnlock unlockQuotes(*FQuoteTable);
            TTableUnlock unlockClients(*FClientTable);
            isNew = AssignKeys(Data);
            SaveClient(Data.Client());
            SaveQuoteInfo(info);
        }
        const int32_t id = info.QuoteID();
        for (int key : {lob, int(kSubmissionsSetKey), int(kQuoteDetailsSetKey)})
            RunOnSet(key, [&](TLOBSpecificQuoteDB& set) { set.SaveLobSpecificData(id, Data, isNew); });
        change.Commit();
    } catch (...) {
        // Ids handed out for rows that were never written go back to the caller unused.
        if (oldQuoteID < 1) info.SetQuoteID(oldQuoteID);
        if (oldClientID < 1) Data.Client().SetClientID(oldClientID);
        throw;
    }
}

void TTSQuoteDB::LoadQuoteInto(int32_t nQuoteID, TkvyQDBQuoteData& Data, bool AssignRC) {
    if (!FDBOpen) DoOpen(FAskedReadOnly);
    auto info = CreateRecord<TQuoteInfo>();
    LoadQuoteInfo(nQuoteID, *info);
    auto client = CreateRecord<TKvyRatingClient>();
    LoadClient(info->CustID(), *client);
    LoadClientOtherQuotes(*client, nQuoteID);
    if (Trim(info->State()).empty()) info->SetState("MA");
    Data.QuoteInformation().Assign(*info);
    if (AssignRC)
        Data.Client().AssignRC(*client);
    else
        Data.Client().Assign(*client);
    for (int key : {int(info->LOB()), int(kSubmissionsSetKey), int(kQuoteDetailsSetKey)})
        RunOnSet(key, [&](TLOBSpecificQuoteDB& set) { set.LoadLobSpecificData(nQuoteID, Data); });
}

std::unique_ptr<TkvyQDBQuoteData> TTSQuoteDB::LoadQuote(int32_t nQuoteID) {
    auto data = CreateQuoteData();
    LoadQuoteInto(nQuoteID, *data, false);
    return data;
}

bool TTSQuoteDB::LoadQuote2(int32_t nQuoteID, TkvyQDBQuoteData& oQuoteData) {
    LoadQuoteInto(nQuoteID, oQuoteData, true);
    return true;
}

void TTSQuoteDB::DeleteQuote(int32_t nQuoteID) {
    if (!FDBOpen) Open();
    RequireWritable("the quote was not deleted");
    InOneChange(FQuoteDBPath, FOnLog, [&] {
        if (!FindQuote(nQuoteID)) throw EQuoteDBError("Quote not found for deletion.");
        auto info = CreateRecord<TQuoteInfo>();
        ReadQuoteRecord(*FQuoteTable, *info);
        // The quote row goes last: what it owns goes first, so a delete cut short leaves the
        // quote in place for a retry to finish. Were the row gone first, its leftovers would
        // be owned by nobody, and once a pack frees the id, by the next new quote.
        // Every quote that had this one as parent loses the link.
        while (FindByParent(nQuoteID)) {
            if (!FQuoteTable->LockRecord()) throw EQuoteDBError("Quote row is locked by another user.");
            TTableUnlock unlock(*FQuoteTable);
            FQuoteTable->SetIntegerField(0, "ParentID");
            FQuoteTable->Flush();
        }
        if (FAttachmentsTable) DeleteAttachments(nQuoteID);
        // A line without a table set of its own has no rows there: its quote still goes, with
        // whatever rows it has, so that no quote is ever left that cannot be deleted.
        std::vector<int> sets{int(kSubmissionsSetKey), int(kQuoteDetailsSetKey)};
        if (LineHasTableSet(info->LOB())) sets.insert(sets.begin(), int(info->LOB()));
        for (int key : sets) RunOnSet(key, [&](TLOBSpecificQuoteDB& set) { set.DeleteLobSpecificData(nQuoteID); });
        if (!FindQuote(nQuoteID)) throw EQuoteDBError("Quote not found for deletion.");
        DeleteRow();
    });
}

// ---------------------------------------------------------------- whole set

void TTSQuoteDB::CheckLobSet(TRateBookSet Set) {
    for (int code = RateBookTypeFirst; code <= RateBookTypeLast; ++code) {
        if (!Set.Contains(code)) continue;
        if (!LineHasTableSet(code)) RaiseUnknownLine(code);
    }
}

void TTSQuoteDB::PackAndReindex(TRateBookSet CopySet) {
    CheckLobSet(CopySet);
    RequireWritable("the tables were not packed");
    CloseSets();  // packing needs the tables to itself
    FQuoteTable->Open();
    FClientTable->Open();
    if (FAttachmentsTable) FAttachmentsTable->Open();
    FoDB->PackAndReindexTable(*FQuoteTable);
    FoDB->PackAndReindexTable(*FClientTable);
    if (FAttachmentsTable) FoDB->PackAndReindexTable(*FAttachmentsTable);
    for (int code = RateBookTypeFirst; code <= RateBookTypeLast; ++code) {
        if (!CopySet.Contains(code)) continue;
        if (auto set = MakeLobSet(code)) set->PackAndReindex();
    }
    MakeSubmissionsSet()->PackAndReindex();
    MakeQuoteDetailsSet()->PackAndReindex();
}

void TTSQuoteDB::PurgeAllData(TRateBookSet CopySet) {
    CheckLobSet(CopySet);
    RequireWritable("no data was purged");
    CloseSets();
    FQuoteTable->Open();
    FClientTable->Open();
    FQuoteTable->Zap();
    FClientTable->Zap();
    FoDB->PackAndReindexTable(*FQuoteTable);
    FoDB->PackAndReindexTable(*FClientTable);
    for (int code = RateBookTypeFirst; code <= RateBookTypeLast; ++code) {
        if (!CopySet.Contains(code)) continue;
        if (auto set = MakeLobSet(code)) set->PurgeAllData();
    }
    MakeSubmissionsSet()->PurgeAllData();
    MakeQuoteDetailsSet()->PurgeAllData();
}

std::string TTSQuoteDB::FixTableCorruption(TRateBookSet RBSet) {
    CheckLobSet(RBSet);
    RequireWritable("the tables were not repaired");
    // The repair needs every table to itself.
    const bool wasOpen = FDBOpen;
    if (wasOpen)
        Close();
    else
        CloseSets();
    std::vector<std::string> folders{FQuoteDBPath};
    AddLobFolders(RBSet, folders);
    FixTablesInFolders(folders);

    // The catalog's tables of the folder and of the lines asked for, each once.
    std::vector<std::pair<const TSchemaTable*, std::string>> tables;
    for (const TSchemaTable* t : SchemaQuoteFolderTables()) tables.emplace_back(t, FQuoteDBPath);
    for (int code = RateBookTypeFirst; code <= RateBookTypeLast; ++code) {
        if (!RBSet.Contains(code)) continue;
        std::string path;
        GetLobPath(code, path);
        for (const TSchemaTable* t : SchemaTablesForLine(static_cast<TRateBookType>(code)))
            tables.emplace_back(t, path);
    }
    std::set<std::string> seen;
    int indexes = 0, rebuilt = 0;
    long memos = 0;
    for (const auto& [table, folder] : tables) {
        const std::string file = LocatePath(folder + table->FileName);
        if (!FileExists(file) || !seen.insert(file).second) continue;
        std::vector<TTagInfo> tags;
        for (const TSchemaTag& tag : table->Tags) {
            TTagInfo& info = tags.emplace_back();
            info.FName = tag.Name;
            info.FExpression = tag.Expression;
            info.FFilter = tag.Filter;
            info.FUnique = tag.Unique;
            info.FDescending = tag.Descending;
        }
        if (RecreateMissingIndex(file, tags)) ++indexes;
        // An index that no longer matches its rows (another program changed the table) is
        // rebuilt; a table that stays unusable stops the repair with its name and remedy.
        rebuilt += RebuildStaleIndex(file, tags);
        if (SchemaHasMemo(*table)) memos += ClearLostMemoPointers(file);
    }
    if (wasOpen) Open();
    return "Tables repaired: " + Int(indexes) + " missing index" + (indexes == 1 ? "" : "es") + " made anew, " +
           std::to_string(memos) + " memo pointer" + (memos == 1 ? "" : "s") + " outside the memo file cleared, " +
           Int(rebuilt) +
           (rebuilt == 1 ? " index that did not match its table" : " indexes that did not match their tables") +
           " rebuilt";
}

void TTSQuoteDB::AddLobFolders(TRateBookSet Set, std::vector<std::string>& List) {
    TQuotePathDef def(FMainDataPath, FQuoteDBPath);
    if (!def.DefinitionExists()) return;
    for (int code = RateBookTypeFirst; code <= RateBookTypeLast; ++code) {
        if (!Set.Contains(code)) continue;
        std::string path;
        GetLobPath(code, path);
        List.push_back(path);
    }
}

std::string TTSQuoteDB::GetLobFolderName(int eLob) {
    TQuotePathDef def(FMainDataPath, FQuoteDBPath);
    return def.DefinitionExists() ? def.GetLobFolderName(eLob) : std::string();
}

void TTSQuoteDB::SetFileList(const std::string& sSourceLoc, std::vector<std::string>& Files, int nBook) {
    if (nBook < 0) {
        for (const char* base : {"Quote", "Client", "QtAttach"}) {
            Files.push_back(sSourceLoc + base + ".DBF");
            Files.push_back(sSourceLoc + base + ".MDX");
        }
        return;
    }
    std::string folder;
    if (WithSlash(sSourceLoc) == FQuoteDBPath)
        GetLobPath(nBook, folder);
    else
        folder = WithSlash(sSourceLoc + GetLobFolderName(nBook));
    if (auto set = CreateSpecificDBObject(nBook, FoDB, folder, FMainDataPath)) set->SetFileList(Files);
}

void TTSQuoteDB::CopyTableSet(const std::string& Source, const std::string& Destination, TRateBookSet CopySet) {
    CheckLobSet(CopySet);
    const bool wasOpen = FDBOpen;
    if (wasOpen) Close();
    const std::string src = WithSlash(Source), dst = WithSlash(Destination);
    auto copyFiles = [](std::vector<std::string> files, const std::string& to) {
        // A table's memo file travels with it, though the file lists leave it out: a copied
        // table whose memo file stayed behind would have lost its notes.
        const size_t listed = files.size();
        for (size_t i = 0; i < listed; ++i) {
            const std::string& f = files[i];
            if (UpperCase(PathExtension(f)) != ".DBF") continue;
            const std::string memo = LocatePath(PathWithExtension(f, ".DBT"));
            if (FileExists(memo)) files.push_back(memo);
        }
        for (const auto& f : files) {
            const std::string from = LocatePath(f);
            if (!FileExists(from)) continue;
            const std::string target = to + PathFileName(f);
            std::string error;
            if (!SafeCopyFile(from, target, TCopyMode::Overwrite, &error))
                throw EQuoteDBError("Could not copy " + from + " to " + target + ": " + error);
        }
    };
    try {
        std::vector<std::string> files;
        SetFileList(src, files, -1);
        // The key of the client table's social security numbers travels with the table.
        files.push_back(src + kCryptogramKeyFileName);
        copyFiles(files, dst);
        for (int code = RateBookTypeFirst; code <= RateBookTypeLast; ++code) {
            if (!CopySet.Contains(code)) continue;
            files.clear();
            SetFileList(src, files, code);
            std::string folder;
            if (dst == FQuoteDBPath)
                GetLobPath(code, folder);
            else
                folder = WithSlash(dst + GetLobFolderName(code));
            ForceDirectories(folder);
            copyFiles(files, folder);
        }
    } catch (...) {
        // A key file may have been replaced: it is read afresh.
        ForgetCryptogramKeys();
        FKeyFolder.clear();
        // A failed copy still gives the caller back the database as it was.
        if (wasOpen) {
            try {
                Open();
            } catch (...) {}
        }
        throw;
    }
    ForgetCryptogramKeys();
    FKeyFolder.clear();
    if (wasOpen) Open();
}

void TTSQuoteDB::CopyTo(const std::string& Destination, TRateBookSet CopySet) {
    CopyTableSet(FQuoteDBPath, Destination, CopySet);
}
void TTSQuoteDB::CopyFrom(const std::string& Source, TRateBookSet CopySet) {
    RequireWritable("nothing was copied into it");
    CopyTableSet(Source, FQuoteDBPath, CopySet);
}

void TTSQuoteDB::GetQuotePreview(int32_t QuoteID, TQuotePreview& oPreview, int eLob) {
    RunOnSet(eLob, [&](TLOBSpecificQuoteDB& set) { set.GetQuotePreview(QuoteID, oPreview); });
}

void TTSQuoteDB::DoLog(const std::string& sLine) {
    if (FOnLog) FOnLog(sLine);
}

void TTSQuoteDB::DoShowMessage(const std::string& sMsg) {
    if (FOnShowMessage)
        FOnShowMessage(this, sMsg);
    else
        MessageService().ShowMessage(TMsgDlgType::mtInformation, sMsg);
}

bool TTSQuoteDB::DoQueryUser(const std::string& sMsg) {
    if (FOnQueryUser) return FOnQueryUser(this, sMsg);
    return MessageService().AskYesNo(sMsg);
}

// ---------------------------------------------------------------- social security key

std::string TTSQuoteDB::KeyFile() const {
    return LocatePath(IncludeTrailingPathDelimiter(FKeyFolder) + kCryptogramKeyFileName);
}

void TTSQuoteDB::UseSocialSecurityKey() {
    if (FKeyFolder.empty()) {
        FKeyFolder = FQuoteDBPath;
        const std::string here = LocatePath(FQuoteDBPath + kCryptogramKeyFileName);
        const std::string old = LocatePath(FMainDataPath + kCryptogramKeyFileName);
        if (!FileExists(here) && FileExists(old) && LocatePath(FMainDataPath) != LocatePath(FQuoteDBPath)) {
            // A key of an older version in the data folder moves beside the client table.
            const std::string target = IncludeTrailingPathDelimiter(LocatePath(FQuoteDBPath)) + kCryptogramKeyFileName;
            std::string error;
            const bool moved = SafeRename(old, target, &error);
            if (moved) {
                DoLog("The key of the social security numbers was moved from " + old + " to " + target);
            } else if (!FileExists(LocatePath(target))) {
                // Another workstation may have moved it first; otherwise it is used where it is.
                FKeyFolder = FMainDataPath;
                DoLog("The key of the social security numbers in " + old + " could not be moved to " + target + " (" +
                      error + "); it is used where it is");
            }
        }
    }
    if (CryptogramKeyFolder() != LocatePath(FKeyFolder)) SetCryptogramKeyFolder(FKeyFolder);
}

std::string TTSQuoteDB::KeyUnreadable() const {
    const std::string key = KeyFile();
    if (!FileExists(key)) return {};
    // Through the agency-file layer: a pipe planted as the key cannot stall the check.
    std::string error;
    if (TOwnedFd(SafeOpenFile(key, kOpenRead, &error)).Valid()) return {};
    const std::string why = OpenWasRefused(errno) ? error : std::strerror(errno);
    return "The key file of the social security numbers " + key + " cannot be read (" + why + ")";
}

void TTSQuoteDB::PrepareKeyForWriting() {
    UseSocialSecurityKey();
    if (const std::string why = KeyUnreadable(); !why.empty()) throw EQuoteDBError(why + "; the number was not saved.");
    const std::string key = KeyFile();
    if (FileExists(key)) return;
    // The key is made now, with the permissions and group of the client table beside it:
    // whoever may read the table may read its numbers. They are given to the new file before
    // it has its name; the path is never changed afterwards (a link may stand there by then).
    struct stat st {};
    if (::lstat(LocatePath(FQuoteDBPath + FsClientTable).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        CreateCryptogramKey(st.st_mode & 0666, st.st_gid);
    else
        ScrambleText("-");
}

std::string TTSQuoteDB::DecipherNumber(const std::string& Stored, int32_t ClientID) {
    UseSocialSecurityKey();
    std::string why = KeyUnreadable();
    if (why.empty()) {
        try {
            return UnscrambleText(Stored);
        } catch (const ECryptogramError& e) {
            why = "The social security number of client " + Int(ClientID) + " cannot be deciphered (" + e.what() + ")";
        }
    }
    if (!FKeyProblemTold) {
        FKeyProblemTold = true;
        const std::string text = why + "; it was left empty and its stored text is kept.";
        // An unreadable key is the user's to mend (the file's permissions): it is shown.
        if (why.rfind("The key file", 0) == 0 && FoDB->OnDamage)
            FoDB->OnDamage(text);
        else
            DoLog(text);
    }
    return {};
}
