#pragma once
// The agency's rate-book definition "Books.st" (an INI file in the data folder): which lines
// of business the installation has ([Books]), which states ([States]), and per state its
// folder, which line's rate book is in use and where each rate book lies.
//
// TMultiStateRateBookDef reads and writes the file and builds from it one TStateRBDefinition
// per state, each with one TRateBookDefItem per available line. Folders may hold the
// relative-path macro: a state's folder expands against the data folder, a rate book's
// folder against its state's folder.
#include <memory>
#include <string>
#include <vector>

#include "foundation/Sortlist.h"
#include "platform/Exceptions.h"
#include "quotedb/RateBookType.h"

class TIniFile;
class TMultiStateRateBookDef;

class ERateBookDefError : public Exception {
public:
    using Exception::Exception;
};

// The key names of a line in a state's section: the line's name without blanks
// ("PersonalAuto") and that name + "InUse".
std::string RateBookKeyName(int RateType);

// Expands the relative-path macro of Value against BaseFolder (a separator is added to a
// non-empty base first), turns '\' into '/' and gives the spelling found on disk.
std::string ExpandRateBookFolder(const std::string& Value, const std::string& BaseFolder);

class TRateBookDefItem : public TKeyItem {
public:
    TRateBookDefItem() { Clear(); }
    virtual void Clear();
    virtual void Assign(const TRateBookDefItem& Source);

    TRateBookType RateType() const { return FRateType; }
    void SetRateType(TRateBookType Value) {
        FRateType = Value;
        SetKey(Value);
    }
    const std::string& State() const { return FState; }
    void SetState(const std::string& Value);  // at most 2 characters are kept
    bool InUse() const { return FInUse; }
    void SetInUse(bool Value) { FInUse = Value; }
    const std::string& Path() const { return FPath; }
    void SetPath(const std::string& Value) { FPath = Value; }

private:
    TRateBookType FRateType = rtHomeowners;
    std::string FState;
    bool FInUse = false;
    std::string FPath;
};

class TStateRBDefinition : public TKeyItem {
public:
    // The key is the state's position in the state table, -1 for a code outside it; the
    // definitions' loader keys such codes after the table's states, in list order.
    TStateRBDefinition(const std::string& State, TMultiStateRateBookDef* AOwner);

    void Load();
    const std::string& State() const { return FState; }
    const std::string& StatePath() const { return FStatePath; }
    TKeyItemsList& Definitions() { return FDefs; }
    int Count() const { return FDefs.Count(); }
    // ERateBookDefError for an index outside the list.
    TRateBookDefItem* GetRateBookDefByIndex(int Index) const;

private:
    TMultiStateRateBookDef* FOwner;
    TKeyItemsList FDefs;
    std::string FState;
    std::string FStatePath;
};

class TMultiStateRateBookDef {
public:
    static constexpr const char* FileName = "Books.st";

    explicit TMultiStateRateBookDef(const std::string& MainDataPath);
    ~TMultiStateRateBookDef();
    TMultiStateRateBookDef(const TMultiStateRateBookDef&) = delete;
    TMultiStateRateBookDef& operator=(const TMultiStateRateBookDef&) = delete;

    const std::string& DataPath() const { return FDataPath; }
    // Stores the folder (with trailing separator), drops the file object and the state
    // definitions built from the previous folder, and opens the folder's "Books.st" when
    // it exists.
    void SetDataPath(const std::string& Value);

    bool MultipleRateBookStyle() const { return FIni != nullptr; }

    // The [States] codes in list order, each once (a code listed again in any letter case
    // is left out); codes outside the state table are kept.
    void GetAvailableStates(std::vector<std::string>& List) const;
    int GetAvailableStatesCount() const;
    void SetAvailableStates(const std::vector<std::string>& List);

    bool GetRateBookInUse(const std::string& StateCode, TRateBookType eRateType) const;
    void SetRateBookInUse(bool InUse, const std::string& StateCode, TRateBookType eRateType);
    // The stored texts, not expanded.
    std::string GetRateBookPath(const std::string& StateCode, TRateBookType eRateType) const;
    void SetRateBookPath(const std::string& RatePath, const std::string& StateCode, TRateBookType eRateType);
    std::string GetStatePath(const std::string& StateCode) const;
    void SetStatePath(const std::string& StatePath, const std::string& StateCode);

    int GetAvailableRateBooksCount() const;
    void AddAvailableRateBook(TRateBookType eRateType);
    void RemoveAvailableRateBook(TRateBookType eRateType);
    // The [Books] lines that at least one state has in use.
    TRateBookSet GetAvailableRateBooks() const;
    TRateBookType GetDefaultRateBook() const;
    std::string GetDefaultState() const;
    bool StateHasSomeRateBookAvailable(const std::string& StateCode) const;
    bool SomeStateRateBookAvailable(TRateBookType eRateType) const;
    void GetStatesInUse(std::vector<std::string>& List, TRateBookType eRateType) const;
    int StatesWithAvailableRateBooksCount() const;
    bool AnyRateBookAvailable() const;

    // Rebuilds the state definitions from the file (nothing without a file).
    void Load();
    // Built and loaded on first use.
    TKeyItemsList& StateDefinitions();
    bool GetStateDefinition(const std::string& StateCode, TStateRBDefinition*& oDef) const;
    void UpdateRateBookDefinition(const TRateBookDefItem& oDef);

private:
    friend class TStateRBDefinition;
    // The [Books] codes up to the end of the list.
    std::vector<int> ReadBooks() const;
    void EnsureIni();

    std::unique_ptr<TKeyItemsList> FStateDefs;
    std::string FDataPath;
    std::unique_ptr<TIniFile> FIni;
};
