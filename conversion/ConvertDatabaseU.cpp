#include "conversion/ConvertDatabaseU.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "appshell/qdbBinding.h"
#include "conversion/CleanDatabaseU.h"
#include "conversion/ConvertCustomer.h"
#include "conversion/vbquenby.h"
#include "platform/AgencyFiles.h"
#include "platform/FileWrite.h"
#include "platform/FixedFolders.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"
#include "platform/Paths.h"
#include "platform/SharedFile.h"
#include "quotedb/Custlob.h"
#include "quotedb/Schema.h"
#include "quotedb/Tsstruct.h"
#include "quotedb/qdbItemDef.h"
#include "ratingmodel/Ratebook.h"
#include "ratingmodel/Rtbooks.h"
#include "tables/Cbdb.h"
#include "tables/TblFix.h"

namespace fs = std::filesystem;

namespace conversion {

TAppFactory ProductAppFactory() {
    return [] { return TTessarinApp::Create(TTsProgram::Conversion); };
}

void CleanupCopyFolder(const std::string& Source, const std::string& Target) {
    const std::string from = IncludeTrailingPathDelimiter(LocatePath(Source));
    const std::string to = IncludeTrailingPathDelimiter(NormalizePath(Target));
    std::string error;
    if (!SafeMakeFolders(to, &error)) throw Exception("Cannot create folder \"" + Target + "\". " + error);
    std::vector<TAgencyEntry> entries;
    if (!SafeListFolder(from, &entries, &error)) throw Exception(error);
    for (const TAgencyEntry& entry : entries) {
        // Files only: a link is never copied, since what it names may be a file of this account's own.
        if (!S_ISREG(entry.Stat.st_mode)) continue;
        if (!SafeCopyFile(from + entry.Name, to + entry.Name, TCopyMode::Overwrite, &error))
            throw Exception("Cannot copy \"" + from + entry.Name + "\": " + error);
    }
}

void MakeBackupFolder(const std::vector<std::pair<std::string, std::string>>& Sources, const std::string& Target,
                      bool Replace) {
    const std::string target = ExcludeTrailingPathDelimiter(NormalizePath(Target));
    const std::string partial = target + ".partial";
    const std::string old = target + ".old";
    std::string error;
    auto there = [](const std::string& Path) {
        struct stat st {};
        return ::lstat(Path.c_str(), &st) == 0;
    };
    // An earlier run stopped between the two renames below: the old copy is still whole.
    if (!there(target) && DirectoryExists(old)) SafeRename(old, target, &error);
    // Whatever stands at the work names (a link or folder someone else made too) goes first.
    if (!SafeRemoveTree(partial, &error) || !SafeRemoveTree(old, &error))
        throw Exception("Cannot make the backup folder \"" + target + "\": " + error);
    if (there(target) && !Replace) return;
    for (const auto& [source, sub] : Sources)
        CleanupCopyFolder(source, IncludeTrailingPathDelimiter(partial + "/" + sub));
    if (!SafeMakeFolders(partial, &error))
        throw Exception("Cannot make the backup folder \"" + target + "\": " + error);
    if (there(target) && !SafeRename(target, old, &error))
        throw Exception("Cannot replace the backup folder \"" + target + "\": " + error);
    if (!SafeRename(partial, target, &error))
        throw Exception("Cannot make the backup folder \"" + target + "\": " + error);
    SafeRemoveTree(old, &error);
}

std::string ElapsedText(double Seconds) {
    const long s = static_cast<long>(Seconds);
    return std::to_string(s / 3600) + ":" + std::to_string(s / 60 % 60) + ":" + std::to_string(s % 60);
}

std::string OldProgramFolder() {
    const std::string location = TIniFile("Tessarin.ini").ReadString("Version Info", "Location", "");
    if (Trim(location).empty())
        throw EQuenbyDBError(
            "The folder of the old auto program is not set: key \"Location\" of section "
            "\"Version Info\" in " +
            IncludeTrailingPathDelimiter(WindowsFolder()) + "Tessarin.ini is empty or missing.");
    return IncludeTrailingPathDelimiter(NormalizePath(Trim(location)));
}

std::string CustomerFileIn(const std::string& Folder) { return Folder + "WinCust.dat"; }

namespace {

// Opens a table for Use, closes it after and takes it off the database either way.
template <class F>
void UseTable(TCBDatabase& DB, const std::string& Name, const std::string& Path, F&& Use) {
    int32_t alias = 0;
    TCBTable* table = DB.AddTable(Name, Path, true, alias);
    try {
        Use(*table);
    } catch (...) {
        DB.RemoveTable(alias);
        throw;
    }
    table->Close();
    DB.RemoveTable(alias);
}

// Marks deleted every live row of the table whose Field satisfies Match.
void DeleteRowsWhere(TCBDatabase& DB, const std::string& Name, const std::string& Path, const std::string& Field,
                     const std::function<bool(int32_t)>& Match) {
    if (!FileExists(LocatePath(Path + Name))) return;
    UseTable(DB, Name, Path, [&](TCBTable& t) {
        if (!t.GetFieldInfoByName(Field)) return;
        t.SetSortOrder("");
        for (t.First(); !t.Eof(); t.Next())
            if (!t.RecordDeleted() && Match(t.GetLongField(Field))) DeleteCurrentRow(t);
    });
}

}  // namespace

void PurgeQuoteRows(TCBDatabase& DB, const std::string& QuotePath, const std::string& AutoPath,
                    const std::function<bool(int32_t)>& Match) {
    // The rows of a quote go before its quote row, so that a purge stopped halfway is found
    // again by the quote row it left.
    auto purge = [&](const TSchemaTable& table, const std::string& folder) {
        // Rows that hang off a driver or a vehicle name it in ID and their quote in QUOTE;
        // the profile keeps its quote in KEY.
        const char* field = FindSchemaField(table, "QUOTE") ? "QUOTE" : FindSchemaField(table, "ID") ? "ID" : "KEY";
        DeleteRowsWhere(DB, table.FileName, folder, field, Match);
    };
    for (const TSchemaTable* t : SchemaTablesForLine(rtPersonalAuto)) purge(*t, AutoPath);
    for (const char* name : {"SubData2.dbf", "SubData.dbf", "QtItems.dbf"})
        if (const TSchemaTable* t = FindSchemaTable(name)) purge(*t, QuotePath);
    DeleteRowsWhere(DB, "Quote.DBF", QuotePath, "QuoteID", Match);
}

std::vector<int32_t> ReadClientList(const std::string& QuotePath) {
    std::vector<int32_t> ids;
    std::ifstream in(NormalizePath(QuotePath + ClientListName));
    std::string line;
    while (std::getline(in, line)) {
        // A line cut short by a stop in the middle of its write holds no whole id.
        if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) continue;
        try {
            ids.push_back(static_cast<int32_t>(std::stol(line)));
        } catch (...) {}
    }
    return ids;
}

