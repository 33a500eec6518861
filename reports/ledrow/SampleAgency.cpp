/*
 * Builds a whole sample agency on disk for the report writer: the Data and Quotes folders, empty
 * quote tables from the schema catalog, staff and company tables, the definition and start-up
 * files, rating plan tables, a customer file in the older auto program's fixed-record form, and a
 * table of Massachusetts auto towns. The quote library is then loaded and bound, and QuoteCount
 * random quotes are saved through it inside one batch, grouped under clients. After the library is
 * closed, RedateQuotes spreads the save dates back over two years and counts the rows, and that
 * count must equal QuoteCount. PointConversionAt separately records the older program's folder in
 * the settings file, unless a location is already set there.
 */
#include "reports/ledrow/SampleAgency.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>

#include "foundation/GenRoutines.h"
#include "platform/CodePage.h"
#include "platform/DynLib.h"
#include "platform/FileWrite.h"
#include "platform/AgencyFiles.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "quotedb/Custlob.h"
#include "quotedb/DremmetExports.h"
#include "quotedb/Schema.h"
#include "quotedb/Tsstruct.h"
#include "quotedb/qdbItemDef.h"
#include "ratingmodel/Ratebook.h"
#include "ratingmodel/RatingTables.h"
#include "tables/Cbdb.h"
#include "tables/TableLease.h"

