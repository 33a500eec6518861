/*
 * Stores key-value data in an XML or INI file behind one interface. TkvyDataStorage builds the
 * matching access object on first use from its storage type and name, checks path and item
 * arguments, and forwards each call. Both access classes keep a copy of the file in memory. They
 * apply each write, key deletion or section erase to that copy at once and also queue it. Flush
 * replays the queue onto the file as it is at that moment, and Load rereads the file and drops the
 * queue. The base access class throws EkvyAbstractError from every operation except the integer
 * FindValueNameByID.
 */
#include "foundation/kvyDataStorage.h"

#include <algorithm>

#include "foundation/AppObjs.h"
#include "foundation/GenRoutines.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/SharedFileLock.h"

// ---------------------------------------------------------------- the abstract access

void TkvyDataStorageAccess::Flush() { throw EkvyAbstractError(); }
void TkvyDataStorageAccess::Load() { throw EkvyAbstractError(); }
bool TkvyDataStorageAccess::PathExists(const std::string&) { throw EkvyAbstractError(); }
bool TkvyDataStorageAccess::ValueExists(const std::string&, const std::string&) { throw EkvyAbstractError(); }
void TkvyDataStorageAccess::DeleteKey(const std::string&, const std::string&) { throw EkvyAbstractError(); }
std::string TkvyDataStorageAccess::ReadData(const std::string&, const std::string&) { throw EkvyAbstractError(); }
void TkvyDataStorageAccess::WriteData(const std::string&, const std::string&, const std::string&, bool) {
    throw EkvyAbstractError();
}
std::string TkvyDataStorageAccess::ReadAttribute(const std::string&, const std::string&) { throw EkvyAbstractError(); }
void TkvyDataStorageAccess::WriteAttribute(const std::string&, const std::string&, const std::string&) {
    throw EkvyAbstractError();
}
void TkvyDataStorageAccess::GetValueNames(const std::string&, std::vector<std::string>*) { throw EkvyAbstractError(); }
void TkvyDataStorageAccess::GetValueNameDataPairs(const std::string&, std::vector<std::string>*) {
    throw EkvyAbstractError();
}
void TkvyDataStorageAccess::GetValues(const std::string&, std::vector<std::string>*) { throw EkvyAbstractError(); }
void TkvyDataStorageAccess::GetNestedValues(const std::string&, TkvyValuesList*) { throw EkvyAbstractError(); }
void TkvyDataStorageAccess::EraseSection(const std::string&) { throw EkvyAbstractError(); }
// The ID becomes decimal text, so overriding the string form is enough to serve both forms.
std::string TkvyDataStorageAccess::FindValueNameByID(const std::string& sPath, int nID) {
    return FindValueNameByID(sPath, std::to_string(nID));
}
std::string TkvyDataStorageAccess::FindValueNameByID(const std::string&, const std::string&) {
    throw EkvyAbstractError();
}
const std::vector<std::string>& TkvyDataStorageAccess::GetProcessingInstructions() { throw EkvyAbstractError(); }

// ---------------------------------------------------------------- XML files

namespace {
// Releases a wrapper handed out by the document when the scope ends.
struct TNodeHold {
    TkvyXMLDocument& Doc;
    // Null means nothing to release; setting it to null hands the wrapper elsewhere, as
    // DoEraseSection does before RemoveChild.
    TkvyXMLNode* Node;
    ~TNodeHold() {
        if (Node) Doc.ReleaseNode(Node);
    }
};

// Joins text and CDATA at every depth in document order, skipping comments and processing
// instructions; <a>x<b>y</b>z</a> gives "xyz".
std::string WholeText(pugi::xml_node Node) {
    std::string text;
    for (pugi::xml_node t = Node.first_child(); t; t = t.next_sibling()) {
        if (t.type() == pugi::node_pcdata || t.type() == pugi::node_cdata)
            text += t.value();
        else if (t.type() == pugi::node_element)
            text += WholeText(t);
    }
    return text;
}

// Each child element becomes a value named after its tag that holds its whole text. Its own
// children are added under the list that AddValue returns, so the tree is copied to any depth.
void AddNestedXml(pugi::xml_node Element, TkvyValuesList* oValues) {
    for (pugi::xml_node c = Element.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) AddNestedXml(c, oValues->AddValue(c.name(), WholeText(c)));
}
}  // namespace

