/*
 * Loads the report definitions from the query folder: LoadDefinitions reads config.xml, then
 * structure.xml, then output.xml. Each XML file comes from LdrXmlFile, which shares one parsed
 * document while the file is unchanged. The structure tree and each table's FieldItem list are
 * parsed once per kept file through TLdrXmlFile::Derived, then copied into fresh TLdrFolder,
 * TLdrTable and TLdrField objects that these definitions own. For each table, OpenTable registers
 * its dBASE file with the database and reads only the header's columns, and LoadTableFields types
 * each field from those columns, setting aside fields whose column is missing. Output categories
 * keep one rule throughout: a required category and its parent chain stay enabled.
 */
#include "reports/LdrDefs.h"

#include <algorithm>

#include <pugixml.hpp>

#include "foundation/GenRoutines.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "reports/LdrDefFiles.h"
#include "reports/LdrPickLists.h"
#include "tables/Cbdb.h"

namespace ldr {

// Anything but the integer 1 is false: "01", "+1" and " 1 " count, while "2", "yes" and an empty
// text do not.
bool FlagText(const std::string& Text) { return IntText(Text, 0) == 1; }

// Element names are looked up thousands of times while the definitions load: plain ASCII
// names are compared here without the copies SameText makes.
bool NameIs(const char* Element, const char* Name) {
    // Walks both strings together and upper-cases ASCII letters only; any byte at or above 0x80
    // hands the whole comparison to SameText, so its case rules decide.
    for (const char *a = Element, *b = Name;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 0x80 || y >= 0x80) return SameText(Element, Name);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y) {
            // A later non-ASCII character could still make them alike in SameText's upper case.
            for (; *a; ++a)
                if (static_cast<unsigned char>(*a) >= 0x80) return SameText(Element, Name);
            for (; *b; ++b)
                if (static_cast<unsigned char>(*b) >= 0x80) return SameText(Element, Name);
            // Both strings are plain ASCII and differ at this position, so no case folding can
            // make them equal.
            return false;
        }
        // x equals y here, so a zero byte means both strings ended together: "fielditem" against
        // "FieldItem" returns true on the tenth step.
        if (!x) return true;
    }
}

// Accepts only an optional sign followed by decimal digits: " 12 " gives 12, while "1.5", "12a"
// and "1 2" give Default.
int IntText(const std::string& Text, int Default) {
    const std::string t = Trim(Text);
    if (t.empty()) return Default;
    size_t i = 0;
    bool negative = false;
    if (t[0] == '-' || t[0] == '+') {
        negative = t[0] == '-';
        i = 1;
    }
    // A lone "+" or "-" has no digits and gives Default.
    if (i >= t.size()) return Default;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return Default;
        v = v * 10 + (t[i] - '0');
        // The magnitude is checked after each digit, so "2147483648" gives Default instead of
        // overflowing. The same check rejects "-2147483648", whose magnitude is over the limit.
        if (v > 2147483647LL) return Default;
    }
    return static_cast<int>(negative ? -v : v);
}

// ("Quotes\", "\Auto\x.dbf") gives "Quotes/Auto/x.dbf": the slashes are turned forward, the
// leading slashes of Name are dropped, and exactly one separator joins the two parts.
std::string JoinPath(const std::string& Folder, const std::string& Name) {
    std::string f = Folder;
    for (char& c : f)
        if (c == '\\') c = '/';
    std::string n = Name;
    for (char& c : n)
        if (c == '\\') c = '/';
    while (!n.empty() && n.front() == '/') n.erase(0, 1);
    // An empty Folder yields Name alone, with no leading slash.
    if (f.empty()) return n;
    if (f.back() != '/') f += '/';
    return f + n;
}

}  // namespace ldr

namespace {
// Memo, binary and picture columns are never report fields.
bool IsReportColumn(const TFieldInfo& Column) {
    return Column.FType != 'M' && Column.FType != 'B' && Column.FType != 'G';
}

// A field's type, width and decimals as its table stores them; float columns read as numbers.
void DescribeFromColumn(TLdrField& Field, const TFieldInfo& Column) {
    Field.Type = Column.FType == 'F' ? 'N' : Column.FType;
    Field.Width = Column.FLen;
    Field.Decimals = Column.FDec;
}
}  // namespace

