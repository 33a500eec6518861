/*
 * Tests the quote forms' logic that needs no window: month arithmetic and effective-date checks,
 * the marketing combo states chosen from the written status, the export id and tab state, the
 * client field that takes the focus, the lookup definitions file, and desktop shortcuts. Files the
 * code writes are checked by outside tools (xmllint, desktop-file-validate) run through RunTool,
 * so the tests depend on those tools being installed. Each lookup and shortcut test works in its
 * own temporary folder. The shortcut tests point TESS_DESKTOP_DIR at that folder and unset it at
 * the end, so later tests see the usual desktop again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "quoteui/quotes/QuoteFormsLogic.h"
#include "quoteui/quotes/kvyShell.h"
#include "quoteui/quotes/rmLookupsU.h"
#include "tests/TempFolder.h"
#include "tests/support/RunTool.h"

namespace {

std::string ReadFile(const std::string& Path) { return ReadTestFile(Path); }

// A checker's exit status, its errors shown with the test's own output.
int Check(const std::vector<std::string>& Argv) {
    // A tool that could not be started gives -1 rather than a status, so a missing checker fails
    // the EXPECT_EQ against 0 instead of passing.
    const TToolRun run = RunTool(Argv);
    return run.Started ? run.Status : -1;
}

// What xmllint finds for the expression, without the line end some versions add.
std::string XPath(const std::string& Expression, const std::string& File) {
    // Only the output is used and the exit status is ignored, so a query that fails shows up as a
    // text mismatch in the calling assertion.
    std::string found = RunTool({"xmllint", "--xpath", Expression, File}).Output;
    while (!found.empty() && found.back() == '\n') found.pop_back();
    return found;
}

// The format includes hours and minutes, so a single string comparison checks both the date and
// the time that IncMonthClamped keeps.
std::string Date(TDateTime Value) { return FormatDateTime("mm/dd/yyyy hh:nn", Value); }

}  // namespace

// ---------------------------------------------------------------- dates

TEST(QuoteFormDates, MonthArithmeticClampsTheDayAndCarriesYearsBothWays) {
    // Each row is a start date, the months to add, and the expected result. For example,
    // 11/30/2024 plus 3 lands in February 2025, which has 28 days, so the day is clamped to 28.
    // 01/15/2024 minus 13 goes back over two year boundaries to 12/15/2022.
    struct Case {
        int y, m, d, months;
        const char* expected;
    } cases[] = {
        {2024, 1, 31, 12, "01/31/2025 00:00"},  {2024, 2, 29, 12, "02/28/2025 00:00"},
        {2026, 3, 15, -12, "03/15/2025 00:00"},  // expiration back to effective
        {2024, 1, 31, 1, "02/29/2024 00:00"},   {2023, 1, 31, 1, "02/28/2023 00:00"},
        {2024, 11, 30, 3, "02/28/2025 00:00"},  {2024, 3, 31, -1, "02/29/2024 00:00"},
        {2024, 1, 15, -1, "12/15/2023 00:00"},  {2024, 1, 15, -13, "12/15/2022 00:00"},
        {2024, 12, 15, 13, "01/15/2026 00:00"}, {2024, 6, 30, 0, "06/30/2024 00:00"},
    };
    // The inputs are streamed after the check so a failing row can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(Date(IncMonthClamped(EncodeDate(c.y, c.m, c.d), c.months)), c.expected)
            << c.m << "/" << c.d << "/" << c.y << " " << c.months;
    // The time of day carries over.
    EXPECT_EQ(Date(IncMonthClamped(EncodeDate(2024, 1, 31) + EncodeTime(13, 45, 0, 0), 12)), "01/31/2025 13:45");
}

TEST(QuoteFormDates, EffectiveDateCheckReportsBlankInvalidAndCentury) {
    // An empty error string means the text is accepted. A text made only of separators and blanks
    // is reported as blank, not as invalid. The years 1899 and 2100 are refused while 1999 passes.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "Effective date cannot be blank"},
        {"  /  /    ", "Effective date cannot be blank"},
        {"02/30/2024", "02/30/2024 is not a valid date"},
        {"13/01/2024", "13/01/2024 is not a valid date"},
        {"abc", "abc is not a valid date"},
        {"01/01/1899", "01/01/1899 is not a valid date"},
        {"01/01/2100", "01/01/2100 is not a valid date"},
        {"01/01/1999", ""},
        {"02/29/2024", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(EffectiveDateError(c.text), c.error) << c.text;
}

TEST(QuoteFormDates, EffectiveDateWarningIsForMoreThan45Days) {
    // A fixed "today" keeps the result independent of the real clock. Exactly 45 days back is
    // still fine, 46 is too old, and a date in the future is never too old.
    const TDateTime today = EncodeDate(2026, 3, 1);
    EXPECT_FALSE(EffectiveDateTooOld(today - 45, today));
    EXPECT_TRUE(EffectiveDateTooOld(today - 46, today));
    EXPECT_FALSE(EffectiveDateTooOld(today + 30, today));
    // Hours do not tip a day over.
    EXPECT_FALSE(EffectiveDateTooOld(today - 45 + 0.9, today + 0.1));
}

// ---------------------------------------------------------------- marketing report

TEST(MarketingStates, EachWrittenStatusSetsTheThreeCombos) {
    using S = TMarketSelection;
    // The inputs are the written text, forced entry, whether a carrier is already selected, the
    // number of carriers and whether a declination is selected. The expected values are enabled,
    // required and selection for both combos. For example, "Yes" with two carriers and none chosen
    // makes the carrier required with Keep, while a single carrier gives SelectOnlyEntry and is
    // not required.
    struct Case {
        const char* written;
        bool forced, carrierSel;
        int carriers;
        bool declSel;
        bool carrierOn, carrierReq;
        S carrier;
        bool declOn, declReq;
        S decl;
    } cases[] = {
        {"Yes", false, false, 1, false, true, false, S::SelectOnlyEntry, false, false, S::SelectUnknown},
        {"Yes", true, false, 1, false, true, false, S::SelectOnlyEntry, false, false, S::Clear},
        {"Yes", false, false, 2, false, true, true, S::Keep, false, false, S::SelectUnknown},
        {"Yes", false, true, 2, false, true, false, S::Keep, false, false, S::SelectUnknown},
        {"No", false, true, 2, false, false, false, S::Clear, true, true, S::Keep},
        {"No", true, false, 1, true, false, false, S::Clear, true, false, S::Keep},
        {"Pending", false, true, 1, true, false, false, S::Clear, false, false, S::SelectUnknown},
        {"Unknown", true, true, 1, true, false, false, S::Clear, false, false, S::Clear},
    };
    for (const Case& c : cases) {
        // Forced entry turns the declination's SelectUnknown into Clear for "Yes", so the trace
        // names both the status and the flag.
        SCOPED_TRACE(std::string(c.written) + (c.forced ? " forced" : ""));
        TMarketStates s = MarketStatesFor(c.written, c.forced, c.carrierSel, c.carriers, c.declSel);
        // ASSERT leaves the whole test, so an unknown status stops the remaining rows as well.
        ASSERT_TRUE(s.Known);
        EXPECT_EQ(s.Carrier.Enabled, c.carrierOn);
        EXPECT_EQ(s.Carrier.Required, c.carrierReq);
        EXPECT_EQ(s.Carrier.Selection, c.carrier);
        EXPECT_EQ(s.Declination.Enabled, c.declOn);
        EXPECT_EQ(s.Declination.Required, c.declReq);
        EXPECT_EQ(s.Declination.Selection, c.decl);
        // The lead source stays enabled for every status listed.
        EXPECT_TRUE(s.LeadSource.Enabled);
    }
    // A written text that is not one of the four known ones gives Known false.
    EXPECT_FALSE(MarketStatesFor("Maybe", false, false, 0, false).Known);
}

// ---------------------------------------------------------------- export

TEST(ExportChoice, DefaultAndDirectAccessIds) {
    // In the calls below, the second argument 0 means "no id", and an id missing from the offered
    // list falls back to the list's first entry.
    const std::vector<int32_t> offered{3, 7, 12};
    // A host item with id 0: the default id when offered, else the first entry.
    EXPECT_EQ(ResolveExportID(0, -1, 7, offered), 7);
    EXPECT_EQ(ResolveExportID(0, -1, 9, offered), 3);
    // A host item with an id and a type: that id, whatever the default.
    EXPECT_EQ(ResolveExportID(1, 12, 7, offered), 12);
    // Id 40 is not offered, so the first entry 3 is used. With no id, the default 7 is used. An
    // empty list gives -1.
    EXPECT_EQ(ResolveExportID(1, 40, 7, offered), 3);
    EXPECT_EQ(ResolveExportID(1, 0, 7, offered), 7);
    EXPECT_EQ(ResolveExportID(0, 0, 7, {}), -1);

    TExportTabInput in;
    in.ItemID = 12;
    in.DirectAccessOnly = true;
    in.DirectAccessID = 12;  // the host came with this item: accepted, list locked
    TExportTabState s = ExportTabStateFor(in);
    EXPECT_FALSE(s.ShowDirectAccess);
    EXPECT_TRUE(s.OkEnabled);
    EXPECT_FALSE(s.TypeEnabled);
    in.DirectAccessID = 0;  // picked from the list: refused
    s = ExportTabStateFor(in);
    EXPECT_TRUE(s.ShowDirectAccess);
    EXPECT_FALSE(s.OkEnabled);
    EXPECT_TRUE(s.TypeEnabled);
    // An item that is not direct-access-only gets the "&Submit" caption, where the ampersand marks
    // the keyboard mnemonic, and shows the logo.
    in.ItemID = 53;
    in.DirectAccessOnly = false;
    s = ExportTabStateFor(in);
    EXPECT_EQ(s.OkCaption, "&Submit");
    EXPECT_TRUE(s.ShowLogo);
}

TEST(ExportChoice, FirstMissingClientFieldFollowsTheFormOrder) {
    TClientAddressFields full{"Ann", "Lee", "1 Main", "Salem", "OR", "97301"};
    EXPECT_TRUE(ClientDetailsComplete(full));
    EXPECT_EQ(FirstMissingClientField(full), "");
    // A pointer to member blanks one field per row. Blanking State moves the focus to EdCity,
    // because State has no focus target of its own here.
    struct Case {
        std::string TClientAddressFields::*field;
        const char* focus;
    } cases[] = {{&TClientAddressFields::First, "EdFirst"},   {&TClientAddressFields::Last, "EdLast"},
                 {&TClientAddressFields::Street, "EdStreet"}, {&TClientAddressFields::City, "EdCity"},
                 {&TClientAddressFields::State, "EdCity"},    {&TClientAddressFields::Zip, "EdZip"}};
    for (const Case& c : cases) {
        // Each row starts from the full record, so exactly one field is blank when the focus is
        // checked.
        TClientAddressFields f = full;
        f.*c.field = "";
        EXPECT_FALSE(ClientDetailsComplete(f));
        EXPECT_EQ(FirstMissingClientField(f), c.focus);
    }
}

// ---------------------------------------------------------------- lookups

TEST(RmLookups, MissingFileIsCreatedAsTheEmptySkeleton) {
    TTestTempFolder tmp("rmlk-");
    TRmLookupsList list;
    // With no file, loading reports false but writes the empty skeleton compared below.
    EXPECT_FALSE(list.LoadConfiguration(tmp.Path()));
    const std::string file = tmp.Path() + "/RM_Definitions.xml";
    EXPECT_EQ(ReadFile(file),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<RM_Definitions xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xsi:noNamespaceSchemaLocation=\"SM_Definitions.xsd\">\n<Lookups_List>\n</Lookups_List>\n"
              "</RM_Definitions>\n");
    EXPECT_EQ(Check({"xmllint", "--noout", file}), 0);
    // No data folder: nothing is read or written anywhere.
    EXPECT_FALSE(list.LoadConfiguration(""));
    // Saving with no data folder throws instead of writing into the working directory.
    EXPECT_THROW(TRmLookups_Access::SaveLookupDefinitions("", list), ERmLookupError);
}

TEST(RmLookups, SavedListsReadBackAndReplaceByName) {
    TTestTempFolder tmp("rmlk-");
    TRmLookupsList list;
    TRmLookup* written = list.Add(std::make_unique<TRmLookup>());
    written->SetName("Written");
    written->AddItem(1, "Yes");
    written->AddItem(2, "No");
    written->AddItem(3, "Pending");
    written->AddItem(0, "Unknown");
    TRmLookup* lead = list.Add(std::make_unique<TRmLookup>());
    lead->SetName("LeadSource");
    lead->AddItem(21, "Meridal Leads RTR");
    // The description holds &, < and quotes, so the XPath check proves they are escaped on save
    // and unescaped on read.
    lead->AddItem(4, "Walk-in & <Referral> \"A\"");
    TRmLookups_Access::SaveLookupDefinitions(tmp.Path(), list);
    const std::string file = tmp.Path() + "/RM_Definitions.xml";
    EXPECT_EQ(Check({"xmllint", "--noout", file}), 0);
    EXPECT_EQ(XPath("string(/RM_Definitions/Lookups_List/Lookup[Name=\"LeadSource\"]/Item[2]/Desc)", file),
              "Walk-in & <Referral> \"A\"");

    // Saving a lookup again replaces the one of that name, others stay.
    TRmLookupsList again;
    TRmLookup* written2 = again.Add(std::make_unique<TRmLookup>());
    written2->SetName("Written");
    written2->AddItem(1, "Yes");
    TRmLookups_Access::SaveLookupDefinitions(tmp.Path(), again);
    // Still two lookups: "Written" was replaced, not appended.
    EXPECT_EQ(XPath("count(//Lookup)", file), "2");

    TRmLookupsList read;
    ASSERT_TRUE(read.LoadConfiguration(tmp.Path()));
    ASSERT_EQ(read.GetCount(), 2);
    // The replaced lookup now comes after the one that was kept, so LeadSource is at index 0.
    EXPECT_EQ(read.GetItem(0)->Name(), "LeadSource");
    EXPECT_EQ(read.GetLookupByName("LeadSource")->GetDescriptionByCode(4), "Walk-in & <Referral> \"A\"");
    EXPECT_EQ(read.GetLookupByName("Written")->GetCount(), 1);
    EXPECT_EQ(read.GetLookupByName("Written")->GetCodeByDescription("Yes"), 1);
    // "No" went away with the replaced lookup, and a missing description gives -1.
    EXPECT_EQ(read.GetLookupByName("Written")->GetCodeByDescription("No"), -1);
    // Name lookup is case-sensitive, so "written" is not found.
    EXPECT_EQ(read.GetLookupByName("written"), nullptr);
    EXPECT_THROW(read.GetItem(2), ERmLookupError);
    // ADD_FAILURE runs only if SetItem does not throw for index 5. Otherwise the message text is
    // checked.
    try {
        read.GetItem(0)->SetItem(5, std::make_unique<TRmLookupItem>());
        ADD_FAILURE();
    } catch (const ERmLookupError& e) {
        EXPECT_STREQ(e.what(), "TRmLookup: index 5 not valid");
    }
}

TEST(RmLookups, ReadsForeignFilesLeniently) {
    TTestTempFolder tmp("rmlk-");
    // Unknown elements are skipped, an empty Code reads as 0, and " 7 " reads as 7 despite its
    // blanks.
    std::ofstream(tmp.Path() + "/RM_Definitions.xml")
        << "<?xml version=\"1.0\"?><RM_Definitions><Other/><Lookups_List><Note/>"
           "<Lookup><Name>Written</Name><Item><Code></Code><Desc>Unknown</Desc></Item><Junk/>"
           "<Item><Code> 7 </Code><Desc>Yes</Desc></Item></Lookup></Lookups_List></RM_Definitions>";
    TRmLookupsList list;
    ASSERT_TRUE(list.LoadConfiguration(tmp.Path()));
    TRmLookup* w = list.GetLookupByName("Written");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->GetCount(), 2);
    EXPECT_EQ(w->GetItem(0)->FCode, 0);
    EXPECT_EQ(w->GetItem(1)->FCode, 7);
    EXPECT_EQ(w->GetItem(1)->FDescription, "Yes");

    // A file that does not parse reaches the caller, and the old list is gone.
    std::ofstream(tmp.Path() + "/RM_Definitions.xml") << "<RM_Definitions><Lookups_List>";
    // A truncated document throws, and the list that was loaded before is emptied.
    EXPECT_ANY_THROW(list.LoadConfiguration(tmp.Path()));
    EXPECT_EQ(list.GetCount(), 0);
    // Saving into a file without the list element is refused.
    std::ofstream(tmp.Path() + "/RM_Definitions.xml") << "<RM_Definitions/>";
    // Here the root exists but has no Lookups_List, and the error names the missing path.
    try {
        TRmLookups_Access::SaveLookupDefinitions(tmp.Path(), list);
        ADD_FAILURE();
    } catch (const ERmLookupError& e) {
        EXPECT_STREQ(e.what(), "Path \"RM_Definitions/Lookups_List\" not found in the Definitions xml");
    }
}

// ---------------------------------------------------------------- desktop shortcuts

TEST(DesktopShortcut, WritesAValidDesktopEntryWithQuotedCommand) {
    TTestTempFolder tmp("desk-");
    setenv("TESS_DESKTOP_DIR", tmp.Path().c_str(), 1);
    // The target folder has a blank and the name has a $, both of which must be quoted in the Exec
    // line.
    const std::string target = tmp.Path() + "/Agency Tools/run$me.sh";
    kvyShell::CreateShortcut(target, "/q \"C:\\Data Files\\x\" 100%", "Agency Link");
    const std::string file = tmp.Path() + "/Agency Link.desktop";
    EXPECT_TRUE(kvyShell::ShortcutExists("Agency Link"));
    // desktop-file-validate must accept the file.
    EXPECT_EQ(Check({"desktop-file-validate", file}), 0);
    const std::string text = ReadFile(file);
    // Each argument stays one argument; reserved characters are quoted and escaped.
    EXPECT_NE(text.find("\nExec=\"" + tmp.Path() + "/Agency Tools/run\\\\$me.sh\" /q \"C:\\\\\\\\Data Files"),
              std::string::npos)
        << text;
    EXPECT_EQ(kvyShell::DesktopExecLine(target, "/q \"C:\\Data Files\\x\" 100%"),
              "\"" + tmp.Path() + "/Agency Tools/run\\$me.sh\" /q \"C:\\\\Data Files\\\\x\" 100%%");
    // The working folder is the folder of the target.
    EXPECT_NE(text.find("Path=" + tmp.Path() + "/Agency Tools\n"), std::string::npos) << text;
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The new entry is executable by all but writable only by its owner.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // A shortcut the group could change is replaced by one only its owner can, whatever the umask.
    ASSERT_EQ(chmod(file.c_str(), 0777), 0);
    // A umask of 0 would leave any permissive mode in place, so ending up at 0755 shows
    // CreateShortcut sets the mode itself. The old umask is restored right after.
    const mode_t old = umask(0);
    kvyShell::CreateShortcut(target, "", "Agency Link");
    umask(old);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // Unset so that later tests see the usual desktop folder.
    unsetenv("TESS_DESKTOP_DIR");
}

TEST(DesktopShortcut, NamesThatLeaveTheDesktopAreRefused) {
    TTestTempFolder tmp("desk-");
    setenv("TESS_DESKTOP_DIR", (tmp.Path() + "/Desktop").c_str(), 1);
    // The desktop is a subfolder, so "../x" would land in the temporary folder as x.desktop, which
    // the check after the loop looks for.
    mkdir((tmp.Path() + "/Desktop").c_str(), 0700);
    // Parent steps, an empty name, both slash kinds and a line break are all refused, both by the
    // check and by CreateShortcut, and no shortcut by that name exists afterwards.
    for (const char* name : {"../x", "..", "", "a/b", "a\\b", "bad\nname"}) {
        EXPECT_FALSE(kvyShell::IsValidShortcutName(name)) << name;
        EXPECT_THROW(kvyShell::CreateShortcut("/bin/true", "", name), EShortcutError) << name;
        EXPECT_FALSE(kvyShell::ShortcutExists(name));
    }
    EXPECT_NE(access((tmp.Path() + "/x.desktop").c_str(), F_OK), 0);
    unsetenv("TESS_DESKTOP_DIR");
}
