// The settings files of the application shell: user preferences, the launcher file, the
// account identity, the agency profile with its line settings and the company definition.
// What we write is read back by configparser.
#include <gtest/gtest.h>

#include "appshell/Agncprof.h"
#include "appshell/CompApp.h"
#include "appshell/KVapplch.h"
#include "appshell/Tsappusr.h"
#include "appshell/kvyAccts.h"
#include "appshell/tests/ShellFixture.h"
#include "foundation/kvyXMLDoc.h"
#include "platform/IniFile.h"
#include "platform/tests/TestFolder.h"
#include "tests/support/AtOnce.h"

#include <algorithm>

using namespace shelltest;
using TStrings = std::vector<std::string>;

// ---------------------------------------------------------------- user preferences

TEST(UserPreferences, EmptyOrMissingFileGivesEveryDefault) {
    TTestFolder dir;
    WriteText(dir.Path() + "empty.ini", "");
    // A file that does not exist and one with no content must load to the same defaults, since
    // every read supplies its own default.
    for (const std::string& file : {dir.Path() + "missing.ini", dir.Path() + "empty.ini"}) {
        TTsAppUser p(file);
        p.LoadUserPreferences();
        EXPECT_TRUE(p.QuickStart());
        EXPECT_TRUE(p.AutoCalc && p.FlyByHints && p.QuoteTudor && p.SaveFormPos && p.ConfirmSave);
        EXPECT_FALSE(p.TipoftheDay || p.WhatsNew || p.SOPOnTop || p.DebugOptionsOn || p.WizardStyleQuotes);
        EXPECT_EQ(p.HighlightColor, 128);
        EXPECT_EQ(p.DefaultYearValue, "1998");
        EXPECT_EQ(p.PremiumListFontSize, 10);
        EXPECT_EQ(p.AutoPremiumListFontSize, 8);
        EXPECT_EQ(p.AgencyContactDefault, 0);
        EXPECT_EQ(p.InstallationLocationID, "");
        EXPECT_TRUE(p.IncludeUPHinRMV && p.ExportActualLimits && p.RegisterFVClass && p.DelineateWithColorVeh);
        EXPECT_FALSE(p.DelineateWithColorPol || p.AdvancedConfigAvailable || p.DevSystem);
        EXPECT_EQ(p.PwdDays, "99");
        // These two come from the base level, whose defaults are 1000 and false.
        EXPECT_EQ(p.LogListLength(), 1000);
        EXPECT_FALSE(p.UseAppLogFile());
    }
}

TEST(UserPreferences, SavedValuesComeBackAndReadOnlyKeysAreNeverWritten) {
    TTestFolder dir;
    // The file starts with a comment line and sets the three read-only keys to 1, so the test can
    // check that the save leaves both the keys and the comment in place.
    const std::string file = dir.Write("Tessar.Ini",
                                       "; kept comment\n[Preferences]\nDebugOptionsOn=1\n"
                                       "[Advanced Config]\nAvailable=1\nDevSystem=1\n[DataPath]\nUseAltDataPath=0\n");
    {
        TTsAppUser p(file);
        p.LoadUserPreferences();
        EXPECT_TRUE(p.DebugOptionsOn);
        EXPECT_TRUE(p.AdvancedConfigAvailable);
        p.DebugOptionsOn = false;  // not saved: the file keeps 1
        p.SetQuickStart(false);
        p.SetUseAppLogFile(true);
        p.SetLogListLength(25);
        p.AutoCalc = false;
        p.TipoftheDay = true;
        p.HighlightColor = 255;
        p.DefaultYearValue = "2004";
        p.AutoPremiumListFontSize = 12;
        p.AgencyContactDefault = 7;
        p.InstallationLocationID = "LOC 2";
        p.ExportActualLimits = false;
        p.PwdDays = "30";
        // One save writes every level: QuickStart and the log keys from the level below, the rest
        // from TTsAppUser.
        p.SaveUserPreferences();
    }
    // A second object on the same file shows that the values come from the file, not from memory.
    TTsAppUser back(file);
    back.LoadUserPreferences();
    // Still true although the saving object had set it false, since the save does not write the
    // key.
    EXPECT_TRUE(back.DebugOptionsOn);
    EXPECT_FALSE(back.QuickStart());
    EXPECT_TRUE(back.UseAppLogFile());
    EXPECT_EQ(back.LogListLength(), 25);
    EXPECT_FALSE(back.AutoCalc);
    EXPECT_TRUE(back.TipoftheDay);
    EXPECT_EQ(back.HighlightColor, 255);
    EXPECT_EQ(back.DefaultYearValue, "2004");
    EXPECT_EQ(back.AutoPremiumListFontSize, 12);
    EXPECT_EQ(back.AgencyContactDefault, 7);
    EXPECT_EQ(back.InstallationLocationID, "LOC 2");
    EXPECT_FALSE(back.ExportActualLimits);
    EXPECT_EQ(back.PwdDays, "30");

    // IniByPython reads the file back with configparser into a map keyed "Section/Key".
    auto ini = IniByPython(file);
    EXPECT_EQ(ini["Preferences/DebugOptionsOn"], "1");
    EXPECT_EQ(ini["Advanced Config/Available"], "1");
    EXPECT_EQ(ini["Preferences/AutoCalc"], "0");
    EXPECT_EQ(ini["Preferences/QuickStart"], "0");
    EXPECT_EQ(ini["Preferences/HighlightColor"], "255");
    EXPECT_EQ(ini["Preferences/InstallationLocationID"], "LOC 2");
    EXPECT_EQ(ini["Preferences/LogListLength"], "25");
    EXPECT_EQ(ini["CP/PwdDays"], "30");
    // The programs save only two keys of the folder-and-log level.
    EXPECT_EQ(ini.count("Preferences/LogFlushInterval"), 0u);
    EXPECT_EQ(ini.count("DataPath/AlternateDataPath"), 0u);
    // The INI writer keeps lines it does not touch, such as the leading comment.
    EXPECT_NE(ReadText(file).find("; kept comment"), std::string::npos);
}

