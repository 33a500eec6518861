#include "quotedb/qdbInterface.h"

#include <exception>
#include <utility>

#include "foundation/KVY_General.h"
#include "foundation/KVY_LoggerObj.h"
#include "foundation/WinUIGen.h"
#include "platform/AgencyFiles.h"
#include "platform/ExportGuard.h"
#include "platform/FixedFolders.h"
#include "platform/PathText.h"
#include "platform/Paths.h"
#include "platform/QtMessageService.h"
#include "quotedb/ChangeGate.h"
#include "quotedb/Custlob.h"
#include "quotedb/Quotedbo.h"
#include "quotedb/RateBookType.h"
#include "quotedb/RestructureLock.h"
#include "quotedb/Tsstruct.h"
#include "quotedb/qdbItemDef.h"
#include "tables/Cbdb.h"
#include "tables/SaveTransaction.h"
#include "tables/kvyAbstractDS.h"

// ---------------------------------------------------------------- registry

TQdbInterfaceItem::TQdbInterfaceItem(const std::string& sDataPath, const std::string& sSavedQuotePath)
    : FQuotePath(sSavedQuotePath), FCBDB(TCBDatabase::Make()) {
    // Damage the tables passed over so the work could go on reaches the user once per open
    // table, and the log.
    FCBDB->OnDamage = [](const std::string& sMessage) {
        GlobalLogger.AddToLog(sMessage);
        ShowDremmetError(sMessage);
    };
    FCBDB->OnLog = [](const std::string& sLine) { GlobalLogger.AddToLog(sLine); };
    FDB = std::make_unique<TTSQuoteDB>(FCBDB.get(), NormalizePath(sDataPath), NormalizePath(sSavedQuotePath));
    FDB->SetOnLog([](const std::string& sLine) { GlobalLogger.AddToLog(sLine); });
    FDB->NoteFolder();
}

TQdbInterfaceItem::~TQdbInterfaceItem() {
    FDB.reset();
    FCBDB.reset();
}

TQdbInterfaceItem* TQdbInteface::GetQdbInterfaceItemByPath(const std::string& sPath) const {
    for (auto it = FDBInterfaceItemsList.rbegin(); it != FDBInterfaceItemsList.rend(); ++it)
        if ((*it)->QuotePath() == sPath) return it->get();
    return nullptr;
}

bool TQdbInteface::AddQdbInterfaceItem(std::unique_ptr<TQdbInterfaceItem>& Item) {
    if (!Item || GetQdbInterfaceItemByPath(Item->QuotePath())) return false;
    FDBInterfaceItemsList.push_back(std::move(Item));
    return true;
}

std::unique_ptr<TQdbInterfaceItem> TQdbInteface::DeleteQdbInterfaceItem(const TQdbInterfaceItem& Item) {
    for (auto it = FDBInterfaceItemsList.begin(); it != FDBInterfaceItemsList.end(); ++it) {
        if ((*it)->QuotePath() == Item.QuotePath()) {
            std::unique_ptr<TQdbInterfaceItem> taken = std::move(*it);
            FDBInterfaceItemsList.erase(it);
            return taken;
        }
    }
    return nullptr;
}

