/*
 * Keeps one XML file of stored report definitions (categories, sub-categories and their queries)
 * in memory and in step with the disk. Reads compare the file's stat identity (device, inode, size
 * and modification time) with the one taken at the last read, and reload only when they differ.
 * Every edit goes through Change, which takes a shared file lock, rereads the file, applies the
 * edit and saves, so edits made by another copy of the program are not overwritten. LoadQuery
 * turns a query element into a report's sort fields, conditions and columns, and WriteReport does
 * the reverse.
 */
#include "reports/LdrStoredReports.h"

#include <algorithm>
#include <sys/stat.h>
#include <type_traits>

#include <pugixml.hpp>

#include "foundation/GenRoutines.h"
#include "foundation/kvyXMLDoc.h"
#include "platform/Paths.h"
#include "platform/SharedFileLock.h"
#include "reports/LedrowObjs.h"

namespace {

// Collects the element children whose names ldr::NameIs matches, in document order; text and other
// node types are skipped.
std::vector<pugi::xml_node> Elements(const pugi::xml_node& Node, const char* Name) {
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && ldr::NameIs(c.name(), Name)) out.push_back(c);
    return out;
}

// Answers the first matching element child, or an empty node (false when tested) when there is
// none.
pugi::xml_node First(const pugi::xml_node& Node, const char* Name) {
    for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && ldr::NameIs(c.name(), Name)) return c;
    return {};
}

// Answers the trimmed text of the first child named Name. An absent child and an empty one both
// read as an empty string.
std::string Field(const pugi::xml_node& Node, const char* Name) {
    pugi::xml_node c = First(Node, Name);
    return c ? Trim(c.child_value()) : std::string();
}

int IdOf(const pugi::xml_node& Node) { return ldr::IntText(Field(Node, "ID"), 0); }

// The child elements named Name of a wrapped node, as wrappers held by that node.
std::vector<TkvyXMLNode*> ChildWrappers(TkvyXMLNode* Parent, const char* Name) {
    std::vector<TkvyXMLNode*> out;
    // A null parent yields an empty list, so callers may pass a lookup result without checking it.
    if (!Parent) return out;
    for (TkvyXMLNode* c = Parent->FindFirstChildElementByName(Name); c; c = Parent->FindNextChildElementByName(c))
        out.push_back(c);
    return out;
}

// This is a linear search, and the first child whose ID matches wins, so a duplicate ID hides
// every later element that has it.
TkvyXMLNode* ChildWithId(TkvyXMLNode* Parent, const char* Name, int ID) {
    for (TkvyXMLNode* c : ChildWrappers(Parent, Name))
        if (ldr::IntText(c->GetFieldText("ID"), 0) == ID) return c;
    return nullptr;
}

// A new element under Parent, appended after its last child.
TkvyXMLNode* AppendElement(TkvyXMLNode* Parent, const char* Name) {
    // The element is created by the parent's owning document, and then it is attached.
    TkvyXMLNode* e = Parent->OwnerDocument()->CreateXMLElement(Name);
    return Parent->AppendChild(e);
}

}  // namespace

// The path is normalized and given a trailing delimiter once here, so OpenFile can append a file
// name directly.
TStoredReports::TStoredReports(const std::string& QueryPath, int Kind)
    : FQueryPath(IncludeTrailingPathDelimiter(NormalizePath(QueryPath))), FKind(Kind) {}

TStoredReports::~TStoredReports() = default;

void TStoredReports::OpenFile() {
    // Any kind other than user or snapshot opens the standard file.
    switch (FKind) {
        case rkUser:
            OpenFile(UserFileName);
            break;
        case rkSnapshot:
            OpenFile(SnapshotFileName);
            break;
        default:
            OpenFile(StandardFileName);
            break;
    }
}

