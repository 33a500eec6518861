#pragma once
// Helpers for the table layer's tests: a private temporary folder per test and small
// tables built by code.
#include <gtest/gtest.h>

#include "tests/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tables/Cbdb.h"
#include "tests/support/RunTool.h"

namespace tablestest {

class TempDir {
public:
    // The folder, with trailing separator.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + name; }

private:
    TTestTempFolder dir_{"tablestest-"};
    std::string path_ = dir_.Path() + "/";
};

inline std::string ReadAll(const std::string& path) { return ReadTestFile(path); }

inline void WriteAll(const std::string& path, const std::string& bytes) { WriteTestFile(path, bytes); }

// A field or tag of a table made for a test.
struct FieldDef {
    const char* Name;
    char Type;
    int Len;
    int Dec;
};
struct TagDef {
    const char* Name;
    const char* Expr;
    const char* Filter = "";
    bool Unique = false;
    bool Descending = false;
};

// Creates Path + Name with the fields and tags, registered in DB; the table is left closed.
inline TCBTable* MakeTable(TCBDatabase& DB, const std::string& Path, const std::string& Name,
                           const std::vector<FieldDef>& Fields, const std::vector<TagDef>& Tags) {
    auto h = std::make_unique<TTableHolder>(&DB);
    for (const auto& f : Fields) h->AddFieldToTable(f.Name, f.Type, f.Len, f.Dec);
    for (const auto& t : Tags) h->AddTag(t.Name, t.Expr, t.Filter, t.Unique, t.Descending);
    h->Table()->SetPath(Path);
    h->Table()->SetName(Name);
    TCBTable* t = DB.CreateAndAddNewTable(std::move(h));
    if (!t) throw std::runtime_error("could not create test table " + Name);
    return t;
}

// The attachments table of a saved-quote folder.
inline TCBTable* MakeAttachTable(TCBDatabase& DB, const std::string& Path) {
    return MakeTable(DB, Path, "QtAttach.DBF",
                     {{"Key", 'N', 10, 0},
                      {"LinkID", 'N', 10, 0},
                      {"Type", 'N', 5, 0},
                      {"CoLinkID", 'N', 10, 0},
                      {"File", 'C', 254, 0},
                      {"Desc", 'C', 100, 0},
                      {"AttachDate", 'D', 8, 0}},
                     {{"KeyTag", "Key"}, {"LinkIDTag", "LinkID"}, {"LinkType", "STR(LinkID,10)+STR(Type,5)"}});
}

// Runs Debian's python on a script; returns its standard output (and error).
inline std::string RunPython(const TempDir& dir, const std::string& script, int* status = nullptr) {
    const std::string sp = dir.file("check.py");
    WriteAll(sp, script);
    const TToolRun run = RunTool({"/usr/bin/python3", sp}, TToolOptions().WithStderr());
    if (status) *status = run.Started ? run.Status : -1;
    return run.Output;
}

}  // namespace tablestest
