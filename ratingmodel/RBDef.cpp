/*
 * Reads and writes Books.st through an INI object that exists only when the data folder has the
 * file or once a setter creates it. The queries read the file again on each call; only the state
 * definitions are cached, and SetDataPath drops them so that StateDefinitions rebuilds them.
 * [Books] and [States] are numbered keys from 1, read until the first empty or invalid one. Each
 * state gets one item per line that some state has in use, whatever its own in-use flag.
 */
#include "ratingmodel/RBDef.h"

#include <algorithm>

#include "foundation/GenRoutines.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace {

const char* const SectionBooks = "Books";
const char* const SectionStates = "States";
const char* const KeyStatePath = "StatePath";

// False for an empty or non-integer text, and also when the conversion fails, which is what ends
// the [Books] list in ReadBooks.
bool ReadIntegerValue(const TIniFile& Ini, const std::string& Section, const std::string& Key, int& Value) {
    const std::string text = Trim(Ini.ReadString(Section, Key, ""));
    if (!IsIntegerText(text)) return false;
    try {
        Value = StrToIntOrZero(text);
    } catch (const EConvertError&) {
        return false;
    }
    return true;
}

}  // namespace

// Removes only blanks; every other character of the line's name is kept as it is.
std::string RateBookKeyName(int RateType) {
    std::string name = LineOfBusinessName(RateType);
    std::string r;
    for (char c : name)
        if (c != ' ') r += c;
    return r;
}

std::string ExpandRateBookFolder(const std::string& Value, const std::string& BaseFolder) {
    std::string base = NormalizePath(BaseFolder);
    if (!base.empty()) base = IncludeTrailingPathDelimiter(base);
    // LocatePath runs last, on the expanded text, so the spelling on disk is looked up for the
    // whole folder.
    return LocatePath(ExpandRelativeMacro(NormalizePath(Value), base));
}

// ---------------------------------------------------------------- TRateBookDefItem

void TRateBookDefItem::Clear() {
    // SetRateType also resets the key, so a cleared item is keyed as homeowners.
    SetRateType(rtHomeowners);
    FState.clear();
    FInUse = false;
    FPath.clear();
}

void TRateBookDefItem::Assign(const TRateBookDefItem& Source) {
    // Through SetRateType so that the key follows the copied type.
    SetRateType(Source.FRateType);
    FState = Source.FState;
    FInUse = Source.FInUse;
    FPath = Source.FPath;
}

// A longer code is cut, e.g. "PRX" is stored as "PR".
void TRateBookDefItem::SetState(const std::string& Value) { FState = CopyChars(Value, 1, 2); }

// ---------------------------------------------------------------- TStateRBDefinition

TStateRBDefinition::TStateRBDefinition(const std::string& State, TMultiStateRateBookDef* AOwner)
    : TKeyItem(StateIndex(UpperCase(State))), FOwner(AOwner), FState(CopyChars(State, 1, 2)) {}

void TStateRBDefinition::Load() {
    // Cleared first so that a reload does not append to the previous items.
    FDefs.Clear();
    const std::string& data = FOwner->DataPath();
    const std::string stored = FOwner->GetStatePath(FState);
    // A state without a folder of its own keeps its rate books under the data folder.
    FStatePath = stored.empty() ? std::string() : ExpandRateBookFolder(stored, data);
    const std::string& base = FStatePath.empty() ? data : FStatePath;
    // Items follow line order; a line this state does not use still gets an item, with InUse
    // false.
    const TRateBookSet books = FOwner->GetAvailableRateBooks();
    for (int line = RateBookTypeFirst; line <= RateBookTypeLast; ++line) {
        if (!books.Contains(line)) continue;
        const auto type = static_cast<TRateBookType>(line);
        auto item = std::make_unique<TRateBookDefItem>();
        item->SetState(FState);
        item->SetRateType(type);
        item->SetInUse(FOwner->GetRateBookInUse(FState, type));
        const std::string path = FOwner->GetRateBookPath(FState, type);
        // An empty stored path stays empty rather than expanding to the base folder, which lets
        // GetRateBookUserPaths skip the rate book.
        item->SetPath(path.empty() ? std::string() : ExpandRateBookFolder(path, base));
        FDefs.Add(std::move(item));
    }
}