void TStoredReports::OpenFile(const std::string& Name) {
    // A fresh document and an empty identity come first, so nothing of a previously opened file
    // survives.
    FDoc = std::make_unique<TkvyXMLDocument>();
    FRead = {};
    const std::string wanted = FQueryPath + NormalizePath(Name);
    // FFileName holds what LocatePath answers for the wanted path, and all later reads, saves and
    // locks use it.
    FFileName = LocatePath(wanted);
    if (FileExists(FFileName)) {
        ReadFile();
        return;
    }
    // Only the user file may be created. A missing standard or snapshot file leaves no document
    // and throws.
    if (FKind != rkUser) {
        FDoc.reset();
        throw ELdrError("Query File " + wanted + " not found");
    }
    ForceDirectories(ExtractFilePath(FFileName));
    TSharedFileLock lock(FFileName);
    // The existence check is repeated under the lock, so two copies starting together do not both
    // create the file.
    if (FileExists(FFileName)) {
        ReadFile();  // another copy of the program made it first
        return;
    }
    CreateUserFile();
    // A new file is saved at once, so its identity is recorded and other copies find it.
    Save();
}

void TStoredReports::CreateUserFile() {
    // A user file that is not there yet starts with its one category and sub-category.
    FDoc->StringToDOM("<SavedReports></SavedReports>");
    FRead = {};
    TkvyXMLNode* root = FDoc->DocumentElement();
    TkvyXMLNode* cats = AppendElement(root, "Categories");
    TkvyXMLNode* cat = AppendElement(cats, "Category");
    cat->SetFieldText("Title", "User Reports");
    cat->SetFieldText("ID", "3");
    TkvyXMLNode* sub = AppendElement(cat, "SubCategory");
    sub->SetFieldText("Title", "Created by You");
    sub->SetFieldText("ID", "1");
    AppendElement(sub, "Queries");
}

namespace {
template <class T>
T StatIdentity(const std::string& Path) {
    T id;
    struct stat st {};
    if (::stat(Path.c_str(), &st) != 0) return id;
    id.Device = st.st_dev;
    id.Inode = st.st_ino;
    id.Size = st.st_size;
    // The nanosecond modification time catches a rewrite within the same second that keeps the
    // same size.
    id.Seconds = st.st_mtim.tv_sec;
    id.Nanoseconds = st.st_mtim.tv_nsec;
    return id;
}
}  // namespace

void TStoredReports::ReadFile() {
    // Taken before reading: a file replaced in between is read again on the next look.
    const TIdentity id = StatIdentity<TIdentity>(FFileName);
    // The identity is cleared before loading. If LoadFile throws, the empty identity never equals
    // the disk's, so the next Refresh reads the file again.
    FRead = {};
    FDoc->LoadFile(FFileName);
    FRead = id;
}

// With Force, the file is reread even when it is unchanged; otherwise it is reread only when its
// identity has moved since the last read.
void TStoredReports::Refresh(bool Force) {
    if (!FDoc) throw ELdrError("No stored-report file is open.");
    const TIdentity now = StatIdentity<TIdentity>(FFileName);
    if (now.Size < 0) return;  // gone for now: what was read stands until a change makes it anew
    if (Force || !(now == FRead)) ReadFile();
}

// Only looks and never reloads. A file that cannot be stat-ed counts as unchanged.
bool TStoredReports::ChangedOnDisk() const {
    if (!FDoc) return false;
    const TIdentity now = StatIdentity<TIdentity>(FFileName);
    return now.Size >= 0 && !(now == FRead);
}

template <class F>
auto TStoredReports::Change(F&& Apply) {
    if (!FDoc) throw ELdrError("No stored-report file is open.");
    TSharedFileLock lock(FFileName);
    if (FileExists(FFileName))
        ReadFile();
    else if (FKind == rkUser)
        CreateUserFile();
    else
        throw ELdrError("Query File " + FFileName + " not found");
    try {
        // if constexpr chooses the branch at compile time, so a void Apply needs no result
        // variable.
        if constexpr (std::is_void_v<decltype(Apply())>) {
            Apply();
            Save();
        } else {
            auto result = Apply();
            Save();
            return result;
        }
    } catch (...) {
        FRead = {};  // the copy in memory may hold half a change: it is read again before use
        throw;
    }
}

void TStoredReports::Save() {
    if (!FDoc) throw ELdrError("No stored-report file is open.");
    FDoc->SaveFile(FFileName);
    // The identity is taken after writing, so the program's own save is not later mistaken for a
    // change made by another copy.
    FRead = StatIdentity<TIdentity>(FFileName);
}

