/*
 * Provides the rate-book data for cities, counties, favorite cities and rate books. TCities and
 * TCounties each keep an in-memory list for one state code, loaded lazily from a shared table, and
 * FLoaded marks the list as current until the state changes. Their adds, updates and deletes write
 * the table first and then bring the list into line. TCityFavorites keeps a state's favorite city
 * ids and default city in a section of an INI file, and TCities::LoadFavorites can load just those
 * rows. The holders collect lists by state and delete them only when responsible for memory, and a
 * registry of creators builds a TRateBook for each line.
 */
#include "ratingmodel/Ratebook.h"

#include <array>

#include "foundation/GenRoutines.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "tables/ColumnMap.h"
#include "ratingmodel/RatingTables.h"

namespace {

// An empty path stays empty rather than becoming a lone separator; any other path is normalized
// and given a trailing separator.
std::string FolderWithSeparator(const std::string& Path) {
    std::string p = NormalizePath(Path);
    return p.empty() ? p : IncludeTrailingPathDelimiter(p);
}

// For example, RaiseIndex("X", 5, 3) throws "X: index 5 out of range (3 items).".
[[noreturn]] void RaiseIndex(const char* Where, int Index, int Count) {
    throw ERateBookError(std::string(Where) + ": index " + std::to_string(Index) + " out of range (" +
                         std::to_string(Count) + " items).");
}

// City ids are sought as text padded on the left to 7 characters, the form used with the City_Only
// tag, so 42 becomes a 7-character key that ends in "42".
std::string CityKey(int32_t ID) { return PadLeft(std::to_string(ID), 7); }

// One map for the city tables of every state and line ("Cities.dbf", "MAPACity.dbf").
const TColumnMap<TCity>& CityColumns() {
    static const TColumn<TCity> columns[] = {
        Col<&TCity::ID>("City_ID"),         Col<&TCity::State>("State"),       Col<&TCity::Name>("Name"),
        Col<&TCity::CountyID>("County_ID"), Col<&TCity::StatCode>("StatCode"),
    };
    static const TColumnMap<TCity> map(RatingTableLayout(TRatingTableKind::Cities), columns);
    return map;
}

const TColumnMap<TCounty>& CountyColumns() {
    static const TColumn<TCounty> columns[] = {
        Col<&TCounty::ID>("ID"),
        Col<&TCounty::State>("State"),
        Col<&TCounty::Name>("County"),
    };
    static const TColumnMap<TCounty> map(RatingTableLayout(TRatingTableKind::Counties), columns);
    return map;
}

}  // namespace

// ---------------------------------------------------------------- TCities

TCities::TCities(TCBDatabase* DB, const std::string& TableName, const std::string& DataPath)
    : FoDB(DB),
      FCityTableDataPath(FolderWithSeparator(DataPath)),
      FTableName(TableName.empty() ? DefaultTableName : TableName) {
    // Binding at construction means every later table access has an alias to use.
    Bind();
}

TCities::~TCities() { Unbind(); }

void TCities::Bind() {
    int32_t alias = -1;
    // An alias already registered for this table and folder is reused and marked as not owned.
    // Otherwise the table is registered here and marked as owned, so that Unbind removes only what
    // this list added.
    if (FoDB->TableAvailable(FTableName, FCityTableDataPath, alias)) {
        FAlias = alias;
        FAddedCityTable = false;
    } else {
        FoDB->AddTable(FTableName, FCityTableDataPath, false, FAlias);
        FAddedCityTable = true;
    }
}

void TCities::Unbind() {
    // Only a registration this list made is removed, and only if it still exists; the alias is
    // cleared either way.
    if (FAddedCityTable && FoDB->GetTableHolder(FAlias)) FoDB->RemoveTable(FAlias);
    FAddedCityTable = false;
    FAlias = -1;
}

TCBTable* TCities::CityTable() {
    // Another list may have shared and since removed the registration: register anew.
    TTableHolder* h = FoDB->GetTableHolder(FAlias);
    if (!h) {
        TCBTable* t = FoDB->AddTable(FTableName, FCityTableDataPath, false, FAlias);
        // The fresh registration now belongs to this list, so Unbind will remove it.
        FAddedCityTable = true;
        return t;
    }
    return h->Table();
}

