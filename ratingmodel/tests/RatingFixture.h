#pragma once
// Small agency folders for the rate-book model's tests: reference tables built through the
// table layer with rows given in place, "Books.st" and other INI text, and a way to read a
// table back with an independent dBASE reader (python3-dbfread).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ratingmodel/RatingTables.h"
#include "tests/TempFolder.h"

namespace ratingtest {

class TempDir {
public:
    // The folder, with trailing separator.
    const std::string& path() const { return FPath; }
    std::string file(const std::string& name) const { return FPath + name; }
    // Creates a sub-folder (and its parents); gives it with trailing separator.
    std::string sub(const std::string& rel) const;

private:
    TTestTempFolder FDir{"ratingmodel-"};
    std::string FPath = FDir.Path() + "/";
};

struct Date {
    int Y, M, D;
};

// One field value of a fixture row. A date of 0/0/0 leaves the field blank.
struct Cell {
    enum Kind { Int, Text, Flag, Day } kind;
    int32_t i = 0;
    std::string s;
    bool b = false;
    Date d{0, 0, 0};
    Cell(int v) : kind(Int), i(v) {}
    Cell(const char* v) : kind(Text), s(v) {}
    Cell(std::string v) : kind(Text), s(std::move(v)) {}
    Cell(bool v) : kind(Flag), b(v) {}
    Cell(Date v) : kind(Day), d(v) {}
};
using Row = std::vector<std::pair<std::string, Cell>>;

// Creates Folder + Name (the kind's own name when empty) with the rows; nothing stays
// registered or open afterwards. A row marked deleted is written, then deleted.
void BuildTable(TRatingTableKind Kind, const std::string& Folder, const std::vector<Row>& Rows,
                const std::string& Name = "", const std::vector<int>& DeletedRows = {});

void WriteText(const std::string& Path, const std::string& Text);
std::string ReadText(const std::string& Path);

// Runs Debian's python with the script; gives its standard output and error.
std::string RunPython(const TempDir& Dir, const std::string& Script, int* Status = nullptr);

// The table read by dbfread: one line per live record, the named fields joined by "|"
// (text trimmed, numbers as integers, flags as 0/1, dates as YYYYMMDD, None as "").
std::string DbfDump(const TempDir& Dir, const std::string& Table, const std::vector<std::string>& Fields);

}  // namespace ratingtest