TkvyXMLNode* TStoredReports::FindCategory(int CategoryID) {
    if (!FDoc) throw ELdrError("No stored-report file is open.");
    TkvyXMLNode* root = FDoc->DocumentElement();
    // Searches every Categories element under the root, not only the first, and answers the first
    // Category that has the ID.
    for (TkvyXMLNode* cats : ChildWrappers(root, "Categories"))
        if (TkvyXMLNode* c = ChildWithId(cats, "Category", CategoryID)) return c;
    return nullptr;
}

TkvyXMLNode* TStoredReports::FindSubCategory(int CategoryID, int SubCategoryID) {
    TkvyXMLNode* cat = FindCategory(CategoryID);
    return cat ? ChildWithId(cat, "SubCategory", SubCategoryID) : nullptr;
}

TkvyXMLNode* TStoredReports::QueriesOf(TkvyXMLNode* SubCategory, bool Create) {
    // SubCategory must not be null. With Create, a missing Queries element is added; without it, a
    // missing one yields null.
    if (TkvyXMLNode* q = SubCategory->FindFirstChildElementByName("Queries")) return q;
    return Create ? AppendElement(SubCategory, "Queries") : nullptr;
}

TkvyXMLNode* TStoredReports::FindQuery(TkvyXMLNode* SubCategory, int QueryID) {
    // Answers null when the sub-category, its Queries element or the query is missing.
    TkvyXMLNode* queries = SubCategory ? QueriesOf(SubCategory, false) : nullptr;
    return queries ? ChildWithId(queries, "Query", QueryID) : nullptr;
}

// Answers one more than the largest ID present, and at least 1. For example, IDs 1, 4 and 2 give
// 5, and an absent or empty Queries gives 1. Gaps left by deleted queries are not reused.
int TStoredReports::NewQueryID(TkvyXMLNode* SubCategory) {
    int largest = 0;
    if (TkvyXMLNode* queries = QueriesOf(SubCategory, false))
        for (const pugi::xml_node& q : Elements(queries->DomNode(), "Query")) largest = std::max(largest, IdOf(q));
    return std::max(1, largest + 1);
}

// Works like FindSubCategory, but throws ELdrError naming the file when nothing matches.
TkvyXMLNode* TStoredReports::RequireSubCategory(const TStoredReportInfo& Info) {
    TkvyXMLNode* sub = FindSubCategory(Info.CategoryID, Info.SubCategoryID);
    if (!sub)
        throw ELdrError("Sub-category " + std::to_string(Info.SubCategoryID) + " of category " +
                        std::to_string(Info.CategoryID) + " not found in " + FFileName);
    return sub;
}

// Like RequireSubCategory, it throws when the query is missing. When SubCategory is given, it also
// receives the sub-category that holds the query.
TkvyXMLNode* TStoredReports::RequireQuery(const TStoredReportInfo& Info, TkvyXMLNode** SubCategory) {
    TkvyXMLNode* sub = RequireSubCategory(Info);
    TkvyXMLNode* q = FindQuery(sub, Info.QueryID);
    if (!q)
        throw ELdrError("Report " + std::to_string(Info.QueryID) + " \"" + Info.Title + "\" not found in " + FFileName);
    if (SubCategory) *SubCategory = sub;
    return q;
}

bool TStoredReports::SubCategoryExists(int CategoryID, int SubCategoryID) {
    Refresh(false);
    return FindSubCategory(CategoryID, SubCategoryID) != nullptr;
}

// Answers the user category's first listed sub-category. When there is none, Change rebuilds it
// from the freshly reread file, so the caller always gets a target.
TStoredReportInfo TStoredReports::UserSaveTarget() {
    if (const std::vector<TStoredReportInfo> subs = ListSubCategories(kUserCategory); !subs.empty())
        return subs.front();
    // A user file that lost its category or sub-category gets them back, as a new file has
    // them, so a report always has somewhere to go.
    Change([&] {
        if (FindSubCategory(kUserCategory, 1)) return;  // put back meanwhile by another copy
        TkvyXMLNode* root = FDoc->DocumentElement();
        TkvyXMLNode* cats = root->FindFirstChildElementByName("Categories");
        // Reuses an existing Categories element and user category, and adds only what is missing.
        if (!cats) cats = AppendElement(root, "Categories");
        TkvyXMLNode* cat = FindCategory(kUserCategory);
        if (!cat) {
            cat = AppendElement(cats, "Category");
            cat->SetFieldText("Title", "User Reports");
            cat->SetFieldText("ID", std::to_string(kUserCategory));
        }
        TkvyXMLNode* sub = AppendElement(cat, "SubCategory");
        sub->SetFieldText("Title", "Created by You");
        sub->SetFieldText("ID", "1");
        AppendElement(sub, "Queries");
    });
    return ListSubCategories(kUserCategory).at(0);
}