// Only the file name is set here; the file is read on the first call that goes through
// EnsureLoaded.
TkvyXMLDataStorageAccess::TkvyXMLDataStorageAccess(const std::string& sStorageName)
    : TkvyDataStorageAccess(sStorageName) {
    FXmlDoc.SetFileName(sStorageName);
}

void TkvyXMLDataStorageAccess::EnsureLoaded() {
    if (!FLoaded) Load();
}

// Every write goes through EnsureLoaded, so an unloaded storage has nothing queued and Flush does
// nothing.
void TkvyXMLDataStorageAccess::Flush() {
    if (!FLoaded) return;
    const std::string path = LocatePath(FStorageName);
    // The lock covers the reread, the replay and the save, so the replay lands on the file's
    // content of this moment.
    TSharedFileLock lock(path);
    // The file as it is now, with this storage's writes on top; a file that has gone meanwhile
    // is written anew from the copy in memory, which holds the same writes. A file that cannot
    // be read is not overwritten: the error passes on and the writes stay pending.
    if (FileExists(path)) {
        try {
            ReadFile();
        } catch (...) {
            FLoaded = true;  // the copy in memory, with its writes, is still whole
            throw;
        }
        // ReadFile replaced the memory copy with the file, so the queued writes are replayed in
        // order on top of it; each was already applied once to the old copy.
        for (const TPendingWrite& w : FPending) Apply(w);
    }
    FXmlDoc.SaveFile();
    // The queue is cleared only after the save; if SaveFile throws, the writes stay queued for the
    // next Flush.
    FPending.clear();
}

void TkvyXMLDataStorageAccess::ReadFile() {
    // FLoaded is reset first, so a failing load or entity resolution leaves the storage unloaded
    // and the next access reads the file again.
    FLoaded = false;
    FXmlDoc.LoadFile();
    FXmlDoc.DocumentElement()->ResolveEntityReferences(TkvyEntityResolveOption::eroReplace);
    FLoaded = true;
    FPIList.clear();
    // Document-level processing instructions are kept as name=<value>; <?xml-stylesheet
    // href="a.xsl"?> becomes xml-stylesheet=<href="a.xsl">.
    for (pugi::xml_node c = FXmlDoc.DomDocument()->DomDocSource().first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pi) FPIList.push_back(std::string(c.name()) + "=<" + c.value() + ">");
}

void TkvyXMLDataStorageAccess::Load() {
    ReadFile();
    // Unflushed writes are discarded: the copy now holds only what is in the file.
    FPending.clear();
}

// One routine both applies a write when it is made and replays it in Flush, so both steps give the
// same result.
void TkvyXMLDataStorageAccess::Apply(const TPendingWrite& Write) {
    switch (Write.Kind) {
        case TPendingWrite::pwData:
        case TPendingWrite::pwCDATA:
            DoWriteData(Write.Path, Write.Item, Write.Value, Write.Kind == TPendingWrite::pwCDATA);
            break;
        case TPendingWrite::pwAttribute: {
            TNodeHold e{FXmlDoc, FXmlDoc.GetElement(Write.Path)};
            // An attribute on a path that does not exist is dropped; no element is created for it.
            if (e.Node) e.Node->SetAttributeValue(Write.Item, Write.Value);
            break;
        }
        case TPendingWrite::pwErase:
            DoEraseSection(Write.Path);
            break;
    }
}

bool TkvyXMLDataStorageAccess::PathExists(const std::string& sPath) {
    EnsureLoaded();
    return FXmlDoc.PathExists(sPath);
}

bool TkvyXMLDataStorageAccess::ValueExists(const std::string& sPath, const std::string& sItem) {
    EnsureLoaded();
    // A value is addressed as the path with the item appended as one more step.
    return FXmlDoc.PathExists(sPath + "/" + sItem);
}

void TkvyXMLDataStorageAccess::DeleteKey(const std::string& sPath, const std::string& sItem) {
    // Deleting a key erases the item's element and is queued as an erase; the trailing slash is
    // stripped when DoEraseSection works out the parent.
    EraseSection(sPath + "/" + sItem + "/");
}