void TCities::ProgressProcessingInit(TProgressStart pfStart, TProgressStop pfStop, TProgressStep pfStep) {
    FProgress = TProgressHooks(std::move(pfStart), std::move(pfStop), std::move(pfStep));
}

void TCities::OpenDB() {
    TCBTable* t = CityTable();
    // An already active table is left in whatever mode it was opened with.
    if (t->Active()) return;
    t->Open(FReadOnly ? TTableAccess::ReadOnly : TTableAccess::ReadWrite);
}

void TCities::CloseDB() {
    if (TTableHolder* h = FoDB->GetTableHolder(FAlias); h && h->Table()->Active()) h->Table()->Close();
}

bool TCities::DBOpen() {
    TTableHolder* h = FoDB->GetTableHolder(FAlias);
    return h && h->Table()->Active();
}

void TCities::Clear() {
    FCities.clear();
    FLoaded = false;
}

void TCities::SetState(const std::string& Code) {
    // Only the code as cut to two characters is compared and kept. Setting the same code keeps the
    // loaded list, while a new code marks it stale for the next Load.
    const std::string code = CopyChars(Code, 1, 2);
    if (code == FState) return;
    FState = code;
    FLoaded = false;
}

// Seeks the first row of FState on the State tag and reads forward until a row of another state
// appears, so the tag must keep each state's rows together. Deleted rows are read but not listed.
// On any error the table is closed, progress is finished, the partial list is discarded and the
// error is rethrown, leaving FLoaded false.
void TCities::Load() {
    if (FLoaded) return;
    FCities.clear();
    OpenDB();
    TCBTable& t = *CityTable();
    try {
        FProgress.Start(t.GetRecordCount(), "Initializing community list for " + StateName(FState));
        if (t.Seek(FState, "State")) {
            for (; !t.Eof(); t.Next()) {
                auto city = std::make_unique<TCity>();
                LoadCurrentCity(*city);
                if (city->State != FState) break;
                if (!t.RecordDeleted()) FCities.push_back(std::move(city));
                FProgress.Step();
            }
        }
    } catch (...) {
        CloseDB();
        FProgress.Finish();
        FCities.clear();
        throw;
    }
    CloseDB();
    FProgress.Finish();
    FLoaded = true;
}

// Leaves an already loaded list as it is. Otherwise it replaces the list with the favorites that
// FindInTable finds, in favorite order, silently skipping the others. FLoaded is not set, so a
// later Load still reads the whole state. The table is closed afterwards even if it was open
// before.
void TCities::LoadFavorites(const TCityFavorites& oFavs) {
    try {
        if (!FLoaded) {
            FCities.clear();
            OpenDB();
            for (int32_t id : oFavs.Favorites()) {
                if (!FindInTable(id)) continue;
                auto city = std::make_unique<TCity>();
                LoadCurrentCity(*city);
                FCities.push_back(std::move(city));
            }
        }
    } catch (...) {
        CloseDB();
        throw;
    }
    CloseDB();
}

TCity* TCities::GetCityByIndex(int Index) const {
    if (Index < 0 || Index >= Count()) RaiseIndex("TCities.GetCityByIndex", Index, Count());
    return FCities[Index].get();
}

int TCities::IndexOfID(int32_t ID) const {
    for (int i = 0; i < Count(); ++i)
        if (FCities[i]->ID == ID) return i;
    return -1;
}

// Returns the first listed city with this id, or nullptr when none matches.
TCity* TCities::GetCityByID(int32_t ID) const {
    const int i = IndexOfID(ID);
    return i < 0 ? nullptr : FCities[i].get();
}

std::string TCities::GetCityName(int32_t ID) {
    // Checks the list first and then the table. A city of another state is not listed, so it
    // yields an empty name here and 0 from GetCityCounty.
    const TCity* c = FindInTableAddToList(ID);
    return c ? c->Name : std::string();
}

int32_t TCities::GetCityCounty(int32_t ID) {
    const TCity* c = FindInTableAddToList(ID);
    return c ? c->CountyID : 0;
}

bool TCities::FindInTable(int32_t ID) { return SeekLiveRow(*CityTable(), CityKey(ID), "City_Only"); }

bool TCities::FindByName(const std::string& sName) {
    // The key is the state code followed by the upper-cased name padded to 50 characters, so "MA"
    // and "boston" form a 52-character key that starts with "MABOSTON".
    return SeekLiveRow(*CityTable(), FState + PadRight(UpperCase(sName), 50), "CityName");
}

