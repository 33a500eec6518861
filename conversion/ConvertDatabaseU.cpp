#include "conversion/ConvertDatabaseU.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "appshell/qdbBinding.h"
#include "conversion/CleanDatabaseU.h"
#include "conversion/ConversionLock.h"
#include "conversion/ConvertCustomer.h"
#include "conversion/vbquenby.h"
#include "platform/AgencyFiles.h"
#include "platform/FileWrite.h"
#include "platform/FixedFolders.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"
#include "platform/NumberedCopies.h"
#include "platform/PathText.h"
#include "platform/Paths.h"
#include "platform/SharedFile.h"
#include "platform/SystemInfo.h"
#include "quotedb/Custlob.h"
#include "quotedb/Schema.h"
#include "quotedb/Tsstruct.h"
#include "quotedb/qdbItemDef.h"
#include "ratingmodel/Ratebook.h"
#include "ratingmodel/Rtbooks.h"
#include "tables/Cbdb.h"
#include "tables/SaveTransaction.h"
#include "tables/TableLease.h"
#include "tables/TblFix.h"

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

void MakeBackupFolder(const std::vector<std::pair<std::string, std::string>>& Sources, const std::string& Target) {
    const std::string target = ExcludeTrailingPathDelimiter(NormalizePath(Target));
    const std::string partial = target + ".partial";
    std::string error;
    // Whatever stands at the work name (a copy cut short, a link or folder someone else made)
    // goes first.
    if (!SafeRemoveTree(partial, &error)) throw Exception("Cannot make the backup folder \"" + target + "\": " + error);
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) return;
    for (const auto& [source, sub] : Sources)
        CleanupCopyFolder(source, IncludeTrailingPathDelimiter(partial + "/" + sub));
    if (!SafeMakeFolders(partial, &error) || !SafeRename(partial, target, &error))
        throw Exception("Cannot make the backup folder \"" + target + "\": " + error);
}

TRunBackups MakeRunBackup(const std::vector<std::pair<std::string, std::string>>& Sources, const std::string& Base) {
    const std::string base = ExcludeTrailingPathDelimiter(NormalizePath(Base));
    const std::string folder = ExtractFilePath(base);
    const std::string stem = ExtractFileName(base);
    std::vector<TNumberedCopy> earlier;
    std::string error;
    const std::string name = NextNumberedCopyName(folder, stem, &error);
    if (name.empty() || !ListNumberedCopies(folder, stem, &earlier, &error))
        throw Exception("Cannot make the backup folder \"" + base + "\": " + error);
    MakeBackupFolder(Sources, folder + name);
    TRunBackups made;
    made.ThisRun = IncludeTrailingPathDelimiter(folder + name);
    if (!earlier.empty()) made.Oldest = IncludeTrailingPathDelimiter(folder + earlier.front().Name);
    return made;
}

std::string ElapsedText(double Seconds) {
    const long s = static_cast<long>(Seconds);
    return std::to_string(s / 3600) + ":" + std::to_string(s / 60 % 60) + ":" + std::to_string(s % 60);
}

std::string DurationText(double Seconds) {
    const long s = static_cast<long>(Seconds);
    if (s < 1) return "less than a second";
    auto count = [](long n, const char* unit) { return std::to_string(n) + " " + unit + (n == 1 ? "" : "s"); };
    if (s < 60) return count(s, "second");
    if (s < 3600) return count(s / 60, "minute") + (s % 60 ? " " + count(s % 60, "second") : "");
    return count(s / 3600, "hour") + (s / 60 % 60 ? " " + count(s / 60 % 60, "minute") : "");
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
    TTableLease table(DB, Name, Path, TTableAccess::ReadWrite);
    Use(*table);
    table.Close();
}

}  // namespace