TLdrFolders TLdrFolders::ForAppPath(const std::string& AppPath) {
    TLdrFolders f;
    f.AppPath = IncludeTrailingPathDelimiter(NormalizePath(AppPath));
    f.QueryPath = f.AppPath + "Query/";
    // LocatePath resolves the letter case of the name before FileExists tests it, so any spelling
    // of the file switches to the "TS/" query folder.
    if (FileExists(LocatePath(f.AppPath + "Brennick.exe"))) f.QueryPath += "TS/";
    f.DataPath = f.AppPath + "Data/";
    f.QuotePath = f.DataPath + "Quotes/";
    return f;
}

// A Picklist of 0 skips the lookup; a lookup that returns null also gives false.
bool TLdrField::IsRangeField(TLdrPickListManager& PickLists) const {
    if (Type == 'N' || Type == 'D') return true;
    const TLdrPickList* list = Picklist ? PickLists.GetPickList(Picklist) : nullptr;
    return list && list->HasSortValues;
}

// Returns the first match in field order. SubName must match too, so with the default empty
// SubName a field defined with a SubName is not found by its Name alone.
TLdrField* TLdrTable::FindField(const std::string& FieldName, const std::string& FieldSubName) const {
    for (const auto& f : Fields)
        if (SameText(f->Name, FieldName) && SameText(f->SubName, FieldSubName)) return f.get();
    return nullptr;
}

TLdrField* TLdrTable::FindMissingField(const std::string& FieldName, const std::string& FieldSubName) const {
    for (const auto& f : MissingFields)
        if (SameText(f->Name, FieldName) && SameText(f->SubName, FieldSubName)) return f.get();
    return nullptr;
}

TLdrField* TLdrTable::DefaultSortField() const {
    TLdrField* found = nullptr;
    for (const auto& f : Fields)
        if (f->DefaultSort) found = f.get();
    return found;
}

// An open table answers from its live field list. A closed one answers from Columns, which hold
// the header's upper-case names, so the name is upper-cased first. Gives 0 when there is no table
// or no such name.
int TLdrTable::FieldWidth(const std::string& FieldName) const {
    if (!Table) return 0;
    if (Table->Active()) {
        TFieldInfo* info = Table->GetFieldInfoByName(FieldName);
        return info ? info->FLen : 0;
    }
    const std::string name = UpperAscii(FieldName);
    for (const TColumn& c : Columns)
        if (c.Name == name) return c.Width;
    return 0;
}

// Opens only on the first call; later calls find the table active and return it at once. A field
// whose column is gone, or is no longer a report column, keeps the description it got at load.
TCBTable* TLdrTable::Opened() {
    if (!Table || Table->Active()) return Table;
    Table->Open(TTableAccess::ReadOnly);
    // The fields were described from the file header when the definitions loaded; a
    // restructure since then may have changed a column, and the open table is what is read.
    for (const auto& f : Fields)
        if (const TFieldInfo* info = Table->GetFieldInfoByName(f->Name); info && IsReportColumn(*info))
            DescribeFromColumn(*f, *info);
    return Table;
}

// ---------------------------------------------------------------- configuration

namespace {
// Text of the first child element with that name, trimmed; empty when there is none, so a missing
// element and an empty one read alike to IntText and FlagText.
std::string Field(const pugi::xml_node& Node, const char* Name) {
    for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && ldr::NameIs(c.name(), Name)) return Trim(c.child_value());
    return {};
}

// Searches depth first for Category elements but never descends into one, so a Category nested
// inside another Category is not collected.
void CollectCategories(const pugi::xml_node& Node, std::vector<pugi::xml_node>& Out) {
    for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        if (ldr::NameIs(c.name(), "Category"))
            Out.push_back(c);
        else
            CollectCategories(c, Out);
    }
}
}  // namespace

// IsTessarin is reset first, so reloading after the file has gone leaves it false rather than at
// its earlier value.
void TLdrConfig::Load(const std::string& FileName) {
    IsTessarin = false;
    const auto file = LdrXmlFile(FileName);
    if (!file) return;
    IsTessarin = ldr::FlagText(Field(file->Root, "IsTessarin"));
}

// ---------------------------------------------------------------- output categories

