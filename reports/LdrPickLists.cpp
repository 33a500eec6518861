/*
 * Turns the numbered pick-list definitions of picklists.xml into TLdrPickList objects and answers
 * key/title lookups against them. TLdrPickListManager reads and indexes the definition file once,
 * on the first call that needs it. A list is built on its first GetPickList call and kept in
 * FLists. Its items come from the definition's own Items, then from the state table, a read-only
 * dBASE table or an outside XML file, depending on Source. Each list sorts its titles and indexes
 * its keys lazily, on the first call that needs them.
 */
#include "reports/LdrPickLists.h"

#include "platform/Collation.h"

#include <algorithm>
#include <cmath>

#include <pugixml.hpp>

#include "foundation/GenRoutines.h"
#include "foundation/kvyXMLDoc.h"
#include "platform/Paths.h"
#include "reports/LdrDefs.h"
#include "tables/Cbdb.h"
#include "tables/TableLease.h"

namespace {

// Returns the first element child whose name matches by NameIs; text, comment and other
// non-element nodes are skipped. A null node means no match, and callers test that.
pugi::xml_node Child(const pugi::xml_node& Node, const std::string& Name) {
    for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && ldr::NameIs(c.name(), Name.c_str())) return c;
    return {};
}

// A missing child and an empty one both give the empty text, so callers cannot tell them apart.
std::string Field(const pugi::xml_node& Node, const std::string& Name) {
    pugi::xml_node c = Child(Node, Name);
    return c ? Trim(c.child_value()) : std::string();
}

// A child path "A/B/C" below Node (empty path: Node itself).
pugi::xml_node ChildPath(pugi::xml_node Node, const std::string& Path) {
    std::vector<std::string> parts;
    // Backslashes are turned into slashes first, so "A\B" and "A/B" walk the same path.
    SplitByDelimiter(ReplaceAllText("/", "\\", Path), "/", &parts);
    for (const std::string& p : parts) {
        // Empty segments are skipped, so "A//B" or a trailing "/" still works.
        if (Trim(p).empty()) continue;
        Node = Child(Node, Trim(p));
        if (!Node) return {};
    }
    return Node;
}

std::string PathText(const pugi::xml_node& Node, const std::string& Path) {
    pugi::xml_node n = ChildPath(Node, Path);
    return n ? Trim(n.text().get()) : std::string();
}

}  // namespace

// ---------------------------------------------------------------- one list

void TLdrPickList::AddItem(const TLdrPickListItem& Item) {
    // FTitles mirrors Items in the order added; Titles() sorts the mirror later, never Items.
    Items.push_back(Item);
    FTitles.push_back(Item.Title);
    FTitlesInOrder = false;
}

const std::vector<std::string>& TLdrPickList::Titles() const {
    // The flag is set even when SortStrings is off, so the check costs nothing on later calls. The
    // stable sort keeps equal names in the order added.
    if (!FTitlesInOrder && SortStrings)
        std::stable_sort(FTitles.begin(), FTitles.end(),
                         [](const std::string& a, const std::string& b) { return CompareNames(a, b) < 0; });
    FTitlesInOrder = true;
    return FTitles;
}

const TLdrPickListItem* TLdrPickList::FindByTitle(const std::string& Title) const {
    // The exact pass runs first, so an exact spelling wins over an earlier item that only differs
    // in letter case.
    for (const auto& i : Items)
        if (i.Title == Title) return &i;
    for (const auto& i : Items)
        if (SameText(i.Title, Title)) return &i;
    return nullptr;
}

void TLdrPickList::IndexKeys() const {
    // The index is rebuilt whenever the item count differs from the count at the last build, so
    // items added after a lookup are picked up.
    if (FIndexed == Items.size()) return;
    FByKey.clear();
    // emplace keeps the first item of a repeated key, so FindByKey gives the earliest one.
    for (size_t i = 0; i < Items.size(); ++i) FByKey.emplace(Items[i].Key, i);
    FIndexed = Items.size();
}

const TLdrPickListItem* TLdrPickList::FindByKey(const std::string& Key) const {
    IndexKeys();
    auto it = FByKey.find(Key);
    return it == FByKey.end() ? nullptr : &Items[it->second];
}

std::string TLdrPickList::TitleToKey(const std::string& Title) const {
    if (const TLdrPickListItem* i = FindByTitle(Title)) return i->Key;
    return CanDefy ? Title : std::string();
}

std::string TLdrPickList::KeyToTitle(const std::string& Key) const {
    if (const TLdrPickListItem* i = FindByKey(Key)) return i->Title;
    if (CanDefy) return Key;  // a list that allows outside values shows them as they are
    // No code (empty or zero) shows blank; any other code without a title shows itself, so
    // different untitled codes stay apart in groups and their totals.
    const std::string code = Trim(Key);
    // A code counts as zero only when it is not empty and holds nothing but the characters 0 . -
    // +. For example "0", "00", "-0.0" and "+0" give blank, while "007" shows as "007".
    bool zero = !code.empty();
    for (char c : code)
        if (c != '0' && c != '.' && c != '-' && c != '+') zero = false;
    return code.empty() || zero ? std::string() : code;
}