std::string TCities::FindClosestName(const std::string& sNamePart) {
    TCBTable& t = *CityTable();
    // The result of Seek is not used; the table's position afterwards supplies the name unless it
    // stands at the end.
    t.Seek(FState + UpperCase(sNamePart), "CityName");
    if (t.Eof()) return {};
    TCity closest;
    LoadCurrentCity(closest);
    return closest.Name;
}

// A table without the statistical code leaves it empty.
void TCities::LoadCurrentCity(TCity& oCity) { CityColumns().Read(*CityTable(), oCity); }

// Opens the table only if it was closed, and closes it again on the way out whether or not an
// error occurs. A row found for another state is not listed and yields nullptr.
TCity* TCities::FindInTableAddToList(int32_t ID) {
    if (TCity* c = GetCityByID(ID)) return c;
    const bool wasOpen = DBOpen();
    if (!wasOpen) OpenDB();
    TCity* listed = nullptr;
    try {
        if (FindInTable(ID)) {
            auto city = std::make_unique<TCity>();
            LoadCurrentCity(*city);
            if (city->State == FState) {
                listed = city.get();
                FCities.push_back(std::move(city));
            }
        }
    } catch (...) {
        if (!wasOpen) CloseDB();
        throw;
    }
    if (!wasOpen) CloseDB();
    return listed;
}

void TCities::WriteRow(const TCity& oCity) { CityColumns().Write(*CityTable(), oCity); }

// Starts one past the id of the last row in City_Only order, or at 1 for an empty table. It then
// tries up to MaxNewIDAttempts successive ids until FindInTable misses, so a last id of 120 tries
// 121, 122 and so on. The table is left on the City_Only order.
int32_t TCities::NewCityID() {
    TCBTable& t = *CityTable();
    t.SetSortOrder("City_Only");
    t.Last();
    int32_t id = 1;
    if (!t.Eof() && !t.Bof()) {
        TCity last;
        LoadCurrentCity(last);
        id = last.ID + 1;
    }
    for (int attempt = 0; attempt < MaxNewIDAttempts; ++attempt, ++id)
        if (!FindInTable(id)) return id;
    throw ERateBookError("Max attempts exceeded on new city item key");
}

void TCities::AddNew(TCity& oCity) {
    OpenDB();
    TCBTable& t = *CityTable();
    // One id for one row: the table stays locked from choosing the id until the row is written.
    if (!t.LockTable())
        throw ERateBookError("Table " + t.FullName() + " is locked by another user; no city could be added.");
    try {
        // oCity.ID is set before the append, so it keeps the new id even if the append or the
        // write then fails.
        oCity.ID = NewCityID();
        AppendRowOrRaise(t);
        WriteRow(oCity);
        t.Flush();
    } catch (...) {
        // The lock is released and the error rethrown, so a failed add leaves the list untouched.
        t.Unlock();
        throw;
    }
    t.Unlock();
    // The city is listed only after the row is written, and only if it belongs to FState.
    AddToList(oCity);
}

void TCities::AddToList(const TCity& oCity) {
    if (oCity.State != FState) return;
    FCities.push_back(std::make_unique<TCity>(oCity));
}

void TCities::DropEntry(int Index, const TCity* CallerObject) {
    // When the entry removed is the very object the caller passed, it moves to FRetired instead of
    // being destroyed, so the caller's reference stays valid. Any other entry is freed by the
    // erase.
    if (FCities[Index].get() == CallerObject) FRetired.push_back(std::move(FCities[Index]));
    FCities.erase(FCities.begin() + Index);
}

// Writes oCity over its row when the row is found, then brings the list into line even when no row
// was found. A city moved to another state leaves the list, and a different listed object with the
// same id is refreshed by Assign. An entry that is oCity itself needs nothing more.
bool TCities::Update(const TCity& oCity) {
    const bool wasOpen = DBOpen();
    if (!wasOpen) OpenDB();
    bool found = false;
    try {
        TCBTable& t = *CityTable();
        found = FindInTable(oCity.ID);
        if (found) {
            LockRowOrRaise(t);
            WriteRowAndUnlock(t, [&] { WriteRow(oCity); });
        }
    } catch (...) {
        if (!wasOpen) CloseDB();
        throw;
    }
    if (!wasOpen) CloseDB();
    const int i = IndexOfID(oCity.ID);
    if (i >= 0) {
        if (oCity.State != FState)
            DropEntry(i, &oCity);
        else if (FCities[i].get() != &oCity)
            FCities[i]->Assign(oCity);
    }
    return found;
}