std::string TkvyXMLDataStorageAccess::ReadData(const std::string& sPath, const std::string& sItem) {
    EnsureLoaded();
    return FXmlDoc.ReadField(sPath + "/" + sItem);
}

void TkvyXMLDataStorageAccess::WriteData(const std::string& sPath, const std::string& sItem, const std::string& sValue,
                                         bool bCDATA) {
    EnsureLoaded();
    // The write is applied before it is queued, so reads see it at once, and a write whose
    // application throws is never queued.
    const TPendingWrite w{bCDATA ? TPendingWrite::pwCDATA : TPendingWrite::pwData, sPath, sItem, sValue};
    Apply(w);
    FPending.push_back(w);
}

void TkvyXMLDataStorageAccess::DoWriteData(const std::string& sPath, const std::string& sItem,
                                           const std::string& sValue, bool bCDATA) {
    std::string path = sPath + "/" + sItem;
    bool holdsCDATA = false;
    if (!bCDATA) {
        TNodeHold e{FXmlDoc, FXmlDoc.GetElement(path)};
        // Only a plain write needs to know whether the element holds CDATA; a CDATA write always
        // rebuilds the element.
        holdsCDATA = e.Node && e.Node->HasCDATAContent();
    }
    if (!bCDATA && !holdsCDATA) {
        FXmlDoc.WriteField(path, sValue);
        return;
    }
    // A CDATA value, or a plain value over one: the element is made anew, so that the old
    // section cannot stay beside the new value.
    DoEraseSection(path);
    TNodeHold e{FXmlDoc, FXmlDoc.CreatePath(path)};
    if (bCDATA)
        e.Node->AddCDATASection(sValue);
    else
        e.Node->SetTextContent(sValue);
}

std::string TkvyXMLDataStorageAccess::ReadAttribute(const std::string& sPath, const std::string& sItem) {
    EnsureLoaded();
    TNodeHold e{FXmlDoc, FXmlDoc.GetElement(sPath)};
    return e.Node ? e.Node->GetAttributeValue(sItem) : std::string();
}

void TkvyXMLDataStorageAccess::WriteAttribute(const std::string& sPath, const std::string& sItem,
                                              const std::string& sValue) {
    EnsureLoaded();
    const TPendingWrite w{TPendingWrite::pwAttribute, sPath, sItem, sValue};
    Apply(w);
    FPending.push_back(w);
}

void TkvyXMLDataStorageAccess::GetValueNames(const std::string& sPath, std::vector<std::string>* oNames) {
    EnsureLoaded();
    TNodeHold e{FXmlDoc, FXmlDoc.GetElement(sPath)};
    if (!e.Node) return;
    // Only direct child elements are listed, in document order, and text and deeper elements are
    // skipped.
    for (pugi::xml_node c = e.Node->DomNode().first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) oNames->push_back(c.name());
}