int TLdrPickList::SortValueOf(const std::string& Key) const {
    const TLdrPickListItem* i = FindByKey(Key);
    return i ? i->SortValue : 0;
}

// ---------------------------------------------------------------- the manager

struct TLdrPickListManager::TFile {
    // Doc owns the parsed tree; the nodes in ByID point into it, so TFile must outlive them.
    TkvyXMLDocument Doc;
    // Each list's definition by its ID (the first of an ID), found once: every report's
    // fields ask for their lists.
    std::unordered_map<int, pugi::xml_node> ByID;
    pugi::xml_node Find(int n) const {
        const auto it = ByID.find(n);
        return it == ByID.end() ? pugi::xml_node() : it->second;
    }
};

TLdrPickListManager::TLdrPickListManager(TCBDatabase* DB, const std::string& DataPath, const std::string& QueryPath,
                                         const std::string& ProgramFolder)
    : FDB(DB),
      FDataPath(IncludeTrailingPathDelimiter(DataPath)),
      FQueryPath(IncludeTrailingPathDelimiter(QueryPath)),
      FProgramFolder(IncludeTrailingPathDelimiter(ProgramFolder)) {}

TLdrPickListManager::~TLdrPickListManager() = default;

void TLdrPickListManager::LoadFile() {
    // The file is read at most once; later edits to picklists.xml are not seen by this manager.
    if (FFile) return;
    const std::string name = LocatePath(FQueryPath + "picklists.xml");
    if (!FileExists(name)) throw ELdrError("Definition file " + FQueryPath + "picklists.xml not found");
    auto file = std::make_unique<TFile>();
    file->Doc.LoadFile(name);
    // emplace keeps the first definition of a repeated ID.
    for (pugi::xml_node c = file->Doc.DocumentElement()->DomNode().first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && ldr::NameIs(c.name(), "Picklist"))
            file->ByID.emplace(ldr::IntText(Field(c, "ID"), -1), c);
    // FFile is assigned only after the index is built. If loading throws, nothing is cached and
    // the next call tries again.
    FFile = std::move(file);
}

bool TLdrPickListManager::Exists(int n) {
    if (n == 0) return false;
    // A list that is already built answers without touching the file.
    if (FLists.count(n)) return true;
    LoadFile();
    return static_cast<bool>(FFile->Find(n));
}

TLdrPickList* TLdrPickListManager::GetPickList(int n) {
    if (n == 0) return nullptr;
    if (auto it = FLists.find(n); it != FLists.end()) return it->second.get();
    LoadFile();
    const pugi::xml_node def = FFile->Find(n);
    if (!def) return nullptr;

    auto list = std::make_unique<TLdrPickList>();
    TLdrPickList& l = *list;
    l.ID = n;
    l.Ident = Field(def, "Ident");
    l.Source = ldr::IntText(Field(def, "Source"));
    l.Path = Field(def, "Path");
    l.Filename = Field(def, "Filename");
    l.KeyField = Field(def, "KeyField");
    l.DBField = Field(def, "DBField");
    l.TitleField = Field(def, "TitleField");
    l.Tag = Field(def, "Tag");
    l.Seek = Field(def, "Seek");
    l.UseAll = ldr::FlagText(Field(def, "UseAll"));
    l.CanDefy = ldr::FlagText(Field(def, "CanDefy"));
    l.NoMulti = ldr::IntText(Field(def, "NoMulti"));
    l.HasSortValues = ldr::FlagText(Field(def, "HasSortValues"));
    l.SortStrings = ldr::FlagText(Field(def, "SortStrings"));

    // The definition's own items always come first; items from the source are appended after them.
    if (pugi::xml_node items = Child(def, "Items")) {
        for (pugi::xml_node i = items.first_child(); i; i = i.next_sibling()) {
            if (i.type() != pugi::node_element || !SameText(i.name(), "Item")) continue;
            TLdrPickListItem item;
            item.Title = Field(i, "Title");
            item.Key = Field(i, "Key");
            if (l.HasSortValues) item.SortValue = ldr::IntText(Field(i, "SortValue"), -1);
            l.AddItem(item);
        }
    }
    switch (l.Source) {
        case psStates:
            // State entries use the code as both title and key.
            for (const TStateEntry& s : StateTable) l.AddItem({s.Code, s.Code, -1});
            break;
        case psTable:
            LoadTableItems(l);
            break;
        case psExternalXML:
            LoadExternalItems(l, Child(def, "ExternalListDef"));
            break;
        default:
            break;
    }
    TLdrPickList* result = list.get();
    // Only lists whose definition exists are cached. Asking again for an undefined number searches
    // ByID again, but never reloads the file.
    FLists[n] = std::move(list);
    return result;
}

