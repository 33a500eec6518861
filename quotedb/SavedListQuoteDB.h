#pragma once
// A set that serves every line from one optional saved-list table of the saved-quote folder.
// When the folder has no such table every operation does nothing.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quotedb/Quotedbo.h"
#include "quotedb/dbListItems.h"

class TSavedListQuoteDB : public TLOBSpecificQuoteDB {
public:
    // TableFile is the table's file name in the saved-quote folder; Caption names it in a
    // corruption error.
    TSavedListQuoteDB(TCBDatabase* DB, const std::string& QuotePath, const std::string& DataPath,
                      const std::string& TableFile, std::string Caption);
    ~TSavedListQuoteDB() override;

    bool NoTable() const { return !FSavedList; }

    void CheckCorruption() override;
    void Open() override;
    void Close() override;
    void DeleteLobSpecificData(int32_t QuoteID) override;
    void PackAndReindex() override;
    void PurgeAllData() override;

protected:
    std::vector<TCBTable*> SetTables() const override;

    // Reads the rows of the quote's list, each by ReadItem(table positioned on the row).
    // Answers how many rows were read.
    template <class Read>
    static int ReadList(TSavedList& List, int32_t QuoteID, Read&& ReadItem) {
        int n = 0;
        for (List.SeekList(QuoteID); !List.EndOfList(); List.NextItem(), ++n) ReadItem(List.T());
        return n;
    }
    // Writes the quote's list from Count items, the i-th being Item(i), each by
    // WriteItem(table, item). Nothing when the folder has no table.
    template <class GetItem, class Write>
    void SaveList(int32_t QuoteID, int Count, GetItem&& Item, Write&& WriteItem) {
        if (!FSavedList) return;
        std::vector<decltype(Item(0))> items;
        for (int i = 0; i < Count; ++i) items.push_back(Item(i));
        WriteSavedList(*FSavedList, QuoteID, items, std::forward<Write>(WriteItem));
    }

    // The set's list; nullptr when the folder has no table.
    std::unique_ptr<TOrderedSavedList> FSavedList;

private:
    std::string FCaption;
};