TRateBookDefItem* TStateRBDefinition::GetRateBookDefByIndex(int Index) const {
    if (Index < 0 || Index >= FDefs.Count())
        throw ERateBookDefError("Rate book definition index " + std::to_string(Index) + " out of range for state " +
                                FState + " (" + std::to_string(FDefs.Count()) + " definitions).");
    return static_cast<TRateBookDefItem*>(FDefs.GetByIndex(Index));
}

// ---------------------------------------------------------------- TMultiStateRateBookDef

TMultiStateRateBookDef::TMultiStateRateBookDef(const std::string& MainDataPath) { SetDataPath(MainDataPath); }

TMultiStateRateBookDef::~TMultiStateRateBookDef() = default;

void TMultiStateRateBookDef::SetDataPath(const std::string& Value) {
    FDataPath = NormalizePath(Value);
    if (!FDataPath.empty()) FDataPath = IncludeTrailingPathDelimiter(FDataPath);
    // Dropped before the new folder is checked, so a folder without Books.st leaves
    // MultipleRateBookStyle false.
    FIni.reset();
    // Definitions built from another folder would answer for it; they are rebuilt on use.
    FStateDefs.reset();
    // An empty data folder means the current directory.
    const std::string file = LocatePath((FDataPath.empty() ? std::string("./") : FDataPath) + FileName);
    if (FileExists(file)) FIni = std::make_unique<TIniFile>(file);
}

void TMultiStateRateBookDef::EnsureIni() {
    // Unlike the getters, the setters create the file object when Books.st was not found, so
    // MultipleRateBookStyle turns true after the first write.
    if (!FIni) FIni = std::make_unique<TIniFile>((FDataPath.empty() ? std::string("./") : FDataPath) + FileName);
}

void TMultiStateRateBookDef::GetAvailableStates(std::vector<std::string>& List) const {
    if (!FIni) return;
    // A code listed again (in any letter case) names the same section: only its first
    // listing counts, for the plans and the state definitions alike.
    std::vector<std::string> seen;
    // Keys are read from 1 up to the first empty one, so a gap ends the list: with 1=MA, 2 empty
    // and 3=CT, only MA is returned.
    for (int i = 1;; ++i) {
        const std::string code = Trim(FIni->ReadString(SectionStates, std::to_string(i), ""));
        if (code.empty()) break;
        if (std::any_of(seen.begin(), seen.end(), [&](const std::string& s) { return SameText(s, code); })) continue;
        seen.push_back(code);
        List.push_back(code);
    }
}

// Counted after repeats are left out, so it can be less than the number of keys.
int TMultiStateRateBookDef::GetAvailableStatesCount() const {
    std::vector<std::string> states;
    GetAvailableStates(states);
    return static_cast<int>(states.size());
}

void TMultiStateRateBookDef::SetAvailableStates(const std::vector<std::string>& List) {
    EnsureIni();
    // Erased first so that keys beyond the new list's length do not survive; the list is written
    // as given, repeats included.
    FIni->EraseSection(SectionStates);
    for (size_t i = 0; i < List.size(); ++i) FIni->WriteString(SectionStates, std::to_string(i + 1), List[i]);
}

bool TMultiStateRateBookDef::GetRateBookInUse(const std::string& StateCode, TRateBookType eRateType) const {
    if (!FIni) return false;
    // The flag lives in the state's own section under the line's key name + "InUse"; a missing key
    // reads as false.
    return FIni->ReadBool(StateCode, RateBookKeyName(eRateType) + "InUse", false);
}

void TMultiStateRateBookDef::SetRateBookInUse(bool InUse, const std::string& StateCode, TRateBookType eRateType) {
    EnsureIni();
    FIni->WriteBool(StateCode, RateBookKeyName(eRateType) + "InUse", InUse);
}

std::string TMultiStateRateBookDef::GetRateBookPath(const std::string& StateCode, TRateBookType eRateType) const {
    if (!FIni) return {};
    return FIni->ReadString(StateCode, RateBookKeyName(eRateType), "");
}

