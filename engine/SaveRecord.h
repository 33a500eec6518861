#pragma once
// The save record: what a commit writes to a folder's journal ("QuoteSave.jnl") before it
// changes any file of that folder, so that a commit cut short (a kill, a power cut, a failing
// disk) can be undone, and the checks that decide whether a record found in a folder may be
// played back there. engine/DURABILITY.md states the whole design and its invariants; this
// is the record's format and its one playback.
//
// A journal is read back from a folder that colleagues can write, and may have been copied,
// moved or put back from elsewhere, so a record is believed only as far as it can be checked:
//   - it names files of its own folder only, by plain names (no '/', no "..");
//   - it is bounded (kMaxBody) and every offset and size in it is checked before use;
//   - it carries, for every region the commit writes inside a file's old size, a checksum of
//     the bytes written, so a file is played back only while each such region holds either its
//     bytes before the commit or the commit's own bytes (a commit or a playback cut short at any
//     point), and only while the file is no longer than the commit made it; never after later
//     changes;
//   - a transaction over several folders writes one record in each, tied by a random
//     transaction number: the record in the transaction's own folder (the primary) is the
//     commit point, and lists the other folders relative to its own; each other record names
//     the primary's folder relative to its own. No record names another folder's files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/WriteTxn.h"

namespace engine::saverecord {

// A record's body is never larger than this: a commit that would need more fails before it
// changes anything, and a journal claiming more is not read.
constexpr std::uint64_t kMaxBody = std::uint64_t{256} << 20;
// No file the engine writes grows past this (dBASE files stay far below it).
constexpr std::uint64_t kMaxFileSize = std::uint64_t{1} << 40;
constexpr std::uint32_t kMaxFiles = 4096;
constexpr std::uint32_t kMaxParts = 64;
constexpr std::size_t kMaxName = 255;
constexpr std::size_t kMaxFolderRef = 1024;

// One region the commit writes to a file inside its old size, and a checksum of the bytes it
// writes there. The bytes [skipFrom, skipFrom + skipLen) of the region (relative to off) are
// left out of the checksum and compared as the record puts them back: the commit sets them
// only as it writes the file, and an open handle may rewrite them meanwhile (an index's
// bookkeeping of its table).
struct Written {
    std::uint64_t off = 0;
    std::uint64_t len = 0;
    std::uint64_t sum = 0;
    std::uint32_t skipFrom = 0;
    std::uint32_t skipLen = 0;
};

// One file of the record's folder: its size before and after the commit, what the commit
// overwrites inside its old size, and what it writes.
struct File {
    std::string name;
    std::uint64_t origSize = 0;
    std::uint64_t newSize = 0;
    std::vector<std::pair<std::uint64_t, std::string>> before;  // disjoint, in order
    std::vector<Written> written;                               // disjoint, in order
};

struct Record {
    std::uint64_t txid = 0;  // never 0
    // Empty in the transaction's own folder; elsewhere that folder, relative to this one.
    std::string primary;
    // In the transaction's own folder: the folders of the other records, relative to it.
    std::vector<std::string> parts;
    std::vector<File> files;
};

// The checksum of a region's bytes, skipping [skipFrom, skipFrom + skipLen).
std::uint64_t regionSum(const char* p, std::size_t n, std::uint32_t skipFrom, std::uint32_t skipLen);

// The journal's bytes for a record: a head (mark, length, checksum, nonce) and the body.
// Empty when the body would exceed kMaxBody.
std::string seal(const Record& r);

enum class Found {
    None,      // no record (an empty or retired journal)
    CutShort,  // a record whose writing was cut short: no file was changed after it
    Whole,     // a sealed record, sound as far as its own bytes tell
    Refused,   // sealed, but not a record this engine may play (why says so)
};
// Reads the journal jfd; the body is read only once its length and checksum have been checked
// in bounded pieces.
Found read(int jfd, Record* r, std::string* why);

// Whether the journal holds a record, sealed or not, of this build or an earlier one: a save was
// cut short there (or is being committed).
bool marked(int jfd);

// Whether a relative folder reference of a record is well formed (no leading '/', no empty or
// "." component, bounded).
bool soundFolderRef(const std::string& ref);
// folder (with a trailing slash) joined with a record's relative reference, made lexically
// normal, with a trailing slash.
std::string joinFolder(const std::string& folder, const std::string& ref);
// The reference to `to` from `from` (both absolute, normal, with trailing slashes).
std::string relativeFolder(const std::string& from, const std::string& to);

// Whether the file (open on fd) stands as the commit of this record left it at some point:
// before it, part way through it or after it. False, with why, when it has moved on since (a
// later save, another program, a file put in its place).
bool inRecordedState(int fd, const File& f, std::string* why);

// Writes the before-images back into the file and cuts it to its size before the commit.
bool playBack(int fd, const File& f, TxnFailure* why);

// Clears the record (its whole head, so no later record cut short can pair a fresh mark with
// this one's length and checksum) and, when sync, syncs the journal.
bool retire(int jfd, bool sync, TxnFailure* why);

// Up to when the journal's file system was synced whole, as a cleared head may say (a note an
// earlier build wrote): false when the journal holds a record or says nothing.
bool syncedUpTo(int jfd, struct timespec* upTo);

}  // namespace engine::saverecord
