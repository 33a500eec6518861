#include "reports/LdrDefs.h"

#include <algorithm>

#include <pugixml.hpp>

#include "foundation/GenRoutines.h"
#include "foundation/kvyXMLDoc.h"
#include "platform/Paths.h"
#include "reports/LdrPickLists.h"
#include "tables/Cbdb.h"

namespace ldr {

bool FlagText(const std::string& Text) { return IntText(Text, 0) == 1; }

int IntText(const std::string& Text, int Default) {
    const std::string t = Trim(Text);
    if (t.empty()) return Default;
    size_t i = 0;
    bool negative = false;
    if (t[0] == '-' || t[0] == '+') {
        negative = t[0] == '-';
        i = 1;
    }
    if (i >= t.size()) return Default;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return Default;
        v = v * 10 + (t[i] - '0');
        if (v > 2147483647LL) return Default;
    }
    return static_cast<int>(negative ? -v : v);
}

std::string JoinPath(const std::string& Folder, const std::string& Name) {
    std::string f = Folder;
    for (char& c : f)
        if (c == '\\') c = '/';
    std::string n = Name;
    for (char& c : n)
        if (c == '\\') c = '/';
    while (!n.empty() && n.front() == '/') n.erase(0, 1);
    if (f.empty()) return n;
    if (f.back() != '/') f += '/';
    return f + n;
}

}  // namespace ldr

TLdrFolders TLdrFolders::ForAppPath(const std::string& AppPath) {
    TLdrFolders f;
    f.AppPath = IncludeTrailingPathDelimiter(NormalizePath(AppPath));
    f.QueryPath = f.AppPath + "Query/";
    if (FileExists(LocatePath(f.AppPath + "Brennick.exe"))) f.QueryPath += "TS/";
    f.DataPath = f.AppPath + "Data/";
    f.QuotePath = f.DataPath + "Quotes/";
    return f;
}

bool TLdrField::IsRangeField(TLdrPickListManager& PickLists) const {
    if (Type == 'N' || Type == 'D') return true;
    const TLdrPickList* list = Picklist ? PickLists.GetPickList(Picklist) : nullptr;
    return list && list->HasSortValues;
}

TLdrField* TLdrTable::FindField(const std::string& FieldName, const std::string& FieldSubName) const {
    for (const auto& f : Fields)
        if (SameText(f->Name, FieldName) && SameText(f->SubName, FieldSubName)) return f.get();
    return nullptr;
}

TLdrField* TLdrTable::DefaultSortField() const {
    TLdrField* found = nullptr;
    for (const auto& f : Fields)
        if (f->DefaultSort) found = f.get();
    return found;
}

int TLdrTable::FieldWidth(const std::string& FieldName) const {
    if (!Table) return 0;
    TFieldInfo* info = Table->GetFieldInfoByName(FieldName);
    return info ? info->FLen : 0;
}

// ---------------------------------------------------------------- configuration

namespace {
std::string Field(const pugi::xml_node& Node, const char* Name) {
    for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && SameText(c.name(), Name)) return Trim(c.child_value());
    return {};
}

void CollectCategories(const pugi::xml_node& Node, std::vector<pugi::xml_node>& Out) {
    for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        if (SameText(c.name(), "Category"))
            Out.push_back(c);
        else
            CollectCategories(c, Out);
    }
}
}  // namespace

void TLdrConfig::Load(const std::string& FileName) {
    IsTessarin = false;
    const std::string file = LocatePath(FileName);
    if (!FileExists(file)) return;
    TkvyXMLDocument doc;
    doc.LoadFile(file);
    IsTessarin = ldr::FlagText(Field(doc.DocumentElement()->DomNode(), "IsTessarin"));
}

// ---------------------------------------------------------------- output categories

void TLdrOutputCategories::Load(const std::string& FileName) {
    Items.clear();
    const std::string file = LocatePath(FileName);
    if (!FileExists(file)) throw ELdrError("Definition file " + FileName + " not found");
    TkvyXMLDocument doc;
    doc.LoadFile(file);
    std::vector<pugi::xml_node> nodes;
    CollectCategories(doc.DocumentElement()->DomNode(), nodes);
    for (const pugi::xml_node& n : nodes) {
        auto c = std::make_unique<TLdrOutputCategory>();
        c->ID = ldr::IntText(Field(n, "ID"));
        c->Title = Field(n, "Title");
        c->Required = ldr::FlagText(Field(n, "Required"));
        c->ParentID = ldr::IntText(Field(n, "ParentID"));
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
    if (!c || Depth > 64) return;
    c->Enabled = true;
    if (c->ParentID != 0 && c->ParentID != c->ID) EnableChain(c->ParentID, Depth + 1);
}

void TLdrOutputCategories::SetEnabled(int ID, bool Enabled) {
    TLdrOutputCategory* c = Find(ID);
    if (!c) return;
    if (Enabled || c->Required) {
        EnableChain(ID, 0);
        return;
    }
    // Off, with everything below it; required categories below stay on.
    std::vector<int> pending{ID};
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
    for (const auto& x : Items)
        if (x->Required) EnableChain(x->ID, 0);
}

void TLdrOutputCategories::DisableAllButRequired() {
    for (const auto& c : Items) c->Enabled = false;
    for (const auto& c : Items)
        if (c->Required) EnableChain(c->ID, 0);
}
