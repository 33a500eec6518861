// The fixture folder built from the schema catalog must be readable by an independent dBASE
// reader, with every table's columns in catalog order and of catalog type and width.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "QuoteFixture.h"
#include "quotedb/Schema.h"
#include "tests/support/RunTool.h"

namespace {

// "NAME:TYPE:WIDTH" per column, one line, as python3-dbfread reads the file's header.
std::string ReaderColumns(const std::string& File) {
    // Stderr is captured with the output so that a failing reader's message lands in the returned
    // string and shows in the assertion diff.
    const TToolRun run =
        RunTool({"/usr/bin/python3", "-c",
                 "import sys, dbfread\n"
                 "t = dbfread.DBF(sys.argv[1], load=True)\n"
                 "print(' '.join('%s:%s:%d' % (f.name.upper(), f.type, f.length) for f in t.fields))\n",
                 File},
                TToolOptions().WithStderr());
    std::string out = run.Output;
    if (!run.Ok()) return "reader failed: " + out;
    // Drops the single trailing newline so the line can equal CatalogColumns exactly.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string CatalogColumns(const TSchemaTable& Table) {
    std::string s;
    for (const auto& f : Table.Fields) {
        if (!s.empty()) s += ' ';
        // Fixed-size types take the width the reader reports rather than the catalog's: dates 8,
        // logicals 1 and memos 10. A D field listed with width 0 still prints NAME:D:8.
        const int width = f.Type == 'D' ? 8 : f.Type == 'L' ? 1 : f.Type == 'M' ? 10 : f.Width;
        s += std::string(f.Name) + ":" + f.Type + ":" + std::to_string(width);
    }
    // The whole string is upper-cased, names and types alike, to match the reader's upper-cased
    // field names.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

TEST(QuoteFixture, EveryTableItMakesReadsBackInAnIndependentReader) {
    TQuoteFixture fixture;
    std::map<std::string, std::string> made;  // upper-case file name -> path
    // Keys are upper-cased file names, so Quote.DBF and quote.dbf collide, and the path visited
    // last wins.
    for (const auto& e : std::filesystem::recursive_directory_iterator(fixture.DataPath())) {
        std::string ext = e.path().extension().string();
        for (auto& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (ext != ".DBF") continue;
        std::string name = e.path().filename().string();
        for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        made[name] = e.path().string();
    }
    int checked = 0;
    for (const auto& table : SchemaCatalog()) {
        std::string name = table.FileName;
        for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const auto it = made.find(name);
        ASSERT_NE(it, made.end()) << "the fixture did not make " << table.FileName;
        EXPECT_EQ(ReaderColumns(it->second), CatalogColumns(table)) << table.FileName;
        ++checked;
    }
    // Guards against an empty or shrunken catalog letting the loop pass with nothing checked.
    EXPECT_GT(checked, 20);
}