// ---------------------------------------------------------------- launcher

namespace {
// Formats each listed entry as "number:description:program" for comparison.
TStrings Listed(const TkvyAppLauncher& l) {
    TStrings out;
    for (int i = 0; i < l.Count(); ++i)
        out.push_back(std::to_string(l.GetApplication(i)->Number) + ":" + l.GetApplication(i)->Description + ":" +
                      l.GetApplication(i)->ExeName);
    return out;
}
}  // namespace

// [Apps] has 1 and 3 but no 2. The list stops at the gap, so Far is never loaded, and 2 is the
// number an add would take.
TEST(Launcher, ListEndsAtTheFirstGapAndTheGapIsTheNextNumber) {
    TTestFolder dir;
    const std::string file = dir.Write("TsAppLch.ini",
                                       "[Apps]\n1=Calc\n3=Far\n[Calc]\nDescription=Calc\nExeName=/bin/calc\n"
                                       "Parameters=-x\nStatic=1\n[Far]\nDescription=Far\nExeName=/bin/far\n");
    TkvyAppLauncher l(file);
    EXPECT_EQ(Listed(l), (TStrings{"1:Calc:/bin/calc"}));
    EXPECT_TRUE(l.GetApplication(0)->Static);
    EXPECT_EQ(l.GetApplication(0)->Parameters, "-x");
    EXPECT_EQ(l.GetNextAppNumber(), 2);
    // Only one entry is listed, so index 1 is out of bounds.
    EXPECT_THROW(l.GetApplication(1), EListError);
}

TEST(Launcher, AddingAnExistingDescriptionReplacesItAndKeepsEntriesWithoutAProgram) {
    TTestFolder dir;
    // 2 has no program: not listed, but its number and section stay in the file.
    const std::string file =
        dir.Write("TsAppLch.ini",
                  "[Apps]\n1=Viewer\n2=Hidden\n3=Tool\n[Viewer]\nDescription=Viewer\nExeName=/opt/v\n"
                  "[Hidden]\nDescription=Hidden\n[Tool]\nDescription=Tool\nExeName=/opt/t\nParameters=a b\n");
    TkvyAppLauncher l(file);
    // Hidden has no ExeName, so it is skipped in the list while its number 2 still holds a place.
    EXPECT_EQ(Listed(l), (TStrings{"1:Viewer:/opt/v", "3:Tool:/opt/t"}));
    // The description already exists, so the old Viewer entry is removed and the new one is
    // appended.
    l.AddApplication("Viewer", "/opt/v2", false, "-n");
    // Viewer's section went, the rest moved up one number, the new entry takes the next one.
    EXPECT_EQ(Listed(l), (TStrings{"2:Tool:/opt/t", "3:Viewer:/opt/v2"}));
    auto ini = IniByPython(file);
    // With Viewer's 1 removed, Hidden moves from 2 to 1 and Tool from 3 to 2; the new Viewer is
    // appended as 3.
    EXPECT_EQ(ini["Apps/1"], "Hidden");
    EXPECT_EQ(ini["Apps/2"], "Tool");
    EXPECT_EQ(ini["Apps/3"], "Viewer");
    EXPECT_EQ(ini["Viewer/ExeName"], "/opt/v2");
    EXPECT_EQ(ini["Viewer/Parameters"], "-n");
    // A false Static is not written at all.
    EXPECT_EQ(ini.count("Viewer/Static"), 0u);
    EXPECT_EQ(ini["Hidden/Description"], "Hidden");
    EXPECT_EQ(ini["Tool/Parameters"], "a b");
    // A fresh load sees the same list.
    TkvyAppLauncher again(file);
    EXPECT_EQ(Listed(again), Listed(l));

    // Removing Tool moves Viewer from 3 to 2 and leaves no Apps/3; Tool's keys are gone from the
    // file.
    l.RemoveApplication("Tool");
    EXPECT_EQ(Listed(l), (TStrings{"2:Viewer:/opt/v2"}));
    ini = IniByPython(file);
    EXPECT_EQ(ini["Apps/1"], "Hidden");
    EXPECT_EQ(ini["Apps/2"], "Viewer");
    EXPECT_EQ(ini.count("Apps/3"), 0u);
    EXPECT_EQ(ini.count("Tool/ExeName"), 0u);
}

