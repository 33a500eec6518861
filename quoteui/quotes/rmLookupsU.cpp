/*
 * Keeps the agency's named lookups, each a list of code/description items, and loads and saves
 * them in an XML definitions file inside a data folder. TDAO_ClientXML_RM builds the file name,
 * creates an empty skeleton file when none exists, reads every Lookup element, and saves by
 * replacing elements of the same name under the file's lock. TRmLookups_Access makes a fresh file
 * accessor for each call. GetInstance hands out one list for the whole process, loaded on its
 * first call.
 */
#include "quoteui/quotes/rmLookupsU.h"

#include <cerrno>
#include <cstring>

#include "foundation/GenRoutines.h"
#include "foundation/kvyXMLDoc.h"
#include "platform/FileWrite.h"
#include "platform/Paths.h"
#include "platform/SharedFileLock.h"

namespace {

const char* const kLookupsPath = "RM_Definitions/Lookups_List";

// Gives, for example, "TRmLookup: index 5 not valid".
std::string IndexNotValid(const char* ClassName, int Index) {
    return std::string(ClassName) + ": index " + std::to_string(Index) + " not valid";
}

}  // namespace

// ---------------------------------------------------------------- TRmLookup

TRmLookupItem* TRmLookup::GetItem(int Index) const {
    // The getter throws a bare "Invalid Index", while the setter names the class and the index.
    if (Index < 0 || Index >= GetCount()) throw ERmLookupError("Invalid Index");
    return FItems[Index].get();
}

void TRmLookup::SetItem(int Index, std::unique_ptr<TRmLookupItem> Item) {
    if (Index < 0 || Index >= GetCount()) throw ERmLookupError(IndexNotValid("TRmLookup", Index));
    // The item previously at Index is freed by the replacement.
    FItems[Index] = std::move(Item);
}

std::string TRmLookup::GetDescriptionByCode(int32_t Code) const {
    // Null entries are skipped and the first match wins. An unknown code gives an empty
    // description.
    for (const auto& item : FItems)
        if (item && item->FCode == Code) return item->FDescription;
    return "";
}

int32_t TRmLookup::GetCodeByDescription(const std::string& Desc) const {
    // -1 means no item has that description; with duplicates, the first item's code is returned.
    for (const auto& item : FItems)
        if (item && item->FDescription == Desc) return item->FCode;
    return -1;
}

// ---------------------------------------------------------------- TRmLookupsList

TRmLookup* TRmLookupsList::GetItem(int Index) const {
    if (Index < 0 || Index >= GetCount()) throw ERmLookupError("Invalid Index");
    return FItems[Index].get();
}

void TRmLookupsList::SetItem(int Index, std::unique_ptr<TRmLookup> Item) {
    if (Index < 0 || Index >= GetCount()) throw ERmLookupError(IndexNotValid("TRmLookupsList", Index));
    FItems[Index] = std::move(Item);
}

TRmLookup* TRmLookupsList::GetLookupByName(const std::string& Name) const {
    // Names must match exactly, case included; null when no lookup has the name.
    for (const auto& lookup : FItems)
        if (lookup && lookup->Name() == Name) return lookup.get();
    return nullptr;
}

bool TRmLookupsList::LoadConfiguration(const std::string& Path) {
    // The list is cleared first, so a load that fails or is skipped leaves it empty. The result is
    // true only when at least one lookup was read.
    Clear();
    if (Path.empty()) return false;
    TRmLookups_Access::ReadLookupDefinitions(Path, *this);
    return GetCount() > 0;
}

TRmLookupsList& TRmLookupsList::GetInstance(const std::string& AppPath) {
    static TRmLookupsList* instance = nullptr;
    static std::unique_ptr<TRmLookupsList> holder;
    // Only the first call creates and loads the list; later calls ignore AppPath. A first call
    // with an empty AppPath leaves the list empty until LoadConfiguration is called.
    if (!instance) {
        holder = std::make_unique<TRmLookupsList>();
        instance = holder.get();
        if (!AppPath.empty()) instance->LoadConfiguration(AppPath);
    }
    return *instance;
}

// ---------------------------------------------------------------- file access

TDAO_ClientXML_RM::TDAO_ClientXML_RM(const std::string& Path) {
    // Without a folder there is no file to name, so construction fails rather than pointing at a
    // relative file.
    if (Path.empty()) throw ERmLookupError("No data folder given for " + std::string(kRmDefinitionsFileName));
    std::string folder = Path;
    AddBackslash(folder);
    FFileName = folder + kRmDefinitionsFileName;
}