void WriteClientList(const std::string& QuotePath, const std::vector<int32_t>& Ids) {
    const std::string file = NormalizePath(QuotePath + ClientListName);
    if (Ids.empty()) {
        std::error_code ec;
        fs::remove(file, ec);
        return;
    }
    std::string text;
    for (int32_t id : Ids) text += std::to_string(id) + "\n";
    TFileReplacement out(file);
    if (!out.IsOpen() || !out.Write(text) || !out.Commit())
        throw Exception("Cannot write \"" + file + "\": " + std::strerror(errno));
}

}  // namespace conversion

namespace {

using namespace conversion;

class TConversionLog {
public:
    // The quote folder is shared: a link in the log's place is refused, never followed (the
    // log holds customer names read from the old program's files).
    explicit TConversionLog(const std::string& File) {
        std::string why;
        FFd = OpenForAppend(File, &why);
        if (FFd < 0) throw Exception("Cannot open the conversion log. " + why);
    }
    ~TConversionLog() { ::close(FFd); }
    TConversionLog(const TConversionLog&) = delete;
    TConversionLog& operator=(const TConversionLog&) = delete;
    void Line(const std::string& Text) {
        if (!WriteAll(FFd, Text + "\n")) throw Exception("Cannot write the conversion log.");
    }

private:
    int FFd = -1;
};

// The table of clients opened for look-ups by phone.
class TClientLookup {
public:
    TClientLookup(TCBDatabase& DB, const std::string& QuotePath) : FDB(DB) {
        FTable = FDB.AddTable("Client.DBF", QuotePath, true, FAlias);
    }
    ~TClientLookup() {
        try {
            FTable->Close();
            FDB.RemoveTable(FAlias);
        } catch (...) {}
    }
    int32_t Find(const std::string& Phone) {
        if (!FTable->Seek(Phone, "PhoneIdx")) return -1;
        return FTable->GetLongField("ClientID");
    }

private:
    TCBDatabase& FDB;
    TCBTable* FTable = nullptr;
    int32_t FAlias = 0;
};

// A new identity of the form the quote table keeps ("{8-4-4-4-12}" hexadecimal digits).
std::string NewQuoteUUID() {
    uint8_t b[16] = {};
    std::ifstream rnd("/dev/urandom", std::ios::binary);
    rnd.read(reinterpret_cast<char*>(b), sizeof b);
    if (!rnd) throw Exception("No random bytes for a quote identity.");
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    static const char* hex = "0123456789ABCDEF";
    std::string out = "{";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 15];
    }
    return out + "}";
}

