#pragma once
// Pick lists: value lists that turn the codes stored in a table into titles a user reads
// and picks. They come from "picklists.xml" in the query folder; a list takes its items
// from the file, the state table, a dBASE table of the data folder or an outside XML file.
// A list is loaded on first use and kept.
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TCBDatabase;
namespace pugi {
class xml_node;
}

struct TLdrPickListItem {
    std::string Title;
    std::string Key;
    int SortValue = -1;
};

enum TLdrPickListSource { psItems = 0, psStates = 1, psTable = 2, psExternalXML = 4 };

class TLdrPickList {
public:
    int ID = 0;
    std::string Ident;
    int Source = psItems;
    std::string Path, Filename;                 // table of Source 2, under the data folder
    std::string KeyField, DBField, TitleField;  // Source 2: seek field, key field, title field
    std::string Tag, Seek;
    bool UseAll = false;
    bool CanDefy = false;  // values outside the list are allowed
    int NoMulti = 0;       // not 0: no "Equal to One of These"
    bool HasSortValues = false;
    bool SortStrings = false;

    std::vector<TLdrPickListItem> Items;

    void AddItem(const TLdrPickListItem& Item);
    // The items' titles as the lists show them: in the order added, or by name when
    // SortStrings (equal names in the order added). Put in order when first asked, so a list
    // loaded only for its titles by key (a report's lines) never compares names.
    const std::vector<std::string>& Titles() const;
    bool AllowsMulti() const { return NoMulti == 0; }
    // The item with that title (exact spelling first, then ignoring letter case).
    const TLdrPickListItem* FindByTitle(const std::string& Title) const;
    const TLdrPickListItem* FindByKey(const std::string& Key) const;
    // The key of the item with that title; a title not in the list gives itself when the
    // list allows outside values, else the empty text.
    std::string TitleToKey(const std::string& Title) const;
    // The title of the item with that key; when none, the key itself for a list that allows
    // outside values, else the empty text.
    std::string KeyToTitle(const std::string& Key) const;
    // The sort value of the item with that key; 0 when none.
    int SortValueOf(const std::string& Key) const;

private:
    mutable std::vector<std::string> FTitles;
    mutable bool FTitlesInOrder = true;
    mutable std::unordered_map<std::string, size_t> FByKey;  // first item of each key
    mutable size_t FIndexed = 0;
    void IndexKeys() const;
};

class TLdrPickListManager {
public:
    // DB: the engine handle Source 2 tables are opened with (read-only, closed again
    // after loading). ProgramFolder replaces "%APP_PATH%" in outside list file names.
    TLdrPickListManager(TCBDatabase* DB, const std::string& DataPath, const std::string& QueryPath,
                        const std::string& ProgramFolder);
    ~TLdrPickListManager();
    TLdrPickListManager(const TLdrPickListManager&) = delete;
    TLdrPickListManager& operator=(const TLdrPickListManager&) = delete;

    // The pick list with that number, loaded on first use; nullptr when "picklists.xml"
    // has no such list (or n is 0). A missing or unreadable file raises ELdrError.
    TLdrPickList* GetPickList(int n);
    bool Exists(int n);
    std::string TitleToKey(int n, const std::string& Title);
    std::string KeyToTitle(int n, const std::string& Key);
    void CopyToStrings(int n, std::vector<std::string>& Strings);

    // The list of relative date choices (keys such as "MONTH,0").
    static constexpr int RelativeDateList = 5;

private:
    void LoadFile();
    void LoadTableItems(TLdrPickList& List);
    void LoadExternalItems(TLdrPickList& List, const pugi::xml_node& Def);

    TCBDatabase* FDB;
    std::string FDataPath;
    std::string FQueryPath;
    std::string FProgramFolder;
    struct TFile;
    std::unique_ptr<TFile> FFile;
    std::map<int, std::unique_ptr<TLdrPickList>> FLists;
};