// Section names ignore letter case, so descriptions that differ only in case are one entry:
// listed once, replaced by an add, and gone with one removal.
TEST(Launcher, DescriptionsDifferingOnlyInCaseAreOneEntry) {
    TTestFolder dir;
    const std::string file =
        dir.Write("TsAppLch.ini",
                  "[Apps]\n1=Acord Viewer\n2=ACORD Viewer\n3=Tool\n[Acord Viewer]\n"
                  "Description=Acord Viewer\nExeName=/opt/a\n[Tool]\nDescription=Tool\nExeName=/opt/t\n");
    TkvyAppLauncher l(file);
    // Both [Apps] names map to the one section, so only one entry is listed; Tool keeps number 3.
    EXPECT_EQ(Listed(l), (TStrings{"1:Acord Viewer:/opt/a", "3:Tool:/opt/t"}));
    // Replaces the case-variant entry rather than adding a third; the count stays 2, both in
    // memory and on a fresh load.
    l.AddApplication("ACORD VIEWER", "/opt/a2", false, "");
    EXPECT_EQ(l.Count(), 2);
    EXPECT_EQ(Listed(TkvyAppLauncher(file)).size(), 2u);
    // One removal in lower case drops both [Apps] lines of the case variants, so Tool becomes 1
    // and Apps/2 is gone.
    l.RemoveApplication("acord viewer");
    EXPECT_EQ(Listed(l), (TStrings{"1:Tool:/opt/t"}));
    auto ini = IniByPython(file);
    EXPECT_EQ(ini["Apps/1"], "Tool");
    EXPECT_EQ(ini.count("Apps/2"), 0u);
    EXPECT_EQ(Listed(TkvyAppLauncher(file)), (TStrings{"1:Tool:/opt/t"}));
}

TEST(Launcher, RenameMovesTheSectionAndFailsWithoutAnAppsEntry) {
    TTestFolder dir;
    const std::string file =
        dir.Write("TsAppLch.ini", "[Apps]\n1=Old Name\n[Old Name]\nDescription=Old Name\nExeName=/opt/x\n");
    TkvyAppLauncher l(file);
    TAppContainer* app = l.GetApplication(0);
    app->Description = "New Name";
    // The container already carries the new description; the old description names the section and
    // the [Apps] line to change.
    l.RenameApplication("Old Name", app);
    EXPECT_EQ(l.GetText(0), "New Name");
    auto ini = IniByPython(file);
    EXPECT_EQ(ini["Apps/1"], "New Name");
    EXPECT_EQ(ini["New Name/ExeName"], "/opt/x");
    EXPECT_EQ(ini.count("Old Name/ExeName"), 0u);

    // A container that is not in the list, renamed from a description that [Apps] does not hold.
    TAppContainer stray;
    stray.Number = 9;
    stray.Description = "Stray";
    try {
        l.RenameApplication("Nothing", &stray);
        FAIL() << "no error";
    } catch (const EAppLauncherError& e) {
        EXPECT_STREQ(e.what(), "Application tool not found for update.");
    }
}

TEST(Launcher, RenameToADescriptionInUseIsRefusedAndLosesNothing) {
    TTestFolder dir;
    // 2 holds the description wanted; 3 is not listed (no program) but its section is named so.
    const std::string text =
        "[Apps]\n1=Old Auto\n2=Tessarin - Massachusetts Auto\n3=Spare\n"
        "[Old Auto]\nDescription=Old Auto\nExeName=/opt/mass/Tessarin.Exe\n"
        "[Tessarin - Massachusetts Auto]\nDescription=Tessarin - Massachusetts Auto\nExeName=/opt/other.exe\n"
        "[Spare]\nDescription=Spare\n";
    const std::string file = dir.Write("TsAppLch.ini", text);
    struct Case {
        const char* wanted;
        const char* message;  // nullptr: renamed
    } cases[] = {
        {"Tessarin - Massachusetts Auto",
         "Application tool \"Tessarin - Massachusetts Auto\" already exists; \"Old Auto\" keeps its description."},
        {"TESSARIN - massachusetts auto",
         "Application tool \"TESSARIN - massachusetts auto\" already exists; \"Old Auto\" keeps its description."},
        {"spare", "Application tool \"spare\" already exists; \"Old Auto\" keeps its description."},
        {"OLD AUTO", nullptr},
    };
    // Each case starts from the unchanged file. The one successful rename is last, so every
    // refused case before it sees the original text.
    for (const Case& c : cases) {
        TkvyAppLauncher l(file);
        TAppContainer* app = l.GetApplication(0);
        app->Description = c.wanted;
        try {
            // Refused when another [Apps] entry, listed or not, already has the wanted name
            // compared without case; a change of case of its own name is allowed.
            l.RenameApplication("Old Auto", app);
            ASSERT_EQ(c.message, nullptr) << c.wanted;
            // Spare has no program, so it stays unlisted after the rename.
            EXPECT_EQ(Listed(TkvyAppLauncher(file)), (TStrings{"1:OLD AUTO:/opt/mass/Tessarin.Exe",
                                                               "2:Tessarin - Massachusetts Auto:/opt/other.exe"}));
        } catch (const EAppLauncherError& e) {
            ASSERT_NE(c.message, nullptr) << c.wanted;
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(app->Description, "Old Auto");
            EXPECT_EQ(l.GetText(0), "Old Auto");
            EXPECT_EQ(ReadText(file), text);  // nothing written
        }
    }
}