// The largest value of an id column over the live rows, 0 when there is none: every id the
// quote library chooses next lies above it.
int32_t LargestId(TCBDatabase& DB, const std::string& Name, const std::string& Path, const std::string& Field) {
    int32_t largest = 0;
    UseTable(DB, Name, Path, [&](TCBTable& t) {
        t.SetSortOrder("");
        for (t.First(); !t.Eof(); t.Next())
            if (!t.RecordDeleted()) largest = std::max(largest, t.GetLongField(Field));
    });
    return largest;
}

// The customer whose save was begun and not known to have ended.
struct TPending {
    int64_t Record = 0;
    int32_t QuoteFloor = 0;
    int32_t ClientFloor = 0;
};

TPending ReadPending(TIniFile& Ini) {
    TPending p;
    std::istringstream in(Ini.ReadString(Section, PendingKey, ""));
    char sep = 0;
    if (!(in >> p.Record >> sep >> p.QuoteFloor >> sep >> p.ClientFloor)) return {};
    return p;
}

void AppendClientId(const std::string& QuotePath, int32_t Id) {
    const std::string file = NormalizePath(QuotePath + ClientListName);
    std::string why;
    const int fd = OpenForAppend(file, &why);
    if (fd < 0) throw Exception(why);
    const bool ok = WriteAll(fd, std::to_string(Id) + "\n") && ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!ok) throw Exception("Cannot write \"" + file + "\": " + std::strerror(err));
}

// One run of the conversion, step by step.
class TConversionRun {
public:
    TConversionRun(ISplash& Splash, IProgressWindow& Form, const TAppFactory& MakeApp)
        : FSplash(Splash), FForm(Form), FMakeApp(MakeApp), FStarted(std::chrono::steady_clock::now()) {}

    bool Run() {
        if (!FSplash.SplashVisible()) FSplash.ShowSplash();
        try {
            Start();
            OpenOldData();
            OpenLog();
            ShowWindow();
            Backup();
            PrepareTables();
            FinishPendingCustomer();
            OpenQuoteDatabase();
            const bool ended = ConvertAll();
            FinishRun(ended);
        } catch (const std::exception& e) {
            Close();
            MessageService().ShowMessage(TMsgDlgType::mtError, e.what());
            return false;
        }
        Close();
        if (FCutChains > 0)
            MessageService().ShowMessage(
                TMsgDlgType::mtWarning, std::to_string(FCutChains) + " customer(s) had more vehicle records than the " +
                                            std::to_string(quenby::MaxChain) +
                                            " a quote keeps; the records left out are named in " + FQuotePath +
                                            LogName + ".");
        return !FFailed;
    }

private:
    std::string Elapsed() const {
        return ElapsedText(std::chrono::duration<double>(std::chrono::steady_clock::now() - FStarted).count());
    }

