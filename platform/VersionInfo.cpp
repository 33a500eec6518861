/*
 * Finds the ".tessver" section of a 64-bit little-endian ELF file by walking its section headers,
 * then looks up one key among that section's string pairs. ReadBlock reads the ELF header, the
 * section table and the section-name table through TFile, and ReadSectionHeader decodes each entry
 * with Get. ReadVersionString checks the block's magic and splits the rest into '\0'-ended
 * strings. Any failure along the way gives an empty block, and so an empty answer.
 */
#include "platform/VersionInfo.h"

#include "platform/FileWrite.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kSectionName[] = ".tessver";
constexpr char kMagic[] = "TESSVER1";  // followed by its '\0'
// Caps the section read at 1 MiB (1 << 20 bytes), so a large size field cannot force a huge
// allocation.
constexpr uint64_t kMaxBlockSize = 1 << 20;

class TFile {
public:
    explicit TFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st;
        // The size stays 0 for a file that failed to open or is not regular, so every Read of it
        // fails.
        if (fd_.Valid() && ::fstat(fd_.Get(), &st) == 0 && S_ISREG(st.st_mode))
            size_ = static_cast<uint64_t>(st.st_size);
    }

    uint64_t Size() const { return size_; }
    // Reads exactly length bytes at offset; false when they are not all in the file.
    bool Read(uint64_t offset, void* buffer, uint64_t length) const {
        // The check is written as length > size_ - offset so that it cannot overflow the way
        // offset + length could.
        if (!fd_.Valid() || offset > size_ || length > size_ - offset) return false;
        auto* out = static_cast<char*>(buffer);
        uint64_t done = 0;
        while (done < length) {
            const ssize_t n = ::pread(fd_.Get(), out + done, length - done, static_cast<off_t>(offset + done));
            if (n <= 0) return false;
            done += static_cast<uint64_t>(n);
        }
        return true;
    }

private:
    TOwnedFd fd_;
    uint64_t size_ = 0;
};

template <typename T>
T Get(const unsigned char* p) {
    T value = 0;
    // Builds the value from the last byte down, which reads it as little-endian: bytes 0x34 0x12
    // give 0x1234.
    for (size_t i = sizeof(T); i > 0; --i) value = static_cast<T>((value << 8) | p[i - 1]);
    return value;
}

struct TSection {
    uint32_t name;
    uint32_t type;
    uint64_t offset;
    uint64_t size;
    uint32_t link;
};

bool ReadSectionHeader(const TFile& file, uint64_t tableOffset, uint16_t entrySize, uint64_t index, TSection* out) {
    unsigned char sh[64];
    if (index > (file.Size() / entrySize) || !file.Read(tableOffset + index * entrySize, sh, sizeof sh)) return false;
    out->name = Get<uint32_t>(sh + 0);
    out->type = Get<uint32_t>(sh + 4);
    out->offset = Get<uint64_t>(sh + 24);
    out->size = Get<uint64_t>(sh + 32);
    out->link = Get<uint32_t>(sh + 40);
    return true;
}

// The bytes of the version section, empty when there is none.
std::vector<char> ReadBlock(const std::string& path) {
    TFile file(path);
    unsigned char eh[64];
    if (!file.Read(0, eh, sizeof eh)) return {};
    if (std::memcmp(eh,
                    "\x7F"
                    "ELF",
                    4) != 0 ||
        eh[4] != 2 /* 64-bit */ || eh[5] != 1 /* little-endian */)
        return {};
    // These are the ELF64 header's offsets of the section table, its entry size, its entry count
    // and the index of the section-name table.
    const uint64_t tableOffset = Get<uint64_t>(eh + 40);
    const uint16_t entrySize = Get<uint16_t>(eh + 58);
    uint64_t count = Get<uint16_t>(eh + 60);
    uint64_t namesIndex = Get<uint16_t>(eh + 62);
    if (tableOffset == 0 || tableOffset > file.Size() || entrySize < 64) return {};
    TSection first;
    if (!ReadSectionHeader(file, tableOffset, entrySize, 0, &first)) return {};
    // Under ELF extended numbering, a count of 0 or a names index of 0xFFFF means the real value
    // is held in the first section header's size or link.
    if (count == 0) count = first.size;  // more sections than the header field holds
    if (namesIndex == 0xFFFF) namesIndex = first.link;
    if (count > file.Size() / entrySize || namesIndex >= count) return {};

    TSection names;
    if (!ReadSectionHeader(file, tableOffset, entrySize, namesIndex, &names) || names.size > file.Size()) return {};
    std::vector<char> nameTable(names.size);
    if (!file.Read(names.offset, nameTable.data(), names.size)) return {};

    for (uint64_t i = 1; i < count; ++i) {
        TSection section;
        if (!ReadSectionHeader(file, tableOffset, entrySize, i, &section)) return {};
        if (section.name >= nameTable.size() || section.type == 8 /* no bits in the file */) continue;
        const size_t room = nameTable.size() - section.name;
        // A name that runs to the end of the table without a '\0' is skipped, so strcmp never
        // reads past the table.
        if (strnlen(nameTable.data() + section.name, room) == room) continue;  // unterminated name
        if (std::strcmp(nameTable.data() + section.name, kSectionName) != 0) continue;
        if (section.size == 0 || section.size > kMaxBlockSize) return {};
        std::vector<char> block(section.size);
        if (!file.Read(section.offset, block.data(), section.size)) return {};
        return block;
    }
    return {};
}

}  // namespace

std::string ReadVersionString(const std::string& file, const std::string& key) {
    if (key.empty()) return std::string();
    const std::vector<char> block = ReadBlock(file);
    const size_t magicSize = sizeof kMagic;  // with its '\0'
    if (block.size() < magicSize || std::memcmp(block.data(), kMagic, magicSize) != 0) return std::string();
    // Strings follow in pairs; a string without its '\0' ends the block.
    std::vector<std::string> strings;
    // Example: after the magic, "A\0x\0B\0\0" splits into "A", "x", "B", "", so key "B" answers
    // "". The i + 1 bound below ignores a trailing key that has no value.
    size_t pos = magicSize;
    while (pos < block.size()) {
        const void* end = std::memchr(block.data() + pos, '\0', block.size() - pos);
        if (!end) break;
        const size_t length = static_cast<const char*>(end) - (block.data() + pos);
        strings.emplace_back(block.data() + pos, length);
        pos += length + 1;
    }
    for (size_t i = 0; i + 1 < strings.size(); i += 2)
        if (strings[i] == key) return strings[i + 1];
    return std::string();
}
