#pragma once
// The report writer's definition model: which quote tables exist and how they hang
// together (the structure tree of folders and tables), the fields of each table that can be
// searched, shown and sorted, the output categories that switch groups of columns on, the
// configuration flags and the descriptor of a stored report. Everything is read from the
// query folder; the folders themselves are passed in, so nothing here knows where the
// program is installed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exceptions.h"

class TCBDatabase;
class TCBTable;
class TFieldInfo;
class TLdrPickListManager;

// Errors of the definitions, the stored-report files and a report run; the message is
// meant for the user.
class ELdrError : public Exception {
public:
    using Exception::Exception;
};

// The folders a report works with, each with a trailing '/'.
struct TLdrFolders {
    std::string AppPath;    // the program's folder: "%APP_PATH%" of outside pick lists
    std::string QueryPath;  // definition files and stored reports
    std::string DataPath;   // agency data folder: tables of the table pick lists
    std::string QuotePath;  // quote tables (a table lies in QuotePath + its folder's Name)
    // Where the user's own reports ("User/QueriesU.xml") are kept; empty: the query folder.
    // The program keeps them in the user's data folder, since the query folder ships with it.
    std::string UserQueryPath;

    // The layout under a program folder: "Query/" ("Query/TS/" when the rating program
    // "Brennick.exe" stands beside it), "Data/" and "Data/Quotes/".
    static TLdrFolders ForAppPath(const std::string& AppPath);
};

class TLdrTable;
class TLdrFolder;

// One searchable or shown field of a table (a "FieldItem" of the table's field list).
class TLdrField {
public:
    std::string Name;     // dBASE field name
    std::string SubName;  // tells two definitions of one dBASE field apart
    std::string Title;
    bool Search = false;
    bool Output = false;
    bool Sort = false;
    bool DefaultSort = false;
    int Picklist = 0;  // 0: none
    int SmallResultsIndex = 0;
    bool TotalOnReport = false;
    bool NotTranslated = false;
    std::string OnMissing = " ";
    std::string OtherFieldName;  // empty: none
    std::string OtherFieldValue;
    int ConditionType = 0;

    // From the open table: type letter (C, D, L, N), width and decimals.
    char Type = 'C';
    int Width = 0;
    int Decimals = 0;
    TLdrTable* Table = nullptr;

    // Numbers and dates, and fields whose pick list carries sort values, take ranges.
    bool IsRangeField(TLdrPickListManager& PickLists) const;
};

class TLdrTable {
public:
    std::string Name;  // dBASE file name without ".dbf"
    int ID = 0;
    int ParentID = 0;
    std::string Title;
    std::string Description;
    int Tier = 0;
    int SeekOrder = 0;  // tables are ordered by its text: "10" before "2"
    std::string KeyField;
    std::string ParentKeyField;
    std::string Tag;
    std::string ParentTag;  // empty: the table is not walked
    bool SuccessOnAny = false;
    bool Iterative = false;
    int OutputCategory = 0;
    bool OneQueryMax = false;

    TLdrFolder* Folder = nullptr;
    std::vector<std::unique_ptr<TLdrField>> Fields;
    // The table as the database knows it; null when the table's file is missing (the table
    // then has no records and no fields). The definitions read only its file header, so it
    // is open only once something has read its rows: read them through Opened().
    TCBTable* Table = nullptr;
    std::string FileName;  // the file the table was looked for at
    // Table, opened read-only on first use (a report reads few of the tables the
    // definitions name); null when the table's file is missing. ECBDBError when it cannot
    // be opened.
    TCBTable* Opened();

    std::string SeekOrderText() const { return std::to_string(SeekOrder); }
    // By Name and SubName, ignoring letter case; nullptr when none.
    TLdrField* FindField(const std::string& Name, const std::string& SubName = "") const;
    // Fields of the field list whose column the open table lacks (an older table): never
    // shown, offered or tested, kept so that a stored report naming one can say so.
    std::vector<std::unique_ptr<TLdrField>> MissingFields;
    TLdrField* FindMissingField(const std::string& Name, const std::string& SubName = "") const;
    // The last field marked DefaultSort; nullptr when none.
    TLdrField* DefaultSortField() const;
    // The width of a field of the table (0 when unknown).
    int FieldWidth(const std::string& FieldName) const;
    // The table's columns as its file header gave them when the definitions loaded.
    struct TColumn {
        std::string Name;  // as the table layer gives it: upper case
        int Width = 0;
    };
    std::vector<TColumn> Columns;
};

class TLdrFolder {
public:
    std::string Name;
    TLdrFolder* Parent = nullptr;
    std::vector<std::unique_ptr<TLdrTable>> Tables;
    std::vector<std::unique_ptr<TLdrFolder>> Folders;
};

struct TLdrConfig {
    // The data set is the product's quote database: rows of the table "QUOTE" carry the
    // quote id.
    bool IsTessarin = false;
    void Load(const std::string& FileName);  // a missing file leaves the defaults
};

