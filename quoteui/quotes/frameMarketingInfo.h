#pragma once
// The marketing report of a quote: written status, source of business, written carrier and
// declination reason. The choices come from the agency's lookups ("Written", "LeadSource",
// "DeclinationReason") and the companies included in the report. The frame works on its
// own copy of the market details.
#include <QWidget>

#include <memory>
#include <string>

#include "quotedb/MarketDetailsU.h"

class QComboBox;
class TRmLookupsList;

// The lead-source code of a lead from the real-time rating service, and its caption.
inline constexpr int kLeadSourceRTR = 21;
inline const char* const kLeadSourceRTRText = "Meridal Leads RTR";

class TMarketInfoFrame : public QWidget {
    Q_OBJECT

public:
    explicit TMarketInfoFrame(QWidget* Parent = nullptr);
    ~TMarketInfoFrame() override;

    TRmLookupsList* LookupsInfo = nullptr;  // not owned

    // Whether the quote requires the marketing details filled in before it is saved.
    bool ForceMarketDetailsEntry() const { return FForceMarketDetailsEntry; }
    void SetForceMarketDetailsEntry(bool Value) { FForceMarketDetailsEntry = Value; }
    // The lead source shows the real-time rating service's lead (code 21), which the list does not offer.
    bool IsLeadRTR() const { return FIsLeadRTR; }

private:
    std::string FDataPath;
    bool FForceMarketDetailsEntry = false;
    bool FReset = true;
    bool FIsLeadRTR = false;

public:
    TMarketDetails& MarketDetails() { return *FMarketDetails; }
    void Clear();
    void SetMarketDetails(const TMarketDetails& Details) { FMarketDetails->Assign(Details); }
    void DisplayMarketInformation();
    void UpdateMarketInformation();
    void FillLookupCombo(QComboBox* Combo, const std::string& Name, bool Forced, int Code);
    void FillCarriers();
    void CbxWrittenChange();
    void CbxLeadSourceCloseUp();

    // The selected entry's description, empty without a selection.
    static std::string SelectedText(const QComboBox* Combo);
    // Selects the entry reading "Unknown"; false when there is none.
    static bool SelectUnknown(QComboBox* Combo);

private:
    std::unique_ptr<TMarketDetails> FMarketDetails;
    QComboBox* CbxWritten;
    QComboBox* CbxLeadSource;
    QComboBox* CbxWrittenCarrier;
    QComboBox* CbxDeclinationReason;
};
