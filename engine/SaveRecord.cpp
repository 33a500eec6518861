/*
 * Turns a save's Record into journal bytes and back, and provides the checks and steps that
 * recovery runs on the table files. seal encodes the body and puts a 32-byte head before it: the
 * mark, the body length, a checksum and a nonce. read checks that head, streams the checksum over
 * the body, reads the body again whole and decodes it through Reader, which checks every limit.
 * inRecordedState tells whether each file's written regions hold either the committed bytes or the
 * before-images. playBack writes those images back and restores the old size, and retire zeroes
 * the head so that marked and read no longer find a record.
 */
#include "engine/SaveRecord.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <unistd.h>

#include "engine/Bytes.h"
#include "engine/FileIo.h"
#include "engine/TxnInternal.h"

namespace engine::saverecord {

namespace {

// The record's head: mark, body length, checksum of the nonce and body, nonce.
constexpr char kMark[8] = {'T', 'E', 'S', 'S', 'T', 'X', 'N', '2'};
// The mark of the records an earlier build wrote, which named files by whole paths and bound
// nothing: such a record is never played.
constexpr char kOldMark[8] = {'T', 'E', 'S', 'S', 'T', 'X', 'N', '1'};
// Head layout: mark at 0, body length at 8, checksum of nonce and body at 16, nonce at 24.
constexpr std::size_t kHead = 32;
// What a retired journal holds after its cleared head: a mark, a time (seconds, nanoseconds)
// up to which the journal's file system was synced whole (zero: no such sync) and a checksum
// of the three. Commits sync file by file and write no time; a note an earlier build wrote
// with one is still believed, since what it says stays true.
constexpr char kSyncedMark[8] = {'T', 'E', 'S', 'S', 'S', 'Y', 'N', '1'};
// Mark, seconds, nanoseconds and checksum, eight bytes each; the note sits right after the head
// that retire zeroes.
constexpr std::size_t kSyncedNote = 32;
constexpr std::size_t kPiece = std::size_t{1} << 20;  // a multiple of 8: see Sum

// A 64-bit checksum taken eight bytes at a time; the same bytes fed in pieces whose lengths
// are multiples of eight give the same sum as fed whole.
class Sum {
public:
    // Whole eight-byte words go in first and only the last n % 8 bytes of each call go in singly,
    // which is why splitting the input at multiples of eight leaves the sum unchanged.
    void feed(const char* p, std::size_t n) {
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            word(w);
        }
        for (; i < n; ++i) word(0x100u | static_cast<unsigned char>(p[i]));
        n_ += n;
    }
    // The running byte count is folded in before the final mix, so the sum covers the length as
    // well as the words.
    std::uint64_t value() const { return mix64(h_ ^ n_); }

private:
    void word(std::uint64_t w) {
        h_ = (h_ ^ w) * 0x9E3779B97F4A7C15ULL;
        h_ ^= h_ >> 29;
    }
    std::uint64_t h_ = 0x243F6A8885A308D3ULL;
    std::uint64_t n_ = 0;
};

void append(std::string& b, const void* p, std::size_t n) { b.append(static_cast<const char*>(p), n); }
void append64(std::string& b, std::uint64_t v) {
    char x[8];
    put64(x, v);
    append(b, x, 8);
}
void append32(std::string& b, std::uint32_t v) {
    char x[4];
    put32(x, v);
    append(b, x, 4);
}
void appendText(std::string& b, const std::string& s) {
    append32(b, static_cast<std::uint32_t>(s.size()));
    b += s;
}

// A journal names files only within one folder: no separator, no NUL, not "." or "..", and at most
// kMaxName bytes.
bool plainName(const std::string& name) {
    return !name.empty() && name.size() <= kMaxName && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// Reads a body back, checking every count, name, offset and size against the limits above.
class Reader {
public:
    explicit Reader(const std::string& body) : b_(body) {}
    // Each read checks the bytes left first; at_ never passes the body's size, so the subtraction
    // cannot wrap, and a failed read leaves at_ where it was.
    bool u32(std::uint32_t& v) {
        if (b_.size() - at_ < 4) return false;
        v = get32(b_.data() + at_);
        at_ += 4;
        return true;
    }
    bool u64(std::uint64_t& v) {
        if (b_.size() - at_ < 8) return false;
        v = get64(b_.data() + at_);
        at_ += 8;
        return true;
    }
    bool bytes(std::uint64_t n, std::string& out) {
        if (b_.size() - at_ < n) return false;
        out.assign(b_, at_, static_cast<std::size_t>(n));
        at_ += static_cast<std::size_t>(n);
        return true;
    }
    bool text(std::size_t limit, std::string& out) {
        std::uint32_t n = 0;
        return u32(n) && n <= limit && bytes(n, out);
    }
    bool done() const { return at_ == b_.size(); }

private:
    const std::string& b_;
    std::size_t at_ = 0;
};

// Decodes in the order encodeBody writes and fills r as it goes, so after a failure r may hold
// part of a record; why gets a short reason.
bool decodeBody(const std::string& body, Record* r, std::string* why) {
    Reader in(body);
    auto bad = [&](const std::string& what) {
        *why = what;
        return false;
    };
    std::uint32_t parts = 0, files = 0;
    if (!in.u64(r->txid) || r->txid == 0) return bad("it carries no transaction number");
    if (!in.text(kMaxFolderRef, r->primary)) return bad("it is damaged");
    if (!r->primary.empty() && !soundFolderRef(r->primary))
        return bad("it names a folder that is not a plain relative one");
    // A record names either one primary folder or a list of part folders, never both; both empty
    // is accepted.
    if (!in.u32(parts) || parts > kMaxParts || (parts > 0 && !r->primary.empty())) return bad("it is damaged");
    for (std::uint32_t i = 0; i < parts; ++i) {
        std::string ref;
        if (!in.text(kMaxFolderRef, ref)) return bad("it is damaged");
        if (!soundFolderRef(ref)) return bad("it names a folder that is not a plain relative one");
        r->parts.push_back(std::move(ref));
    }
    if (!in.u32(files) || files > kMaxFiles) return bad("it is damaged");
    for (std::uint32_t i = 0; i < files; ++i) {
        File f;
        std::uint32_t befores = 0, writes = 0;
        // Reading up to kMaxName + 1 bytes lets an overlong name reach plainName and be reported
        // by name instead of as damage.
        if (!in.text(kMaxName + 1, f.name)) return bad("it is damaged");
        if (!plainName(f.name)) return bad("it names a file outside its own folder (\"" + f.name.substr(0, 80) + "\")");
        // Duplicate names are refused by a linear scan over the files already decoded, so no two
        // entries apply to one file.
        for (const File& g : r->files)
            if (g.name == f.name) return bad("it names " + f.name + " twice");
        if (!in.u64(f.origSize) || !in.u64(f.newSize) || f.origSize > kMaxFileSize || f.newSize > kMaxFileSize)
            return bad("it gives " + f.name + " a size no table file has");
        if (!in.u32(befores)) return bad("it is damaged");
        std::uint64_t end = 0;
        for (std::uint32_t k = 0; k < befores; ++k) {
            std::uint64_t off = 0, len = 0;
            std::string bytes;
            // Before-images must be non-empty, ascending without overlap and wholly inside the old
            // size; beforeAt's binary search relies on that order. Example: an image at 100 of 20
            // bytes sets end to 120, so the next must start at 120 or later.
            if (!in.u64(off) || !in.u64(len) || len == 0 || off < end || off > f.origSize || len > f.origSize - off)
                return bad("it gives " + f.name + " a region outside the file");
            if (!in.bytes(len, bytes)) return bad("it is damaged");
            end = off + len;
            f.before.emplace_back(off, std::move(bytes));
        }
        if (!in.u32(writes)) return bad("it is damaged");
        end = 0;
        for (std::uint32_t k = 0; k < writes; ++k) {
            Written w;
            // The commit binds only what it writes inside the file's old size (and its new one).
            const std::uint64_t bound = std::min(f.origSize, f.newSize);
            // Written regions follow the same order rule inside the smaller of the two sizes; the
            // skipped span must fit in the region, summed in 64 bits so skipFrom + skipLen cannot
            // wrap.
            if (!in.u64(w.off) || !in.u64(w.len) || !in.u64(w.sum) || !in.u32(w.skipFrom) || !in.u32(w.skipLen) ||
                w.len == 0 || w.off < end || w.off > bound || w.len > bound - w.off ||
                std::uint64_t{w.skipFrom} + w.skipLen > w.len)
                return bad("it gives " + f.name + " a region outside the file");
            end = w.off + w.len;
            f.written.push_back(w);
        }
        r->files.push_back(std::move(f));
    }
    if (!in.done()) return bad("it is damaged");
    return true;
}

// Writes the fields decodeBody reads, in the same order. Returns an empty string once the body
// passes kMaxBody; a real body is never empty because the txid alone takes eight bytes, so seal
// treats empty as too large.
std::string encodeBody(const Record& r) {
    std::string b;
    append64(b, r.txid);
    appendText(b, r.primary);
    append32(b, static_cast<std::uint32_t>(r.parts.size()));
    for (const std::string& p : r.parts) appendText(b, p);
    append32(b, static_cast<std::uint32_t>(r.files.size()));
    for (const File& f : r.files) {
        appendText(b, f.name);
        append64(b, f.origSize);
        append64(b, f.newSize);
        append32(b, static_cast<std::uint32_t>(f.before.size()));
        for (const auto& [off, bytes] : f.before) {
            append64(b, off);
            append64(b, bytes.size());
            b += bytes;
            if (b.size() > kMaxBody) return {};
        }
        append32(b, static_cast<std::uint32_t>(f.written.size()));
        for (const Written& w : f.written) {
            append64(b, w.off);
            append64(b, w.len);
            append64(b, w.sum);
            append32(b, w.skipFrom);
            append32(b, w.skipLen);
        }
        if (b.size() > kMaxBody) return {};
    }
    return b;
}

// The nonce is fed first as one whole word, so the sum depends on the record's nonce as well as
// its body.
std::uint64_t bodySum(const char* nonce, const std::string& body) {
    Sum s;
    s.feed(nonce, 8);
    s.feed(body.data(), body.size());
    return s.value();
}

// The before-image that covers byte `at`, or null.
const std::pair<std::uint64_t, std::string>* beforeAt(const File& f, std::uint64_t at) {
    // Finds the last image starting at or before at, which covers at only if at falls before its
    // end. Example: images at 0 (10 bytes) and 40 (8 bytes): at 5 gives the first, 20 gives null,
    // 45 the second.
    auto it = std::upper_bound(f.before.begin(), f.before.end(), at,
                               [](std::uint64_t v, const auto& b) { return v < b.first; });
    if (it == f.before.begin()) return nullptr;
    --it;
    return at < it->first + it->second.size() ? &*it : nullptr;
}

// The checksum of a retired journal's note, as every build has written it.
std::uint64_t noteSum(const char* note) {
    // Taken byte by byte over the mark and the two time words (bytes 0 to 23); the result is
    // stored at byte 24.
    std::uint64_t h = 1469598103934665603ULL;
    for (std::size_t i = 0; i < 24; ++i) h = (h ^ static_cast<unsigned char>(note[i])) * 1099511628211ULL;
    return h;
}

}  // namespace

// Sums the region with [skipFrom, skipFrom + skipLen) left out, both ends clipped to n. Example: n
// = 20, skipFrom 4, skipLen 6 feeds bytes 0..3 and 10..19, fourteen bytes in all.
std::uint64_t regionSum(const char* p, std::size_t n, std::uint32_t skipFrom, std::uint32_t skipLen) {
    const std::size_t from = std::min<std::size_t>(skipFrom, n);
    const std::size_t to = std::min<std::size_t>(from + skipLen, n);
    Sum s;
    s.feed(p, from);
    s.feed(p + to, n - to);
    return s.value();
}

std::string seal(const Record& r) {
    const std::string body = encodeBody(r);
    if (body.empty()) return {};
    std::string out(kHead, '\0');
    std::memcpy(out.data(), kMark, sizeof kMark);
    put64(out.data() + 8, body.size());
    // The nonce mixes a random value with the txid and process id; it must be in place before the
    // checksum, which is taken over the bytes at offset 24.
    std::uint64_t nonce = std::random_device{}();
    nonce = (nonce << 32) ^ r.txid ^ static_cast<std::uint64_t>(::getpid());
    put64(out.data() + 24, nonce);
    put64(out.data() + 16, bodySum(out.data() + 24, body));
    out += body;
    return out;
}

// None: no head or no known mark. CutShort: incomplete, or the checksum fails. Refused: complete
// but not to be played, with why set. Whole: r holds the decoded record.
Found read(int jfd, Record* r, std::string* why) {
    *r = Record{};
    char head[kHead];
    if (!preadDisk(jfd, head, kHead, 0)) return Found::None;
    if (std::memcmp(head, kOldMark, sizeof kOldMark) == 0) {
        *why = "it was written by an earlier version of this program, which recorded whole paths";
        return Found::Refused;
    }
    if (std::memcmp(head, kMark, sizeof kMark) != 0) return Found::None;
    const std::uint64_t len = get64(head + 8);
    struct stat st {};
    if (::fstat(jfd, &st) != 0 || !S_ISREG(st.st_mode)) return Found::CutShort;
    // The claimed length is checked against kMaxBody before any buffer is sized from it.
    if (len > kMaxBody) {
        *why = "it claims " + std::to_string(len) + " bytes, more than any save writes";
        return Found::Refused;
    }
    if (static_cast<std::uint64_t>(st.st_size) < kHead + len) return Found::CutShort;
    // The checksum first, in pieces: a body is held whole only once it is known to be whole.
    Sum s;
    s.feed(head + 24, 8);
    // When len is 0 the piece is empty and the loop does not run; otherwise each pass reads at
    // most kPiece bytes, a multiple of eight, so the streamed sum equals bodySum over the whole
    // body.
    std::string piece(std::min<std::uint64_t>(len, kPiece), '\0');
    for (std::uint64_t at = 0; at < len; at += piece.size()) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), len - at));
        if (!preadDisk(jfd, piece.data(), n, kHead + at)) return Found::CutShort;
        s.feed(piece.data(), n);
    }
    if (s.value() != get64(head + 16)) return Found::CutShort;
    // Read whole only after the streamed sum matched, then summed again, so the bytes decoded are
    // the bytes checked even if the file changed between the two reads.
    std::string body(static_cast<std::size_t>(len), '\0');
    if (len > 0 && !preadDisk(jfd, body.data(), body.size(), kHead)) return Found::CutShort;
    if (bodySum(head + 24, body) != get64(head + 16)) return Found::CutShort;
    if (!decodeBody(body, r, why)) return Found::Refused;
    return Found::Whole;
}

