#pragma once
// The rules of the client-quote, quote information and quote export forms that need no
// widget: policy-period month arithmetic, the effective-date check, the marketing report's
// control states, the choice of the export type and the export tab's notices.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/GenRoutines.h"

// ---------------------------------------------------------------- dates

// The date moved by whole months (negative moves back); a day past the end of the target
// month becomes its last day; the time of day carries over.
TDateTime IncMonthClamped(TDateTime Value, int Months);

// The policy periods offered by the quote form: (caption, months).
struct TPolicyPeriodEntry {
    const char* Caption;
    int Months;
};
const std::vector<TPolicyPeriodEntry>& PolicyPeriods();

// The check of the effective date when the user leaves it: an empty text for a good date,
// otherwise the message to show ("Effective date cannot be blank", "%s is not a valid date").
std::string EffectiveDateError(const std::string& Text);

// A clock the forms read "today" from.
using TClock = std::function<TDateTime()>;

// True when the effective date is more than 45 days before Today.
bool EffectiveDateTooOld(TDateTime Effective, TDateTime Today);

// ---------------------------------------------------------------- marketing report

// What a selection rule does to a combo.
enum class TMarketSelection { Keep, Clear, SelectUnknown, SelectOnlyEntry };

struct TMarketComboState {
    bool Enabled = true;
    bool Required = false;  // shown in the required-field colour
    TMarketSelection Selection = TMarketSelection::Keep;
};

struct TMarketStates {
    bool Known = false;  // false: the written status has no rule; nothing changes
    TMarketComboState Carrier;
    TMarketComboState Declination;
    TMarketComboState LeadSource;
};

// The control states after the written status changed to WrittenDesc. Forced: the report
// must be filled (no "Unknown" choices). CarrierSelected/DeclinationSelected: whether the
// combo has a selection before the rule runs; CarrierCount: entries of the carrier combo.
TMarketStates MarketStatesFor(const std::string& WrittenDesc, bool Forced, bool CarrierSelected, int CarrierCount,
                              bool DeclinationSelected);

// ---------------------------------------------------------------- export

// The export type a form opens on: ExportID (or DefaultID when the current type or
// ExportID is 0) when the list offers it, else the first entry's id. -1 for an empty list.
int32_t ResolveExportID(int CurrentType, int32_t ExportID, int32_t DefaultID, const std::vector<int32_t>& OfferedIDs);

struct TExportTabInput {
    int32_t ItemID = 0;
    bool DirectAccessOnly = false;
    int32_t DirectAccessID = 0;
    TDateTime Effective = 0;
    TDateTime Today = 0;
    bool ClientComplete = true;
};

struct TExportTabState {
    bool ShowDirectAccess = false;  // the item can be used only from the rating screen
    bool OkEnabled = true;
    bool ShowLogo = false;
    bool TypeEnabled = true;
    std::string OkCaption = "&OK";
    bool ShowEffectiveWarning = false;
    bool ShowNameAddressMsg = false;
};
TExportTabState ExportTabStateFor(const TExportTabInput& In);

// The client fields an integration needs, in the order the focus goes to the first empty one.
struct TClientAddressFields {
    std::string First, Last, Street, City, State, Zip;
};
bool ClientDetailsComplete(const TClientAddressFields& F);
// The control name of the field the focus goes to when details are missing
// ("EdFirst", "EdLast", "EdStreet", "EdCity", "EdZip"); empty when complete.
std::string FirstMissingClientField(const TClientAddressFields& F);
