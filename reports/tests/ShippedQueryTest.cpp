// The query folder the program ships: every table, tag and field it names exists in the
// quote database's schema catalog, and every stored report gives the rows an independent
// computation over the same tables gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <set>

#include <pugixml.hpp>

#include "ReportFixture.h"
#include "quotedb/Schema.h"
#include "reports/LdrStoredReports.h"
#include "tests/support/RunTool.h"

namespace {

// Trims blanks, tabs and line ends from the child element's text. A missing child or all-blank
// text gives "", so "<ID> 7\n</ID>" gives "7".
std::string Text(const pugi::xml_node& N, const char* Name) {
    std::string s = N.child(Name).child_value();
    const auto b = s.find_first_not_of(" \t\r\n");
    const auto e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Tag names are compared with SameText rather than exact equality.
bool HasTag(const TSchemaTable& T, const std::string& Tag) {
    for (const TSchemaTag& t : T.Tags)
        if (SameText(t.Name, Tag)) return true;
    return false;
}

// The catalog table behind a structure table name, and the field names its field list
// defines (as "Field|SubName").
struct TShippedTable {
    // Points at the catalog entry found for "<Name>.dbf".
    const TSchemaTable* Schema = nullptr;
    // Keys are upper-cased "FIELD|SUBNAME"; a field with no SubName gives "LAST|", for example.
    std::set<std::string> Fields;
};

// First, every regular file anywhere under the query folder must pass xmllint --noout. Stderr is
// captured so that the parser's message shows in the failure.
TEST(ShippedQueryFolder, NamesOnlyWhatTheCatalogHas) {
    const std::string q = TReportFixture::ShippedQueryPath();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(q)) {
        if (!entry.is_regular_file()) continue;
        const TToolRun run = RunTool({"xmllint", "--noout", entry.path().string()}, TToolOptions().WithStderr());
        EXPECT_TRUE(run.Ok()) << entry.path() << ": " << run.Output;
    }

    pugi::xml_document picklists;
    ASSERT_TRUE(picklists.load_file((q + "picklists.xml").c_str()));
    std::set<int> lists;
    // Picklist IDs are collected so field definitions can be checked against them. std::stoi
    // throws on an empty or non-numeric ID, which fails the test.
    for (auto p : picklists.document_element().children("Picklist")) lists.insert(std::stoi(Text(p, "ID")));

    pugi::xml_document structure;
    ASSERT_TRUE(structure.load_file((q + "structure.xml").c_str()));
    std::map<std::string, TShippedTable> tables;
    std::set<int> ids;
    // Each structure table must have a catalog table named "<Name>.dbf", and its ID must be new.
    // insert().second is false for a duplicate.
    for (auto t : structure.document_element().child("RootFolder").children("Table")) {
        const std::string name = Text(t, "Name");
        const TSchemaTable* schema = FindSchemaTable(name + ".dbf");
        ASSERT_NE(schema, nullptr) << name;
        EXPECT_TRUE(ids.insert(std::stoi(Text(t, "ID"))).second) << name;
        // Key fields and tags are checked only when the structure names them; empty ones are
        // allowed.
        for (const char* f : {"KeyField", "ParentKeyField"})
            if (!Text(t, f).empty()) {
                EXPECT_NE(FindSchemaField(*schema, Text(t, f)), nullptr) << name << " " << f;
            }
        for (const char* g : {"Tag", "ParentTag"})
            if (!Text(t, g).empty()) {
                EXPECT_TRUE(HasTag(*schema, Text(t, g))) << name << " " << g;
            }
        // Tables are keyed upper-case, so stored reports may spell table and field names in any
        // case.
        TShippedTable& shipped = tables[UpperCase(name)];
        shipped.Schema = schema;
        pugi::xml_document fields;
        // A table's field list lives in def/<Name>.xml, and every table must have one.
        ASSERT_TRUE(fields.load_file((q + "def/" + name + ".xml").c_str())) << name;
        for (auto f : fields.document_element().children("FieldItem")) {
            const std::string field = Text(f, "Name");
            const TSchemaField* sf = FindSchemaField(*schema, field);
            ASSERT_NE(sf, nullptr) << name << "." << field;
            // No memo field ('M') may be offered, every field needs a title, and a picklist it
            // names must exist.
            EXPECT_NE(sf->Type, 'M') << name << "." << field;
            EXPECT_FALSE(Text(f, "Title").empty()) << name << "." << field;
            if (!Text(f, "Picklist").empty()) {
                EXPECT_TRUE(lists.count(std::stoi(Text(f, "Picklist")))) << name << "." << field;
            }
            // The same field may appear again under a different SubName, but the same pair twice
            // is reported.
            EXPECT_TRUE(shipped.Fields.insert(UpperCase(field) + "|" + UpperCase(Text(f, "SubName"))).second)
                << name << "." << field << " twice";
        }
    }
    // Every parent exists.
    for (auto t : structure.document_element().child("RootFolder").children("Table")) {
        // ParentID 0 marks a top-level table; any other value must be one of the IDs gathered
        // above. An empty ParentID throws in std::stoi.
        const int parent = std::stoi(Text(t, "ParentID"));
        EXPECT_TRUE(parent == 0 || ids.count(parent)) << Text(t, "Name");
    }

    // Every stored report names defined fields.
    for (const char* file : {"Queries.XML", "Snap.XML"}) {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file((q + file).c_str())) << file;
        int queries = 0;
        // "//Query" finds queries at any depth in the file.
        for (auto query : doc.select_nodes("//Query")) {
            ++queries;
            for (const char* kind : {"SortField", "Item", "Column"})
                for (auto item : query.node().children(kind)) {
                    // Every sort field, item and column must name a structure table and one of
                    // that table's defined field/subname pairs.
                    const auto it = tables.find(UpperCase(Text(item, "Table")));
                    ASSERT_NE(it, tables.end()) << file << " " << Text(query.node(), "Title");
                    const std::string key = UpperCase(Text(item, "Field")) + "|" + UpperCase(Text(item, "SubName"));
                    EXPECT_TRUE(it->second.Fields.count(key))
                        << file << " " << Text(query.node(), "Title") << " " << key;
                }
        }
        // Each of the two files must hold at least eight queries.
        EXPECT_GE(queries, 8) << file;
    }

