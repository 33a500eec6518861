/*
 * Drives the display settings dialog through TFormDriver. OnModal runs when the named form
 * appears, and each When step runs once its predicate holds on the active modal. The first test
 * checks how the stored settings are shown, the switch to the quote list mode and back, and what
 * OK stores and saves. The second test checks a stored tree view and shows that Cancel changes and
 * writes nothing.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include "platform/Paths.h"
#include "quoteui/lists/fmConfig.h"
#include "tests/support/FormDriver.h"

TEST(DisplaySettingsForm, ShowsEditsAndSavesTheSettings) {
    FormTestApplication();
    TkvyQuoteListSettings s("Tessar.Ini", "Quote Browser");
    s.Load();
    // The values are set after Load so the test does not depend on the file. Mode 1 (split) is
    // combo index 0, and client view 2 (without quotes) is index 2.
    s.SetDisplayAsView(1);
    s.SetClientView(2);
    s.SetNameAsLastFirst(true);
    s.SetRememberDisplayPanelState(false);

    TFormDriver d;
    struct {
        int displayIndex = -2, clientIndex = -2;
        QString view, clients, clientsAfterList, comboTextAfterList, clientsBack;
        bool enabledAfterList = true, lastFirst = false, panel = true;
        int clientIndexBack = -2;
    } seen;
    d.OnModal("VASQUILConfigForm", [&](TFormDriver& f) {
        seen.displayIndex = f.Find<QComboBox>("cboDisplayAs")->currentIndex();
        seen.clientIndex = f.Find<QComboBox>("cboClientView")->currentIndex();
        seen.view = f.Find<QLabel>("lblView")->text();
        seen.clients = f.Find<QLabel>("lblClients")->text();
        seen.lastFirst = f.Find<QCheckBox>("chkLastFirst")->isChecked();
        seen.panel = f.Find<QCheckBox>("chkPanelState")->isChecked();
        EXPECT_FALSE(TFormDriver::Screenshot(TFormDriver::ActiveModal(), "VASQUILConfigForm").isNull());
        // Index 1 is the quote list mode, which disables the client combo; the next step waits for
        // that.
        f.Choose("cboDisplayAs", 1);  // Quote List
    });
    d.When(
        "client view no longer applies",
        [] {
            // The predicate polls the active modal, since the step may run before the change has
            // taken effect.
            auto* c = TFormDriver::ActiveModal()->findChild<QComboBox*>("cboClientView");
            return c && !c->isEnabled();
        },
        [&](TFormDriver& f) {
            auto* c = f.Find<QComboBox>("cboClientView");
            seen.enabledAfterList = c->isEnabled();
            seen.comboTextAfterList = c->currentText();
            seen.clientsAfterList = f.Find<QLabel>("lblClients")->text();
            f.Choose("cboDisplayAs", 0);  // back to the split view
        });
    d.When(
        "client view applies again",
        [] {
            auto* c = TFormDriver::ActiveModal()->findChild<QComboBox*>("cboClientView");
            return c && c->isEnabled();
        },
        [&](TFormDriver& f) {
            seen.clientIndexBack = f.Find<QComboBox>("cboClientView")->currentIndex();
            seen.clientsBack = f.Find<QLabel>("lblClients")->text();
            // Index 0 is all clients, which should be saved as -999.
            f.Choose("cboClientView", 0);  // all clients
            f.Check("chkLastFirst", false);
            f.Check("chkPanelState", true);
            f.Click("btnOk");
        });
    EXPECT_TRUE(ShowDisplaySettings(s));
    EXPECT_TRUE(d.Finish());

    EXPECT_EQ(seen.displayIndex, 0);
    EXPECT_EQ(seen.clientIndex, 2);
    EXPECT_EQ(seen.view.toStdString(), DisplayModeHelp(1));
    EXPECT_EQ(seen.clients.toStdString(), ClientViewHelp(1, 2));
    EXPECT_TRUE(seen.lastFirst);
    EXPECT_FALSE(seen.panel);
    EXPECT_FALSE(seen.enabledAfterList);
    EXPECT_EQ(seen.comboTextAfterList, "Not Applicable");
    // Mode 3 is the quote list, so this is the "not applicable" help text.
    EXPECT_EQ(seen.clientsAfterList.toStdString(), ClientViewHelp(3, 0));
    // Index 2 comes back from FLastClientIndex after the split view is chosen again.
    EXPECT_EQ(seen.clientIndexBack, 2);  // the earlier choice comes back
    EXPECT_EQ(seen.clientsBack.toStdString(), ClientViewHelp(1, 2));

    EXPECT_EQ(s.DisplayAsView(), 1);
    EXPECT_EQ(s.ClientView(), -999);
    EXPECT_FALSE(s.NameAsLastFirst());
    EXPECT_TRUE(s.RememberDisplayPanelState());
    // A second object loads the file to show that Save wrote the values, not just the object in
    // memory.
    TkvyQuoteListSettings saved("Tessar.Ini", "Quote Browser");
    saved.Load();
    EXPECT_EQ(saved.ClientView(), -999);
    EXPECT_TRUE(saved.RememberDisplayPanelState());
}

TEST(DisplaySettingsForm, AStoredTreeViewShowsNoChoiceAndCancelSavesNothing) {
    FormTestApplication();
    TkvyQuoteListSettings s("Other.Ini", "Quote Browser");
    // With no keys in the file the tree view is stored, and the form offers no tree item.
    s.Load();  // DisplayAsView 2 by default
    int displayIndex = -2;
    QString view;
    TFormDriver d;
    d.OnModal("VASQUILConfigForm", [&](TFormDriver& f) {
        displayIndex = f.Find<QComboBox>("cboDisplayAs")->currentIndex();
        view = f.Find<QLabel>("lblView")->text();
        f.Check("chkLastFirst", false);
        f.Click("btnCancel");
    });
    EXPECT_FALSE(ShowDisplaySettings(s));
    EXPECT_TRUE(d.Finish());
    // No item matches mode 2, so no choice is shown, while the help still follows the stored mode.
    EXPECT_EQ(displayIndex, -1);
    EXPECT_EQ(view.toStdString(), DisplayModeHelp(2));
    // The box was unchecked before Cancel, but the loaded default of true stays, and no file was
    // written.
    EXPECT_TRUE(s.NameAsLastFirst());
    EXPECT_FALSE(FileExists(s.IniFileName()));
}