// Every program of the suite adds its tools to the one launcher file when it starts. Four
// starting at once, each adding its own tools and the one tool they all share, leave every
// tool listed once under consecutive numbers, each section once (configparser's strict reader
// refuses a section or key written twice).
TEST(Launcher, ProgramsAddingToolsAtOnceLoseNone) {
    TTestFolder dir;
    const std::string file = dir.Write("TsAppLch.ini",
                                       "[Apps]\n1=Old Auto\n[Old Auto]\nDescription=Old Auto\n"
                                       "ExeName=/opt/mass/Tessarin.Exe\n");
    // Four processes each add five tools of their own and add the shared Form Viewer five times.
    constexpr int kProcesses = 4, kTools = 5;
    // RunAtOnce runs the lambda in kProcesses processes, passing each its index, and returns their
    // exit statuses.
    const std::vector<int> statuses = RunAtOnce(kProcesses, [&](int p) {
        TkvyAppLauncher l(file);
        for (int t = 0; t < kTools; ++t) {
            const std::string name = "P" + std::to_string(p) + "T" + std::to_string(t);
            l.AddApplication(name, "/opt/" + name, false, "");
            // Each add of Form Viewer replaces the previous one, whichever process wrote it, so it
            // ends up listed once.
            l.AddApplication("Form Viewer", "/opt/viewer", false, "-p" + std::to_string(p));
        }
        return 0;
    });
    EXPECT_EQ(statuses, std::vector<int>(kProcesses, 0));
    auto ini = IniByPython(file);
    TStrings listed;
    // Reads Apps/1, Apps/2 and on until the first missing number, so a gap in the numbering would
    // cut the list short and fail the comparison.
    for (int n = 1; ini.count("Apps/" + std::to_string(n)); ++n) listed.push_back(ini["Apps/" + std::to_string(n)]);
    std::sort(listed.begin(), listed.end());
    // Form Viewer, Old Auto and the 20 process tools make 22 names, compared sorted because the
    // order depends on timing.
    TStrings expected{"Form Viewer", "Old Auto"};
    for (int p = 0; p < kProcesses; ++p)
        for (int t = 0; t < kTools; ++t) expected.push_back("P" + std::to_string(p) + "T" + std::to_string(t));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(ini["Old Auto/ExeName"], "/opt/mass/Tessarin.Exe");
    EXPECT_EQ(ini["P2T4/ExeName"], "/opt/P2T4");
    EXPECT_EQ(TkvyAppLauncher(file).Count(), static_cast<int>(expected.size()));
}

// ---------------------------------------------------------------- accounts

namespace {
// Builds one Account element. City is the company plus " City" and GroupID is "G" plus the group,
// so group "G1" gives "GG1". Extra goes after the KVY element.
std::string Account(const std::string& Id, const std::string& Company, const std::string& Group, const std::string& Loc,
                    const std::string& Extra = "") {
    return "<Account><KVY><LongACTId>" + Id + "</LongACTId><Company>" + Company + "</Company><City>" + Company +
           " City</City><GroupACTId>" + Group + "</GroupACTId><GroupLOCId>" + Loc + "</GroupLOCId><GroupID>G" + Group +
           "</GroupID></KVY>" + Extra + "</Account>";
}
// Data folder Root + "Data/" with "../T5_USER.ver" naming Id and the account file (when
// Accounts is not null).
std::string Installation(const TTestFolder& Dir, const std::string& Id, const char* Accounts) {
    // The version file goes in the folder root, one level above Data/, where "../T5_USER.ver"
    // finds it. An empty Id writes no version file.
    if (!Id.empty()) Dir.Write("T5_USER.ver", "[General]\nLongACTID=" + Id + "\n");
    if (Accounts)
        Dir.Write("Data/AcctFile.xml", std::string("<?xml version=\"1.0\"?><Accounts>") + Accounts + "</Accounts>");
    else
        Dir.Write("Data/placeholder", "");
    return Dir.Path() + "Data/";
}
// Lists each record as "id@location".
TStrings Ids(const kvyInstalledClientInfo& a) {
    TStrings out;
    for (int i = 0; i < a.Count(); ++i)
        out.push_back(a.GetAccount(i)->OurInfo.LongACTId + "@" + a.GetAccount(i)->LocationID());
    return out;
}
}  // namespace