    // The snapshot's eight sub-categories.
    TStoredReports snap(q, rkSnapshot);
    snap.OpenFile();
    // The snapshot file's category 4 must have exactly eight subcategories, each with at least one
    // query.
    ASSERT_EQ(snap.ListSubCategories(4).size(), 8u);
    for (int sub = 1; sub <= 8; ++sub) EXPECT_GE(snap.CountQueries(4, sub), 1) << sub;
}

// An agency with a few dozen quotes of every line, made from a fixed seed.
void AddShippedAgency(TReportFixture& F, int Quotes = 70, uint32_t Seed = 12345) {
    // The data depend only on Quotes and Seed. rnd advances the seed one linear congruential step
    // and returns bits 16 and up modulo n, giving a value in [0, n). Every call moves the
    // sequence, so adding or reordering an rnd call changes all later data and the recorded
    // results with them.
    uint32_t seed = Seed;
    auto rnd = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<uint32_t>(n));
    };
    // Dates are written as CCYYMMDD text, which Add stores as text.
    auto day = [&](TDateTime d) { return FormatDateTime("yyyymmdd", d); };
    // Contact keys are 1 to 3 and AgencyCont takes rnd(4), so a quote's contact is 0 to 3 and 0
    // matches no contact. The company IDs "1" to "3" likewise face MK_CARRIER values 0 to 3.
    F.AddContact(1, "Sam", "Smith");
    F.AddContact(2, "Jo", "jones");
    F.AddContact(3, "Al", "Avery");
    F.AddCompany("1", "Acme Mutual");
    F.AddCompany("2", "Beacon");
    F.AddCompany("3", "Zeta \"Z\" Insurance");
    const char* lasts[] = {"Adams", "adams", "Baker", "Chu", "O'Neil", "Diaz", "Evans", "evans", "Fox", "Gray"};
    // Client c takes lasts[c % 10], so clients 1 and 11 are both "adams". A client is
    // non-individual when c is a multiple of 3, in NH when it is a multiple of 4, and in "Salem
    // Town" when it is a multiple of 5.
    for (int c = 1; c <= 20; ++c)
        F.Add("Client.DBF", {{"ClientID", std::to_string(c)},
                             {"Last", lasts[c % 10]},
                             {"First", "F" + std::to_string(c)},
                             {"Individual", c % 3 ? "T" : "F"},
                             {"State", c % 4 ? "MA" : "NH"},
                             {"City", c % 5 ? "Boston" : "Salem Town"}});
    // The line of business is drawn from this table, so 2 appears twice and comes up with chance
    // 2/6, against 1/6 for each other value.
    const int lobs[] = {0, 2, 4, 10, 8, 2};
    const char* states[] = {"MA", "NH", "CT", ""};
    const char* companies[] = {"Acme", "ACME", "Beacon", "", "Zed !@#$% Co", "beacon"};
    int driverKey = 0, vehicleKey = 0, violationKey = 0;
    for (int i = 0; i < Quotes; ++i) {
        const int id = 1000 + i;
        const int lob = lobs[rnd(6)];
        // A quote is saved up to 519 days before Today, and expires = saved + 365 - rnd(420). For
        // example, saved = Today - 100 with rnd giving 50 puts expiry at Today + 215 and the
        // effective date at Today - 150.
        const TDateTime saved = F.Today - rnd(520);
        const TDateTime expires = saved + 365 - rnd(420);
        // A braced initialiser list is evaluated left to right, so the rnd calls run in the order
        // written. CustID is 1 to 19, so client 20 never has a quote, and ExpDate is left empty
        // with chance 1/8.
        const int rec = F.Add("Quote.DBF", {{"QuoteID", std::to_string(id)},
                                            {"CustID", std::to_string(1 + rnd(19))},
                                            {"LOB", std::to_string(lob)},
                                            {"SaveDate", day(saved)},
                                            {"EffDate", day(expires - 365)},
                                            {"ExpDate", rnd(8) ? day(expires) : ""},
                                            {"State", states[rnd(4)]},
                                            {"Company", companies[rnd(6)]},
                                            {"PolicyNum", rnd(2) ? "P-" + std::to_string(id) : ""},
                                            {"Desc", rnd(5) ? "Quote " + std::to_string(i) : "say \"hi\""},
                                            {"AgencyCont", std::to_string(rnd(4))},
                                            {"MK_WRITTEN", std::to_string(rnd(5))},
                                            {"MK_CARRIER", std::to_string(rnd(4))},
                                            {"MK_SOURCE", std::to_string(rnd(2) ? 5 : 21)},
                                            {"MK_DECLINE", std::to_string(rnd(3) ? 0 : 7)}});
        // Quotes 5, 22, 39 and 56 (i % 17 == 5) are marked deleted but keep any child rows written
        // below.
        if (i % 17 == 5) F.Delete("Quote.DBF", rec);
        // An auto quote gets 0 to 3 drivers. Each driver has a 1 in 3 chance of 1 or 2 violations,
        // keyed by the driver key and carrying the quote ID. The quote also gets 0 to 2 vehicles.
        // The key counters run across the whole agency, so every driver, vehicle and violation key
        // is distinct.
        if (lob == 2) {
            for (int d = rnd(4); d > 0; --d) {
                ++driverKey;
                F.Add("Driver.dbf", {{"ID", std::to_string(id)},
                                     {"KEY", std::to_string(driverKey)},
                                     {"FIRST", "D" + std::to_string(driverKey)},
                                     {"GSTDNT", rnd(3) ? "F" : "T"}});
                for (int v = rnd(3) == 0 ? 1 + rnd(2) : 0; v > 0; --v)
                    F.Add("Violat.dbf", {{"ID", std::to_string(driverKey)},
                                         {"KEY", std::to_string(++violationKey)},
                                         {"QUOTE", std::to_string(id)}});
            }
            for (int v = rnd(3); v > 0; --v)
                F.Add("Vehicle.dbf", {{"ID", std::to_string(id)},
                                      {"KEY", std::to_string(++vehicleKey)},
                                      {"HYBRID", rnd(3) ? "F" : "T"}});
        } else if (lob == 0 || lob == 4) {
            if (rnd(5))
                F.Add("HomeGen.DBF", {{"QuoteID", std::to_string(id)}, {"Year", std::to_string(1890 + rnd(130))}});
            for (int l = rnd(3) == 0 ? 1 + rnd(2) : 0; l > 0; --l)
                F.Add("HomeLosses.DBF",
                      {{"QUOTEID", std::to_string(id)}, {"AMOUNT", std::to_string(100 * (1 + rnd(50)))}});
        }
    }
}

