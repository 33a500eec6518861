#include "conversion/CleanDatabaseU.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "appshell/qdbBinding.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"
#include "platform/Paths.h"
#include "quotedb/qdbPath.h"
#include "tables/Cbdb.h"

namespace fs = std::filesystem;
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
        int32_t alias = 0;
        TCBTable* t = FDB.AddTable(Name, Path, true, alias);
        FAliases.push_back(alias);
        return t;
    }
    void SetDeleting(bool Value) { FDeleting = Value; }
    // Packs (when deleting began) and closes every table; the first failure is raised
    // after all are closed.
    void CloseAll() noexcept(false) {
        std::string failure;
        for (int32_t alias : FAliases) {
            try {
                if (TCBTable* t = FDB.GetTableByAlias(alias)) CloseCleanupTable(*t);
            } catch (const std::exception& e) {
                if (failure.empty()) failure = e.what();
            }
            try {
                FDB.RemoveTable(alias);
            } catch (...) {}
        }
        FAliases.clear();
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
    std::vector<int32_t> FAliases;
    bool FDeleting = false;
};

}  // namespace

bool CleanDatabase(ISplash& Splash, IProgressWindow& Form, const TAppFactory& MakeApp) {
    bool result = true;
    Splash.ShowSplash();
    TAppInfoPtr<TTessarinApp> app;
    std::unique_ptr<TCleanupTables> tables;
    std::string marker;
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
        if (!marker.empty()) {
            std::error_code ec;
            fs::remove(marker, ec);
        }
        app.reset();
        Form.CloseWindow();
    };
    try {
        app = MakeApp();
        Form.ProcessMessages();
        const std::string quotePath = IncludeTrailingPathDelimiter(app->QuotePath());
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

        tables = std::make_unique<TCleanupTables>(*app->DB());
        std::vector<int32_t> ids;
        {
            TCBTable* quote = tables->Open("Quote.DBF", quotePath);
            quote->PackAndReindex();
            for (quote->First(); !quote->Eof(); quote->Next()) {
                if (quote->RecordDeleted()) continue;
                if (quote->GetStringField("DESC").find(ImportMark) != std::string::npos)
                    ids.push_back(quote->GetLongField("QUOTEID"));
            }
            quote->Close();
        }
        if (ids.empty()) {
            closeAll();
            return true;
        }
        for (const char* name : kAutoTables) tables->Open(name, autoPath)->PackAndReindex();

        Splash.HideSplash();
        Form.SetProgressText("");
        Form.ShowWindow();
        Form.ProcessMessages();
        marker = NormalizePath(quotePath + MarkerName);
        if (!FileExists(marker)) std::ofstream(marker, std::ios::binary);

        const std::string backup = ExcludeTrailingPathDelimiter(quotePath) + "CleanupBackup/";
        if (!DirectoryExists(NormalizePath(backup))) CleanupCopyFolder(quotePath, backup);

        ini.WriteBool(Section, "Deleting", true);
        Form.SetProgressText("Automatic Cleanup");
        const int count = static_cast<int>(ids.size());
        Form.SetMaximum(count);
        Form.SetPosition(1);
        tables->SetDeleting(true);

        bool finished = true;
        for (int i = 0; i < count; ++i) {
            Form.ProcessMessages();
            if (Form.QuitRequested() && ConfirmQuit(Form, count, "cleanup")) {
                app->QuoteAccess()->Close();
                result = false;
                finished = false;
                break;
            }
            Form.StepBy(1);
            Form.SetProgressText("Data Cleanup");
            app->QuoteAccess()->DeleteQuote(ids[static_cast<size_t>(i)]);
        }
        // Only a cleanup that removed every imported quote lets the conversion start over.
        if (finished) {
            ini.WriteInteger(Section, "Idx", 0);
            ini.WriteBool(Section, "Done", false);
            ini.WriteBool(Section, "Deleting", false);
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
