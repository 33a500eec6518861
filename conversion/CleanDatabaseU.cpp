#include "conversion/CleanDatabaseU.h"

#include <algorithm>
#include <set>
#include <vector>

#include "appshell/qdbBinding.h"
#include "conversion/ConversionLock.h"
#include "conversion/vbquenby.h"
#include "platform/PathText.h"
#include "platform/AgencyFiles.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"
#include "platform/Paths.h"
#include "quotedb/qdbPath.h"
#include "tables/Cbdb.h"
#include "tables/TableLease.h"

using namespace conversion;

std::string GetAutoQuotePath(const std::string& DataPath, const std::string& QuotePath) {
    if (FileExists(LocatePath(IncludeTrailingPathDelimiter(DataPath) + TQuotePathDef::DefinitionFileName)))
        return IncludeTrailingPathDelimiter(TQuotePathDef(DataPath, QuotePath).GetLobPath(rtPersonalAuto));
    return IncludeTrailingPathDelimiter(QuotePath);
}

namespace {

const char* const kAutoTables[] = {"Driver.DBF",  "Coverage.DBF", "ItemList.DBF", "Plan.DBF",   "Profile.DBF",
                                   "PlanOpt.DBF", "Usage.DBF",    "Vehicle.DBF",  "Violat.DBF", "DrvrCovs.DBF"};

// The tables the cleanup holds open; once deleting has begun each is packed when closed.
class TCleanupTables {
public:
    explicit TCleanupTables(TCBDatabase& DB) : FDB(DB) {}
    ~TCleanupTables() { CloseAll(); }
    TCBTable* Open(const std::string& Name, const std::string& Path) {
        return FTables.emplace_back(FDB, Name, Path, TTableAccess::ReadWrite).Get();
    }
    void SetDeleting(bool Value) { FDeleting = Value; }
    // Packs (when deleting began) and closes every table; the first failure is raised
    // after all are closed.
    void CloseAll() noexcept(false) {
        std::string failure;
        for (TTableLease& table : FTables) {
            try {
                CloseCleanupTable(*table);
            } catch (const std::exception& e) {
                if (failure.empty()) failure = e.what();
            }
            try {
                table.Close();
            } catch (...) {}
        }
        FTables.clear();
        if (!failure.empty() && !std::uncaught_exceptions()) throw Exception(failure);
    }

private:
    void CloseCleanupTable(TCBTable& Table) {
        if (FDeleting) {
            if (!Table.Active()) Table.Open();
            Table.PackAndReindex();
        }
        Table.Close();
    }
    TCBDatabase& FDB;
    std::vector<TTableLease> FTables;
    bool FDeleting = false;
};

}  // namespace

