#pragma once
// What a spreadsheet's save does to a dBASE table with memo fields, byte for byte: it writes
// the table back as dBASE III with memo (version 0x83), its production-index mark and language
// byte cleared, every memo pointer blank, and a new memo file of its own beside the table with
// the extension in lower case (".dbt"), holding no note. The old memo file, in whatever case it
// was, stays where it was with every note in it.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

inline void SaveAsSpreadsheetDoes(const std::string& Dbf) {
    std::fstream f(Dbf, std::ios::binary | std::ios::in | std::ios::out);
    unsigned char h[32] = {};
    if (!f.read(reinterpret_cast<char*>(h), 32)) throw std::runtime_error("no table header in " + Dbf);
    const std::uint32_t count = h[4] | h[5] << 8 | h[6] << 16 | static_cast<std::uint32_t>(h[7]) << 24;
    const unsigned headerLen = h[8] | h[9] << 8, recordLen = h[10] | h[11] << 8;
    std::vector<std::pair<unsigned, unsigned>> memos;  // offset in the row, width
    unsigned offset = 1;
    for (unsigned pos = 32; pos + 32 <= headerLen; pos += 32) {
        unsigned char d[32] = {};
        f.seekg(pos);
        f.read(reinterpret_cast<char*>(d), 32);
        if (d[0] == 0x0D) break;
        if (d[11] == 'M') memos.emplace_back(offset, d[16]);
        offset += d[16];
    }
    const char head[] = {static_cast<char>(0x83)};
    f.seekp(0);
    f.write(head, 1);
    f.seekp(28);
    f.write("\0\0", 2);
    for (std::uint32_t r = 0; r < count; ++r)
        for (const auto& [at, width] : memos) {
            f.seekp(static_cast<std::streamoff>(headerLen + std::uint64_t{r} * recordLen + at));
            f.write(std::string(width, ' ').data(), width);
        }
    f.close();
    std::string memo = std::filesystem::path(Dbf).replace_extension(".dbt").string();
    std::string block(512, '\0');
    block[0] = 1;      // the next free block
    block[16] = 0x03;  // dBASE III
    std::ofstream(memo, std::ios::binary).write(block.data(), static_cast<std::streamsize>(block.size()));
}