namespace {

// Makes Folder and each missing folder above it; raises with the message naming the folder.
void MakeFolders(const std::string& Folder) {
    std::string error;
    if (!SafeMakeFolders(Folder, &error)) throw std::runtime_error(error);
}

void CreateTable(TCBDatabase& DB, const std::string& Folder, const std::string& Name,
                 const std::vector<TFieldInfo>& Fields, const std::vector<TSchemaTag>& Tags) {
    // The holder gathers the path, name, fields and tags first. The table is only made on disk
    // when CreateTableWithoutAdding runs, and it is not left open in DB.
    TTableHolder holder(&DB);
    holder.Table()->SetPath(Folder);
    holder.Table()->SetName(Name);
    for (const auto& f : Fields) holder.AddFieldToTable(f.FName, f.FType, f.FLen, f.FDec);
    for (const auto& t : Tags) holder.AddTag(t.Name, t.Expression, t.Filter, t.Unique, t.Descending);
    if (!DB.CreateTableWithoutAdding(holder)) throw std::runtime_error("could not create " + Folder + Name);
}

// A whole file written under a temporary name and renamed into place.
void WriteFile(const std::string& Path, const std::string& Bytes) {
    TFileReplacement file(Path);
    // The mode is set on the temporary file before anything is written, so the file renamed into
    // place already has it. The message carries errno from whichever step failed.
    if (!file.IsOpen() || ::fchmod(file.Fd(), NewFileMode()) != 0 || !file.Write(Bytes) || !file.Commit())
        throw std::runtime_error("could not write " + Path + ": " + std::strerror(errno));
}

// Appends rows to a table made here; each row is filled by Fill.
template <class F>
void AddRows(TCBDatabase& DB, const std::string& Folder, const std::string& Name, int Count, F Fill) {
    TTableLease t(DB, Name, Folder, TTableAccess::ReadWrite);
    // Each row is appended, filled and unlocked before the next one. A failed append stops the
    // whole run, and rows added before it stay in the table.
    for (int i = 0; i < Count; ++i) {
        if (!t->AppendRecord()) throw std::runtime_error("could not add a row to " + Folder + Name);
        Fill(*t, i);
        t->UnlockRecord();
    }
    t->Flush();
    t.Close();
}

// The start-up files of the agency: the account id beside Data/, the agency profile, and in
// Data/ the quote folder definition, the rating definition, the account file and the
// rate-book definition of New Hampshire (homeowners, personal auto and dwelling fire in use)
// with a plan table for each of its rate books.
void WriteStartUpFiles(TCBDatabase& DB, const std::string& Root, const std::string& Data) {
    // The account id 100 is the same as LongACTId in AcctFile.xml below.
    WriteFile(Root + "T5_USER.ver", "[General]\nLongACTID=100\n");
    WriteFile(Root + "Brennick.Ini",
              "[Agency Info]\nName=Sample Insurance Agency\nStreet=12 Main St\nCity=Keene\nState=NH\n"
              "Zip=03431\nPhone=(603) 555-0100\n");
    WriteFile(Data + "qtfolder.def", "[Main Location]\nDistinctLobPaths=0\n");
    WriteFile(Data + "RatingDef.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RatingDef>\n"
              "<Homeowners><RatingValues/></Homeowners>\n<DwellingFire><RatingValues/></DwellingFire>\n"
              "</RatingDef>\n");
    WriteFile(Data + "AcctFile.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Accounts><Account><KVY><LongACTId>100</LongACTId>"
              "<Company>Sample Insurance Agency</Company><City>Keene</City><GroupACTId></GroupACTId>"
              "<GroupLOCId>L1</GroupLOCId><GroupID></GroupID></KVY></Account></Accounts>\n");
    // The NH paths in Books.st (Home, Auto, Fire, relative to the data folder) are the folders
    // made under Data/NH/ below.
    WriteFile(Data + "Books.st",
              "[Books]\n1=0\n2=2\n3=4\n[States]\n1=NH\n[NH]\nStatePath=%Relative%\\NH\\\n"
              "Homeowners=%Relative%\\Home\\\nHomeownersInUse=1\n"
              "PersonalAuto=%Relative%\\Auto\\\nPersonalAutoInUse=1\n"
              "DwellingFire=%Relative%\\Fire\\\nDwellingFireInUse=1\n");
    const TDateTime since = EncodeDate(2024, 1, 1);
    const std::string nh = Data + "NH/";
    // Homeowners and dwelling fire each get a PlanPro2 table, plus a UserData table in User/.
    // Personal auto gets only a PlanProf table, and its User folder is left empty.
    for (const char* line : {"Home/", "Fire/"}) {
        const std::string folder = nh + line;
        MakeFolders(folder + "User");
        CreateRatingTable(DB, TRatingTableKind::PlanPro2, folder);
        CreateRatingTable(DB, TRatingTableKind::UserData, folder + "User/");
        // Plan IDs and CompanyIDs 1 and 2 are the same numbers as the first two IDs written into
        // Company.dbf.
        AddRows(DB, folder, RatingTableFileName(TRatingTableKind::PlanPro2), 2, [&](TCBTable& t, int i) {
            t.SetStringField(i == 0 ? "Granite State Standard" : "Harbor Casualty Select", "Desc");
            t.SetDateField(since, "Date");
            t.SetLongField(i + 1, "ID");
            t.SetLongField(i + 1, "CompanyID");
            t.SetLongField(1, "Active");
        });
    }
    MakeFolders(nh + "Auto/User");
    CreateRatingTable(DB, TRatingTableKind::PlanProf, nh + "Auto/");
    AddRows(DB, nh + "Auto/", RatingTableFileName(TRatingTableKind::PlanProf), 2, [&](TCBTable& t, int i) {
        t.SetStringField(i == 0 ? "Acme Mutual Auto" : "Summit Indemnity Auto", "Desc");
        t.SetDateField(since, "EffDate");
        t.SetLongField(i + 1, "ID");
        t.SetLongField(i + 1, "CompanyID");
        t.SetBooleanField(true, "Active");
    });
}

// ---------------------------------------------------------------- older auto program

// A fixed-width text field of an old record: Windows-1252, zero-padded.
void PutText(std::string& Rec, int Offset, int Size, const std::string& Value) {
    // The value is cut after conversion, so Size counts bytes, not characters. A shorter value
    // leaves the rest of the field as the zeros the record starts with: a 10-byte city in the
    // 20-byte field at 61 leaves bytes 71 to 80 zero.
    const std::string bytes = Utf8ToCp1252(Value).substr(0, static_cast<size_t>(Size));
    std::copy(bytes.begin(), bytes.end(), Rec.begin() + Offset);
}

void PutWord(std::string& Rec, int Offset, int Value) {
    // Stores the low 16 bits with the low byte first. For example, 2015 is 0x07DF, so it is stored
    // as 0xDF then 0x07.
    Rec[static_cast<size_t>(Offset)] = static_cast<char>(Value & 0xFF);
    Rec[static_cast<size_t>(Offset) + 1] = static_cast<char>((Value >> 8) & 0xFF);
}

// The customer file of the older auto program: a blank first record, then one record per
// customer, each the start of its own chain.
void WriteOldAutoData(const std::string& Folder) {
    MakeFolders(Folder);
    struct Customer {
        const char *First, *Last, *Street, *City, *Zip, *Phone, *Born;
        int Year;
    } const customers[] = {
        {"Alice", "Morrow", "4 Pine St", "Salem", "01970", "(978) 555-0101", "03/14/68", 2012},
        {"Brian", "Castle", "77 Elm St", "Lynn", "01901", "(781) 555-0102", "11/02/75", 2015},
        {"Carmen", "Diaz", "9 Harbor Rd", "Gloucester", "01930", "(978) 555-0103", "06/21/81", 2018},
        {"Derek", "Olsen", "120 Main St", "Beverly", "01915", "(978) 555-0104", "01/09/59", 2010},
        {"Erin", "Walsh", "3 Bridge St", "Salem", "01970", "(978) 555-0105", "09/30/90", 2019},
        {"Frank", "Nguyen", "58 Oak Ave", "Peabody", "01960", "(978) 555-0106", "05/17/72", 2014},
    };
    // The file starts with one all-zero 804-byte record, so six customers make 7 × 804 = 5628
    // bytes.
    std::string bytes(804, '\0');
    for (const Customer& c : customers) {
        std::string rec(804, '\0');
        PutText(rec, 6, 15, c.First);
        PutText(rec, 21, 15, c.Last);
        PutText(rec, 36, 25, c.Street);
        PutText(rec, 61, 20, c.City);
        PutText(rec, 81, 2, "MA");
        PutText(rec, 83, 9, c.Zip);
        PutText(rec, 92, 15, c.Phone);
        PutText(rec, 132, 8, c.Born);
        PutWord(rec, 340, c.Year);
        PutWord(rec, 784, 1);  // the start of a chain
        PutWord(rec, 786, 1);
        bytes += rec;
    }
    WriteFile(Folder + "WinCust.dat", bytes);
}

// ---------------------------------------------------------------- quotes

struct TSampleNames {
    const char* const* Items;
    size_t Count;
    // Picks by modulo, so Count must not be zero. Every pool below is picked from this way,
    // directly or through Pick, and none may be empty.
    const char* Pick(std::mt19937& Rnd) const { return Items[Rnd() % Count]; }
};

const char* const kFirst[] = {"Ann", "Bob", "Cy", "Dana", "Eli", "Fay", "Gus", "Hana", "Ivan", "June", "Kai", "Lena"};
const char* const kLast[] = {"Adams", "Baker",  "Carter",   "Dunn", "Evans",  "Fisher",   "Garcia", "Hughes",
                             "Ito",   "Jensen", "Kowalski", "Lund", "Moreau", "Nakamura", "Olsen",  "Price"};
const char* const kCompanies[] = {"Acme Mutual", "Granite State Ins", "Harbor Casualty", "Northfield",
                                  "Summit Indemnity"};
const char* const kStates[] = {"NH", "MA", "VT", "ME"};
const char* const kCities[] = {"Keene", "Concord", "Nashua", "Salem", "Burlington", "Portland"};
const char* const kMakes[][2] = {{"Toyota", "Prius"},   {"Honda", "Civic"},  {"Ford", "F-150"},
                                 {"Subaru", "Outback"}, {"Toyota", "Camry"}, {"Chevrolet", "Malibu"}};

void AddAutoDetails(TkvyQDBQuoteData& Q, std::mt19937& Rnd, TDateTime Today) {
    // Each quote gets 1 to 3 drivers and 1 to 2 vehicles.
    const int drivers = 1 + static_cast<int>(Rnd() % 3);
    const int vehicles = 1 + static_cast<int>(Rnd() % 2);
    for (int d = 1; d <= drivers; ++d) {
        auto item = std::make_unique<TkvyQDBAutoDriverItem>();
        item->FID = d;
        item->FFirstName = TSampleNames{kFirst, std::size(kFirst)}.Pick(Rnd);
        item->FLastName = Q.Client().LastName();
        // Drivers are born 17 to 66 years of 365 days back, and are licensed 17 such years after
        // birth.
        item->FBirthDate = Today - 365 * (17 + static_cast<int>(Rnd() % 50));
        item->FLicenseDate = item->FBirthDate + 365 * 17;
        // The number after "S" has eight digits, from 10000000 to 99999998.
        item->FLicenseNo = "S" + std::to_string(10000000 + Rnd() % 89999999);
        item->FGender = static_cast<int32_t>(Rnd() % 2);
        item->FMaritalStatus = static_cast<int32_t>(Rnd() % 2);
        item->FGoodStudent = Rnd() % 5 == 0;
        Q.AddDriverItem(std::move(item));
        // About one driver in four gets a violation, dated up to 999 days back and tied to that
        // driver's FID.
        if (Rnd() % 4 == 0) {
            auto v = std::make_unique<TkvyQDBAutoViolationItem>();
            v->FDriverID = d;
            v->FViolation = 1 + static_cast<int32_t>(Rnd() % 3);
            v->FDate = Today - static_cast<int>(Rnd() % 1000);
            v->FCode = "SPD";
            v->FDescription = "Speeding";
            v->FAmount = 150;
            Q.AddViolationItem(std::move(v));
        }
    }
    for (int v = 1; v <= vehicles; ++v) {
        auto item = std::make_unique<TkvyQDBAutoVehicleItem>();
        const auto* make = kMakes[Rnd() % std::size(kMakes)];
        item->FID = v;
        item->FMake = make[0];
        item->FModel = make[1];
        // Model years run from 2005 to 2024, and the VIN suffix has ten digits starting at
        // 1000000000.
        item->FYear = 2005 + static_cast<int32_t>(Rnd() % 20);
        item->FVIN = "1SAMPLE" + std::to_string(1000000000 + Rnd() % 899999999);
        // Only the one model this check names is marked hybrid.
        item->FHybrid = std::string(make[1]) == "Prius";
        item->FMileage = 5000 + static_cast<int32_t>(Rnd() % 15000);
        // The principal operator is any of the quote's drivers, numbered from 1 like the driver
        // FIDs.
        item->FPrincipalOperator = 1 + static_cast<int32_t>(Rnd() % drivers);
        Q.AddVehicleItem(std::move(item));
        // Every vehicle gets coverages 1, 2 and 3, carrying the vehicle's FID.
        for (int cov : {1, 2, 3}) {
            auto c = std::make_unique<TkvyQDBAutoCoverageItem>();
            c->FID = v;
            c->FCovID = cov;
            c->FValue = cov == 1 ? "100/300" : cov == 2 ? "50000" : "500";
            Q.AddCoverageItem(std::move(c));
        }
        auto u = std::make_unique<TkvyQDBAutoUsageItem>();
        // Vehicles go to drivers in turn. FVehicleNumber counts from 0 while FID counts from 1, so
        // with two drivers, vehicle FID 2 has number 1 and driver 2.
        u->FDriverID = 1 + static_cast<int32_t>((v - 1) % drivers);
        u->FVehicleNumber = v - 1;
        u->FOperated = true;
        Q.AddUsageItem(std::move(u));
    }
}

void AddHomeDetails(TkvyQDBQuoteData& Q, std::mt19937& Rnd, TDateTime Today) {
    // Year built runs from 1900 to 2019, and the dwelling from 150000 to 540000 in steps of 10000.
    Q.HomeInfo().FYearBuilt = 1900 + static_cast<int>(Rnd() % 120);
    Q.HomeInfo().FDwelling = 150000 + static_cast<int>(Rnd() % 40) * 10000;
    // About one home in three gets a loss, dated 200 to 1699 days back, with an amount from 1000
    // to 10750 in steps of 250.
    if (Rnd() % 3 == 0) {
        auto loss = std::make_unique<TkvyQDBHomeLossItem>();
        loss->FDate = Today - 200 - static_cast<int>(Rnd() % 1500);
        loss->FType = Rnd() % 2 ? "Water" : "Wind";
        loss->FCode = "L" + std::to_string(1 + Rnd() % 9);
        loss->FAmount = 1000 + static_cast<double>(Rnd() % 40) * 250;
        loss->FCATLoss = Rnd() % 5 == 0;
        Q.AddLossItem(std::move(loss));
    }
}

// The quote database stamps every save with today; the sample's quotes were saved over the
// last two years, so their save and create dates are set afterwards in the quote table.
// Answers the number of live rows the table holds.
int RedateQuotes(const std::string& Quotes, const std::map<int32_t, TDateTime>& Saved) {
    auto db = TCBDatabase::Make();
    TTableLease t(*db, "Quote.DBF", Quotes, TTableAccess::ReadWrite);
    int live = 0;
    // Every row is walked, deleted ones too, and only undeleted rows are counted. A deleted row
    // whose QuoteID is in Saved is still redated.
    for (t->First(); !t->Eof(); t->Next()) {
        if (!t->RecordDeleted()) ++live;
        const auto it = Saved.find(t->GetLongField("QuoteID"));
        if (it == Saved.end()) continue;
        // The row has to be locked before its fields are set. It is unlocked again before moving
        // on.
        if (!t->LockRecord()) throw std::runtime_error("could not lock a row of " + Quotes + "Quote.DBF");
        t->SetDateField(it->second, "SaveDate");
        t->SetDateField(it->second, "CreateDate");
        t->UnlockRecord();
    }
    t->Flush();
    t.Close();
    return live;
}

}  // namespace

