/*
 * Tests the list settings kept in per-user INI files, the display and help texts for the list
 * modes, and where form placement is stored. A settings object is built from a file name and a
 * section. Load fills in defaults or stored values, the setters change them, and Save writes them.
 * A second object loading the same file must see the saved values. An outside Python configparser
 * run checks the written file's sections and keys on its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "foundation/GenRoutines.h"
#include "foundation/KVY_General.h"
#include "platform/Paths.h"
#include "quoteui/controls/FormPlacement.h"
#include "quoteui/lists/VasquilCommon.h"
#include "tests/TempFolder.h"
#include "tests/support/RunTool.h"

namespace {

// Runs python3 with the script as its -c argument and returns its standard output. Under -c,
// sys.argv holds only "-c", so the script falls back to the file name embedded in it.
std::string RunPython(const std::string& script) { return RunTool({"/usr/bin/python3", "-c", script}).Output; }

}  // namespace

TEST(ListSettings, DefaultsWithoutAPreferencesFile) {
    TkvyQuoteListSettings s("NoSuch.Ini", "Client List Form");
    // The values returned before Load are not the defaults; NameAsLastFirst only becomes true once
    // Load runs.
    EXPECT_FALSE(s.NameAsLastFirst());  // before Load every flag is off
    s.Load();
    // Date defaults are whole days, so Today() is truncated before it is compared with the range
    // start and end.
    const int today = static_cast<int>(std::trunc(Today()));
    EXPECT_TRUE(s.NameAsLastFirst());
    EXPECT_FALSE(s.ShowAddressEdit());
    EXPECT_FALSE(s.ShowDisplayPanel());
    EXPECT_EQ(s.DisplayAsView(), 2);
    EXPECT_EQ(s.ClientView(), 1);
    EXPECT_EQ(s.QuotePanelHeight(), 55);
    EXPECT_EQ(s.DateRangeType(), 0);
    EXPECT_EQ(s.RangeType(), 0);
    EXPECT_EQ(s.DateRangeStart(), today);
    EXPECT_EQ(s.DateRangeEnd(), today);
    EXPECT_EQ(s.DateRangeOption(), 0);
    EXPECT_EQ(s.AgencyContactFilter(), -999);
    EXPECT_FALSE(s.RememberDisplayPanelState());
    EXPECT_FALSE(FileExists(s.IniFileName()));  // reading writes nothing
}

TEST(ListSettings, SavedInThePerUserFileAndRestored) {
    TkvyQuoteListSettings s("Tessar.Ini", "Quote Browser");
    s.Load();
    s.SetNameAsLastFirst(false);
    s.SetShowAddressEdit(true);
    s.SetShowDisplayPanel(true);
    s.SetDisplayAsView(3);
    // A client view of -999 is stored and restored as it is; ClientViewText shows that value as
    // "<All Clients>".
    s.SetClientView(-999);
    s.SetQuotePanelHeight(120);
    s.SetDateRangeType(2);
    s.SetRangeType(1);
    // Date range bounds are whole day numbers kept as integers.
    s.SetDateRangeStart(44000);
    s.SetDateRangeEnd(44100);
    s.SetDateRangeOption(5);
    s.SetAgencyContactFilter(7);
    s.SetRememberDisplayPanelState(true);
    s.Save();
    // A bare file name resolves into the per-user application data folder.
    EXPECT_EQ(s.IniFileName(), GetCompanyAppDataFolder() + "Tessar.Ini");

    // A separate object with a fresh Load proves the values came from the file, not from memory.
    TkvyQuoteListSettings r("Tessar.Ini", "Quote Browser");
    r.Load();
    EXPECT_FALSE(r.NameAsLastFirst());
    EXPECT_TRUE(r.ShowAddressEdit());
    EXPECT_TRUE(r.ShowDisplayPanel());
    EXPECT_EQ(r.DisplayAsView(), 3);
    EXPECT_EQ(r.ClientView(), -999);
    EXPECT_EQ(r.QuotePanelHeight(), 120);
    EXPECT_EQ(r.DateRangeType(), 2);
    EXPECT_EQ(r.RangeType(), 1);
    EXPECT_EQ(r.DateRangeStart(), 44000);
    EXPECT_EQ(r.DateRangeEnd(), 44100);
    EXPECT_EQ(r.DateRangeOption(), 5);
    EXPECT_EQ(r.AgencyContactFilter(), 7);
    EXPECT_TRUE(r.RememberDisplayPanelState());

    // An independent INI reader sees the client keys in the list's section and the quote
    // keys in their fixed section, Booleans as 1 and 0.
    const std::string out = RunPython(
        "import configparser,sys\n"
        "c=configparser.ConfigParser(); c.optionxform=str; c.read(sys.argv[1] if len(sys.argv)>1 else \"" +
        s.IniFileName() +
        "\")\n"
        "print(c[\"Quote Browser\"][\"LastFirstNameView\"], c[\"Quote Browser\"][\"ShowAddressEdit\"],"
        " c[\"Quote List Form\"][\"DisplayAsView\"], c[\"Quote List Form\"][\"RememberDisplayPanelState\"],"
        " c[\"Quote List Form\"][\"AgencyContactFilter\"], \"DisplayAsView\" in c[\"Quote Browser\"])");
    // The output is printed in this order. The client keys sit in "Quote Browser"
    // (LastFirstNameView 0, ShowAddressEdit 1). The quote keys sit in "Quote List Form"
    // (DisplayAsView 3, RememberDisplayPanelState 1, AgencyContactFilter 7). The last value is
    // False because DisplayAsView is absent from the list's own section. optionxform=str keeps the
    // key case as written.
    EXPECT_EQ(out, "0 1 3 1 7 False\n");

    // The client list settings read only their own keys.
    TkvyClientListSettings c("Tessar.Ini", "Quote Browser");
    c.Load();
    // ShowDisplayPanel, saved through the quote settings, is read back by the client settings from
    // the same file and section.
    EXPECT_TRUE(c.ShowDisplayPanel());
}

TEST(ListSettings, NoFileNameMeansNothingIsReadOrWritten) {
    TkvyClientListSettings s("", "Section");
    s.Load();
    EXPECT_FALSE(s.NameAsLastFirst());
    s.SetNameAsLastFirst(true);
    s.Save();  // must not throw or write anywhere
    // A value set without a file stays in memory even though Save writes nothing.
    EXPECT_TRUE(s.NameAsLastFirst());
}

TEST(ListSettings, DisplayTexts) {
    EXPECT_EQ(DisplayModeText(1), "Client and Quotes Split");
    EXPECT_EQ(DisplayModeText(2), "Client Quotes Tree");
    EXPECT_EQ(DisplayModeText(3), "Quote List");
    // Modes outside 1 to 3 give an empty text.
    EXPECT_EQ(DisplayModeText(9), "");
    EXPECT_EQ(ClientViewText(-999), "<All Clients>");
    // ClientViewHelp takes the display mode first; mode 3 is the quote list, where any client view
    // is not applicable.
    EXPECT_EQ(ClientViewHelp(3, 1),
              "When viewing quote database as quote list, the client view type is not applicable.");
    EXPECT_EQ(ClientViewHelp(1, 2),
              "View only clients with no quotes (or no quotes that meet the current filter requirements).");
    EXPECT_EQ(DisplayModeHelp(7), "");  // a hand-edited mode shows no help and does not fail
}

// Bare names are placed in the per-user folder. Absolute paths, in the Unix form or with a Windows
// drive letter, are kept unchanged.
TEST(FormPlacementFile, BareNamesGoToThePerUserFolder) {
    EXPECT_EQ(PerUserIniFileName("Tessar.Ini"), GetCompanyAppDataFolder() + "Tessar.Ini");
    EXPECT_EQ(PerUserIniFileName("/srv/agency/Tessar.Ini"), "/srv/agency/Tessar.Ini");
    EXPECT_EQ(PerUserIniFileName("c:\\Agency\\Tessar.Ini"), "c:\\Agency\\Tessar.Ini");

    // ReadPlacement succeeds only when the placement is Active and a placement has been stored in
    // its section.
    TFormPlacement p;
    p.IniFileName = "Tessar.Ini";
    p.IniSection = "LoadQuoteDialog";
    TFormPlacementData d;
    EXPECT_FALSE(p.ReadPlacement(d));  // not active
    p.Active = true;
    EXPECT_FALSE(p.ReadPlacement(d));  // nothing stored yet
    // The fields are given in the order Left, Top, Width, Height, Maximized, as the reads below
    // confirm.
    p.WritePlacement({10, 20, 640, 480, true});
    ASSERT_TRUE(p.ReadPlacement(d));
    EXPECT_EQ(d.Left, 10);
    EXPECT_EQ(d.Top, 20);
    EXPECT_EQ(d.Width, 640);
    EXPECT_EQ(d.Height, 480);
    EXPECT_TRUE(d.Maximized);
}
