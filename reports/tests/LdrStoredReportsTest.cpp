// Stored reports: creating the user file, saving, loading, copying, moving and deleting
// queries with stable ids; every file written must pass xmllint.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "ReportFixture.h"
#include "reports/LdrStoredReports.h"
#include "tests/support/AtOnce.h"
#include "tests/support/RunTool.h"
#include "tests/TempFolder.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

bool XmlLintPasses(const std::string& File) {
    return RunTool({"xmllint", "--noout", File}, TToolOptions().WithStderr()).Ok();
}

std::string ReadAll(const std::string& File) { return ReadTestFile(File); }

std::vector<std::pair<int, std::string>> Listed(TStoredReports& S, int Cat, int Sub) {
    std::vector<std::pair<int, std::string>> out;
    for (const auto& i : S.ListReports(Cat, Sub)) out.emplace_back(i.QueryID, i.Title);
    return out;
}

class StoredReports : public ::testing::Test {
protected:
    void SetUp() override {
        // A private copy of the shipped query folder, so files can be written.
        std::filesystem::copy(TReportFixture::ShippedQueryPath(), Query.Path(),
                              std::filesystem::copy_options::recursive);
        F = std::make_unique<TReportFixture>(Query.Path() + "/");
    }
    std::string QueryFile(const std::string& Name) { return Query.Path() + "/" + Name; }

    TTestTempFolder Query{"ldrquery"};
    std::unique_ptr<TReportFixture> F;
};

TEST_F(StoredReports, MissingUserFileIsCreated) {
    TStoredReports user(F->Folders.QueryPath, rkUser);
    user.OpenFile();
    const std::string file = QueryFile("User/QueriesU.xml");
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(XmlLintPasses(file));
    auto subs = user.ListSubCategories(3);
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].Title, "Created by You");
    EXPECT_EQ(user.CountQueries(3, 1), 0);

    std::filesystem::remove(QueryFile("Snap.XML"));
    TStoredReports snap(F->Folders.QueryPath, rkSnapshot);
    try {
        snap.OpenFile();
        FAIL() << "no error for a missing snapshot file";
    } catch (const ELdrError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Query File "));
        EXPECT_THAT(e.what(), HasSubstr("Snap.XML not found"));
    }
}

// Where the user's saves go: the first sub-category of "User Reports", put back (and saved)
// when the file lost it, so a save never fails for want of a place.
TEST_F(StoredReports, UserSaveTargetIsThereEvenWhenTheFileLostIt) {
    const std::string file = QueryFile("User/QueriesU.xml");
    std::filesystem::create_directories(Query.Path() + "/User");
    const std::pair<const char*, const char*> files[] = {
        {"no sub-category",
         "<SavedReports><Categories><Category><ID>3</ID><Title>Mine</Title></Category>"
         "</Categories></SavedReports>"},
        {"no category", "<SavedReports><Categories></Categories></SavedReports>"},
        {"nothing", "<SavedReports></SavedReports>"},
    };
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name);
        WriteTestFile(file, text);
        TStoredReports user(F->Folders.QueryPath, rkUser);
        user.OpenFile();
        EXPECT_FALSE(user.SubCategoryExists(3, 1));
        const TStoredReportInfo target = user.UserSaveTarget();
        EXPECT_EQ(target.CategoryID, 3);
        EXPECT_EQ(target.SubCategoryID, 1);
        EXPECT_EQ(target.Title, "Created by You");
        EXPECT_TRUE(XmlLintPasses(file));
        const std::string count =
            RunTool({"xmllint", "--xpath", "count(//Category[ID=3]/SubCategory[ID=1]/Queries)", file}).Output;
        EXPECT_EQ(count, "1\n");
        // The next look finds it without adding another.
        TStoredReports again(F->Folders.QueryPath, rkUser);
        again.OpenFile();
        EXPECT_TRUE(again.SubCategoryExists(3, 1));
        EXPECT_EQ(again.UserSaveTarget().SubCategoryID, 1);
        EXPECT_EQ(RunTool({"xmllint", "--xpath", "count(//SubCategory)", file}).Output, "1\n");
    }
}