void TkvyXMLDataStorageAccess::GetValueNameDataPairs(const std::string& sPath, std::vector<std::string>* oNames) {
    EnsureLoaded();
    TNodeHold e{FXmlDoc, FXmlDoc.GetElement(sPath)};
    if (!e.Node) return;
    // Each child gives name=text, with the text taken from GetFieldText by the child's name.
    for (pugi::xml_node c = e.Node->DomNode().first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            oNames->push_back(std::string(c.name()) + "=" + e.Node->GetFieldText(c.name()));
}

void TkvyXMLDataStorageAccess::GetValues(const std::string& sPath, std::vector<std::string>* oNames) {
    EnsureLoaded();
    TNodeHold e{FXmlDoc, FXmlDoc.GetElement(sPath)};
    if (!e.Node) return;
    // Unlike WholeText, only each child's own text and CDATA are joined and then trimmed; <a> x
    // <b>y</b></a> gives "x". Each child element adds one entry, empty ones included.
    for (pugi::xml_node c = e.Node->DomNode().first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        std::string text;
        for (pugi::xml_node t = c.first_child(); t; t = t.next_sibling())
            if (t.type() == pugi::node_pcdata || t.type() == pugi::node_cdata) text += t.value();
        oNames->push_back(Trim(text));
    }
}

void TkvyXMLDataStorageAccess::GetNestedValues(const std::string& sPath, TkvyValuesList* oValues) {
    EnsureLoaded();
    TNodeHold e{FXmlDoc, FXmlDoc.GetElement(sPath)};
    // A missing path or a null list adds nothing; otherwise the list takes the element's name and
    // its whole subtree.
    if (!e.Node || !oValues) return;
    oValues->SetName(e.Node->NodeName());
    AddNestedXml(e.Node->DomNode(), oValues);
}

void TkvyXMLDataStorageAccess::EraseSection(const std::string& sPath) {
    EnsureLoaded();
    // An erase has no item or value; it is queued like a write so that Flush repeats it on the
    // reread file.
    const TPendingWrite w{TPendingWrite::pwErase, sPath, "", ""};
    Apply(w);
    FPending.push_back(w);
}

void TkvyXMLDataStorageAccess::DoEraseSection(const std::string& sPath) {
    TNodeHold e{FXmlDoc, FXmlDoc.GetElement(sPath)};
    if (!e.Node) return;
    TkvyXMLNode* root = FXmlDoc.DocumentElement();
    // The root is compared by DOM node, not by wrapper pointer, because GetElement hands out its
    // own wrapper.
    if (e.Node->DomNode() == root->DomNode()) {
        // The root element stays, or the file could never be read again; its content goes.
        while (TkvyXMLNode* child = root->FirstChild()) root->RemoveChild(child);
        return;
    }
    // The parent by the path without its last step, under the same document-level rules.
    std::string parentPath = sPath;
    while (!parentPath.empty() && parentPath.back() == '/') parentPath.pop_back();
    size_t slash = parentPath.find_last_of('/');
    // "a/b/c/" trims to "a/b/c" and gives the parent "a/b"; "c" alone gives "", and the root
    // becomes the holder.
    parentPath = slash == std::string::npos ? std::string() : parentPath.substr(0, slash);
    // An empty or "/" parent path means a direct child of the root, so GetElement is not asked for
    // it.
    TNodeHold parent{FXmlDoc, parentPath.empty() || parentPath == "/" ? nullptr : FXmlDoc.GetElement(parentPath)};
    TkvyXMLNode* holder = parent.Node ? parent.Node : root;
    TkvyXMLNode* gone = e.Node;
    // Clearing the hold keeps its destructor from releasing the wrapper a second time.
    e.Node = nullptr;
    holder->RemoveChild(gone);  // releases the wrapper too
}

// Searches the direct child elements of the path for an id attribute equal to sID, ignoring case,
// and returns that child's tag. It returns "" when no child matches or the path is missing.
std::string TkvyXMLDataStorageAccess::FindValueNameByID(const std::string& sPath, const std::string& sID) {
    EnsureLoaded();
    TkvyXMLNode* root = FXmlDoc.DocumentElement();
    std::string path = sPath;
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    std::string first = path.substr(0, path.find('/'));
    // A leading step that names the root, in any case, is dropped because the search already
    // starts at the root. "/Config/Users" becomes "Users", and "Config" alone becomes "", which
    // searches the root's children.
    if (SameText(first, root->NodeName()))
        path = path.find('/') == std::string::npos ? "" : path.substr(path.find('/') + 1);
    pugi::xml_node parent = root->DomNode();
    if (!path.empty()) {
        TkvyXMLNode* e = root->GetElement(path);
        parent = e ? e->DomNode() : pugi::xml_node();
        if (e) root->ReleaseNode(e);
    }
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        pugi::xml_attribute id = c.attribute("id");
        if (id && SameText(id.value(), sID)) return c.name();
    }
    return "";
}

const std::vector<std::string>& TkvyXMLDataStorageAccess::GetProcessingInstructions() {
    EnsureLoaded();
    return FPIList;
}

// ---------------------------------------------------------------- INI files

TkvyINIDataStorageAccess::TkvyINIDataStorageAccess(const std::string& sStorageName)
    : TkvyDataStorageAccess(sStorageName), FIniFile(std::make_unique<TIniFile>(sStorageName)) {
    // Unlike the XML access, the INI file is read whole as soon as the object is built.
    ReadFromFile();
}

TkvyINIDataStorageAccess::~TkvyINIDataStorageAccess() = default;

