#pragma once
// Stored reports: the standard ("Queries.XML"), user ("User/QueriesU.xml") and snapshot
// ("Snap.XML") files of the query folder. Each holds categories with sub-categories, each
// sub-category a list of queries; a query keeps its ID through saves, and new, copied and
// moved queries take 1 + the largest ID of their sub-category. The template query of a
// sub-category has ID -1 and is never listed.
//
// Several windows and copies of the program change these files. Every change is one step
// under the file's lock: the file is read afresh, the change applied to what it holds now and
// the file replaced whole (never left half-written), so a report another copy saved, renamed
// or deleted meanwhile stays as that copy left it. Reads see the file as it is on disk.
#include <memory>
#include <string>
#include <vector>

#include "reports/LdrDefs.h"

class TLdrReport;
class TkvyXMLDocument;
class TkvyXMLNode;

class TStoredReports {
public:
    static constexpr const char* StandardFileName = "Queries.XML";
    static constexpr const char* UserFileName = "User/QueriesU.xml";
    static constexpr const char* SnapshotFileName = "Snap.XML";

    TStoredReports(const std::string& QueryPath, int Kind);
    ~TStoredReports();
    TStoredReports(const TStoredReports&) = delete;
    TStoredReports& operator=(const TStoredReports&) = delete;

    // Loads the file of this kind (the names above); a missing user file is created with
    // the category "User Reports" (3) and its sub-category "Created by You" (1); any other
    // missing file raises ELdrError "Query File <name> not found".
    void OpenFile();
    // Loads the named file of the query folder.
    void OpenFile(const std::string& Name);
    const std::string& FileName() const { return FFileName; }
    // Whether the file on disk is no longer the one last read or written here (another
    // window or copy of the program changed it); false while it is missing.
    bool ChangedOnDisk() const;
    int Kind() const { return FKind; }

    // The category of the user's own reports in the user file.
    static constexpr int kUserCategory = 3;
    bool SubCategoryExists(int CategoryID, int SubCategoryID);
    // Where a report saved into the user file goes: the first sub-category of the user
    // category ("Created by You" in a new file); put back when the file has lost it.
    TStoredReportInfo UserSaveTarget();
    // The sub-categories 1, 2, ... of a category, as long as they follow each other.
    std::vector<TStoredReportInfo> ListSubCategories(int CategoryID);
    // The queries of a sub-category, template excluded, in file order.
    std::vector<TStoredReportInfo> ListReports(int CategoryID, int SubCategoryID);
    bool QueryExists(const TStoredReportInfo& Info);
    int CountQueries(int CategoryID, int SubCategoryID);

    // Loads items, sort fields, summary mode and chosen columns into the report (whose
    // descriptor becomes Info); items naming unknown tables or fields are dropped. False
    // when the query does not exist.
    bool LoadQuery(const TStoredReportInfo& Info, TLdrReport& Report);
    // Saves the report under its descriptor (a new ID when it has none) and stores the ID
    // in the descriptor.
    void SaveReport(TLdrReport& Report);
    // A copy titled "Copy of " + title under the same sub-category; answers its descriptor.
    TStoredReportInfo CopyReport(const TStoredReportInfo& Info);
    // Moves the query under another category and sub-category of this file; Info takes the
    // target and the new ID.
    void MoveReport(TStoredReportInfo& Info, int TargetCategoryID, int TargetSubCategoryID);
    void DeleteReport(const TStoredReportInfo& Info);
    // Gives a stored report a new title (trimmed). ELdrError, with nothing changed, for an
    // empty title, a title that another report of the same category has (ignoring letter
    // case), or a report that is no longer in the file.
    void RenameReport(const TStoredReportInfo& Info, const std::string& NewTitle);

private:
    // Runs one change under the file's lock on its content read afresh, then saves it.
    template <class F>
    auto Change(F&& Apply);
    // Reads the file again when it changed on disk (Force: in any case).
    void Refresh(bool Force);
    void ReadFile();
    void CreateUserFile();
    void WriteReport(TLdrReport& Report);
    TStoredReportInfo CopyQuery(const TStoredReportInfo& Info);
    void MoveQuery(TStoredReportInfo& Info, int TargetCategoryID, int TargetSubCategoryID);
    TkvyXMLNode* FindCategory(int CategoryID);
    TkvyXMLNode* FindSubCategory(int CategoryID, int SubCategoryID);
    TkvyXMLNode* FindQuery(TkvyXMLNode* SubCategory, int QueryID);
    TkvyXMLNode* QueriesOf(TkvyXMLNode* SubCategory, bool Create);
    int NewQueryID(TkvyXMLNode* SubCategory);
    TkvyXMLNode* RequireSubCategory(const TStoredReportInfo& Info);
    TkvyXMLNode* RequireQuery(const TStoredReportInfo& Info, TkvyXMLNode** SubCategory);
    void Save();

    std::string FQueryPath;
    int FKind;
    std::string FFileName;
    std::unique_ptr<TkvyXMLDocument> FDoc;
    // What the file on disk was when it was read: device, inode, size, modification time.
    struct TIdentity {
        unsigned long long Device = 0, Inode = 0;
        long long Size = -1, Seconds = 0, Nanoseconds = 0;
        bool operator==(const TIdentity&) const = default;
    } FRead;
};
