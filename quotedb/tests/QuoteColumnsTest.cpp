// Every column of every table a save writes: a quote of each line with a value of its own in
// every column is saved, the folder is opened afresh and the quote loaded. Every member comes
// back, and the rows as an independent dBASE reader (python3-dbfread) sees them hold the
// values put in. The columns a set writes itself (keys, list positions, computed and
// constant columns) are checked on their own; together the two lists must name every column
// of the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "QuoteFixture.h"
#include "foundation/GenRoutines.h"
#include "tables/ColumnMap.h"
#include "quotedb/Quotedbo.h"
#include "quotedb/Schema.h"
#include "tests/support/RunTool.h"

namespace {

// One column of a record: Put gives the member a value; Show tells the member as the
// independent reader prints the column (so loaded and saved members compare through it).
template <class R>
struct TCell {
    // Column name as given to the maps; lookups in reader rows go through At, which upper-cases
    // it, so its case need not match the file's.
    std::string Column;
    // Put writes one fixed value into the member, captured when the cell was built, so calling
    // PutAll on two records gives them identical cells.
    std::function<void(R&)> Put;
    std::function<std::string(const R&)> Show;
};

std::string Num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}
// A zero date is shown as empty, which is what the reader's script prints for a None value; other
// dates take the year-month-day form the reader prints for a date.
std::string Day(TDateTime d) { return d == 0 ? "" : FormatDateTime("yyyy-mm-dd", d); }
// Spelled the way Python prints a bool, since the reader's output is compared as text.
std::string Logical(bool v) { return v ? "True" : "False"; }

// The cells of one record, each with a value no other cell of the record has.
template <class R>
class TCells {
public:
    // Each cell drawn from this record takes ++FNext, so with First 100 the first value is 101;
    // builders start far apart (10, 40, 70, 100, ...) so cells of different records rarely share a
    // value.
    explicit TCells(int First) : FNext(First) {}

    // Example: a TCells(400) whose first call is Int("Plan_ID", ...) writes 401 and shows "401".
    TCells& Int(const char* Column, int32_t R::*M) {
        const int32_t v = ++FNext;
        return Add(
            Column, [=](R& r) { r.*M = v; }, [=](const R& r) { return std::to_string(r.*M); });
    }
    // Without an explicit Value the text is "t" plus the next counter value, e.g. "t82"; an
    // explicit Value (state codes, zips) leaves the counter where it was.
    TCells& Text(const char* Column, std::string R::*M, std::string Value = {}) {
        if (Value.empty()) Value = "t" + std::to_string(++FNext);
        return Add(
            Column, [=](R& r) { r.*M = Value; }, [=](const R& r) { return r.*M; });
    }
    // A logical column, or a flag kept as 1 or 0 in a numeric one; values alternate.
    TCells& Flag(const char* Column, bool R::*M, bool Numeric = false) {
        // The parity of the counter decides the value, so consecutive flags alternate, e.g.
        // counter 201 -> 202 gives true, the next gives false; Numeric shows "1" or "0" for a flag
        // kept in a numeric column.
        const bool v = (++FNext % 2) == 0;
        return Add(
            Column, [=](R& r) { r.*M = v; },
            [=](const R& r) { return Numeric ? std::to_string(r.*M ? 1 : 0) : Logical(r.*M); });
    }
    TCells& Number(const char* Column, double R::*M) {
        // A quarter fraction is exactly representable in binary, so the saved and read values
        // print identically, e.g. counter 450 -> 451.25.
        const double v = ++FNext + 0.25;
        return Add(
            Column, [=](R& r) { r.*M = v; }, [=](const R& r) { return Num(r.*M); });
    }
    TCells& Date(const char* Column, TDateTime R::*M) {
        const int k = ++FNext;
        // Day and month are kept to 1..28 and 1..12 so every k gives a real date; e.g. k 12 gives
        // 1912-01-13, k 101 gives 1901-06-18.
        const TDateTime v = EncodeDate(1900 + k % 100, 1 + k % 12, 1 + k % 28);
        return Add(
            Column, [=](R& r) { r.*M = v; }, [=](const R& r) { return Day(r.*M); });
    }
    // Appends a cell built from any Put and Show pair and returns the set for chaining; the free
    // helpers below use it for records with accessors instead of fields.
    TCells& Add(const char* Column, std::function<void(R&)> Put, std::function<std::string(const R&)> Show) {
        FCells.push_back({Column, std::move(Put), std::move(Show)});
        return *this;
    }
    // Draws the next value for a cell built outside this class, so such cells keep to the same
    // unique sequence.
    int Next() { return ++FNext; }

    // Writes every cell in the order added.
    void PutAll(R& r) const {
        for (const auto& c : FCells) c.Put(r);
    }
    // The members the cells cover are the same in both records.
    void ExpectSame(const R& Saved, const R& Loaded, const std::string& What) const {
        // Both records are shown through the same Show, so the comparison is of the text the
        // reader would print; each failure names the column.
        for (const auto& c : FCells) EXPECT_EQ(c.Show(Loaded), c.Show(Saved)) << What << " " << c.Column;
    }
    // Column names in the order the cells were added, as ExpectRow matches them against reader
    // rows.
    std::vector<std::string> Columns() const {
        std::vector<std::string> v;
        for (const auto& c : FCells) v.push_back(c.Column);
        return v;
    }
    // The cell of Column as text.
    std::string Show(const R& r, const std::string& Column) const {
        // Linear search; returns empty when Column is not a cell, which ExpectRow never hits
        // because it only asks for names from Columns().
        for (const auto& c : FCells)
            if (c.Column == Column) return c.Show(r);
        return {};
    }
    // The cells as one line, for failure messages.
    std::string Row(const R& r) const {
        // Joins the cells as name=value pairs split by '|', e.g. "TYPE=81|Value=t82".
        std::string row;
        for (const auto& c : FCells) row += (row.empty() ? "" : "|") + c.Column + "=" + c.Show(r);
        return row;
    }

private:
    // Last value handed out; the next cell takes one more than this.
    int FNext;
    // Cells in the order added; PutAll, ExpectSame and Row all walk them in this order.
    std::vector<TCell<R>> FCells;
};

using Q = TkvyQDBQuoteData;