namespace {

// The registry lives until its last entry goes. Its holder is never destroyed: entries a
// caller never cleaned up are left alone when the library goes away, rather than being
// torn down after the engine's own statics.
std::unique_ptr<TQdbInteface>& RegistrySlot() {
    static auto* slot = new std::unique_ptr<TQdbInteface>();
    return *slot;
}

// Sets up the library's log: "Dremmet.log" in the logs folder of the agency's fixed
// folder, written only while the marker file "qdblogit.on" is there.
void CreateLogger() {
    if (!GlobalLogger) GlobalLogger.Create();
    std::string folder = LocatePath(KVRateFolder() + "logs/");
    if (!DirectoryExists(folder)) ForceDirectories(folder);
    folder = IncludeTrailingPathDelimiter(folder);
    GlobalLogger.SetFileName(folder + "Dremmet.log");
    GlobalLogger.SetEnabled(FileExists(LocatePath(folder + "qdblogit.on")));
}

void Log(const std::string& Text) { GlobalLogger.AddToLog(Text); }

// Social security numbers are enciphered with the key beside the current folder's client table.
void MakeCurrent(TQdbInteface& Registry, TQdbInterfaceItem* Item) {
    Registry.SetCurrentQdb(Item);
    if (Item) SetCryptogramKeyFolder(Item->DB()->QuoteDBPath());
}

// The folder and reason of the last InitQDB that failed; empty after one that worked.
struct TInitFailure {
    std::string Path;
    std::string Reason;
};
TInitFailure& InitFailure() {
    static auto* failure = new TInitFailure();
    return *failure;
}

TQdbInterfaceItem& Current() {
    TQdbInteface* registry = RegistrySlot().get();
    if (!registry || !registry->CurrentQdb()) {
        if (!InitFailure().Reason.empty())
            throw EDremmetError("No saved-quote folder is open: InitQDB failed for \"" + InitFailure().Path + "\" (" +
                                InitFailure().Reason + ")");
        throw EDremmetError("No saved-quote folder is open (InitQDB has not been called).");
    }
    return *registry->CurrentQdb();
}

TTSQuoteDB& DB() { return *Current().DB(); }

// The maintenance log of the data folder, for what the library did there on its own.
void MaintenanceLog(const std::string& DataPath, const std::string& Details) {
    TLoggerObj log;
    log.SetFileName(IncludeTrailingPathDelimiter(DataPath) + "TSMaint.log");
    log.SetIncludeMachineInfo(false);
    log.SetAppend(true);
    log.AddToLog("--> Restructure : " + Details);
    log.SaveToDisk();
}

// The journal of a restructure's work that was cut short: its folder swap ("Restructure.jnl"
// in the data folder) or a table swap (kTableSwapJournal beside the tables of the quote folder
// or of a folder in it); "" when none is there.
std::string InterruptedRestructureWork(const std::string& DataPath, const std::string& QuotePath) {
    const std::string swap = LocatePath(IncludeTrailingPathDelimiter(DataPath) + "Restructure.jnl");
    if (FileExists(swap)) return swap;
    const std::string quotes = LocatePath(QuotePath);
    std::vector<std::string> folders{quotes};
    std::vector<TAgencyEntry> entries;
    SafeListFolder(quotes, &entries, nullptr);
    for (const TAgencyEntry& e : entries)
        if (e.IsFolder()) folders.push_back(JoinPath(quotes, e.Name));
    for (const std::string& folder : folders) {
        const std::string journal = LocatePath(IncludeTrailingPathDelimiter(folder) + kTableSwapJournal);
        if (FileExists(journal)) return journal;
    }
    return "";
}

// While a restructure rebuilds the tables ("update.now" in the data folder) a change would
// be lost with the table it went into: it is refused, and the user is told why. A restructure
// at work holds the file's kernel lock; a file nobody holds blocks nobody, whatever it says
// (anyone in the group can write one naming any computer): a restructure of this computer that
// died left it, and it is cleared and logged; any other is left in place for the restructure
// driver, which honours it unless forced, and logged. Either way, tables a run left half swapped
// are finished by the next restructure, not by a save.
void JudgeRestructureLock(const std::string& DataPath, const std::string& QuotePath) {
    const auto refuseInterrupted = [&] {
        if (const std::string left = InterruptedRestructureWork(DataPath, QuotePath); !left.empty())
            throw EDremmetError(RestructureLockedText(DataPath) + " The restructure was interrupted (" + left +
                                " is left); run the restructure again to finish it.");
    };
    for (int round = 0; round < 3; ++round) {
        switch (RestructureLockState(DataPath)) {
            case TRestructureLockState::None:
                return;
            case TRestructureLockState::Stale: {
                refuseInterrupted();
                const TRestructureLockOwner owner = RestructureLockOwner(DataPath);
                if (ClearStaleRestructureLock(DataPath)) {
                    const std::string line = "Stale lock " + RestructureLockFile(DataPath) + " of a restructure by " +
                                             owner.User + " on " + owner.Computer +
                                             " that is no longer running cleared before a change";
                    Log(line);
                    MaintenanceLog(DataPath, line);
                }
                continue;  // judged again: another process may have taken the lock meanwhile
            }
            case TRestructureLockState::Held:
                throw EDremmetError(RestructureLockedText(DataPath));
            case TRestructureLockState::Foreign: {
                refuseInterrupted();
                const TRestructureLockOwner owner = RestructureLockOwner(DataPath);
                Log("Lock " + RestructureLockFile(DataPath) + " (it says user " + owner.User + " on computer " +
                    owner.Computer + ") is held by no process: no restructure is running, the change goes on");
                return;
            }
        }
    }
    throw EDremmetError(RestructureLockedText(DataPath));
}

// Takes the data folder's change gate shared for a change; raises when a backup, restore or
// restructure keeps it the whole wait.
void TakeChangeGate(TChangeGate& Gate, const std::string& DataPath) {
    switch (Gate.Acquire(DataPath, false, ChangeGateWaitMs())) {
        case TGateResult::Held:
            return;
        case TGateResult::Busy: {
            std::string note;
            const std::string busy = ChangeGateBusyText(DataPath, &note);
            if (!note.empty()) Log(IncludeTrailingPathDelimiter(DataPath) + kChangeGateName + ": " + note);
            throw EDremmetError("The saved quotes are being backed up, restored or restructured (" + busy +
                                "): nothing was changed. Try again in a moment.");
        }
        case TGateResult::Unavailable:
            Log("Change gate not available: " + Gate.Problem());
            return;
    }
}

// The batch of bulk saves open in this process (qdbBeginBatch), with the data folder's change
// gate it holds from one commit to the next: its saves take the gate no more one by one, and a
// backup, restore or restructure comes in between two commits, never inside one.
struct TBulkSaves {
    std::unique_ptr<TSaveBatch> Batch;
    TChangeGate Gate;
    std::string DataPath;
    TQdbInterfaceItem* Item = nullptr;  // the folder the batch saves into
};
TBulkSaves& Bulk() {
    static auto* bulk = new TBulkSaves();
    return *bulk;
}
bool BatchHoldsGate(const TQdbInterfaceItem& Item) {
    const TBulkSaves& bulk = Bulk();
    return bulk.Batch && bulk.Item == &Item && bulk.Gate.Held();
}
// Ends the batch: what it holds is dropped unless it was committed.
void EndBulk() {
    TBulkSaves& bulk = Bulk();
    bulk.Batch.reset();
    bulk.Gate.Release();
    bulk.Item = nullptr;
}
// Commits what the batch holds; when that fails the batch is over (and the failure raised).
void CommitBulk() {
    try {
        Bulk().Batch->Commit();
    } catch (...) {
        EndBulk();
        throw;
    }
}
// Before Item's tables close or Item goes: a batch still open on it commits what it holds.
void CommitBulkOf(const TQdbInterfaceItem* Item) {
    TBulkSaves& bulk = Bulk();
    if (!bulk.Batch || bulk.Item != Item) return;
    Log("Batch of saves committed as its folder closes");
    CommitBulk();
    EndBulk();
}

// One export that changes the quote tables. For the whole of its work it holds the data
// folder's change gate (or the batch it joins holds it), so a backup never copies it half
// made and a restore or restructure never starts under it; it goes only into the live folder.
class TChanging {
public:
    TChanging() : FItem(Current()) {
        TTSQuoteDB& db = *FItem.DB();
        const std::string& dataPath = db.MainDataPath();
        if (!dataPath.empty()) {
            if (!BatchHoldsGate(FItem)) TakeChangeGate(FGate, dataPath);
            JudgeRestructureLock(dataPath, db.QuoteDBPath());
        }
        if (db.FolderReplaced() && !db.DBOpen() && !db.ClientTable().Active()) {
            db.NoteFolder();  // nothing open: the tables open in the live folder anyway
        } else if (db.FolderReplaced()) {
            // A restore or restructure put another folder in place of the one the tables were
            // opened in: a change now would go into the old folder and be lost.
            const bool open = db.DBOpen(), readOnly = db.ReadOnly();
            Log("Saved-quote folder " + db.QuoteDBPath() + " was replaced; tables opened again");
            db.Close();
            db.NoteFolder();
            if (open) readOnly ? db.OpenReadOnly() : db.Open();
            throw EDremmetError("The saved-quote folder " + db.QuoteDBPath() +
                                " was replaced (restored or restructured) while it was open: nothing was changed. "
                                "Its tables are now opened again; repeat the change.");
        }
    }
    TTSQuoteDB* operator->() { return FItem.DB(); }
    TTSQuoteDB& DB() { return *FItem.DB(); }

private:
    TQdbInterfaceItem& FItem;
    TChangeGate FGate;
};

// The current quote database for an export that changes it; held until the end of the
// statement that calls it.
TChanging Changing() { return TChanging(); }
TCBTable& Clients() { return DB().ClientTable(); }

template <class T>
T& Arg(T* Object, const char* Name) {
    if (!Object) throw EDremmetError(std::string(Name) + " was not passed (nil).");
    return *Object;
}

// The library's error box: the exception's message after "Dremmet.DLL Error: ".
void ShowDremmetBox(const std::string& Text) {
    // The library keeps its own copy of the message service: inside a host with a
    // QApplication (the Qt programs, the quote forms, the notes) the box is a real one
    // on the host's screen, not a line on standard error.
    RegisterQtMessageService();
    ShowErrorMessage(Text);
}

constexpr TExportErrorBox kDremmetBox{"Dremmet.DLL Error: ", "An unexpected error occurred.", ShowDremmetBox};

// Reports the failure of an export. Every failure goes to the log. The box shows it unless
// it is the refusal of an open the user was already shown: a refused open closes the matter
// until the host closes the database or opens it again, and the calls the host goes on to
// make (walks, finds, loads that open the tables themselves) fail for that same reason, in
// its words (never "table NOT OPEN" with the table layer's names) and without a box each.
void ReportFailure(const char* Message, bool TableNotOpen) noexcept {
    const char* shown = Message;
    std::string refusal;
    try {
        TQdbInteface* registry = RegistrySlot().get();
        TTSQuoteDB* db = registry && registry->CurrentQdb() ? registry->CurrentQdb()->DB() : nullptr;
        Log(Message);
        if (db && !db->DBOpen() && !db->OpenRefusal().empty() && (TableNotOpen || db->OpenRefusal() == Message)) {
            refusal = db->OpenRefusal();
            shown = refusal.c_str();
            if (db->OpenRefusalTold()) return;
            db->SetOpenRefusalTold();
        }
    } catch (...) {
        // The log or the registry failing must not keep the failure from the user.
    }
    ReportExportError(kDremmetBox, shown);
}

// Runs one export's work: a failure of any kind is reported (above) and the export gives
// its neutral result.
template <class R, class F>
R Guarded(R OnError, F&& Work) noexcept {
    try {
        return std::forward<F>(Work)();
    } catch (const ETableNotOpen& e) {
        ReportFailure(e.what(), true);
    } catch (const std::exception& e) {
        ReportFailure(e.what(), false);
    } catch (...) {
        ReportFailure(kDremmetBox.UnknownError, false);
    }
    return OnError;
}

template <class F>
void GuardedVoid(F&& Work) noexcept {
    Guarded(0, [&] {
        std::forward<F>(Work)();
        return 0;
    });
}

// The client table's key lookup: plain decimal id on tag "ClientID", deleted rows included.
bool FindClientByKey(TCBTable& Table, int32_t Key) {
    if (!Table.Active()) RaiseTableNotOpen(Table, "TCBDataLayer.FindByKey");
    return Table.Seek(std::to_string(Key), "ClientID");
}

// Opens the client table for writing, or read-only in a folder the user may only read.
void OpenClientsWhenClosed(TCBTable& Table) {
    if (!Table.Active()) {
        Table.Open(DB().FolderWritable() ? TTableAccess::ReadWrite : TTableAccess::ReadOnly);
    }
}

// The client table takes no change while its folder is open read-only.
[[nodiscard]] std::unique_ptr<TChanging> RequireClientsWritable(const char* Refused) {
    auto changing = std::make_unique<TChanging>();
    TTSQuoteDB& db = changing->DB();
    TCBTable& clients = db.ClientTable();
    if (db.ReadOnly() || (clients.Active() ? clients.ReadOnly() : !db.FolderWritable()))
        throw EDremmetError("The saved-quote folder " + db.QuoteDBPath() + " is open read-only: " + Refused + ".");
    return changing;
}

void LockRow(TCBTable& Table) {
    if (!Table.LockRecord()) throw ECBDBError("Row of table " + Table.FullName() + " is locked by another user.");
}

std::string RawField(TCBTable& Table, const std::string& sField) {
    const bool trim = Table.AutoTrim();
    Table.SetAutoTrim(false);
    try {
        std::string s = Table.GetStringField(sField);
        Table.SetAutoTrim(trim);
        return s;
    } catch (...) {
        Table.SetAutoTrim(trim);
        throw;
    }
}

// Runs Work on the client table, opened for it when closed and closed again afterwards.
template <class F>
void WithClientsOpen(TCBTable& Table, F&& Work) {
    const bool wasOpen = Table.Active();
    OpenClientsWhenClosed(Table);
    try {
        Work();
    } catch (...) {
        if (!wasOpen) {
            try {
                Table.Close();
            } catch (...) {}
        }
        throw;
    }
    if (!wasOpen) Table.Close();
}

TRateBookSet SetArg(uint32_t Value) { return TRateBookSet::FromArgument(Value); }

}  // namespace

