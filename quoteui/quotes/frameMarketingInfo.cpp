/*
 * Shows four combos over a TMarketDetails: written status, lead source, written carrier and
 * declination reason. The carrier list comes from the details' included companies, and the other
 * three come from named lookups. Each entry carries its code. DisplayMarketInformation fills the
 * combos and then applies the rules from MarketStatesFor through CbxWrittenChange.
 * UpdateMarketInformation writes the chosen codes back into the details. FIsLeadRTR marks a lead
 * from the rating service, which is shown as edit text rather than as a list entry. FReset
 * separates the first display from a later change by the user.
 */
#include "quoteui/quotes/frameMarketingInfo.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

#include "quoteui/controls/kvyForm.h"
#include "quoteui/quotes/QuoteFormsLogic.h"
#include "quoteui/quotes/rmLookupsU.h"

namespace {

// Entries carry the lookup item's code (carriers: the company code).
constexpr int kCodeRole = Qt::UserRole;

// Returns -1 when nothing is selected.
int SelectedCode(const QComboBox* Combo) {
    return Combo->currentIndex() >= 0 ? Combo->currentData(kCodeRole).toInt() : -1;
}

// The first entry with the code is selected. With no match the selection is left alone, which is
// why callers clear it first.
void SelectCode(QComboBox* Combo, int Code) {
    for (int i = 0; i < Combo->count(); ++i)
        if (Combo->itemData(i, kCodeRole).toInt() == Code) {
            Combo->setCurrentIndex(i);
            return;
        }
}

// A code for an entry of a sorted list: inserted where its text belongs.
void AddSorted(QComboBox* Combo, const QString& Text, int Code) {
    // An equal text is placed after the existing ones, so equal descriptions keep their lookup
    // order.
    int at = 0;
    while (at < Combo->count() && QString::compare(Combo->itemText(at), Text, Qt::CaseInsensitive) <= 0) ++at;
    Combo->insertItem(at, Text, Code);
}

}  // namespace

TMarketInfoFrame::TMarketInfoFrame(QWidget* Parent)
    : QWidget(Parent), FMarketDetails(std::make_unique<TMarketDetails>()) {
    setObjectName("frameMarketInfo");
    auto make = [this](const char* Name) {
        auto* c = new QComboBox(this);
        c->setObjectName(Name);
        c->setMinimumWidth(160);
        c->setAutoFillBackground(true);
        return c;
    };
    CbxWritten = make("CbxWritten");
    CbxLeadSource = make("CbxLeadSource");
    CbxWrittenCarrier = make("CbxWrittenCarrier");
    CbxDeclinationReason = make("CbxDeclinationReason");
    auto* g = new QVBoxLayout(this);
    g->setContentsMargins(6, 6, 6, 6);
    const std::pair<const char*, QComboBox*> rows[] = {{"&Written Status", CbxWritten},
                                                       {"&Source of Business", CbxLeadSource},
                                                       {"Written &Carrier", CbxWrittenCarrier},
                                                       {"&Declination Reason", CbxDeclinationReason}};
    for (const auto& [caption, combo] : rows) {
        auto* l = new QLabel(caption, this);
        l->setBuddy(combo);
        g->addWidget(l);
        g->addWidget(combo);
        g->addSpacing(4);
    }
    g->addStretch(1);
    // activated is emitted only for a choice made by the user, so the frame's own setCurrentIndex
    // calls do not run these handlers.
    connect(CbxWritten, &QComboBox::activated, this, [this] { RunGuarded([this] { CbxWrittenChange(); }); });
    connect(CbxLeadSource, &QComboBox::activated, this, [this] { RunGuarded([this] { CbxLeadSourceCloseUp(); }); });
}

TMarketInfoFrame::~TMarketInfoFrame() = default;

std::string TMarketInfoFrame::SelectedText(const QComboBox* Combo) {
    return Combo->currentIndex() >= 0 ? Combo->currentText().toStdString() : std::string();
}

bool TMarketInfoFrame::SelectUnknown(QComboBox* Combo) {
    int i = Combo->findText("Unknown", Qt::MatchExactly);
    if (i < 0) return false;
    Combo->setCurrentIndex(i);
    return true;
}

void TMarketInfoFrame::Clear() {
    // Replaces the details with a fresh set and shows it, which refills every combo.
    FMarketDetails = std::make_unique<TMarketDetails>();
    DisplayMarketInformation();
}

void TMarketInfoFrame::FillLookupCombo(QComboBox* Combo, const std::string& Name, bool Forced, int Code) {
    Combo->clear();
    Combo->setCurrentIndex(-1);
    const bool lead = Name == "LeadSource";
    // Only lead source and declination reason are sorted; written status keeps its lookup order.
    const bool sorted = Combo == CbxLeadSource || Combo == CbxDeclinationReason;
    // With no lookups or no lookup of that name the combo stays empty, and the selection steps
    // below still run.
    TRmLookup* lookup = LookupsInfo ? LookupsInfo->GetLookupByName(Name) : nullptr;
    if (lookup) {
        for (int i = 0; i < lookup->GetCount(); ++i) {
            const TRmLookupItem* item = lookup->GetItem(i);
            // When entry is forced, "Unknown" is left out, so the user must choose a real value.
            if (Forced && item->FDescription == "Unknown") continue;
            // The rating-service code is never offered as a choice.
            if (lead && item->FCode == kLeadSourceRTR) continue;
            QString text = QString::fromStdString(item->FDescription);
            if (sorted)
                AddSorted(Combo, text, item->FCode);
            else
                Combo->addItem(text, item->FCode);
        }
    }
    if (lead) {
        // Here the method returns before SelectCode, leaving the combo editable and holding only
        // that text.
        if (Code == kLeadSourceRTR) {
            // A lead of the rating service is shown, not chosen: it is not in the list.
            Combo->setEditable(true);
            Combo->setCurrentIndex(-1);
            Combo->setEditText(kLeadSourceRTRText);
            FIsLeadRTR = true;
            return;
        }
        // Any other code makes the combo non-editable again, undoing an earlier rating-service
        // display.
        Combo->setEditable(false);
    }
    Combo->setCurrentIndex(-1);
    SelectCode(Combo, Code);
}

