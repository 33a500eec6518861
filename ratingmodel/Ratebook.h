#pragma once
// The cities, counties and favourite cities of a state, their per-state holders, and the
// abstract rate book (one line of business in one state) with its factory.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Sortlist.h"
#include "platform/Exceptions.h"
#include "platform/Progress.h"
#include "quotedb/RateBookType.h"
#include "ratingmodel/Insobjs.h"
#include "tables/Cbdb.h"

class TIniFile;
class TAvailablePlans;

class ERateBookError : public Exception {
public:
    using Exception::Exception;
};

// Progress of a long list load: start (total, text), one step (amount, flag), stop.
using TProgressStart = std::function<void(int32_t Count, const std::string& Text)>;
using TProgressStop = std::function<void()>;
using TProgressStep = std::function<void(int32_t Amount, int32_t Flag)>;
// A line for the application log.
using TAddAppLogEvent = std::function<void(const std::string& Text)>;

// ---------------------------------------------------------------- cities

class TCity {
public:
    std::string Name;
    std::string State;
    int32_t ID = 0;
    int32_t CountyID = 0;
    std::string StatCode;
    void Assign(const TCity& Source) { *this = Source; }
};

class TCityFavorites;

// The city list of one state and line over one city table.
class TCities {
public:
    static constexpr const char* DefaultTableName = "Cities.dbf";
    static constexpr const char* MAPersonalAutoTableName = "MAPACity.dbf";
    static constexpr int MaxNewIDAttempts = 499;

    // Uses the database's registration of the table when it has one, else registers it
    // and removes it again when the list goes.
    TCities(TCBDatabase* DB, const std::string& TableName, const std::string& DataPath);
    ~TCities();
    TCities(const TCities&) = delete;
    TCities& operator=(const TCities&) = delete;

    void ProgressProcessingInit(TProgressStart pfStart, TProgressStop pfStop, TProgressStep pfStep);
    void OpenDB();
    void CloseDB();
    void Clear();

    const std::string& DataPath() const { return FCityTableDataPath; }
    const std::string& TableName() const { return FTableName; }
    int Count() const { return static_cast<int>(FCities.size()); }
    const std::string& State() const { return FState; }
    void SetState(const std::string& Code);
    TRateBookType RateBookType() const { return FRateBookType; }
    void SetRateBookType(TRateBookType Value) { FRateBookType = Value; }
    bool DBOpen();
    bool Loaded() const { return FLoaded; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    TCBTable* CityTable();

    // The state's cities, in the order of the table's "State" tag.
    void Load();
    // The favourite cities, in favourite order (does not mark the list loaded).
    void LoadFavorites(const TCityFavorites& oFavs);

    // ERateBookError for an index outside the list.
    TCity* GetCityByIndex(int Index) const;
    TCity* GetCityByID(int32_t ID) const;  // the list only
    // From the list, else from the table (the city is then listed).
    std::string GetCityName(int32_t ID);
    int32_t GetCityCounty(int32_t ID);

    bool FindInTable(int32_t ID);
    bool FindByName(const std::string& sName);
    std::string FindClosestName(const std::string& sNamePart);
    void LoadCurrentCity(TCity& oCity);
    TCity* FindInTableAddToList(int32_t ID);

    // Gives the city a new id and appends it; a copy is listed when its state is the
    // list's. The caller keeps oCity.
    void AddNew(TCity& oCity);
    // Lists a copy when the state matches.
    void AddToList(const TCity& oCity);
    // Writes the city's row (true when the table has it) and brings the list in line:
    // a city now of another state leaves the list. The object passed in is never freed.
    bool Update(const TCity& oCity);
    bool Delete(int32_t ID);
    void UpdateListToTable();
    void CloneList(TCities& CopyTo) const;
    void ResetDataPath(const std::string& sNewPath);

private:
    // The id after the last one, probed upwards past ids in use.
    int32_t NewCityID();
    void Bind();
    void Unbind();
    void WriteRow(const TCity& oCity);
    int IndexOfID(int32_t ID) const;
    // Takes an entry out of the list; an entry that is the caller's own object is kept
    // alive until the list goes.
    void DropEntry(int Index, const TCity* CallerObject);

    TCBDatabase* FoDB;
    bool FAddedCityTable = false;
    int32_t FAlias = -1;
    std::string FCityTableDataPath;
    std::string FTableName;
    std::vector<std::unique_ptr<TCity>> FCities;
    std::vector<std::unique_ptr<TCity>> FRetired;
    bool FLoaded = false;
    std::string FState;
    TRateBookType FRateBookType = rtNone;
    bool FReadOnly = true;
    TProgressHooks FProgress;  // the caller's hooks, seen by the load as its progress
};

// ---------------------------------------------------------------- counties

class TCounty {
public:
    std::string Name;
    std::string State;
    int32_t ID = 0;
};

class TCounties : public TCBDataLayer {
public:
    static constexpr const char* TableFileName = "Counties.dbf";