// One folder per line; the lines run in one test so that the columns they checked can be
// totted up at the end.
class ColumnMaps : public ::testing::Test {
protected:
    // Replaced for each line so every line writes into a fresh folder; SaveAndReload and
    // ReadFolder both take their paths from it.
    std::unique_ptr<TQuoteFixture> FFx;
    // Columns of each table the lines covered, by cell or by a check of their own.
    std::map<std::string, std::set<std::string>> FCovered;
    // Covered is never cleared between lines, so columns checked by any line count toward the
    // final tally.
    std::map<std::string, std::set<std::string>>& Covered() { return FCovered; }
    // Keyed by the file name exactly as the reader listed it, so a Rows call must use the on-disk
    // spelling or it gets an empty list.
    std::map<std::string, std::vector<std::map<std::string, std::string>>> FRows;  // by file name

public:
    void Homeowners();
    void DwellingFire();
    void PersonalAuto();
    void Umbrella();

protected:
    using TRow = std::map<std::string, std::string>;  // column names in capitals
    // Each char goes through unsigned char before std::toupper, as that function requires
    // non-negative values.
    static std::string Upper(std::string Text) {
        for (char& ch : Text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return Text;
    }
    // map::at throws std::out_of_range when the reader reported no such column, which fails the
    // running test rather than comparing against an empty value.
    static const std::string& At(const TRow& Row, const std::string& Column) { return Row.at(Upper(Column)); }
    // The live rows of a table as the independent reader sees them, every column by name.
    // The folder's tables are read in one run of the reader, once per folder.
    const std::vector<TRow>& Rows(const std::string& Table) {
        // The folder is read once, on first use after a save; the cache is not refreshed, so every
        // Rows call in a line sees the folder as it stood after that line's single save.
        if (FRows.empty()) ReadFolder();
        return FRows[Table];
    }
    // The script prints each record as its table name followed by \x1f name \x1e value pairs,
    // mapping None to an empty value, and skips files that are not .dbf.
    void ReadFolder() {
        // One line per live row: the table, then name and value pairs, split by control
        // characters that no value holds.
        const std::string script =
            "import os, sys, dbfread\n"
            "for name in sorted(os.listdir(sys.argv[1])):\n"
            "    if not name.lower().endswith('.dbf'): continue\n"
            "    t = dbfread.DBF(os.path.join(sys.argv[1], name), load=True)\n"
            "    for r in t.records:\n"
            "        print(name + ''.join('\\x1f%s\\x1e%s' % (k, '' if v is None else v) for k, v in r.items()))\n";
        // The script runs under python3 -c with the quote folder as its only argument
        // (sys.argv[1]).
        const TToolRun run = RunTool({"/usr/bin/python3", "-c", script, FFx->QuotePath()});
        // ASSERT returns only from ReadFolder on failure, leaving FRows empty; the caller then
        // sees no rows and its own checks fail.
        ASSERT_TRUE(run.Ok()) << run.Output;
        std::istringstream lines(run.Output);
        // Example: "Quote.DBF\x1fQUOTEID\x1e12\x1fSTATE\x1eNH" gives table "Quote.DBF" and the row
        // {QUOTEID: "12", STATE: "NH"}.
        for (std::string line; std::getline(lines, line);) {
            std::istringstream parts(line);
            std::string table, pair;
            std::getline(parts, table, '\x1f');
            TRow row;
            while (std::getline(parts, pair, '\x1f')) {
                const size_t eq = pair.find('\x1e');
                // Column names are stored upper-cased so At finds them whatever case a map or test
                // uses.
                row[Upper(pair.substr(0, eq))] = pair.substr(eq + 1);
            }
            // Rows of a table keep the reader's order; several records of one table (plan and
            // endorsement rows, say) sit side by side here.
            FRows[table].push_back(std::move(row));
        }
    }

    // The table holds a live row with the record's cells, as the independent reader sees it.
    template <class R>
    void ExpectRow(const std::string& Table, const TCells<R>& Cells, const R& Saved) {
        // A row matches when every cell column equals the saved record's text; other rows of the
        // same table do not disturb the search since only one has to match.
        const auto& rows = Rows(Table);
        const auto columns = Cells.Columns();
        const bool found = std::any_of(rows.begin(), rows.end(), [&](const TRow& row) {
            return std::all_of(columns.begin(), columns.end(),
                               [&](const std::string& c) { return At(row, c) == Cells.Show(Saved, c); });
        });
        // On failure the message gives the expected cells and every live row of the table, so a
        // shifted or misnamed column can be spotted.
        EXPECT_TRUE(found) << Table << ": no row holds\n  " << Cells.Row(Saved) << "\namong\n  "
                           << ::testing::PrintToString(rows);
        // Columns count as covered even when the match failed; the tally records which columns
        // some check looked at, not which passed.
        for (const auto& c : columns) Covered()[Table].insert(c);
    }
    // Columns a set writes itself: every live row of the table holds Raw in Column.
    void ExpectApart(const std::string& Table, const std::string& Column, const std::string& Raw) {
        // Only for columns every live row of the table shares, such as the quote id in a table
        // holding just one quote; an empty table fails rather than passing vacuously.
        const auto& rows = Rows(Table);
        EXPECT_FALSE(rows.empty()) << Table;
        for (const TRow& row : rows) EXPECT_EQ(At(row, Column), Raw) << Table << " " << Column;
        Covered()[Table].insert(Column);
    }
    // Columns covered by checks elsewhere (list positions and ids have tests of their own).
    void Elsewhere(const std::string& Table, std::initializer_list<const char*> Columns) {
        // Marks columns as covered without reading them, so the final tally does not report them.
        for (const char* c : Columns) Covered()[Table].insert(c);
    }

    // Saves Data, then loads it through a quote database opened afresh.
    std::unique_ptr<Q> SaveAndReload(Q& Data) {
        {
            // The save runs on its own database object and is closed before the load opens a
            // second one, so the load goes through a fresh open of the folder.
            TTSQuoteDB db(&FFx->DB(), FFx->DataPath(), FFx->QuotePath());
            db.SaveQuote(Data);
            db.Close();
        }
        TTSQuoteDB db(&FFx->DB(), FFx->DataPath(), FFx->QuotePath());
        // Relies on SaveQuote having given Data its quote id; the cells never set it.
        auto back = db.LoadQuote(Data.QuoteInformation().QuoteID());
        db.Close();
        return back;
    }

    // The summary, the client, a submission and a quote detail: in every quote.
    void CommonCells(TRateBookType Lob, Q& Data, const std::function<void(Q&)>& Lines,
                     const std::function<void(const Q&, const Q&)>& Check);
};

// Accessor cells of the summary and the client.
template <class R>
void IntAcc(TCells<R>& C, const char* Column, int32_t (R::*Get)() const, void (R::*Set)(int32_t)) {
    // Value taken from the set's counter so accessor cells stay in the same unique sequence as
    // field cells.
    const int32_t v = C.Next();
    C.Add(
        Column, [=](R& r) { (r.*Set)(v); }, [=](const R& r) { return std::to_string((r.*Get)()); });
}
// S lets the getter return any string-like type by reference; Show copies it into a std::string. A
// default value is "a" plus the counter, e.g. "a44".
template <class R, class S>
void TextAcc(TCells<R>& C, const char* Column, const S& (R::*Get)() const, void (R::*Set)(const std::string&),
             std::string Value = {}) {
    if (Value.empty()) Value = "a" + std::to_string(C.Next());
    C.Add(
        Column, [=](R& r) { (r.*Set)(Value); }, [=](const R& r) { return std::string((r.*Get)()); });
}
template <class R>
void DateAcc(TCells<R>& C, const char* Column, TDateTime (R::*Get)() const, void (R::*Set)(TDateTime)) {
    // Same date formula as TCells::Date, driven by the set's counter.
    const int k = C.Next();
    const TDateTime v = EncodeDate(1900 + k % 100, 1 + k % 12, 1 + k % 28);
    C.Add(
        Column, [=](R& r) { (r.*Set)(v); }, [=](const R& r) { return Day((r.*Get)()); });
}

// Counter starts at 10, so ParentID gets 11 and EffDate, with k 12, is 1912-01-13.
TCells<TQuoteInfo> QuoteCells() {
    using I = TQuoteInfo;
    TCells<I> c(10);
    IntAcc(c, "ParentID", &I::ParentID, &I::SetParentID);
    DateAcc(c, "EffDate", &I::Effective, &I::SetEffective);
    DateAcc(c, "ExpDate", &I::Expiration, &I::SetExpiration);
    DateAcc(c, "CreateDate", &I::CreateDate, &I::SetCreateDate);
    TextAcc(c, "State", &I::State, &I::SetState, "NH");
    TextAcc(c, "PolicyNum", &I::PolicyNum, &I::SetPolicyNum);
    TextAcc(c, "Company", &I::Company, &I::SetCompany);
    TextAcc(c, "Desc", &I::Description, &I::SetDescription);
    IntAcc(c, "AgencyCont", &I::AgencyContact, &I::SetAgencyContact);
    TextAcc(c, "QuoteUUID", &I::QuoteUUID, &I::SetQuoteUUID);
    IntAcc(c, "PolicyStat", &I::PolicyStatus, &I::SetPolicyStatus);
    IntAcc(c, "CreatedBy", &I::CreatedBy, &I::SetCreatedBy);
    // The four market cells use m to m+3 without advancing the counter; nothing is drawn after
    // them in this set, so no later cell can repeat those values.
    const int32_t m = c.Next();
    c.Add(
        "MK_SOURCE", [=](I& i) { i.MarketDetails().SetLeadSource(m); },
        [](const I& i) { return std::to_string(i.MarketDetails().LeadSource()); });
    c.Add(
        "MK_WRITTEN", [=](I& i) { i.MarketDetails().SetWrittenStatus(m + 1); },
        [](const I& i) { return std::to_string(i.MarketDetails().WrittenStatus()); });
    c.Add(
        "MK_DECLINE", [=](I& i) { i.MarketDetails().SetDeclineReason(m + 2); },
        [](const I& i) { return std::to_string(i.MarketDetails().DeclineReason()); });
    c.Add(
        "MK_CARRIER", [=](I& i) { i.MarketDetails().SetCarrier(m + 3); },
        [](const I& i) { return std::to_string(i.MarketDetails().Carrier()); });
    return c;
}

// Counter starts at 40, well past the last value QuoteCells draws.
TCells<TCustInfo> ClientCells() {
    using C = TCustInfo;
    TCells<C> c(40);
    // Individual is true in a cleared record.
    c.Add(
        "Individual", [](C& r) { r.SetIndividual(false); }, [](const C& r) { return Logical(r.Individual()); });
    TextAcc(c, "First", &C::FirstName, &C::SetFirstName);
    TextAcc(c, "Last", &C::LastName, &C::SetLastName);
    TextAcc(c, "Company", &C::Company, &C::SetCompany);
    TextAcc(c, "Street", &C::Street, &C::SetStreet, "12 Elm St");
    TextAcc(c, "City", &C::City, &C::SetCity);
    TextAcc(c, "State", &C::State, &C::SetState, "VT");
    TextAcc(c, "Zip", &C::Zip, &C::SetZip, "05401");
    TextAcc(c, "Phone", &C::Phone, &C::SetPhone);
    TextAcc(c, "Work", &C::Work, &C::SetWork);
    TextAcc(c, "Fax", &C::Fax, &C::SetFax);
    TextAcc(c, "AgncCustID", &C::CustNum, &C::SetCustNum);
    TextAcc(c, "Notes", &C::Notes, &C::SetNotes, "likes mail; calls");
    // A fixed entity type, compared as its integer value since that is how the reader shows the
    // column.
    c.Add(
        "Entity", [](C& r) { r.SetEntityType(etCityDepartment); },
        [](const C& r) { return std::to_string(static_cast<int>(r.EntityType())); });
    TextAcc(c, "BusDesc", &C::BusinessDescription, &C::SetBusinessDescription);
    TextAcc(c, "Address2", &C::Address2, &C::SetAddress2, "Apt 4");
    TextAcc(c, "Cont2FName", &C::Cont2FName, &C::SetCont2FName);
    TextAcc(c, "Cont2LName", &C::Cont2LName, &C::SetCont2LName);
    TextAcc(c, "Email", &C::Email, &C::SetEmail);
    TextAcc(c, "Mobile", &C::Mobile, &C::SetMobile);
    // A fixed preferred-contact value, shown as its integer like Entity.
    c.Add(
        "PREFCONT", [](C& r) { r.SetPreferredContact(pcEmail); },
        [](const C& r) { return std::to_string(static_cast<int>(r.PreferredContact())); });
    TextAcc(c, "STREET_M", &C::Street_Prior, &C::SetStreet_Prior);
    TextAcc(c, "ADDRESS2_M", &C::Address2_Prior, &C::SetAddress2_Prior);
    TextAcc(c, "CITY_M", &C::City_Prior, &C::SetCity_Prior);
    TextAcc(c, "STATE_M", &C::State_Prior, &C::SetState_Prior, "ME");
    TextAcc(c, "ZIP_M", &C::Zip_Prior, &C::SetZip_Prior, "04101");
    return c;
}

TCells<TkvyQDBSubmissionsItem> SubmissionCells() {
    using S = TkvyQDBSubmissionsItem;
    TCells<S> c(70);
    // The Value column holds the description member.
    c.Text("CATEGORY", &S::FCategory).Int("GROUPNUM", &S::FGroupNum).Int("FIELDID", &S::FFieldID);
    c.Text("CODE", &S::FCode).Text("Value", &S::FDescription);
    return c;
}

TCells<TkvyQDBQuoteItem> QuoteItemCells() {
    TCells<TkvyQDBQuoteItem> c(80);
    // Two cells: TYPE 81 and Value "t82".
    c.Int("TYPE", &TkvyQDBQuoteItem::FItemType).Text("Value", &TkvyQDBQuoteItem::FValue);
    return c;
}

// Fills the common records, lets Lines add the line's own records, saves and reloads once,
// compares loaded against saved member by member, checks the rows the reader sees, and finally
// runs Check on the same saved and loaded quotes.
void ColumnMaps::CommonCells(TRateBookType Lob, Q& Data, const std::function<void(Q&)>& Lines,
                             const std::function<void(const Q&, const Q&)>& Check) {
    const auto quote = QuoteCells();
    const auto client = ClientCells();
    const auto sub = SubmissionCells();
    const auto item = QuoteItemCells();
    Data.QuoteInformation().SetLOB(Lob);
    quote.PutAll(Data.QuoteInformation());
    client.PutAll(Data.Client());
    // Dates are passed as month/day/year text; the row checks below expect 1970-04-05 and
    // 1971-05-06 in date columns and the move-in date as 20100607 text.
    Data.Client().SetDateOfBirth("04/05/1970");
    Data.Client().SetDOBContact2("05/06/1971");
    Data.Client().SetMoveInDate("06/07/2010");
    // The leading spaces must survive: the row must hold "  OUT-7" and the loaded value must start
    // with it.
    Data.Client().SetBexford_CustomerId("  OUT-7");
    // Given with dashes; loaded back as the nine digits only.
    Data.Client().SetSocialSecurity("123-45-6789");
    Data.Client().SetSSNContact2("987-65-4321");
    auto s = std::make_unique<TkvyQDBSubmissionsItem>();
    sub.PutAll(*s);
    Data.AddSubmissionsItem(std::move(s));
    auto qi = std::make_unique<TkvyQDBQuoteItem>();
    item.PutAll(*qi);
    Data.AddQuoteItem(std::move(qi));
    Lines(Data);

    // A null reload stops CommonCells here through ASSERT, so Check never runs for this line.
    auto back = SaveAndReload(Data);
    ASSERT_NE(back, nullptr);
    // Read after the save, which assigned the id.
    const int32_t id = Data.QuoteInformation().QuoteID();
    const std::string idText = std::to_string(id);

    quote.ExpectSame(Data.QuoteInformation(), back->QuoteInformation(), "quote");
    client.ExpectSame(Data.Client(), back->Client(), "client");
    ASSERT_EQ(back->SubmissionsCount(), 1);
    sub.ExpectSame(*Data.GetSubmissionsItemByIndex(0), *back->GetSubmissionsItemByIndex(0), "submission");
    ASSERT_EQ(back->QuoteItemsCount(), 1);
    item.ExpectSame(*Data.GetQuoteItemByIndex(0), *back->GetQuoteItemByIndex(0), "quote detail");

    // The quote's own cells, then columns the save fills itself: id, client id, line, and
    // SaveDate, expected to be the day the test runs.
    ExpectRow("Quote.DBF", quote, Data.QuoteInformation());
    ExpectApart("Quote.DBF", "QuoteID", idText);
    ExpectApart("Quote.DBF", "CustID", std::to_string(Data.Client().ClientID()));
    ExpectApart("Quote.DBF", "LOB", std::to_string(static_cast<int>(Lob)));
    ExpectApart("Quote.DBF", "SaveDate", Day(Today()));
    EXPECT_EQ(back->QuoteInformation().LOB(), Lob);

    // The cast makes ExpectRow's R deduce as TCustInfo, the type the client cells were built for;
    // the client object's own type would not match them.
    ExpectRow("Client.DBF", client, static_cast<const TCustInfo&>(Data.Client()));
    ExpectApart("Client.DBF", "ClientID", std::to_string(Data.Client().ClientID()));
    ExpectApart("Client.DBF", "DOB", "1970-04-05");
    ExpectApart("Client.DBF", "DOB2", "1971-05-06");
    ExpectApart("Client.DBF", "S1_FUTUREC", "20100607");
    ExpectApart("Client.DBF", "S2_FUTUREC", "  OUT-7");
    // Both enciphered columns are read from the table's single row, so the ASSERT fails if the
    // folder holds more than one client.
    for (const char* ssn : {"SSN", "CONT2SSN"}) {
        // Stored enciphered: neither the digits nor the formatted number appear.
        ASSERT_EQ(Rows("Client.DBF").size(), 1u);
        const std::string stored = At(Rows("Client.DBF")[0], ssn);
        EXPECT_EQ(stored.find("6789"), std::string::npos) << stored;
        EXPECT_EQ(stored.find("4321"), std::string::npos) << stored;
        EXPECT_FALSE(stored.empty()) << ssn;
        Covered()["Client.DBF"].insert(ssn);
    }
    const TKvyRatingClient& bc = back->Client();
    EXPECT_EQ(bc.DateOfBirth(), "04/05/1970");
    EXPECT_EQ(bc.DOBContact2(), "05/06/1971");
    EXPECT_EQ(bc.MoveInDate(), "06/07/2010");
    // Only the first seven characters are compared, so padding the load may add after them is not
    // checked.
    EXPECT_EQ(bc.Bexford_CustomerId().substr(0, 7), "  OUT-7");
    // The stored form is neither the digits nor the dashed number, yet the load gives back the
    // digits.
    EXPECT_EQ(bc.SocialSecurity(), "123456789");
    EXPECT_EQ(bc.SSNContact2(), "987654321");

    // NUM is the list position of the only submission; KEY is counted as covered without being
    // read here.
    ExpectRow("SubData2.dbf", sub, *Data.GetSubmissionsItemByIndex(0));
    ExpectApart("SubData2.dbf", "ID", idText);
    ExpectApart("SubData2.dbf", "NUM", "0");
    Elsewhere("SubData2.dbf", {"KEY"});
    ExpectRow("QtItems.dbf", item, *Data.GetQuoteItemByIndex(0));
    ExpectApart("QtItems.dbf", "ID", idText);
    ExpectApart("QtItems.dbf", "NUM", "0");
    Elsewhere("QtItems.dbf", {"KEY"});

    // Runs last, after the shared rows are cached, so the line's own checks read the same folder
    // snapshot.
    Check(Data, *back);
}

// ---------------------------------------------------------------- homeowners and dwelling fire

TCells<TkvyQDBHomeBasicItem> GeneralCells() {
    using H = TkvyQDBHomeBasicItem;
    // Shared by homeowners and dwelling fire; counter from 100.
    TCells<H> c(100);
    c.Int("HO_Form", &H::FFormType).Int("Year", &H::FYearBuilt).Int("ConstType", &H::FConstruction);
    c.Int("Families", &H::FFamilies).Int("Units", &H::FUnits).Int("Prot_Class", &H::FProtectionType);
    // Townhouse is a flag kept as 1 or 0 in a numeric column.
    c.Int("Occupancy", &H::FOccupancy).Flag("Townhouse", &H::FTownhouse, true).Int("Cov_A", &H::FDwelling);
    c.Int("Cov_B", &H::FOtherStructures).Int("Cov_C", &H::FContents).Int("Cov_D", &H::FLossofUse);
    c.Int("Cov_E", &H::FLiability).Int("Cov_F", &H::FMedPay).Int("Deduct", &H::FAllPerilsDeductible);
    c.Int("WindHail", &H::FWindHailDeductible).Flag("NFuture4", &H::F250TheftDeductible, true);
    c.Int("Alarm", &H::FAlarmCredit).Int("Loss_Free", &H::FLossFreeYears).Int("Inflation", &H::FInflationGuard);
    c.Text("CFuture4", &H::FDwellingAddress).Text("Rate_City", &H::FRateCity).Text("RateZip", &H::FRateZipCode);
    c.Int("NFuture5", &H::FCoastalDistance).Int("LFuture2", &H::FActualDTC);
    return c;
}

// Starts at 200 like DwellingCells; the two are never put into one record.
TCells<TkvyQDBHomeBasicItem> HomeownersCells() {
    using H = TkvyQDBHomeBasicItem;
    TCells<H> c(200);
    c.Int("Rep_Cost", &H::FReplacementCostType).Flag("Non_Smoker", &H::FNonSmoker, true);
    c.Int("Senior", &H::FSeniorCitizen).Flag("SpecialCov", &H::FSpecialCoverage, true);
    c.Flag("HomeSafe", &H::FHomeSafe).Int("LFuture1", &H::FSuburbanRatingAction);
    return c;
}

TCells<TkvyQDBHomeBasicItem> DwellingCells() {
    using H = TkvyQDBHomeBasicItem;
    TCells<H> c(200);
    c.Int("FairRental", &H::FFairRentalValue).Flag("Vacant", &H::FVacant).Flag("UnderConst", &H::FUnderConstruction);
    c.Flag("MobileHome", &H::FMobileHome).Flag("NonOwnrOcc", &H::FNonOwnerOccupied).Flag("Dwell_EC", &H::FDwellingEC);
    c.Flag("Dwell_VMM", &H::FDwellingVMM).Flag("OthStr_EC", &H::FOtherStructuresEC);
    c.Flag("OthStr_VMM", &H::FOtherStructuresVMM).Flag("Cont_EC", &H::FContentsEC).Flag("Cont_VMM", &H::FContentsVMM);
    c.Flag("Fair_EC", &H::FFairRentalValueEC).Flag("Fair_VMM", &H::FFairRentalValueVMM);
    c.Flag("Loss_EC", &H::FLossOfUseEC).Flag("Loss_VMM", &H::FLossOfUseVMM);
    return c;
}

// Counter from 300, past the at most 26 values HomeownersCells and GeneralCells together draw
// above their starts.
TCells<TkvyQDBHomeBasicItem> SupplementCells() {
    using H = TkvyQDBHomeBasicItem;
    TCells<H> c(300);
    c.Int("AREA", &H::FDwellArea).Text("STORIES", &H::FNumberOfStories).Int("MORTGAGEES", &H::FNumberofMortgagees);
    c.Int("POOLS", &H::FPools).Flag("DOGS", &H::FDogs, true).Text("P_HEAT", &H::FPrimaryHeatCd);
    c.Int("PHEAT_YEAR", &H::FPrimaryHeatYear).Text("S_HEAT", &H::FSupplimentaryHeatCd);
    c.Int("SHEAT_YEAR", &H::FSupplimentaryHeatYear).Text("PLUMBING", &H::FPlumbingTypeCd);
    c.Int("PLUMB_YEAR", &H::FPlumbingYear).Text("WIRING", &H::FWiringTypeCd).Int("WIRE_YEAR", &H::FWiringYear);
    c.Text("ROOF", &H::FRoofTypeCd).Int("ROOF_YEAR", &H::FRoofYear).Text("OIL_TANK", &H::FOilTankLocationCd);
    c.Int("OIL_YEAR", &H::FOilTankInstallYear).Flag("NO_LOSSES", &H::FHasNoLosses, true);
    for (int year = 1; year <= 5; ++year) {
        const int32_t v = c.Next();
        // Add copies this name into the cell's string before column goes out of scope at the end
        // of the iteration.
        const std::string column = "LYR" + std::to_string(year);
        c.Add(
            column.c_str(), [=](H& h) { h.SetNumOfLosses(year, v); },
            [=](const H& h) { return std::to_string(h.GetNumOfLosses(year)); });
    }
    c.Flag("RPLCOSTA", &H::FReplaceCostDwell, true).Flag("RPLCOSTC", &H::FReplaceCostC, true);
    c.Flag("SAAI50", &H::FSAAI50Percent, true).Flag("SAAI25", &H::FSAAI25Percent, true);
    return c;
}

// Plan rows share CUSTHOEN.DBF with endorsement rows; ExpectRow finds each by its own cells.
TCells<TkvyQDBHomePlanItem> HomePlanCells() {
    using P = TkvyQDBHomePlanItem;
    TCells<P> c(400);
    c.Int("Plan_ID", &P::FPlanID).Int("User3", &P::FTerritory).Int("User4", &P::FProtectionClass);
    c.Int("User5", &P::FUserProtectionClass).Int("User6", &P::FOtherStructures).Int("User7", &P::FContents);
    c.Int("User8", &P::FLossofUse).Text("UserString", &P::FCoQuoteID);
    return c;
}

TCells<TkvyQDBHomePlanItem> LossCostCells() {
    using P = TkvyQDBHomePlanItem;
    // Starts at 450, past the eight values HomePlanCells draws (401 to 408), so loss costs and
    // plan fields never collide.
    TCells<P> c(450);
    c.Number("PropLC", &P::FPropertyLC).Number("ECLC", &P::FECLC).Number("VMMLC", &P::FVMMLC);
    c.Number("EndLC", &P::FEndorsementLC).Number("LiabLC", &P::FLiabilityLC).Int("LiabEdtn", &P::FLiabilityEdition);
    return c;
}

TCells<TkvyQDBHomeEndItem> EndorsementCells() {
    using E = TkvyQDBHomeEndItem;
    TCells<E> c(500);
    c.Int("Plan_ID", &E::FPlanID).Int("End_ID", &E::FEndID).Int("CancelVal", &E::FCancelValue);
    c.Int("UserPercnt", &E::FUserPercent).Int("User1", &E::FUserData1).Int("User2", &E::FUserData2);
    c.Int("User3", &E::FUserData3).Int("User4", &E::FUserData4).Int("User5", &E::FUserData5);
    c.Int("User6", &E::FUserData6).Int("User7", &E::FUserData7).Int("User8", &E::FUserData8);
    c.Int("User9", &E::FUserData9).Int("User10", &E::FUserData10).Text("UserString", &E::FUserDatas);
    return c;
}

TCells<TkvyQDBHomeScheduleItem> ScheduleCells() {
    using S = TkvyQDBHomeScheduleItem;
    TCells<S> c(600);
    c.Int("End_ID", &S::FEndID).Int("Item_ID", &S::FItemID).Int("User_Entry", &S::FLimit);
    return c;
}

TCells<TkvyQDBHomeAlarmItem> AlarmCells() {
    TCells<TkvyQDBHomeAlarmItem> c(650);
    c.Int("Alarm_Type", &TkvyQDBHomeAlarmItem::FAlarmType);
    return c;
}

TCells<TkvyQDBHomeUserEndItem> UserEndCells() {
    using U = TkvyQDBHomeUserEndItem;
    TCells<U> c(700);
    c.Int("Plan_ID", &U::FPlanID).Text("Title", &U::FDescription).Int("Amount", &U::FAmount);
    return c;
}

TCells<TkvyQDBHomeLossItem> LossCells() {
    using L = TkvyQDBHomeLossItem;
    TCells<L> c(750);
    c.Date("DATE", &L::FDate).Text("TYPE", &L::FType).Text("SUBTYPE", &L::FSubType).Text("CODE", &L::FCode);
    c.Number("AMOUNT", &L::FAmount).Flag("NFUTURE", &L::FCATLoss, true);
    return c;
}

// Makes a new record filled with every cell of Cells, ready to hand to the quote.
template <class T>
std::unique_ptr<T> Made(const TCells<T>& Cells) {
    auto item = std::make_unique<T>();
    Cells.PutAll(*item);
    return item;
}

// ---------------------------------------------------------------- personal auto

TCells<Q> ProfileCells() {
    // These cells sit on the quote record itself rather than on a list item.
    TCells<Q> c(800);
    c.Int("PRIOR_COMP", &Q::FPreviousCompany).Int("YEARS", &Q::FYearsPreviousCompany);
    c.Int("YEARS_CURR", &Q::FYearsCurrentAgent).Int("Period", &Q::FPolicyPeriod);
    c.Int("EXCLUDED", &Q::FExcludedDriverCount).Int("LAPSE", &Q::FLapseDayBetweenPolicies);
    c.Int("ExtraRisk", &Q::FExtraRisk).Text("PRIOR_BI", &Q::FPriorBILimits);
    return c;
}

TCells<TkvyQDBAutoPlanItem> AutoPlanCells() {
    using P = TkvyQDBAutoPlanItem;
    TCells<P> c(850);
    c.Int("PLANID", &P::FPlanID).Flag("PREF_CSL", &P::FPreferCSL).Flag("VALID", &P::FValid);
    c.Text("CoQuoteID", &P::FCoQuoteID).Text("CoPolicyID", &P::FCoPolicyID);
    return c;
}

TCells<TkvyQDBAutoDriverItem> DriverCells() {
    using D = TkvyQDBAutoDriverItem;
    TCells<D> c(900);
    c.Text("FIRST", &D::FFirstName).Text("LAST", &D::FLastName).Date("BDATE", &D::FBirthDate);
    c.Text("SSN", &D::FSSN).Text("LIC_NO", &D::FLicenseNo).Date("LIC_DATE", &D::FLicenseDate);
    c.Flag("GSTDNT", &D::FGoodStudent).Flag("DRV_ED", &D::FDriversEd).Flag("SCH_FAR", &D::FSchoolFar);
    c.Flag("MAT_DRV", &D::FMatureDriver);
    // Gender and marital status are 0 or 1 kept in logical columns.
    c.Add(
        "SEX", [](D& d) { d.FGender = 1; }, [](const D& d) { return Logical(d.FGender != 0); });
    c.Add(
        "STAT", [](D& d) { d.FMaritalStatus = 1; }, [](const D& d) { return Logical(d.FMaritalStatus != 0); });
    c.Int("STATUS", &D::FDriverStatus)
        .Flag("FOREIGN", &D::FForeignLicense)
        .Date("CUR_LIC_DT", &D::FCurrentStateLicDate);
    // These state columns take fixed codes rather than counter text.
    c.Text("STATE_MRB", &D::FStateMRBPoints).Text("CUR_LIC_ST", &D::FCurrentStateLic, "NH");
    c.Text("FST_LIC_ST", &D::FFirstStateLic, "RI").Flag("CL_OUT_ST", &D::FCleanOutOfState);
    c.Flag("OUT_ST_Exp", &D::FOutOfStateExperience).Date("MOT_LIC_DT", &D::FMotorcycleLicenseDate);
    c.Flag("MOT_Permit", &D::FMotorcyclePermit).Flag("USE_RTR_AT", &D::FUseGivenAttributesForRtr);
    return c;
}

TCells<TkvyQDBAutoViolationItem> ViolationCells() {
    using V = TkvyQDBAutoViolationItem;
    TCells<V> c(950);
    c.Int("TYPE", &V::FViolation).Date("DATE", &V::FDate).Text("CODE", &V::FCode).Text("DESC", &V::FDescription);
    c.Number("AMOUNT", &V::FAmount);
    return c;
}

TCells<TkvyQDBAutoVehicleItem> VehicleCells() {
    using V = TkvyQDBAutoVehicleItem;
    TCells<V> c(1000);
    c.Int("CITY", &V::FCity).Text("VIN", &V::FVIN).Text("MAKE", &V::FMake).Text("MODEL", &V::FModel);
    c.Int("YEAR", &V::FYear).Int("CLASS", &V::FVehicleClass).Int("COST", &V::FCost).Int("PERF", &V::FPerformance);
    c.Int("ENG_SIZE", &V::FEngineSize).Int("ANTI_THFT", &V::FAntiTheftDevices).Int("RESTS", &V::FPassiveRestraints);
    c.Flag("ABS", &V::FAntiLockBrakes).Int("PRIN_OP", &V::FPrincipalOperator).Int("OWNER", &V::FOwner);
    c.Int("USAGE", &V::FUsage).Int("MILEAGE", &V::FMileage).Flag("HYBRID", &V::FHybrid);
    c.Flag("HIGHTHEFT", &V::FHighTheft).Flag("ISLEASED", &V::FIsLeased).Text("REGNUMBER", &V::FRegistrationNumber);
    c.Text("ADDRESS", &V::FGaragingAddress).Text("ZIPCODE", &V::FGaragingZipCode);
    c.Text("STATE", &V::FGaragingState, "CT").Text("BODY_STYLE", &V::FBodyStyleGroup);
    c.Flag("USE_RTR_AT", &V::FUseGivenAttributesForRtr).Flag("PRIORYEAR", &V::FByPriorYear);
    c.Text("VIN_ENTRY", &V::FVinByPriorYear);
    return c;
}

TCells<TkvyQDBAutoUsageItem> UsageCells() {
    using U = TkvyQDBAutoUsageItem;
    TCells<U> c(1100);
    c.Int("VEHICLE", &U::FVehicleNumber).Flag("USED", &U::FOperated);
    return c;
}

// Vehicle and plan coverages take the quote id from the save; a driver coverage keeps its own.
TCells<TkvyQDBAutoCoverageItem> CoverageCells(int First, bool OwnQuote) {
    using C = TkvyQDBAutoCoverageItem;
    TCells<C> c(First);
    if (OwnQuote) c.Int("QUOTE", &C::FQuoteID);
    c.Int("COV", &C::FCovID).Text("VAL", &C::FValue);
    return c;
}

TCells<TkvyQDBAutoListItem> ListItemCells() {
    using L = TkvyQDBAutoListItem;
    TCells<L> c(1200);
    c.Int("ITEMTYPE", &L::FItemType).Int("SUBTYPE", &L::FSubtype).Int("ASSOCID", &L::FAssociationID);
    c.Text("CODE", &L::FCode).Int("CODETYPE", &L::FCodeType).Int("CONVTYPE", &L::FConvType);
    c.Int("CODESOURCE", &L::FCodeSource);
    return c;
}

// ---------------------------------------------------------------- umbrella

TCells<TkvyQDBUmbrellaRecordItem> UmbrellaCells(int First, int32_t Type) {
    using U = TkvyQDBUmbrellaRecordItem;
    // Type is fixed rather than drawn, so six values are drawn: 101 to 106 for the plan, 151 to
    // 156 for the coverage.
    TCells<U> c(First);
    c.Add(
        "Type", [=](U& u) { u.FItemType = Type; }, [](const U& u) { return std::to_string(u.FItemType); });
    c.Int("PlanID", &U::FPlanID).Int("ID", &U::FDataID).Int("Index", &U::FDataIndex);
    c.Int("Data1", &U::FData1).Int("Data2", &U::FData2).Int("Data3", &U::FData3);
    return c;
}

void ColumnMaps::Homeowners() {
    // GeneralCells, HomeownersCells and SupplementCells all write into the same home record.
    const auto general = GeneralCells(), extras = HomeownersCells(), supp = SupplementCells();
    const auto plan = HomePlanCells();
    const auto end = EndorsementCells();
    const auto schedule = ScheduleCells();
    const auto alarm = AlarmCells();
    const auto userEnd = UserEndCells();
    const auto loss = LossCells();
    auto data = CreateQuoteData();
    CommonCells(
        rtHomeowners, *data,
        [&](Q& d) {
            general.PutAll(d.HomeInfo());
            extras.PutAll(d.HomeInfo());
            supp.PutAll(d.HomeInfo());
            // FExcludeSuperiorHome is set outside the cells; it is checked on reload and through
            // the plan row's User1 below.
            auto p = Made(plan);
            p->FExcludeSuperiorHome = true;
            d.AddPlanItem(std::move(p));
            d.AddEndItem(Made(end));
            d.AddScheduleItem(Made(schedule));
            d.AddAlarmItem(Made(alarm));
            d.AddUserEndItem(Made(userEnd));
            d.AddLossItem(Made(loss));
        },
        [&](const Q& d, const Q& b) {
            const std::string id = std::to_string(d.QuoteInformation().QuoteID());
            // Each set is matched separately, so the supplement set must be found in
            // Supp_HomeGen.dbf and the other two in HomeGen.DBF, each by its own columns.
            for (const auto* cells : {&general, &extras, &supp}) {
                cells->ExpectSame(d.HomeInfo(), b.HomeInfo(), "home");
                ExpectRow(cells == &supp ? "Supp_HomeGen.dbf" : "HomeGen.DBF", *cells, d.HomeInfo());
            }
            ExpectApart("HomeGen.DBF", "QuoteID", id);
            ExpectApart("Supp_HomeGen.dbf", "QUOTEID", id);

            ASSERT_EQ(b.PlanCount(), 1);
            plan.ExpectSame(*d.GetPlanItemByIndex(0), *b.GetPlanItemByIndex(0), "plan");
            EXPECT_TRUE(b.GetPlanItemByIndex(0)->FExcludeSuperiorHome);
            // Not set before the save, so it must still be false after the reload.
            EXPECT_FALSE(b.GetPlanItemByIndex(0)->FExcludeNewHome);
            ExpectRow("CUSTHOEN.DBF", plan, *d.GetPlanItemByIndex(0));
            ASSERT_EQ(b.EndCount(), 1);
            end.ExpectSame(*d.GetEndItemByIndex(0), *b.GetEndItemByIndex(0), "endorsement");
            ExpectRow("CUSTHOEN.DBF", end, *d.GetEndItemByIndex(0));
            ExpectApart("CUSTHOEN.DBF", "Cust_Num", id);
            ExpectApart("CUSTHOEN.DBF", "Premium", "0.0");
            // The plan row: End_ID -1, the excluded superior-home default in User1, User2 untouched.
            const auto& rows = Rows("CUSTHOEN.DBF");
            EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const TRow& r) {
                return At(r, "End_ID") == "-1" && At(r, "User1") == "-999" && At(r, "User2").empty();
            })) << ::testing::PrintToString(rows);