std::vector<TStoredReportInfo> TStoredReports::ListSubCategories(int CategoryID) {
    Refresh(false);
    std::vector<TStoredReportInfo> out;
    TkvyXMLNode* cat = FindCategory(CategoryID);
    if (!cat) return out;
    // Sub-categories are found by probing IDs 1, 2, 3 and so on, up to 1000, stopping at the first
    // gap. For example, with IDs 1, 2 and 4 only 1 and 2 are listed, in ID order rather than
    // document order.
    for (int id = 1; id <= 1000; ++id) {
        TkvyXMLNode* sub = ChildWithId(cat, "SubCategory", id);
        if (!sub) break;
        TStoredReportInfo info;
        info.Kind = FKind;
        info.CategoryID = CategoryID;
        info.SubCategoryID = id;
        info.Title = sub->GetFieldText("Title");
        info.SubCategoryTitle = info.Title;
        out.push_back(info);
    }
    return out;
}

std::vector<TStoredReportInfo> TStoredReports::ListReports(int CategoryID, int SubCategoryID) {
    Refresh(false);
    std::vector<TStoredReportInfo> out;
    TkvyXMLNode* sub = FindSubCategory(CategoryID, SubCategoryID);
    if (!sub) return out;
    const std::string subTitle = sub->GetFieldText("Title");
    TkvyXMLNode* queries = QueriesOf(sub, false);
    if (!queries) return out;
    for (const pugi::xml_node& q : Elements(queries->DomNode(), "Query")) {
        const int id = IdOf(q);
        // A query whose ID reads as -1 is left out here, and the duplicate-name check in
        // RenameReport passes it over too.
        if (id == -1) continue;
        TStoredReportInfo info;
        info.Kind = FKind;
        info.CategoryID = CategoryID;
        info.SubCategoryID = SubCategoryID;
        info.QueryID = id;
        info.Title = Field(q, "Title");
        info.SubCategoryTitle = subTitle;
        out.push_back(info);
    }
    return out;
}

bool TStoredReports::QueryExists(const TStoredReportInfo& Info) {
    Refresh(false);
    return FindQuery(FindSubCategory(Info.CategoryID, Info.SubCategoryID), Info.QueryID) != nullptr;
}

int TStoredReports::CountQueries(int CategoryID, int SubCategoryID) {
    // Counts through ListReports, so the file is refreshed first and queries with ID -1 are not
    // counted.
    return static_cast<int>(ListReports(CategoryID, SubCategoryID).size());
}