    TCounties(TCBDatabase* DB, const std::string& DataPath);

    void Clear();
    int Count() const { return static_cast<int>(FCounties.size()); }
    const std::string& State() const { return FState; }
    void SetState(const std::string& Code);
    bool Loaded() const { return FLoaded; }
    // ERateBookError for an index outside the list.
    TCounty* GetCountyByIndex(int Index) const;
    TCounty* GetCountyByID(int32_t ID) const;
    void Load();
    void CloneList(TCounties& CopyTo) const;
    void UpdateListToTable();
    // Gives the county a new id, appends it and lists a copy.
    void AddNew(TCounty& oCounty);
    bool Update(const TCounty& oCounty);
    bool Delete(int32_t ID);

private:
    void WriteRow(const TCounty& oCounty);
    std::vector<std::unique_ptr<TCounty>> FCounties;
    bool FLoaded = false;
    std::string FState;
};

// ---------------------------------------------------------------- favourites

// The user's favourite cities of a state and line in "CityFavs.def".
class TCityFavorites {
public:
    static constexpr const char* FileName = "CityFavs.def";

    TCityFavorites(const std::string& Path, TRateBookType eRateType, const std::string& State);
    ~TCityFavorites();
    TCityFavorites(const TCityFavorites&) = delete;
    TCityFavorites& operator=(const TCityFavorites&) = delete;

    // The section of a state and line: "<state>-AUTOP" for MA Personal Auto, else the state.
    static std::string SectionName(const std::string& State, TRateBookType eRateType);

    void Load();
    void Add(int32_t ID);
    void Remove(int32_t ID);
    // -1 when the list is empty; ERateBookError for another index outside the list.
    int32_t GetFavoriteIDByIndex(int Index) const;
    bool FindInList(int32_t ID, int& nPos) const;
    void Reset(const std::string& sState, const std::string& sDataPath, TRateBookType eRateType);
    // Empties the list and the default in memory only.
    void Clear();

    int32_t DefaultCity() const { return FDefaultCity; }
    void SetDefaultCity(int32_t ID);
    const std::string& OldDefaultCity() const { return FOldDefaultCity; }
    void SetOldDefaultCity(const std::string& Value);
    bool SetupCompleted() const;
    void SetSetupCompleted(bool Value);
    int FavoritesCount() const { return static_cast<int>(FFavorites.size()); }
    const std::vector<int32_t>& Favorites() const { return FFavorites; }

private:
    void OpenFile();
    std::string Section() const { return SectionName(FState, FRateType); }

    std::unique_ptr<TIniFile> FIni;
    std::string FState;
    TRateBookType FRateType;
    std::string FPath;
    std::vector<int32_t> FFavorites;
    int32_t FDefaultCity = 0;
    std::string FOldDefaultCity;
};

// ---------------------------------------------------------------- holders

class TCitiesHolder {
public:
    TCitiesHolder() = default;
    ~TCitiesHolder();
    TCitiesHolder(const TCitiesHolder&) = delete;
    TCitiesHolder& operator=(const TCitiesHolder&) = delete;

    bool ResponsibleForMemory() const { return FResponsibleForMem; }
    void SetResponsibleForMemory(bool Value) { FResponsibleForMem = Value; }
    void Add(TCities* oCities);
    void Remove(const std::string& StateCode, TRateBookType eBookType);
    bool FindInList(const std::string& Code, TRateBookType eBookType, int& nPos) const;
    // ERateBookError for an index outside the list.
    TCities* GetByIndex(int Index) const;
    int Count() const { return static_cast<int>(FList.size()); }
    void Clear();

private:
    std::vector<TCities*> FList;
    bool FResponsibleForMem = true;
};

class TCountiesHolder {
public:
    TCountiesHolder() = default;
    ~TCountiesHolder();
    TCountiesHolder(const TCountiesHolder&) = delete;
    TCountiesHolder& operator=(const TCountiesHolder&) = delete;