void TLdrPickListManager::LoadTableItems(TLdrPickList& List) {
    // Without a database or a table file, the list keeps only the items from its definition.
    if (!FDB) return;
    const std::string folder = ldr::JoinPath(FDataPath, List.Path);
    const std::string dir = IncludeTrailingPathDelimiter(folder);
    if (!FileExists(LocatePath(dir + List.Filename))) return;  // the list keeps its own items
    TTableLease t(*FDB, List.Filename, dir, TTableAccess::ReadOnly);
    TFieldInfo* keyInfo = t->GetFieldInfoByName(List.DBField);
    if (!keyInfo)
        throw ELdrError("Pick list " + std::to_string(List.ID) + ": field " + List.DBField + " not found in " +
                        List.Filename);
    auto add = [&] {
        if (t->RecordDeleted()) return;
        TLdrPickListItem item;
        item.Title = Trim(t->GetStringField(List.TitleField));
        // Numeric keys ('N' or 'F' fields) are rounded to whole-number text, so 12.0 gives "12"
        // and 2.5 gives "3" (llround rounds halves away from zero). The keys then match codes
        // stored as integers.
        if (keyInfo->FType == 'N' || keyInfo->FType == 'F')
            item.Key = std::to_string(static_cast<long long>(std::llround(t->GetFloatField(List.DBField))));
        else
            item.Key = Trim(t->GetStringField(List.DBField));
        List.AddItem(item);
    };
    if (List.UseAll) {
        // The sort order is cleared so every record is read, not just those reachable through a
        // tag.
        t->SetSortOrder("");
        for (t->First(); !t->Eof(); t->Next()) add();
        return;
    }
    // The seek text is padded to the width of the KeyField. With no such field the width is 0.
    const int width = [&] {
        TFieldInfo* k = t->GetFieldInfoByName(List.KeyField);
        return k ? k->FLen : 0;
    }();
    const std::string key = PadRight(List.Seek, width);
    // Reading continues while SeekNext still finds records that match the key. It stops at the
    // first record that does not match.
    for (bool ok = t->Seek(key, List.Tag); ok; ok = t->SeekNext(key)) add();
}

void TLdrPickListManager::LoadExternalItems(TLdrPickList& List, const pugi::xml_node& Def) {
    if (!Def) return;
    std::string file = Field(Def, "File");
    // "%APP_PATH%" in the file name is replaced by the program folder, which already ends in a
    // delimiter.
    file = ReplaceAllText(FProgramFolder, "%APP_PATH%", file);
    file = LocatePath(file);
    if (!FileExists(file)) return;
    TkvyXMLDocument doc;
    doc.LoadFile(file);
    pugi::xml_node root = doc.DocumentElement()->DomNode();
    // An empty AggrPath leaves the root itself as the aggregate node.
    pugi::xml_node aggr = ChildPath(root, Field(Def, "AggrPath"));
    if (!aggr) return;
    const std::string parentPath = Field(Def, "ParentPath");
    const std::string identPath = Field(Def, "ParentIdentPath");
    const std::string identValue = Field(Def, "ParentIdentValue");
    pugi::xml_node parent;
    // With no ParentPath the aggregate node holds the items directly. Otherwise the first
    // ParentPath child is used whose ident text equals ParentIdentValue. When no ident path is
    // given, the first ParentPath child is used.
    if (parentPath.empty()) {
        parent = aggr;
    } else {
        for (pugi::xml_node c = aggr.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element || !ldr::NameIs(c.name(), parentPath.c_str())) continue;
            if (identPath.empty() || PathText(c, identPath) == identValue) {
                parent = c;
                break;
            }
        }
    }
    if (!parent) return;
    const std::string itemPath = Field(Def, "ItemPath");
    const std::string captionPath = Field(Def, "ItemCaptionPath");
    const std::string keyPath = Field(Def, "ItemKeyPath");
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element || !ldr::NameIs(c.name(), itemPath.c_str())) continue;
        // Items with a missing caption or key path get empty text for it rather than being
        // skipped.
        List.AddItem({PathText(c, captionPath), PathText(c, keyPath), -1});
    }
}

std::string TLdrPickListManager::TitleToKey(int n, const std::string& Title) {
    TLdrPickList* l = GetPickList(n);
    // An undefined list passes the value through unchanged, unlike a list's own TitleToKey.
    return l ? l->TitleToKey(Title) : Title;
}

std::string TLdrPickListManager::KeyToTitle(int n, const std::string& Key) {
    TLdrPickList* l = GetPickList(n);
    return l ? l->KeyToTitle(Key) : Key;
}

void TLdrPickListManager::CopyToStrings(int n, std::vector<std::string>& Strings) {
    Strings.clear();
    // The titles are copied, so the caller's vector does not follow later changes to the list.
    if (TLdrPickList* l = GetPickList(n)) Strings = l->Titles();
}