void TMultiStateRateBookDef::SetRateBookPath(const std::string& RatePath, const std::string& StateCode,
                                             TRateBookType eRateType) {
    EnsureIni();
    FIni->WriteString(StateCode, RateBookKeyName(eRateType), RatePath);
}

std::string TMultiStateRateBookDef::GetStatePath(const std::string& StateCode) const {
    if (!FIni) return {};
    return FIni->ReadString(StateCode, KeyStatePath, "");
}

void TMultiStateRateBookDef::SetStatePath(const std::string& StatePath, const std::string& StateCode) {
    EnsureIni();
    FIni->WriteString(StateCode, KeyStatePath, StatePath);
}

std::vector<int> TMultiStateRateBookDef::ReadBooks() const {
    std::vector<int> books;
    if (!FIni) return books;
    // Stops at the first key whose value is not an integer; codes are neither range-checked nor
    // made unique here.
    for (int i = 1;; ++i) {
        int code = 0;
        if (!ReadIntegerValue(*FIni, SectionBooks, std::to_string(i), code)) break;
        books.push_back(code);
    }
    return books;
}

// Counts every listed code, including those GetAvailableRateBooks leaves out.
int TMultiStateRateBookDef::GetAvailableRateBooksCount() const { return static_cast<int>(ReadBooks().size()); }

void TMultiStateRateBookDef::AddAvailableRateBook(TRateBookType eRateType) {
    // Without a file nothing is written, unlike the setters. A code already listed is not added
    // again; otherwise it goes under the next key, e.g. with keys 1 and 2 read it is written as 3.
    if (!FIni) return;
    const std::vector<int> books = ReadBooks();
    for (int code : books)
        if (code == eRateType) return;
    FIni->WriteInteger(SectionBooks, std::to_string(books.size() + 1), eRateType);
}

void TMultiStateRateBookDef::RemoveAvailableRateBook(TRateBookType eRateType) {
    if (!FIni) return;
    std::vector<int> kept;
    for (int code : ReadBooks())
        if (code != eRateType) kept.push_back(code);
    // The section is rewritten numbered from 1: with 1=0, 2=3, 3=5, removing 3 leaves 1=0, 2=5.
    // Every listing of the code goes, and keys after the first invalid one, which ReadBooks never
    // reads, are not written back.
    FIni->EraseSection(SectionBooks);
    for (size_t i = 0; i < kept.size(); ++i) FIni->WriteInteger(SectionBooks, std::to_string(i + 1), kept[i]);
}

TRateBookSet TMultiStateRateBookDef::GetAvailableRateBooks() const {
    TRateBookSet set;
    for (int code : ReadBooks()) {
        // Codes outside 0 to 15 are skipped before the cast.
        if (code < 0 || code > 15) continue;
        if (SomeStateRateBookAvailable(static_cast<TRateBookType>(code))) set.Include(code);
    }
    return set;
}

// The first available line in line order; homeowners when none is available.
TRateBookType TMultiStateRateBookDef::GetDefaultRateBook() const {
    const TRateBookSet set = GetAvailableRateBooks();
    for (int line = RateBookTypeFirst; line <= RateBookTypeLast; ++line)
        if (set.Contains(line)) return static_cast<TRateBookType>(line);
    return rtHomeowners;
}

// The first listed state with any rate book in use; "MA" when there is none, even if MA is not
// listed.
std::string TMultiStateRateBookDef::GetDefaultState() const {
    std::vector<std::string> states;
    GetAvailableStates(states);
    for (const auto& s : states)
        if (StateHasSomeRateBookAvailable(s)) return s;
    return "MA";
}

bool TMultiStateRateBookDef::StateHasSomeRateBookAvailable(const std::string& StateCode) const {
    // Checks every line in line order, whether or not [Books] lists it.
    for (int line = RateBookTypeFirst; line <= RateBookTypeLast; ++line)
        if (GetRateBookInUse(StateCode, static_cast<TRateBookType>(line))) return true;
    return false;
}

bool TMultiStateRateBookDef::SomeStateRateBookAvailable(TRateBookType eRateType) const {
    std::vector<std::string> states;
    GetStatesInUse(states, eRateType);
    return !states.empty();
}