TEST_F(StoredReports, SaveLoadRoundTrip) {
    TStoredReports user(F->Folders.QueryPath, rkUser);
    user.OpenFile();
    auto r = F->NewReport();
    TReportFixture::AddItem(*r, "Quote", "LOB", lcOneOf, {"Homeowners", "Dwelling Fire"});
    TReportFixture::AddItem(*r, "Violat", "KEY", lcApplied, {}, "ANY");
    TReportFixture::AddItem(*r, "Quote", "Desc", lcContains, {"a <b> & \"c\""});
    r->SetSortFields(TReportFixture::FieldOf(*r, "Quote", "SaveDate"), TReportFixture::FieldOf(*r, "Client", "Last"));
    r->ChosenColumns = {TReportFixture::FieldOf(*r, "Quote", "LOB"), TReportFixture::FieldOf(*r, "Client", "Last")};
    r->SummaryMode = true;
    r->Descriptor.CategoryID = 3;
    r->Descriptor.SubCategoryID = 1;
    r->Descriptor.Title = "Homes & dwellings";
    user.SaveReport(*r);
    EXPECT_EQ(r->Descriptor.QueryID, 1);  // the first of an empty sub-category
    user.SaveReport(*r);
    EXPECT_EQ(r->Descriptor.QueryID, 1);  // saving again keeps it
    EXPECT_EQ(user.CountQueries(3, 1), 1);
    EXPECT_TRUE(XmlLintPasses(user.FileName()));

    TStoredReports again(F->Folders.QueryPath, rkUser);
    again.OpenFile();
    auto loaded = F->NewReport();
    ASSERT_TRUE(again.LoadQuery(r->Descriptor, *loaded));
    EXPECT_EQ(loaded->Descriptor.Title, "Homes & dwellings");
    EXPECT_EQ(loaded->Descriptor.SubCategoryTitle, "Created by You");
    EXPECT_TRUE(loaded->SummaryMode);
    ASSERT_EQ(loaded->QueryItems().size(), 3u);
    std::vector<std::string> lines;
    for (const auto& i : loaded->QueryItems()) lines.push_back(i->GetDisplayText());
    EXPECT_THAT(lines, ElementsAre("Line of Business Equal to One of These \"Homeowners or Dwelling Fire\"",
                                   "Has Violations Is Applied", "Description Contains \"a <b> & \"c\"\""));
    ASSERT_NE(loaded->SortField(), nullptr);
    EXPECT_EQ(loaded->SortField()->Name, "SaveDate");
    EXPECT_EQ(loaded->SecondSortField()->Name, "Last");
    ASSERT_EQ(loaded->ChosenColumns.size(), 2u);
    EXPECT_EQ(loaded->ChosenColumns[0]->Name, "LOB");

    TStoredReportInfo missing = r->Descriptor;
    missing.QueryID = 42;
    EXPECT_FALSE(again.LoadQuery(missing, *loaded));
}

TEST_F(StoredReports, ItemsOnFieldsNoLongerDefinedAreDropped) {
    std::string text = ReadAll(QueryFile("Queries.XML"));
    // Every item on the save date now names a field the definitions do not have.
    const std::string from = "<Field>SaveDate</Field>";
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at))
        text.replace(at, from.size(), "<Field>Gone</Field>");
    std::ofstream(QueryFile("Queries.XML"), std::ios::binary) << text;
    TStoredReports std(F->Folders.QueryPath, rkStandard);
    std.OpenFile();
    auto r = F->NewReport();
    auto reports = std.ListReports(1, 2);
    ASSERT_FALSE(reports.empty());
    ASSERT_TRUE(std.LoadQuery(reports[0], *r));  // "Written Quotes This Year": date item gone
    ASSERT_EQ(r->QueryItems().size(), 1u);
    EXPECT_EQ(r->QueryItems()[0]->Field->Name, "MK_WRITTEN");
}