// Keys are indexed upper-cased to their position, so lookups ignore case, while Values keeps every
// line in file order, duplicates included.
void TkvyINIDataStorageAccess::TSection::Add(const std::string& Key, const std::string& Value) {
    Index.emplace(UpperCase(Key), Values.size());  // the first of two spellings is the one found
    Values.emplace_back(Key, Value);
}

// Needed after any erase from Values, because removal shifts positions; the first spelling again
// wins.
void TkvyINIDataStorageAccess::TSection::Reindex() {
    Index.clear();
    for (size_t i = 0; i < Values.size(); ++i) Index.emplace(UpperCase(Values[i].first), i);
}

void TkvyINIDataStorageAccess::ReadFromFile() {
    FSections.clear();
    FSectionIndex.clear();
    std::vector<std::string> names, lines;
    FIniFile->ReadSections(&names);
    for (const std::string& name : names) {
        TSection section{name, {}, {}};
        FIniFile->ReadSectionValues(name, &lines);
        for (const std::string& line : lines) {
            // A line splits at its first "=": "a=b=c" gives key "a" and value "b=c", and a line
            // without "=" is a key with an empty value.
            size_t eq = line.find('=');
            section.Add(line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1));
        }
        FSectionIndex.emplace(UpperCase(name), FSections.size());
        FSections.push_back(std::move(section));
    }
}

// The pointer points into FSections and holds only until that vector grows or loses an element.
TkvyINIDataStorageAccess::TSection* TkvyINIDataStorageAccess::FindSection(const std::string& sName) {
    const auto found = FSectionIndex.find(UpperCase(sName));
    return found == FSectionIndex.end() ? nullptr : &FSections[found->second];
}

std::pair<std::string, std::string>* TkvyINIDataStorageAccess::FindValue(const std::string& sSection,
                                                                         const std::string& sItem) {
    TSection* s = FindSection(sSection);
    if (!s) return nullptr;
    const auto found = s->Index.find(UpperCase(sItem));
    return found == s->Index.end() ? nullptr : &s->Values[found->second];
}

void TkvyINIDataStorageAccess::Flush() {
    // The writes since the last Load or Flush, applied to the file as it is now, in one
    // change; then the copy here is the file's content.
    if (!FPending.empty()) {
        // The queue is replayed in order inside one Update of the file, so a later erase still
        // removes an earlier write to the same section.
        FIniFile->Update([&] {
            for (const TPendingWrite& w : FPending) {
                switch (w.Kind) {
                    case TPendingWrite::pwData:
                        FIniFile->WriteString(w.Section, w.Key, w.Value);
                        break;
                    case TPendingWrite::pwDeleteKey:
                        FIniFile->DeleteKey(w.Section, w.Key);
                        break;
                    case TPendingWrite::pwErase:
                        FIniFile->EraseSection(w.Section);
                        break;
                }
            }
        });
        // The queue is cleared only after Update returns; if it throws, the writes stay queued.
        FPending.clear();
    }
    // The copy is reread even with nothing queued, so Flush also picks up changes made to the file
    // by others.
    ReadFromFile();
}

void TkvyINIDataStorageAccess::Load() {
    ReadFromFile();
    FPending.clear();
    // The processing-instruction list is rebuilt on the next request, since the section may have
    // changed.
    FPILoaded = false;
}

bool TkvyINIDataStorageAccess::PathExists(const std::string& sPath) {
    TSection* s = FindSection(sPath);
    // A section that exists but holds no values counts as absent.
    return s && !s->Values.empty();
}

bool TkvyINIDataStorageAccess::ValueExists(const std::string& sPath, const std::string& sItem) {
    return FindValue(sPath, sItem) != nullptr;
}

void TkvyINIDataStorageAccess::DeleteKey(const std::string& sPath, const std::string& sItem) {
    // The deletion is queued before the copy is touched, so it reaches the file even when the copy
    // lacks the section.
    FPending.push_back({TPendingWrite::pwDeleteKey, sPath, sItem, ""});
    TSection* s = FindSection(sPath);
    if (!s) return;
    // Every key of that name, in any case, is removed, not only the indexed first one.
    s->Values.erase(
        std::remove_if(s->Values.begin(), s->Values.end(), [&](const auto& v) { return SameText(v.first, sItem); }),
        s->Values.end());
    s->Reindex();
}

