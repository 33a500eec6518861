#pragma once
// A data root for the backup and restore tests: root/Quotes with a few tables (Client.dbf
// among them) in a sub-folder tree, and the archive passwords of the root.
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "backup/kvyPasswords.h"
#include "backup/tests/BackupTestUtil.h"
#include "../../tests/TempFolder.h"

namespace backuptest {

// The names of the entries directly in Folder, sorted.
inline std::vector<std::string> Names(const std::string& Folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Replaces the entry name From by To (same length) in the archive's bytes: in the central
// directory only (Central), or in both the directory and the entry's own header.
inline void PatchEntryName(const std::string& Archive, const std::string& From, const std::string& To,
                           bool CentralOnly) {
    std::string bytes = ReadAll(Archive);
    const std::string central("PK\x01\x02", 4);
    const size_t cd = bytes.rfind(central, bytes.size());
    size_t at = 0;
    while ((at = bytes.find(From, at)) != std::string::npos) {
        // the first central header lies after every local header
        const size_t firstCentral = bytes.find(central);
        if (!CentralOnly || at > firstCentral) bytes.replace(at, From.size(), To);
        at += From.size();
    }
    (void)cd;
    WriteFile(Archive, bytes);
}

// Flips one byte of the entry Name's stored bytes, found by Python's own zip reader: in the
// middle of its enciphered data, or (Code) the last byte of its authentication code, which
// leaves the data whole and only the code wrong.
inline void FlipEntryByte(const std::string& Archive, const std::string& Name, bool Code) {
    const int status = Tool(
        {"/usr/bin/python3", "-c",
         "import sys, zipfile\n"
         "path, name, where = sys.argv[1:4]\n"
         "with zipfile.ZipFile(path) as z: info = z.getinfo(name)\n"
         "b = bytearray(open(path, 'rb').read())\n"
         "o = info.header_offset\n"
         "data = o + 30 + int.from_bytes(b[o + 26:o + 28], 'little') + int.from_bytes(b[o + 28:o + 30], 'little')\n"
         "at = data + info.compress_size - 1 if where == 'code' else data + info.compress_size // 2\n"
         "b[at] ^= 0x55\n"
         "open(path, 'wb').write(b)\n",
         Archive, Name, Code ? "code" : "data"});
    if (status != 0) throw std::runtime_error("cannot flip a byte of " + Name + " in " + Archive);
}

class TDataRoot {
public:
    explicit TDataRoot(std::vector<std::string> Passwords = {"older-pw", "current-pw"})
        : FTemp("hollimer-"), FRoot(FTemp.Path() + "/Data/") {
        WriteQuotes(Quotes());
        if (!Passwords.empty()) WriteArchivePasswords(FRoot, kQuotesBackupGroup, Passwords);
    }
    // The data root, with a trailing '/'.
    const std::string& Root() const { return FRoot; }
    std::string Quotes() const { return FRoot + "Quotes/"; }
    std::string Roll() const { return FRoot + "RollBackup/"; }
    // A folder of the test outside the data root (created).
    std::string Folder(const std::string& Name) const {
        const std::string path = FTemp.Path() + "/" + Name + "/";
        std::filesystem::create_directories(path);
        return path;
    }
    // Some table-like files: compressible rows, a binary memo, a nested folder, an empty
    // folder.
    static void WriteQuotes(const std::string& Folder) {
        std::string rows;
        for (int i = 0; i < 2000; ++i) rows += "Client " + std::to_string(i) + " Main Street       \r\n";
        WriteFile(Folder + "Client.dbf", rows);
        WriteFile(Folder + "Quote.DBF", rows.substr(100) + "quote");
        std::string memo;
        for (int i = 0; i < 5000; ++i) memo.push_back(static_cast<char>((i * 7919) % 251));
        WriteFile(Folder + "Quote.dbt", memo);
        WriteFile(Folder + "Home/HomeLosses.DBF", "home losses");
        std::filesystem::create_directories(Folder + "Empty");
    }

private:
    TTestTempFolder FTemp;
    std::string FRoot;
};

}  // namespace backuptest