TEST_F(StoredReports, IdsSurviveCopyMoveAndDelete) {
    TStoredReports std(F->Folders.QueryPath, rkStandard);
    std.OpenFile();
    const auto before = Listed(std, 1, 2);
    ASSERT_EQ(before.size(), 4u);
    const auto reports = std.ListReports(1, 2);

    TStoredReportInfo copy = std.CopyReport(reports[1]);
    EXPECT_EQ(copy.QueryID, 5);
    EXPECT_EQ(copy.Title, "Copy of " + reports[1].Title);

    TStoredReportInfo moved = reports[0];
    std.MoveReport(moved, 2, 1);
    EXPECT_EQ(moved.CategoryID, 2);
    EXPECT_EQ(moved.QueryID, 3);  // after the two queries there
    EXPECT_EQ(moved.SubCategoryTitle, "Personal Auto");

    std.DeleteReport(reports[2]);
    EXPECT_THAT(Listed(std, 1, 2),
                ElementsAre(std::pair{2, reports[1].Title}, std::pair{4, reports[3].Title}, std::pair{5, copy.Title}));
    EXPECT_EQ(Listed(std, 2, 1).back(), (std::pair{3, reports[0].Title}));
    EXPECT_TRUE(XmlLintPasses(std.FileName()));

    // A new save after a delete takes the next id above the largest, never a freed one.
    auto r = F->NewReport();
    r->Descriptor.CategoryID = 1;
    r->Descriptor.SubCategoryID = 2;
    r->Descriptor.Title = "New";
    std.SaveReport(*r);
    EXPECT_EQ(r->Descriptor.QueryID, 6);

    // The file read afresh says the same.
    TStoredReports reread(F->Folders.QueryPath, rkStandard);
    reread.OpenFile();
    EXPECT_EQ(Listed(reread, 1, 2), Listed(std, 1, 2));
    EXPECT_TRUE(XmlLintPasses(reread.FileName()));

    TStoredReportInfo gone = reports[2];
    EXPECT_THROW(std.DeleteReport(gone), ELdrError);
}

TEST_F(StoredReports, TemplateIsNeverListedAndNotCountedForIds) {
    TStoredReports user(F->Folders.QueryPath, rkUser);
    user.OpenFile();
    // A template is a query with ID -1: write one by hand into the file.
    const std::string tmpl = "<Query><ID>-1</ID><Title>Template</Title><TotalsOnly>1</TotalsOnly></Query>";
    std::string text = ReadAll(user.FileName());
    if (const auto at = text.find("<Queries/>"); at != std::string::npos)
        text.replace(at, 10, "<Queries>" + tmpl + "</Queries>");
    else
        text.insert(text.find("<Queries>") + 9, tmpl);
    std::ofstream(user.FileName(), std::ios::binary) << text;
    user.OpenFile();
    EXPECT_TRUE(user.ListReports(3, 1).empty());
    auto r = F->NewReport();
    TStoredReportInfo t{"", 3, 1, -1, rkUser, ""};
    ASSERT_TRUE(user.LoadQuery(t, *r));
    EXPECT_TRUE(r->SummaryMode);
    r->Descriptor.QueryID = 0;
    r->Descriptor.Title = "From template";
    user.SaveReport(*r);
    EXPECT_EQ(r->Descriptor.QueryID, 1);
    EXPECT_TRUE(XmlLintPasses(user.FileName()));
}

// The titles of the user reports in the file, sorted, as Python's own XML reader finds them.
std::vector<std::string> TitlesByPython(const std::string& File) {
    const TToolRun run = RunTool({"/usr/bin/python3", "-c",
                                  "import sys,xml.etree.ElementTree as E\n"
                                  "for t in sorted(q.findtext('Title') for q in E.parse(sys.argv[1]).iter('Query')):"
                                  " print(t)",
                                  File});
    EXPECT_TRUE(run.Ok()) << run.Output;
    std::vector<std::string> titles;
    std::istringstream lines(run.Output);
    for (std::string line; std::getline(lines, line);) titles.push_back(line);
    return titles;
}