// Appends in [States] order without clearing List.
void TMultiStateRateBookDef::GetStatesInUse(std::vector<std::string>& List, TRateBookType eRateType) const {
    std::vector<std::string> states;
    GetAvailableStates(states);
    for (const auto& s : states)
        if (GetRateBookInUse(s, eRateType)) List.push_back(s);
}

int TMultiStateRateBookDef::StatesWithAvailableRateBooksCount() const {
    std::vector<std::string> states;
    GetAvailableStates(states);
    int n = 0;
    for (const auto& s : states)
        if (StateHasSomeRateBookAvailable(s)) ++n;
    return n;
}

bool TMultiStateRateBookDef::AnyRateBookAvailable() const {
    std::vector<std::string> states;
    GetAvailableStates(states);
    for (const auto& s : states)
        if (StateHasSomeRateBookAvailable(s)) return true;
    return false;
}

void TMultiStateRateBookDef::Load() {
    // Without a file the cached definitions are left as they were.
    if (!MultipleRateBookStyle()) return;
    // Built in a local list and stored only at the end, so a throw leaves the current definitions
    // in place.
    auto defs = std::make_unique<TKeyItemsList>();
    std::vector<std::string> states;
    GetAvailableStates(states);
    // A code outside the state table (a territory such as PR) is kept like any state, as
    // the plan loader keeps it: such codes follow the table's states, in list order.
    int32_t beyondTable = StateCount;
    for (const auto& s : states) {
        auto def = std::make_unique<TStateRBDefinition>(CopyChars(s, 1, 2), this);
        // With StateCount states in the table, the first unknown code gets key StateCount, the
        // next StateCount + 1.
        if (def->Key() < 0) def->SetKey(beyondTable++);
        def->Load();
        int pos;
        // Only table states can clash here, since each unknown code gets a fresh key; two listed
        // codes that share their first two letters, such as "MA" and "MAX", both become "MA" and
        // throw.
        if (defs->FindKey(def->Key(), pos))
            throw ERateBookDefError("State " + s + " in " + FDataPath + FileName + " is listed more than once.");
        defs->Add(std::move(def));
    }
    FStateDefs = std::move(defs);
}

TKeyItemsList& TMultiStateRateBookDef::StateDefinitions() {
    if (!FStateDefs) {
        Load();  // sets the list only when it was built whole
        // Without a file an empty list is kept, so later calls do not run Load again until
        // SetDataPath drops it; when Load throws, the list stays unset.
        if (!FStateDefs) FStateDefs = std::make_unique<TKeyItemsList>();
    }
    return *FStateDefs;
}

bool TMultiStateRateBookDef::GetStateDefinition(const std::string& StateCode, TStateRBDefinition*& oDef) const {
    oDef = nullptr;
    // Does not build the definitions, so it answers false before StateDefinitions has run.
    if (!FStateDefs) return false;
    const int32_t key = StateIndex(UpperCase(StateCode));
    if (key >= 0) {
        oDef = static_cast<TStateRBDefinition*>(FStateDefs->GetByKey(key));
    } else {
        // Codes outside the table are found by scanning the keys past it, comparing the first two
        // letters without regard to case.
        for (int i = 0; i < FStateDefs->Count() && !oDef; ++i) {
            auto* def = static_cast<TStateRBDefinition*>(FStateDefs->GetByIndex(i));
            if (def->Key() >= StateCount && SameText(def->State(), CopyChars(StateCode, 1, 2))) oDef = def;
        }
    }
    return oDef != nullptr;
}

void TMultiStateRateBookDef::UpdateRateBookDefinition(const TRateBookDefItem& oDef) {
    TStateRBDefinition* state = nullptr;
    // Nothing is written when the state has no definition or no item for the line, so only lines
    // in the available set reach the file.
    if (!GetStateDefinition(oDef.State(), state)) return;
    auto* item = static_cast<TRateBookDefItem*>(state->Definitions().GetByKey(oDef.RateType()));
    if (!item) return;
    // Skipped when given the cached item itself; the file is written in either case.
    if (item != &oDef) item->Assign(oDef);
    SetRateBookInUse(oDef.InUse(), oDef.State(), oDef.RateType());
    SetRateBookPath(oDef.Path(), oDef.State(), oDef.RateType());
}
