#pragma once
// Record files of the old auto program written by tests/quenby_fixture.py (Python's struct,
// independent of our reader), each field at an explicit offset.
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace quenbytest {

struct TField {
    int Offset;
    char Kind;  // 'h' word, 's' text, 'c' character
    std::variant<int, std::string> Value;
};

struct TRecordFile {
    std::string Path;
    int Size = 804;
    int Count = 0;
    int Tail = 0;
    std::map<int, std::vector<TField>> Records;
};

// Writes the files through the Python script; ADD_FAILURE when it fails.
void WriteFiles(const std::vector<TRecordFile>& Files, const std::string& WorkFolder);

inline TField H(int Offset, int Value) { return {Offset, 'h', Value}; }
inline TField S(int Offset, std::string Value) { return {Offset, 's', std::move(Value)}; }
inline TField C(int Offset, std::string Value) { return {Offset, 'c', std::move(Value)}; }

}  // namespace quenbytest
