#include "conversion/ConvertDatabaseU.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "appshell/qdbBinding.h"
#include "conversion/ConvertCustomer.h"
#include "conversion/vbquenby.h"
#include "platform/FileWrite.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"
#include "platform/Paths.h"
#include "platform/SharedFile.h"
#include "quotedb/Custlob.h"
#include "quotedb/Tsstruct.h"
#include "quotedb/qdbItemDef.h"
#include "ratingmodel/Ratebook.h"
#include "ratingmodel/Rtbooks.h"
#include "tables/Cbdb.h"

namespace fs = std::filesystem;

namespace conversion {

TAppFactory ProductAppFactory() {
    return [] { return TTessarinApp::Create(TTsProgram::Conversion); };
}

void CleanupCopyFolder(const std::string& Source, const std::string& Target) {
    const std::string from = LocatePath(Source);
    const std::string to = NormalizePath(Target);
    if (!DirectoryExists(to) && !ForceDirectories(to)) throw Exception("Cannot create folder \"" + Target + "\".");
    for (const auto& entry : fs::directory_iterator(from)) {
        if (!entry.is_regular_file()) continue;
        std::error_code ec;
        fs::copy_file(entry.path(), fs::path(to) / entry.path().filename(), fs::copy_options::overwrite_existing, ec);
        if (ec) throw Exception("Cannot copy \"" + entry.path().string() + "\": " + ec.message());
    }
}

std::string ElapsedText(double Seconds) {
    const long s = static_cast<long>(Seconds);
    return std::to_string(s / 3600) + ":" + std::to_string(s / 60 % 60) + ":" + std::to_string(s % 60);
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

// Opens a table of the quote folder for Use, closes it after and takes it off the database
// either way.
template <class F>
void UseTable(TCBDatabase& DB, const std::string& Name, const std::string& QuotePath, F&& Use) {
    int32_t alias = 0;
    TCBTable* table = DB.AddTable(Name, QuotePath, true, alias);
    try {
        Use(*table);
    } catch (...) {
        DB.RemoveTable(alias);
        throw;
    }
    table->Close();
    DB.RemoveTable(alias);
}

// A run stopped between saving a customer's quote and writing its number leaves that
// customer pending; when its quote is in the table it counts as converted.
bool PendingQuoteSaved(TCBDatabase& DB, const std::string& QuotePath, const std::string& UUID) {
    if (UUID.empty()) return false;
    bool found = false;
    UseTable(DB, "Quote.DBF", QuotePath, [&](TCBTable& quote) {
        if (quote.GetFieldInfoByName("QuoteUUID"))
            for (quote.First(); !quote.Eof() && !found; quote.Next())
                found = !quote.RecordDeleted() && Trim(quote.GetStringField("QuoteUUID")) == UUID;
    });
    return found;
}

void PrepareTables(TCBDatabase& DB, const std::string& QuotePath) {
    UseTable(DB, "Quote.DBF", QuotePath, [](TCBTable& quote) { quote.PackAndReindex(); });
    UseTable(DB, "Client.DBF", QuotePath, [](TCBTable& client) {
        if (!client.GetTagInfoByName("PhoneIdx")) {
            TTagInfo tag;
            tag.FName = "PhoneIdx";
            tag.FExpression = "Phone";
            client.AddTag(tag);
        }
        client.PackAndReindex();
    });
}

}  // namespace

void ConvertDatabase(ISplash& Splash, IProgressWindow& Form, const TAppFactory& MakeApp) {
    const auto started = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return ElapsedText(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    };
    if (!Splash.SplashVisible()) Splash.ShowSplash();

    TAppInfoPtr<TTessarinApp> app;
    std::unique_ptr<TConversionLog> log;
    std::unique_ptr<TIniFile> ini;
    std::unique_ptr<TVBQuenbyDB> reader;
    std::unique_ptr<TClientLookup> clients;
    // Frees the run's objects, the newest first, and closes the progress window.
    auto finish = [&] {
        MessageService().SetDefaultCursor();
        clients.reset();
        reader.reset();
        ini.reset();
        log.reset();
        app.reset();
        Form.CloseWindow();
    };
    try {
        app = MakeApp();
        Form.ProcessMessages();
        const std::string quotePath = IncludeTrailingPathDelimiter(app->QuotePath());
        std::string location = TIniFile("Tessarin.ini").ReadString("Version Info", "Location", "");
        if (!location.empty()) location = IncludeTrailingPathDelimiter(NormalizePath(location));

        log = std::make_unique<TConversionLog>(NormalizePath(quotePath + LogName));
        log->Line(" ");
        log->Line("Db Conversion " + DateToStr(Today()));
        log->Line(" ");
        ini = std::make_unique<TIniFile>(quotePath + IniName);
        int idx = ini->ReadInteger(Section, "Idx", 0);

        Splash.HideSplash();
        Form.SetProgressText("");
        Form.SetElapsedText("");
        Form.ShowWindow();
        Form.ProcessMessages();

        // A resumed run keeps the copy made before its first customer was converted.
        const std::string backup = ExcludeTrailingPathDelimiter(quotePath) + "Backup/";
        if (idx <= 0 || !DirectoryExists(NormalizePath(backup))) CleanupCopyFolder(quotePath, backup);

        const std::string marker = NormalizePath(quotePath + MarkerName);
        if (!FileExists(marker)) std::ofstream(marker, std::ios::binary);

        PrepareTables(*app->DB(), quotePath);
        const int pending = ini->ReadInteger(Section, "Pending", 0);
        if (pending > idx && PendingQuoteSaved(*app->DB(), quotePath, ini->ReadString(Section, "PendingUUID", ""))) {
            idx = pending;
            ini->WriteInteger(Section, "Idx", idx);
        }

        reader = std::make_unique<TVBQuenbyDB>(location + "WinCust.dat", false);
        reader->OpenDriverIndex(location + "DRIVINDX.DAT", false);

        std::map<std::string, int32_t> cities;
        if (TCities* list = app->RateBookList()->GetStateCities("MA", rtPersonalAuto)) {
            list->Load();
            for (int i = 0; i < list->Count(); ++i) {
                const TCity* c = list->GetCityByIndex(i);
                cities.emplace(UpperCase(Trim(c->Name)), c->ID);
            }
        }
        TCustomerConverter converter(*reader, location, std::move(cities),
                                     [&](const std::string& s) { app->AddAppLogEntry(s); });

        MessageService().SetBusyCursor();
        Form.SetProgressText("Automatic Backup");
        Form.SetElapsedText(elapsed());
        Form.Repaint();

        const int64_t records = reader->CustomerStream()->RecordCount();
        Form.SetMaximum(static_cast<int>(std::max<int64_t>(records - 1, 0)));
        Form.SetPosition(1);
        clients = std::make_unique<TClientLookup>(*app->DB(), quotePath);

        bool finished = true;
        std::vector<uint8_t> head(quenby::CustomerRecordSize);
        for (int64_t J = 2; J <= records; ++J) {
            if (Form.QuitRequested() && ConfirmQuit(Form, static_cast<double>(records), "converted")) {
                finished = false;
                break;
            }
            Form.StepBy(1);
            Form.SetProgressText("Data Conversion");
            Form.SetElapsedText(elapsed());
            Form.Repaint();
            Form.ProcessMessages();
            if (J <= idx) continue;

            if (TVBQuenbyDB::ReadRecordAt(*reader->CustomerStream(), J, head.data()) < quenby::CustomerRecordSize)
                continue;
            if (!quenby::IsHeadRecord(head.data(), J)) continue;
            if (Trim(quenby::Text(head.data(), 6, 15)).empty() && Trim(quenby::Text(head.data(), 21, 15)).empty())
                continue;

            TkvyQDBQuoteData quote;
            std::unique_ptr<TCustInfo> client = CreateRecord<TCustInfo>();
            const std::string phone = Trim(quenby::Text(head.data(), 92, 15));
            if (!phone.empty() && phone != "(___) ___-____") {
                const int32_t id = clients->Find(phone);
                if (id > 0) {
                    auto loaded = app->ClientAccess()->LoadClient(id);
                    if (loaded && loaded->ClientID() == id) client = std::move(loaded);
                }
            }
            converter.FillClient(head.data(), *client);
            quote.Client().Assign(*client);
            log->Line("Customer:  " + quenby::Text(head.data(), 6, 15) + ", " + quenby::Text(head.data(), 21, 15));
            converter.FillQuote(J, quote);
            const std::string uuid = NewQuoteUUID();
            quote.QuoteInformation().SetQuoteUUID(uuid);
            ini->WriteString(Section, "PendingUUID", uuid);
            ini->WriteInteger(Section, "Pending", static_cast<int>(J));

            if (!app->QuoteAccess()->SaveQuote(&quote)) {
                // The library has shown why. Later customers wait, so that the next run
                // starts with this one and none is converted twice.
                MessageService().ShowMessage(
                    TMsgDlgType::mtError,
                    "Customer record " + std::to_string(J) +
                        " could not be saved. The conversion stops here and continues with this customer "
                        "when it is run again.");
                finished = false;
                break;
            }
            ini->WriteInteger(Section, "Idx", static_cast<int>(J));
        }

        std::error_code ec;
        fs::remove(marker, ec);
        if (finished) {
            ini->WriteInteger(Section, "Idx", 0);
            ini->WriteBool(Section, "Done", true);
        }
    } catch (const std::exception& e) {
        finish();
        MessageService().ShowMessage(TMsgDlgType::mtError, e.what());
        return;
    }
    finish();
}
