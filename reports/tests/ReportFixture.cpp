/*
 * Builds a throwaway agency for report tests. The constructor sets up the folders: the program
 * folder comes from a temporary directory, and the data and quote folders come from the quote
 * fixture. It then creates the contact and company tables, writes a lookup definitions file, and
 * makes a separate report database with its pick-list manager. Rows are written through tables
 * opened once per folder-and-file key and cached in FWriters, and Done closes and drops them.
 * NewReport calls Done first, so a report made afterwards reads every written row, and it gets a
 * clock frozen at Today.
 */
#include "ReportFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/Paths.h"
#include "tests/TempFolder.h"

namespace {

void WriteText(const std::string& File, const std::string& Text) { WriteTestFile(File, Text); }

// Creates a table file in Folder from a field list and (tag name, indexed field) pairs through
// CreateTableWithoutAdding. It throws when creation fails, so a fixture never goes on without one
// of its tables.
void CreateTable(TCBDatabase& DB, const std::string& Folder, const std::string& Name,
                 const std::vector<TFieldInfo>& Fields, const std::vector<std::pair<std::string, std::string>>& Tags) {
    TTableHolder holder(&DB);
    holder.Table()->SetPath(Folder);
    holder.Table()->SetName(Name);
    for (const auto& f : Fields) holder.AddFieldToTable(f.FName, f.FType, f.FLen, f.FDec);
    for (const auto& t : Tags) holder.AddTag(t.first, t.second, "", false, false);
    if (!DB.CreateTableWithoutAdding(holder)) throw std::runtime_error("could not create " + Name);
}

}  // namespace

// Without TESS_SOURCE_DIR the path is relative to the current directory, giving
// "./reports/query/".
std::string TReportFixture::ShippedQueryPath() {
    const char* src = std::getenv("TESS_SOURCE_DIR");
    return std::string(src ? src : ".") + "/reports/query/";
}

// Today is a fixed value rather than the wall clock, so results that depend on dates repeat from
// run to run. AppPath ends in "/" because later code joins names straight onto the folder paths.
TReportFixture::TReportFixture(const std::string& QueryPath, const TQuoteFixtureOptions& Options)
    : Quotes(Options), Today(EncodeDate(2026, 3, 15)) {
    Folders.AppPath = AppDir.Path() + "/";
    Folders.QueryPath = QueryPath;
    Folders.DataPath = Quotes.DataPath();
    Folders.QuotePath = Quotes.QuotePath();
    // AddContact and AddCompany later append to these two tables in the data folder, which is
    // where Writer looks for them.
    CreateTable(Quotes.DB(), Folders.DataPath, "Users.dbf", {{"Key", 'N', 10}, {"FName", 'C', 30}, {"LName", 'C', 30}},
                {{"KEYTAG", "Key"}});
    CreateTable(Quotes.DB(), Folders.DataPath, "Company.dbf",
                {{"ID", 'C', 10}, {"NAME", 'C', 60}, {"NAIC_Auto", 'C', 10}, {"NAIC_Home", 'C', 10}},
                {{"KEYTAG", "ID"}});
    // The codes here are the ones AddShippedAgency writes into the marketing fields: for example,
    // lead source 5 or 21 and declination 7.
    WriteText(
        Folders.AppPath + "Data/RM_Definitions.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RM_Definitions>\n<Lookups_List>\n"
        "<Lookup><Name>Written</Name>"
        "<Item><Code>1</Code><Desc>Yes</Desc></Item><Item><Code>2</Code><Desc>No</Desc></Item>"
        "<Item><Code>3</Code><Desc>Pending</Desc></Item><Item><Code>4</Code><Desc>Unknown</Desc></Item></Lookup>\n"
        "<Lookup><Name>LeadSource</Name><Item><Code>5</Code><Desc>Referral</Desc></Item>"
        "<Item><Code>21</Code><Desc>Online Leads</Desc></Item></Lookup>\n"
        "<Lookup><Name>DeclinationReason</Name><Item><Code>7</Code><Desc>Price</Desc></Item></Lookup>\n"
        "</Lookups_List>\n</RM_Definitions>\n");
    // Reports read through their own database object, not Quotes.DB(), which is the one the
    // writers use. Rows therefore reach a report only once the writers are closed.
    ReportDB = TCBDatabase::Make();
    PickLists =
        std::make_unique<TLdrPickListManager>(ReportDB.get(), Folders.DataPath, Folders.QueryPath, Folders.AppPath);
}

// Writers are closed first. The pick lists are released before the report database because
// PickLists was built with a raw pointer to it.
TReportFixture::~TReportFixture() {
    Done();
    PickLists.reset();
    ReportDB.reset();
}