// Either mark counts, so a record from an earlier build still shows the journal as holding a save,
// though read refuses to play it.
bool marked(int jfd) {
    char mark[8];
    return preadDisk(jfd, mark, sizeof mark, 0) &&
           (std::memcmp(mark, kMark, sizeof mark) == 0 || std::memcmp(mark, kOldMark, sizeof mark) == 0);
}

// Accepts a relative path of non-empty components with no "." component. Example: "a/b" splits
// into "a" and "b" and passes; "a/" ends in an empty component and "a//b" holds one, so both fail.
bool soundFolderRef(const std::string& ref) {
    if (ref.empty() || ref.size() > kMaxFolderRef || ref.front() == '/' || ref.find('\0') != std::string::npos)
        return false;
    std::size_t start = 0;
    while (start <= ref.size()) {
        const std::size_t slash = std::min(ref.find('/', start), ref.size());
        const std::string part = ref.substr(start, slash - start);
        if (part.empty() || part == ".") return false;
        start = slash + 1;
    }
    return true;
}

// Normalizes folder/ref lexically, without touching the disk, and ends the result with one slash.
// Example: "/data/t" and "../u" give "/data/u/".
std::string joinFolder(const std::string& folder, const std::string& ref) {
    std::string joined = (std::filesystem::path(folder) / ref).lexically_normal().generic_string();
    if (joined.empty() || joined.back() != '/') joined += '/';
    return joined;
}