bool TCities::Delete(int32_t ID) {
    const bool wasOpen = DBOpen();
    if (!wasOpen) OpenDB();
    bool found = false;
    try {
        found = FindInTable(ID);
        if (found) DeleteCurrentRow(*CityTable());
    } catch (...) {
        if (!wasOpen) CloseDB();
        throw;
    }
    if (!wasOpen) CloseDB();
    const int i = IndexOfID(ID);
    // Passing nullptr never matches an entry, so the listed city is freed. It is dropped even when
    // the table has no such row.
    if (i >= 0) DropEntry(i, nullptr);
    return found;
}

void TCities::UpdateListToTable() {
    // Walks a copy of the pointers because Update may drop entries from FCities. Entries dropped
    // that way stay alive in FRetired, so the copied pointers remain usable.
    std::vector<TCity*> snapshot;
    for (const auto& c : FCities) snapshot.push_back(c.get());
    for (TCity* c : snapshot) {
        if (Update(*c)) continue;
        // Update closes the table again when it opened it, so the table is reopened here before
        // appending, and it stays open afterwards.
        OpenDB();
        TCBTable& t = *CityTable();
        AppendRowOrRaise(t);
        WriteRowAndUnlock(t, [&] { WriteRow(*c); });
    }
}

// Only the cities are deep-copied; the target's state, path and FLoaded are left as they were.
void TCities::CloneList(TCities& CopyTo) const {
    if (&CopyTo == this) return;
    CopyTo.FCities.clear();
    for (const auto& c : FCities) CopyTo.FCities.push_back(std::make_unique<TCity>(*c));
}

void TCities::ResetDataPath(const std::string& sNewPath) {
    // The list is cleared, the table closed and the registration dropped before binding to the new
    // folder. The new table is opened only when it is next needed.
    Clear();
    CloseDB();
    Unbind();
    FCityTableDataPath = FolderWithSeparator(sNewPath);
    Bind();
}

// ---------------------------------------------------------------- TCounties

TCounties::TCounties(TCBDatabase* DB, const std::string& DataPath)
    : TCBDataLayer(DB, FolderWithSeparator(DataPath), TableFileName) {
    // Rows are keyed by the ID field through the ID_TAG tag, and the layer starts read-only.
    SetKeyFieldName("ID");
    SetKeyFieldTagName("ID_TAG");
    SetReadOnly(true);
}

void TCounties::Clear() {
    FCounties.clear();
    FLoaded = false;
}

void TCounties::SetState(const std::string& Code) {
    const std::string code = CopyChars(Code, 1, 2);
    if (code == FState) return;
    FState = code;
    FLoaded = false;
}

TCounty* TCounties::GetCountyByIndex(int Index) const {
    if (Index < 0 || Index >= Count()) RaiseIndex("TCounties.GetCountyByIndex", Index, Count());
    return FCounties[Index].get();
}

TCounty* TCounties::GetCountyByID(int32_t ID) const {
    for (const auto& c : FCounties)
        if (c->ID == ID) return c.get();
    return nullptr;
}

// Works like TCities::Load, except that the table is closed afterwards even if it was open before.
void TCounties::Load() {
    if (FLoaded) return;
    FCounties.clear();
    if (!IsOpen()) Open();
    TCBTable& t = *Table();
    try {
        if (t.Seek(FState, "State")) {
            for (; !t.Eof(); t.Next()) {
                auto c = std::make_unique<TCounty>();
                CountyColumns().Read(t, *c);
                if (c->State != FState) break;
                if (!t.RecordDeleted()) FCounties.push_back(std::move(c));
            }
        }
    } catch (...) {
        Close();
        FCounties.clear();
        throw;
    }
    Close();
    FLoaded = true;
}

void TCounties::CloneList(TCounties& CopyTo) const {
    if (&CopyTo == this) return;
    CopyTo.FCounties.clear();
    for (const auto& c : FCounties) CopyTo.FCounties.push_back(std::make_unique<TCounty>(*c));
}

void TCounties::WriteRow(const TCounty& oCounty) { CountyColumns().Write(*Table(), oCounty); }

