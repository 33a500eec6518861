#include "maintenance/GostrelTasks.h"

#include <QApplication>

#include <filesystem>
#include <unordered_set>
#include <vector>

#include "appshell/qdbBinding.h"
#include "backup/FmCopyFolderU.h"
#include "backup/HollimerPortal.h"
#include "backup/TSMaint_DefsU.h"
#include "foundation/GenRoutines.h"
#include "platform/MessageService.h"
#include "platform/Paths.h"
#include "ratingmodel/RBDef.h"
#include "ratingmodel/Rtbooks.h"
#include "tables/Cbdb.h"
#include "tables/TblFix.h"

namespace fs = std::filesystem;

namespace gostrel {

TGostrelAppFactory ProductAppFactory() {
    return [] { return TTessarinApp::Create(TTsProgram::Maintenance); };
}

void InstallRollingBackup() {
    TTessarinApp::SetRollBackupRoutine([](const std::string& QuotePath, const std::string& DataPath) {
        THollimerAccess access;
        const int result = access.RollBackup(QuotePath, DataPath);
        if (result == hlOperationFailed)
            throw EGostrelError("The daily rolling backup of " + QuotePath + " failed (the backup library answered " +
                                std::to_string(result) + "); no table was changed.");
    });
}

TRateBookSet PackMask(const TMultiStateRateBookDef& Definition) {
    TRateBookSet mask = Definition.GetAvailableRateBooks();
    if (Definition.StatesWithAvailableRateBooksCount() == 1 && Definition.GetRateBookInUse("MA", rtPersonalAuto))
        mask.Exclude(rtPersonalAuto);
    // Only these lines keep quote tables of their own; the quote database refuses a pack
    // that names any other line, and would then pack nothing at all.
    TRateBookSet withTables;
    for (int code : {rtHomeowners, rtPersonalAuto, rtDwellingFire, rtPLUmbrella})
        if (mask.Contains(code)) withTables.Include(code);
    return withTables;
}

namespace {

// A table registered in the application's table database for one task, removed (and so
// closed) when the task ends, also after a failure.
class TRegisteredTable {
public:
    TRegisteredTable(TCBDatabase& DB, const std::string& Name, const std::string& Path) : FDB(DB) {
        FTable = FDB.AddTable(Name, Path, true, FAlias);
    }
    ~TRegisteredTable() {
        try {
            FDB.RemoveTable(FAlias);
        } catch (...) {}
    }
    TRegisteredTable(const TRegisteredTable&) = delete;
    TRegisteredTable& operator=(const TRegisteredTable&) = delete;
    TCBTable& operator*() const { return *FTable; }
    TCBTable* operator->() const { return FTable; }
    // Closes the table; a write the engine refused on the way raises.
    void Close() { FTable->Close(); }

private:
    TCBDatabase& FDB;
    TCBTable* FTable = nullptr;
    int32_t FAlias = 0;
};

// The cursor pushed on the application object for a task, popped at its end.
class TTaskCursor {
public:
    explicit TTaskCursor(TTessarinApp& App) : FApp(App) { FApp.ChangeCursor(TScreenCursor::crHourGlass); }
    ~TTaskCursor() {
        try {
            FApp.RemoveCurrentCursor();
        } catch (...) {}
    }
    TTaskCursor(const TTaskCursor&) = delete;
    TTaskCursor& operator=(const TTaskCursor&) = delete;

private:
    TTessarinApp& FApp;
};

void CloseWorkTables(TTessarinApp& App) {
    if (TRateBooks* books = App.RateBookList()) books->CloseWorkTables();
}

bool InsideFolder(const std::string& Folder, const std::string& Root) {
    std::error_code ec;
    const fs::path f = fs::weakly_canonical(fs::path(NormalizePath(Folder)), ec);
    const fs::path r = fs::weakly_canonical(fs::path(LocatePath(Root)), ec);
    auto fi = f.begin();
    for (auto ri = r.begin(); ri != r.end(); ++ri, ++fi) {
        if (ri->empty()) continue;  // the trailing separator
        if (fi == f.end() || *fi != *ri) return false;
    }
    return true;
}

}  // namespace

TGostrel::TGostrel(IGostrelView& View, TGostrelAppFactory MakeApp) : FView(View), FMakeApp(std::move(MakeApp)) {}

TGostrel::~TGostrel() {
    try {
        FreeAppInfo();
    } catch (...) {}
}

void TGostrel::CreateAppInfo() {
    FreeAppInfo();
    FApp = FMakeApp();
    FDataPath = FApp->DataPath();
}

void TGostrel::FreeAppInfo() {
    if (!FApp) return;
    auto app = std::move(FApp);
    // The library shows its own failures; the object goes either way.
    try {
        if (app->QuoteAccess()) app->QuoteAccess()->Close();
    } catch (...) {}
    try {
        if (app->ClientAccess()) app->ClientAccess()->Close();
    } catch (...) {}
    app.reset();
}

void TGostrel::AddStatusDot() {
    FView.SetStatus(FView.Status() + ".");
    FView.ProcessMessages();
}

void TGostrel::Fail(const std::string& Step, const std::exception& Cause) {
    Log(Step + " failed: " + Cause.what());
    throw EGostrelError(Cause.what());
}

// ---------------------------------------------------------------- Run

void TGostrel::Run(const TGostrelChoices& Choices) {
    IMessageService& messages = MessageService();
    FLogText.clear();
    FView.SetRunEnabled(false);
    auto finish = [&] {
        messages.SetDefaultCursor();
        FView.SetRunEnabled(true);
    };
    try {
        if (messages.AskYesNo(FirstQuestion)) {
            if (!FBackupMade && messages.AskYesNo(BackupNowQuestion)) {
                if (!BackupData()) {
                    finish();
                    return;
                }
            }
            if (FBackupMade || messages.AskYesNo(ContinueWithoutBackupQuestion)) {
                messages.SetBusyCursor();
                if (Choices.RestoreQuotes) RestoreQuotes();
                if (Choices.FixQuoteTable) FixQuoteTables();
                if (Choices.Gostrel) RunGostrel();
            }
        }
    } catch (const std::exception& e) {
        if (FLogText.empty()) Log(e.what());
        finish();
        messages.ShowMessage(TMsgDlgType::mtError, FLogText);
        return;
    }
    if (FLogText.empty()) FLogText = NoMaintenance;
    messages.SetDefaultCursor();
    messages.ShowMessage(TMsgDlgType::mtInformation, FLogText);
    FView.SetRunEnabled(true);
}

// ---------------------------------------------------------------- backup

bool TGostrel::BackupData() {
    IMessageService& messages = MessageService();
    FView.SetStatus("Begin Backup");
    FView.ProcessMessages();
    messages.SetBusyCursor();
    try {
        CreateAppInfo();
    } catch (const std::exception& e) {
        FView.SetStatus("Backup was not successful");
        Fail("Backup", e);
    }
    bool made = false;
    std::string folder;
    const std::string defaultFolder = FApp->AppPath() + "Backup/";
    messages.SetDefaultCursor();
    const bool confirmed = FView.SelectBackupFolder(defaultFolder, folder);
    messages.SetBusyCursor();
    if (confirmed) {
        folder = IncludeTrailingPathDelimiter(NormalizePath(folder));
        FView.SetStatus("Copy Files to " + folder);
        std::string cause;
        try {
            // A copy into the folder it copies would never end.
            if (InsideFolder(folder, FDataPath))
                throw EGostrelError("the backup folder lies inside the data folder " + FDataPath + ".");
            if (!DirectoryExists(folder) && !ForceDirectories(folder))
                throw EGostrelError("the folder could not be created.");
            CopyFolderWithProgress(LocatePath(FDataPath), folder, "Backup",
                                   qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr);
            made = true;
        } catch (const std::exception& e) {
            cause = e.what();
        }
        if (made) {
            FBackupMade = true;
            Log("Backup Made to " + folder);
            FView.SetStatus("Backup Made to " + folder);
        } else {
            FBackupMade = false;
            Log("Could not backup to " + folder);
            FView.SetStatus("Backup was not successful");
            FView.ProcessMessages();
            FreeAppInfo();
            messages.SetDefaultCursor();
            messages.ShowMessage(TMsgDlgType::mtError, "Could not backup to " + folder + "\r\n" + cause);
            return false;
        }
    } else {
        Log("Backup Cancelled.");
        FView.SetStatus("Backup Cancelled");
    }
    FView.ProcessMessages();
    FreeAppInfo();
    FView.ProcessMessages();
    return made;
}

// ---------------------------------------------------------------- recall of deleted rows

void TGostrel::RestoreQuotes() {
    FView.SetStatus("Begin Restore Quote Tables");
    try {
        CreateAppInfo();
        TTaskCursor cursor(*FApp);
        CloseWorkTables(*FApp);
        MessageService().SetBusyCursor();
        const std::string quotePath = FApp->QuotePath();
        TCBDatabase& db = *FApp->DB();
        TRegisteredTable quote(db, "Quote.dbf", quotePath);
        TRegisteredTable attach(db, "QtAttach.dbf", quotePath);
        for (TRegisteredTable* table : {&quote, &attach}) {
            int count = 0;
            TCBTable& t = **table;
            t.SetSortOrder("");
            for (t.First(); !t.Eof(); t.Next()) {
                if (!t.RecordDeleted()) continue;
                LockRowOrRaise(t);
                WriteRowAndUnlock(t, [&] {
                    t.Undelete();
                    t.Flush();
                });
                ++count;
            }
            const std::string name = t.FName;
            table->Close();
            Log("Records Restored: " + std::to_string(count) + " from table: " + name);
            FView.SetStatus("Records Restored: " + std::to_string(count));
        }
    } catch (const std::exception& e) {
        FreeAppInfo();
        Fail("Restore Deleted Quotes", e);
    }
    FreeAppInfo();
}

// ---------------------------------------------------------------- duplicate quote rows

void TGostrel::FixQuoteTables() {
    FView.SetStatus("Begin Fix Quote Tables");
    int count = 0;
    auto report = [&] {
        Log("Duplicate Records Deleted from Quote Table: " + std::to_string(count));
        FView.SetStatus("Duplicate Records Deleted: " + std::to_string(count));
    };
    try {
        CreateAppInfo();
        TTaskCursor cursor(*FApp);
        FView.SetRunEnabled(false);
        CloseWorkTables(*FApp);
        MessageService().SetBusyCursor();
        TRegisteredTable quote(*FApp->DB(), "Quote.dbf", FApp->QuotePath());
        TCBTable& t = *quote;
        t.SetSortOrder("");
        // One pass in record order: the first live row of each quote id stays.
        std::unordered_set<std::string> seen;
        for (t.First(); !t.Eof(); t.Next()) {
            if (t.RecordDeleted()) continue;
            if (seen.insert(Trim(t.GetStringField("QUOTEID"))).second) continue;
            DeleteCurrentRow(t);
            ++count;
        }
        quote.Close();
    } catch (const std::exception& e) {
        report();
        FreeAppInfo();
        Fail("Fix Quote Table", e);
    }
    report();
    FreeAppInfo();
}

// ---------------------------------------------------------------- maintenance

void TGostrel::CheckPacked(TRateBookSet Mask) {
    const TDremmetProcs& procs = ProgramQdb::Procs();
    std::vector<std::string> files;
    const std::string quotePath = FApp->QuotePath();
    procs.qdbSetFileList(quotePath, &files, -1);
    if (files.empty()) throw EGostrelError("the quote database did not name its tables.");
    for (int code = RateBookTypeFirst; code <= RateBookTypeLast; ++code)
        if (Mask.Contains(code)) procs.qdbSetFileList(quotePath, &files, code);
    auto db = TCBDatabase::Make();
    for (const std::string& file : files) {
        const fs::path p(NormalizePath(file));
        std::string ext = p.extension().string();
        for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (ext != ".DBF") continue;
        const std::string found = LocatePath(p.string());
        if (!FileExists(found)) continue;
        if (TableHeaderCorrupt(found))
            throw EGostrelError("table " + found + " still has a damaged header after the pack.");
        int32_t alias = 0;
        TCBTable* t =
            db->AddTable(p.filename().string(), IncludeTrailingPathDelimiter(p.parent_path().string()), false, alias);
        t->FReadOnly = true;
        int deleted = 0;
        try {
            t->Open();
            t->SetSortOrder("");
            for (t->First(); !t->Eof(); t->Next()) deleted += t->RecordDeleted() ? 1 : 0;
        } catch (...) {
            db->RemoveTable(alias);
            throw;
        }
        db->RemoveTable(alias);
        if (deleted > 0)
            throw EGostrelError("the pack did not complete: table " + found + " still holds " +
                                std::to_string(deleted) + " deleted row(s).");
    }
}

void TGostrel::RunGostrel() {
    FView.SetStatus("Begin Database Maintenance.");
    FView.ProcessMessages();
    try {
        CreateAppInfo();
        AddStatusDot();
        TTaskCursor cursor(*FApp);
        CloseWorkTables(*FApp);
        AddStatusDot();

        // The repair needs the tables to itself: the quote database library lets go of them.
        FApp->QuoteAccess()->Close();
        FApp->ClientAccess()->Close();
        std::vector<std::string> folders{FApp->QuotePath()};
        FApp->GetRateBookQuotePaths(folders);
        FApp->GetRateBookUserPaths(folders);
        FixTablesInFolders(folders);
        AddStatusDot();

        TRateBooks* books = FApp->RateBookList();
        if (!books) throw EGostrelError("the rate books were not loaded.");
        TRateBookSet mask = books->RateBooksDef().GetAvailableRateBooks();
        AddStatusDot();
        mask = PackMask(books->RateBooksDef());
        AddStatusDot();

        FApp->QuoteAccess()->PackAndReindex(mask);
        // The library shows its own failures and answers nothing: the tables tell.
        CheckPacked(mask);
        FView.SetStatus("Finish Database Maintenance.");
        Log(Successful);
        CloseWorkTables(*FApp);
    } catch (const std::exception& e) {
        FView.SetStatus("Database Maintenance failed.");
        if (FApp) {
            try {
                CloseWorkTables(*FApp);
            } catch (...) {}
        }
        FreeAppInfo();
        Fail("Database Maintenance", e);
    }
    FreeAppInfo();
}

}  // namespace gostrel