TQdbInteface* QdbInterface() { return RegistrySlot().get(); }

void ShowDremmetError(const std::string& sMessage) { ReportExportError(kDremmetBox, sMessage.c_str()); }

// ---------------------------------------------------------------- exports

extern "C" {

TESS_EXPORT void TESS_STDCALL InitQDB(const std::string& DataPath, const std::string& SavedQuotePath,
                                      int32_t LoadCount) {
    // The library's messages and questions (not only its error box) reach the host's
    // screen when the host has a QApplication.
    RegisterQtMessageService();
    GuardedVoid([&] {
        auto& registry = RegistrySlot();
        if (!registry) registry = std::make_unique<TQdbInteface>();
        if (registry->CurrentQdb()) registry->SetPriorQdb(registry->CurrentQdb());
        try {
            TQdbInterfaceItem* item = registry->GetQdbInterfaceItemByPath(SavedQuotePath);
            if (!item) {
                // An empty folder would mean the process's working folder.
                if (Trim(SavedQuotePath).empty()) throw EDremmetError("No saved-quote folder was given.");
                auto created = std::make_unique<TQdbInterfaceItem>(DataPath, SavedQuotePath);
                item = created.get();
                registry->AddQdbInterfaceItem(created);
            }
            MakeCurrent(*registry, item);
            InitFailure() = {};
        } catch (const std::exception& e) {
            // No call may go on to the folder that was current before: the host believes
            // it works on this one. The calls that follow name this failure.
            registry->SetCurrentQdb(nullptr);
            InitFailure() = {SavedQuotePath, e.what()};
            throw;
        }
        if (LoadCount == 1) CreateLogger();
        Log("InitQDB - Load Count = " + std::to_string(LoadCount));
    });
}

TESS_EXPORT void TESS_STDCALL CleanupQDB(const std::string& SavedQuotePath, int32_t LoadCount) {
    GuardedVoid([&] {
        auto& registry = RegistrySlot();
        if (!registry) return;
        TQdbInterfaceItem* item = registry->GetQdbInterfaceItemByPath(SavedQuotePath);
        if (!item) {
            // The clean-up of a folder whose InitQDB failed gives the prior entry back.
            if (!registry->CurrentQdb() && !InitFailure().Reason.empty() && InitFailure().Path == SavedQuotePath) {
                InitFailure() = {};
                if (registry->PriorQdb()) MakeCurrent(*registry, registry->PriorQdb());
            }
            return;
        }
        registry->SetCurrentQdb(nullptr);
        if (registry->PriorQdb()) MakeCurrent(*registry, registry->PriorQdb());
        Log("CleanupQDB - Load Count = " + std::to_string(LoadCount));
        if (LoadCount != 0) return;
        CommitBulkOf(item);
        // No pointer to the entry may outlive it: out-of-order clean-ups would otherwise
        // leave a freed entry current or prior.
        std::unique_ptr<TQdbInterfaceItem> freed = registry->DeleteQdbInterfaceItem(*item);
        if (registry->CurrentQdb() == item) registry->SetCurrentQdb(nullptr);
        if (registry->PriorQdb() == item) registry->SetPriorQdb(nullptr);
        const bool last = registry->Empty();
        struct TFreeLogger {
            ~TFreeLogger() { GlobalLogger.Free(); }
        } freeLogger;
        try {
            freed.reset();
        } catch (...) {
            if (last) registry.reset();
            throw;
        }
        if (last) registry.reset();
        GlobalLogger.SaveToDisk();
    });
}

TESS_EXPORT void TESS_STDCALL qdbOpen() {
    GuardedVoid([] {
        Log("qdbOpen");
        TTSQuoteDB& db = DB();
        if (!db.DBOpen()) {
            db.Open();
            Log("Quote table opened");
        }
    });
}

TESS_EXPORT void TESS_STDCALL qdbOpenReadOnly() {
    GuardedVoid([] {
        Log("qdbOpenReadOnly");
        TTSQuoteDB& db = DB();
        if (!db.DBOpen()) {
            db.OpenReadOnly();
            Log("Quote table opened ReadOnly");
        }
    });
}

TESS_EXPORT void TESS_STDCALL qdbClose() {
    GuardedVoid([] {
        Log("qdbClose");
        CommitBulkOf(&Current());
        DB().Close();
        Log("Quote table closed");
    });
}

TESS_EXPORT bool TESS_STDCALL qdbQuoteExists(int32_t QuoteID) {
    return Guarded(false, [&] { return DB().QuoteExists(QuoteID); });
}

TESS_EXPORT TkvyQDBQuoteData* TESS_STDCALL qdbLoadQuote(int32_t nQuoteID) {
    return Guarded(static_cast<TkvyQDBQuoteData*>(nullptr), [&] { return DB().LoadQuote(nQuoteID).release(); });
}

TESS_EXPORT bool TESS_STDCALL qdbLoadQuote2(int32_t nQuoteID, TkvyQDBQuoteData* oQuoteData) {
    if (!oQuoteData) return false;
    try {
        oQuoteData->ClearLastException();
        return DB().LoadQuote2(nQuoteID, *oQuoteData);
    } catch (const std::exception& e) {
        try {
            oQuoteData->SetLastException(e.what());
        } catch (...) {}
    } catch (...) {
        try {
            oQuoteData->SetLastException("An unexpected error occurred.");
        } catch (...) {}
    }
    return false;
}

TESS_EXPORT void TESS_STDCALL qdbSaveQuote(TkvyQDBQuoteData* oQuoteData) {
    GuardedVoid([&] { Changing()->SaveQuote(Arg(oQuoteData, "oQuoteData")); });
}

TESS_EXPORT void TESS_STDCALL qdbDeleteQuote(int32_t nQuoteID) {
    GuardedVoid([&] { Changing()->DeleteQuote(nQuoteID); });
}

TESS_EXPORT void TESS_STDCALL qdbSetFileList(const std::string& sSourceLoc, std::vector<std::string>* Files,
                                             int32_t nBook) {
    GuardedVoid([&] { DB().SetFileList(sSourceLoc, Arg(Files, "Files"), nBook); });
}

// An empty folder would mean the process's working folder: never what a caller wants.
const std::string& FolderArg(const std::string& Folder, const char* What) {
    if (Folder.empty()) throw EDremmetError(std::string("No ") + What + " folder was given.");
    return Folder;
}

TESS_EXPORT void TESS_STDCALL qdbCopyTo(const std::string& Destination, uint32_t CopySet) {
    GuardedVoid([&] { DB().CopyTo(NormalizePath(FolderArg(Destination, "destination")), SetArg(CopySet)); });
}

TESS_EXPORT void TESS_STDCALL qdbCopyFrom(const std::string& Source, uint32_t CopySet) {
    GuardedVoid([&] { Changing()->CopyFrom(NormalizePath(FolderArg(Source, "source")), SetArg(CopySet)); });
}

TESS_EXPORT int32_t TESS_STDCALL qdbGetFirstQuoteID() {
    return Guarded(0, [] { return DB().GetFirstQuoteID(); });
}

TESS_EXPORT void TESS_STDCALL qdbReadFieldAsString(std::string* Result, const std::string& sField) {
    GuardedVoid([&] {
        std::string& result = Arg(Result, "Result");
        result = DB().ReadFieldAsString(sField);
    });
}

TESS_EXPORT void TESS_STDCALL qdbDeleteRow() {
    GuardedVoid([] { Changing()->DeleteRow(); });
}

TESS_EXPORT int32_t TESS_STDCALL qdbGetRecordCount() {
    return Guarded(0, [] { return DB().GetRecordCount(); });
}

TESS_EXPORT int32_t TESS_STDCALL qdbGetRecordNumber() {
    return Guarded(0, [] { return DB().GetRecordNumber(); });
}

TESS_EXPORT void TESS_STDCALL qdbGotoRecord(int32_t nRec) {
    GuardedVoid([&] { DB().GotoRecord(nRec); });
}

TESS_EXPORT bool TESS_STDCALL qdbRowMarkedDeleted() {
    return Guarded(false, [] { return DB().RowMarkedDeleted(); });
}

TESS_EXPORT bool TESS_STDCALL qdbEmpty() {
    return Guarded(false, [] { return DB().Empty(); });
}

TESS_EXPORT void TESS_STDCALL qdbFirst() {
    GuardedVoid([] { DB().First(); });
}

TESS_EXPORT void TESS_STDCALL qdbLast() {
    GuardedVoid([] { DB().Last(); });
}

TESS_EXPORT void TESS_STDCALL qdbNext() {
    GuardedVoid([] { DB().Next(); });
}

TESS_EXPORT void TESS_STDCALL qdbPrevious() {
    GuardedVoid([] { DB().Previous(); });
}

TESS_EXPORT bool TESS_STDCALL qdbEOF() {
    // No table to read is the end of any walk: a host's loop on qdbEOF ends.
    return Guarded(true, [] { return DB().Eof(); });
}

TESS_EXPORT bool TESS_STDCALL qdbFindQuote(int32_t QuoteID) {
    return Guarded(false, [&] { return DB().FindQuote(QuoteID); });
}

TESS_EXPORT bool TESS_STDCALL qdbFindNext(int32_t QuoteID) {
    return Guarded(false, [&] { return DB().FindNext(QuoteID); });
}

TESS_EXPORT bool TESS_STDCALL qdbFindByParent(int32_t ParentID) {
    return Guarded(false, [&] { return DB().FindByParent(ParentID); });
}

TESS_EXPORT bool TESS_STDCALL qdbFindNextByParent(int32_t ParentID) {
    return Guarded(false, [&] { return DB().FindNextByParent(ParentID); });
}

TESS_EXPORT bool TESS_STDCALL qdbFindByClient(int32_t ClientID) {
    return Guarded(false, [&] { return DB().FindByClient(ClientID); });
}

TESS_EXPORT bool TESS_STDCALL qdbFindNextClient(int32_t ClientID) {
    return Guarded(false, [&] { return DB().FindNextClient(ClientID); });
}

TESS_EXPORT void TESS_STDCALL qdbGetClientQuotes(int32_t ClientID, std::vector<std::unique_ptr<TQuoteInfo>>* Quotes) {
    GuardedVoid([&] { DB().GetClientQuotes(ClientID, Arg(Quotes, "Quotes")); });
}

TESS_EXPORT void TESS_STDCALL qdbLoadClientQuotes(TKvyRatingClient* oClient) {
    GuardedVoid([&] { DB().LoadClientQuotes(Arg(oClient, "oClient")); });
}

TESS_EXPORT void TESS_STDCALL qdbLoadClientOtherQuotes(TKvyRatingClient* oClient, int32_t ThisQuote) {
    GuardedVoid([&] { DB().LoadClientOtherQuotes(Arg(oClient, "oClient"), ThisQuote); });
}

TESS_EXPORT void TESS_STDCALL qdbGetCurrentQuoteInfo(TQuoteInfo* oInfo) {
    GuardedVoid([&] { DB().GetCurrentQuoteInfo(Arg(oInfo, "oInfo")); });
}

TESS_EXPORT void TESS_STDCALL qdbUpdateQuoteInfo(TQuoteInfo* oInfo) {
    GuardedVoid([&] { Changing()->UpdateQuoteInfo(Arg(oInfo, "oInfo")); });
}

TESS_EXPORT void TESS_STDCALL qdbGetQuoteClientInfo(int32_t ClientID, TCustInfo* oInfo) {
    GuardedVoid([&] { DB().GetQuoteClientInfo(ClientID, Arg(oInfo, "oInfo")); });
}

TESS_EXPORT void TESS_STDCALL qdbUpdateQuoteClientInfo(TCustInfo* oInfo) {
    GuardedVoid([&] { Changing()->UpdateQuoteClientInfo(Arg(oInfo, "oInfo")); });
}

TESS_EXPORT void TESS_STDCALL qdbPackAndReindex(uint32_t CopySet) {
    GuardedVoid([&] { Changing()->PackAndReindex(SetArg(CopySet)); });
}

TESS_EXPORT void TESS_STDCALL qdbPurgeAllData(uint32_t CopySet) {
    GuardedVoid([&] { Changing()->PurgeAllData(SetArg(CopySet)); });
}

TESS_EXPORT void TESS_STDCALL qdbFixTableCorruption(uint32_t RBSet) {
    GuardedVoid([&] {
        Log("qdbFixTableCorruption");
        Log(Changing()->FixTableCorruption(SetArg(RBSet)));
    });
}

TESS_EXPORT void TESS_STDCALL cdbOpen() {
    GuardedVoid([] {
        Log("cbdOpen");
        TCBTable& clients = Clients();
        if (!clients.Active()) {
            OpenClientsWhenClosed(clients);
            Log("Client table opened");
        }
    });
}

TESS_EXPORT void TESS_STDCALL cdbOpenReadOnly() {
    GuardedVoid([] {
        Log("cdbOpenReadOnly");
        TCBTable& clients = Clients();
        if (!clients.Active()) {
            clients.Open(TTableAccess::ReadOnly);
            Log("Client table opened ReadOnly");
        }
    });
}

TESS_EXPORT void TESS_STDCALL cdbClose() {
    GuardedVoid([] {
        Log("cdbClose");
        // The client table belongs to the open quote database while that is open.
        if (!DB().DBOpen()) {
            Clients().Close();
            Log("Client table closed");
        }
    });
}

TESS_EXPORT bool TESS_STDCALL cdbClientExists(int32_t ClientID) {
    return Guarded(false, [&] { return FindClientByKey(Clients(), ClientID); });
}

TESS_EXPORT TCustInfo* TESS_STDCALL cdbLoadClient(int32_t ClientID) {
    std::unique_ptr<TCustInfo> client;
    GuardedVoid([&] {
        client = CreateRecord<TKvyRatingClient>();
        TTSQuoteDB& db = DB();
        if (FindClientByKey(db.ClientTable(), ClientID)) db.ReadClientRecord(*client);
    });
    return client.release();
}

TESS_EXPORT void TESS_STDCALL cdbSaveNewClient(TCustInfo* oItem) {
    GuardedVoid([&] {
        TCustInfo& item = Arg(oItem, "oItem");
        const auto changing = RequireClientsWritable("the client was not saved");
        TTSQuoteDB& db = DB();
        TCBTable& clients = db.ClientTable();
        OpenClientsWhenClosed(clients);
        // The id is checked or chosen and its row appended under one table lock, so two
        // workstations never write the same id.
        if (!LockTableWaiting(clients))
            throw ECBDBError("Table " + clients.FullName() + " is locked by another user; no new row could be added.");
        TTableUnlock unlock(clients);
        if (item.ClientID() < 1 || FindClientByKey(clients, item.ClientID()))
            item.SetClientID(GetNewTableKey("ClientID", "ClientID", clients));
        if (!clients.AppendRecord()) throw ECBDBError("Could not append a row to table " + clients.FullName() + ".");
        db.WriteClientRecord(item);
        clients.Flush();
    });
}

TESS_EXPORT void TESS_STDCALL cdbDeleteClient(int32_t Key) {
    GuardedVoid([&] {
        const auto changing = RequireClientsWritable("the client was not deleted");
        TCBTable& clients = Clients();
        OpenClientsWhenClosed(clients);
        if (!FindClientByKey(clients, Key)) return;
        LockRow(clients);
        TTableUnlock unlock(clients);
        clients.DeleteRecord();
        clients.Flush();
    });
}

TESS_EXPORT void TESS_STDCALL cdbLoadCurrentClientInfo(TCustInfo* oItem) {
    GuardedVoid([&] { DB().ReadClientRecord(Arg(oItem, "oItem")); });
}

TESS_EXPORT void TESS_STDCALL cdbUpdateClientInfo(TCustInfo* oItem) {
    GuardedVoid([&] {
        TCustInfo& item = Arg(oItem, "oItem");
        const auto changing = RequireClientsWritable("the client was not updated");
        TTSQuoteDB& db = DB();
        TCBTable& clients = db.ClientTable();
        OpenClientsWhenClosed(clients);
        if (!FindClientByKey(clients, item.ClientID())) return;
        LockRow(clients);
        TTableUnlock unlock(clients);
        db.WriteClientRecord(item);
        clients.Flush();
    });
}

TESS_EXPORT bool TESS_STDCALL cdbFind(int32_t ClientID) {
    return Guarded(false, [&] {
        TQdbInterfaceItem& current = Current();
        current.SetClientQuery(std::to_string(ClientID));
        return current.DB()->ClientTable().Seek(current.ClientQuery());
    });
}

TESS_EXPORT bool TESS_STDCALL cdbFindNext(int32_t) {
    return Guarded(false, [] {
        TQdbInterfaceItem& current = Current();
        if (current.ClientQuery().empty()) return false;
        return current.DB()->ClientTable().SeekNext(current.ClientQuery());
    });
}

TESS_EXPORT int32_t TESS_STDCALL cdbGetRecordNumber() {
    return Guarded(0, [] { return Clients().GetRecordNumber(); });
}

TESS_EXPORT void TESS_STDCALL cdbGotoRecord(int32_t nRecNumber) {
    GuardedVoid([&] { Clients().GoToRecord(nRecNumber); });
}

TESS_EXPORT bool TESS_STDCALL cdbEmpty() {
    return Guarded(false, [] { return Clients().Empty(); });
}

TESS_EXPORT void TESS_STDCALL cdbFirst() {
    GuardedVoid([] { Clients().First(); });
}

TESS_EXPORT void TESS_STDCALL cdbLast() {
    GuardedVoid([] { Clients().Last(); });
}

TESS_EXPORT void TESS_STDCALL cdbNext() {
    GuardedVoid([] { Clients().Next(); });
}

TESS_EXPORT bool TESS_STDCALL cdbNextBySelectFilter(const TGenericFilter* oFilter) {
    return Guarded(false, [&] {
        const TGenericFilter& filter = Arg(oFilter, "oFilter");
        TCBTable& clients = Clients();
        if (!filter.SeekString().empty()) return clients.SeekNext(filter.SeekString());
        clients.Next();
        return !clients.Eof();
    });
}

TESS_EXPORT bool TESS_STDCALL cdbSetSelectFilter(const TGenericFilter* oFilter) {
    return Guarded(false, [&] {
        const TGenericFilter& filter = Arg(oFilter, "oFilter");
        TCBTable& clients = Clients();
        if (!filter.SeekString().empty()) {
            clients.SetSortOrder(filter.DBIndex());
            clients.First();
            return clients.Seek(filter.SeekString(), filter.DBIndex());
        }
        clients.SetSortOrder("");
        clients.First();
        return !clients.Eof();
    });
}

TESS_EXPORT void TESS_STDCALL cdbClearSelectFilter() {
    GuardedVoid([] { Clients().SetSortOrder(""); });
}

TESS_EXPORT void TESS_STDCALL cdbPrevious() {
    GuardedVoid([] { Clients().Previous(); });
}

TESS_EXPORT bool TESS_STDCALL cdbEOF() {
    return Guarded(false, [] { return Clients().Eof(); });
}

TESS_EXPORT bool TESS_STDCALL cdbBOF() {
    return Guarded(false, [] { return Clients().Bof(); });
}

TESS_EXPORT int32_t TESS_STDCALL cdbRowCount() {
    return Guarded(0, [] { return Clients().GetRecordCount(); });
}

TESS_EXPORT bool TESS_STDCALL cdbRowMarkedDeleted() {
    return Guarded(false, [] { return Clients().RecordDeleted(); });
}

TESS_EXPORT void TESS_STDCALL cdbReadFieldAsString(std::string* Result, const std::string& sField) {
    GuardedVoid([&] {
        std::string& result = Arg(Result, "Result");
        result = RawField(Clients(), sField);
    });
}

TESS_EXPORT void TESS_STDCALL cdbDeleteRow() {
    GuardedVoid([] {
        const auto changing = RequireClientsWritable("the client row was not deleted");
        TCBTable& clients = Clients();
        LockRow(clients);
        TTableUnlock unlock(clients);
        clients.DeleteRecord();
        clients.Flush();
    });
}

TESS_EXPORT void TESS_STDCALL cdbPackAndReindex() {
    GuardedVoid([] {
        const auto changing = RequireClientsWritable("the client table was not packed");
        TQdbInterfaceItem& current = Current();
        TCBTable& clients = current.DB()->ClientTable();
        WithClientsOpen(clients, [&] { current.CBDB()->PackAndReindexTable(clients); });
    });
}

TESS_EXPORT void TESS_STDCALL cdbPurgeAllData() {
    GuardedVoid([] {
        const auto changing = RequireClientsWritable("the client table was not purged");
        TCBTable& clients = Clients();
        WithClientsOpen(clients, [&] { clients.Zap(); });
    });
}

TESS_EXPORT void TESS_STDCALL qdbDeleteClientsNoQuotes() {
    GuardedVoid([] { Changing()->DeleteClientsNoQuotes(); });
}

TESS_EXPORT bool TESS_STDCALL qdbIsClientsNoQuotes() {
    return Guarded(false, [] { return DB().IsClientsNoQuotes(); });
}

TESS_EXPORT bool TESS_STDCALL qdbBeginBatch(int32_t MaxChanges, int32_t MaxMs) {
    return Guarded(false, [&] {
        TBulkSaves& bulk = Bulk();
        if (bulk.Batch) throw EDremmetError("A batch of saves is already open; end it before beginning another.");
        TQdbInterfaceItem& item = Current();
        TTSQuoteDB& db = *item.DB();
        bulk.DataPath = db.MainDataPath();
        if (!bulk.DataPath.empty()) TakeChangeGate(bulk.Gate, bulk.DataPath);
        try {
            bulk.Batch = std::make_unique<TSaveBatch>(
                db.QuoteDBPath(), [](const std::string& Line) { Log(Line); },
                MaxChanges > 0 ? MaxChanges : TSaveBatch::kDefaultChanges, MaxMs > 0 ? MaxMs : TSaveBatch::kDefaultMs);
        } catch (...) {
            EndBulk();
            throw;
        }
        bulk.Item = &item;
        Log("Batch of saves begun in " + db.QuoteDBPath());
        return true;
    });
}

TESS_EXPORT bool TESS_STDCALL qdbBatchDone(bool* Committed) {
    return Guarded(false, [&] {
        bool& committed = Arg(Committed, "Committed");
        committed = false;
        Current();
        TBulkSaves& bulk = Bulk();
        committed = !bulk.Batch || bulk.Batch->Count();  // without a batch each change committed on its own
        if (!bulk.Batch || !committed) return true;
        committed = false;
        CommitBulk();
        committed = true;
        // Between two commits whoever waits for the gate (a backup, a restore) comes first.
        bulk.Gate.Release();
        try {
            if (!bulk.DataPath.empty()) TakeChangeGate(bulk.Gate, bulk.DataPath);
            bulk.Batch->Begin();
        } catch (const std::exception& e) {
            // The changes after this one are saved one by one, each taking the gate itself.
            Log(std::string("Batch of saves ended after a commit: ") + e.what());
            EndBulk();
        }
        return true;
    });
}

TESS_EXPORT bool TESS_STDCALL qdbEndBatch() {
    return Guarded(false, [] {
        Current();
        TBulkSaves& bulk = Bulk();
        if (!bulk.Batch) return true;
        CommitBulk();
        EndBulk();
        Log("Batch of saves ended");
        return true;
    });
}

}  // extern "C"