// Runs the script with the quote, data, program and query folders and Today as CCYYMMDD. A line
// starting with '#' opens the report named by the rest of the line, and the lines after it are
// that report's rows. A '#' line alone still creates an entry, so an expected empty report differs
// from a missing one. Lines before any '#' go under "".
std::map<std::string, std::vector<std::string>> PythonReports(const TReportFixture& F) {
    const char* src = std::getenv("TESS_SOURCE_DIR");
    const TToolRun run = RunTool(
        {"/usr/bin/python3", std::string(src ? src : ".") + "/reports/tests/expected_reports.py", F.Folders.QuotePath,
         F.Folders.DataPath, F.Folders.AppPath, F.Folders.QueryPath, FormatDateTime("yyyymmdd", F.Today)});
    std::map<std::string, std::vector<std::string>> out;
    std::string current;
    std::istringstream lines(run.Output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] == '#') {
            current = line.substr(1);
            out[current];
        } else {
            out[current].push_back(line);
        }
    }
    // The run is checked after parsing, so whatever output there is still comes back for
    // comparison.
    EXPECT_TRUE(run.Ok()) << "the independent computation failed";
    return out;
}

// Done runs before the script so the files it reads hold every written row. Keys are "file/Title".
TEST(ShippedQueryFolder, EveryStoredReportGivesTheIndependentRows) {
    TReportFixture F;
    AddShippedAgency(F);
    F.Done();
    const auto expected = PythonReports(F);
    // Exactly 28 reports must have been computed independently.
    ASSERT_EQ(expected.size(), 28u);
    int compared = 0, nonEmpty = 0;
    for (const auto& [file, kind] : {std::pair{"Queries.XML", rkStandard}, std::pair{"Snap.XML", rkSnapshot}}) {
        TStoredReports stored(F.Folders.QueryPath, kind);
        stored.OpenFile();
        // Categories 1 to 4 are walked through every subcategory and stored report.
        for (int cat = 1; cat <= 4; ++cat)
            for (const auto& sub : stored.ListSubCategories(cat))
                for (const auto& info : stored.ListReports(cat, sub.SubCategoryID)) {
                    const std::string key = std::string(file) + "/" + info.Title;
                    const auto it = expected.find(key);
                    ASSERT_NE(it, expected.end()) << key << " has no independent computation";
                    // A fresh report per stored query, so no loaded items or results carry over
                    // from the previous one.
                    auto r = F.NewReport();
                    ASSERT_TRUE(stored.LoadQuery(info, *r)) << key;
                    ASSERT_TRUE(r->Execute()) << key << ": " << r->LastError();
                    r->BuildResults();
                    EXPECT_EQ(RowTexts(*r), it->second) << key;
                    ++compared;
                    if (!it->second.empty()) ++nonEmpty;
                }
    }
    // With the size check above, the number of stored reports run equals the number computed
    // independently.
    EXPECT_EQ(compared, 28);
    // At most three of the 28 reports may come out empty on this data.
    EXPECT_GE(nonEmpty, 25);  // the data set reaches nearly every report
}