void TCounties::AddNew(TCounty& oCounty) {
    if (!IsOpen()) Open();
    TCBTable& t = *Table();
    // AppendRecordWithNewKey picks the id from the key field and tag. The row is written next, and
    // the county is listed only if it belongs to the current state.
    oCounty.ID = AppendRecordWithNewKey(KeyFieldName(), KeyFieldTagName(), t);
    WriteRowAndUnlock(t, [&] { WriteRow(oCounty); });
    if (oCounty.State == FState) FCounties.push_back(std::make_unique<TCounty>(oCounty));
}

bool TCounties::Update(const TCounty& oCounty) {
    if (!IsOpen()) Open();
    // The key is the plain decimal id, so 42 seeks "42", unlike the padded city key. When no live
    // row matches, the list is left alone and false is returned.
    if (!SeekLiveRow(*Table(), std::to_string(oCounty.ID), KeyFieldTagName())) return false;
    LockRowOrRaise(*Table());
    WriteRowAndUnlock(*Table(), [&] { WriteRow(oCounty); });
    // A different listed object with the same id is overwritten. A county moved to another state
    // stays listed, unlike in TCities::Update.
    if (TCounty* listed = GetCountyByID(oCounty.ID); listed && listed != &oCounty) *listed = oCounty;
    return true;
}

bool TCounties::Delete(int32_t ID) {
    if (!IsOpen()) Open();
    const bool found = SeekLiveRow(*Table(), std::to_string(ID), KeyFieldTagName());
    if (found) DeleteCurrentRow(*Table());
    // Only the first listed entry with the id is removed, whether or not the table had the row.
    for (size_t i = 0; i < FCounties.size(); ++i)
        if (FCounties[i]->ID == ID) {
            FCounties.erase(FCounties.begin() + static_cast<long>(i));
            break;
        }
    return found;
}

void TCounties::UpdateListToTable() {
    // Iterating FCounties directly is possible because TCounties::Update never removes entries.
    for (const auto& c : FCounties) {
        if (Update(*c)) continue;
        AppendRowOrRaise(*Table());
        WriteRowAndUnlock(*Table(), [&] { WriteRow(*c); });
    }
}

// ---------------------------------------------------------------- TCityFavorites

TCityFavorites::TCityFavorites(const std::string& Path, TRateBookType eRateType, const std::string& State)
    : FState(State), FRateType(eRateType), FPath(FolderWithSeparator(Path)) {
    OpenFile();
}

TCityFavorites::~TCityFavorites() = default;

void TCityFavorites::OpenFile() {
    // An empty folder opens the file relative to the current directory.
    FIni = std::make_unique<TIniFile>((FPath.empty() ? std::string("./") : FPath) + FileName);
}

std::string TCityFavorites::SectionName(const std::string& State, TRateBookType eRateType) {
    // Only Massachusetts Personal Auto has its own section, "MA-AUTOP". Every other pair uses the
    // bare state code, so Massachusetts with another line also uses "MA".
    if (State == "MA" && eRateType == rtPersonalAuto) return State + "-AUTOP";
    return State;
}

void TCityFavorites::Clear() {
    FFavorites.clear();
    FDefaultCity = 0;
}

void TCityFavorites::Load() {
    Clear();
    const std::string section = Section();
    FDefaultCity = FIni->ReadInteger(section, "Default", 0);
    FOldDefaultCity = FIni->ReadString(section, "OldDefault", "");
    // Reads the numbered keys "0", "1" and so on until the first missing or zero entry, so a gap
    // ends the list.
    for (int i = 0;; ++i) {
        const int32_t id = FIni->ReadInteger(section, std::to_string(i), 0);
        if (id == 0) break;
        FFavorites.push_back(id);
    }
    int pos;
    // A default that is not among the favorites is reset to 0.
    if (!FindInList(FDefaultCity, pos)) FDefaultCity = 0;
}

bool TCityFavorites::FindInList(int32_t ID, int& nPos) const {
    for (size_t i = 0; i < FFavorites.size(); ++i)
        if (FFavorites[i] == ID) {
            nPos = static_cast<int>(i);
            return true;
        }
    nPos = -1;
    return false;
}