std::string TkvyINIDataStorageAccess::ReadData(const std::string& sPath, const std::string& sItem) {
    auto* v = FindValue(sPath, sItem);
    return v ? v->second : std::string();
}

void TkvyINIDataStorageAccess::WriteData(const std::string& sPath, const std::string& sItem, const std::string& sValue,
                                         bool) {
    FPending.push_back({TPendingWrite::pwData, sPath, sItem, sValue});
    // An existing key keeps its stored spelling and takes the new value. Otherwise the key is
    // appended, and a missing section is created and indexed first.
    if (auto* v = FindValue(sPath, sItem)) {
        v->second = sValue;
        return;
    }
    TSection* s = FindSection(sPath);
    if (!s) {
        FSectionIndex.emplace(UpperCase(sPath), FSections.size());
        FSections.push_back(TSection{sPath, {}, {}});
        s = &FSections.back();
    }
    s->Add(sItem, sValue);
}

// An INI file has no attributes, so an attribute is a plain key in the section and is written
// through WriteData.
std::string TkvyINIDataStorageAccess::ReadAttribute(const std::string& sPath, const std::string& sItem) {
    return ReadData(sPath, sItem);
}

void TkvyINIDataStorageAccess::WriteAttribute(const std::string& sPath, const std::string& sItem,
                                              const std::string& sValue) {
    WriteData(sPath, sItem, sValue, false);
}

void TkvyINIDataStorageAccess::GetValueNames(const std::string& sPath, std::vector<std::string>* oNames) {
    // An empty path lists section names instead of keys; TkvyDataStorage lets it through by
    // skipping its path check for INI.
    if (sPath.empty()) {
        for (const TSection& s : FSections) oNames->push_back(s.Name);
        return;
    }
    if (TSection* s = FindSection(sPath))
        for (const auto& v : s->Values) oNames->push_back(v.first);
}

void TkvyINIDataStorageAccess::GetValueNameDataPairs(const std::string& sPath, std::vector<std::string>* oNames) {
    if (TSection* s = FindSection(sPath))
        for (const auto& v : s->Values) oNames->push_back(v.first + "=" + v.second);
}

// Each value names a section to descend into: the value becomes a list entry, and the values of a
// section with that name are added below it. Chain holds the sections being read, so meeting one
// again throws: [A] x=B with [B] y=A fails instead of looping.
void TkvyINIDataStorageAccess::AddNested(const std::string& sSection, TkvyValuesList* oValues,
                                         std::vector<std::string>& Chain) {
    TSection* s = FindSection(sSection);
    if (!s) return;
    if (std::any_of(Chain.begin(), Chain.end(), [&](const std::string& c) { return SameText(c, sSection); }))
        throw EkvyDataStorageError("Section " + sSection + " leads back to itself.  Cannot read nested values.");
    Chain.push_back(sSection);
    std::vector<std::pair<std::string, std::string>> values = s->Values;
    for (const auto& v : values) AddNested(v.second, oValues->AddValue(v.first, v.second), Chain);
    Chain.pop_back();
}

void TkvyINIDataStorageAccess::GetNestedValues(const std::string& sPath, TkvyValuesList* oValues) {
    if (!oValues) return;
    oValues->SetName(sPath);
    std::vector<std::string> chain;
    AddNested(sPath, oValues, chain);
}

void TkvyINIDataStorageAccess::EraseSection(const std::string& sPath) {
    FPending.push_back({TPendingWrite::pwErase, sPath, "", ""});
    // All sections of that name, in any case, are removed, then the index is rebuilt because
    // positions shift.
    FSections.erase(
        std::remove_if(FSections.begin(), FSections.end(), [&](const TSection& s) { return SameText(s.Name, sPath); }),
        FSections.end());
    FSectionIndex.clear();
    for (size_t i = 0; i < FSections.size(); ++i) FSectionIndex.emplace(UpperCase(FSections[i].Name), i);
}