    bool ResponsibleForMemory() const { return FResponsibleForMem; }
    void SetResponsibleForMemory(bool Value) { FResponsibleForMem = Value; }
    void Add(TCounties* oCounties);
    void Remove(const std::string& StateCode);
    bool FindInList(const std::string& Code, int& nPos) const;
    TCounties* GetByIndex(int Index) const;
    int Count() const { return static_cast<int>(FList.size()); }
    void Clear();

private:
    std::vector<TCounties*> FList;
    bool FResponsibleForMem = true;
};

// ---------------------------------------------------------------- rate book

// One loaded rate book: a line of business in one state. The concrete classes (one per
// line) supply the territory table and the plans; the set's caches own the counties,
// cities and protection classes handed to it.
class TRateBook {
public:
    TRateBook(TRateBookType eBookType, const std::string& sBookPath, const std::string& sRootPath, TCBDatabase* DB);
    virtual ~TRateBook();
    TRateBook(const TRateBook&) = delete;
    TRateBook& operator=(const TRateBook&) = delete;

    virtual bool FindTerritory(TTerritory& oTerr, TCBTable& Table) = 0;
    virtual void ReadTerritory(TTerritory& oTerr, TCBTable& Table) = 0;
    virtual void WriteTerritory(const TTerritory& oTerr, TCBTable& Table) = 0;
    virtual TCBTable* GetTerritoryTable() = 0;
    virtual bool GetRequiresProtectionClassDB() const;
    virtual void UpdateAvailablePlans(TAvailablePlans* oAPlans) { FAvailablePlans = oAPlans; }

    bool InUse() const { return FInUseCount > 0; }
    int InUseCount() const { return FInUseCount; }
    void IncUse() { ++FInUseCount; }
    void DecUse() { --FInUseCount; }
    bool OpenedOk() const { return FOpenedOk; }

    void LoadTerritory(TTerritory& oTerr);
    void SaveTerritory(const TTerritory& oTerr);

    TRateBookType RateBookType() const { return FRateBookType; }
    const std::string& State() const { return FState; }
    void SetState(const std::string& Value) { FState = Value; }
    const std::string& RootDataPath() const { return FRootDataPath; }
    const std::string& DataPath() const { return FDataPath; }
    bool RequiresProtectionClassDB() const { return GetRequiresProtectionClassDB(); }
    TCounties* Counties() const { return FCounties; }
    void SetCounties(TCounties* Value) { FCounties = Value; }
    TCities* Cities() const { return FCities; }
    void SetCities(TCities* Value) { FCities = Value; }
    TProtectionClassDB* ProtectionClassDB() const { return FProtectionClassDB; }
    void SetProtectionClassDB(TProtectionClassDB* Value) { FProtectionClassDB = Value; }
    // ERateBookError when no plans were handed over.
    TAvailablePlans* AvailablePlans() const;
    const TAddAppLogEvent& OnAddAppLog() const { return FOnAddAppLog; }
    void SetOnAddAppLog(TAddAppLogEvent Value) { FOnAddAppLog = std::move(Value); }

protected:
    TRateBookType FRateBookType;
    std::string FState;
    int FInUseCount = 0;
    bool FOpenedOk = false;
    TCBDatabase* FoDB;
    std::string FRootDataPath;
    std::string FDataPath;
    TAvailablePlans* FAvailablePlans = nullptr;
    std::vector<std::unique_ptr<TKeyItem>> oAutomaticEnds;
    TCounties* FCounties = nullptr;
    TCities* FCities = nullptr;
    TProtectionClassDB* FProtectionClassDB = nullptr;
    TAddAppLogEvent FOnAddAppLog;
};

// Makes the rate book of a line: (book folder, root data folder, database).
using TRateBookCreator = std::function<std::unique_ptr<TRateBook>(const std::string& BookPath,
                                                                  const std::string& RootPath, TCBDatabase* DB)>;

// The factory's table of rate-book classes, one per line; it is empty until a program
// registers the classes it has. An empty creator removes the line's class.
void RegisterRateBookClass(TRateBookType eBookType, TRateBookCreator Creator);
// ERateBookError "Unknown rate book type on CreateRateBook." for a line without a class.
std::unique_ptr<TRateBook> CreateRateBook(TRateBookType eBookType, const std::string& BookPath,
                                          const std::string& RootPath, TCBDatabase* DB);
