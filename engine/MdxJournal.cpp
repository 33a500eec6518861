// The index's rollback journal: before a commit overwrites blocks of the index, their
// original bytes go to "<index>.jnl", so a writer that dies part-way leaves a journal
// that the next open plays back.
#include "engine/MdxJournal.h"

#include "engine/Bytes.h"
#include "engine/FileIo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace engine::mdx {

namespace {

// Layout: "MDXK" ("MDXJ" from earlier versions), entry count, body length, original file
// size (0: keep the size), a checksum of bytes 4-23 and the body; then the entries, each
// [8-byte offset][4-byte length][original bytes]. Only a journal whose mark and checksum
// hold is played back. "MDXJ" sums the body with one FNV-1a chain, "MDXK" with eight
// (LaneSum), which is several times faster over the whole-file journal of a reindex.
constexpr char kJournalMagic[4] = {'M', 'D', 'X', 'K'};
constexpr char kJournalMagicOneLane[4] = {'M', 'D', 'X', 'J'};

std::uint32_t fnv(const char* p, std::size_t n, std::uint32_t h = 2166136261u) {
    for (std::size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(p[i]);
        h *= 16777619u;
    }
    return h;
}

// Eight FNV-1a chains over the body, byte i going to chain i mod 8 (the same mixing per
// chain, eight multiplications under way at once), folded into one value at the end.
// add() takes the body in pieces; `at` is where the piece starts in the body.
class LaneSum {
public:
    explicit LaneSum(std::uint32_t seed) {
        for (auto& l : lane_) l = seed;
    }
    void add(const char* p, std::size_t n, std::uint64_t at) {
        std::size_t i = 0;
        for (; i < n && (at + i) % 8 != 0; ++i) step((at + i) % 8, p[i]);
        // The lanes in locals through the bulk: the compiler then keeps them in registers
        // instead of storing each one back after every byte.
        std::uint32_t l0 = lane_[0], l1 = lane_[1], l2 = lane_[2], l3 = lane_[3];
        std::uint32_t l4 = lane_[4], l5 = lane_[5], l6 = lane_[6], l7 = lane_[7];
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        for (; i + 8 <= n; i += 8) {
            l0 = (l0 ^ u[i]) * kPrime;
            l1 = (l1 ^ u[i + 1]) * kPrime;
            l2 = (l2 ^ u[i + 2]) * kPrime;
            l3 = (l3 ^ u[i + 3]) * kPrime;
            l4 = (l4 ^ u[i + 4]) * kPrime;
            l5 = (l5 ^ u[i + 5]) * kPrime;
            l6 = (l6 ^ u[i + 6]) * kPrime;
            l7 = (l7 ^ u[i + 7]) * kPrime;
        }
        lane_[0] = l0, lane_[1] = l1, lane_[2] = l2, lane_[3] = l3;
        lane_[4] = l4, lane_[5] = l5, lane_[6] = l6, lane_[7] = l7;
        for (; i < n; ++i) step((at + i) % 8, p[i]);
    }
    std::uint32_t value() const {
        char b[32];
        for (int k = 0; k < 8; ++k) put32(b + 4 * k, lane_[k]);
        return fnv(b, sizeof b, lane_[0]);
    }

private:
    static constexpr std::uint32_t kPrime = 16777619u;
    void step(std::size_t k, char c) { lane_[k] = (lane_[k] ^ static_cast<unsigned char>(c)) * kPrime; }
    std::uint32_t lane_[8];
};

}  // namespace

void Journal::add(std::uint64_t offset, const char* bytes, std::uint32_t len) {
    const std::size_t at = buf.size();
    addSpace(offset, len);
    std::memcpy(&buf[at + 12], bytes, len);
}

void Journal::addSpace(std::uint64_t offset, std::uint32_t len) {
    const std::size_t at = buf.size();
    buf.resize(at + 12 + len);
    put64(&buf[at], offset);
    put32(&buf[at + 8], len);
    ++entries;
}