bool TStoredReports::LoadQuery(const TStoredReportInfo& Info, TLdrReport& Report) {
    Refresh(false);
    TkvyXMLNode* sub = FindSubCategory(Info.CategoryID, Info.SubCategoryID);
    TkvyXMLNode* qw = FindQuery(sub, Info.QueryID);
    // When the query is not found, the answer is false and Report is left as it was.
    if (!qw) return false;
    const pugi::xml_node q = qw->DomNode();
    Report.ClearQueryItems();
    Report.ChosenColumns.clear();
    Report.Descriptor = Info;
    // Kind, Title and SubCategoryTitle come from this file and its element, not from Info.
    Report.Descriptor.Kind = FKind;
    Report.Descriptor.Title = Field(q, "Title");
    Report.Descriptor.SubCategoryTitle = sub->GetFieldText("Title");
    const std::string totals = Field(q, "TotalsOnly");
    // Any non-empty TotalsOnly other than "0" turns summary mode on. WriteReport writes "1" or an
    // empty value.
    Report.SummaryMode = !totals.empty() && totals != "0";

    // Sort fields are matched without SubName, while items and columns match it as well.
    auto findField = [&](const pugi::xml_node& n, bool WithSubName) -> TLdrField* {
        TLdrTable* t = Report.FindTable(Field(n, "Folder"), Field(n, "Table"));
        return t ? t->FindField(Field(n, "Field"), WithSubName ? Field(n, "SubName") : std::string()) : nullptr;
    };
    TLdrField* sort1 = nullptr;
    TLdrField* sort2 = nullptr;
    // Only SortField IDs 1 and 2 count. A later duplicate replaces an earlier one, and a sort that
    // cannot be resolved is left null.
    for (const pugi::xml_node& s : Elements(q, "SortField")) {
        const int id = IdOf(s);
        if (id == 1) sort1 = findField(s, false);
        if (id == 2) sort2 = findField(s, false);
    }
    Report.SetSortFields(sort1, sort2);
    for (const pugi::xml_node& i : Elements(q, "Item")) {
        TLdrField* f = findField(i, true);
        if (!f) {
            // A condition on a column the table lacks stops the report from running; one
            // the definitions no longer know is dropped.
            if (TLdrTable* t = Report.FindTable(Field(i, "Folder"), Field(i, "Table")))
                if (TLdrField* m = t->FindMissingField(Field(i, "Field"), Field(i, "SubName")))
                    Report.MissingColumns.push_back({t->Name, m->Name});
            continue;
        }
        auto item = std::make_unique<TLdrQueryItem>();
        item->Field = f;
        item->Condition = ldr::IntText(Field(i, "Condition"), 0);
        // Params are read as Param1, Param2 and so on, until the first missing number, so a gap
        // ends the list.
        for (int n = 1;; ++n) {
            const std::string name = "Param" + std::to_string(n);
            pugi::xml_node p = First(i, name.c_str());
            if (!p) break;
            item->Params.push_back(Trim(p.child_value()));
        }
        Report.AddQueryItem(std::move(item));
    }
    // A column that cannot be resolved is dropped without a record in MissingColumns.
    for (const pugi::xml_node& c : Elements(q, "Column"))
        if (TLdrField* f = findField(c, true)) Report.ChosenColumns.push_back(f);
    return true;
}

void TStoredReports::SaveReport(TLdrReport& Report) {
    // WriteReport relies on Change for the lock and the freshly reread document.
    Change([&] { WriteReport(Report); });
}

void TStoredReports::WriteReport(TLdrReport& Report) {
    TStoredReportInfo& info = Report.Descriptor;
    TkvyXMLNode* sub = RequireSubCategory(info);
    // A positive ID is kept even when no element has it. An existing element with that ID is
    // removed and a new one is appended at the end, so a resaved query moves to the last place. A
    // zero or negative ID gets a new one from NewQueryID.
    if (info.QueryID > 0)
        if (TkvyXMLNode* old = FindQuery(sub, info.QueryID)) QueriesOf(sub, false)->RemoveChild(old);
    const int id = info.QueryID > 0 ? info.QueryID : NewQueryID(sub);
    TkvyXMLNode* queries = QueriesOf(sub, true);
    TkvyXMLNode* q = AppendElement(queries, "Query");
    q->SetFieldText("ID", std::to_string(id));
    q->SetFieldText("Title", info.Title);
    q->SetFieldText("TotalsOnly", Report.SummaryMode ? "1" : "");
    auto place = [](TkvyXMLNode* e, const TLdrField* f, bool WithSubName) {
        e->SetFieldText("Folder", f->Table->Folder->Name);
        e->SetFieldText("Table", f->Table->Name);
        e->SetFieldText("Field", f->Name);
        if (WithSubName) e->SetFieldText("SubName", f->SubName);
    };
    const TLdrField* sorts[2] = {Report.SortField(), Report.SecondSortField()};
    for (int i = 0; i < 2; ++i) {
        if (!sorts[i]) continue;
        TkvyXMLNode* s = AppendElement(q, "SortField");
        s->SetFieldText("ID", std::to_string(i + 1));
        place(s, sorts[i], false);
    }
    // Item and column IDs are renumbered from 1 in list order. Items with no field are skipped
    // without using a number.
    int n = 0;
    for (const auto& item : Report.QueryItems()) {
        if (!item->Field) continue;
        TkvyXMLNode* e = AppendElement(q, "Item");
        e->SetFieldText("ID", std::to_string(++n));
        place(e, item->Field, true);
        e->SetFieldText("Condition", std::to_string(item->Condition));
        for (int p = 1; p <= item->ParamCount(); ++p) e->SetFieldText("Param" + std::to_string(p), item->Param(p));
    }
    n = 0;
    for (const TLdrField* f : Report.ChosenColumns) {
        TkvyXMLNode* e = AppendElement(q, "Column");
        e->SetFieldText("ID", std::to_string(++n));
        place(e, f, true);
    }
    // Writing the ID back into the descriptor makes a later save replace this element instead of
    // adding another.
    info.QueryID = id;
    info.Kind = FKind;
    info.SubCategoryTitle = sub->GetFieldText("Title");
}