void TCityFavorites::Add(int32_t ID) {
    int pos;
    if (FindInList(ID, pos)) return;
    FFavorites.push_back(ID);
    // A new id is stored under its index, so with three favorites it goes under "3". A duplicate
    // id is ignored.
    FIni->WriteInteger(Section(), std::to_string(FFavorites.size() - 1), ID);
}

void TCityFavorites::Remove(int32_t ID) {
    int pos;
    if (!FindInList(ID, pos)) return;
    FFavorites.erase(FFavorites.begin() + pos);
    if (FDefaultCity == ID) FDefaultCity = 0;
    // The numbered entries are written anew so that no stale id stays behind the shortened
    // list; the state's other settings stay where they are.
    const std::string section = Section();
    std::vector<std::string> keys;
    FIni->ReadSection(section, &keys);
    // Only keys made of digits are deleted, so "Default", "OldDefault" and "Setup Completed"
    // survive.
    for (const auto& key : keys)
        if (IsIntegerText(key)) FIni->DeleteKey(section, key);
    // Default is rewritten as well, because it may have been the removed id and is now 0.
    FIni->WriteInteger(section, "Default", FDefaultCity);
    for (size_t i = 0; i < FFavorites.size(); ++i) FIni->WriteInteger(section, std::to_string(i), FFavorites[i]);
}

int32_t TCityFavorites::GetFavoriteIDByIndex(int Index) const {
    // An empty list returns -1 for any index instead of raising; for a nonempty list an index out
    // of range raises.
    if (FFavorites.empty()) return -1;
    if (Index < 0 || Index >= FavoritesCount())
        RaiseIndex("TCityFavorites.GetFavoriteIDByIndex", Index, FavoritesCount());
    return FFavorites[Index];
}

void TCityFavorites::Reset(const std::string& sState, const std::string& sDataPath, TRateBookType eRateType) {
    FPath = FolderWithSeparator(sDataPath);
    // The file is reopened in the new folder first, and Load then reads the section for the new
    // state and line.
    OpenFile();
    FState = sState;
    FRateType = eRateType;
    Load();
}

void TCityFavorites::SetDefaultCity(int32_t ID) {
    int pos;
    // Only an id already among the favorites can become the default; any other id stores 0.
    FDefaultCity = FindInList(ID, pos) ? ID : 0;
    FIni->WriteInteger(Section(), "Default", FDefaultCity);
}

void TCityFavorites::SetOldDefaultCity(const std::string& Value) {
    FOldDefaultCity = Value;
    FIni->WriteString(Section(), "OldDefault", Value);
}

bool TCityFavorites::SetupCompleted() const { return FIni->ReadBool(Section(), "Setup Completed", false); }

void TCityFavorites::SetSetupCompleted(bool Value) { FIni->WriteBool(Section(), "Setup Completed", Value); }

// ---------------------------------------------------------------- holders

TCitiesHolder::~TCitiesHolder() { Clear(); }

void TCitiesHolder::Clear() {
    // The lists are deleted only when FResponsibleForMem is set; otherwise the pointers are simply
    // forgotten.
    if (FResponsibleForMem)
        for (TCities* c : FList) delete c;
    FList.clear();
}

void TCitiesHolder::Add(TCities* oCities) { FList.push_back(oCities); }

bool TCitiesHolder::FindInList(const std::string& Code, TRateBookType eBookType, int& nPos) const {
    for (size_t i = 0; i < FList.size(); ++i)
        if (FList[i]->State() == Code && FList[i]->RateBookType() == eBookType) {
            nPos = static_cast<int>(i);
            return true;
        }
    nPos = -1;
    return false;
}

void TCitiesHolder::Remove(const std::string& StateCode, TRateBookType eBookType) {
    int pos;
    if (!FindInList(StateCode, eBookType, pos)) return;
    TCities* c = FList[pos];
    FList.erase(FList.begin() + pos);
    // The list is removed from FList before it is deleted, so the holder never keeps a dangling
    // pointer.
    if (FResponsibleForMem) delete c;
}

TCities* TCitiesHolder::GetByIndex(int Index) const {
    if (Index < 0 || Index >= Count()) RaiseIndex("TCitiesHolder.GetByIndex", Index, Count());
    return FList[Index];
}

TCountiesHolder::~TCountiesHolder() { Clear(); }

void TCountiesHolder::Clear() {
    if (FResponsibleForMem)
        for (TCounties* c : FList) delete c;
    FList.clear();
}