void TLdrOutputCategories::Load(const std::string& FileName) {
    // The list is cleared before the file is looked up, so a missing file throws with no
    // categories left.
    Items.clear();
    const auto file = LdrXmlFile(FileName);
    if (!file) throw ELdrError("Definition file " + FileName + " not found");
    std::vector<pugi::xml_node> nodes;
    CollectCategories(file->Root, nodes);
    for (const pugi::xml_node& n : nodes) {
        auto c = std::make_unique<TLdrOutputCategory>();
        c->ID = ldr::IntText(Field(n, "ID"));
        c->Title = Field(n, "Title");
        c->Required = ldr::FlagText(Field(n, "Required"));
        c->ParentID = ldr::IntText(Field(n, "ParentID"));
        // A required category starts enabled whatever its Enabled element says.
        c->Enabled = ldr::FlagText(Field(n, "Enabled")) || c->Required;
        Items.push_back(std::move(c));
    }
    // A required category keeps its parents on.
    for (const auto& c : Items)
        if (c->Required) EnableChain(c->ID, 0);
}

TLdrOutputCategory* TLdrOutputCategories::Find(int ID) const {
    for (const auto& c : Items)
        if (c->ID == ID) return c.get();
    return nullptr;
}

bool TLdrOutputCategories::IsEnabled(int ID) const {
    const TLdrOutputCategory* c = Find(ID);
    return c && c->Enabled;
}

// Depth guards against a definition whose parent chain loops.
void TLdrOutputCategories::EnableChain(int ID, int Depth) {
    TLdrOutputCategory* c = Find(ID);
    // Depth stops the walk after 65 steps. An unknown parent ID also ends the chain there.
    if (!c || Depth > 64) return;
    c->Enabled = true;
    // A ParentID of 0 marks a top category. A category naming itself as parent would recurse until
    // the Depth limit, so that case ends here too.
    if (c->ParentID != 0 && c->ParentID != c->ID) EnableChain(c->ParentID, Depth + 1);
}

void TLdrOutputCategories::SetEnabled(int ID, bool Enabled) {
    TLdrOutputCategory* c = Find(ID);
    if (!c) return;
    // Asking to disable a required category is treated as enabling it, and its parents are enabled
    // with it.
    if (Enabled || c->Required) {
        EnableChain(ID, 0);
        return;
    }
    // Off, with everything below it; required categories below stay on.
    std::vector<int> pending{ID};
    // seen keeps a loop in the ParentIDs from visiting a category twice; pending is used as a
    // stack, so the order of the walk does not matter.
    std::vector<int> seen;
    while (!pending.empty()) {
        const int id = pending.back();
        pending.pop_back();
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
        seen.push_back(id);
        if (TLdrOutputCategory* x = Find(id); x && !x->Required) x->Enabled = false;
        for (const auto& child : Items)
            if (child->ParentID == id && child->ID != id) pending.push_back(child->ID);
    }
    // The walk may have switched off a parent of a required category, so every required chain is
    // enabled again afterwards. With 3 required under 2 under 1, disabling 1 first turns off 1 and
    // 2, and then this loop turns 3, 2 and 1 back on.
    for (const auto& x : Items)
        if (x->Required) EnableChain(x->ID, 0);
}

void TLdrOutputCategories::DisableAllButRequired() {
    for (const auto& c : Items) c->Enabled = false;
    for (const auto& c : Items)
        if (c->Required) EnableChain(c->ID, 0);
}

// ---------------------------------------------------------------- definitions

namespace {

// Only the first element with the name counts; later ones are ignored.
pugi::xml_node Child(const pugi::xml_node& Node, const char* Name) {
    for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && ldr::NameIs(c.name(), Name)) return c;
    return {};
}

// All element children with the name, in document order, letter case ignored.
std::vector<pugi::xml_node> Children(const pugi::xml_node& Node, const char* Name) {
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && ldr::NameIs(c.name(), Name)) out.push_back(c);
    return out;
}

