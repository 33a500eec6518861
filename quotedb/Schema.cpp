/*
 * Declares at compile time the column and index layouts of the tables the quote database keeps,
 * with one catalog row per table file, and answers lookups against that catalog. Each row names
 * the file, whether it lives in the main saved-quote folder or in a line's folder, the set of
 * lines whose quotes use it, a display name, its field list and its index tags. Every lookup walks
 * the catalog in declaration order, matching by file name, by folder or by line. SchemaLayout
 * turns a row into a TTableLayout and throws when the file name is not in the catalog.
 */
#include "quotedb/Schema.h"

#include <array>
#include <stdexcept>
#include <string>

namespace {

using namespace SchemaBuild;

// An id or key column.
constexpr TSchemaField Id(const char* Name) { return N(Name, 10); }
// An integer stored 1 for true and 0 for false.
constexpr TSchemaField Flag(const char* Name) { return N(Name, 2); }

// Common widths of agency data.
constexpr uint16_t wFirstName = 30;
constexpr uint16_t wLastName = 40;
constexpr uint16_t wCompany = 60;
constexpr uint16_t wStreet = 60;
constexpr uint16_t wCity = 40;
constexpr uint16_t wZip = 10;    // 12345-6789
constexpr uint16_t wPhone = 20;  // (617) 555-1212 x1234
constexpr uint16_t wEmail = 100;
constexpr uint16_t wSSN = 80;  // enciphered form
constexpr uint16_t wCode = 20;
constexpr uint16_t wText = 254;  // longest character field

// ---------------------------------------------------------------- main saved-quote folder

constexpr TSchemaField QuoteFields[] = {
    Id("QuoteID"),
    Id("CustID"),
    Id("ParentID"),
    N("LOB", 3),
    D("EffDate"),
    D("ExpDate"),
    D("SaveDate"),
    D("CreateDate"),
    C("State", 2),
    C("PolicyNum", 30),
    C("Company", wCompany),
    C("Desc", 100),
    Id("AgencyCont"),
    Opt(C("QuoteUUID", 38)),
    Opt(N("PolicyStat", 5)),
    Opt(Id("CreatedBy")),
    Opt(N("MK_SOURCE", 10)),
    Opt(N("MK_WRITTEN", 10)),
    Opt(N("MK_DECLINE", 10)),
    Opt(N("MK_CARRIER", 10)),
};
constexpr TSchemaTag QuoteTags[] = {Tag("QUOTEID", "QuoteID"), Tag("CustID", "CustID"), Tag("ParentID", "ParentID")};

// As in every field list of this catalog, the Opt columns here come after all the plain ones.
constexpr TSchemaField ClientFields[] = {
    Id("ClientID"),
    L("Individual"),
    C("First", wFirstName),
    C("Last", wLastName),
    C("Company", wCompany),
    C("Street", wStreet),
    C("City", wCity),
    C("State", 2),
    C("Zip", wZip),
    C("Phone", wPhone),
    C("Work", wPhone),
    C("Fax", wPhone),
    C("AgncCustID", 20),
    M("Notes"),
    N("Entity", 3),
    C("BusDesc", 80),
    C("Address2", wStreet),
    C("Cont2FName", wFirstName),
    C("Cont2LName", wLastName),
    C("Email", wEmail),
    D("DOB"),
    D("DOB2"),
    C("S1_FUTUREC", 20),       // move-in date as CCYYMMDD
    Opt(C("S2_FUTUREC", 40)),  // the client's id in an outside customer system
    Opt(C("Mobile", wPhone)),
    Opt(N("PREFCONT", 2)),
    Opt(C("SSN", wSSN)),
    Opt(C("CONT2SSN", wSSN)),
    Opt(C("STREET_M", wStreet)),
    Opt(C("ADDRESS2_M", wStreet)),
    Opt(C("CITY_M", wCity)),
    Opt(C("STATE_M", 2)),
    Opt(C("ZIP_M", wZip)),
};
// LASTIDX indexes the upper-cased Last, so ordering by last name ignores case: "smith" and "Smith"
// sort together.
constexpr TSchemaTag ClientTags[] = {Tag("ClientID", "ClientID"), Tag("LASTIDX", "UPPER(Last)")};

constexpr TSchemaField AttachFields[] = {
    Id("Key"), Id("LinkID"), N("Type", 5), Id("CoLinkID"), C("File", wText), C("Desc", 100), D("AttachDate"),
};
// LinkType joins LinkID and Type as fixed-width text, 10 and 5 characters to match their field
// widths, so rows order by link and then by type. LinkID 42 with Type 3 gives the 15-character key
// "        42    3".
constexpr TSchemaTag AttachTags[] = {
    Tag("KeyTag", "Key"),
    Tag("LinkIDTag", "LinkID"),
    Tag("LinkType", "STR(LinkID,10)+STR(Type,5)"),
};

// Saved lists: list id, row key and (ordered lists) position.
constexpr TSchemaTag SavedListTags[] = {Tag("IDTAG", "ID"), Tag("KEYTAG", "KEY")};

// One field list serves both SubData2.dbf and SubData.dbf, so the two files keep one layout. Like
// every table given SavedListTags, it declares ID and KEY.
constexpr TSchemaField SubmissionFields[] = {
    Id("ID"),         Id("KEY"),        N("NUM", 5),   C("CATEGORY", 40),
    N("GROUPNUM", 5), N("FIELDID", 10), C("CODE", 40), C("Value", wText),
};

constexpr TSchemaField QuoteItemFields[] = {Id("ID"), Id("KEY"), N("NUM", 5), N("TYPE", 5), C("Value", wText)};

// ---------------------------------------------------------------- homeowners and dwelling fire

constexpr TSchemaField HomeGenFields[] = {
    Id("QuoteID"),
    N("HO_Form", 3),
    N("Year", 4),
    N("ConstType", 3),
    N("Families", 3),
    N("Units", 4),
    N("Prot_Class", 3),
    N("Occupancy", 3),
    Flag("Townhouse"),
    N("Cov_A", 10),
    N("Cov_B", 10),
    N("Cov_C", 10),
    N("Cov_D", 10),
    N("Cov_E", 10),
    N("Cov_F", 10),
    N("Deduct", 10),
    N("WindHail", 10),
    Flag("NFuture4"),
    N("Alarm", 5),
    N("Loss_Free", 3),
    N("Inflation", 5),
    C("CFuture4", 80),  // dwelling address
    C("Rate_City", wCity),
    C("RateZip", wZip),
    N("NFuture5", 10),  // coastal distance
    N("LFuture2", 10),  // actual distance to coast
    // homeowners
    N("Rep_Cost", 3),
    Flag("Non_Smoker"),
    N("Senior", 3),
    Flag("SpecialCov"),
    L("HomeSafe"),
    N("LFuture1", 10),
    // dwelling fire
    N("FairRental", 10),
    L("Vacant"),
    L("UnderConst"),
    L("MobileHome"),
    L("NonOwnrOcc"),
    L("Dwell_EC"),
    L("Dwell_VMM"),
    L("OthStr_EC"),
    L("OthStr_VMM"),
    L("Cont_EC"),
    L("Cont_VMM"),
    L("Fair_EC"),
    L("Fair_VMM"),
    L("Loss_EC"),
    L("Loss_VMM"),
};
constexpr TSchemaTag HomeGenTags[] = {Tag("ID_TAG", "QuoteID")};

constexpr TSchemaField SuppHomeGenFields[] = {
    Id("QUOTEID"),         N("AREA", 10),        C("STORIES", 10),    N("MORTGAGEES", 3), N("POOLS", 3),
    Flag("DOGS"),          C("P_HEAT", wCode),   N("PHEAT_YEAR", 4),  C("S_HEAT", wCode), N("SHEAT_YEAR", 4),
    C("PLUMBING", wCode),  N("PLUMB_YEAR", 4),   C("WIRING", wCode),  N("WIRE_YEAR", 4),  C("ROOF", wCode),
    N("ROOF_YEAR", 4),     C("OIL_TANK", wCode), N("OIL_YEAR", 4),    Flag("NO_LOSSES"),  N("LYR1", 3),
    N("LYR2", 3),          N("LYR3", 3),         N("LYR4", 3),        N("LYR5", 3),       Opt(Flag("RPLCOSTA")),
    Opt(Flag("RPLCOSTC")), Opt(Flag("SAAI50")),  Opt(Flag("SAAI25")),
};
constexpr TSchemaTag SuppHomeGenTags[] = {Tag("ID_TAG", "QUOTEID")};

constexpr TSchemaField HomeEndFields[] = {
    Id("Cust_Num"), N("Plan_ID", 6), N("End_ID", 6), N("CancelVal", 10), N("UserPercnt", 10),      N("Premium", 12, 2),
    N("User1", 10), N("User2", 10),  N("User3", 10), N("User4", 10),     N("User5", 10),           N("User6", 10),
    N("User7", 10), N("User8", 10),  N("User9", 10), N("User10", 10),    Opt(C("UserString", 40)),
};
// Shared by CUSTHOEN, CUSTSCHD, CUSTALRM and CUSTUEND, so each of their field lists has to keep a
// Cust_Num column.
constexpr TSchemaTag CustNumTags[] = {Tag("ID_TAG", "Cust_Num")};

constexpr TSchemaField HomeScheduleFields[] = {
    Id("Cust_Num"), N("Plan_ID", 6), N("End_ID", 6), N("Item_ID", 6), N("User_Entry", 10),
    N("Fut1", 10),  N("Fut2", 10),   N("Fut3", 10),  N("Fut4", 10),   N("Fut5", 10),
};

constexpr TSchemaField HomeAlarmFields[] = {Id("Cust_Num"), N("Alarm_Type", 5)};

constexpr TSchemaField HomeUserEndFields[] = {Id("Cust_Num"), N("Plan_ID", 6), C("Title", 60), N("Amount", 10)};

constexpr TSchemaField HomeLossFields[] = {
    Id("QUOTEID"),   D("DATE"), C("TYPE", wCode), C("SUBTYPE", wCode), C("CODE", wCode), N("AMOUNT", 12, 2),
    Flag("NFUTURE"),  // catastrophe loss
};
constexpr TSchemaTag HomeLossTags[] = {Tag("ID_TAG", "QUOTEID")};

constexpr TSchemaField OnTheFlyFields[] = {
    C("Quote_ID", 10), C("Plan_ID", 6),   N("PropLC", 12, 4), N("ECLC", 12, 4),
    N("VMMLC", 12, 4), N("EndLC", 12, 4), N("LiabLC", 12, 4), N("LiabEdtn", 10),
};
// Both parts are character fields, so they join without STR. A key is the 10 characters of
// Quote_ID followed by the 6 of Plan_ID, 16 in all.
constexpr TSchemaTag OnTheFlyTags[] = {Tag("ID_TAG", "Quote_ID+Plan_ID")};

// ---------------------------------------------------------------- personal auto

constexpr TSchemaField ProfileFields[] = {
    Id("KEY"),        N("PRIOR_COMP", 10), N("YEARS", 3),     N("YEARS_CURR", 3),        N("Period", 3),
    N("EXCLUDED", 3), N("LAPSE", 5),       N("ExtraRisk", 5), Opt(C("PRIOR_BI", wCode)),
};
constexpr TSchemaTag ProfileTags[] = {Tag("KEYTAG", "KEY")};

constexpr TSchemaField AutoPlanFields[] = {
    Id("ID"),         Id("KEY"),     C("PLANID", 10),  // the plan id as decimal text
    N("PREMIUM", 10), L("PREF_CSL"), L("VALID"),      Opt(C("CoQuoteID", 40)), Opt(C("CoPolicyID", 40)),
};

constexpr TSchemaField DriverFields[] = {
    Id("ID"),
    Id("KEY"),
    N("NUM", 5),
    C("FIRST", wFirstName),
    C("LAST", wLastName),
    D("BDATE"),
    C("SSN", wSSN),  // wide enough for the enciphered form
    C("LIC_NO", 30),
    D("LIC_DATE"),
    L("GSTDNT"),
    L("DRV_ED"),
    L("SCH_FAR"),
    L("MAT_DRV"),
    L("SEX"),
    L("STAT"),
    N("STATUS", 3),
    L("FOREIGN"),
    D("CUR_LIC_DT"),
    C("STATE_MRB", 10),
    Opt(C("CUR_LIC_ST", 2)),
    Opt(C("FST_LIC_ST", 2)),
    Opt(L("CL_OUT_ST")),
    Opt(L("OUT_ST_Exp")),
    Opt(D("MOT_LIC_DT")),
    Opt(L("MOT_Permit")),
    Opt(L("USE_RTR_AT")),
};

constexpr TSchemaField ViolationFields[] = {
    Id("ID"), Id("KEY"), Id("QUOTE"), N("TYPE", 5), D("DATE"), C("CODE", wCode), C("DESC", 80), N("AMOUNT", 12, 2),
};

constexpr TSchemaField VehicleFields[] = {
    Id("ID"),
    Id("KEY"),
    N("NUM", 5),
    N("CITY", 10),
    C("VIN", wCode),
    C("MAKE", 30),
    C("MODEL", 40),
    N("YEAR", 4),
    N("SYMBOL", 5),
    N("CLASS", 10),
    N("COST", 10),
    N("PERF", 5),
    N("ENG_SIZE", 5),
    N("ANTI_THFT", 5),
    N("RESTS", 5),
    L("ABS"),
    L("MAN_SYM"),
    N("PRIN_OP", 10),
    N("OWNER", 10),
    N("USAGE", 5),
    N("MILEAGE", 10),
    L("HYBRID"),
    L("HIGHTHEFT"),
    Opt(L("ISLEASED")),
    Opt(C("REGNUMBER", wCode)),
    Opt(C("ADDRESS", 80)),
    Opt(C("ZIPCODE", wZip)),
    Opt(C("STATE", 2)),
    Opt(C("BODY_STYLE", wCode)),
    Opt(L("USE_RTR_AT")),
    Opt(L("PRIORYEAR")),
    Opt(C("VIN_ENTRY", wCode)),
};

constexpr TSchemaField UsageFields[] = {Id("ID"), Id("KEY"), N("NUM", 5), Id("QUOTE"), N("VEHICLE", 10), L("USED")};

// Shared by Coverage.dbf, PlanOpt.dbf and DrvrCovs.dbf, so a change here changes all three tables.
constexpr TSchemaField CoverageFields[] = {Id("ID"), Id("KEY"), Id("QUOTE"), N("COV", 10), C("VAL", 40)};

constexpr TSchemaField ListItemFields[] = {
    Id("ID"),      Id("KEY"),        N("ITEMTYPE", 5), N("SUBTYPE", 5),    N("ASSOCID", 10),
    C("CODE", 40), N("CODETYPE", 5), N("CONVTYPE", 5), N("CODESOURCE", 5),
};

// ---------------------------------------------------------------- umbrella

constexpr TSchemaField UmbrellaFields[] = {
    Id("QuoteID"),  N("Type", 2),   N("PlanID", 6), N("ID", 6),       N("Index", 3),
    N("Data1", 10), N("Data2", 10), N("Data3", 10), N("Premium", 10),
};
// Each STR width matches its field's width (10, 2, 6, 6, 3). This makes Find_Type's 12-character
// key the leading part of Find_Full's 27-character key, and the rows of one quote and type sit
// together under both tags.
constexpr TSchemaTag UmbrellaTags[] = {
    Tag("Find_Type", "STR(QuoteID,10)+STR(Type,2)"),
    Tag("Find_Full", "STR(QuoteID,10)+STR(Type,2)+STR(PlanID,6)+STR(ID,6)+STR(Index,3)"),
};

// ---------------------------------------------------------------- the catalog

constexpr TRateBookSet NoLines{};
// Bit n of each mask stands for line code n. HomeLines holds bits 0 and 4 (mask 17), DwellingLines
// holds bit 4 (16), AutoLines holds bit 2 (4) and UmbrellaLines holds bit 10 (1024).
constexpr TRateBookSet HomeLines = TRateBookSet().Include(rtHomeowners).Include(rtDwellingFire);
constexpr TRateBookSet DwellingLines = TRateBookSet().Include(rtDwellingFire);
constexpr TRateBookSet AutoLines = TRateBookSet().Include(rtPersonalAuto);
constexpr TRateBookSet UmbrellaLines = TRateBookSet().Include(rtPLUmbrella);

constexpr TSchemaFolder QF = TSchemaFolder::QuoteFolder;
constexpr TSchemaFolder LF = TSchemaFolder::LobFolder;

// Quote-folder rows carry NoLines, so only the folder decides whether they are listed. For
// line-folder rows, Lines decides which lines list them. The lookup functions return rows in the
// order declared here.
const TSchemaTable Catalog[] = {
    {"Quote.DBF", QF, NoLines, "Quote Table", false, QuoteFields, QuoteTags},
    {"Client.DBF", QF, NoLines, "Client Table", false, ClientFields, ClientTags},
    {"QtAttach.DBF", QF, NoLines, "Attachments Table", false, AttachFields, AttachTags},
    {"SubData2.dbf", QF, NoLines, "Submissions Table", true, SubmissionFields, SavedListTags},
    {"SubData.dbf", QF, NoLines, "Prior Submissions Table", true, SubmissionFields, SavedListTags},
    {"QtItems.dbf", QF, NoLines, "QtItems Table", true, QuoteItemFields, SavedListTags},

    {"HomeGen.DBF", LF, HomeLines, "Homeowners General Table", false, HomeGenFields, HomeGenTags},
    {"Supp_HomeGen.dbf", LF, HomeLines, "Homeowners Suppliment General Table", true, SuppHomeGenFields,
     SuppHomeGenTags},
    {"CUSTHOEN.DBF", LF, HomeLines, "Homeowners Endorsements Table", false, HomeEndFields, CustNumTags},
    {"HomeLosses.DBF", LF, HomeLines, "Homeowners Loss Details Table", true, HomeLossFields, HomeLossTags},
    {"CUSTSCHD.DBF", LF, HomeLines, "Homeowners Schedule Table", false, HomeScheduleFields, CustNumTags},
    {"CUSTALRM.DBF", LF, HomeLines, "Homeowners Alarms Table", false, HomeAlarmFields, CustNumTags},
    {"CUSTUEND.DBF", LF, HomeLines, "Homeowners User Ends Table", false, HomeUserEndFields, CustNumTags},
    {"LCOnFly.dbf", LF, DwellingLines, "Dwelling LC On The Fly Table", false, OnTheFlyFields, OnTheFlyTags},

    {"Profile.dbf", LF, AutoLines, "Auto Profiles Table", false, ProfileFields, ProfileTags},
    {"Coverage.dbf", LF, AutoLines, "Auto Covs Table", false, CoverageFields, SavedListTags},
    {"Driver.dbf", LF, AutoLines, "Auto Drivers Table", false, DriverFields, SavedListTags},
    {"PlanOpt.dbf", LF, AutoLines, "Auto Plan Covs Table", false, CoverageFields, SavedListTags},
    {"DrvrCovs.dbf", LF, AutoLines, "Auto Driver Covs Table", false, CoverageFields, SavedListTags},
    {"Plan.dbf", LF, AutoLines, "Auto Plans Table", false, AutoPlanFields, SavedListTags},
    {"Usage.dbf", LF, AutoLines, "Auto Usages Table", false, UsageFields, SavedListTags},
    {"Vehicle.dbf", LF, AutoLines, "Auto Vehicles Table", false, VehicleFields, SavedListTags},
    {"Violat.dbf", LF, AutoLines, "Auto Violations Table", false, ViolationFields, SavedListTags},
    {"ITEMLIST.DBF", LF, AutoLines, "Auto ListItems Table", false, ListItemFields, SavedListTags},

    {"UmbStore.dbf", LF, UmbrellaLines, "Umbrella Table", false, UmbrellaFields, UmbrellaTags},
};

}  // namespace

