#pragma once
// The index's rollback journal (MdxJournal.cpp): the entries a commit is about to
// overwrite, sealed with a checksum, and playing a sealed journal back.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine::mdx {

constexpr std::uint32_t kJournalHead = 32;

struct Journal {
    std::vector<char> buf = std::vector<char>(kJournalHead, '\0');
    std::uint32_t entries = 0;
    void add(std::uint64_t offset, const char* bytes, std::uint32_t len);
    // An entry whose `len` bytes the caller fills in (at its start + 12).
    void addSpace(std::uint64_t offset, std::uint32_t len);
    // Writes the head: mark, counts, the original size (0: keep the size) and the checksum.
    // `tail` (tailLength bytes) is the end of the body when it is not in buf: the caller
    // writes it right after buf.
    void seal(std::uint64_t originalSize, const char* tail = nullptr, std::uint32_t tailLength = 0);
};

// Journals the first `length` bytes of the file `from` as one entry (a whole-file journal,
// with the original size `length`) into `jfd`, through `buf` a piece at a time: the body
// first, the head with its checksum last, so a journal cut short is never valid. False
// when a read or write failed.
bool journalWholeFile(int from, std::uint32_t length, int jfd, std::vector<char>& buf);
// Reads a valid journal from `jfd` into `out` (sealed layout); false when there is none.
bool readJournal(int jfd, std::vector<char>& out);
// Writes a sealed journal's original bytes back into the index.
bool applyJournal(int fd, const std::vector<char>& j, bool sync);
// Makes the journal invalid (its mark zeroed): the commit it guarded is complete.
bool voidJournal(int jfd);

}  // namespace engine::mdx