// A field item of a table's definition file, not yet tied to its table.
TLdrField FieldItem(const pugi::xml_node& n) {
    // Type, Width, Decimals and Table keep their defaults here; LoadTableFields fills them from
    // the table's columns.
    TLdrField f;
    f.Name = Field(n, "Name");
    f.SubName = Field(n, "SubName");
    f.Title = Field(n, "Title");
    f.Search = ldr::FlagText(Field(n, "Search"));
    f.Output = ldr::FlagText(Field(n, "Output"));
    f.Sort = ldr::FlagText(Field(n, "Sort"));
    f.DefaultSort = ldr::FlagText(Field(n, "DefaultSort"));
    f.Picklist = ldr::IntText(Field(n, "Picklist"));
    f.SmallResultsIndex = ldr::IntText(Field(n, "SmallResultsIndex"));
    f.TotalOnReport = ldr::FlagText(Field(n, "TotalOnReport"));
    f.NotTranslated = ldr::FlagText(Field(n, "NotTranslated"));
    // Unlike the other settings, OnMissing is not trimmed. When the element is absent, it keeps
    // its default of one space.
    if (pugi::xml_node m = Child(n, "OnMissing")) f.OnMissing = m.child_value();
    if (pugi::xml_node o = Child(n, "OtherField")) {
        f.OtherFieldName = Field(o, "Name");
        f.OtherFieldValue = Field(o, "Value");
    }
    f.ConditionType = ldr::IntText(Field(n, "ConditionType"));
    return f;
}

// Drops every slash and backslash, not only the outer ones, then trims and upper-cases. "\Auto\"
// and "auto" both give "AUTO", "\" and "" both give "" for the root, and "A/B" matches "AB".
std::string FolderKey(const std::string& Folder) {
    std::string s;
    for (char c : Folder)
        if (c != '\\' && c != '/') s += c;
    return UpperCase(Trim(s));
}

}  // namespace

TLdrDefinitions::TLdrDefinitions(const TLdrFolders& Folders, TCBDatabase* DB, TLdrPickListManager* PickLists)
    : FFolders(Folders), FDB(DB), FPickLists(PickLists) {
    // Each non-empty folder gets a normalized form with a trailing delimiter, so later code can
    // append file names directly. UserQueryPath is left as it was given.
    for (std::string* p : {&FFolders.AppPath, &FFolders.QueryPath, &FFolders.DataPath, &FFolders.QuotePath})
        if (!p->empty()) *p = IncludeTrailingPathDelimiter(NormalizePath(*p));
}

TLdrDefinitions::~TLdrDefinitions() = default;

void TLdrDefinitions::LoadDefinitions() {
    // A throw from LoadStructure stops here, so the output categories are not loaded again.
    LoadConfig();
    LoadStructure();
    LoadOutputCategories();
}

void TLdrDefinitions::LoadConfig() { FConfig.Load(FFolders.QueryPath + "config.xml"); }

void TLdrDefinitions::LoadOutputCategories() { FOutputCategories.Load(FFolders.QueryPath + "output.xml"); }

// A folder of structure.xml as the file gives it: its tables' settings (not yet tied to any
// report's definitions) and its sub-folders.
struct TLdrFolderItem {
    std::string Name;
    std::vector<TLdrTable> Tables;  // settings only: no fields, file or folder
    std::vector<TLdrFolderItem> Folders;
};

namespace {
// The recursion mirrors the nesting of Folder elements. A folder's tables are read before its
// sub-folders, and LoadFolder keeps that order in FTables.
TLdrFolderItem FolderItem(const pugi::xml_node& e) {
    TLdrFolderItem folder;
    folder.Name = Field(e, "Name");
    for (const pugi::xml_node& t : Children(e, "Table")) {
        TLdrTable& x = folder.Tables.emplace_back();
        x.Name = Field(t, "Name");
        x.ID = ldr::IntText(Field(t, "ID"));
        x.ParentID = ldr::IntText(Field(t, "ParentID"));
        x.Title = Field(t, "Title");
        x.Description = Field(t, "Description");
        x.Tier = ldr::IntText(Field(t, "Tier"));
        x.SeekOrder = ldr::IntText(Field(t, "SeekOrder"));
        x.KeyField = Field(t, "KeyField");
        x.ParentKeyField = Field(t, "ParentKeyField");
        x.Tag = Field(t, "Tag");
        x.ParentTag = Field(t, "ParentTag");
        x.SuccessOnAny = ldr::FlagText(Field(t, "SuccessOnAny"));
        x.Iterative = ldr::FlagText(Field(t, "Iterative"));
        x.OutputCategory = ldr::IntText(Field(t, "OutputCategory"));
        x.OneQueryMax = ldr::FlagText(Field(t, "OneQueryMax"));
    }
    for (const pugi::xml_node& f : Children(e, "Folder")) folder.Folders.push_back(FolderItem(f));
    return folder;
}
}  // namespace