void TDAO_ClientXML_RM::CreateWhenMissing() {
    if (!FileExists(FFileName)) {
        // Under the file's lock, so a file another program saves meanwhile is not replaced.
        TSharedFileLock lock(FFileName);
        // The file is checked again under the lock because another program may have written it
        // between the first check and the locking.
        if (FileExists(FFileName)) return;  // made meanwhile by another program
        TFileReplacement file(FFileName);
        bool ok = file.IsOpen() &&
                  file.Write(
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<RM_Definitions xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                      "xsi:noNamespaceSchemaLocation=\"SM_Definitions.xsd\">\n"
                      "<Lookups_List>\n"
                      "</Lookups_List>\n"
                      "</RM_Definitions>\n") &&
                  file.Commit();
        if (!ok) throw ERmLookupError("Cannot create " + FFileName + ": " + std::strerror(errno));
    }
    // This also catches a file that was removed again right after it was made.
    if (!FileExists(FFileName)) throw ERmLookupError(FFileName + " file does not exist.");
}

bool TDAO_ClientXML_RM::ReadLookupDefinitions(TRmLookupsList& List) {
    // Reading may create the skeleton file, which yields an empty list and false.
    CreateWhenMissing();
    List.Clear();
    TkvyXMLDocument doc;
    doc.LoadFile(FFileName);
    TkvyXMLNode* root = doc.DocumentElement();
    // With a wrong root or no Lookups_List the result is false, and List is already empty.
    if (!root || root->NodeName() != RootPath()) return false;
    TkvyXMLNode* lookups = root->FindFirstChildElementByName("Lookups_List");
    if (!lookups) return false;
    for (TkvyXMLNode* node = lookups->FindFirstChildElementByName("Lookup"); node;
         node = lookups->FindNextChildElementByName(node)) {
        // A Lookup element is added even when it has no items, and its items keep the file's
        // order.
        TRmLookup* lookup = List.Add(std::make_unique<TRmLookup>());
        lookup->SetName(node->GetFieldText("Name"));
        for (TkvyXMLNode* item = node->FindFirstChildElementByName("Item"); item;
             item = node->FindNextChildElementByName(item))
            lookup->AddItem(StrToIntOrZero(item->GetFieldText("Code")), item->GetFieldText("Desc"));
    }
    return List.GetCount() > 0;
}

void TDAO_ClientXML_RM::SaveLookupDefinitions(const TRmLookupsList& List) {
    // The file is shared by the agency's programs: read afresh, changed and replaced under its
    // lock, so lookups another program saved meanwhile stay.
    TSharedFileLock lock(FFileName);
    CreateWhenMissing();
    TkvyXMLDocument doc;
    doc.LoadFile(FFileName);
    TkvyXMLNode* root = doc.DocumentElement();
    TkvyXMLNode* lookups =
        root && root->NodeName() == RootPath() ? root->FindFirstChildElementByName("Lookups_List") : nullptr;
    if (!lookups) throw ERmLookupError(std::string("Path \"") + kLookupsPath + "\" not found in the Definitions xml");
    // For each lookup in List, the first element with its name is removed and a fresh one is
    // appended, so saved lookups move to the end. Lookups only the file holds stay as they are.
    for (int i = 0; i < List.GetCount(); ++i) {
        const TRmLookup* lookup = List.GetItem(i);
        for (TkvyXMLNode* node = lookups->FindFirstChildElementByName("Lookup"); node;
             node = lookups->FindNextChildElementByName(node)) {
            if (node->GetFieldText("Name") == lookup->Name()) {
                lookups->RemoveChild(node);
                break;
            }
        }
        TkvyXMLNode* node = lookups->AppendChild(doc.DomDocument()->CreateXMLElement("Lookup"));
        node->SetFieldText("Name", lookup->Name());
        for (int j = 0; j < lookup->GetCount(); ++j) {
            const TRmLookupItem* item = lookup->GetItem(j);
            TkvyXMLNode* itemNode = node->AppendChild(doc.DomDocument()->CreateXMLElement("Item"));
            itemNode->SetFieldText("Code", std::to_string(item->FCode));
            itemNode->SetFieldText("Desc", item->FDescription);
        }
    }
    // The whole document is written back while the lock taken at the top is still held.
    doc.SaveFile(FFileName);
}

// A fresh accessor per call recomputes the file name from Path each time.
bool TRmLookups_Access::ReadLookupDefinitions(const std::string& Path, TRmLookupsList& List) {
    TDAO_ClientXML_RM dao(Path);
    return dao.ReadLookupDefinitions(List);
}

void TRmLookups_Access::SaveLookupDefinitions(const std::string& Path, const TRmLookupsList& List) {
    TDAO_ClientXML_RM dao(Path);
    dao.SaveLookupDefinitions(List);
}