std::vector<TMadeClient> ReadClientList(const std::string& QuotePath) {
    std::vector<TMadeClient> out;
    // Read through the agency-file layer: a link (say to /dev/zero), a pipe or a file far
    // larger than any agency's list is refused, naming the file, and stops the conversion.
    const std::string file = NormalizePath(QuotePath + ClientListName);
    std::string text, error;
    if (!SafeReadFile(file, &text, kClientListBudget, &error)) {
        if (errno == ENOENT) return out;
        throw Exception(error);
    }
    std::istringstream in(text);
    text = std::string();
    std::string line;
    while (std::getline(in, line)) {
        if (out.size() >= kClientListEntries)
            throw Exception("Cannot read file \"" + file + "\". It lists more than the " +
                            std::to_string(kClientListEntries) + " clients such a list may have.");
        // A line cut short by a stop in the middle of its write has no name field.
        const size_t t1 = line.find('\t');
        const size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
        if (t2 == std::string::npos) continue;
        const std::string rec = line.substr(0, t1), id = line.substr(t1 + 1, t2 - t1 - 1);
        if (rec.empty() || id.empty() || rec.find_first_not_of("0123456789") != std::string::npos ||
            id.find_first_not_of("0123456789") != std::string::npos || rec.size() > 12 || id.size() > 9)
            continue;
        out.push_back({std::stoll(rec), static_cast<int32_t>(std::stol(id)), line.substr(t2 + 1)});
    }
    return out;
}

void AppendClientList(const std::string& QuotePath, const std::vector<TMadeClient>& Clients) {
    if (Clients.empty()) return;
    const std::string file = NormalizePath(QuotePath + ClientListName);
    std::string why;
    TOwnedFd fd(OpenForAppend(file, &why));
    if (!fd.Valid()) throw Exception(why);
    std::string lines;
    for (const TMadeClient& c : Clients)
        lines += std::to_string(c.Record) + "\t" + std::to_string(c.ClientID) + "\t" + c.Name + "\n";
    const bool ok = WriteAll(fd.Get(), lines) && SyncOpenFile(fd.Get());
    const int err = errno;
    fd.Reset();
    if (!ok) throw Exception("Cannot write \"" + file + "\": " + std::strerror(err));
}

void ResetProgress(TIniFile& Ini, bool Done, bool Deleting) {
    // Each write replaces the file whole, so the order decides what a stop in between
    // leaves: a finished run writes Done first (it then reads as finished, with keys the
    // next run ignores); a cleanup clears the progress first (while Deleting stays set, the
    // next run goes on with the cleanup).
    auto progress = [&] {
        Ini.WriteInteger(Section, "Idx", 0);
        for (const char* key : {SavingKey, BatchKey, PendingKey, DeletingQuoteKey})
            if (Ini.ValueExists(Section, key)) Ini.DeleteKey(Section, key);
    };
    if (!Done) progress();
    Ini.WriteBool(Section, "Done", Done);
    Ini.WriteBool(Section, "Deleting", Deleting);
    if (Done) progress();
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
        FFd.Reset(OpenForAppend(File, &why));
        if (!FFd.Valid()) throw Exception("Cannot open the conversion log. " + why);
    }
    void Line(const std::string& Text) {
        if (!WriteAll(FFd.Get(), Text + "\n")) throw Exception("Cannot write the conversion log.");
    }

private:
    TOwnedFd FFd;
};

// The table of clients opened for look-ups by phone.
class TClientLookup {
public:
    TClientLookup(TCBDatabase& DB, const std::string& QuotePath)
        : FTable(DB, "Client.DBF", QuotePath, TTableAccess::ReadWrite) {}
    int32_t Find(const std::string& Phone) {
        if (!FTable->Seek(Phone, "PhoneIdx")) return -1;
        return FTable->GetLongField("ClientID");
    }

private:
    TTableLease FTable;
};

