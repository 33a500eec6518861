/*
 * Drives the quote frames and dialogs as real Qt widgets: the quote information frame and dialog,
 * the quote list, the marketing frame, and the save-as dialog. FormControl fetches a frame's child
 * by object name. TFormDriver queues handlers for modal dialogs, message boxes and conditions,
 * which run while the dialog function blocks, and each test calls Finish after that function
 * returns. MakeQuote supplies a Homeowners quote for OR running 01/31/2024 to 01/31/2025, and the
 * expected texts below rely on those values. Every test first gets the application from
 * FormTestApplication, the fixture through a member declared before the frame.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "quotedb/Custlob.h"
#include "quoteui/controls/Listtype.h"
#include "quoteui/controls/Tsdtedit.h"
#include "quoteui/quotes/fmQtSaveAs.h"
#include "quoteui/quotes/fmQuoteInfo.h"
#include "quoteui/quotes/frameMarketingInfo.h"
#include "quoteui/quotes/frameQuoteInfo.h"
#include "quoteui/quotes/frameQuoteList.h"
#include "quoteui/quotes/rmLookupsU.h"
#include "tests/support/FormDriver.h"

namespace {

// The effective and expiration dates are twelve months apart, and the save date is 01/02/2024. The
// list row and the period of 12 checked later depend on these values.
std::unique_ptr<TQuoteInfo> MakeQuote(TRateBookType Lob = rtHomeowners) {
    auto q = CreateRecord<TQuoteInfo>();
    q->SetQuoteID(5);
    q->SetLOB(Lob);
    q->SetState("OR");
    q->SetPolicyNum("P-1");
    q->SetDescription("Old description");
    q->SetEffective(EncodeDate(2024, 1, 31));
    q->SetExpiration(EncodeDate(2025, 1, 31));
    q->SetSaveDate(EncodeDate(2024, 1, 2));
    return q;
}

// Items are added in the order given, with no sorting.
void Lookup(TRmLookupsList& List, const std::string& Name, std::vector<std::pair<int, std::string>> Items) {
    TRmLookup* l = List.Add(std::make_unique<TRmLookup>());
    l->SetName(Name);
    for (const auto& [code, desc] : Items) l->AddItem(code, desc);
}

// Codes are not in description order, and each "Unknown" has a different code (9, 8, 7), so the
// tests can tell which lookup a stored code came from. Code 21 is the real-time lead that the
// lead-source combo omits.
void AgencyLookups(TRmLookupsList& List) {
    Lookup(List, "Written", {{1, "Yes"}, {2, "No"}, {3, "Pending"}, {9, "Unknown"}});
    Lookup(List, "LeadSource", {{5, "Referral"}, {21, "Meridal Leads RTR"}, {4, "Internet"}, {8, "Unknown"}});
    Lookup(List, "DeclinationReason", {{11, "Price"}, {12, "Coverage"}, {7, "Unknown"}});
}

// Returns the combo's entries in display order.
QStringList Entries(QComboBox* c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    return out;
}

}  // namespace

// ---------------------------------------------------------------- quote frame

TEST(QuoteInfoFrame, DateExitsMoveTheOtherDateByThePeriod) {
    FormTestApplication();
    TQuoteInfoFrame frame;
    auto q = MakeQuote();
    frame.SetQuoteInfo(*q);
    frame.DisplayQuoteInformation();
    // The line of business and the state appear as full names, not codes.
    EXPECT_EQ(FormControl<QLineEdit>(frame, "editLob")->text(), "Homeowners");
    EXPECT_EQ(FormControl<QLineEdit>(frame, "editState")->text(), "Oregon");
    // The period cannot be changed for Homeowners.
    EXPECT_FALSE(FormControl<QComboBox>(frame, "lstPeriod")->isEnabled());

    // The rows set one edit and expect both dates. 02/29/2024 plus 12 months is clamped to
    // 02/28/2025, and a typed expiration of 03/15/2026 moves the effective date back to
    // 03/15/2025.
    struct Case {
        TTSDateEdit* edit;
        const char* typed;
        const char* effective;
        const char* expiration;
    } cases[] = {
        {FormControl<TTSDateEdit>(frame, "dtEffective"), "01/31/2024", "01/31/2024", "01/31/2025"},
        {FormControl<TTSDateEdit>(frame, "dtEffective"), "02/29/2024", "02/29/2024", "02/28/2025"},
        {FormControl<TTSDateEdit>(frame, "dtExpiration"), "03/15/2026", "03/15/2025", "03/15/2026"},
    };
    for (const Case& c : cases) {
        c.edit->setText(c.typed);  // a change marks the edit modified
        // CheckExit is true for a valid date and runs the exit handler, which moves the other date
        // and clears both modified flags.
        ASSERT_TRUE(c.edit->CheckExit());
        EXPECT_EQ(FormControl<TTSDateEdit>(frame, "dtEffective")->text(), c.effective) << c.typed;
        EXPECT_EQ(FormControl<TTSDateEdit>(frame, "dtExpiration")->text(), c.expiration) << c.typed;
        EXPECT_FALSE(frame.fEffectiveModified || frame.fExpirationModified);
    }
    // An unchanged effective date leaves a hand-set expiration alone.
    FormControl<TTSDateEdit>(frame, "dtExpiration")->SetDate(EncodeDate(2025, 6, 1));
    // With the flag cleared, the exit handler sees no change to the effective date and leaves the
    // expiration alone.
    frame.fExpirationModified = false;
    frame.dtEffectiveExit();
    EXPECT_EQ(FormControl<TTSDateEdit>(frame, "dtExpiration")->text(), "06/01/2025");

    // A text that is no date keeps the focus in the edit and skips the exit handler.
    FormControl<TTSDateEdit>(frame, "dtEffective")->setText("13/45/2024");
    EXPECT_FALSE(FormControl<TTSDateEdit>(frame, "dtEffective")->CheckExit());
    EXPECT_EQ(FormControl<TTSDateEdit>(frame, "dtExpiration")->text(), "06/01/2025");

    // The frame writes to its own copy, so the period is read from QuoteInfo() rather than from q.
    frame.UpdateQuoteInformation();
    EXPECT_EQ(frame.QuoteInfo().PolicyPeriod(), 12);
    EXPECT_EQ(q->Effective(), EncodeDate(2024, 1, 31));  // the caller's quote is untouched
}

TEST(QuoteInfoFrame, PersonalAutoOffersThePeriod) {
    FormTestApplication();
    TQuoteInfoFrame frame;
    // One frame is reused, and each SetQuoteInfo replaces the quote it shows. Only Personal Auto
    // enables the period, while both show "1 Year".
    for (auto [lob, enabled] : {std::pair{rtPersonalAuto, true}, std::pair{rtDwellingFire, false}}) {
        frame.SetQuoteInfo(*MakeQuote(lob));
        frame.DisplayQuoteInformation();
        EXPECT_EQ(FormControl<QComboBox>(frame, "lstPeriod")->isEnabled(), enabled) << int(lob);
        EXPECT_EQ(FormControl<QComboBox>(frame, "lstPeriod")->currentText(), "1 Year");
    }
}

// The quote-information and save-as dialogs belong to the window that opened them, so they
// stay in front of it and go with it.
TEST(QuoteInfoForm, QuoteDialogsBelongToTheActiveWindow) {
    FormTestApplication();
    QWidget host;
    host.setObjectName("HostWindow");
    host.show();
    QApplication::setActiveWindow(&host);
    auto q = MakeQuote();
    auto client = CreateRecord<TCustInfo>();
    bool autoCase = false;
    QStringList owners;
    TFormDriver d;
    // Records the object name of the open dialog's parent, or "none", then cancels the dialog so
    // the call returns false.
    const auto noteOwner = [&](TFormDriver& f) {
        QWidget* owner = TFormDriver::ActiveModal()->parentWidget();
        owners << (owner ? owner->objectName() : QString("none"));
        f.Click("btnCancel");
    };
    d.OnModal("QuoteInfoForm", noteOwner);
    EXPECT_FALSE(ShowQuoteInfo(q.get(), nullptr));
    // The host is made active again before the second dialog, so both dialogs look for the same
    // owner.
    QApplication::setActiveWindow(&host);
    d.OnModal("QTSaveAsForm", noteOwner);
    EXPECT_FALSE(ShowQuoteSaveAs(client.get(), q.get(), autoCase));
    d.Finish();
    EXPECT_EQ(owners, (QStringList{"HostWindow", "HostWindow"}));
}

TEST(QuoteInfoForm, OkStoresCancelDoesNotAndABlankDateKeepsItOpen) {
    FormTestApplication();
    auto q = MakeQuote();
    {
        TFormDriver d;
        // Cancel discards the typed policy number.
        d.OnModal("QuoteInfoForm", [](TFormDriver& f) {
            f.Find<QLineEdit>("txtPolicy")->setText("P-2");
            f.Click("btnCancel");
        });
        EXPECT_FALSE(ShowQuoteInfo(q.get(), nullptr));
        d.Finish();
        EXPECT_EQ(q->PolicyNum(), "P-1");
    }
    {
        TFormDriver d;
        // OK with a blank date brings up a message box and leaves the dialog open, so the next
        // queued handler fixes the date on the same dialog and presses OK again.
        d.OnModal("QuoteInfoForm", [](TFormDriver& f) {
            f.Find<QLineEdit>("txtPolicy")->setText("P-2");
            f.Find<QPlainTextEdit>("memDescription")->setPlainText(QString(300, 'x'));
            f.Find<QLineEdit>("dtEffective")->setText("");
            f.Click("btnOk");
        });
        d.OnMessageBox([](TFormDriver& f) { f.PressMessageBox(QMessageBox::Ok); });
        d.OnModal("QuoteInfoForm", [](TFormDriver& f) {
            f.Find<QLineEdit>("dtEffective")->setText("03/01/2024");
            f.Click("btnOk");
        });
        EXPECT_TRUE(ShowQuoteInfo(q.get(), nullptr));
        d.Finish();
        ASSERT_EQ(d.SeenMessages.size(), 1);
        EXPECT_EQ(d.SeenMessages[0], "Effective date cannot be blank");
        EXPECT_EQ(q->PolicyNum(), "P-2");
        // The 300 typed characters are cut to 255 when stored.
        EXPECT_EQ(q->Description().size(), 255u);
        EXPECT_EQ(q->Effective(), EncodeDate(2024, 3, 1));
        // The new expiration follows the new effective date by the 12-month period.
        EXPECT_EQ(q->Expiration(), EncodeDate(2025, 3, 1));
    }
}

// ---------------------------------------------------------------- quote list

TEST(QuoteListFrame, RowsShowTheQuoteWithLineBreaksAsBlanks) {
    FormTestApplication();
    TQuoteListFrame frame;
    auto q = MakeQuote(rtPersonalAuto);
    // CR LF becomes a single blank and a lone LF another, which gives "two lines here". An
    // expiration of 0 gives an empty cell.
    q->SetDescription("two\r\nlines\nhere");
    q->SetExpiration(0);
    frame.AddQuote(q.get());
    EXPECT_TRUE(frame.ShowColumnHeaders());
    EXPECT_EQ(FormControl<TKVYListViewTypeSearch>(frame, "lstItems")->ItemHeight(), 18);
    ASSERT_EQ(FormControl<TKVYListViewTypeSearch>(frame, "lstItems")->Items().Count(), 1);
    QStringList cells;
    // Each row holds seven tab-separated cells: state, line of business, description, effective,
    // expiration, save date and policy number.
    for (int i = 0; i < 7; ++i)
        cells << QString::fromStdString(
            TabField(FormControl<TKVYListViewTypeSearch>(frame, "lstItems")->Items().Strings(0), i));
    EXPECT_EQ(cells, (QStringList{"OR", "Personal Auto", "two lines here", "01/31/2024", "", "01/02/2024", "P-1"}));
    // Every column is wide enough for its text.
    for (int i = 0; i < 7; ++i)
        EXPECT_GE(FormControl<TKVYListViewTypeSearch>(frame, "lstItems")->ColumnWidth(i),
                  FormControl<TKVYListViewTypeSearch>(frame, "lstItems")->fontMetrics().horizontalAdvance(cells[i]))
            << i;
    // Adding a quote does not select it.
    EXPECT_FALSE(frame.ItemSelected());
    EXPECT_EQ(frame.SelectedQuote(), nullptr);
    FormControl<TKVYListViewTypeSearch>(frame, "lstItems")->SetItemIndex(0);
    EXPECT_TRUE(frame.ItemSelected());
    EXPECT_EQ(frame.SelectedQuote(), q.get());
    frame.SetShowColumnHeaders(false);
    // Hiding the headers sets the header height to 0.
    EXPECT_EQ(FormControl<TKVYListViewTypeSearch>(frame, "lstItems")->HeaderHeight(), 0);
    frame.Clear();
    EXPECT_EQ(FormControl<TKVYListViewTypeSearch>(frame, "lstItems")->Items().Count(), 0);
    // Clear also drops the selection.
    EXPECT_EQ(frame.SelectedQuote(), nullptr);
}

// The user types the beginning of a row: the first row whose text begins with the keys typed
// so far becomes the selected one, until a pause of more than two seconds starts anew.
TEST(QuoteListFrame, TypedKeysPickTheQuoteAndAPauseStartsANewSearch) {
    FormTestApplication();
    TQuoteListFrame frame;
    // The injected clock replaces the real time, so each pause below is exact.
    std::chrono::milliseconds now{100000};
    FormControl<TKVYListViewTypeSearch>(frame, "lstItems")->SetClock([&] { return now; });
    std::vector<std::unique_ptr<TQuoteInfo>> quotes;
    for (const char* state : {"OR", "WA", "OH", "WI"}) {
        quotes.push_back(MakeQuote());
        quotes.back()->SetState(state);
        frame.AddQuote(quotes.back().get());
    }
    struct Step {
        int pauseMs;
        Qt::Key key;
        const TQuoteInfo* picked;
    } steps[] = {
        {0, Qt::Key_W, quotes[1].get()},     // W: the first W row
        {1900, Qt::Key_I, quotes[3].get()},  // WI within two seconds
        {2100, Qt::Key_O, quotes[0].get()},  // a pause: O starts a new search
        {2000, Qt::Key_H, quotes[2].get()},  // exactly two seconds is no pause: OH
        {2500, Qt::Key_Z, quotes[2].get()},  // nothing begins with Z: the selection stays
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.pauseMs);
        // The clock advances before the key, so the pause is measured from the previous key.
        now += std::chrono::milliseconds(s.pauseMs);
        QTest::keyClick(FormControl<TKVYListViewTypeSearch>(frame, "lstItems"), s.key);
        EXPECT_EQ(frame.SelectedQuote(), s.picked);
    }
}

TEST(QuoteListFrame, AHeaderClickSortsWithTheListsCompare) {
    FormTestApplication();
    TQuoteListFrame frame;
    std::vector<std::unique_ptr<TQuoteInfo>> quotes;
    for (const char* desc : {"beta", "Alpha", "alpha two", "Gamma"}) {
        quotes.push_back(MakeQuote());
        quotes.back()->SetDescription(desc);
        frame.AddQuote(quotes.back().get());
    }
    // The selection is set before sorting to check that it moves with its row.
    FormControl<TKVYListViewTypeSearch>(frame, "lstItems")->SetItemIndex(3);  // "Gamma"
    auto descriptions = [&] {
        QStringList out;
        for (int i = 0; i < FormControl<TKVYListViewTypeSearch>(frame, "lstItems")->Items().Count(); ++i)
            out << QString::fromStdString(
                TabField(FormControl<TKVYListViewTypeSearch>(frame, "lstItems")->Items().Strings(i), 2));
        return out;
    };
    FormControl<TKVYListViewTypeSearch>(frame, "lstItems")
        ->HeaderClicked(2);  // letter case ignored, as every list of the suite
    // Case is ignored, so "Alpha" and "alpha two" come before "beta". A second click on the same
    // column reverses the order.
    EXPECT_EQ(descriptions(), (QStringList{"Alpha", "alpha two", "beta", "Gamma"}));
    EXPECT_EQ(frame.SelectedQuote(), quotes[3].get());  // the selection follows its row
    FormControl<TKVYListViewTypeSearch>(frame, "lstItems")->HeaderClicked(2);
    EXPECT_EQ(descriptions(), (QStringList{"Gamma", "beta", "alpha two", "Alpha"}));
    EXPECT_EQ(frame.SelectedQuote(), quotes[3].get());

    // The dates sort by date, not by their texts: 12/14/2025 comes before 01/10/2026.
    quotes[0]->SetEffective(EncodeDate(2026, 1, 10));
    quotes[1]->SetEffective(EncodeDate(2025, 12, 14));
    quotes[2]->SetEffective(EncodeDate(2024, 6, 30));
    quotes[3]->SetEffective(0);  // no date: before every date
    // The rows are rebuilt so they carry the new dates.
    frame.Clear();
    for (const auto& q : quotes) frame.AddQuote(q.get());
    FormControl<TKVYListViewTypeSearch>(frame, "lstItems")
        ->HeaderClicked(3);  // another column keeps the direction: descending
    // Column 3 is the effective date, and the direction stays descending from the last click:
    // 2026, 2025, 2024, and then the quote with no date. Clicking again makes it ascending, with
    // the empty date first.
    EXPECT_EQ(descriptions(), (QStringList{"beta", "Alpha", "alpha two", "Gamma"}));
    FormControl<TKVYListViewTypeSearch>(frame, "lstItems")->HeaderClicked(3);
    EXPECT_EQ(descriptions(), (QStringList{"Gamma", "alpha two", "Alpha", "beta"}));
}

// ---------------------------------------------------------------- marketing frame

// A marketing frame over the agency's lookups.
class MarketInfoFrame : public ::testing::Test {
protected:
    MarketInfoFrame() {
        AgencyLookups(lookups);
        // The lookups are attached before any display, because the combos are filled from them.
        frame.LookupsInfo = &lookups;
    }
    // Members are built in declaration order, so the application exists before the frame.
    QApplication& App = FormTestApplication();  // before the frame
    TRmLookupsList lookups;
    TMarketInfoFrame frame;
};

TEST_F(MarketInfoFrame, WrittenStatusDrivesCarrierAndDeclination) {
    TMarketDetails details;
    details.AddIncludedCompany(70, "Acme Mutual");
    // Status 2 is "No" in the agency's Written lookup.
    details.SetWrittenStatus(2);
    frame.SetMarketDetails(details);
    frame.DisplayMarketInformation();
    // The lead-source entries are sorted by text, and code 21 is left out.
    EXPECT_EQ(Entries(FormControl<QComboBox>(frame, "CbxLeadSource")),
              (QStringList{"Internet", "Referral", "Unknown"}));  // sorted, no RTR
    EXPECT_EQ(FormControl<QComboBox>(frame, "CbxWritten")->currentText(), "No");
    EXPECT_FALSE(FormControl<QComboBox>(frame, "CbxWrittenCarrier")->isEnabled());
    EXPECT_TRUE(FormControl<QComboBox>(frame, "CbxDeclinationReason")->isEnabled());

    // "Yes" with one company preselects it; the declination goes to "Unknown".
    FormControl<QComboBox>(frame, "CbxWritten")->setCurrentIndex(0);
    // The change handler is called directly after changing the index.
    frame.CbxWrittenChange();
    EXPECT_TRUE(FormControl<QComboBox>(frame, "CbxWrittenCarrier")->isEnabled());
    EXPECT_EQ(FormControl<QComboBox>(frame, "CbxWrittenCarrier")->currentText(), "Acme Mutual");
    EXPECT_FALSE(FormControl<QComboBox>(frame, "CbxDeclinationReason")->isEnabled());
    EXPECT_EQ(FormControl<QComboBox>(frame, "CbxDeclinationReason")->currentText(), "Unknown");
    frame.UpdateMarketInformation();
    // The stored codes are Yes 1, company 70, declination "Unknown" 7, and lead source "Unknown"
    // 8.
    EXPECT_EQ(frame.MarketDetails().WrittenStatus(), 1);
    EXPECT_EQ(frame.MarketDetails().Carrier(), 70);
    EXPECT_EQ(frame.MarketDetails().DeclineReason(), 7);
    EXPECT_EQ(frame.MarketDetails().LeadSource(), 8);  // no choice: "Unknown"

    // With forced entry there is no "Unknown" to fall back on: codes stay as they were.
    frame.SetForceMarketDetailsEntry(true);
    frame.DisplayMarketInformation();
    // Forced entry drops "Unknown" from the written choices.
    EXPECT_EQ(Entries(FormControl<QComboBox>(frame, "CbxWritten")), (QStringList{"Yes", "No", "Pending"}));
    // Index 2 is "Pending", which clears both combos, so the carrier is stored as 0.
    FormControl<QComboBox>(frame, "CbxWritten")->setCurrentIndex(2);
    frame.CbxWrittenChange();
    EXPECT_EQ(FormControl<QComboBox>(frame, "CbxDeclinationReason")->currentIndex(), -1);
    EXPECT_EQ(FormControl<QComboBox>(frame, "CbxWrittenCarrier")->currentIndex(), -1);
    frame.UpdateMarketInformation();
    EXPECT_EQ(frame.MarketDetails().WrittenStatus(), 3);
    EXPECT_EQ(frame.MarketDetails().Carrier(), 0);
}

TEST_F(MarketInfoFrame, RealTimeLeadIsShownAndKeptUntilAnotherIsPicked) {
    TMarketDetails details;
    details.SetLeadSource(21);
    frame.SetMarketDetails(details);
    frame.DisplayMarketInformation();
    EXPECT_TRUE(frame.IsLeadRTR());
    // The real-time lead is not among the entries, so the combo is made editable to show its text.
    EXPECT_TRUE(FormControl<QComboBox>(frame, "CbxLeadSource")->isEditable());
    EXPECT_EQ(FormControl<QComboBox>(frame, "CbxLeadSource")->currentText(), "Meridal Leads RTR");
    frame.UpdateMarketInformation();
    EXPECT_EQ(frame.MarketDetails().LeadSource(), 21);
    // Picking "Unknown" keeps the lead; picking a real source replaces it.
    FormControl<QComboBox>(frame, "CbxLeadSource")
        ->setCurrentIndex(FormControl<QComboBox>(frame, "CbxLeadSource")->findText("Unknown"));
    frame.CbxLeadSourceCloseUp();
    EXPECT_TRUE(frame.IsLeadRTR());
    FormControl<QComboBox>(frame, "CbxLeadSource")
        ->setCurrentIndex(FormControl<QComboBox>(frame, "CbxLeadSource")->findText("Referral"));
    frame.CbxLeadSourceCloseUp();
    frame.UpdateMarketInformation();
    EXPECT_EQ(frame.MarketDetails().LeadSource(), 5);
}

// ---------------------------------------------------------------- save as

TEST(QuoteSaveAs, CancelLeavesTheCallerAloneOkStoresTheEditedCopies) {
    FormTestApplication();
    auto client = CreateRecord<TCustInfo>();
    client->SetFirstName("Ann");
    client->SetLastName("Lee");
    auto quote = MakeQuote();
    // The detail forms edit the dialog's copies in place.
    TQuoteSaveAsViews views;
    // These views stand in for the detail forms and edit the dialog's copies, which reach the
    // caller only on OK.
    views.ViewClientInfo = [](TCustInfo& c, bool& autoCase) {
        c.SetLastName("Changed");
        autoCase = true;
        return true;
    };
    views.ViewQuoteInfo = [](TQuoteInfo& q) {
        q.SetPolicyNum("NEW-9");
        return true;
    };
    // The same client and quote are used for both passes, so the Cancel pass must leave them
    // unchanged for the OK pass to show its edits.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        bool autoCase = false;
        QString shownName;
        TFormDriver d;
        // The select-client button is hidden, since a client is supplied. Both detail views run on
        // clicks.
        d.OnModal("QTSaveAsForm", [&](TFormDriver& f) {
            EXPECT_FALSE(f.Control("btnSelectClient")->isVisible());
            f.Click("btnClientDetails");
            f.Click("btnQuoteDetails");
        });
        // Waits until the dialog shows the edited last name, then closes with OK or Cancel.
        d.When(
            "client name shown again",
            [] {
                auto* e = TFormDriver::ActiveModal()
                              ? TFormDriver::ActiveModal()->findChild<QLineEdit*>("editClientName")
                              : nullptr;
                return e && e->text().contains("Changed");
            },
            [&, ok](TFormDriver& f) {
                shownName = f.Find<QLineEdit>("editClientName")->text();
                f.Click(ok ? "btnOk" : "btnCancel");
            });
        EXPECT_EQ(ShowQuoteSaveAs(client.get(), quote.get(), autoCase, {}, views), ok);
        d.Finish();
        EXPECT_TRUE(shownName.contains("Changed"));
        EXPECT_EQ(client->LastName(), ok ? "Changed" : "Lee");
        EXPECT_EQ(quote->PolicyNum(), ok ? "NEW-9" : "P-1");
        // OK without typing stores an empty description.
        EXPECT_EQ(quote->Description(), ok ? "" : "Old description");
        // autoCase comes back true only on OK.
        EXPECT_EQ(autoCase, ok);
    }
}