            ASSERT_EQ(b.ScheduleItemsCount(), 1);
            schedule.ExpectSame(*d.GetScheduleItemByIndex(0), *b.GetScheduleItemByIndex(0), "schedule");
            ExpectRow("CUSTSCHD.DBF", schedule, *d.GetScheduleItemByIndex(0));
            ExpectApart("CUSTSCHD.DBF", "Cust_Num", id);
            // These columns are written as zero for every schedule row.
            for (const char* zero : {"Plan_ID", "Fut1", "Fut2", "Fut3", "Fut4", "Fut5"})
                ExpectApart("CUSTSCHD.DBF", zero, "0");
            ASSERT_EQ(b.AlarmItemsCount(), 1);
            alarm.ExpectSame(*d.GetAlarmItemByIndex(0), *b.GetAlarmItemByIndex(0), "alarm");
            ExpectRow("CUSTALRM.DBF", alarm, *d.GetAlarmItemByIndex(0));
            ExpectApart("CUSTALRM.DBF", "Cust_Num", id);
            ASSERT_EQ(b.UserEndItemsCount(), 1);
            userEnd.ExpectSame(*d.GetUserEndItemByIndex(0), *b.GetUserEndItemByIndex(0), "user endorsement");
            ExpectRow("CUSTUEND.DBF", userEnd, *d.GetUserEndItemByIndex(0));
            ExpectApart("CUSTUEND.DBF", "Cust_Num", id);
            ASSERT_EQ(b.LossCount(), 1);
            loss.ExpectSame(*d.GetLossItemByIndex(0), *b.GetLossItemByIndex(0), "loss");
            ExpectRow("HomeLosses.DBF", loss, *d.GetLossItemByIndex(0));
            ExpectApart("HomeLosses.DBF", "QUOTEID", id);
        });
}