// A view over the static catalog, valid for the life of the program.
std::span<const TSchemaTable> SchemaCatalog() { return Catalog; }

// Linear search in catalog order, comparing by SameLayoutName. Returns the first row that matches,
// or nullptr when none does.
const TSchemaTable* FindSchemaTable(std::string_view FileName) {
    for (const auto& table : Catalog)
        if (SameLayoutName(table.FileName, FileName)) return &table;
    return nullptr;
}

// Delegates to the overload that takes a field list, searching only this table's Fields.
const TSchemaField* FindSchemaField(const TSchemaTable& Table, std::string_view Name) {
    return FindSchemaField(Table.Fields, Name);
}

// An unknown file name is treated as a programming error, so it throws std::logic_error instead of
// returning an empty layout.
TTableLayout SchemaLayout(std::string_view FileName) {
    const TSchemaTable* table = FindSchemaTable(FileName);
    if (!table) throw std::logic_error("Column map of unknown table " + std::string(FileName));
    return {table->FileName, table->Fields, table->Tags};
}

// Starts at 1 for the byte that each DBF record holds ahead of its fields, then adds each field's
// Width. QtItems.dbf's fields, declared 10, 10, 5, 5 and 254 wide, give 1 + 284 = 285.
int SchemaRecordLength(const TSchemaTable& Table) {
    int length = 1;
    for (const auto& field : Table.Fields) length += field.Width;
    return length;
}

// True as soon as any field has Type 'M'. A table with no fields, or with no such field, gives
// false.
bool SchemaHasMemo(const TSchemaTable& Table) {
    for (const auto& field : Table.Fields)
        if (field.Type == 'M') return true;
    return false;
}

// Returns the six main-folder rows (Quote through QtItems) in catalog order. Line-folder rows are
// left out whatever their Lines.
std::vector<const TSchemaTable*> SchemaQuoteFolderTables() {
    std::vector<const TSchemaTable*> result;
    for (const auto& table : Catalog)
        if (table.Folder == TSchemaFolder::QuoteFolder) result.push_back(&table);
    return result;
}

// Keeps only the line-folder rows whose Lines contains Line. rtDwellingFire yields the seven
// homeowners tables plus LCOnFly.dbf, rtPersonalAuto yields the ten auto tables, and a line in no
// set, such as rtWorkComp, yields an empty vector.
std::vector<const TSchemaTable*> SchemaTablesForLine(TRateBookType Line) {
    std::vector<const TSchemaTable*> result;
    for (const auto& table : Catalog)
        if (table.Folder == TSchemaFolder::LobFolder && table.Lines.Contains(Line)) result.push_back(&table);
    return result;
}