void TCountiesHolder::Add(TCounties* oCounties) { FList.push_back(oCounties); }

bool TCountiesHolder::FindInList(const std::string& Code, int& nPos) const {
    for (size_t i = 0; i < FList.size(); ++i)
        if (FList[i]->State() == Code) {
            nPos = static_cast<int>(i);
            return true;
        }
    nPos = -1;
    return false;
}

void TCountiesHolder::Remove(const std::string& StateCode) {
    int pos;
    if (!FindInList(StateCode, pos)) return;
    TCounties* c = FList[pos];
    FList.erase(FList.begin() + pos);
    if (FResponsibleForMem) delete c;
}

TCounties* TCountiesHolder::GetByIndex(int Index) const {
    if (Index < 0 || Index >= Count()) RaiseIndex("TCountiesHolder.GetByIndex", Index, Count());
    return FList[Index];
}

// ---------------------------------------------------------------- TRateBook

TRateBook::TRateBook(TRateBookType eBookType, const std::string& sBookPath, const std::string& sRootPath,
                     TCBDatabase* DB)
    : FRateBookType(eBookType), FoDB(DB), FRootDataPath(sRootPath), FDataPath(sBookPath) {}

TRateBook::~TRateBook() = default;

bool TRateBook::GetRequiresProtectionClassDB() const {
    // Homeowners, Businessowners and Dwelling Fire are the only lines that need the protection
    // class table.
    return FRateBookType == rtHomeowners || FRateBookType == rtBop || FRateBookType == rtDwellingFire;
}

TAvailablePlans* TRateBook::AvailablePlans() const {
    if (!FAvailablePlans) throw ERateBookError("AvailablePlans object not assigned but accessed via TRateBook");
    return FAvailablePlans;
}

void TRateBook::LoadTerritory(TTerritory& oTerr) {
    TCBTable* t = GetTerritoryTable();
    // A missing territory table and a missing row raise the same error, which carries both the
    // plan id and the city id.
    if (!t || !FindTerritory(oTerr, *t))
        throw ERateBookError("Territory not found on TRateBook.LoadTerritory. PlanID = " +
                             std::to_string(oTerr.PlanID()) + ", CityID = " + std::to_string(oTerr.CityID()));
    ReadTerritory(oTerr, *t);
}

void TRateBook::SaveTerritory(const TTerritory& oTerr) {
    TCBTable* t = GetTerritoryTable();
    if (!t) throw ERateBookError("Error adding new territory record to table.");
    // oTerr is const, so FindTerritory is given a copy. An existing row is locked and overwritten;
    // otherwise a row is appended, and either way WriteRowAndUnlock writes the row and releases
    // it.
    TTerritory probe(oTerr);
    if (FindTerritory(probe, *t)) {
        if (!t->LockRecord()) throw ERateBookError("Error locking territory record to update table.");
    } else if (!t->AppendRecord()) {
        throw ERateBookError("Error adding new territory record to table.");
    }
    WriteRowAndUnlock(*t, [&] { WriteTerritory(oTerr, *t); });
}

// ---------------------------------------------------------------- factory

namespace {
std::array<TRateBookCreator, RateBookTypeLast + 1>& RateBookClasses() {
    // There is one slot per type from 0 to RateBookTypeLast, each empty until a creator is
    // registered. Being a function-local static, the array exists before its first use from any
    // file.
    static std::array<TRateBookCreator, RateBookTypeLast + 1> classes;
    return classes;
}
}  // namespace

void RegisterRateBookClass(TRateBookType eBookType, TRateBookCreator Creator) {
    // Only the upper bound is checked, and a later registration for the same type replaces the
    // earlier one.
    if (eBookType > RateBookTypeLast) throw ERateBookError("Unknown rate book type on RegisterRateBookClass.");
    RateBookClasses()[eBookType] = std::move(Creator);
}

std::unique_ptr<TRateBook> CreateRateBook(TRateBookType eBookType, const std::string& BookPath,
                                          const std::string& RootPath, TCBDatabase* DB) {
    // An unregistered type and a creator that returns null both end in the same error.
    if (eBookType <= RateBookTypeLast && RateBookClasses()[eBookType]) {
        if (auto book = RateBookClasses()[eBookType](BookPath, RootPath, DB)) return book;
    }
    throw ERateBookError("Unknown rate book type on CreateRateBook.");
}