class TLdrOutputCategory {
public:
    int ID = 0;
    std::string Title;
    bool Required = false;
    int ParentID = 0;
    bool Enabled = false;
};

class TLdrOutputCategories {
public:
    // Reads every "Category" element of the file (ELdrError when it is missing).
    void Load(const std::string& FileName);
    TLdrOutputCategory* Find(int ID) const;
    // Enabling enables the parent chain; disabling disables every category below, and a
    // required category stays enabled (its parent chain with it).
    void SetEnabled(int ID, bool Enabled);
    // True when a category with that ID exists and is enabled.
    bool IsEnabled(int ID) const;
    // Every category off except the required ones and their parents.
    void DisableAllButRequired();

    std::vector<std::unique_ptr<TLdrOutputCategory>> Items;

private:
    void EnableChain(int ID, int Depth);
};

// The stored-report file kinds.
enum TLdrReportKind { rkStandard = 0, rkUser = 1, rkSnapshot = 2 };

// Where a stored report lives: file kind, category, sub-category and query id (0 for a
// report not yet saved). The sub-category's title serves captions.
struct TStoredReportInfo {
    std::string Title;
    int CategoryID = 0;
    int SubCategoryID = 0;
    int QueryID = 0;
    int Kind = rkStandard;
    std::string SubCategoryTitle;

    bool SameQuery(const TStoredReportInfo& Other) const {
        return Kind == Other.Kind && CategoryID == Other.CategoryID && SubCategoryID == Other.SubCategoryID &&
               QueryID == Other.QueryID;
    }
};

namespace pugi {
class xml_node;
}
struct TLdrFolderItem;

// Everything the query folder defines for a report: the structure tree with its tables
// (opened read-only) and their fields, the configuration and the output categories.
class TLdrDefinitions {
public:
    // PickLists is shared by the reports of a program and must outlive the definitions.
    TLdrDefinitions(const TLdrFolders& Folders, TCBDatabase* DB, TLdrPickListManager* PickLists);
    ~TLdrDefinitions();
    TLdrDefinitions(const TLdrDefinitions&) = delete;
    TLdrDefinitions& operator=(const TLdrDefinitions&) = delete;

    // config.xml (when present), structure.xml with every field list, output.xml. Tables
    // are opened read-only (a table the database already has open is reused). ELdrError
    // for a missing or faulty definition.
    void LoadDefinitions();
    void LoadConfig();
    void LoadStructure();
    void LoadOutputCategories();

    const TLdrFolders& Folders() const { return FFolders; }
    TCBDatabase* Database() const { return FDB; }
    TLdrFolder* RootFolder() const { return FRoot.get(); }
    // Every table in load order (a folder's tables before its sub-folders).
    const std::vector<TLdrTable*>& Tables() const { return FTables; }
    // The tables ordered by the text of their SeekOrder; the first is the top table.
    std::vector<TLdrTable*> TableOrder() const;
    // Folder is the Name of the table's folder (backslashes ignored, "\" or "" for the
    // root); letter case is ignored.
    TLdrTable* FindTable(const std::string& Folder, const std::string& Name) const;
    TLdrTable* FindTableByID(int ID) const;
    // The same field in these definitions (by folder, table, name, sub-name).
    TLdrField* MapField(const TLdrField* Field) const;
    TLdrConfig& Config() { return FConfig; }
    const TLdrConfig& Config() const { return FConfig; }
    TLdrOutputCategories& OutputCategories() { return FOutputCategories; }
    const TLdrOutputCategories& OutputCategories() const { return FOutputCategories; }
    TLdrPickListManager& PickLists() const { return *FPickLists; }

private:
    void LoadFolder(TLdrFolder& Folder, const TLdrFolderItem& Item);
    void LoadTableFields(TLdrTable& Table, const std::vector<TFieldInfo>& Columns);
    // Finds the table's file and registers it; the columns its header describes.
    std::vector<TFieldInfo> OpenTable(TLdrTable& Table);

    TLdrFolders FFolders;
    TCBDatabase* FDB;
    TLdrPickListManager* FPickLists;
    std::unique_ptr<TLdrFolder> FRoot;
    std::vector<TLdrTable*> FTables;
    TLdrConfig FConfig;
    TLdrOutputCategories FOutputCategories;
};

// ---------------------------------------------------------------- small shared helpers

namespace ldr {
// A flag of a definition file: true only when the trimmed text reads as the integer 1.
bool FlagText(const std::string& Text);
// The trimmed text as an integer; Default when it is not one.
int IntText(const std::string& Text, int Default = 0);
// Folder + file, with '\' turned into '/' and no doubled separator.
std::string JoinPath(const std::string& Folder, const std::string& Name);
// Whether an element of a definition file has the name Name, case ignored (SameText).
bool NameIs(const char* Element, const char* Name);
}  // namespace ldr