// The lexical path from one folder to the other, without a trailing slash; equal folders give ".".
// Example: from "/a/b" to "/a/c" gives "../c".
std::string relativeFolder(const std::string& from, const std::string& to) {
    std::string rel = std::filesystem::path(to)
                          .lexically_normal()
                          .lexically_relative(std::filesystem::path(from).lexically_normal())
                          .generic_string();
    while (!rel.empty() && rel.back() == '/') rel.pop_back();
    if (rel.empty()) rel = ".";
    return rel;
}

// True when each written region holds either the committed bytes, whole and matching its sum, or,
// for every byte still present, the before-images playBack would restore; a file larger than both
// recorded sizes fails at once.
bool inRecordedState(int fd, const File& f, std::string* why) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *why = f.name + " cannot be read";
        return false;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > std::max(f.origSize, f.newSize)) {
        *why = f.name + " has grown since";
        return false;
    }
    std::string now;
    for (const Written& w : f.written) {
        // have counts the region's bytes inside the current size. Example: a region at 100 of 50
        // bytes gives have = 20 in a 120-byte file and 0 in a 90-byte one.
        const std::uint64_t have = size > w.off ? std::min(w.off + w.len, size) - w.off : 0;
        now.resize(static_cast<std::size_t>(have));
        if (have > 0 && !preadDisk(fd, now.data(), now.size(), w.off)) {
            *why = f.name + " cannot be read";
            return false;
        }
        if (have == w.len && regionSum(now.data(), now.size(), w.skipFrom, w.skipLen) == w.sum) continue;
        // Not yet written (or cut off by a playback): what is there is what the record would
        // put back. The bytes the checksum leaves out are compared as if they held that.
        for (std::uint64_t at = w.off + w.skipFrom; at < w.off + w.skipFrom + w.skipLen && at < w.off + have; ++at)
            if (const auto* b = beforeAt(f, at))
                now[static_cast<std::size_t>(at - w.off)] = b->second[static_cast<std::size_t>(at - b->first)];
        // Each byte present must lie under a before-image and match it; a byte in a gap between
        // images means the region is neither old nor new. With have = 0 nothing is compared and
        // the region passes.
        bool asBefore = true;
        for (std::uint64_t at = w.off; asBefore && at < w.off + have;) {
            const auto* b = beforeAt(f, at);
            if (!b) {
                asBefore = false;
                break;
            }
            const std::uint64_t upto = std::min(b->first + b->second.size(), w.off + have);
            asBefore = std::memcmp(now.data() + (at - w.off), b->second.data() + (at - b->first),
                                   static_cast<std::size_t>(upto - at)) == 0;
            at = upto;
        }
        if (!asBefore) {
            *why = f.name + " has changed since (at byte " + std::to_string(w.off) + ")";
            return false;
        }
    }
    return true;
}

