/*
 * Bounds-checked 1-based accessors for the per-year loss counts and the umbrella data slots, a
 * field-by-field copy for home endorsement rows, and the quote data's construction. The
 * constructor moves two fields of the embedded basic home record off their zero defaults.
 */
#include "quotedb/qdbItemDef.h"

int32_t TkvyQDBHomeBasicItem::GetNumOfLosses(int Index) const {
    if (Index < 1 || Index > 5) return 0;
    // Index 1 maps to FNumOfLosses[0] and 5 to FNumOfLosses[4]; the check above keeps 0, negative
    // numbers and anything past 5 from reading outside the array.
    return FNumOfLosses[Index - 1];
}

void TkvyQDBHomeBasicItem::SetNumOfLosses(int Index, int32_t Value) {
    if (Index < 1 || Index > 5) return;
    // For example, SetNumOfLosses(3, 2) stores 2 in FNumOfLosses[2].
    FNumOfLosses[Index - 1] = Value;
}

void TkvyQDBHomeEndItem::Assign(const TkvyQDBHomeEndItem& Source) {
    FQuoteID = Source.FQuoteID;
    FPlanID = Source.FPlanID;
    FEndID = Source.FEndID;
    FCancelValue = Source.FCancelValue;
    FUserPercent = Source.FUserPercent;
    // FPremium is copied directly. This bypasses SetPremium, but the source's FPremium can itself
    // only be 0.
    FPremium = Source.FPremium;
    FUserData1 = Source.FUserData1;
    FUserData2 = Source.FUserData2;
    FUserData3 = Source.FUserData3;
    FUserData4 = Source.FUserData4;
    FUserData5 = Source.FUserData5;
    FUserData6 = Source.FUserData6;
    FUserData7 = Source.FUserData7;
    FUserData8 = Source.FUserData8;
    FUserData9 = Source.FUserData9;
    FUserData10 = Source.FUserData10;
    FUserDatas = Source.FUserDatas;
}

int32_t TkvyQDBUmbrellaRecordItem::GetData(int Index) const {
    switch (Index) {
        case 1:
            return FData1;
        case 2:
            return FData2;
        case 3:
            return FData3;
        default:
            return 0;
    }
}

void TkvyQDBUmbrellaRecordItem::SetData(int Index, int32_t Value) {
    switch (Index) {
        case 1:
            FData1 = Value;
            break;
        case 2:
            FData2 = Value;
            break;
        case 3:
            FData3 = Value;
            break;
        default:
            break;
    }
}

TkvyQDBQuoteData::TkvyQDBQuoteData() {
    // Pools and mortgagees start as "not set".
    FHomeInfo.FPools = -1;
    // Every other field of FHomeInfo keeps its in-class default of 0, false or empty; only these
    // two start at -1.
    FHomeInfo.FNumberofMortgagees = -1;
}

TkvyQDBQuoteData::~TkvyQDBQuoteData() = default;

// The caller owns the result, and destroying it frees every item held in its lists.
std::unique_ptr<TkvyQDBQuoteData> CreateQuoteData() { return std::make_unique<TkvyQDBQuoteData>(); }