bool MakeSampleAgency(const std::string& Root, const std::string& LibraryFolder, int QuoteCount,
                      TSampleAgencyResult& Result, std::string& Error) {
    const std::string data = Root + "Data/";
    const std::string quotes = data + "Quotes/";
    // Result starts from zero counts, so a failed run reports no clients or quotes. Files already
    // made by then stay on disk.
    Result = TSampleAgencyResult();
    Result.OldAutoFolder = Root + "Quenby/";
    try {
        // This also makes Root and Data, which every later step writes into.
        MakeFolders(quotes);
        auto db = TCBDatabase::Make();
        for (const TSchemaTable& t : SchemaCatalog()) {
            std::vector<TFieldInfo> fields;
            for (const TSchemaField& f : t.Fields) fields.push_back(TFieldInfo{f.Name, f.Type, f.Width, f.Decimals});
            CreateTable(*db, quotes, t.FileName, fields, std::vector<TSchemaTag>(t.Tags.begin(), t.Tags.end()));
        }
        CreateTable(*db, data, "Users.dbf", {{"Key", 'N', 10}, {"FName", 'C', 30}, {"LName", 'C', 30}},
                    {{"KEYTAG", "Key", "", false, false}});
        CreateTable(*db, data, "Company.dbf",
                    {{"ID", 'C', 10}, {"NAME", 'C', 60}, {"NAIC_Auto", 'C', 10}, {"NAIC_Home", 'C', 10}},
                    {{"KEYTAG", "ID", "", false, false}});
        // Staff keys 1 to 4 are the range that SetAgencyContact picks from below.
        const char* staff[][2] = {{"Sam", "Smith"}, {"Jo", "Jones"}, {"Pat", "Reyes"}, {"Lee", "Okafor"}};
        AddRows(*db, data, "Users.dbf", 4, [&](TCBTable& t, int i) {
            t.SetLongField(i + 1, "Key");
            t.SetStringField(staff[i][0], "FName");
            t.SetStringField(staff[i][1], "LName");
        });
        // Company IDs are written as the text "1" to "5", in the order of kCompanies.
        AddRows(*db, data, "Company.dbf", static_cast<int>(std::size(kCompanies)), [&](TCBTable& t, int i) {
            t.SetStringField(std::to_string(i + 1), "ID");
            t.SetStringField(kCompanies[i], "NAME");
        });
        // The Written codes 1 and 2 here are the written-status values 1 and 2 given to the quotes
        // below.
        WriteFile(data + "RM_Definitions.xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RM_Definitions>\n<Lookups_List>\n"
                  "<Lookup><Name>Written</Name>"
                  "<Item><Code>1</Code><Desc>Yes</Desc></Item><Item><Code>2</Code><Desc>No</Desc></Item></Lookup>\n"
                  "<Lookup><Name>LeadSource</Name><Item><Code>5</Code><Desc>Referral</Desc></Item>"
                  "<Item><Code>21</Code><Desc>Online Leads</Desc></Item></Lookup>\n"
                  "<Lookup><Name>DeclinationReason</Name><Item><Code>7</Code><Desc>Price</Desc></Item></Lookup>\n"
                  "</Lookups_List>\n</RM_Definitions>\n");
        WriteStartUpFiles(*db, Root, data);
        WriteOldAutoData(Result.OldAutoFolder);
        // The Massachusetts auto towns, which the conversion gives the old customers' cities from.
        const char* const towns[] = {"Beverly", "Gloucester", "Lynn", "Peabody", "Salem"};
        // Every city in the old customer file is in this list. City_ID runs from 1 to 5.
        CreateRatingTable(*db, TRatingTableKind::Cities, data, TCities::MAPersonalAutoTableName);
        AddRows(*db, data, TCities::MAPersonalAutoTableName, static_cast<int>(std::size(towns)),
                [&](TCBTable& t, int i) {
                    t.SetLongField(i + 1, "City_ID");
                    t.SetStringField("MA", "State");
                    t.SetStringField(towns[i], "Name");
                });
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
    // Once bound, the quote library stays loaded for the life of the process, as in every
    // host: what it set up for itself stays reachable to its end.
    ::dlopen(lib.FilePath().c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    // The library is given the data and quote folders before the quote database is opened.
    // Everything after this point must close it and call CleanupQDB on every path.
    p.InitQDB(data, quotes, 1);
    p.qdbOpen();
    // Bulk work: the saves go in batches, each committed whole (a sample cut short is made again).
    p.qdbBeginBatch(0, 0);
    // The lines the quote database keeps line details for, and quotes without a line.
    const TRateBookType lines[] = {rtHomeowners,   rtPersonalAuto, rtPersonalAuto, rtHomeowners,
                                   rtDwellingFire, rtPLUmbrella,   rtNone};
    // A fixed seed gives the same sequence of draws on every run. The dates still depend on today.
    std::mt19937 rnd(20260315);
    const TDateTime today = Today();
    std::map<int32_t, TDateTime> saved;
    int made = 0;
    while (made < QuoteCount) {
        // Quotes come in groups of 1 to 5 per client, and the last group is cut short when
        // QuoteCount is reached.
        const int perClient = 1 + static_cast<int>(rnd() % 5);
        int32_t clientID = 0;
        std::unique_ptr<TkvyQDBQuoteData> firstQuote;
        for (int k = 0; k < perClient && made < QuoteCount; ++k, ++made) {
            auto q = CreateQuoteData();
            TQuoteInfo& i = q->QuoteInformation();
            const TRateBookType lob = lines[rnd() % std::size(lines)];
            // Saved some day of the last two years, effective within two months of that,
            // for a year (personal auto: six months).
            const TDateTime savedOn = today - static_cast<int>(rnd() % 730);
            const TDateTime effective = savedOn + static_cast<int>(rnd() % 60);
            const int term = lob == rtPersonalAuto ? 6 : 12;
            int y = 0, m = 0, d = 0;
            DecodeDate(effective, y, m, d);
            // Adds the term in months and carries into the year. For example, effective in
            // November with a 6-month term: m = 17, y goes up by 1, and m becomes 5. A day that
            // month lacks, such as the 31st, fails to encode, and then term × 30 days are added
            // instead.
            m += term;
            y += (m - 1) / 12;
            m = (m - 1) % 12 + 1;
            TDateTime expiration = 0;
            if (!TryEncodeDate(y, m, d, expiration)) expiration = effective + term * 30;
            i.SetLOB(lob);
            i.SetState(kStates[rnd() % std::size(kStates)]);
            i.SetCompany(kCompanies[rnd() % std::size(kCompanies)]);
            i.SetDescription(std::string("Sample quote ") + std::to_string(made + 1));
            i.SetEffective(effective);
            i.SetExpiration(expiration);
            i.SetPolicyPeriod(term);
            i.SetAgencyContact(1 + static_cast<int>(rnd() % 4));
            const int written = static_cast<int>(rnd() % 3);  // 0: not said, 1: written, 2: not written
            i.MarketDetails().SetWrittenStatus(written);
            i.SetPolicyStatus(static_cast<int>(rnd() % 4));
            // Only written quotes get a policy number.
            if (written == 1) i.SetPolicyNum("P" + std::to_string(100000 + made));
            // The first quote of a group makes a new client, with ID 0 and random details. Later
            // quotes copy the client of the first one, which after its save carries the client ID
            // the database gave it.
            if (clientID == 0) {
                q->Client().SetClientID(0);
                q->Client().SetFirstName(kFirst[rnd() % std::size(kFirst)]);
                q->Client().SetLastName(kLast[rnd() % std::size(kLast)]);
                q->Client().SetCity(kCities[rnd() % std::size(kCities)]);
                q->Client().SetState(i.State());
            } else {
                q->Client().Assign(firstQuote->Client());
            }
            if (lob == rtPersonalAuto) AddAutoDetails(*q, rnd, today);
            if (lob == rtHomeowners || lob == rtDwellingFire) AddHomeDetails(*q, rnd, today);
            p.qdbSaveQuote(q.get());
            bool committed = false;
            // A save counts as refused when no positive QuoteID came back or the batch step
            // failed. Quotes already committed stay in the database.
            if (q->QuoteInformation().QuoteID() <= 0 || !p.qdbBatchDone(&committed)) {
                Error = "The quote database refused sample quote " + std::to_string(made + 1);
                p.qdbClose();
                p.CleanupQDB(quotes, 0);
                return false;
            }
            saved[q->QuoteInformation().QuoteID()] = savedOn;
            if (clientID == 0) {
                clientID = q->Client().ClientID();
                // The first quote is kept alive only so the rest of its group can copy its client.
                firstQuote = std::move(q);
                ++Result.Clients;
            }
        }
    }
    // The last, partial batch is committed before closing. Its result is checked only after the
    // library has been cleaned up.
    const bool committed = p.qdbEndBatch();
    p.qdbClose();
    p.CleanupQDB(quotes, 0);
    if (!committed) {
        Error = "The quote database could not commit the last sample quotes";
        return false;
    }
    try {
        // Runs after the library has closed the quote table, through a table opened here.
        Result.Quotes = RedateQuotes(quotes, saved);
    } catch (const std::exception& e) {
        Error = e.what();
        return false;
    }
    // The quote table started empty, so its live rows must be exactly the quotes saved here.
    if (Result.Quotes != QuoteCount) {
        Error = "the quote table holds " + std::to_string(Result.Quotes) + " quotes, not " + std::to_string(QuoteCount);
        return false;
    }
    return true;
}

bool PointConversionAt(const std::string& Folder, std::string& Error) {
    try {
        TIniFile ini("Tessarin.Ini");
        const std::string current = Trim(ini.ReadString("Version Info", "Location", ""));
        // An existing location is never overwritten. The call succeeds only if the stored
        // location, normalized, is the same text as Folder, which must already be normalized and
        // end in a delimiter.
        if (!current.empty()) return IncludeTrailingPathDelimiter(NormalizePath(current)) == Folder;
        ini.WriteString("Version Info", "Location", Folder);
        return true;
    } catch (const std::exception& e) {
        Error = e.what();
        return false;
    }
}
