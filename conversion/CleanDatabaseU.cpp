#include "conversion/CleanDatabaseU.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "appshell/qdbBinding.h"
#include "conversion/vbquenby.h"
#include "platform/AgencyFiles.h"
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

void ResetState(TIniFile& Ini) {
    Ini.WriteInteger(Section, DeletingQuoteKey, 0);
    Ini.WriteString(Section, PendingKey, "");
    Ini.WriteInteger(Section, "Idx", 0);
    Ini.WriteBool(Section, "Done", false);
    Ini.WriteBool(Section, "Deleting", false);
}

// Deletes the listed clients that no live quote names, then the list.
void RemoveImportedClients(TCBDatabase& DB, const std::string& QuotePath, const std::vector<int32_t>& Listed) {
    if (Listed.empty()) return;
    std::set<int32_t> withQuotes;
    int32_t alias = 0;
    TCBTable* quote = DB.AddTable("Quote.DBF", QuotePath, true, alias);
    try {
        quote->SetSortOrder("");
        for (quote->First(); !quote->Eof(); quote->Next())
            if (!quote->RecordDeleted()) withQuotes.insert(quote->GetLongField("CustID"));
        quote->Close();
    } catch (...) {
        DB.RemoveTable(alias);
        throw;
    }
    DB.RemoveTable(alias);
    const std::set<int32_t> imported(Listed.begin(), Listed.end());
    TCBTable* client = DB.AddTable("Client.DBF", QuotePath, true, alias);
    try {
        client->SetSortOrder("");
        for (client->First(); !client->Eof(); client->Next()) {
            if (client->RecordDeleted()) continue;
            const int32_t id = client->GetLongField("ClientID");
            if (imported.count(id) && !withQuotes.count(id)) DeleteCurrentRow(*client);
        }
        client->Close();
    } catch (...) {
        DB.RemoveTable(alias);
        throw;
    }
    DB.RemoveTable(alias);
    WriteClientList(QuotePath, {});
}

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

        // The conversion that follows needs the old program's files: without them nothing is
        // removed.
        TVBQuenbyDB(CustomerFileIn(OldProgramFolder()), false);

        tables = std::make_unique<TCleanupTables>(*app->DB());
        // A deletion stopped halfway may have taken the quote row and left some of its rows.
        const int32_t halfDeleted = deleting ? ini.ReadInteger(Section, DeletingQuoteKey, 0) : 0;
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
        const std::vector<int32_t> listed = ReadClientList(quotePath);
        if (ids.empty() && listed.empty() && halfDeleted <= 0) {
            if (deleting) ResetState(ini);
            closeAll();
            return true;
        }
        // The packs also drop what a pack stopped halfway left past a table's row count.
        for (const char* name : kAutoTables) tables->Open(name, autoPath)->PackAndReindex();
        if (halfDeleted > 0)
            PurgeQuoteRows(*app->DB(), quotePath, autoPath, [&](int32_t id) { return id == halfDeleted; });

        Splash.HideSplash();
        Form.SetProgressText("");
        Form.ShowWindow();
        Form.ProcessMessages();
        marker = NormalizePath(quotePath + MarkerName);
        SafeCreateNewFile(marker, "", nullptr);  // never through a link left at its name

        // Every folder the cleanup changes, copied whole before the first change; a copy made
        // by an earlier cleanup is kept.
        std::vector<std::pair<std::string, std::string>> sources{{quotePath, ""}};
        if (NormalizePath(autoPath) != NormalizePath(quotePath))
            sources.emplace_back(autoPath, fs::path(ExcludeTrailingPathDelimiter(autoPath)).filename().string());
        MakeBackupFolder(sources, ExcludeTrailingPathDelimiter(quotePath) + "CleanupBackup/", false);

        ini.WriteBool(Section, "Deleting", true);
        Form.SetProgressText("Automatic Cleanup");
        const int count = static_cast<int>(ids.size());
        Form.SetMaximum(count);
        Form.SetPosition(1);
        // The tables are not packed when closed, as they once were: a pack stopped halfway
        // can leave rows twice or lose the rows saved after it, while a deleted row left in
        // place harms nothing (the conversion packs the quote and client tables when it
        // starts, the maintenance program the rest).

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
            const int32_t id = ids[static_cast<size_t>(i)];
            ini.WriteInteger(Section, DeletingQuoteKey, id);
            if (!app->QuoteAccess()->DeleteQuote(id))
                throw Exception("The imported quote " + std::to_string(id) +
                                " could not be removed; the cleanup continues with it when it is run again.");
        }
        // Only a cleanup that removed every imported quote lets the conversion start over:
        // then the clients the conversion made go too, unless a quote of their own kept them.
        if (finished) {
            app->QuoteAccess()->Close();
            RemoveImportedClients(*app->DB(), quotePath, listed);
            ResetState(ini);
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