// The path is not used. Every section is searched for a key "ID", in any case, whose value equals
// sID exactly, and the name of the first such section is returned.
std::string TkvyINIDataStorageAccess::FindValueNameByID(const std::string&, const std::string& sID) {
    for (const TSection& s : FSections)
        for (const auto& v : s.Values)
            if (SameText(v.first, "ID") && v.second == sID) return s.Name;
    return "";
}

const std::vector<std::string>& TkvyINIDataStorageAccess::GetProcessingInstructions() {
    // Built once from the [ProcessingInstructions] section, in the same name=<value> form the XML
    // access uses; Load marks it for rebuilding.
    if (!FPILoaded) {
        FPIList.clear();
        if (TSection* s = FindSection("ProcessingInstructions"))
            for (const auto& v : s->Values) FPIList.push_back(v.first + "=<" + v.second + ">");
        FPILoaded = true;
    }
    return FPIList;
}

// ---------------------------------------------------------------- the storage

TkvyDataStorage::TkvyDataStorage() = default;
TkvyDataStorage::~TkvyDataStorage() = default;

// A different name, ignoring case, drops the access object along with any writes it has not
// flushed; the next call builds a new one.
void TkvyDataStorage::SetStorageName(const std::string& Value) {
    if (!SameText(Value, FStorageName)) FFiler.reset();
    FStorageName = Value;
}

// A change of type drops the access object in the same way.
void TkvyDataStorage::SetStorageType(TeDataStorageType Value) {
    if (Value != FStorageType) FFiler.reset();
    FStorageType = Value;
}

// Built once and kept. The type must be INI or XML, the name must be set and the located file must
// exist, or EkvyDataStorageError is thrown; later calls return the same object.
TkvyDataStorageAccess* TkvyDataStorage::Filer() {
    if (FFiler) return FFiler.get();
    if (FStorageType != dstINI && FStorageType != dstXML)
        throw EkvyDataStorageError("Storage type not implemented.  Cannot create storage access object.");
    if (FStorageName.empty()) throw EkvyDataStorageError("Storage name undefined.  Cannot create storage access.");
    if (!FileExists(LocatePath(FStorageName)))
        throw EkvyDataStorageError("Storage name invalid (" + FStorageName + ").  Cannot load storage data.");
    if (FStorageType == dstINI)
        FFiler = std::make_unique<TkvyINIDataStorageAccess>(FStorageName);
    else
        FFiler = std::make_unique<TkvyXMLDataStorageAccess>(FStorageName);
    return FFiler.get();
}

// sItem is checked only when given, since null means the operation takes no item; sOperation names
// the call in the message.
void TkvyDataStorage::CheckArgs(const std::string& sPath, const std::string* sItem, const char* sOperation) {
    if (sPath.empty()) throw EkvyDataStorageError(std::string("Data path location not specified on ") + sOperation);
    if (sItem && sItem->empty()) throw EkvyDataStorageError(std::string("Data item not specified on ") + sOperation);
}

const std::vector<std::string>& TkvyDataStorage::ProcessingInstructions() {
    return Filer()->GetProcessingInstructions();
}

void TkvyDataStorage::Flush() { Filer()->Flush(); }
void TkvyDataStorage::Load() { Filer()->Load(); }

void TkvyDataStorage::EraseSection(const std::string& sPath) {
    // Filer runs before the argument check, so a storage that cannot be opened reports that error
    // first.
    TkvyDataStorageAccess* f = Filer();
    CheckArgs(sPath, nullptr, "EraseSection");
    f->EraseSection(sPath);
}

void TkvyDataStorage::ReadValueNames(const std::string& sPath, std::vector<std::string>* oStrings) {
    TkvyDataStorageAccess* f = Filer();
    // The path check is skipped for INI only, where an empty path lists all sections.
    if (FStorageType != dstINI) CheckArgs(sPath, nullptr, "ReadValueNames");
    f->GetValueNames(sPath, oStrings);
}

void TkvyDataStorage::ReadValueNameDataPairs(const std::string& sPath, std::vector<std::string>* oStrings) {
    TkvyDataStorageAccess* f = Filer();
    CheckArgs(sPath, nullptr, "ReadValueNameDataPairs");
    f->GetValueNameDataPairs(sPath, oStrings);
}