// The images go back first, then the size returns to origSize, then the file is synced if syncing
// is enabled; the first step that fails stops the rest and fills why when given.
bool playBack(int fd, const File& f, TxnFailure* why) {
    for (const auto& [off, bytes] : f.before) {
        if (!pwriteAll(fd, bytes.data(), bytes.size(), off)) {
            if (why) *why = {errno ? errno : EIO, "putting back " + f.name};
            return false;
        }
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 ||
        (static_cast<std::uint64_t>(st.st_size) != f.origSize && !truncateFile(fd, f.origSize))) {
        if (why) *why = {errno, "cutting " + f.name + " back to its size"};
        return false;
    }
    if (syncEnabled() && !syncFile(fd)) {
        if (why) *why = {errno, "syncing " + f.name};
        return false;
    }
    return true;
}

// Zeroes the head, so marked is false and read returns None afterwards, and writes a note whose
// time words are zero; sync asks for the journal to reach the disk before returning.
bool retire(int jfd, bool sync, TxnFailure* why) {
    char cleared[kHead + kSyncedNote] = {};
    char* note = cleared + kHead;
    std::memcpy(note, kSyncedMark, sizeof kSyncedMark);
    put64(note + 24, noteSum(note));
    if (!pwriteAll(jfd, cleared, sizeof cleared, 0)) {
        if (why) *why = {errno ? errno : EIO, "clearing the save journal"};
        return false;
    }
    if (sync && !syncFile(jfd)) {
        if (why) *why = {errno, "syncing the save journal"};
        return false;
    }
    return true;
}

// Accepts only a zeroed head followed by a note with the right mark and checksum, and returns
// false for a zero time, which is what retire writes.
bool syncedUpTo(int jfd, struct timespec* upTo) {
    char cleared[kHead + kSyncedNote];
    if (!preadDisk(jfd, cleared, sizeof cleared, 0)) return false;
    for (std::size_t i = 0; i < kHead; ++i)
        if (cleared[i] != 0) return false;
    const char* note = cleared + kHead;
    if (std::memcmp(note, kSyncedMark, sizeof kSyncedMark) != 0 || get64(note + 24) != noteSum(note)) return false;
    upTo->tv_sec = static_cast<time_t>(get64(note + 8));
    upTo->tv_nsec = static_cast<long>(get64(note + 16));
    return upTo->tv_sec != 0 || upTo->tv_nsec != 0;
}

}  // namespace engine::saverecord
