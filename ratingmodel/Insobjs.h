#pragma once
// Insurance reference objects of an agency installation: the fire-protection classes of
// cities ("ProtClas.DBF"), rating territories and the insurance companies ("Company.dbf").
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Sortlist.h"
#include "tables/Cbdb.h"

class TProtectionClass : public TKeyItem {
public:
    static constexpr int32_t SplitProtectionDistrict = -999;

    TProtectionClass() { Clear(); }
    virtual void Clear();
    // Copies every field but the footnotes-updated flag.
    virtual void Assign(const TProtectionClass& Source);

    bool HasSplitProtectionDistrict() const { return Protection1 == SplitProtectionDistrict; }

    int32_t TypeID = 1;
    int32_t CityID = 0;
    int32_t Protection1 = 0;
    int32_t Protection2 = 0;
    bool UsesBCEGS = true;
    int32_t PersonalBCEGS = 0;
    int32_t CommercialBCEGS = 0;
    std::string BCEGSEffective;
    std::string Footnotes;
    bool FootnotesUpdated = false;
};

// The protection classes of one state's "ProtClas.DBF", found by type id and city id.
class TProtectionClassDB : public TCBDataLayer {
public:
    static constexpr const char* TableFileName = "ProtClas.DBF";

    TProtectionClassDB(TCBDatabase* DB, const std::string& DataPath);

    const std::string& State() const { return FState; }
    void SetState(const std::string& Value) { FState = CopyChars(Value, 1, 2); }

    // The key of tag "ID_CITY": type id and city id, each right-justified to 6 characters.
    static std::string MakeKey(int32_t TypeID, int32_t CityID);

    // Seeks oPro's type and city and reads the row into it; false when absent. The table
    // is opened for the call when it is closed.
    bool Find(TProtectionClass& oPro);
    // Locks the existing row or appends one, writes every field and unlocks.
    void AddNew(const TProtectionClass& oPro);
    // Writes the row when it exists; false when absent.
    bool Update(const TProtectionClass& oPro);
    bool Delete(int32_t TypeID, int32_t CityID);

private:
    void ReadRow(TProtectionClass& oPro);
    void WriteRow(const TProtectionClass& oPro);
    std::string FState;
};

class TTerritory : public TKeyItem {
public:
    TTerritory() { Clear(); }
    virtual void Clear();

    int32_t PlanID() const { return FPlanID; }
    void SetPlanID(int32_t Value) { FPlanID = Value; }
    int32_t TypeKey() const { return FPlanID; }
    void SetTypeKey(int32_t Value) { FPlanID = Value; }
    int32_t CityID() const { return FCityID; }
    void SetCityID(int32_t Value) { FCityID = Value; }
    int32_t Territory() const { return FTerritory; }
    void SetTerritory(int32_t Value) { FTerritory = Value; }

private:
    int32_t FPlanID = -1;
    int32_t FCityID = 0;
    int32_t FTerritory = 0;
};

class TCompany {
public:
    int32_t ID = 0;
    std::string Name;
    std::string NAIC_Auto;
    std::string NAIC_Home;
};

using TCompanyList = std::vector<std::pair<std::string, std::unique_ptr<TCompany>>>;

// The agency's companies in "Company.dbf", read only.
class TCompanies : public TCBDataLayer {
public:
    static constexpr const char* TableFileName = "Company.dbf";

    TCompanies(TCBDatabase* DB, const std::string& DataPath);

    // Finds oCompany's id and reads the row into it; the table is opened for the call when
    // it is closed. An id matches only itself (12 never finds 123).
    bool GetInfoByID(TCompany& oCompany);
    // Appends (name, company) for every company with an id above 0 and an auto NAIC code;
    // true when any was added.
    bool GetCompanies_Auto(TCompanyList& CompanyList);

private:
    void ReadRow(TCompany& oCompany);
};