// Everything a run gives, as text: each row with its object, the group totals and the
// summary lines, for every shipped report as stored and with its mode flipped.
std::string AllShippedResults(TReportFixture& F) {
    // Output lines are as follows: "#file/Title detail" or "summary" opens a run, "!" carries an
    // error, "R<object>|text" is a row, "T" a group total and "S" a summary line. A query that
    // fails to load writes "#Title did not load" without the file name. Every report runs twice,
    // once in its stored mode and once in the other.
    std::string out;
    for (const auto& [file, kind] : {std::pair{"Queries.XML", rkStandard}, std::pair{"Snap.XML", rkSnapshot}}) {
        TStoredReports stored(F.Folders.QueryPath, kind);
        stored.OpenFile();
        for (int cat = 1; cat <= 4; ++cat)
            for (const auto& sub : stored.ListSubCategories(cat))
                for (const auto& info : stored.ListReports(cat, sub.SubCategoryID))
                    for (bool flip : {false, true}) {
                        auto r = F.NewReport();
                        if (!stored.LoadQuery(info, *r)) {
                            out += "#" + info.Title + " did not load\n";
                            continue;
                        }
                        // The mode is flipped after loading, so the stored definition sets
                        // everything else.
                        if (flip) r->SummaryMode = !r->SummaryMode;
                        out += "#" + std::string(file) + "/" + info.Title + (r->SummaryMode ? " summary" : " detail") +
                               "\n";
                        // A failed Execute or BuildResults records the error and moves on to the
                        // next run rather than stopping.
                        if (!r->Execute() || !r->BuildResults()) {
                            out += "!" + r->LastError() + "\n";
                            continue;
                        }
                        for (const auto& row : r->Rows())
                            out += "R" + std::to_string(row.Object) + "|" + row.Text + "\n";
                        for (const auto& t : r->GroupTotals()) out += "T" + t + "\n";
                        for (const auto& s : r->SummaryLines()) out += "S" + s + "\n";
                    }
    }
    return out;
}