void Journal::seal(std::uint64_t originalSize, const char* tail, std::uint32_t tailLength) {
    const std::size_t inBuf = buf.size() - kJournalHead;
    std::memcpy(buf.data(), kJournalMagic, 4);
    put32(&buf[4], entries);
    put32(&buf[8], static_cast<std::uint32_t>(inBuf + tailLength));
    put64(&buf[12], originalSize);
    LaneSum sum(fnv(&buf[4], 20));
    sum.add(buf.data() + kJournalHead, inBuf, 0);
    if (tailLength > 0) sum.add(tail, tailLength, inBuf);
    put32(&buf[24], sum.value());
}

bool journalWholeFile(int from, std::uint32_t length, int jfd, std::vector<char>& buf) {
    char head[kJournalHead] = {};
    std::memcpy(head, kJournalMagic, 4);
    put32(head + 4, 1);
    put32(head + 8, 12 + length);
    put64(head + 12, length);
    LaneSum sum(fnv(head + 4, 20));
    char entry[12];
    put64(entry, 0);
    put32(entry + 8, length);
    sum.add(entry, sizeof entry, 0);
    if (!pwriteAll(jfd, entry, sizeof entry, kJournalHead)) return false;
    for (std::uint32_t at = 0; at < length;) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(buf.size(), length - at));
        if (!preadAll(from, buf.data(), n, at)) return false;
        sum.add(buf.data(), n, sizeof entry + static_cast<std::uint64_t>(at));
        if (!pwriteAll(jfd, buf.data(), n, kJournalHead + sizeof entry + static_cast<std::uint64_t>(at))) return false;
        at += n;
    }
    put32(head + 24, sum.value());
    return pwriteAll(jfd, head, kJournalHead, 0);
}

bool readJournal(int jfd, std::vector<char>& out) {
    char head[kJournalHead];
    if (!preadAll(jfd, head, kJournalHead, 0)) return false;
    const bool lanes = std::memcmp(head, kJournalMagic, 4) == 0;
    if (!lanes && std::memcmp(head, kJournalMagicOneLane, 4) != 0) return false;
    const std::uint32_t bodyLen = get32(head + 8);
    struct stat st {};
    if (::fstat(jfd, &st) != 0 ||
        static_cast<std::uint64_t>(st.st_size) < kJournalHead + static_cast<std::uint64_t>(bodyLen))
        return false;
    out.assign(head, head + kJournalHead);
    out.resize(kJournalHead + static_cast<std::size_t>(bodyLen));
    if (bodyLen > 0 && !preadAll(jfd, out.data() + kJournalHead, bodyLen, kJournalHead)) return false;
    const std::uint32_t h = fnv(head + 4, 20);
    if (!lanes) return fnv(out.data() + kJournalHead, bodyLen, h) == get32(head + 24);
    LaneSum sum(h);
    sum.add(out.data() + kJournalHead, bodyLen, 0);
    return sum.value() == get32(head + 24);
}

bool applyJournal(int fd, const std::vector<char>& j, bool sync) {
    const std::uint32_t n = get32(&j[4]);
    const std::uint64_t size = get64(&j[12]);
    std::size_t at = kJournalHead;
    for (std::uint32_t e = 0; e < n; ++e) {
        if (at + 12 > j.size()) return false;
        const std::uint64_t off = get64(&j[at]);
        const std::uint32_t len = get32(&j[at + 8]);
        if (at + 12 + len > j.size()) return false;
        if (!pwriteAll(fd, &j[at + 12], len, off)) return false;
        at += 12 + static_cast<std::size_t>(len);
    }
    if (size != 0 && !truncateFile(fd, size)) return false;
    return !sync || ::fdatasync(fd) == 0;
}

bool voidJournal(int jfd) {
    // Cut to nothing rather than its magic zeroed: the next writer then sees a void journal
    // from the size it checks anyway, without reading it. Either form reads as void.
    return truncateFile(jfd, 0);
}

}  // namespace engine::mdx