// Returns the cached open table for Folder plus file name, opening it on first use. ".dbf" is
// added only when the name has no extension, so "Quote" and "Quote.dbf" share an entry, while
// "Quote.DBF" is a different key. The table stays cached until Done.
TCBTable* TReportFixture::Writer(const std::string& Folder, const std::string& Table) {
    std::string name = Table;
    if (ExtractFileExt(name).empty()) name += ".dbf";
    const std::string key = Folder + name;
    if (auto it = FWriters.find(key); it != FWriters.end()) return it->second;
    int32_t alias = 0;
    TCBTable* t = Quotes.DB().AddTable(name, Folder, true, alias);
    FWriters[key] = t;
    return t;
}

// Appends a record, then sets each value by the field's catalog type. N and F are parsed with
// std::stod, which throws on text such as "" or "abc". L is true only for exactly "T". Every other
// type, dates included, is stored as text. An unknown field name throws.
int TReportFixture::Add(const std::string& Table, const TFieldValues& Values) {
    TCBTable* t = Writer(Folders.QuotePath, Table);
    if (!t->AppendRecord()) throw std::runtime_error("append failed on " + Table);
    for (const auto& [field, value] : Values) {
        TFieldInfo* info = t->GetFieldInfoByName(field);
        if (!info) throw std::runtime_error("no field " + field + " in " + Table);
        switch (info->FType) {
            case 'N':
            case 'F':
                t->SetFloatField(std::stod(value), field);
                break;
            case 'L':
                t->SetBooleanField(value == "T", field);
                break;
            default:
                t->SetStringField(value, field);
                break;
        }
    }
    // The record number is read while the new row is current, before unlocking and flushing;
    // Delete uses it to find the row again.
    const int rec = t->GetRecordNumber();
    t->UnlockRecord();
    t->Flush();
    return rec;
}

// Goes through the same writer cache as Add, so it reaches rows just added without reopening the
// table.
void TReportFixture::Delete(const std::string& Table, int RecordNumber) {
    TCBTable* t = Writer(Folders.QuotePath, Table);
    t->GoToRecord(RecordNumber);
    DeleteCurrentRow(*t);
}

// Unlike Add, this does no field-type lookup: the key is set directly with SetIntegerField.
void TReportFixture::AddContact(int Key, const std::string& First, const std::string& Last) {
    TCBTable* t = Writer(Folders.DataPath, "Users.dbf");
    t->AppendRecord();
    t->SetIntegerField(Key, "Key");
    t->SetStringField(First, "FName");
    t->SetStringField(Last, "LName");
    t->UnlockRecord();
    t->Flush();
}

void TReportFixture::AddCompany(const std::string& ID, const std::string& Name) {
    TCBTable* t = Writer(Folders.DataPath, "Company.dbf");
    t->AppendRecord();
    t->SetStringField(ID, "ID");
    t->SetStringField(Name, "NAME");
    t->UnlockRecord();
    t->Flush();
}

// Each cached table is closed and then removed from Quotes.DB() by its alias. A later Writer call
// opens it afresh. A second Done in a row does nothing, because the map is already empty.
void TReportFixture::Done() {
    for (auto& [key, t] : FWriters) {
        t->Close();
        Quotes.DB().RemoveTable(t->Alias());
    }
    FWriters.clear();
}

// Done runs first so that the new report sees every row written so far. The clock lambda captures
// a copy of Today, so changing Today afterwards does not move the clock of a report already made.
std::unique_ptr<TLdrReport> TReportFixture::NewReport() {
    Done();
    auto r = TReportFactory::CreateReport(Folders, ReportDB.get(), PickLists.get());
    const TDateTime today = Today;
    r->SetClock([today] { return today; });
    return r;
}

// Looks the table up with an empty first argument to FindTable. It throws instead of returning
// null, so a misspelt table or field fails the test with its name.
TLdrField* TReportFixture::FieldOf(TLdrReport& Report, const std::string& Table, const std::string& Field,
                                   const std::string& SubName) {
    TLdrTable* t = Report.FindTable("", Table);
    if (!t) throw std::runtime_error("no table " + Table);
    TLdrField* f = t->FindField(Field, SubName);
    if (!f) throw std::runtime_error("no field " + Field + " in " + Table);
    return f;
}

// The item is owned by the report once handed to AddQueryItem; the pointer returned is the one
// AddQueryItem gives back.
TLdrQueryItem* TReportFixture::AddItem(TLdrReport& Report, const std::string& Table, const std::string& Field,
                                       int Condition, const std::vector<std::string>& Params,
                                       const std::string& SubName) {
    auto item = std::make_unique<TLdrQueryItem>();
    item->Field = FieldOf(Report, Table, Field, SubName);
    item->Condition = Condition;
    item->Params = Params;
    return Report.AddQueryItem(std::move(item));
}

// Keeps only the text of each row, in report order; row objects are dropped.
std::vector<std::string> RowTexts(const TLdrReport& Report) {
    std::vector<std::string> out;
    for (const auto& r : Report.Rows()) out.push_back(r.Text);
    return out;
}
