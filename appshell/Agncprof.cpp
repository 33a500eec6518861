/*
 * Loads and saves an agency's profile in an INI file: its location addresses, general and print
 * preferences, and per-line-of-business quote defaults. Load and Save open the file and pass it to
 * ReadSettings or WriteSettings, and the profile's versions call the storage base first. Locations
 * sit in FLocations at the same index as their account in FAccounts, and SelectLocation copies one
 * into FCurrent. Each line's settings object opens the same file name again on its own Load and
 * Save. The home and dwelling class reads, writes and copies its fields through tables of member
 * pointers, and lists are kept on one line as quoted comma text.
 */
#include "appshell/Agncprof.h"

#include <algorithm>

#include "foundation/GenRoutines.h"
#include "foundation/KVY_General.h"
#include "platform/IniFile.h"

namespace {

// Section names shared by the readers and writers below; a location's own section is kAgencyInfo
// followed by a blank and its location ID.
constexpr const char* kAgencyInfo = "Agency Info";
constexpr const char* kPrefs = "Preferences";
constexpr const char* kDefaults = "Defaults";

// Every byte at or below a blank is stripped from both ends, tabs and line ends included; the cast
// keeps bytes above 127 from being taken as control codes. For example "\t ab \n" gives "ab", and
// an all-blank string gives "".
std::string TrimText(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

// A list stored as one line: items separated by commas, an item holding a blank, a comma or
// a quote written in double quotes (inner quotes doubled).
std::vector<std::string> SplitCommaText(const std::string& Text) {
    // Traced on the line a, "b ""c""",,d the result is "a", then b "c", then "d": the empty item
    // between the two commas is skipped.
    std::vector<std::string> items;
    const std::string s = TrimText(Text);
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
        std::string item;
        if (i < s.size() && s[i] == '"') {
            ++i;
            while (i < s.size()) {
                if (s[i] == '"') {
                    // A doubled quote inside a quoted item stands for one literal quote and does
                    // not close the item.
                    if (i + 1 < s.size() && s[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += s[i++];
            }
            while (i < s.size() && s[i] != ',') ++i;
        } else {
            while (i < s.size() && s[i] != ',') item += s[i++];
            // Unquoted items are trimmed, so "NH , ME" gives "NH" and "ME".
            item = TrimText(item);
        }
        // Empty items are dropped, so ",," or a trailing comma adds no blank entries, and neither
        // does a quoted "".
        if (!item.empty()) items.push_back(item);
        if (i < s.size() && s[i] == ',') ++i;
    }
    return items;
}

// Writes the form SplitCommaText reads. Only an item holding a blank, a comma or a quote is
// quoted, with its inner quotes doubled; for example NH, New Plan and a"b are written as NH,"New
// Plan","a""b".
std::string JoinCommaText(const std::vector<std::string>& Items) {
    std::string out;
    for (size_t i = 0; i < Items.size(); ++i) {
        if (i) out += ',';
        const std::string& v = Items[i];
        if (v.find_first_of(" ,\"") == std::string::npos) {
            out += v;
            continue;
        }
        out += '"';
        for (char c : v) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

// Reads the same ten keys that WriteLocation writes, each defaulting to "". Extra is neither read
// nor written here.
void ReadLocation(TIniFile& Ini, const std::string& Section, TAgencyInformation& R) {
    R.Name = Ini.ReadString(Section, "Name", "");
    R.Attn = Ini.ReadString(Section, "Attn", "");
    R.Street = Ini.ReadString(Section, "Street", "");
    R.City = Ini.ReadString(Section, "City", "");
    R.State = Ini.ReadString(Section, "State", "");
    R.Zip = Ini.ReadString(Section, "Zip", "");
    R.Phone = Ini.ReadString(Section, "Phone", "");
    R.Fax = Ini.ReadString(Section, "Fax", "");
    R.EMail = Ini.ReadString(Section, "EMail", "");
    R.ProducerID = Ini.ReadString(Section, "ProducerID", "");
}

void WriteLocation(TIniFile& Ini, const std::string& Section, const TAgencyInformation& R) {
    Ini.WriteString(Section, "Name", R.Name);
    Ini.WriteString(Section, "Attn", R.Attn);
    Ini.WriteString(Section, "Street", R.Street);
    Ini.WriteString(Section, "City", R.City);
    Ini.WriteString(Section, "State", R.State);
    Ini.WriteString(Section, "Zip", R.Zip);
    Ini.WriteString(Section, "Phone", R.Phone);
    Ini.WriteString(Section, "Fax", R.Fax);
    Ini.WriteString(Section, "EMail", R.EMail);
    Ini.WriteString(Section, "ProducerID", R.ProducerID);
}

// A location ID of "02", for example, gives the section "Agency Info 02".
std::string LocationSection(const std::string& LocationID) { return std::string(kAgencyInfo) + " " + LocationID; }

// A money amount as digits: "$" and "," dropped, blanks trimmed.
std::string PlainAmount(const std::string& Value) {
    std::string out;
    for (char c : Value)
        if (c != '$' && c != ',') out += c;
    return TrimText(out);
}

}  // namespace

// ---------------------------------------------------------------- addresses

void TkvyAddress::Clear() { Attn = Street = City = State = Zip = ""; }

// Copies only the five address fields.
void TkvyAddress::Assign(const TkvyAddress& Source) {
    Attn = Source.Attn;
    Street = Source.Street;
    City = Source.City;
    State = Source.State;
    Zip = Source.Zip;
}

// Clears the base's address fields as well as the agency fields, Extra included.
void TAgencyInformation::Clear() {
    TkvyAddress::Clear();
    Name = Phone = Fax = EMail = ProducerID = Extra = "";
}

// Accepts any address. The agency fields are copied only when Source really is a
// TAgencyInformation; otherwise they keep their old values.
void TAgencyInformation::Assign(const TkvyAddress& Source) {
    TkvyAddress::Assign(Source);
    if (auto* s = dynamic_cast<const TAgencyInformation*>(&Source)) {
        Name = s->Name;
        Phone = s->Phone;
        Fax = s->Fax;
        EMail = s->EMail;
        ProducerID = s->ProducerID;
        Extra = s->Extra;
    }
}

// ---------------------------------------------------------------- locations

TAgencyInformationStorage::TAgencyInformationStorage(const std::string& IniFileName, const std::string& DataPath)
    : FIniFileName(IniFileName),
      FAccounts(std::make_unique<kvyInstalledClientInfo>(DataPath)),
      FCurrent(std::make_unique<TAgencyInformation>()) {}

TAgencyInformationStorage::~TAgencyInformationStorage() = default;

// The account list is reloaded before ReadSettings, because ReadSettings chooses between one
// location and many by that list and builds one location per account.
void TAgencyInformationStorage::Load() {
    TIniFile ini(FIniFileName);
    FAccounts->Reload();
    ReadSettings(ini);
}

// The account list is not reloaded here, so locations are written against the accounts as they
// were at the last Load.
void TAgencyInformationStorage::Save() {
    TIniFile ini(FIniFileName);
    WriteSettings(ini);
}

// A location list is kept only when the accounts come from the account file and their count is not
// exactly one, so an account file with zero accounts also counts as multiple.
bool TAgencyInformationStorage::MultipleLocations() const {
    return FAccounts->FromAccountFile() && FAccounts->Count() != 1;
}

void TAgencyInformationStorage::ReadSettings(TIniFile& Ini) {
    FLocations.clear();
    TAgencyInformation single;
    // The single-location section is always read, even in multi-location mode, so that its
    // contents can be moved into a location's section below.
    ReadLocation(Ini, kAgencyInfo, single);
    if (MultipleLocations()) {
        // The move happens only when the old section has a Name and there is a current account to
        // give it to.
        if (!single.Name.empty() && FAccounts->Current()) {
            // The section of a former single-location installation becomes the section of
            // this installation's location, unless that location is already named there.
            const std::string target = LocationSection(FAccounts->Current()->LocationID());
            if (Ini.ReadString(target, "Name", "").empty()) {
                WriteLocation(Ini, target, single);
                // The old section is erased after the copy, so later reads find no Name there and
                // do not move it again.
                Ini.EraseSection(kAgencyInfo);
            }
        }
        // One location per account, pushed in account order, so FLocations[i] belongs to
        // GetAccount(i). FindLocation and WriteSettings both rely on that pairing.
        for (int i = 0; i < FAccounts->Count(); ++i) {
            const kvyClientAccountInfo* account = FAccounts->GetAccount(i);
            auto location = std::make_unique<TAgencyInformation>();
            ReadLocation(Ini, LocationSection(account->LocationID()), *location);
            // A blank name or city is filled from the account's own company details.
            if (location->Name.empty()) location->Name = account->OurInfo.Company;
            if (location->City.empty()) location->City = account->OurInfo.City;
            FLocations.push_back(std::move(location));
        }
    } else {
        // In single mode exactly one location is built from the [Agency Info] section, and its
        // name and city are handed to the account list.
        auto location = std::make_unique<TAgencyInformation>();
        location->Assign(single);
        FLocations.push_back(std::move(location));
        FAccounts->SetCurrentNames("", single.Name, single.City);
    }
}

void TAgencyInformationStorage::WriteSettings(TIniFile& Ini) {
    const bool multiple = MultipleLocations();
    // Only index pairs present in both lists are written. In single mode every pair goes to the
    // one [Agency Info] section.
    const int n = std::min(FAccounts->Count(), LocationCount());
    for (int i = 0; i < n; ++i) {
        const std::string section =
            multiple ? LocationSection(FAccounts->GetAccount(i)->LocationID()) : std::string(kAgencyInfo);
        WriteLocation(Ini, section, *FLocations[static_cast<size_t>(i)]);
    }
}

// An index outside 0..LocationCount()-1 throws; with three locations, index 5 raises "List index
// out of bounds (5)".
TAgencyInformation* TAgencyInformationStorage::GetLocation(int Index) const {
    if (Index < 0 || Index >= LocationCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return FLocations[static_cast<size_t>(Index)].get();
}

// Walks accounts and locations in step and returns nullptr when no account has this ID.
TAgencyInformation* TAgencyInformationStorage::FindLocation(const std::string& LocationID) const {
    for (int i = 0; i < FAccounts->Count() && i < LocationCount(); ++i)
        if (FAccounts->GetAccount(i)->LocationID() == LocationID) return FLocations[static_cast<size_t>(i)].get();
    return nullptr;
}

// FCurrent receives a copy, so later edits to it do not change the stored location. An unknown ID
// falls back to the first location, and an empty list throws.
void TAgencyInformationStorage::SelectLocation(const std::string& LocationID) {
    if (FLocations.empty()) throw EApplicationInformationError("There are no agency locations defined");
    TAgencyInformation* found = FindLocation(LocationID);
    FCurrent->Assign(found ? *found : *FLocations.front());
}

// Returns an empty string when the account list has no current account.
std::string TAgencyInformationStorage::GetCurrentLocationID() const {
    return FAccounts->Current() ? FAccounts->Current()->LocationID() : std::string();
}

// ---------------------------------------------------------------- line settings

TLobSettings::TLobSettings(TRateBookType Line, const std::string& FileName) : FLine(Line), FFileName(FileName) {}

TLobSettings::~TLobSettings() = default;

// A line name such as "Dwelling Fire" would give the key "DwellingFire".
std::string TLobSettings::KeyName() const {
    std::string out;
    for (char c : LineOfBusinessName(FLine))
        if (c != ' ') out += c;
    return out;
}

// Each line's Load and Save opens its own TIniFile on FFileName.
void TLobSettings::Load() {
    TIniFile ini(FFileName);
    ReadSettings(ini);
}

void TLobSettings::Save() {
    TIniFile ini(FFileName);
    WriteSettings(ini);
}

// Asking for a state that is not listed appends it, so it is written out on the next Save. A null
// object left for a listed state is replaced.
TLobStateSettings* TLobSettings::GetStateSettings(const std::string& State) {
    for (auto& s : FStates)
        if (s.first == State) {
            if (!s.second) s.second = std::make_unique<TLobStateSettings>(this);
            return s.second.get();
        }
    FStates.emplace_back(State, std::make_unique<TLobStateSettings>(this));
    return FStates.back().second.get();
}

std::vector<std::string> TLobSettings::States() const {
    std::vector<std::string> out;
    for (const auto& s : FStates) out.push_back(s.first);
    return out;
}

// The state list is read from [Preferences] <key>StateSettings, and each state's plans from a
// section such as "Preferences_Homeowners_NH", key ActivePlans.
void TLobSettings::ReadSettings(TIniFile& Ini) {
    const std::string name = KeyName();
    const std::vector<std::string> states = SplitCommaText(Ini.ReadString(kPrefs, name + "StateSettings", ""));
    // States no longer listed are dropped; those kept keep their objects.
    std::vector<std::pair<std::string, std::unique_ptr<TLobStateSettings>>> next;
    for (const std::string& st : states) {
        std::unique_ptr<TLobStateSettings> obj;
        for (auto& s : FStates)
            if (s.first == st && s.second) obj = std::move(s.second);
        if (!obj) obj = std::make_unique<TLobStateSettings>(this);
        obj->ActivePlans = SplitCommaText(Ini.ReadString("Preferences_" + name + "_" + st, "ActivePlans", ""));
        next.emplace_back(st, std::move(obj));
    }
    FStates = std::move(next);
}

// Writes the state list and then each state's plans, in FStates order; a state with no object
// writes an empty plan list.
void TLobSettings::WriteSettings(TIniFile& Ini) {
    const std::string name = KeyName();
    Ini.WriteString(kPrefs, name + "StateSettings", JoinCommaText(States()));
    for (auto& s : FStates)
        Ini.WriteString("Preferences_" + name + "_" + s.first, "ActivePlans",
                        JoinCommaText(s.second ? s.second->ActivePlans : std::vector<std::string>{}));
}

// Copies only the line and the file name, not the state entries.
void TLobSettings::Assign(const TLobSettings& Source) {
    FLine = Source.FLine;
    FFileName = Source.FFileName;
}

// ---------------------------------------------------------------- home and dwelling

THomeAndDwellingSettings::THomeAndDwellingSettings(TRateBookType Line, const std::string& FileName, TTsProgram Program)
    : TLobSettings(Line, FileName),
      Coastal(Program == TTsProgram::Maintenance ? "Over 10 Miles" : "Over 20 Miles"),
      FProgram(Program) {}

namespace {
// The Boolean defaults of a new quote, in file order; the replacement-cost keys differ
// between the programs and are handled apart.
struct TFlag {
    // Member pointers let one table drive reading, writing and copying the same fields.
    const char* key;
    bool THomeAndDwellingSettings::*field;
};
// These flags live in [Defaults] and default to false when missing.
constexpr TFlag kDeviceFlags[] = {
    {"CentralBurglar", &THomeAndDwellingSettings::CentralBurglar},
    {"CentralFire", &THomeAndDwellingSettings::CentralFire},
    {"PoliceBurglar", &THomeAndDwellingSettings::PoliceBurglar},
    {"FireStation", &THomeAndDwellingSettings::FireStation},
    {"AllSprinklers", &THomeAndDwellingSettings::AllSprinklers},
    {"SomeSprinklers", &THomeAndDwellingSettings::SomeSprinklers},
    {"LocalSmoke", &THomeAndDwellingSettings::LocalSmoke},
    {"Deadbolt", &THomeAndDwellingSettings::Deadbolt},
    {"LocalBurglar", &THomeAndDwellingSettings::LocalBurglar},
    {"GuardedCommunity", &THomeAndDwellingSettings::GuardedCommunity},
    {"FireExtinguisher", &THomeAndDwellingSettings::FireExtinguisher},
    {"VoiceDialer", &THomeAndDwellingSettings::VoiceDialer},
};
// Used only outside the Maintenance program, which keeps a single ReplacementCost key instead.
constexpr TFlag kReplacementFlags[] = {
    {"ReplacementCostDwelling", &THomeAndDwellingSettings::ReplacementCostDwelling},
    {"ReplacementCostContents", &THomeAndDwellingSettings::ReplacementCostContents},
    {"SAAI25Percent", &THomeAndDwellingSettings::SAAI25Percent},
    {"SAAI50Percent", &THomeAndDwellingSettings::SAAI50Percent},
};
// These flags are read from and written to [Preferences], not [Defaults].
constexpr TFlag kOverrideFlags[] = {
    {"OverrideMinMax", &THomeAndDwellingSettings::OverrideMinMax},
    {"OverrideYearBuilt", &THomeAndDwellingSettings::OverrideYearBuilt},
    {"OverrideEndYearBuilt", &THomeAndDwellingSettings::OverrideEndYearBuilt},
    {"OverrideFamilies", &THomeAndDwellingSettings::OverrideFamilies},
    {"OverrideProtectionClass", &THomeAndDwellingSettings::OverrideProtectionClass},
    {"OverrideOccupancy", &THomeAndDwellingSettings::OverrideOccupancy},
    {"OverrideCoastalDistance", &THomeAndDwellingSettings::OverrideCoastalDistance},
    {"OverrideCoastalDeductibles", &THomeAndDwellingSettings::OverrideCoastalDeductibles},
};
struct TText {
    const char* key;
    std::string THomeAndDwellingSettings::*field;
};
// Text defaults kept in [Defaults]. HOForm and DPForm are listed here but are skipped by the copy
// loop in Assign.
const TText kDefaultTexts[] = {
    {"City", &THomeAndDwellingSettings::City},
    {"YearBuilt", &THomeAndDwellingSettings::YearBuilt},
    {"ConstructionType", &THomeAndDwellingSettings::ConstructionType},
    {"Families", &THomeAndDwellingSettings::Families},
    {"ProtectionClass", &THomeAndDwellingSettings::ProtectionClass},
    {"Occupancy", &THomeAndDwellingSettings::Occupancy},
    {"Deductible", &THomeAndDwellingSettings::Deductible},
    {"Wind", &THomeAndDwellingSettings::Wind},
    {"Cov_E", &THomeAndDwellingSettings::Cov_E},
    {"Cov_F", &THomeAndDwellingSettings::Cov_F},
    {"Alarm", &THomeAndDwellingSettings::Alarm},
    {"Inflation", &THomeAndDwellingSettings::Inflation},
    {"Coastal", &THomeAndDwellingSettings::Coastal},
    {"HOForm", &THomeAndDwellingSettings::HOForm},
    {"DPForm", &THomeAndDwellingSettings::DPForm},
};
}  // namespace

void THomeAndDwellingSettings::ReadSettings(TIniFile& Ini) {
    // The state lists are read first, then this line's defaults.
    TLobSettings::ReadSettings(Ini);
    // A freshly built object supplies each text key's fallback, so a missing Coastal key gives
    // "Over 10 Miles" under Maintenance and "Over 20 Miles" otherwise.
    const THomeAndDwellingSettings defaults(FLine, FFileName, FProgram);
    for (const TText& t : kDefaultTexts) this->*t.field = Ini.ReadString(kDefaults, t.key, defaults.*t.field);
    // Coverage amounts are kept as plain digits, so "$25,000" is held as "25000".
    Cov_E = PlainAmount(Cov_E);
    Cov_F = PlainAmount(Cov_F);
    NonOwner = Ini.ReadBool(kDefaults, "NonOwner", false);
    // Only one replacement-cost style is read, chosen by program; the fields of the other style
    // keep whatever they held.
    if (FProgram == TTsProgram::Maintenance)
        ReplacementCost = Ini.ReadBool(kDefaults, "ReplacementCost", false);
    else
        for (const TFlag& f : kReplacementFlags) this->*f.field = Ini.ReadBool(kDefaults, f.key, false);
    for (const TFlag& f : kDeviceFlags) this->*f.field = Ini.ReadBool(kDefaults, f.key, false);
    for (const TFlag& f : kOverrideFlags) this->*f.field = Ini.ReadBool(kPrefs, f.key, false);
    // The only flag here that defaults to true when its key is missing.
    IntegrationExportNonStdData = Ini.ReadBool(kPrefs, "IntegrationExportNonStdData", true);
    AdjustDeductibleUp = Ini.ReadBool(kPrefs, "AdjustDeductibleUp", false);
}

// Mirrors ReadSettings key by key and section by section, so a write followed by a read returns
// the same values.
void THomeAndDwellingSettings::WriteSettings(TIniFile& Ini) {
    TLobSettings::WriteSettings(Ini);
    for (const TText& t : kDefaultTexts) Ini.WriteString(kDefaults, t.key, this->*t.field);
    Ini.WriteBool(kDefaults, "NonOwner", NonOwner);
    if (FProgram == TTsProgram::Maintenance)
        Ini.WriteBool(kDefaults, "ReplacementCost", ReplacementCost);
    else
        for (const TFlag& f : kReplacementFlags) Ini.WriteBool(kDefaults, f.key, this->*f.field);
    for (const TFlag& f : kDeviceFlags) Ini.WriteBool(kDefaults, f.key, this->*f.field);
    for (const TFlag& f : kOverrideFlags) Ini.WriteBool(kPrefs, f.key, this->*f.field);
    Ini.WriteBool(kPrefs, "IntegrationExportNonStdData", IntegrationExportNonStdData);
    Ini.WriteBool(kPrefs, "AdjustDeductibleUp", AdjustDeductibleUp);
}

// Does nothing beyond the base copy unless Source is a THomeAndDwellingSettings. The device flags
// and IntegrationExportNonStdData are left as they were.
void THomeAndDwellingSettings::Assign(const TLobSettings& Source) {
    TLobSettings::Assign(Source);
    const auto* s = dynamic_cast<const THomeAndDwellingSettings*>(&Source);
    if (!s) return;
    for (const TFlag& f : kOverrideFlags) this->*f.field = s->*f.field;
    for (const TFlag& f : kReplacementFlags) this->*f.field = s->*f.field;
    ReplacementCost = s->ReplacementCost;
    NonOwner = s->NonOwner;
    HOForm = s->HOForm;
    DPForm = s->DPForm;
    // HOForm and DPForm were copied just above, so the loop skips them and copies the other text
    // defaults.
    for (const TText& t : kDefaultTexts) {
        const std::string key = t.key;
        if (key == "HOForm" || key == "DPForm") continue;
        this->*t.field = s->*t.field;
    }
    AdjustDeductibleUp = s->AdjustDeductibleUp;
}

// ---------------------------------------------------------------- profile

TAgencyProfile::TAgencyProfile(const std::string& IniFileName, const std::string& DataPath, TTsProgram Program)
    : TAgencyInformationStorage(IniFileName, DataPath), FProgram(Program) {}

// The line settings are destroyed before the base class's members.
TAgencyProfile::~TAgencyProfile() { FLobSettings.clear(); }

// Locations are read first, then the profile's own keys; each line's settings then load through
// their own Load, which opens the file again.
void TAgencyProfile::ReadSettings(TIniFile& Ini) {
    TAgencyInformationStorage::ReadSettings(Ini);
    DefaultExport = Ini.ReadInteger("Export", "DefaultExport", 3);
    AllowMultipleTSInstances = Ini.ReadBool(kPrefs, "AllowMultipleTSInstances", false);
    MrqUserSpecific = Ini.ReadBool(kPrefs, "MrqUserSpecific", false);
    // Outside Maintenance this flag defaults to true. Under Maintenance it is not read and keeps
    // its current value.
    if (FProgram != TTsProgram::Maintenance)
        CompanySubmissionsSetup = Ini.ReadBool(kPrefs, "CompanySubmissionsSetup", true);
    KvyCarrower = Ini.ReadString("Application", "KvyCarrower", "");
    QuoteDBCopyTo = Ini.ReadString("Application", "QuoteDBCopyTo", "");
    NoTitle = Ini.ReadBool(kPrefs, "NoTitle", false);
    LetterShift = Ini.ReadInteger(kPrefs, "LetterShift", 0);
    PrintFont = Ini.ReadString(kPrefs, "PrintFont", "Times New Roman");
    PrintFontSize = Ini.ReadInteger(kPrefs, "PrintFontSize", 10);
    PrintWaiver = Ini.ReadBool(kPrefs, "PrintWaiver", false);
    PrintShading = Ini.ReadBool(kPrefs, "PrintShading", true);
    PrintQuoteDesc = Ini.ReadBool(kPrefs, "PrintQuoteDesc", false);
    PrintSignature = Ini.ReadBool(kPrefs, "PrintSignature", true);
    for (auto& l : FLobSettings) l->Load();
}

void TAgencyProfile::WriteSettings(TIniFile& Ini) {
    TAgencyInformationStorage::WriteSettings(Ini);
    Ini.WriteBool(kPrefs, "NoTitle", NoTitle);
    // Written as text and read back with ReadInteger; -2, for example, is stored as "-2".
    Ini.WriteString(kPrefs, "LetterShift", TrimText(std::to_string(LetterShift)));
    Ini.WriteBool(kPrefs, "AllowMultipleTSInstances", AllowMultipleTSInstances);
    Ini.WriteBool(kPrefs, "MrqUserSpecific", MrqUserSpecific);
    if (FProgram != TTsProgram::Maintenance) Ini.WriteBool(kPrefs, "CompanySubmissionsSetup", CompanySubmissionsSetup);
    Ini.WriteString(kPrefs, "PrintFont", PrintFont);
    Ini.WriteInteger(kPrefs, "PrintFontSize", PrintFontSize);
    Ini.WriteBool(kPrefs, "PrintWaiver", PrintWaiver);
    Ini.WriteBool(kPrefs, "PrintSignature", PrintSignature);
    Ini.WriteBool(kPrefs, "PrintShading", PrintShading);
    Ini.WriteBool(kPrefs, "PrintQuoteDesc", PrintQuoteDesc);
    Ini.WriteInteger("Export", "DefaultExport", DefaultExport);
    Ini.WriteString("Application", "KvyCarrower", KvyCarrower);
    Ini.WriteString("Application", "QuoteDBCopyTo", QuoteDBCopyTo);
    // Each line saves through its own Save, which opens the file again separately from Ini.
    for (auto& l : FLobSettings) l->Save();
}

// Homeowners and dwelling fire share one settings class, which also takes the program; BOP
// settings do not. Any other line throws.
std::unique_ptr<TLobSettings> TAgencyProfile::CreateLobSettings(TRateBookType Line) {
    switch (Line) {
        case rtHomeowners:
        case rtDwellingFire:
            return std::make_unique<THomeAndDwellingSettings>(Line, FIniFileName, FProgram);
        case rtBop:
            return std::make_unique<TBopSettings>(Line, FIniFileName);
        default:
            throw EApplicationInformationError("Unknown rate type on CreateLobSettings");
    }
}

// Adding a line twice keeps both objects, and GetLobSettings returns the first one added.
TLobSettings* TAgencyProfile::AddLobSettings(TRateBookType Line) {
    FLobSettings.push_back(CreateLobSettings(Line));
    return FLobSettings.back().get();
}

// Returns nullptr for a line that was never added.
TLobSettings* TAgencyProfile::GetLobSettings(TRateBookType Line) const {
    for (const auto& l : FLobSettings)
        if (l->Line() == Line) return l.get();
    return nullptr;
}