void ColumnMaps::DwellingFire() {
    // Only the dwelling extras are matched against rows here; the general cells are compared on
    // reload, and their HomeGen.DBF columns were already covered by the homeowners line.
    const auto general = GeneralCells(), extras = DwellingCells();
    const auto plan = HomePlanCells();
    const auto lossCosts = LossCostCells();
    auto data = CreateQuoteData();
    CommonCells(
        rtDwellingFire, *data,
        [&](Q& d) {
            general.PutAll(d.HomeInfo());
            extras.PutAll(d.HomeInfo());
            auto p = Made(plan);
            // Loss-cost cells go on the same plan record after its plan cells.
            lossCosts.PutAll(*p);
            p->FOnTheFlyLossCostsActive = true;
            d.AddPlanItem(std::move(p));
        },
        [&](const Q& d, const Q& b) {
            general.ExpectSame(d.HomeInfo(), b.HomeInfo(), "dwelling");
            extras.ExpectSame(d.HomeInfo(), b.HomeInfo(), "dwelling");
            ExpectRow("HomeGen.DBF", extras, d.HomeInfo());
            ASSERT_EQ(b.PlanCount(), 1);
            const auto& saved = *d.GetPlanItemByIndex(0);
            lossCosts.ExpectSame(saved, *b.GetPlanItemByIndex(0), "loss costs");
            EXPECT_TRUE(b.GetPlanItemByIndex(0)->FOnTheFlyLossCostsActive);
            ExpectRow("LCOnFly.dbf", lossCosts, saved);
            ExpectApart("LCOnFly.dbf", "Quote_ID", std::to_string(d.QuoteInformation().QuoteID()));
            // Plan_ID in LCOnFly.dbf equals the saved plan's FPlanID, 401 from HomePlanCells.
            ExpectApart("LCOnFly.dbf", "Plan_ID", std::to_string(saved.FPlanID));
        });
}