    // The application object and the folders; nothing is changed yet.
    void Start() {
        FApp = FMakeApp();
        FForm.ProcessMessages();
        FQuotePath = IncludeTrailingPathDelimiter(FApp->QuotePath());
        FAutoPath = GetAutoQuotePath(FApp->DataPath(), FQuotePath);
        FIni = std::make_unique<TIniFile>(FQuotePath + IniName);
    }

    // The old program's files are found, opened and checked whole before anything changes:
    // a missing, damaged or foreign file stops the run here with a message naming it.
    void OpenOldData() {
        FLocation = OldProgramFolder();
        FReader = std::make_unique<TVBQuenbyDB>(CustomerFileIn(FLocation), false);
        FReader->OpenDriverIndex(FLocation + "DRIVINDX.DAT", false);
        const std::string file = FReader->CustomerFile();
        TRecordStream& stream = *FReader->CustomerStream();
        FRecords = stream.RecordCount();
        const int64_t rest = stream.Size() - FRecords * quenby::CustomerRecordSize;
        if (rest > 0)
            throw EQuenbyDBError("The customer file " + file + " is cut short: its last record, record " +
                                 std::to_string(FRecords + 1) + ", holds only " + std::to_string(rest) + " of " +
                                 std::to_string(quenby::CustomerRecordSize) + " bytes.");

        FIdx = FIni->ReadInteger(Section, "Idx", 0);
        FPending = ReadPending(*FIni);
        const int64_t last = std::max<int64_t>(FIdx, FPending.Record);
        if (last > FRecords)
            throw EQuenbyDBError(FQuotePath + IniName + " says the conversion got to customer record " +
                                 std::to_string(last) + ", but " + file + " holds only " + std::to_string(FRecords) +
                                 " records: it is not the file the conversion began with. Remove the file " +
                                 FQuotePath + IniName + " to convert from the first customer.");

        LoadCities();
        FConverter = std::make_unique<TCustomerConverter>(*FReader, FLocation, std::move(FCities),
                                                          [this](const std::string& s) { FApp->AddAppLogEntry(s); });
        std::vector<uint8_t> head(quenby::CustomerRecordSize);
        for (int64_t J = std::max<int64_t>(2, FIdx + 1); J <= FRecords; ++J)
            if (ReadCustomer(J, head.data())) FConverter->CheckCustomer(J);
    }

    void LoadCities() {
        if (TCities* list = FApp->RateBookList()->GetStateCities("MA", rtPersonalAuto)) {
            list->Load();
            for (int i = 0; i < list->Count(); ++i) {
                const TCity* c = list->GetCityByIndex(i);
                FCities.emplace(UpperCase(Trim(c->Name)), c->ID);
            }
        }
    }

    // Reads record J; true when it is a customer to convert: live, the head of its chain, and
    // named.
    bool ReadCustomer(int64_t J, uint8_t* Head) const {
        if (TVBQuenbyDB::ReadRecordAt(*FReader->CustomerStream(), J, Head) < quenby::CustomerRecordSize) return false;
        if (!quenby::IsHeadRecord(Head, J)) return false;
        return !Trim(quenby::Text(Head, quenby::cust::FirstName)).empty() ||
               !Trim(quenby::Text(Head, quenby::cust::LastName)).empty();
    }

    void OpenLog() {
        FLog = std::make_unique<TConversionLog>(NormalizePath(FQuotePath + LogName));
        FLog->Line(" ");
        FLog->Line("Db Conversion " + DateToStr(Today()));
        FLog->Line(" ");
    }

    void ShowWindow() {
        FSplash.HideSplash();
        FForm.SetProgressText("");
        FForm.SetElapsedText("");
        FForm.ShowWindow();
        FForm.ProcessMessages();
    }

    // Every folder the conversion writes, copied whole before the first change. A resumed
    // run keeps the copy made before its first customer was converted.
    void Backup() {
        std::vector<std::pair<std::string, std::string>> sources{{FQuotePath, ""}};
        if (NormalizePath(FAutoPath) != NormalizePath(FQuotePath))
            sources.emplace_back(FAutoPath, fs::path(ExcludeTrailingPathDelimiter(FAutoPath)).filename().string());
        const bool resumed = FIdx > 0 || FPending.Record > 0;
        MakeBackupFolder(sources, ExcludeTrailingPathDelimiter(FQuotePath) + "Backup/", !resumed);
        FMarker = NormalizePath(FQuotePath + MarkerName);
        SafeCreateNewFile(FMarker, "", nullptr);  // never through a link left at its name
    }