// Four copies of the report writer, each with the user file open since before the others
// wrote, save their own new reports at the same time while one of them renames a report and
// deletes another: every report each copy saved is in the file afterwards, each under its own
// id, and the rename and the delete hold.
TEST_F(StoredReports, CopiesSavingAtOnceLoseNoReport) {
    TStoredReports user(F->Folders.QueryPath, rkUser);
    user.OpenFile();
    for (const char* title : {"Keep", "Drop"}) {
        auto r = F->NewReport();
        r->Descriptor = user.UserSaveTarget();
        r->Descriptor.QueryID = 0;
        r->Descriptor.Title = title;
        user.SaveReport(*r);
    }
    const std::vector<TStoredReportInfo> before = user.ListReports(3, 1);
    ASSERT_EQ(before.size(), 2u);
    constexpr int kCopies = 4, kReports = 6;
    const std::vector<int> statuses = RunAtOnce(kCopies, [&](int c) {
        TStoredReports mine(F->Folders.QueryPath, rkUser);
        mine.OpenFile();
        for (int n = 0; n < kReports; ++n) {
            auto r = F->NewReport();
            TReportFixture::AddItem(*r, "Quote", "LOB", lcEqual, {"Homeowners"});
            r->Descriptor = before[0];
            r->Descriptor.QueryID = 0;
            r->Descriptor.Title = "C" + std::to_string(c) + "R" + std::to_string(n);
            mine.SaveReport(*r);
            if (c == 0 && n == 2) mine.RenameReport(before[0], "Kept");
            if (c == 1 && n == 3) mine.DeleteReport(before[1]);
        }
        return 0;
    });
    EXPECT_EQ(statuses, std::vector<int>(kCopies, 0));
    std::vector<std::string> expected{"Kept"};
    for (int c = 0; c < kCopies; ++c)
        for (int n = 0; n < kReports; ++n) expected.push_back("C" + std::to_string(c) + "R" + std::to_string(n));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(TitlesByPython(user.FileName()), expected);
    // Ids stay unique, and this copy, open all along, sees the file as it now is.
    std::set<int> ids;
    for (const auto& i : user.ListReports(3, 1)) ids.insert(i.QueryID);
    EXPECT_EQ(ids.size(), expected.size());
}

// Renaming: the new title is trimmed and stored; an empty title, one that another report of
// the category has (letter case ignored) and a report gone from the file are refused with
// words, and nothing changes then.
TEST_F(StoredReports, RenameRefusesEmptyAndTakenTitles) {
    TStoredReports user(F->Folders.QueryPath, rkUser);
    user.OpenFile();
    for (const char* title : {"Homes", "Autos"}) {
        auto r = F->NewReport();
        r->Descriptor = user.UserSaveTarget();
        r->Descriptor.QueryID = 0;
        r->Descriptor.Title = title;
        user.SaveReport(*r);
    }
    const auto reports = user.ListReports(3, 1);
    ASSERT_EQ(reports.size(), 2u);
    const std::string before = ReadAll(user.FileName());
    TStoredReportInfo gone = reports[0];
    gone.QueryID = 99;
    const struct {
        TStoredReportInfo Info;
        const char* Title;
        const char* Message;
    } refused[] = {
        {reports[0], "   ", "A name is required in order to rename the Report"},
        {reports[0], " AUTOS ", "A report named \"Autos\" already exists.  Please choose another name."},
        {gone, "Other", "not found"},
    };
    for (const auto& c : refused) {
        try {
            user.RenameReport(c.Info, c.Title);
            ADD_FAILURE() << "renamed to " << c.Title;
        } catch (const ELdrError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.Message));
        }
        EXPECT_EQ(ReadAll(user.FileName()), before);
    }
    user.RenameReport(reports[0], "  Homes and Dwellings ");
    user.RenameReport(reports[1], "AUTOS");  // its own title in other letters is no clash
    EXPECT_THAT(Listed(user, 3, 1), ElementsAre(std::pair{reports[0].QueryID, std::string("Homes and Dwellings")},
                                                std::pair{reports[1].QueryID, std::string("AUTOS")}));
    EXPECT_TRUE(XmlLintPasses(user.FileName()));
}

}  // namespace
