#include "reports/ledrow/SampleAgency.h"

#include <filesystem>
#include <fstream>
#include <random>

#include "foundation/GenRoutines.h"
#include "platform/DynLib.h"
#include "quotedb/Custlob.h"
#include "quotedb/DremmetExports.h"
#include "quotedb/Schema.h"
#include "quotedb/Tsstruct.h"
#include "quotedb/qdbItemDef.h"
#include "tables/Cbdb.h"

namespace {

void CreateTable(TCBDatabase& DB, const std::string& Folder, const std::string& Name,
                 const std::vector<TFieldInfo>& Fields, const std::vector<TSchemaTag>& Tags) {
    TTableHolder holder(&DB);
    holder.FTable->FPath = Folder;
    holder.FTable->FName = Name;
    for (const auto& f : Fields) holder.AddFieldToTable(f.FName, f.FType, f.FLen, f.FDec);
    for (const auto& t : Tags) holder.AddTag(t.Name, t.Expression, t.Filter, t.Unique, t.Descending);
    if (!DB.CreateTableWithoutAdding(holder)) throw std::runtime_error("could not create " + Folder + Name);
}

}  // namespace

bool MakeSampleAgency(const std::string& Root, const std::string& LibraryFolder, int QuoteCount, std::string& Error) {
    const std::string data = Root + "Data/";
    const std::string quotes = data + "Quotes/";
    try {
        std::filesystem::create_directories(quotes);
        {
            auto db = TCBDatabase::Make();
            for (const TSchemaTable& t : SchemaCatalog()) {
                std::vector<TFieldInfo> fields;
                for (const TSchemaField& f : t.Fields)
                    fields.push_back(TFieldInfo{f.Name, f.Type, f.Width, f.Decimals});
                CreateTable(*db, quotes, t.FileName, fields, std::vector<TSchemaTag>(t.Tags.begin(), t.Tags.end()));
            }
            CreateTable(*db, data, "Users.dbf", {{"Key", 'N', 10}, {"FName", 'C', 30}, {"LName", 'C', 30}},
                        {{"KEYTAG", "Key", "", false, false}});
            CreateTable(*db, data, "Company.dbf",
                        {{"ID", 'C', 10}, {"NAME", 'C', 60}, {"NAIC_Auto", 'C', 10}, {"NAIC_Home", 'C', 10}},
                        {{"KEYTAG", "ID", "", false, false}});
            const char* staff[][2] = {{"Sam", "Smith"}, {"Jo", "Jones"}, {"Pat", "Reyes"}, {"Lee", "Okafor"}};
            int32_t alias = 0;
            TCBTable* users = db->AddTable("Users.dbf", data, true, alias);
            if (!users) throw std::runtime_error("could not open " + data + "Users.dbf");
            for (int i = 0; i < 4; ++i) {
                if (!users->AppendRecord()) throw std::runtime_error("could not add to " + data + "Users.dbf");
                users->SetLongField(i + 1, "Key");
                users->SetStringField(staff[i][0], "FName");
                users->SetStringField(staff[i][1], "LName");
                users->UnlockRecord();
            }
            users->Flush();
        }
        std::ofstream(data + "RM_Definitions.xml", std::ios::binary)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RM_Definitions>\n<Lookups_List>\n"
               "<Lookup><Name>Written</Name>"
               "<Item><Code>1</Code><Desc>Yes</Desc></Item><Item><Code>2</Code><Desc>No</Desc></Item></Lookup>\n"
               "<Lookup><Name>LeadSource</Name><Item><Code>5</Code><Desc>Referral</Desc></Item>"
               "<Item><Code>21</Code><Desc>Online Leads</Desc></Item></Lookup>\n"
               "<Lookup><Name>DeclinationReason</Name><Item><Code>7</Code><Desc>Price</Desc></Item></Lookup>\n"
               "</Lookups_List>\n</RM_Definitions>\n";
    } catch (const std::exception& e) {
        Error = e.what();
        return false;
    }

    TDynLib lib;
    TDremmetProcs p;
    std::string missing;
    if (!lib.Load(kDremmetLibraryFile, LibraryFolder) || !lib.Bind(DremmetBindings(p), &missing)) {
        Error = "libDremmet.so could not be loaded from " + LibraryFolder + ": " + lib.LastError();
        return false;
    }
    p.InitQDB(data, quotes, 1);
    p.qdbOpen();
    const char* first[] = {"Ann", "Bob", "Cy", "Dana", "Eli", "Fay", "Gus", "Hana", "Ivan", "June", "Kai", "Lena"};
    const char* last[] = {"Adams", "Baker",  "Carter",   "Dunn", "Evans",  "Fisher",   "Garcia", "Hughes",
                          "Ito",   "Jensen", "Kowalski", "Lund", "Moreau", "Nakamura", "Olsen",  "Price"};
    const char* companies[] = {"Acme Mutual", "Granite State Ins", "Harbor Casualty", "Northfield", "Summit Indemnity"};
    const char* states[] = {"NH", "MA", "VT", "ME"};
    // The lines the quote database keeps line details for, and quotes without a line.
    const TRateBookType lines[] = {rtHomeowners,   rtPersonalAuto, rtPersonalAuto, rtHomeowners,
                                   rtDwellingFire, rtPLUmbrella,   rtNone};
    std::mt19937 rnd(20260315);
    const int clients = std::max(1, QuoteCount / 3);
    int made = 0;
    const TDateTime today = static_cast<int>(Now());
    for (int c = 0; c < clients && made < QuoteCount; ++c) {
        const int perClient = 1 + static_cast<int>(rnd() % 5);
        int32_t clientID = 0;
        std::unique_ptr<TkvyQDBQuoteData> firstQuote;
        for (int k = 0; k < perClient && made < QuoteCount; ++k, ++made) {
            auto q = CreateQuoteData();
            TQuoteInfo& i = q->QuoteInformation();
            const TRateBookType lob = lines[rnd() % std::size(lines)];
            i.SetLOB(lob);
            i.SetState(states[rnd() % std::size(states)]);
            i.SetCompany(companies[rnd() % std::size(companies)]);
            i.SetDescription(std::string("Sample quote ") + std::to_string(made + 1));
            i.SetEffective(today + static_cast<int>(rnd() % 90));
            i.SetAgencyContact(1 + static_cast<int>(rnd() % 4));
            i.MarketDetails().SetWrittenStatus(static_cast<int>(rnd() % 3));  // 0: not said
            i.SetPolicyStatus(static_cast<int>(rnd() % 4));
            if (lob == rtHomeowners) {
                q->HomeInfo().FYearBuilt = 1950 + static_cast<int>(rnd() % 70);
                q->HomeInfo().FDwelling = 150000 + static_cast<int>(rnd() % 40) * 10000;
            }
            if (clientID == 0) {
                q->Client().SetClientID(0);
                q->Client().SetFirstName(first[rnd() % std::size(first)]);
                q->Client().SetLastName(last[rnd() % std::size(last)]);
                q->Client().SetCity("Keene");
                q->Client().SetState(i.State());
            } else {
                q->Client().Assign(firstQuote->Client());
            }
            p.qdbSaveQuote(q.get());
            if (q->QuoteInformation().QuoteID() <= 0) {
                Error = "The quote database refused sample quote " + std::to_string(made + 1);
                p.qdbClose();
                p.CleanupQDB(quotes, 0);
                return false;
            }
            if (clientID == 0) {
                clientID = q->Client().ClientID();
                firstQuote = std::move(q);
            }
        }
    }
    p.qdbClose();
    p.CleanupQDB(quotes, 0);
    return true;
}