bool CleanDatabase(ISplash& Splash, IProgressWindow& Form, const TAppFactory& MakeApp, int* Removed) {
    bool result = true;
    if (Removed) *Removed = 0;
    Splash.ShowSplash();
    TAppInfoPtr<TTessarinApp> app;
    std::unique_ptr<TCleanupTables> tables;
    std::string marker;
    TConversionLockPtr lock;
    auto closeAll = [&] {
        if (app && app->QuoteAccess()) {
            try {
                app->QuoteAccess()->Close();
            } catch (...) {}
        }
        if (tables) {
            auto t = std::move(tables);
            t->CloseAll();
        }
        Form.ProcessMessages();
        if (!marker.empty()) SafeRemoveFile(marker, nullptr);
        app.reset();
        lock.reset();
        Form.CloseWindow();
    };
    try {
        app = MakeApp();
        Form.ProcessMessages();
        const std::string quotePath = IncludeTrailingPathDelimiter(app->QuotePath());
        lock = TakeConversionLock(quotePath);
        const std::string autoPath = GetAutoQuotePath(app->DataPath(), quotePath);
        TIniFile ini(quotePath + IniName);
        const bool done = ini.ReadBool(Section, "Done", false);
        const bool deleting = ini.ReadBool(Section, "Deleting", false);

        if (!deleting) {
            Splash.HideSplash();
            if (!done) {
                Splash.ShowSplash();
                closeAll();
                return true;
            }
            if (MessageService().AskYesNo(
                    "Data conversion was already ran once.\nIf you continue with this operation, imported quotes "
                    "will be removed to avoid duplicates\n\n Cancel data conversion?")) {
                closeAll();
                return false;
            }
            Splash.ShowSplash();
        }

        // The conversion that follows needs the old program's files: without them nothing is
        // removed.
        TVBQuenbyDB(CustomerFileIn(OldProgramFolder()), false);

        tables = std::make_unique<TCleanupTables>(*app->DB());
        // A deletion stopped halfway left the quote row (it goes last): the quote is
        // collected again below and its deletion finished.
        std::vector<int32_t> ids;
        {
            TCBTable* quote = tables->Open("Quote.DBF", quotePath);
            quote->PackAndReindex();
            for (quote->First(); !quote->Eof(); quote->Next()) {
                if (quote->RecordDeleted()) continue;
                const int32_t id = quote->GetLongField("QUOTEID");
                if (quote->GetStringField("DESC").find(ImportMark) != std::string::npos &&
                    std::find(ids.begin(), ids.end(), id) == ids.end())
                    ids.push_back(id);
            }
            quote->Close();
        }
        if (ids.empty()) {
            if (deleting) ResetProgress(ini, false, false);
            closeAll();
            return true;
        }
        // The packs also drop what a pack stopped halfway left past a table's row count.
        for (const char* name : kAutoTables) tables->Open(name, autoPath)->PackAndReindex();

        Splash.HideSplash();
        Form.SetLabel("");
        Form.ShowWindow();
        Form.ProcessMessages();
        marker = NormalizePath(quotePath + MarkerName);
        SafeCreateNewFile(marker, "", nullptr);  // never through a link left at its name

        // Every folder the cleanup changes, copied whole before the first change; a copy made
        // by an earlier cleanup is kept.
        std::vector<std::pair<std::string, std::string>> sources{{quotePath, ""}};
        if (NormalizePath(autoPath) != NormalizePath(quotePath))
            sources.emplace_back(autoPath, PathFileName(ExcludeTrailingPathDelimiter(autoPath)));
        MakeBackupFolder(sources, ExcludeTrailingPathDelimiter(quotePath) + "CleanupBackup/");

        ini.WriteBool(Section, "Deleting", true);
        Form.SetLabel("Automatic Cleanup");
        const int count = static_cast<int>(ids.size());
        Form.SetMaximum(count);
        Form.SetPosition(1);
        // The tables are not packed when closed, as they once were: a pack stopped halfway
        // can leave rows twice or lose the rows saved after it, while a deleted row left in
        // place harms nothing (the conversion packs the quote and client tables when it
        // starts, the maintenance program the rest).

        // The deletions go in batches, each committed whole: a stop loses at most the batch
        // under way, whose quotes are collected again by the next run.
        app->QuoteAccess()->BeginBatch();
        bool finished = true;
        for (int i = 0; i < count; ++i) {
            Form.ProcessMessages();
            if (Form.CancelRequested() && ConfirmQuit(Form, count, "cleanup")) {
                app->QuoteAccess()->Close();
                result = false;
                finished = false;
                break;
            }
            Form.StepBy(1);
            Form.SetLabel("Data Cleanup");
            const int32_t id = ids[static_cast<size_t>(i)];
            if (!app->QuoteAccess()->DeleteQuote(id))
                throw Exception("The imported quote " + std::to_string(id) +
                                " could not be removed; the cleanup continues with it when it is run again.");
            if (app->QuoteAccess()->BatchDone() < 0)
                throw Exception(
                    "The imported quotes removed last could not be committed; the cleanup continues with "
                    "them when it is run again.");
            if (Removed) ++*Removed;
        }
        if (finished && !app->QuoteAccess()->EndBatch())
            throw Exception(
                "The imported quotes removed last could not be committed; the cleanup continues with them "
                "when it is run again.");
        // Only a cleanup that removed every imported quote lets the conversion start over.
        // The clients the conversion made stay, with whatever the agency typed into them
        // since: the conversion gives each customer its client again (Converion.clients).
        if (finished) {
            app->QuoteAccess()->Close();
            ResetProgress(ini, false, false);
        }
        closeAll();
    } catch (const std::exception& e) {
        try {
            closeAll();
        } catch (...) {}
        MessageService().SetDefaultCursor();
        MessageService().ShowMessage(TMsgDlgType::mtError, e.what());
        return false;
    }
    return result;
}
