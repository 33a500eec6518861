#pragma once
// The agency's marketing-report lookup lists ("Written", "LeadSource", "DeclinationReason"
// and any others), kept in "RM_Definitions.xml" in the agency data folder.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Exceptions.h"
#include "quoteui/quotes/kvyContainerU.h"

class TRmLookupItem {
public:
    TRmLookupItem() = default;
    TRmLookupItem(int32_t Code, std::string Description) : FCode(Code), FDescription(std::move(Description)) {}
    int32_t FCode = 0;
    std::string FDescription;
};

class ERmLookupError : public Exception {
public:
    using Exception::Exception;
};

class TRmLookup : public TkvyContainer<TRmLookupItem> {
public:
    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value) { FName = Value; }

private:
    std::string FName;

public:
    // The item at Index; "Invalid Index" outside 0 to count - 1.
    TRmLookupItem* GetItem(int Index) const;
    // Replaces (and frees) the entry at Index; "TRmLookup: index N not valid" outside the list.
    void SetItem(int Index, std::unique_ptr<TRmLookupItem> Item);
    TRmLookupItem* AddItem(int32_t Code, const std::string& Description) {
        return Add(std::make_unique<TRmLookupItem>(Code, Description));
    }
    // The first item's description with that code; empty when none.
    std::string GetDescriptionByCode(int32_t Code) const;
    // The first item's code with exactly that description; -1 when none.
    int32_t GetCodeByDescription(const std::string& Desc) const;
};

class TRmLookupsList : public TkvyContainer<TRmLookup> {
public:
    TRmLookup* GetItem(int Index) const;
    void SetItem(int Index, std::unique_ptr<TRmLookup> Item);
    // The first lookup named exactly Name; nullptr when none.
    TRmLookup* GetLookupByName(const std::string& Name) const;
    // Clears the list and reads "RM_Definitions.xml" of the folder Path (created empty when
    // missing). True when at least one lookup was read. An empty Path reads nothing (the
    // lookups belong to a data folder, never to the process's current folder) and answers
    // false. A file that cannot be read or parsed raises.
    bool LoadConfiguration(const std::string& Path);
    // A process-wide list, made on first use and then loaded from AppPath when it is given.
    static TRmLookupsList& GetInstance(const std::string& AppPath = "");
};

// Reads and writes the lookups file of one data folder.
class TDAO_ClientXML_RM {
public:
    // Raises ERmLookupError for an empty Path.
    explicit TDAO_ClientXML_RM(const std::string& Path);
    const std::string& FileName() const { return FFileName; }
    static std::string RootPath() { return "RM_Definitions"; }

    // Fills List (cleared first) in document order; true when a lookup was read.
    bool ReadLookupDefinitions(TRmLookupsList& List);
    // Replaces each of List's lookups (by name) in the file, then saves it.
    void SaveLookupDefinitions(const TRmLookupsList& List);

private:
    // Writes the empty file when there is none; raises when it still is missing.
    void CreateWhenMissing();
    std::string FFileName;
};

class TRmLookups_Access {
public:
    static bool ReadLookupDefinitions(const std::string& Path, TRmLookupsList& List);
    static void SaveLookupDefinitions(const std::string& Path, const TRmLookupsList& List);
};

// The name of the lookups file.
inline const char* const kRmDefinitionsFileName = "RM_Definitions.xml";