TEST(Accounts, SingleLocationFallbacks) {
    const std::string others = Account("900", "Other", "", "L9");
    struct TCase {
        const char* name;
        std::string id;
        const char* accounts;
    } cases[] = {
        {"no account with the id", "100", others.c_str()},
        {"no version file", "", others.c_str()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTestFolder dir;
        kvyInstalledClientInfo a(Installation(dir, c.id, c.accounts));
        a.Load();
        // Either way one record results: the id, possibly empty, at location TSLOC1.
        EXPECT_EQ(Ids(a), (TStrings{c.id + "@TSLOC1"}));
        EXPECT_FALSE(a.FromAccountFile());
        EXPECT_EQ(a.Current(), a.GetAccount(0));
        EXPECT_EQ(a.AccountId(), c.id);
    }
}

TEST(Accounts, GroupAccountsFollowTheOwnInFileOrderWithSponsors) {
    TTestFolder dir;
    // File order is 200, 999, 100, 300. The own account 100 comes first in the result, then its G1
    // mates 200 and 300 in file order; 999 is in G2 and is left out.
    const std::string xml = Account("200", "Second", "G1", "L2") + Account("999", "Stranger", "G2", "L9") +
                            Account("100", "Own", "G1", "L1",
                                    "<CP><NodeId>N7</NodeId><Report><LOBCd>HOME</LOBCd><NAICCd>123</NAICCd></Report>"
                                    "<Report><LOBCd>AUTOP</LOBCd><NAICCd>456</NAICCd></Report></CP>") +
                            Account("300", "Third", "G1", "L3");
    kvyInstalledClientInfo a(Installation(dir, "100", xml.c_str()));
    a.Load();
    EXPECT_TRUE(a.FromAccountFile());
    EXPECT_EQ(Ids(a), (TStrings{"100@L1", "200@L2", "300@L3"}));
    const kvyClientAccountInfo* own = a.GetAccount(0);
    EXPECT_EQ(own->OurInfo.Company, "Own");
    EXPECT_EQ(own->OurInfo.City, "Own City");
    EXPECT_EQ(own->OurInfo.GroupID, "GG1");
    EXPECT_EQ(own->CPNodeId, "N7");
    ASSERT_EQ(own->Sponsors.size(), 2u);
    EXPECT_EQ(own->Sponsors[1]->LOBCd, "AUTOP");
    EXPECT_EQ(own->Sponsors[1]->NAICCd, "456");
    // Accounts without a CP element get an empty node id and no sponsors.
    EXPECT_EQ(a.GetAccount(1)->CPNodeId, "");
    EXPECT_TRUE(a.GetAccount(1)->Sponsors.empty());
    EXPECT_EQ(a.FindByLocation("L3"), a.GetAccount(2));
    // Location ids are compared with case.
    EXPECT_EQ(a.FindByLocation("l3"), nullptr);
    a.SetCurrentNames("L2", "Renamed", "Town");
    EXPECT_EQ(a.GetAccount(1)->OurInfo.Company, "Renamed");
    // Reload rereads the file, so the rename made only in memory is gone.
    a.Reload();
    EXPECT_EQ(a.GetAccount(1)->OurInfo.Company, "Second");
}

TEST(Accounts, AnUnreadableAccountFileIsAnError) {
    TTestFolder dir;
    // A truncated account file makes the XML parser's error propagate out of Load.
    kvyInstalledClientInfo a(Installation(dir, "100", "<Account><KVY>"));
    EXPECT_THROW(a.Load(), EkvyXMLParserError);
}

// Without the account file a location of a group would pass for a single-location agency
// (and read the profile of a section its group no longer uses): the load fails, naming it.
TEST(Accounts, AMissingAccountFileIsAnErrorNamingIt) {
    TTestFolder dir;
    kvyInstalledClientInfo a(Installation(dir, "100", nullptr));
    try {
        a.Load();
        ADD_FAILURE() << "loaded " << a.Count() << " account(s) without the account file";
    } catch (const EkvyXMLDocException& e) {
        // The message names the full path of the missing account file.
        EXPECT_EQ(std::string(e.what()),
                  "The specified file (" + dir.Path() + "Data/AcctFile.xml) does not exist or could not be found");
    }
}

// ---------------------------------------------------------------- agency profile

namespace {
// An account file of the maker's that does not list the installation: a single location.
const std::string kNoOwnAccount = Account("900", "Other", "", "L9");
// Three locations of group G1, with the installation's own account 100 at L1.
const std::string kThreeAccounts = Account("100", "Own Co", "G1", "L1") + Account("200", "Second Co", "G1", "L2") +
                                   Account("300", "Third Co", "G1", "L3");
}  // namespace

TEST(AgencyProfile, SingleLocationReadsAndWritesAgencyInfoOnly) {
    TTestFolder dir;
    // The account file does not list id 100, so the installation is a single location.
    const std::string data = Installation(dir, "100", kNoOwnAccount.c_str());
    const std::string file = dir.Write("Brennick.Ini", "[Agency Info]\nName=Main Street Agency\nCity=Newton\n");
    TAgencyProfile p(file, data);
    p.Load();
    ASSERT_EQ(p.LocationCount(), 1);
    EXPECT_EQ(p.GetLocation(0)->Name, "Main Street Agency");
    // The profile's agency name is given to the current account record as its company.
    EXPECT_EQ(p.Accounts().Current()->OurInfo.Company, "Main Street Agency");
    EXPECT_EQ(p.GetCurrentLocationID(), "TSLOC1");
    p.GetLocation(0)->Phone = "617-555-0100";
    p.Save();
    auto ini = IniByPython(file);
    EXPECT_EQ(ini["Agency Info/Phone"], "617-555-0100");
    EXPECT_EQ(ini["Agency Info/Name"], "Main Street Agency");
    // Only the plain [Agency Info] section is written; no per-location section appears.
    for (const auto& kv : ini) EXPECT_EQ(kv.first.rfind("Agency Info ", 0), std::string::npos) << kv.first;

    // An unknown location id selects the first location rather than failing.
    p.SelectLocation("nowhere");  // falls back to the first location
    EXPECT_EQ(p.Current().Name, "Main Street Agency");
}

TEST(AgencyProfile, ThreeLocationsMoveTheOldSectionOnlyIntoAnUnnamedOne) {
    struct TCase {
        const char* name;
        std::string ownSection;  // present "Agency Info L1" section
        std::string expectOwnName;
        bool moved;
    } cases[] = {
        {"own section empty", "", "Old Single Name", true},
        // A location already named keeps its name; the old section stays where it is.
        {"own section named", "[Agency Info L1]\nName=Kept Name\n", "Kept Name", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTestFolder dir;
        const std::string data = Installation(dir, "100", kThreeAccounts.c_str());
        const std::string file = dir.Write("Brennick.Ini", "[Agency Info]\nName=Old Single Name\nStreet=1 Elm St\n" +
                                                               c.ownSection + "[Agency Info L3]\nName=Third Office\n");
        TAgencyProfile p(file, data);
        p.Load();
        ASSERT_EQ(p.LocationCount(), 3);
        // The own location takes the old name only when its own section is empty.
        EXPECT_EQ(p.GetLocation(0)->Name, c.expectOwnName);
        // A location without a section takes its account's company and city.
        EXPECT_EQ(p.GetLocation(1)->Name, "Second Co");  // no name: the account's company
        EXPECT_EQ(p.GetLocation(1)->City, "Second Co City");
        EXPECT_EQ(p.GetLocation(2)->Name, "Third Office");
        auto ini = IniByPython(file);
        // When moved, [Agency Info] loses its Name and its Street appears under L1.
        EXPECT_EQ(ini.count("Agency Info/Name") == 0, c.moved);
        if (c.moved) {
            EXPECT_EQ(ini["Agency Info L1/Street"], "1 Elm St");
        }
        EXPECT_EQ(p.FindLocation("L3"), p.GetLocation(2));
        // With accounts from the file, TSLOC1 is not a location.
        EXPECT_EQ(p.FindLocation("TSLOC1"), nullptr);
        p.SelectLocation("L2");
        EXPECT_EQ(p.Current().Name, "Second Co");
        p.Save();
        ini = IniByPython(file);
        // Save writes every location's section, including L2, whose name came from its account.
        EXPECT_EQ(ini["Agency Info L2/Name"], "Second Co");
        EXPECT_EQ(ini["Agency Info L3/Name"], "Third Office");
    }
}

TEST(AgencyProfile, HomeDefaultsAndProfileKeysRoundTripInBothPrograms) {
    for (TTsProgram program : {TTsProgram::Conversion, TTsProgram::Maintenance}) {
        const bool maint = program == TTsProgram::Maintenance;
        SCOPED_TRACE(maint ? "maintenance" : "conversion");
        TTestFolder dir;
        const std::string data = Installation(dir, "", kNoOwnAccount.c_str());
        // Cov_E has spaces, a dollar sign and a comma, and the state list has a space after its
        // comma.
        const std::string file = dir.Write("Brennick.Ini",
                                           "[Defaults]\nCov_E= $100,000 \nCov_F=$2,500\n"
                                           "[Preferences]\nHomeownersStateSettings=MA, CT\nCompanySubmissionsSetup=0\n"
                                           "[Preferences_Homeowners_MA]\nActivePlans=12,\"Plan 7\",3\n");
        {
            TAgencyProfile p(file, data, program);
            // The line settings are added before Load so that Load reads them too.
            auto* home = static_cast<THomeAndDwellingSettings*>(p.AddLobSettings(rtHomeowners));
            p.Load();
            EXPECT_EQ(home->Cov_E, "100000");
            EXPECT_EQ(home->Cov_F, "2500");
            // The default for a missing Coastal key differs by program.
            EXPECT_EQ(home->Coastal, maint ? "Over 10 Miles" : "Over 20 Miles");
            EXPECT_EQ(home->City, "Newton");
            EXPECT_TRUE(home->IntegrationExportNonStdData);
            // The state list is split at commas with the spaces trimmed.
            EXPECT_EQ(home->States(), (TStrings{"MA", "CT"}));
            // A quoted item is one plan with its quotes removed; CT has no section and so no
            // plans.
            EXPECT_EQ(home->GetStateSettings("MA")->ActivePlans, (TStrings{"12", "Plan 7", "3"}));
            EXPECT_TRUE(home->GetStateSettings("CT")->ActivePlans.empty());
            // The maintenance program does not keep this key: it stays at its default.
            EXPECT_EQ(p.CompanySubmissionsSetup, maint);
            EXPECT_EQ(p.DefaultExport, 3);
            EXPECT_EQ(p.PrintFont, "Times New Roman");

            home->ReplacementCostDwelling = true;
            home->ReplacementCost = true;
            home->VoiceDialer = true;
            home->OverrideOccupancy = true;
            home->AdjustDeductibleUp = true;
            // Asking for a state not in the list gives settings for it, and Save adds NH to the
            // list.
            home->GetStateSettings("NH")->ActivePlans = {"5"};
            p.DefaultExport = 1;
            p.LetterShift = 4;
            p.PrintSignature = false;
            p.KvyCarrower = "/opt/forms/KVYFView.exe";
            p.Save();
        }
        auto ini = IniByPython(file);
        // Written back without spaces and with NH appended; Cov_E is saved in its cleaned form.
        EXPECT_EQ(ini["Preferences/HomeownersStateSettings"], "MA,CT,NH");
        // The quotes are written back around the item that needs them.
        EXPECT_EQ(ini["Preferences_Homeowners_MA/ActivePlans"], "12,\"Plan 7\",3");
        EXPECT_EQ(ini["Preferences_Homeowners_NH/ActivePlans"], "5");
        EXPECT_EQ(ini["Defaults/Cov_E"], "100000");
        EXPECT_EQ(ini["Defaults/Coastal"], maint ? "Over 10 Miles" : "Over 20 Miles");
        EXPECT_EQ(ini["Defaults/VoiceDialer"], "1");
        EXPECT_EQ(ini["Preferences/OverrideOccupancy"], "1");
        EXPECT_EQ(ini["Export/DefaultExport"], "1");
        EXPECT_EQ(ini["Preferences/LetterShift"], "4");
        EXPECT_EQ(ini["Preferences/PrintSignature"], "0");
        EXPECT_EQ(ini["Application/KvyCarrower"], "/opt/forms/KVYFView.exe");
        // The conversion writes its value back; the maintenance program leaves the key alone.
        EXPECT_EQ(ini["Preferences/CompanySubmissionsSetup"], "0");
        // The two programs keep different keys. Maintenance writes ReplacementCost and no
        // SAAI25Percent; conversion writes ReplacementCostDwelling and SAAI50Percent but not
        // ReplacementCost.
        if (maint) {
            EXPECT_EQ(ini["Defaults/ReplacementCost"], "1");
            EXPECT_EQ(ini.count("Defaults/ReplacementCostDwelling"), 0u);
            EXPECT_EQ(ini.count("Defaults/SAAI25Percent"), 0u);
        } else {
            EXPECT_EQ(ini["Defaults/ReplacementCostDwelling"], "1");
            EXPECT_EQ(ini["Defaults/SAAI50Percent"], "0");
            EXPECT_EQ(ini.count("Defaults/ReplacementCost"), 0u);
        }
        TAgencyProfile back(file, data, program);
        auto* home = static_cast<THomeAndDwellingSettings*>(back.AddLobSettings(rtHomeowners));
        back.Load();
        // Each program reads back the key it wrote.
        EXPECT_EQ(maint ? home->ReplacementCost : home->ReplacementCostDwelling, true);
        EXPECT_TRUE(home->VoiceDialer && home->OverrideOccupancy && home->AdjustDeductibleUp);
        EXPECT_EQ(home->GetStateSettings("NH")->ActivePlans, TStrings{"5"});
        EXPECT_EQ(back.LetterShift, 4);
        EXPECT_FALSE(back.PrintSignature);
    }
}

TEST(AgencyProfile, LineSettingsOfferedAndAssignKeepsTheDeviceFlags) {
    TTestFolder dir;
    TAgencyProfile p(dir.Path() + "Brennick.Ini", dir.Path());
    // Dwelling fire shares the homeowners settings class; BOP has its own.
    EXPECT_NE(dynamic_cast<THomeAndDwellingSettings*>(p.CreateLobSettings(rtDwellingFire).get()), nullptr);
    EXPECT_NE(dynamic_cast<TBopSettings*>(p.CreateLobSettings(rtBop).get()), nullptr);
    try {
        // Personal auto has no line settings here and is refused with this message.
        p.CreateLobSettings(rtPersonalAuto);
        FAIL() << "no error";
    } catch (const EApplicationInformationError& e) {
        EXPECT_STREQ(e.what(), "Unknown rate type on CreateLobSettings");
    }
    THomeAndDwellingSettings from(rtDwellingFire, "a.ini", TTsProgram::Conversion);
    THomeAndDwellingSettings to(rtHomeowners, "b.ini", TTsProgram::Conversion);
    from.City = "Boston";
    from.DPForm = "1";
    from.SAAI25Percent = true;
    from.OverrideMinMax = true;
    from.CentralFire = true;
    from.IntegrationExportNonStdData = false;
    to.Assign(from);
    // Assign copies the line and the file name as well as the values.
    EXPECT_EQ(to.Line(), rtDwellingFire);
    EXPECT_EQ(to.FileName(), "a.ini");
    EXPECT_EQ(to.City, "Boston");
    EXPECT_EQ(to.DPForm, "1");
    EXPECT_TRUE(to.SAAI25Percent && to.OverrideMinMax);
    // CentralFire and IntegrationExportNonStdData are not copied: the target keeps its own false
    // and true.
    EXPECT_FALSE(to.CentralFire);
    EXPECT_TRUE(to.IntegrationExportNonStdData);
    // Selecting a location before Load raises an error instead of falling back.
    EXPECT_THROW(p.SelectLocation("x"), EApplicationInformationError);
}

// ---------------------------------------------------------------- company settings

TEST(CompanySettings, DefaultsActiveLinesAndClassLists) {
    TTestFolder dir;
    const std::string file = dir.Write(
        "Company.Def",
        "[Application]\nCompanyID=42\nRateBook=3\nUserIni=CoUser.ini\nApplication Name=Branded\n"
        "[Homeowners]\nActive=1\n[DwellingFire]\nActive=0\n"
        "[Pools Classes]\nPadLength=3\n1=A\nCode2=7\n[Units Classes]\n1=Unit One\nCode1=11\n2=Unit Two\nCode2=12\n");
    TBopCompanyAppSettings s(file);
    s.ReadSettings();
    EXPECT_EQ(s.CompanyID, 42);
    // RateBook=3 comes back as rtBop.
    EXPECT_EQ(s.RateBook, rtBop);
    EXPECT_EQ(s.UserIni, "CoUser.ini");
    EXPECT_EQ(s.ApplicationName, "Branded");
    // Keys absent from the file give their defaults.
    EXPECT_EQ(s.Version, "1.0");
    EXPECT_EQ(s.SupportNumber, "?");
    EXPECT_TRUE(s.StretchLogo && s.Admin && s.UseBCEG && s.AppPrintReq);
    EXPECT_EQ(s.AutoIncDefault, 8);
    EXPECT_EQ(s.TerrDiscFontSize, 10);
    ASSERT_NE(s.Homeowners(), nullptr);
    const TCompanyHomeownersSettings& h = *s.Homeowners();
    // The homeowners section sets only Active, so these values are all defaults.
    EXPECT_TRUE(h.WindHailDeductible && h.TheftDeductible && h.InflationGuard && h.LossFreeCredit &&
                h.SpecialCoverage && h.ManualAlarms);
    EXPECT_FALSE(h.ComparisonPrint || h.ToggleSuperior);
    // DwellingFire has Active=0, so no settings object exists for it.
    EXPECT_EQ(s.DwellingFire(), nullptr);
    // Class 2 exists through Code2 alone, so its name is empty; class 1 has no code and reads as
    // "0".
    EXPECT_EQ(s.PoolsClasses, (TStrings{"A", ""}));
    EXPECT_EQ(s.UnitsClasses, (TStrings{"Unit One", "Unit Two"}));
    TStrings names, codes;
    int pad = 0;
    s.ReadClassList("Pools Classes", names, pad, codes);
    EXPECT_EQ(pad, 3);
    EXPECT_EQ(codes, (TStrings{"0", "7"}));

    s.Homeowners()->ToggleSuperior = true;
    // WriteSettings writes the line's whole section, defaults included.
    s.Homeowners()->WriteSettings();
    auto ini = IniByPython(file);
    EXPECT_EQ(ini["Homeowners/ToggleSuperior"], "1");
    EXPECT_EQ(ini["Homeowners/ManualAlarms"], "1");

    // A TCompanyLOBSettings on its own has no section, and asking for it raises this error.
    TCompanyLOBSettings bare(rtBop, file);
    try {
        bare.GetSection();
        FAIL() << "no error";
    } catch (const TCompanyLOBError& e) {
        EXPECT_STREQ(e.what(), "Company LOB INI Section not defined");
    }
}