// The engine's results stay what they were when this file was recorded (a generated
// agency of 160 quotes): a faster engine must not change a row, a total or a summary line.
// TESS_RECORD_GOLDEN=1 writes the file anew after a deliberate change of the results.
TEST(ShippedQueryFolder, EveryStoredReportGivesTheRecordedResults) {
    // This is a larger data set, with a different seed than the independent-computation test.
    TReportFixture F;
    AddShippedAgency(F, 160, 4242);
    F.Done();
    const std::string actual = AllShippedResults(F);
    const char* src = std::getenv("TESS_SOURCE_DIR");
    const std::string file = std::string(src ? src : ".") + "/reports/tests/golden/shipped_reports.txt";
    // Recording overwrites the golden file and skips the test, so a recording run never fails.
    if (const char* record = std::getenv("TESS_RECORD_GOLDEN"); record && std::string(record) == "1") {
        // Binary mode writes the text exactly as produced, line ends included.
        std::ofstream(file, std::ios::binary) << actual;
        GTEST_SKIP() << "recorded " << file;
    }
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    std::stringstream golden;
    golden << in.rdbuf();
    // Line by line, so a difference names its report and row.
    std::istringstream a(actual), g(golden.str());
    std::string report, la, lg;
    int line = 0;
    while (true) {
        // Both streams move one line per turn. A side that has run out shows "<end>", so a missing
        // or extra line fails at the first place the two differ. report keeps the last '#' header
        // read from the golden text for the message.
        const bool moreA = static_cast<bool>(std::getline(a, la));
        const bool moreG = static_cast<bool>(std::getline(g, lg));
        ++line;
        if (!moreA && !moreG) break;
        if (moreG && !lg.empty() && lg[0] == '#') report = lg;
        ASSERT_EQ(moreA ? la : "<end>", moreG ? lg : "<end>") << "line " << line << " in " << report;
    }
}

}  // namespace