void TLdrDefinitions::LoadStructure() {
    // Tables and the tree are dropped before the file is read, so a failed load leaves no tables
    // rather than the previous ones.
    FTables.clear();
    FRoot.reset();
    const auto file = LdrXmlFile(FFolders.QueryPath + "structure.xml");
    if (!file) throw ELdrError("Definition file " + FFolders.QueryPath + "structure.xml not found");
    pugi::xml_node root = Child(file->Root, "RootFolder");
    if (!root) throw ELdrError("Definition file " + file->Located + " has no RootFolder");
    // The tree as the file gives it, read once for as long as the file is kept.
    const auto tree = file->Derived<TLdrFolderItem>([&root] { return FolderItem(root); });
    FRoot = std::make_unique<TLdrFolder>();
    LoadFolder(*FRoot, *tree);
}

void TLdrDefinitions::LoadFolder(TLdrFolder& Folder, const TLdrFolderItem& Item) {
    Folder.Name = Item.Name;
    for (const TLdrTable& t : Item.Tables) {
        auto table = std::make_unique<TLdrTable>();
        TLdrTable& x = *table;
        x.Folder = &Folder;
        x.Name = t.Name;
        x.ID = t.ID;
        x.ParentID = t.ParentID;
        x.Title = t.Title;
        x.Description = t.Description;
        x.Tier = t.Tier;
        x.SeekOrder = t.SeekOrder;
        x.KeyField = t.KeyField;
        x.ParentKeyField = t.ParentKeyField;
        x.Tag = t.Tag;
        x.ParentTag = t.ParentTag;
        x.SuccessOnAny = t.SuccessOnAny;
        x.Iterative = t.Iterative;
        x.OutputCategory = t.OutputCategory;
        x.OneQueryMax = t.OneQueryMax;
        // Checked before OpenTable, which would otherwise look for a file named just ".dbf". Until
        // the table is pushed, the local unique_ptr owns it, so a throw frees it.
        if (x.Name.empty()) throw ELdrError("A table of the structure has no Name");
        LoadTableFields(x, OpenTable(x));
        // FTables only lists the tables; ownership passes to the folder tree on the next line.
        FTables.push_back(table.get());
        Folder.Tables.push_back(std::move(table));
    }
    for (const TLdrFolderItem& f : Item.Folders) {
        auto sub = std::make_unique<TLdrFolder>();
        sub->Parent = &Folder;
        LoadFolder(*sub, f);
        Folder.Folders.push_back(std::move(sub));
    }
}

std::vector<TFieldInfo> TLdrDefinitions::OpenTable(TLdrTable& Table) {
    // The table's folder is QuotePath joined with its folder's Name; an empty Name puts the file
    // directly in QuotePath.
    const std::string dir = IncludeTrailingPathDelimiter(ldr::JoinPath(FFolders.QuotePath, Table.Folder->Name));
    const std::string name = Table.Name + ".dbf";
    Table.FileName = dir + name;
    // These are reset first, so without a database or a file the table has no TCBTable and no
    // columns, and LoadTableFields then drops all of its fields.
    Table.Table = nullptr;
    Table.Columns.clear();
    // Found ignoring letter case once: the folder is searched for each spelling looked up.
    std::string file;
    if (!FDB || !LdrTableFile(Table.FileName, file, nullptr)) return {};
    int32_t alias = 0;
    // A table the database already has under this name and folder is reused through its alias;
    // otherwise AddTable registers it and sets the alias.
    TCBTable* t =
        FDB->TableAvailable(name, dir, alias) ? FDB->GetTableByAlias(alias) : FDB->AddTable(name, dir, false, alias);
    Table.Table = t;
    // Opening a table opens its index and memo file too; its columns need only its header.
    // A header that cannot be read is opened whole, which names what is wrong with it.
    std::vector<TFieldInfo> header;
    if (!t->Active()) try {
            std::string found;
            std::shared_ptr<const std::vector<TFieldInfo>> columns;
            // The file is passed as already located, so the second lookup stats it without
            // searching the folder again. If ReadTableFieldList throws, header stays empty.
            if (LdrTableFile(file, found, &columns)) header = *columns;
        } catch (const ECBDBError&) {
            t->Open(TTableAccess::ReadOnly);
        }
    // Reached when the table was already open, or when a failed header read forced it open; in
    // both cases header is still empty and is filled from the open table.
    if (t->Active())
        for (const auto& f : t->FieldList()) header.push_back(*f);
    Table.Columns.reserve(header.size());
    for (const TFieldInfo& f : header) Table.Columns.push_back({f.FName, f.FLen});
    return header;
}