void TMarketInfoFrame::FillCarriers() {
    CbxWrittenCarrier->clear();
    for (int i = 0; i < FMarketDetails->IncludedCount(); ++i) {
        const TMarketItem* m = FMarketDetails->GetIncludedCompany(i);
        CbxWrittenCarrier->addItem(QString::fromStdString(m->FDescription), m->FCode);
    }
    CbxWrittenCarrier->setCurrentIndex(-1);
    SelectCode(CbxWrittenCarrier, FMarketDetails->Carrier());
}

void TMarketInfoFrame::DisplayMarketInformation() {
    // The flag is cleared first, so only the lead source being loaded can set it again.
    FIsLeadRTR = false;
    FillLookupCombo(CbxWritten, "Written", FForceMarketDetailsEntry, FMarketDetails->WrittenStatus());
    FillLookupCombo(CbxLeadSource, "LeadSource", FForceMarketDetailsEntry, FMarketDetails->LeadSource());
    FillLookupCombo(CbxDeclinationReason, "DeclinationReason", FForceMarketDetailsEntry,
                    FMarketDetails->DeclineReason());
    // With FReset false, CbxWrittenChange keeps the loaded declination and lead source. Set back
    // to true, a later change by the user clears them or selects Unknown.
    FReset = false;
    CbxWrittenChange();
    FReset = true;
    FillCarriers();
}

void TMarketInfoFrame::CbxWrittenChange() {
    // With no written status selected, no rule is applied.
    if (CbxWritten->currentIndex() < 0) return;
    if (FReset) {
        if (FForceMarketDetailsEntry) {
            CbxDeclinationReason->setCurrentIndex(-1);
            if (!FIsLeadRTR) CbxLeadSource->setCurrentIndex(-1);
        } else {
            SelectUnknown(CbxDeclinationReason);
        }
    }
    TMarketStates s =
        MarketStatesFor(SelectedText(CbxWritten), FForceMarketDetailsEntry, CbxWrittenCarrier->currentIndex() >= 0,
                        CbxWrittenCarrier->count(), CbxDeclinationReason->currentIndex() >= 0);
    // An unrecognised status leaves selections, enabled states and colours as they are.
    if (!s.Known) return;
    // Each combo gets the selection the rules chose, along with its enabled state and a colour
    // that marks required fields.
    auto apply = [](QComboBox* c, const TMarketComboState& st) {
        switch (st.Selection) {
            case TMarketSelection::Clear:
                c->setCurrentIndex(-1);
                break;
            case TMarketSelection::SelectUnknown:
                SelectUnknown(c);
                break;
            case TMarketSelection::SelectOnlyEntry:
                c->setCurrentIndex(0);
                break;
            case TMarketSelection::Keep:
                break;
        }
        c->setEnabled(st.Enabled);
        SetWidgetColor(c, st.Required ? kRequiredFieldColor : kFormColor);
    };
    apply(CbxWrittenCarrier, s.Carrier);
    apply(CbxDeclinationReason, s.Declination);
    apply(CbxLeadSource, s.LeadSource);
}

void TMarketInfoFrame::CbxLeadSourceCloseUp() {
    // Picking a listed entry other than Unknown ends the rating-service display and locks the
    // combo to its list.
    if (FIsLeadRTR && CbxLeadSource->currentIndex() >= 0 && SelectedText(CbxLeadSource) != "Unknown") {
        FIsLeadRTR = false;
        CbxLeadSource->setEditable(false);
    }
}

void TMarketInfoFrame::UpdateMarketInformation() {
    // Takes the selected code if there is one; otherwise the code of an "Unknown" entry; otherwise
    // the current value is kept. For example, nothing selected with an "Unknown" entry of code 0
    // gives 0.
    auto code = [](QComboBox* c, int32_t current) {
        int selected = SelectedCode(c);
        if (selected >= 0 && c->currentIndex() >= 0) return static_cast<int32_t>(selected);
        int unknown = c->findText("Unknown", Qt::MatchExactly);
        if (unknown >= 0) return static_cast<int32_t>(c->itemData(unknown, kCodeRole).toInt());
        return current;
    };
    // A rating-service lead keeps its code, since the combo cannot hold it as an entry.
    if (FIsLeadRTR)
        FMarketDetails->SetLeadSource(kLeadSourceRTR);
    else
        FMarketDetails->SetLeadSource(code(CbxLeadSource, FMarketDetails->LeadSource()));
    FMarketDetails->SetWrittenStatus(code(CbxWritten, FMarketDetails->WrittenStatus()));
    FMarketDetails->SetDeclineReason(code(CbxDeclinationReason, FMarketDetails->DeclineReason()));
    // With no carrier selected, 0 is stored.
    FMarketDetails->SetCarrier(CbxWrittenCarrier->currentIndex() >= 0 ? SelectedCode(CbxWrittenCarrier) : 0);
}
