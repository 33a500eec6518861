#pragma once
// The client and notes tables that the restructure's kill and link tests rebuild: an old
// layout (NAME of 20) in the quote folder and the new one (NAME of 30, SEQ added) as the
// structure to rebuild them to, each with an index on ID and a memo of notes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "tables/Cbdb.h"

namespace restructuretest {

struct TFld {
    std::string Name;
    char Type;
    int Len;
};

inline const std::vector<TFld> kOldLayout{{"ID", 'N', 10}, {"NAME", 'C', 20}, {"NOTE", 'M', 10}};
inline const std::vector<TFld> kNewLayout{{"ID", 'N', 10}, {"NAME", 'C', 30}, {"NOTE", 'M', 10}, {"SEQ", 'N', 6}};

// An empty table of Fields at File (folders made as needed), indexed on ID.
inline void CreateEmptyTable(TCBDatabase& DB, const std::string& File, const std::vector<TFld>& Fields) {
    std::filesystem::create_directories(std::filesystem::path(File).parent_path());
    TTableHolder h(&DB);
    h.Table()->SetPath(ExtractFilePath(File));
    h.Table()->SetName(ExtractFileName(File));
    for (const auto& f : Fields) h.AddFieldToTable(f.Name, f.Type, f.Len, 0);
    h.AddTag("ID", "ID", "", false, false);
    TCBTable* t = DB.CreateTableWithoutAdding(h);
    ASSERT_NE(t, nullptr) << File;
    t->Close();
}

}  // namespace restructuretest