void TkvyDataStorage::ReadValues(const std::string& sPath, std::vector<std::string>* oStrings) {
    TkvyDataStorageAccess* f = Filer();
    CheckArgs(sPath, nullptr, "ReadValues");
    f->GetValues(sPath, oStrings);
}

void TkvyDataStorage::ReadNestedValues(const std::string& sPath, TkvyValuesList* oValues) {
    TkvyDataStorageAccess* f = Filer();
    CheckArgs(sPath, nullptr, "ReadNestedValues");
    f->GetNestedValues(sPath, oValues);
}

bool TkvyDataStorage::PathExists(const std::string& sPath) {
    TkvyDataStorageAccess* f = Filer();
    CheckArgs(sPath, nullptr, "PathExists");
    return f->PathExists(sPath);
}

bool TkvyDataStorage::ValueExists(const std::string& sPath, const std::string& sItem) {
    TkvyDataStorageAccess* f = Filer();
    CheckArgs(sPath, &sItem, "ValueExists");
    return f->ValueExists(sPath, sItem);
}

void TkvyDataStorage::DeleteKey(const std::string& sPath, const std::string& sItem) {
    TkvyDataStorageAccess* f = Filer();
    CheckArgs(sPath, &sItem, "DeleteKey");
    f->DeleteKey(sPath, sItem);
}

std::string TkvyDataStorage::ReadData(const std::string& sPath, const std::string& sItem) {
    TkvyDataStorageAccess* f = Filer();
    CheckArgs(sPath, &sItem, "ReadData");
    return f->ReadData(sPath, sItem);
}

void TkvyDataStorage::WriteData(const std::string& sPath, const std::string& sItem, const std::string& sValue) {
    TkvyDataStorageAccess* f = Filer();
    CheckArgs(sPath, &sItem, "WriteData");
    f->WriteData(sPath, sItem, sValue, false);
}

void TkvyDataStorage::WriteCDATA(const std::string& sPath, const std::string& sItem, const std::string& sValue) {
    TkvyDataStorageAccess* f = Filer();
    CheckArgs(sPath, &sItem, "WriteData");
    f->WriteData(sPath, sItem, sValue, true);
}

std::string TkvyDataStorage::ReadAttribute(const std::string& sPath, const std::string& sItem) {
    TkvyDataStorageAccess* f = Filer();
    CheckArgs(sPath, &sItem, "ReadAttribute");
    return f->ReadAttribute(sPath, sItem);
}

void TkvyDataStorage::WriteAttribute(const std::string& sPath, const std::string& sItem, const std::string& sValue) {
    TkvyDataStorageAccess* f = Filer();
    CheckArgs(sPath, &sItem, "WriteAttribute");
    f->WriteAttribute(sPath, sItem, sValue);
}

bool TkvyDataStorage::ReadAsBool(const std::string& sPath, const std::string& sItem) {
    std::string v = UpperCase(ReadData(sPath, sItem));
    // Case is ignored: "1", "t", "true", "y" and "yes" read as true, and anything else, empty
    // included, reads as false.
    return v == "1" || v == "T" || v == "TRUE" || v == "Y" || v == "YES";
}

int TkvyDataStorage::ReadAsInteger(const std::string& sPath, const std::string& sItem) {
    std::string v = ReadData(sPath, sItem);
    // Text that is not an integer reads as 0, and so does a missing value.
    return IsIntegerText(v) ? StrToIntOrZero(v) : 0;
}

void TkvyDataStorage::WriteAsBool(const std::string& sPath, const std::string& sItem, bool bValue) {
    WriteData(sPath, sItem, bValue ? "1" : "0");
}

void TkvyDataStorage::WriteAsInteger(const std::string& sPath, const std::string& sItem, int nValue) {
    WriteData(sPath, sItem, std::to_string(nValue));
}

std::string TkvyDataStorage::FindValueNameByID(const std::string& sPath, int nID) {
    return FindValueNameByID(sPath, std::to_string(nID));
}

std::string TkvyDataStorage::FindValueNameByID(const std::string& sPath, const std::string& sID) {
    TkvyDataStorageAccess* f = Filer();
    // The path check is skipped for INI, whose search does not use the path.
    if (FStorageType != dstINI) CheckArgs(sPath, nullptr, "FindValueNameByID");
    return f->FindValueNameByID(sPath, sID);
}