void ColumnMaps::PersonalAuto() {
    const auto profile = ProfileCells();
    const auto plan = AutoPlanCells();
    const auto driver = DriverCells();
    const auto violation = ViolationCells();
    const auto vehicle = VehicleCells();
    const auto usage = UsageCells();
    const auto cov = CoverageCells(1150, false), driverCov = CoverageCells(1160, true),
               planCov = CoverageCells(1170, false);
    const auto listItem = ListItemCells();
    auto data = CreateQuoteData();
    CommonCells(
        rtPersonalAuto, *data,
        [&](Q& d) {
            profile.PutAll(d);
            d.AddAutoPlanItem(Made(plan));
            auto drv = Made(driver);
            // FID 1 links the driver to the violation, usage and driver coverage given driver id
            // 1; after the reload those links hold the driver's stored key instead.
            drv->FID = 1;
            d.AddDriverItem(std::move(drv));
            auto veh = Made(vehicle);
            veh->FID = 1;
            // Set to a non-zero value so that the reload reading it back as 0 shows the symbol is
            // not kept.
            veh->FOldSymbol = 33;
            d.AddVehicleItem(std::move(veh));
            auto v = Made(violation);
            v->FDriverID = 1;
            d.AddViolationItem(std::move(v));
            auto u = Made(usage);
            u->FDriverID = 1;
            d.AddUsageItem(std::move(u));
            auto c = Made(cov);
            c->FID = 1;
            d.AddCoverageItem(std::move(c));
            auto dc = Made(driverCov);
            dc->FID = 1;
            d.AddDriverCoverageItem(std::move(dc));
            d.AddPlanCoverageItem(Made(planCov));
            d.AddListItem(Made(listItem));
        },
        [&](const Q& d, const Q& b) {
            const std::string id = std::to_string(d.QuoteInformation().QuoteID());
            profile.ExpectSame(d, b, "profile");
            ExpectRow("Profile.dbf", profile, d);
            ExpectApart("Profile.dbf", "KEY", id);

            ASSERT_EQ(b.AutoPlanCount(), 1);
            plan.ExpectSame(*d.GetAutoPlanItemByIndex(0), *b.GetAutoPlanItemByIndex(0), "auto plan");
            ExpectRow("Plan.dbf", plan, *d.GetAutoPlanItemByIndex(0));
            ExpectApart("Plan.dbf", "ID", id);
            ExpectApart("Plan.dbf", "PREMIUM", "0");

            ASSERT_EQ(b.DriverCount(), 1);
            const auto& drv = *b.GetDriverItemByIndex(0);
            driver.ExpectSame(*d.GetDriverItemByIndex(0), drv, "driver");
            ExpectRow("Driver.dbf", driver, *d.GetDriverItemByIndex(0));
            ExpectApart("Driver.dbf", "ID", id);
            ExpectApart("Driver.dbf", "KEY", std::to_string(drv.FDBKey));
            ExpectApart("Driver.dbf", "NUM", "0");
            const std::string driverKey = std::to_string(drv.FDBKey);

            ASSERT_EQ(b.ViolationCount(), 1);
            violation.ExpectSame(*d.GetViolationItemByIndex(0), *b.GetViolationItemByIndex(0), "violation");
            // The loaded violation's driver id is the driver's stored key, not the 1 it was saved
            // with.
            EXPECT_EQ(b.GetViolationItemByIndex(0)->FDriverID, drv.FDBKey);
            ExpectRow("Violat.dbf", violation, *d.GetViolationItemByIndex(0));
            ExpectApart("Violat.dbf", "ID", driverKey);
            ExpectApart("Violat.dbf", "QUOTE", id);

            ASSERT_EQ(b.VehicleCount(), 1);
            const auto& veh = *b.GetVehicleItemByIndex(0);
            vehicle.ExpectSame(*d.GetVehicleItemByIndex(0), veh, "vehicle");
            ExpectRow("Vehicle.dbf", vehicle, *d.GetVehicleItemByIndex(0));
            ExpectApart("Vehicle.dbf", "ID", id);
            ExpectApart("Vehicle.dbf", "KEY", std::to_string(veh.FDBKey));
            ExpectApart("Vehicle.dbf", "NUM", "0");
            // The symbol is written as 0 whatever the record holds, and read into the old symbol.
            ExpectApart("Vehicle.dbf", "SYMBOL", "0");
            ExpectApart("Vehicle.dbf", "MAN_SYM", "False");
            EXPECT_EQ(veh.FOldSymbol, 0);

            ASSERT_EQ(b.UsageItemsCount(), 1);
            usage.ExpectSame(*d.GetUsageItemByIndex(0), *b.GetUsageItemByIndex(0), "usage");
            EXPECT_EQ(b.GetUsageItemByIndex(0)->FQuoteID, d.QuoteInformation().QuoteID());
            ExpectRow("Usage.dbf", usage, *d.GetUsageItemByIndex(0));
            ExpectApart("Usage.dbf", "ID", driverKey);
            ExpectApart("Usage.dbf", "QUOTE", id);
            ExpectApart("Usage.dbf", "NUM", "0");

            const std::string vehicleKey = std::to_string(veh.FDBKey);
            // Each coverage table with its cells, its saved and loaded records, and the id its ID
            // column must hold: the vehicle key, the driver key, or the quote id.
            const struct {
                const char* table;
                const TCells<TkvyQDBAutoCoverageItem>& cells;
                const TkvyQDBAutoCoverageItem* saved;
                const TkvyQDBAutoCoverageItem* loaded;
                std::string list;
            } coverages[] = {
                {"Coverage.dbf", cov, d.GetCoverageItemByIndex(0), b.GetCoverageItemByIndex(0), vehicleKey},
                {"DrvrCovs.dbf", driverCov, d.GetDriverCoverageItemByIndex(0), b.GetDriverCoverageItemByIndex(0),
                 driverKey},
                {"PlanOpt.dbf", planCov, d.GetPlanCoverageItemByIndex(0), b.GetPlanCoverageItemByIndex(0), id},
            };
            for (const auto& c : coverages) {
                c.cells.ExpectSame(*c.saved, *c.loaded, c.table);
                ExpectRow(c.table, c.cells, *c.saved);
                ExpectApart(c.table, "ID", c.list);
                // The loaded coverage's FID is the same key its ID column holds.
                EXPECT_EQ(c.loaded->FID, std::stoi(c.list)) << c.table;
                Elsewhere(c.table, {"KEY"});
            }
            ExpectApart("Coverage.dbf", "QUOTE", id);
            ExpectApart("PlanOpt.dbf", "QUOTE", id);

            ASSERT_EQ(b.ListItemsCount(), 1);
            listItem.ExpectSame(*d.GetListItemByIndex(0), *b.GetListItemByIndex(0), "list item");
            ExpectRow("ITEMLIST.DBF", listItem, *d.GetListItemByIndex(0));
            ExpectApart("ITEMLIST.DBF", "ID", id);
            Elsewhere("ITEMLIST.DBF", {"KEY"});
            Elsewhere("Plan.dbf", {"KEY"});
            Elsewhere("Violat.dbf", {"KEY"});
            Elsewhere("Usage.dbf", {"KEY"});
        });
}