void TLdrDefinitions::LoadTableFields(TLdrTable& Table, const std::vector<TFieldInfo>& Columns) {
    // The field list lives at QueryPath + "def/<folder>/<table>.xml"; for the root folder's empty
    // Name, JoinPath puts it directly under "def/".
    const std::string name =
        ldr::JoinPath(ldr::JoinPath(FFolders.QueryPath + "def", Table.Folder->Name), Table.Name + ".xml");
    const auto file = LdrXmlFile(name);
    // The message names the spelling LocatePath resolves, not the one asked for.
    if (!file) throw ELdrError("Definition file " + LocatePath(name) + " not found");
    // By name as TCBTable::GetFieldInfoByName finds a field.
    auto column = [&Columns](const std::string& Name) -> const TFieldInfo* {
        const std::string u = UpperAscii(Name);
        for (const TFieldInfo& c : Columns)
            if (c.FName == u) return &c;
        return nullptr;
    };
    // The items as the file gives them, read once for as long as the file is kept.
    const auto items = file->Derived<std::vector<TLdrField>>([&file] {
        std::vector<TLdrField> out;
        for (const pugi::xml_node& n : Children(file->Root, "FieldItem")) out.push_back(FieldItem(n));
        return out;
    });
    // Each kept item is copied, so tying a field to this table never changes the shared parsed
    // list.
    for (const TLdrField& item : *items) {
        auto f = std::make_unique<TLdrField>(item);
        f->Table = &Table;
        // The pick-list check runs before the table check, so an undefined pick list fails the
        // load even for a table whose file is missing.
        if (f->Picklist != 0 && !FPickLists->Exists(f->Picklist))
            throw ELdrError("Pick list " + std::to_string(f->Picklist) + " of field " + f->Name + " (" + Table.Name +
                            ") is not defined in picklists.xml");
        // Type, width and decimals come from the table; a column the table lacks (an older
        // table, or a missing file) drops the field.
        if (!Table.Table) continue;
        const TFieldInfo* info = column(f->Name);
        if (!info) {
            Table.MissingFields.push_back(std::move(f));
            continue;
        }
        // Memo, binary and picture columns drop the field without listing it in MissingFields.
        if (!IsReportColumn(*info)) continue;
        DescribeFromColumn(*f, *info);
        // A field whose OtherFieldName names a column the table lacks is dropped too, also without
        // an entry in MissingFields.
        if (!f->OtherFieldName.empty() && !column(f->OtherFieldName)) continue;
        Table.Fields.push_back(std::move(f));
    }
}

std::vector<TLdrTable*> TLdrDefinitions::TableOrder() const {
    std::vector<TLdrTable*> order = FTables;
    // stable_sort keeps load order among equal SeekOrders. Since the comparison is on text, -1
    // sorts before 0, because '-' precedes the digits.
    std::stable_sort(order.begin(), order.end(), [](const TLdrTable* a, const TLdrTable* b) {
        return UpperCase(a->SeekOrderText()) < UpperCase(b->SeekOrderText());
    });
    return order;
}

// A linear scan: when two folders reduce to the same key, the first table in load order wins.
TLdrTable* TLdrDefinitions::FindTable(const std::string& Folder, const std::string& Name) const {
    const std::string key = FolderKey(Folder);
    for (TLdrTable* t : FTables)
        if (FolderKey(t->Folder->Name) == key && SameText(t->Name, Name)) return t;
    return nullptr;
}

TLdrTable* TLdrDefinitions::FindTableByID(int ID) const {
    for (TLdrTable* t : FTables)
        if (t->ID == ID) return t;
    return nullptr;
}

// Matches by folder name, table name, field name and sub-name, never by pointer, so F may come
// from other definitions. A null F, a field without a table, or no match gives nullptr.
TLdrField* TLdrDefinitions::MapField(const TLdrField* F) const {
    if (!F || !F->Table) return nullptr;
    TLdrTable* t = FindTable(F->Table->Folder->Name, F->Table->Name);
    return t ? t->FindField(F->Name, F->SubName) : nullptr;
}