    void PrepareTables() {
        TCBDatabase& db = *FApp->DB();
        UseTable(db, "Quote.DBF", FQuotePath, [](TCBTable& quote) { quote.PackAndReindex(); });
        UseTable(db, "Client.DBF", FQuotePath, [](TCBTable& client) {
            if (!client.GetTagInfoByName("PhoneIdx")) {
                TTagInfo tag;
                tag.FName = "PhoneIdx";
                tag.FExpression = "Phone";
                client.AddTag(tag);
            }
            client.PackAndReindex();
        });
    }

    // A run stopped inside a customer's save leaves rows above the floors noted before it:
    // they are taken back, whole or not, and the customer is converted again.
    void FinishPendingCustomer() {
        TCBDatabase& db = *FApp->DB();
        if (FPending.Record > FIdx) {
            const TPending p = FPending;
            // A stop in the middle of an append leaves a table whose header counts one row
            // more or fewer than the file holds.
            FixTablesInFolders({FQuotePath, FAutoPath});
            // A row whose id is blank was appended and never written: no quote or client has it.
            PurgeQuoteRows(db, FQuotePath, FAutoPath, [&](int32_t id) { return id > p.QuoteFloor || id <= 0; });
            DeleteRowsWhere(db, "Client.DBF", FQuotePath, "ClientID",
                            [&](int32_t id) { return id > p.ClientFloor || id <= 0; });
            std::vector<int32_t> ids = ReadClientList(FQuotePath);
            const auto kept = std::remove_if(ids.begin(), ids.end(), [&](int32_t id) { return id > p.ClientFloor; });
            if (kept != ids.end()) {
                ids.erase(kept, ids.end());
                WriteClientList(FQuotePath, ids);
            }
            FIdx = p.Record - 1;
        }
        FQuoteFloor = LargestId(db, "Quote.DBF", FQuotePath, "QuoteID");
        FClientFloor = LargestId(db, "Client.DBF", FQuotePath, "ClientID");
    }

    // The quote database is open before the first look-up, so that a client found by phone
    // is loaded (and not created a second time).
    void OpenQuoteDatabase() {
        FClients = std::make_unique<TClientLookup>(*FApp->DB(), FQuotePath);
        ProgramQdb::Procs().qdbOpen();
        MessageService().SetBusyCursor();
        FForm.SetProgressText("Automatic Backup");
        FForm.SetElapsedText(Elapsed());
        FForm.Repaint();
        FForm.SetMaximum(static_cast<int>(std::max<int64_t>(FRecords - 1, 0)));
        FForm.SetPosition(1);
    }

    // True when every record was read (the loop was not left early).
    bool ConvertAll() {
        std::vector<uint8_t> head(quenby::CustomerRecordSize);
        for (int64_t J = 2; J <= FRecords; ++J) {
            // A quit leaves the records after the last saved customer unread, so the run is
            // not done, however near the end it was.
            if (FForm.QuitRequested() && ConfirmQuit(FForm, static_cast<double>(FRecords), "converted")) return false;
            FForm.StepBy(1);
            FForm.SetProgressText("Data Conversion");
            FForm.SetElapsedText(Elapsed());
            FForm.Repaint();
            FForm.ProcessMessages();
            if (J <= FIdx) continue;
            if (!ReadCustomer(J, head.data())) continue;
            ++FCustomers;
            if (!ConvertCustomer(J, head.data())) return false;
        }
        if (FCustomers == 0 && FIdx == 0 && FRecords > 1)
            MessageService().ShowMessage(
                TMsgDlgType::mtWarning, "None of the " + std::to_string(FRecords - 1) + " records after the first in " +
                                            FReader->CustomerFile() +
                                            " is a customer that can be converted: nothing was converted.");
        return true;
    }