void ColumnMaps::Umbrella() {
    // Type 1 for the plan and 2 for the coverage; both rows go to UmbStore.dbf and are told apart
    // by their cells.
    const auto plan = UmbrellaCells(100, 1), coverage = UmbrellaCells(150, 2);
    auto data = CreateQuoteData();
    CommonCells(
        rtPLUmbrella, *data,
        [&](Q& d) {
            // The territory has no item of its own; it is stored as a type 0 row with the value in
            // Data1.
            d.FUmbrellaTerritory = 55;
            d.AddUmbrellaPlanItem(Made(plan));
            d.AddUmbrellaCoverageItem(Made(coverage));
        },
        [&](const Q& d, const Q& b) {
            EXPECT_EQ(b.FUmbrellaTerritory, 55);
            ASSERT_EQ(b.UmbrellaPlanCount(), 1);
            ASSERT_EQ(b.UmbrellaCoverageCount(), 1);
            plan.ExpectSame(*d.GetUmbrellaPlanItemByIndex(0), *b.GetUmbrellaPlanItemByIndex(0), "umbrella plan");
            coverage.ExpectSame(*d.GetUmbrellaCoverageItemByIndex(0), *b.GetUmbrellaCoverageItemByIndex(0),
                                "umbrella coverage");
            ExpectRow("UmbStore.dbf", plan, *d.GetUmbrellaPlanItemByIndex(0));
            ExpectRow("UmbStore.dbf", coverage, *d.GetUmbrellaCoverageItemByIndex(0));
            ExpectApart("UmbStore.dbf", "QuoteID", std::to_string(d.QuoteInformation().QuoteID()));
            ExpectApart("UmbStore.dbf", "Premium", "0");
            // The territory row: type 0 with the city id in Data1.
            const auto& rows = Rows("UmbStore.dbf");
            EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const TRow& r) {
                return At(r, "Type") == "0" && At(r, "Data1") == "55";
            })) << ::testing::PrintToString(rows);
        });
}