// The time of day, "hh:mm:ss", for the log's lines of a run.
std::string ClockTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// A new identity of the form the quote table keeps ("{8-4-4-4-12}" hexadecimal digits).
std::string NewQuoteUUID() {
    uint8_t b[16] = {};
    if (!RandomBytes(b, sizeof b)) throw Exception("No random bytes for a quote identity.");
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

// The customer whose save was begun and not known to have ended.
struct TSaving {
    int64_t Record = 0;
    std::string QuoteUUID;  // empty: a save begun by an older version, whose quote is unknown
    int32_t ClientID = 0;   // the stored client the quote went to; 0: a new one
};

TSaving ReadSaving(TIniFile& Ini) {
    TSaving s;
    const std::string text = Ini.ReadString(Section, SavingKey, "");
    const size_t a = text.find(';');
    const size_t b = a == std::string::npos ? a : text.find(';', a + 1);
    if (b != std::string::npos) {
        try {
            s.Record = std::stoll(text.substr(0, a));
            s.QuoteUUID = text.substr(a + 1, b - a - 1);
            s.ClientID = static_cast<int32_t>(std::stol(text.substr(b + 1)));
        } catch (...) {
            return {};
        }
        return s;
    }
    // The older form names the record and the largest ids before its save. Those ids say
    // nothing about whose rows lie above them (the agency's programs keep saving), so only
    // the record is taken: the customer is converted again, into its client when one is found.
    std::istringstream in(Ini.ReadString(Section, PendingKey, ""));
    if (!(in >> s.Record)) return {};
    return s;
}

std::string CustomerName(const uint8_t* Head) {
    return Trim(quenby::Text(Head, quenby::cust::FirstName)) + " " + Trim(quenby::Text(Head, quenby::cust::LastName));
}

// One run of the conversion, step by step.
class TConversionRun {
public:
    TConversionRun(ISplash& Splash, IProgressWindow& Form, const TAppFactory& MakeApp, int RemovedBefore,
                   int BatchSaves)
        : FBatchSaves(BatchSaves > 0 ? BatchSaves : TSaveBatch::kDefaultChanges),
          FSplash(Splash),
          FForm(Form),
          FMakeApp(MakeApp),
          FStarted(std::chrono::steady_clock::now()),
          FRemovedBefore(RemovedBefore) {}

    bool Run() {
        if (!FSplash.SplashVisible()) FSplash.ShowSplash();
        try {
            Start();
            OpenOldData();
            OpenLog();
            ShowWindow();
            Backup();
            PrepareTables();
            ReadMadeClients();
            OpenQuoteDatabase();
            const bool ended = ConvertAll();
            FinishRun(ended);
        } catch (const std::exception& e) {
            Close();
            MessageService().ShowMessage(TMsgDlgType::mtError, e.what());
            return false;
        }
        Close();
        if (!FSummary.empty()) {
            std::fputs(FSummary.c_str(), stdout);
            std::fflush(stdout);
            FForm.ShowSummary(FSummary);
        }
        if (FCutChains > 0)
            MessageService().ShowMessage(
                TMsgDlgType::mtWarning, std::to_string(FCutChains) + " customer(s) had more vehicle records than the " +
                                            std::to_string(quenby::MaxChain) +
                                            " a quote keeps; the records left out are named in " + FQuotePath +
                                            LogName + ".");
        return !FFailed;
    }

private:
    double Seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - FStarted).count();
    }
    std::string Elapsed() const { return ElapsedText(Seconds()); }

    // The application object and the folders; nothing is changed yet.
    void Start() {
        FApp = FMakeApp();
        FLock = TakeConversionLock(IncludeTrailingPathDelimiter(FApp->QuotePath()));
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
        FSaving = ReadSaving(*FIni);
        FStoppedBatch = FIni->ReadBool(Section, "Done", false) ? "" : FIni->ReadString(Section, BatchKey, "");
        // A save that Idx already names ended; what is left is a stale key.
        if (FSaving.Record <= FIdx || FIni->ReadBool(Section, "Done", false)) FSaving = {};
        const int64_t last = std::max<int64_t>(FIdx, FSaving.Record);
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
    // FNameless tells a customer left out for want of a name from a record that is no
    // customer at all (a vehicle record of a longer chain, an unused slot).
    bool ReadCustomer(int64_t J, uint8_t* Head) {
        FNameless = false;
        if (TVBQuenbyDB::ReadRecordAt(*FReader->CustomerStream(), J, Head) < quenby::CustomerRecordSize) return false;
        if (!quenby::IsHeadRecord(Head, J)) return false;
        FNameless = Trim(quenby::Text(Head, quenby::cust::FirstName)).empty() &&
                    Trim(quenby::Text(Head, quenby::cust::LastName)).empty();
        return !FNameless;
    }

    void OpenLog() {
        FLog = std::make_unique<TConversionLog>(NormalizePath(FQuotePath + LogName));
        FLog->Line(" ");
        FLog->Line("Db Conversion " + DateToStr(Today()) + " " + ClockTime());
        FLog->Line(" ");
    }

    void ShowWindow() {
        FSplash.HideSplash();
        FForm.SetLabel("");
        FForm.SetElapsedText("");
        FForm.ShowWindow();
        FForm.ProcessMessages();
    }

    // Every folder the conversion writes, copied whole before the run's first change, a
    // resumed run's too. No copy is ever replaced: each run copies into the next numbered
    // folder beside the earlier ones.
    void Backup() {
        std::vector<std::pair<std::string, std::string>> sources{{FQuotePath, ""}};
        if (NormalizePath(FAutoPath) != NormalizePath(FQuotePath))
            sources.emplace_back(FAutoPath, PathFileName(ExcludeTrailingPathDelimiter(FAutoPath)));
        FBackups = MakeRunBackup(sources, ExcludeTrailingPathDelimiter(FQuotePath) + "Backup/");
        // Said at once, so that a run that fails later still names its copy.
        std::istringstream lines(BackupText());
        for (std::string line; std::getline(lines, line);) FLog->Line(line);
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

    // The customers of this agency converted before, each with the client made for it.
    void ReadMadeClients() {
        for (const TMadeClient& c : ReadClientList(FQuotePath)) FMadeClients[c.Record] = c;
        SettleStoppedBatch();
        if (FSaving.Record > 0 && FSaving.Record <= FIdx) FSaving = {};
        if (FSaving.Record > 0) {
            FIdx = std::max<int64_t>(FIdx, FSaving.Record - 1);
            if (FSaving.QuoteUUID.empty())
                FLog->Line("  The last run stopped while saving customer record " + std::to_string(FSaving.Record) +
                           "; it is converted again. A quote that run may have begun for it is left as it is.");
        }
    }

    // The batch of saves a stopped run left (BatchKey): the customers whose quotes are there
    // (a commit is whole, so they are the first ones of the list) count as converted; the
    // others are converted again.
    void SettleStoppedBatch() {
        if (FStoppedBatch.empty()) return;
        std::vector<TSaving> entries;
        std::istringstream in(FStoppedBatch);
        for (std::string item; in >> item;) {
            const size_t a = item.find(';'), b = a == std::string::npos ? a : item.find(';', a + 1);
            if (b == std::string::npos) continue;
            try {
                entries.push_back({std::stoll(item.substr(0, a)), item.substr(a + 1, b - a - 1),
                                   static_cast<int32_t>(std::stol(item.substr(b + 1)))});
            } catch (...) {}
        }
        std::map<std::string, int32_t> clientOf;  // quote identity -> its client
        for (const TSaving& e : entries) clientOf[e.QuoteUUID] = -1;
        UseTable(*FApp->DB(), "Quote.DBF", FQuotePath, [&](TCBTable& t) {
            if (!t.GetFieldInfoByName("QuoteUUID")) return;
            t.SetSortOrder("");
            for (t.First(); !t.Eof(); t.Next()) {
                if (t.RecordDeleted()) continue;
                const auto it = clientOf.find(Trim(t.GetStringField("QuoteUUID")));
                if (it != clientOf.end()) it->second = t.GetLongField("CustID");
            }
        });
        int64_t last = 0;
        std::vector<TMadeClient> made;
        std::vector<uint8_t> head(quenby::CustomerRecordSize);
        for (const TSaving& e : entries) {
            const int32_t client = clientOf[e.QuoteUUID];
            if (client < 0) break;
            last = e.Record;
            if (e.ClientID != 0 || !ReadCustomer(e.Record, head.data())) continue;
            const TMadeClient c{e.Record, client, CustomerName(head.data())};
            const auto known = FMadeClients.find(c.Record);
            if (known != FMadeClients.end() && known->second.ClientID == c.ClientID) continue;
            made.push_back(c);
            FMadeClients[c.Record] = c;
        }
        AppendClientList(FQuotePath, made);
        FIni->Update([&] {
            if (last > FIdx) FIni->WriteInteger(Section, "Idx", static_cast<int>(last));
            FIni->DeleteKey(Section, BatchKey);
        });
        if (last > FIdx) {
            FLog->Line("  The last run stopped after saving customer records up to " + std::to_string(last) +
                       "; they are not converted again.");
            FIdx = last;
        }
        FStoppedBatch.clear();
    }

    // The quote database is open before the first look-up, so that a client found by phone
    // is loaded (and not created a second time). The saves go in batches, each committed
    // whole; a batch that cannot begin leaves each save committed on its own.
    void OpenQuoteDatabase() {
        FClients = std::make_unique<TClientLookup>(*FApp->DB(), FQuotePath);
        ProgramQdb::Procs().qdbOpen();
        BeginBatch();
        MessageService().SetBusyCursor();
        FForm.SetLabel("Automatic Backup");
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
            if (FForm.CancelRequested() && ConfirmQuit(FForm, static_cast<double>(FRecords), "converted")) {
                CommitBatch();  // what was saved before the quit is kept
                return false;
            }
            FForm.StepBy(1);
            FForm.SetLabel("Data Conversion");
            FForm.SetElapsedText(Elapsed());
            FForm.Repaint();
            FForm.ProcessMessages();
            if (J <= FIdx) continue;
            if (!ReadCustomer(J, head.data())) {
                if (FNameless) ++FSkippedNameless;
                continue;
            }
            ++FCustomers;
            if (!ConvertCustomer(J, head.data())) return false;
            ++FConverted;
        }
        if (!CommitBatch()) return false;
        if (FCustomers == 0 && FIdx == 0 && FRecords > 1)
            MessageService().ShowMessage(
                TMsgDlgType::mtWarning, "None of the " + std::to_string(FRecords - 1) + " records after the first in " +
                                            FReader->CustomerFile() +
                                            " is a customer that can be converted: nothing was converted.");
        return true;
    }

    // The live quote row whose identity is UUID: its quote id and client id, or {0, 0}.
    std::pair<int32_t, int32_t> QuoteByIdentity(const std::string& UUID) {
        std::pair<int32_t, int32_t> found{0, 0};
        UseTable(*FApp->DB(), "Quote.DBF", FQuotePath, [&](TCBTable& t) {
            if (!t.GetFieldInfoByName("QuoteUUID")) return;
            t.SetSortOrder("");
            for (t.First(); !t.Eof(); t.Next())
                if (!t.RecordDeleted() && Trim(t.GetStringField("QuoteUUID")) == UUID)
                    found = {t.GetLongField("QuoteID"), t.GetLongField("CustID")};
        });
        return found;
    }

    // A live client that no live quote names and whose stored fields are those a new
    // client of this customer gets: what a save stopped after writing the client row and
    // before the quote row leaves. 0 when there is none.
    int32_t ClientLeftBy(const TCustInfo& Made) {
        std::set<int32_t> withQuotes;
        UseTable(*FApp->DB(), "Quote.DBF", FQuotePath, [&](TCBTable& t) {
            t.SetSortOrder("");
            for (t.First(); !t.Eof(); t.Next())
                if (!t.RecordDeleted()) withQuotes.insert(t.GetLongField("CustID"));
        });
        std::set<int32_t> made;
        for (const auto& [record, c] : FMadeClients) made.insert(c.ClientID);
        int32_t found = 0;
        UseTable(*FApp->DB(), "Client.DBF", FQuotePath, [&](TCBTable& t) {
            t.SetSortOrder("");
            for (t.First(); !t.Eof() && found == 0; t.Next()) {
                if (t.RecordDeleted()) continue;
                const int32_t id = t.GetLongField("ClientID");
                if (id <= 0 || withQuotes.count(id) || made.count(id)) continue;
                auto same = [&](const char* field, const std::string& value) {
                    return Trim(t.GetStringField(field)) == Trim(value);
                };
                if (same("First", Made.FirstName()) && same("Last", Made.LastName()) && same("Street", Made.Street()) &&
                    same("City", Made.City()) && same("Zip", Made.Zip()) && same("Phone", Made.Phone()))
                    found = id;
            }
        });
        return found;
    }

    // Loads client Id when it is live; nullptr when it is gone.
    std::unique_ptr<TCustInfo> LiveClient(int32_t Id) {
        if (Id <= 0) return nullptr;
        bool live = false;
        UseTable(*FApp->DB(), "Client.DBF", FQuotePath, [&](TCBTable& t) {
            t.SetSortOrder("");
            for (t.First(); !t.Eof() && !live; t.Next()) live = !t.RecordDeleted() && t.GetLongField("ClientID") == Id;
        });
        if (!live) return nullptr;
        auto loaded = FApp->ClientAccess()->LoadClient(Id);
        if (!loaded || loaded->ClientID() != Id)
            throw Exception("Client " + std::to_string(Id) + " could not be loaded.");
        return loaded;
    }

    // Converts the customer whose head record is J: one client (the one made for it by an
    // earlier run, one found by phone, or new) and one quote, saved into the batch under way;
    // Converion.ini counts it converted once that batch is committed (CommitBatch).
    bool ConvertCustomer(int64_t J, const uint8_t* Head) {
        const std::string phone = Trim(quenby::Text(Head, quenby::cust::Phone));
        // A client of this batch is not yet in the table the phone is looked up in.
        if (FBatchPhones.count(phone) && !(CommitBatch() && BeginBatch())) return false;
        TkvyQDBQuoteData quote;
        std::unique_ptr<TCustInfo> client;
        // The save of this customer that a stop cut short, if any.
        const bool resumed = J == FSaving.Record;
        const TSaving stopped = resumed ? FSaving : TSaving{};
        std::string uuid = stopped.QuoteUUID;
        int32_t quoteId = 0;
        // Whether the client is one this conversion made (now or in the stopped save).
        bool madeByUs = false;
        if (!uuid.empty()) {
            // The quote row was written: it is saved again whole, with its client.
            const auto [id, clientId] = QuoteByIdentity(uuid);
            if (id > 0) {
                quoteId = id;
                client = LiveClient(clientId);
                if (!client)
                    throw Exception("The client " + std::to_string(clientId) + " of the quote " + std::to_string(id) +
                                    ", begun for customer record " + std::to_string(J) + ", is missing.");
                madeByUs = stopped.ClientID == 0;
            }
        }
        const std::string name = CustomerName(Head);
        if (!client) {
            const auto made = FMadeClients.find(J);
            if (made != FMadeClients.end() && made->second.Name == name) client = LiveClient(made->second.ClientID);
        }
        if (!client && resumed && stopped.ClientID == 0) {
            // The stopped save may have written the new client and not its quote.
            auto probe = CreateRecord<TCustInfo>();
            FConverter->FillClient(Head, *probe);
            if (const int32_t left = ClientLeftBy(*probe)) {
                client = LiveClient(left);
                madeByUs = client != nullptr;
            }
        }
        if (!client && !phone.empty() && phone != "(___) ___-____") {
            const int32_t id = FClients->Find(phone);
            if (id > 0) {
                client = FApp->ClientAccess()->LoadClient(id);
                if (!client || client->ClientID() != id)
                    throw Exception("Client " + std::to_string(id) + ", found by the phone number " + phone +
                                    " of customer record " + std::to_string(J) + ", could not be loaded.");
            }
        }
        if (!client) {
            client = CreateRecord<TCustInfo>();
            madeByUs = true;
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
        if (uuid.empty()) uuid = NewQuoteUUID();
        quote.QuoteInformation().SetQuoteUUID(uuid);
        if (quoteId > 0) quote.QuoteInformation().SetQuoteID(quoteId);
        // On disk before the commit that makes the save durable (before the save itself when
        // each save commits on its own): a stop after that commit finds the customer again by
        // the quote's identity. A client this conversion made is noted as 0 ("made here").
        const int32_t savingClient = madeByUs ? 0 : client->ClientID();
        FBatchText +=
            (FBatchText.empty() ? "" : " ") + std::to_string(J) + ";" + uuid + ";" + std::to_string(savingClient);
        if (!FBatching) FIni->WriteString(Section, BatchKey, FBatchText);

        if (!FApp->QuoteAccess()->SaveQuote(&quote)) {
            // The library has shown why. The customers before it are kept; later ones
            // wait, so that the next run starts with this one and none is converted twice.
            if (!CommitBatch()) return false;
            MessageService().ShowMessage(
                TMsgDlgType::mtError,
                "Customer record " + std::to_string(J) +
                    " could not be saved. The conversion stops here and continues with this customer "
                    "when it is run again.");
            FFailed = true;
            return false;
        }
        (quoteId > 0 ? FQuotesCompleted : FQuotesMade)++;
        (madeByUs ? FClientsMade : FClientsKept)++;
        FBatch.push_back({J, quote.Client().ClientID(), madeByUs ? name : std::string(), madeByUs});
        if (!phone.empty() && phone != "(___) ___-____") FBatchPhones.insert(phone);
        const bool due =
            static_cast<int>(FBatch.size()) >= FBatchSaves ||
            std::chrono::steady_clock::now() - FBatchBegan >= std::chrono::milliseconds(TSaveBatch::kDefaultMs);
        if (FBatching && !due) return true;
        return CommitBatch() && BeginBatch();
    }

    // One customer of the batch under way, saved and not yet committed.
    struct TBatchEntry {
        int64_t Record = 0;
        int32_t ClientID = 0;
        std::string Name;
        bool Made = false;  // the client is one this conversion made
    };

    // The conversion commits its batches itself, so that it writes what a batch holds
    // (BatchKey) once, just before its commit.
    bool BeginBatch() {
        FBatching =
            FApp->QuoteAccess()->BeginBatch(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max());
        if (!FBatching) FLog->Line("  The saves are committed one by one (a batch of saves could not begin).");
        FBatchBegan = std::chrono::steady_clock::now();
        return true;
    }

    // Commits the batch under way and ends it; false (shown) when the commit failed.
    bool CommitBatch() {
        if (FBatching) {
            if (!FBatchText.empty()) FIni->WriteString(Section, BatchKey, FBatchText);
            FBatching = false;
            if (!FApp->QuoteAccess()->EndBatch()) return BatchFailed();
        }
        RecordBatch();
        return true;
    }

    bool BatchFailed() {
        FFailed = true;
        const std::string first = FBatch.empty() ? std::string("the last one") : std::to_string(FBatch.front().Record);
        MessageService().ShowMessage(TMsgDlgType::mtError,
                                     "The customers saved since the last commit could not be committed. The "
                                     "conversion stops here and continues with customer record " +
                                         first + " when it is run again.");
        return false;
    }

    // The batch is committed: its customers count as converted from now on.
    void RecordBatch() {
        std::vector<TMadeClient> made;
        for (const TBatchEntry& e : FBatch) {
            if (!e.Made) continue;
            const auto known = FMadeClients.find(e.Record);
            if (known != FMadeClients.end() && known->second.ClientID == e.ClientID) continue;
            made.push_back({e.Record, e.ClientID, e.Name});
            FMadeClients[e.Record] = made.back();
        }
        AppendClientList(FQuotePath, made);
        FIni->Update([&] {
            if (!FBatch.empty()) FIni->WriteInteger(Section, "Idx", static_cast<int>(FBatch.back().Record));
            for (const char* key : {BatchKey, SavingKey})
                if (FIni->ValueExists(Section, key)) FIni->DeleteKey(Section, key);
        });
        FSaving = {};
        FBatch.clear();
        FBatchPhones.clear();
        FBatchText.clear();
    }

    // Where this run's copy of the agency's quote folder is, and the oldest copy still kept:
    // one line or two. Copies may have been removed by hand, so neither is called the agency
    // before any import.
    std::string BackupText() const {
        const std::string made = "Backup of the quote folder made before this run: " + FBackups.ThisRun +
                                 " (the agency as it was before this run).";
        if (FBackups.Oldest.empty()) return made;
        return made + "\nThe oldest backup kept, made before an earlier run, is in " + FBackups.Oldest + ".";
    }

    // What this run did, for the log (with the date and time), standard output and the screen.
    std::string Summary(bool Ended) const {
        std::string text = std::string(Ended ? "Conversion finished" : "Conversion stopped") + " on " +
                           DateToStr(Today()) + " at " + ClockTime() + " after " + DurationText(Seconds()) + ".\n";
        if (FRemovedBefore > 0)
            text +=
                "Imported quotes removed first, as the conversion was run again: " + std::to_string(FRemovedBefore) +
                ".\n";
        if (FIdx > 0) text += "Customer records up to " + std::to_string(FIdx) + " were converted by an earlier run.\n";
        text += "Customers read: " + std::to_string(FCustomers + FSkippedNameless) + " of the " +
                std::to_string(FRecords > 1 ? FRecords - 1 : 0) + " records in " + FReader->CustomerFile() + ".\n";
        text += "Converted: " + std::to_string(FConverted) + " (quotes made: " + std::to_string(FQuotesMade);
        if (FQuotesCompleted > 0) text += ", begun by a stopped run and completed: " + std::to_string(FQuotesCompleted);
        text += "; clients made: " + std::to_string(FClientsMade) +
                ", existing clients used: " + std::to_string(FClientsKept) + ").\n";
        text += "Skipped: " + std::to_string(FSkippedNameless) + " (customers without a name).\n";
        text += BackupText() + "\n";
        if (FCutChains > 0)
            text += "Converted without some vehicles: " + std::to_string(FCutChains) +
                    " (more vehicle records than a quote keeps; named in " + FQuotePath + LogName + ").\n";
        return text;
    }

    void FinishRun(bool Ended) {
        const std::string summary = Summary(Ended);
        std::istringstream lines(summary);
        for (std::string line; std::getline(lines, line);) FLog->Line(line);
        FSummary = summary;
        // A marker left behind only makes the next run resume, which finds nothing to do.
        SafeRemoveFile(FMarker, nullptr);
        // A finished run keeps no resume state: a later run must not take anything saved
        // since for a stopped save of this one.
        if (Ended) ResetProgress(*FIni, true, false);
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
        FLock.reset();
        FForm.CloseWindow();
    }

    const int FBatchSaves;  // saves a commit at most
    ISplash& FSplash;
    IProgressWindow& FForm;
    const TAppFactory& FMakeApp;
    const std::chrono::steady_clock::time_point FStarted;
    const int FRemovedBefore;
    bool FNameless = false;
    int64_t FSkippedNameless = 0, FConverted = 0, FQuotesMade = 0, FQuotesCompleted = 0, FClientsMade = 0,
            FClientsKept = 0;
    std::string FSummary;

    TAppInfoPtr<TTessarinApp> FApp;
    std::unique_ptr<TConversionLog> FLog;
    std::unique_ptr<TIniFile> FIni;
    std::unique_ptr<TVBQuenbyDB> FReader;
    std::unique_ptr<TCustomerConverter> FConverter;
    std::unique_ptr<TClientLookup> FClients;
    std::map<std::string, int32_t> FCities;
    std::string FQuotePath, FAutoPath, FLocation, FMarker;
    TRunBackups FBackups;
    int64_t FRecords = 0;
    int64_t FIdx = 0;
    TSaving FSaving;
    std::string FStoppedBatch;  // the BatchKey a stopped run left
    std::vector<TBatchEntry> FBatch;
    std::set<std::string> FBatchPhones;
    std::string FBatchText;  // BatchKey as written
    bool FBatching = false;  // a batch is open (else each save commits on its own)
    std::chrono::steady_clock::time_point FBatchBegan;
    std::map<int64_t, TMadeClient> FMadeClients;
    TConversionLockPtr FLock;
    int FCutChains = 0;
    int FCustomers = 0;
    bool FFailed = false;
};

}  // namespace

bool ConvertDatabase(ISplash& Splash, IProgressWindow& Form, const TAppFactory& MakeApp, int RemovedBefore,
                     int BatchSaves) {
    return TConversionRun(Splash, Form, MakeApp, RemovedBefore, BatchSaves).Run();
}