TStoredReportInfo TStoredReports::CopyReport(const TStoredReportInfo& Info) {
    return Change([&] { return CopyQuery(Info); });
}

// The copy gets a fresh ID in the same sub-category and the title "Copy of" plus the original
// title. That title is not checked against the titles of other queries.
TStoredReportInfo TStoredReports::CopyQuery(const TStoredReportInfo& Info) {
    TkvyXMLNode* sub = nullptr;
    TkvyXMLNode* q = RequireQuery(Info, &sub);
    const int id = NewQueryID(sub);
    const std::string title = "Copy of " + q->GetFieldText("Title");
    TkvyXMLNode* copy = q->CloneNode(true);
    QueriesOf(sub, true)->AppendChild(copy);
    copy->SetFieldText("ID", std::to_string(id));
    copy->SetFieldText("Title", title);
    TStoredReportInfo out = Info;
    out.Kind = FKind;
    out.QueryID = id;
    out.Title = title;
    out.SubCategoryTitle = sub->GetFieldText("Title");
    return out;
}

void TStoredReports::MoveReport(TStoredReportInfo& Info, int TargetCategoryID, int TargetSubCategoryID) {
    Change([&] { MoveQuery(Info, TargetCategoryID, TargetSubCategoryID); });
}

// Both sub-categories are required before anything changes. The element is deep-cloned into the
// target under a new ID there, the original is removed, and Info is updated to the new place.
void TStoredReports::MoveQuery(TStoredReportInfo& Info, int TargetCategoryID, int TargetSubCategoryID) {
    TkvyXMLNode* sub = nullptr;
    TkvyXMLNode* q = RequireQuery(Info, &sub);
    TStoredReportInfo target = Info;
    target.CategoryID = TargetCategoryID;
    target.SubCategoryID = TargetSubCategoryID;
    TkvyXMLNode* targetSub = RequireSubCategory(target);
    const int id = NewQueryID(targetSub);
    TkvyXMLNode* copy = q->CloneNode(true);
    QueriesOf(targetSub, true)->AppendChild(copy);
    copy->SetFieldText("ID", std::to_string(id));
    QueriesOf(sub, false)->RemoveChild(q);
    Info.CategoryID = TargetCategoryID;
    Info.SubCategoryID = TargetSubCategoryID;
    Info.QueryID = id;
    Info.Kind = FKind;
    Info.SubCategoryTitle = targetSub->GetFieldText("Title");
}

void TStoredReports::DeleteReport(const TStoredReportInfo& Info) {
    Change([&] {
        TkvyXMLNode* sub = nullptr;
        TkvyXMLNode* q = RequireQuery(Info, &sub);
        QueriesOf(sub, false)->RemoveChild(q);
    });
}

void TStoredReports::RenameReport(const TStoredReportInfo& Info, const std::string& NewTitle) {
    // The trimmed title must not be empty. Inside Change, it must also differ, as judged by
    // SameText, from every other query's title in the category.
    const std::string title = Trim(NewTitle);
    if (title.empty()) throw ELdrError("A name is required in order to rename the Report");
    Change([&] {
        TkvyXMLNode* q = RequireQuery(Info, nullptr);
        TkvyXMLNode* cat = FindCategory(Info.CategoryID);
        // The check covers every sub-category of the category, not only the one that holds the
        // query.
        for (TkvyXMLNode* sub : ChildWrappers(cat, "SubCategory")) {
            TkvyXMLNode* queries = QueriesOf(sub, false);
            if (!queries) continue;
            for (const pugi::xml_node& other : Elements(queries->DomNode(), "Query"))
                if (other != q->DomNode() && IdOf(other) != -1 && SameText(Field(other, "Title"), title))
                    throw ELdrError("A report named \"" + Field(other, "Title") +
                                    "\" already exists.  Please choose another name.");
        }
        q->SetFieldText("Title", title);
    });
}