// Each line in a folder of its own; together the lines name every column of every table a
// save writes. The attachments table belongs to the attachments layer, and the prior
// submissions table is only read (through the submissions map).
TEST_F(ColumnMaps, EveryColumnOfEveryTableRoundTrips) {
    // Each line is a member function run on this fixture, so all lines add to the one Covered map.
    const std::pair<const char*, void (ColumnMaps::*)()> lines[] = {
        {"homeowners", &ColumnMaps::Homeowners},
        {"dwelling fire", &ColumnMaps::DwellingFire},
        {"personal auto", &ColumnMaps::PersonalAuto},
        {"umbrella", &ColumnMaps::Umbrella},
    };
    for (const auto& [line, run] : lines) {
        SCOPED_TRACE(line);
        // The row cache is cleared so the next line's first Rows call reads its own folder.
        FRows.clear();
        // A fresh fixture gives the line an empty folder.
        FFx = std::make_unique<TQuoteFixture>();
        (this->*run)();
        // A fatal failure in any line ends the test before the coverage tally, whose gaps would
        // only repeat that failure.
        if (HasFatalFailure()) return;
    }
    // Every field of every catalog table must have been named by some line, either as a cell, a
    // check of its own or an Elsewhere entry.
    for (const TSchemaTable& table : SchemaCatalog()) {
        const std::string name = table.FileName;
        // These two tables are skipped by file name, in the catalog's own spelling.
        if (name == "QtAttach.DBF" || name == "SubData.dbf") continue;
        const auto& covered = Covered()[name];
        for (const TSchemaField& f : table.Fields)
            EXPECT_TRUE(covered.count(f.Name)) << name << " column " << f.Name << " is checked by no case";
    }
}

// The catalog gives the maps each table's layout by file name, ignoring case; a map that names
// a table the catalog lacks fails on first use.
TEST(QuoteColumnsBinding, TablesAreFoundInTheCatalogByName) {
    using V = TkvyQDBAutoVehicleItem;
    // TColumnMap throws std::logic_error when the catalog has no table of that name.
    EXPECT_THROW(TColumnMap<V>(SchemaLayout("NoSuch.dbf"), {Col<&V::FVIN>("VIN")}), std::logic_error);
    // Both the upper-case file name and the lower-case column name are accepted.
    EXPECT_NO_THROW(TColumnMap<V>(SchemaLayout("VEHICLE.DBF"), {Col<&V::FVIN>("vin")}));
}

}  // namespace