    // Converts the customer whose head record is J: one client (found by phone or new) and one
    // quote, saved in one step whose beginning and end Converion.ini records.
    bool ConvertCustomer(int64_t J, const uint8_t* Head) {
        TkvyQDBQuoteData quote;
        std::unique_ptr<TCustInfo> client = CreateRecord<TCustInfo>();
        const std::string phone = Trim(quenby::Text(Head, quenby::cust::Phone));
        if (!phone.empty() && phone != "(___) ___-____") {
            const int32_t id = FClients->Find(phone);
            if (id > 0) {
                auto loaded = FApp->ClientAccess()->LoadClient(id);
                if (!loaded || loaded->ClientID() != id)
                    throw Exception("Client " + std::to_string(id) + ", found by the phone number " + phone +
                                    " of customer record " + std::to_string(J) + ", could not be loaded.");
                client = std::move(loaded);
            }
        }
        FConverter->FillClient(Head, *client);
        quote.Client().Assign(*client);
        FLog->Line("Customer:  " + quenby::Text(Head, quenby::cust::FirstName) + ", " +
                   quenby::Text(Head, quenby::cust::LastName));
        FConverter->FillQuote(J, quote);
        if (FConverter->ChainCut()) {
            ++FCutChains;
            FLog->Line("  Customer record " + std::to_string(J) + " has more than " + std::to_string(quenby::MaxChain) +
                       " vehicle records; the records after record " + std::to_string(FReader->ChainLast()) +
                       " were not converted.");
        }
        quote.QuoteInformation().SetQuoteUUID(NewQuoteUUID());
        FIni->WriteString(Section, PendingKey,
                          std::to_string(J) + ";" + std::to_string(FQuoteFloor) + ";" + std::to_string(FClientFloor));

        if (!FApp->QuoteAccess()->SaveQuote(&quote)) {
            // The library has shown why. Later customers wait, so that the next run
            // starts with this one and none is converted twice.
            MessageService().ShowMessage(
                TMsgDlgType::mtError,
                "Customer record " + std::to_string(J) +
                    " could not be saved. The conversion stops here and continues with this customer "
                    "when it is run again.");
            FFailed = true;
            return false;
        }
        const int32_t clientId = quote.Client().ClientID();
        if (clientId > FClientFloor) AppendClientId(FQuotePath, clientId);
        FQuoteFloor = std::max(FQuoteFloor, quote.QuoteInformation().QuoteID());
        FClientFloor = std::max(FClientFloor, clientId);
        FIni->WriteInteger(Section, "Idx", static_cast<int>(J));
        return true;
    }

    void FinishRun(bool Ended) {
        std::error_code ec;
        fs::remove(FMarker, ec);
        if (Ended) {
            FIni->WriteInteger(Section, "Idx", 0);
            FIni->WriteBool(Section, "Done", true);
        }
    }

    // Frees the run's objects, the newest first, and closes the progress window.
    void Close() {
        MessageService().SetDefaultCursor();
        if (FApp && FClients) {
            try {
                FApp->QuoteAccess()->Close();
            } catch (...) {}
        }
        FClients.reset();
        FConverter.reset();
        FReader.reset();
        FIni.reset();
        FLog.reset();
        FApp.reset();
        FForm.CloseWindow();
    }

    ISplash& FSplash;
    IProgressWindow& FForm;
    const TAppFactory& FMakeApp;
    const std::chrono::steady_clock::time_point FStarted;

    TAppInfoPtr<TTessarinApp> FApp;
    std::unique_ptr<TConversionLog> FLog;
    std::unique_ptr<TIniFile> FIni;
    std::unique_ptr<TVBQuenbyDB> FReader;
    std::unique_ptr<TCustomerConverter> FConverter;
    std::unique_ptr<TClientLookup> FClients;
    std::map<std::string, int32_t> FCities;
    std::string FQuotePath, FAutoPath, FLocation, FMarker;
    int64_t FRecords = 0;
    int64_t FIdx = 0;
    TPending FPending;
    int32_t FQuoteFloor = 0;
    int32_t FClientFloor = 0;
    int FCutChains = 0;
    int FCustomers = 0;
    bool FFailed = false;
};

}  // namespace

bool ConvertDatabase(ISplash& Splash, IProgressWindow& Form, const TAppFactory& MakeApp) {
    return TConversionRun(Splash, Form, MakeApp).Run();
}
