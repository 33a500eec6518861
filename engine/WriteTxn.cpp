// The write transaction (WriteTxn.h): the changes held in memory, the rollback record and
// its playback.
#include "engine/WriteTxn.h"

#include "engine/Bytes.h"
#include "engine/FileIo.h"
#include "engine/Locks.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <system_error>
#include <chrono>
#include <strings.h>
#include <fcntl.h>
#include <limits.h>
#include <map>
#include <mutex>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <unordered_map>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace engine {

namespace {

using FileId = std::pair<std::uint64_t, std::uint64_t>;  // (st_dev, st_ino)

FileId idOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The record's head: mark, body length, checksum of the nonce and body, nonce. Retiring
// the record clears the whole head, so no later record cut short can pair a fresh mark
// with an old record's length and checksum.
constexpr char kMark[8] = {'T', 'E', 'S', 'S', 'T', 'X', 'N', '1'};
constexpr std::size_t kHead = 32;
// How much of each file's start the commit compares with the file when it was taken: every
// header the engine writes (a table's count, a memo's next block, an index's counter)
// lies there, and a table's whole header (its fields and their end mark) as a rule, which
// the saves of a transaction then read from memory (see read).
constexpr std::uint64_t kHeadCheck = 2048;
// A record larger than this is not believed (a damaged length).
constexpr std::uint64_t kMaxBody = std::uint64_t{1} << 34;
// What the clearing of a record tells the next commit, written after the cleared head over
// what was the record's body: the mark, a time (seconds, nanoseconds) before which every
// change on the journal's file system is on the disk (zero when no sync covered the whole
// file system) and a checksum of the three. A head cleared without it tells nothing.
constexpr char kSyncedMark[8] = {'T', 'E', 'S', 'S', 'S', 'Y', 'N', '1'};
constexpr std::size_t kSyncedNote = 32;

std::uint64_t checksum(const char* p, std::size_t n, std::uint64_t h = 1469598103934665603ULL) {
    for (std::size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(p[i]);
        h *= 1099511628211ULL;
    }
    return h;
}

std::atomic<int> syncSetting{-1};  // -1: from the environment

bool readAllRaw(int fd, char* p, std::size_t n, std::uint64_t off) {
    return transferAll(p, n, off, [fd](char* q, std::size_t len, off_t at) { return ::pread(fd, q, len, at); });
}

std::string withSlash(const std::string& folder) {
    if (folder.empty()) return "./";
    return folder.back() == '/' ? folder : folder + "/";
}

}  // namespace

namespace txn {

// One file the transaction has changed.
struct Held {
    FileId id;
    std::string name;  // in the folder
    FileHandle fd;     // a descriptor of our own, for the commit (the engine may close its own)
    std::uint64_t origSize = 0;
    std::uint64_t size = 0;                        // as the transaction sees it
    std::uint64_t keepBelow = 0;                   // the file's own bytes from here on are cut off
    std::map<std::uint64_t, std::string> extents;  // disjoint, never touching
    mode_t mode = 0644;
    gid_t group = 0;
    std::string head;           // the file's first bytes when the transaction took it
    std::uint64_t changes = 0;  // writes and cuts made to it
};

struct Overlay {
    std::string folder;  // with a trailing slash
    FileId folderId;
    std::vector<std::unique_ptr<Held>> files;
    std::map<FileId, Held*> byId;
    std::set<FileId> outside;  // files seen that cannot be held (removed, unnamed)
    // Which file each descriptor the engine passed in names, so that a save's many reads and
    // writes do not each ask the kernel; dropped whole when any owned descriptor was closed
    // since, because its number may now name another file.
    std::unordered_map<int, FileId> idByFd;
    std::uint64_t closedAtIds = 0;
    // What the held files looked like at each mark (WriteTxn::mark), the latest last: the
    // first `files` files' changes; a file taken after the mark had none.
    struct HeldState {
        std::uint64_t size = 0, keepBelow = 0, changes = 0;
        std::map<std::uint64_t, std::string> extents;
    };
    struct Mark {
        std::size_t files = 0;
        std::vector<HeldState> states;
    };
    std::vector<Mark> marks;
};

namespace {
thread_local Overlay* tlsCurrent = nullptr;
thread_local std::unique_ptr<Overlay> tlsOwned;

// The file fd names, from the cache when no owned descriptor was closed since it was asked.
bool knownIdOf(Overlay& o, int fd, FileId* id) {
    const std::uint64_t closed = OwnedDescriptorsClosed();
    if (closed != o.closedAtIds) {
        o.idByFd.clear();
        o.closedAtIds = closed;
    }
    auto it = o.idByFd.find(fd);
    if (it != o.idByFd.end()) {
        *id = it->second;
        return true;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    *id = idOf(st);
    o.idByFd.emplace(fd, *id);
    return true;
}

Held* find(Overlay& o, int fd) {
    FileId id;
    if (!knownIdOf(o, fd, &id)) return nullptr;
    auto it = o.byId.find(id);
    return it == o.byId.end() ? nullptr : it->second;
}

// The file behind fd as one the transaction holds from now on; null when it is not one to
// hold (a removed file), or, with *refused, when it cannot be (its change must fail).
Held* adopt(Overlay& o, int fd, bool* refused) {
    *refused = false;
    if (Held* h = find(o, fd)) return h;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || o.outside.count(idOf(st))) return nullptr;
    char link[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(self.c_str(), link, sizeof link - 1);
    std::string path = n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string();
    const auto slash = path.rfind('/');
    struct stat dir {};
    // A file removed meanwhile (or one that cannot be named) is written as it comes: no
    // record could find it again.
    if (path.empty() || path[0] != '/' || slash == std::string::npos || path.find(" (deleted)") != std::string::npos) {
        o.outside.insert(idOf(st));
        return nullptr;
    }
    // Files of the folder are named in it, so the record still holds when the folder is
    // moved; a file elsewhere (a line's tables kept in a folder of their own) by its path.
    const bool inFolder = ::stat(path.substr(0, slash + 1).c_str(), &dir) == 0 && idOf(dir) == o.folderId;
    auto h = std::make_unique<Held>();
    // A descriptor of its own (a new open file description: the engine's locks on its own
    // stay the engine's), through the open one, so it is the very file.
    h->fd.reset(::open(self.c_str(), O_RDWR | O_CLOEXEC));
    if (!h->fd.isOpen()) {
        *refused = true;
        return nullptr;
    }
    h->id = idOf(st);
    h->name = inFolder ? path.substr(slash + 1) : path;
    h->origSize = h->size = h->keepBelow = static_cast<std::uint64_t>(st.st_size);
    h->mode = st.st_mode & 07777;
    h->group = st.st_gid;
    // Its header as the file holds it now: the commit makes sure no other program changed it
    // meanwhile (a writer that does not take the folder's lock).
    h->head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(h->origSize, kHeadCheck)));
    if (!h->head.empty() && !readAllRaw(h->fd.get(), h->head.data(), h->head.size(), 0)) h->head.clear();
    Held* raw = h.get();
    o.byId[h->id] = raw;
    o.files.push_back(std::move(h));
    return raw;
}

void put(Held& h, std::uint64_t off, const char* p, std::size_t n) {
    if (n == 0) return;
    std::uint64_t start = off, end = off + n;
    auto it = h.extents.upper_bound(off);
    if (it != h.extents.begin()) {
        auto prev = std::prev(it);
        if (prev->first + prev->second.size() >= off) it = prev;
    }
    auto last = it;
    while (last != h.extents.end() && last->first <= end) {
        start = std::min(start, last->first);
        end = std::max(end, last->first + last->second.size());
        ++last;
    }
    if (it != last && it->first == start && std::next(it) == last && end == it->first + it->second.size()) {
        // Inside one extent already: patched in place.
        std::memcpy(it->second.data() + (off - start), p, n);
    } else {
        std::string merged(static_cast<std::size_t>(end - start), '\0');
        for (auto e = it; e != last; ++e)
            std::memcpy(merged.data() + (e->first - start), e->second.data(), e->second.size());
        std::memcpy(merged.data() + (off - start), p, n);
        h.extents.erase(it, last);
        h.extents.emplace(start, std::move(merged));
    }
    h.size = std::max(h.size, off + n);
}

}  // namespace

Overlay* current() { return tlsCurrent; }

bool write(Overlay& o, int fd, const iovec* iov, int n, std::uint64_t off, bool* ok) {
    bool refused = false;
    Held* h = adopt(o, fd, &refused);
    if (!h) {
        *ok = false;
        return refused;
    }
    ++h->changes;
    for (int i = 0; i < n; ++i) {
        put(*h, off, static_cast<const char*>(iov[i].iov_base), iov[i].iov_len);
        off += iov[i].iov_len;
    }
    *ok = true;
    return true;
}

bool truncate(Overlay& o, int fd, std::uint64_t size, bool* ok) {
    bool refused = false;
    Held* h = adopt(o, fd, &refused);
    if (!h) {
        *ok = false;
        return refused;
    }
    ++h->changes;
    h->size = size;
    h->keepBelow = std::min(h->keepBelow, size);
    for (auto it = h->extents.lower_bound(size); it != h->extents.end();) it = h->extents.erase(it);
    if (!h->extents.empty()) {
        auto& last = *std::prev(h->extents.end());
        if (last.first + last.second.size() > size) last.second.resize(static_cast<std::size_t>(size - last.first));
    }
    *ok = true;
    return true;
}

bool read(Overlay& o, int fd, void* buf, std::size_t n, std::uint64_t off, bool* ok) {
    Held* h = find(o, fd);
    if (!h) return false;
    char* out = static_cast<char*>(buf);
    *ok = false;
    if (off + n > h->size) return true;  // past the end, as the file would answer
    auto it = h->extents.upper_bound(off);
    if (it != h->extents.begin()) --it;
    // Bytes the transaction wrote whole (a header it rewrote, read again and again by a
    // batch of saves) need no read of the file beneath them: extents that touch are merged,
    // so one extent holds them all or the file is read.
    if (it != h->extents.end() && it->first <= off && it->first + it->second.size() >= off + n) {
        std::memcpy(out, it->second.data() + (off - it->first), n);
        *ok = true;
        return true;
    }
    const std::uint64_t fromFile = off < h->keepBelow ? std::min<std::uint64_t>(n, h->keepBelow - off) : 0;
    // The file's first bytes as the transaction took them stand for the file's own (a table's
    // header, read by every save): the commit refuses the transaction if another program
    // changed them since.
    if (fromFile > 0 && off + fromFile <= h->head.size())
        std::memcpy(out, h->head.data() + off, static_cast<std::size_t>(fromFile));
    else if (fromFile > 0 && !readAllRaw(fd, out, static_cast<std::size_t>(fromFile), off))
        return true;
    std::memset(out + fromFile, 0, static_cast<std::size_t>(n - fromFile));
    for (; it != h->extents.end() && it->first < off + n; ++it) {
        const std::uint64_t a = std::max(off, it->first);
        const std::uint64_t b = std::min(off + n, it->first + it->second.size());
        if (a < b) std::memcpy(out + (a - off), it->second.data() + (a - it->first), static_cast<std::size_t>(b - a));
    }
    *ok = true;
    return true;
}

bool size(Overlay& o, int fd, std::uint64_t* size) {
    Held* h = find(o, fd);
    if (!h) return false;
    *size = h->size;
    return true;
}

}  // namespace txn

bool heldByTransaction(int fd) {
    txn::Overlay* o = txn::current();
    return o && txn::find(*o, fd) != nullptr;
}

std::uint64_t changesHeld(int fd) {
    txn::Overlay* o = txn::current();
    const txn::Held* h = o ? txn::find(*o, fd) : nullptr;
    return h ? h->changes : 0;
}

namespace {
std::atomic<CommitHeadHook> commitHeadHook{nullptr};
}  // namespace

void setCommitHeadHook(CommitHeadHook hook) { commitHeadHook.store(hook, std::memory_order_relaxed); }

bool syncEnabled() {
    int v = syncSetting.load(std::memory_order_relaxed);
    if (v < 0) {
        const char* e = std::getenv("TESS_UNSAFE_NO_SYNC");
        v = (e && std::strcmp(e, "1") == 0) ? 0 : 1;
        syncSetting.store(v, std::memory_order_relaxed);
    }
    return v == 1;
}

void setSyncEnabled(bool on) { syncSetting.store(on ? 1 : 0, std::memory_order_relaxed); }

std::atomic<std::uint64_t>& txnAborts() {
    static std::atomic<std::uint64_t> n{0};
    return n;
}

namespace {

// The rollback record of a commit, as written to the journal and read back.
struct RecordFile {
    std::string name;
    FileId id;
    std::uint64_t origSize = 0;
    std::uint64_t newSize = 0;  // its size once the changes are written
    std::vector<std::pair<std::uint64_t, std::string>> before;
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

std::string encode(const std::vector<RecordFile>& files) {
    std::string body;
    append32(body, static_cast<std::uint32_t>(files.size()));
    for (const RecordFile& f : files) {
        append32(body, static_cast<std::uint32_t>(f.name.size()));
        body += f.name;
        append64(body, f.id.first);
        append64(body, f.id.second);
        append64(body, f.origSize);
        append64(body, f.newSize);
        append32(body, static_cast<std::uint32_t>(f.before.size()));
        for (const auto& [off, bytes] : f.before) {
            append64(body, off);
            append64(body, bytes.size());
            body += bytes;
        }
    }
    return body;
}

bool decode(const std::string& body, std::vector<RecordFile>& files) {
    std::size_t at = 0;
    auto need = [&](std::size_t n) { return body.size() - at >= n; };
    auto take32 = [&](std::uint32_t& v) {
        if (!need(4)) return false;
        v = get32(body.data() + at);
        at += 4;
        return true;
    };
    auto take64 = [&](std::uint64_t& v) {
        if (!need(8)) return false;
        v = get64(body.data() + at);
        at += 8;
        return true;
    };
    std::uint32_t n = 0;
    if (!take32(n)) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
        RecordFile f;
        std::uint32_t len = 0, regions = 0;
        if (!take32(len) || !need(len)) return false;
        f.name.assign(body, at, len);
        at += len;
        if (!take64(f.id.first) || !take64(f.id.second) || !take64(f.origSize) || !take64(f.newSize) ||
            !take32(regions))
            return false;
        for (std::uint32_t r = 0; r < regions; ++r) {
            std::uint64_t off = 0, size = 0;
            if (!take64(off) || !take64(size) || !need(static_cast<std::size_t>(size))) return false;
            f.before.emplace_back(off, body.substr(at, static_cast<std::size_t>(size)));
            at += static_cast<std::size_t>(size);
        }
        // A name is one file of the folder or a whole path that never climbs.
        if (f.name.empty() || f.name == "." || f.name == ".." || f.name.find("/../") != std::string::npos ||
            f.name.ends_with("/..") || (f.name[0] != '/' && f.name.find('/') != std::string::npos))
            return false;
        files.push_back(std::move(f));
    }
    return at == body.size();
}

// Reads the sealed record of a journal: true with the files when there is one whose
// checksum holds; *sealed tells a record with a mark from none.
bool readRecord(int jfd, std::vector<RecordFile>& files, bool* marked) {
    *marked = false;
    char head[kHead];
    if (!readAllRaw(jfd, head, kHead, 0) || std::memcmp(head, kMark, sizeof kMark) != 0) return false;
    *marked = true;
    const std::uint64_t len = get64(head + 8);
    struct stat st {};
    if (len > kMaxBody || ::fstat(jfd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) < kHead + len) return false;
    std::string body(static_cast<std::size_t>(len), '\0');
    if (len > 0 && !readAllRaw(jfd, body.data(), body.size(), kHead)) return false;
    const std::uint64_t sum = checksum(body.data(), body.size(), checksum(head + 24, 8));
    if (sum != get64(head + 16)) return false;
    return decode(body, files);
}

// Clears the record and syncs the journal alone. Its note tells no time: commits sync their
// files one by one, never the whole file system, so the next commit syncs first every file
// this process did not sync last. (A note left by a build that synced the whole file system
// is still believed: what it says stays true.)
bool retire(int jfd, TxnFailure* why) {
    char cleared[kHead + kSyncedNote] = {};
    char* note = cleared + kHead;
    std::memcpy(note, kSyncedMark, sizeof kSyncedMark);
    put64(note + 24, checksum(note, 24));
    if (!pwriteAll(jfd, cleared, sizeof cleared, 0)) {
        if (why) *why = {errno, "clearing the save journal"};
        return false;
    }
    if (syncEnabled() && !syncFile(jfd)) {
        if (why) *why = {errno, "syncing the save journal"};
        return false;
    }
    return true;
}

// Up to when the journal's file system was synced whole, as its cleared head says: false
// when the journal holds a record or says nothing (then no file is trusted by its time).
bool syncedUpTo(int jfd, struct timespec* upTo) {
    char cleared[kHead + kSyncedNote];
    if (!readAllRaw(jfd, cleared, sizeof cleared, 0)) return false;
    for (std::size_t i = 0; i < kHead; ++i)
        if (cleared[i] != 0) return false;
    const char* note = cleared + kHead;
    if (std::memcmp(note, kSyncedMark, sizeof kSyncedMark) != 0 || get64(note + 24) != checksum(note, 24)) return false;
    upTo->tv_sec = static_cast<time_t>(get64(note + 8));
    upTo->tv_nsec = static_cast<long>(get64(note + 16));
    return upTo->tv_sec != 0 || upTo->tv_nsec != 0;
}

bool before(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The change time of each file as this process's last commit of it wrote it, just before
// syncing it: unchanged since, the file holds nothing unsynced.
std::mutex syncedMutex;
std::map<FileId, struct timespec> syncedAt;

void rememberSynced(const FileId& id, const struct timespec& ctime) {
    std::lock_guard<std::mutex> lock(syncedMutex);
    if (syncedAt.size() >= 4096) syncedAt.clear();
    syncedAt[id] = ctime;
}

bool unchangedSinceSynced(const FileId& id, const struct timespec& ctime) {
    std::lock_guard<std::mutex> lock(syncedMutex);
    auto it = syncedAt.find(id);
    return it != syncedAt.end() && it->second.tv_sec == ctime.tv_sec && it->second.tv_nsec == ctime.tv_nsec;
}

// Writes the before-images back into one file and cuts it to its size before the
// transaction. fd: the file, open for writing.
bool playBackFile(int fd, const RecordFile& f, TxnFailure* why) {
    for (const auto& [off, bytes] : f.before) {
        if (!pwriteAll(fd, bytes.data(), bytes.size(), off)) {
            if (why) *why = {errno, "putting back " + f.name};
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

// File systems on a local disk, where one syncfs writes back every file changed and
// reports their write errors (since Linux 5.8, for errors after the descriptor was opened).
// Elsewhere (a network share, FUSE) syncfs may do less than the files' own syncs.
bool syncsWholeFileSystem(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0xEF53UL:      // ext2/3/4
        case 0x58465342UL:  // xfs
        case 0x9123683EUL:  // btrfs
        case 0xF2F52010UL:  // f2fs
        case 0x01021994UL:  // tmpfs
            return true;
        default:
            return false;
    }
}

// Syncs many files at once, one fdatasync (fsync for a folder) each: the calling thread
// takes files one after another while a few helper threads take the others. A file system
// with a journal commits syncs that wait together as one, so a save's dozen files cost about
// one sync, not a dozen in a row, and, unlike a sync of the whole file system, no other
// program's writes are waited for.
//
// The helpers belong to the library (or program) this code is linked into, and never outlive
// it: one idle for kIdle ends (the next commit that needs it starts another), and the crew's
// owner stops and joins them all when the library is unloaded or the process exits. A host
// that closes a library after a save is left with none of its threads. The crew itself is
// never freed: a thread still saving while the process exits finishes its syncs alone.
class SyncCrew {
public:
    // One file to sync and how it went (0 or the errno of its sync).
    struct Job {
        int fd = -1;
        bool folder = false;
        int error = 0;
    };
    // Syncs every job's file; returns when all are done.
    static void syncEach(std::vector<Job>& jobs) {
        if (jobs.size() == 1) return run(jobs.front());
        crew().share(jobs);
    }

    // Ends and joins every helper; later batches are synced by their calling threads alone.
    void stop() {
        std::unique_lock<std::mutex> lock(m_);
        stop_ = true;
        wake_.notify_all();
        std::vector<std::thread> all;
        for (Helper& h : helpers_) all.push_back(std::move(h.thread));
        lock.unlock();
        for (std::thread& t : all)
            if (t.joinable()) t.join();
    }

private:
    // The helpers at most: more files than that wait for a free thread.
    static constexpr std::size_t kHelpers = 11;
    // How long a helper waits for work before it ends: longer than the gaps between the
    // commits of a run of saves or a batch (at most a second), so those start no thread.
    static constexpr std::chrono::seconds kIdle{2};

    struct Batch {
        std::vector<Job>* jobs = nullptr;
        std::size_t next = 0, done = 0;
        std::condition_variable finished;
    };
    struct Helper {
        std::thread thread;
        bool ended = false;  // its loop is left: only the join remains
    };

    static void run(Job& j) { j.error = syncFile(j.fd, j.folder) ? 0 : errno; }

    // The crew of this library in this process, made on first use. A child made by fork has
    // none of its parent's threads: it gets a crew of its own, and the parent's, whose
    // threads it cannot join, is left untouched.
    static SyncCrew& crew() {
        struct Owner {
            std::mutex made;
            SyncCrew* current = nullptr;
            ~Owner() {
                if (current && current->pid_ == ::getpid()) current->stop();
            }
        };
        static Owner owner;
        std::lock_guard<std::mutex> lock(owner.made);
        if (!owner.current || owner.current->pid_ != ::getpid()) owner.current = new SyncCrew;
        return *owner.current;
    }

    void share(std::vector<Job>& jobs) {
        Batch b;
        b.jobs = &jobs;
        std::vector<std::thread> ended;
        std::unique_lock<std::mutex> lock(m_);
        for (auto it = helpers_.begin(); it != helpers_.end();) {
            if (!it->ended) {
                ++it;
                continue;
            }
            ended.push_back(std::move(it->thread));
            it = helpers_.erase(it);
        }
        queue_.push_back(&b);
        while (!stop_ && helpers_.size() < kHelpers && idle() < jobs.size() - 1) {
            helpers_.emplace_back();
            try {
                helpers_.back().thread = std::thread(&SyncCrew::help, this, &helpers_.back());
            } catch (const std::system_error&) {
                // No thread to be had: those already there and this one do the work.
                helpers_.pop_back();
                break;
            }
        }
        wake_.notify_all();
        // The calling thread works through its own batch too, so a batch never waits for
        // helpers busy with another thread's.
        while (take(b, lock)) {}
        b.finished.wait(lock, [&] { return b.done == jobs.size(); });
        lock.unlock();
        for (std::thread& t : ended)
            if (t.joinable()) t.join();
    }

    // Helpers not busy with a sync.
    std::size_t idle() const {
        std::size_t live = 0;
        for (const Helper& h : helpers_) live += h.ended ? 0 : 1;
        return live - std::min(live, busy_);
    }

    // Claims the next job of b and runs it (the lock let go meanwhile); false when none is left.
    bool take(Batch& b, std::unique_lock<std::mutex>& lock) {
        if (b.next == b.jobs->size()) return false;
        Job& j = (*b.jobs)[b.next++];
        if (b.next == b.jobs->size()) queue_.erase(std::find(queue_.begin(), queue_.end(), &b));
        ++busy_;
        lock.unlock();
        run(j);
        lock.lock();
        --busy_;
        if (++b.done == b.jobs->size()) b.finished.notify_all();
        return true;
    }

    void help(Helper* self) {
        std::unique_lock<std::mutex> lock(m_);
        while (wake_.wait_for(lock, kIdle, [&] { return stop_ || !queue_.empty(); }) && !queue_.empty())
            take(*queue_.front(), lock);
        self->ended = true;
    }

    const pid_t pid_ = ::getpid();
    std::mutex m_;
    std::condition_variable wake_;
    std::deque<Batch*> queue_;   // batches with jobs not yet claimed
    std::list<Helper> helpers_;  // a list: each helper keeps its own entry's address
    std::size_t busy_ = 0;
    bool stop_ = false;
};

// Syncs the files a commit wrote, each with its own fdatasync, all at once (SyncCrew), and
// the folders of those that were empty when the transaction took them (made by it, most
// likely), whose names must survive a power cut with their bytes. Measured on ext4 for a
// save's two dozen files under a busy disk: about half the time of one syncfs, which also
// waits for every other program's writes to the file system.
bool syncAll(const std::vector<txn::Held*>& files, TxnFailure* failure, const std::string& folder) {
    std::vector<SyncCrew::Job> jobs;
    std::vector<std::string> names;
    std::vector<FileHandle> folders;
    std::set<std::string> folderPaths;
    for (txn::Held* h : files) {
        jobs.push_back({h->fd.get(), false, 0});
        names.push_back(h->name);
        if (h->origSize != 0) continue;
        const auto slash = h->name.rfind('/');
        const std::string dir = slash == std::string::npos ? folder : h->name.substr(0, slash + 1);
        if (!folderPaths.insert(dir).second) continue;
        folders.emplace_back(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folders.back().isOpen()) {
            *failure = {errno, "syncing the folder " + dir};
            return false;
        }
        jobs.push_back({folders.back().get(), true, 0});
        names.push_back("the folder " + dir);
    }
    SyncCrew::syncEach(jobs);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].error != 0) {
            *failure = {jobs[i].error, "syncing " + names[i]};
            return false;
        }
    }
    return true;
}

// Syncs files changed outside any synced commit (a save with syncing off, a table made or
// packed, another program's writes) before a record that restores them as they are now. Two
// or more on one local file system are synced by one syncfs: what such a change wrote across
// the files reaches the disk as one (a save with syncing off left in part on the disk would
// leave rows of a quote without its quote), and this happens about once per file and process.
bool syncBeforeRecord(const std::vector<txn::Held*>& files, TxnFailure* failure, const std::string& folder) {
    std::map<std::uint64_t, std::vector<txn::Held*>> byDevice;
    for (txn::Held* h : files) byDevice[h->id.first].push_back(h);
    for (const auto& [device, held] : byDevice) {
        if (held.size() > 1 && syncsWholeFileSystem(held.front()->fd.get())) {
            if (::syncfs(held.front()->fd.get()) != 0) {
                *failure = {errno, "syncing " + held.front()->name};
                return false;
            }
        } else if (!syncAll(held, failure, folder)) {
            return false;
        }
    }
    return true;
}

// Ends the thread's transaction; whatever it held is gone.
void endTransaction() {
    txn::tlsCurrent = nullptr;
    txn::tlsOwned.reset();
}

}  // namespace

namespace {
// The keepers of this thread's transaction (TxnKeeper), told to let go before it ends.
thread_local std::vector<TxnKeeper*> tlsKeepers;
}  // namespace

TxnKeeper::~TxnKeeper() {
    if (!registered_ || !list_) return;
    const auto it = std::find(list_->begin(), list_->end(), this);
    if (it != list_->end()) list_->erase(it);
}

bool TxnKeeper::keepUntilEnd() {
    if (!txn::tlsCurrent) return false;
    if (!registered_) {
        tlsKeepers.push_back(this);
        list_ = &tlsKeepers;
        registered_ = true;
    }
    return true;
}

bool letGoKept(const TxnKeeper::Kind* only) {
    std::vector<TxnKeeper*> going;
    auto stays = [&](TxnKeeper* k) {
        if (only && k->kind_ != *only) return true;
        going.push_back(k);
        return false;
    };
    tlsKeepers.erase(std::stable_partition(tlsKeepers.begin(), tlsKeepers.end(), stays), tlsKeepers.end());
    for (TxnKeeper* k : going) {
        k->registered_ = false;
        k->letGo();
    }
    return !going.empty();
}

LockResult lockAskingKept(int fd, off_t start, off_t len, bool exclusive, int attempts, TxnKeeper::Kind kind) {
    LockResult r = tryLock(fd, start, len, exclusive);
    if (r == LockResult::Busy && letGoKept(&kind)) r = tryLock(fd, start, len, exclusive);
    if (r != LockResult::Busy || attempts <= 1) return r;
    pauseBeforeRetry();
    return lockWithRetry(fd, start, len, exclusive, attempts - 1);
}

bool WriteTxn::begin(const std::string& folder) {
    if (txn::tlsCurrent) return false;
    auto o = std::make_unique<txn::Overlay>();
    o->folder = withSlash(folder);
    struct stat st {};
    if (::stat(o->folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    o->folderId = idOf(st);
    txn::tlsOwned = std::move(o);
    txn::tlsCurrent = txn::tlsOwned.get();
    return true;
}

bool WriteTxn::open() { return txn::tlsCurrent != nullptr; }

OutsideTransaction::OutsideTransaction() : saved_(txn::tlsCurrent) { txn::tlsCurrent = nullptr; }

OutsideTransaction::~OutsideTransaction() { txn::tlsCurrent = saved_; }

bool WriteTxn::mark() {
    txn::Overlay* o = txn::tlsCurrent;
    if (!o) return false;
    txn::Overlay::Mark m;
    m.files = o->files.size();
    m.states.reserve(m.files);
    for (const auto& h : o->files) m.states.push_back({h->size, h->keepBelow, h->changes, h->extents});
    o->marks.push_back(std::move(m));
    return true;
}

bool WriteTxn::keep() {
    txn::Overlay* o = txn::tlsCurrent;
    if (!o || o->marks.empty()) return false;
    o->marks.pop_back();
    return true;
}

bool WriteTxn::rollBack() {
    txn::Overlay* o = txn::tlsCurrent;
    if (!o || o->marks.empty()) return false;
    // What a keeper learned may come from the changes dropped here.
    letGoKept();
    txn::Overlay::Mark m = std::move(o->marks.back());
    o->marks.pop_back();
    for (std::size_t i = 0; i < o->files.size(); ++i) {
        txn::Held& h = *o->files[i];
        if (i < m.files) {
            txn::Overlay::HeldState& was = m.states[i];
            h.size = was.size;
            h.keepBelow = was.keepBelow;
            h.changes = was.changes;
            h.extents = std::move(was.extents);
        } else {
            h.size = h.keepBelow = h.origSize;
            h.changes = 0;
            h.extents.clear();
        }
    }
    // What the engine read through the dropped changes must not be believed any more.
    txnAborts().fetch_add(1, std::memory_order_relaxed);
    return true;
}

std::size_t WriteTxn::filesHeld() { return txn::tlsCurrent ? txn::tlsCurrent->files.size() : 0; }

void WriteTxn::abort() {
    if (!txn::tlsCurrent) return;
    letGoKept();
    endTransaction();
    // What the engine read through the dropped changes (record counts, read-ahead, index
    // blocks) must not be believed any more.
    txnAborts().fetch_add(1, std::memory_order_relaxed);
}

bool WriteTxn::commit(TxnFailure* why) {
    txn::Overlay* o = txn::tlsCurrent;
    if (!o) return true;
    // The handles' kept locks go first: the commit takes the tables' append locks and the
    // indexes' bytes through descriptors of its own, which those locks would keep out.
    letGoKept();
    // From here every write goes to the files themselves.
    txn::tlsCurrent = nullptr;
    std::vector<std::pair<int, off_t>> locked;  // (file, lock byte) held through the commit
    auto unlockAll = [&] {
        for (const auto& [fd, at] : locked) unlockRange(fd, at, 1);
        locked.clear();
    };
    auto fail = [&](int error, const std::string& step) {
        unlockAll();
        if (why) *why = {error, step};
        endTransaction();
        txnAborts().fetch_add(1, std::memory_order_relaxed);
        return false;
    };
    std::vector<txn::Held*> changed;
    for (auto& h : o->files)
        if (!h->extents.empty() || h->size != h->origSize || h->keepBelow != h->origSize) changed.push_back(h.get());
    if (changed.empty()) {
        endTransaction();
        return true;
    }

    // The files are written memo files first, then tables, then indexes, each file's last
    // bytes first and its header last, as the engine publishes its own appends: a reader
    // meanwhile finds rows before their keys and the old counts before the new. Every
    // table's append lock is held from here to the end (an open then leaves a table and its
    // index unjudged, as beside any append under way, and a writer outside the folder's
    // lock waits), and every index's index byte exclusively, as its own commits hold it, so
    // no reader walks a tree half written.
    auto rank = [](const std::string& name) {
        const std::string ext = name.size() > 4 ? name.substr(name.size() - 4) : std::string();
        if (::strcasecmp(ext.c_str(), ".dbt") == 0) return 0;
        if (::strcasecmp(ext.c_str(), ".dbf") == 0) return 1;
        if (::strcasecmp(ext.c_str(), ".mdx") == 0) return 3;
        return 2;
    };
    std::vector<txn::Held*> order(changed);
    std::stable_sort(order.begin(), order.end(),
                     [&](const txn::Held* a, const txn::Held* b) { return rank(a->name) < rank(b->name); });
    for (int pass : {1, 3}) {
        for (txn::Held* h : order) {
            if (rank(h->name) != pass) continue;
            const off_t at = pass == 1 ? kLockBase : kIndexByte;
            if (lockWithRetry(h->fd.get(), at, 1, true, kShortLockAttempts) == LockResult::Ok)
                locked.emplace_back(h->fd.get(), at);
        }
    }
    // A file another program changed since the transaction took it (a writer that does not
    // take the folder's lock, or one that cut the file) would lose that change: the
    // transaction is refused instead.
    for (txn::Held* h : changed) {
        std::string now(h->head.size(), '\0');
        struct stat st {};
        // A file cut shorter meanwhile lost rows this record would not know to put back.
        if (::fstat(h->fd.get(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) < h->origSize ||
            (!now.empty() && !readAllRaw(h->fd.get(), now.data(), now.size(), 0)) || now != h->head)
            return fail(ESTALE, "checking " + h->name);
    }

    // The rollback record: what the changes overwrite inside each file's old size.
    std::vector<RecordFile> files;
    for (txn::Held* h : changed) {
        RecordFile f;
        f.name = h->name;
        f.id = h->id;
        f.origSize = h->origSize;
        f.newSize = h->size;
        std::map<std::uint64_t, std::uint64_t> spans;  // start -> end, to be merged
        for (const auto& [off, bytes] : h->extents)
            if (off < h->origSize) spans[off] = std::min<std::uint64_t>(off + bytes.size(), h->origSize);
        if (h->keepBelow < h->origSize) spans[h->keepBelow] = h->origSize;
        std::uint64_t curStart = 0, curEnd = 0;
        bool any = false;
        auto flush = [&]() -> bool {
            if (!any) return true;
            std::string bytes(static_cast<std::size_t>(curEnd - curStart), '\0');
            if (!readAllRaw(h->fd.get(), bytes.data(), bytes.size(), curStart)) return false;
            f.before.emplace_back(curStart, std::move(bytes));
            return true;
        };
        for (const auto& [a, b] : spans) {
            if (any && a <= curEnd) {
                curEnd = std::max(curEnd, b);
                continue;
            }
            if (!flush()) return fail(errno ? errno : EIO, "reading " + h->name);
            curStart = a;
            curEnd = b;
            any = true;
        }
        if (!flush()) return fail(errno ? errno : EIO, "reading " + h->name);
        files.push_back(std::move(f));
    }
    const std::string body = encode(files);
    std::string record(kHead, '\0');
    std::memcpy(record.data(), kMark, sizeof kMark);
    put64(record.data() + 8, body.size());
    std::uint64_t nonce = std::random_device{}();
    nonce = (nonce << 32) ^ static_cast<std::uint64_t>(::getpid()) ^ reinterpret_cast<std::uintptr_t>(o);
    put64(record.data() + 24, nonce);
    put64(record.data() + 16, checksum(body.data(), body.size(), checksum(record.data() + 24, 8)));
    record += body;

    const std::string journalPath = o->folder + kTxnJournalName;
    FileHandle journal(openOwnFile(journalPath, O_RDWR));
    bool created = false;
    // The record restores the files as they are now, so what they are now must be on the
    // disk before it is trusted: a write made outside any transaction (a pack that dropped
    // nothing, an index rebuilt, a table made, a program that does not sync) may not be yet.
    // A file is trusted unsynced when it was not changed since this process's last commit of
    // it synced it, or, on a local disk, when it was last changed before the time up to
    // which the journal's clearing says its file system was synced whole; the others are
    // synced first. (Change times come from the one clock of this machine and are coarse: a
    // change in the same tick as that time counts as later.)
    if (syncEnabled()) {
        struct stat js {};
        struct timespec upTo {};
        const bool timed = journal.isOpen() && ::fstat(journal.get(), &js) == 0 && syncedUpTo(journal.get(), &upTo);
        std::vector<txn::Held*> stale;
        for (txn::Held* h : changed) {
            struct stat st {};
            const bool synced =
                ::fstat(h->fd.get(), &st) == 0 &&
                (unchangedSinceSynced(h->id, st.st_ctim) ||
                 (timed && st.st_dev == js.st_dev && syncsWholeFileSystem(h->fd.get()) && before(st.st_ctim, upTo)));
            if (!synced) stale.push_back(h);
        }
        TxnFailure before;
        if (!stale.empty() && !syncBeforeRecord(stale, &before, o->folder)) return fail(before.error, before.step);
    }
    if (!journal.isOpen() && errno == ENOENT) {
        created = true;
        journal.reset(openFile(journalPath, O_RDWR | O_CREAT, changed.front()->mode & 0666));
        if (journal.isOpen() && ::fchown(journal.get(), static_cast<uid_t>(-1), changed.front()->group) != 0) {
            // The group stays the folder's default; the record is only ever read by this suite.
        }
    }
    if (!journal.isOpen()) return fail(errno, "opening the save journal " + journalPath);
    if (!pwriteAll(journal.get(), record.data(), record.size(), 0))
        return fail(errno ? errno : EIO, "writing the save journal");
    if (syncEnabled() && !syncFile(journal.get())) return fail(errno, "syncing the save journal");
    if (created && syncEnabled()) {
        // A journal made just now must be found after a power cut: its folder's entry too.
        FileHandle folder(::open(o->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder.isOpen() || ::fsync(folder.get()) != 0)
            return fail(errno, "syncing the folder of the save journal");
    }

    TxnFailure failure;
    bool ok = true;
    const CommitHeadHook headHook = commitHeadHook.load(std::memory_order_relaxed);
    std::vector<CommitFile> written;
    std::vector<struct timespec> writtenAt(changed.size());
    if (headHook)
        for (txn::Held* h : order) written.push_back({h->name, h->fd.get(), h->changes});
    for (txn::Held* h : order) {
        const int fd = h->fd.get();
        // Bytes of the header that describe files written before it (an index's record of
        // its table) are set now; the record's before-images cover the same bytes.
        if (auto first = h->extents.find(0); headHook && first != h->extents.end()) {
            const std::size_t length = first->second.size();
            headHook(h->name, first->second, written);
            first->second.resize(length);
        }
        if (h->keepBelow < h->origSize && !truncateFile(fd, h->keepBelow)) {
            failure = {errno, "writing " + h->name};
            ok = false;
        }
        for (auto it = h->extents.rbegin(); ok && it != h->extents.rend(); ++it) {
            if (!pwriteAll(fd, it->second.data(), it->second.size(), it->first)) {
                failure = {errno ? errno : EIO, "writing " + h->name};
                ok = false;
            }
        }
        struct stat st {};
        if (ok && (::fstat(fd, &st) != 0 ||
                   (static_cast<std::uint64_t>(st.st_size) != h->size && !truncateFile(fd, h->size)))) {
            failure = {errno, "writing " + h->name};
            ok = false;
        }
        if (!ok) break;
        writtenAt[static_cast<std::size_t>(std::find(changed.begin(), changed.end(), h) - changed.begin())] =
            st.st_ctim;
    }
    const bool syncFailed = ok && syncEnabled() && !syncAll(changed, &failure, o->folder);
    if (syncFailed) ok = false;
    if (!ok) {
        // Back to the files as they were, through the record just written.
        TxnFailure back;
        bool restored = true;
        for (std::size_t i = 0; i < files.size() && restored; ++i)
            restored = playBackFile(changed[i]->fd.get(), files[i], &back);
        // After a failed sync the record stays sealed even so: the system may count pages it
        // could not write back as written, so a later sync that succeeds (the playback's) says
        // nothing of what the disk holds. The next writer or open of the folder plays it back
        // again, which puts back the same bytes. Otherwise the record stays only when the
        // playback failed.
        if (restored && !syncFailed) retire(journal.get(), nullptr);
        return fail(failure.error, failure.step);
    }
    unlockAll();
    if (syncEnabled())
        for (std::size_t i = 0; i < changed.size(); ++i) rememberSynced(changed[i]->id, writtenAt[i]);
    TxnFailure retired;
    if (!retire(journal.get(), &retired)) {
        // The changes are in the files and synced; a record left sealed would undo them at
        // the next open, so the save is not reported done.
        TxnFailure back;
        bool restored = true;
        for (std::size_t i = 0; i < files.size() && restored; ++i)
            restored = playBackFile(changed[i]->fd.get(), files[i], &back);
        return fail(retired.error, retired.step);
    }
    endTransaction();
    return true;
}

bool recordPending(const std::string& folder) {
    FileHandle journal(openOwnFile(withSlash(folder) + kTxnJournalName, O_RDONLY));
    if (!journal.isOpen()) return false;
    char mark[sizeof kMark];
    return readAllRaw(journal.get(), mark, sizeof mark, 0) && std::memcmp(mark, kMark, sizeof kMark) == 0;
}

bool recoverFolder(const std::string& folder, bool* played, std::string* log, TxnFailure* why) {
    *played = false;
    if (txn::tlsCurrent) {
        if (why) *why = {EBUSY, "playing back a save while one is open"};
        return false;
    }
    const std::string dir = withSlash(folder);
    FileHandle journal(openOwnFile(dir + kTxnJournalName, O_RDWR));
    if (!journal.isOpen()) {
        if (errno == ENOENT) return true;
        if (why) *why = {errno, "opening the save journal " + dir + kTxnJournalName};
        return false;
    }
    std::vector<RecordFile> files;
    bool marked = false;
    const bool whole = readRecord(journal.get(), files, &marked);
    if (!marked) return true;
    if (!whole) {
        // Cut short while it was written: no file was changed yet (the changes follow the
        // record's sync), so there is nothing to put back.
        if (log) *log = "A save record cut short while it was written was cleared; no table had been changed.";
        return retire(journal.get(), why);
    }
    std::string names, skipped;
    for (const RecordFile& f : files) {
        FileHandle fd(openFile(f.name[0] == '/' ? f.name : dir + f.name, O_RDWR));
        if (!fd.isOpen()) {
            if (errno == ENOENT) continue;  // gone since (removed with its folder's tables)
            if (why) *why = {errno, "opening " + f.name};
            return false;
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) {
            if (why) *why = {errno, "opening " + f.name};
            return false;
        }
        // The very file the record describes, or a copy of it made with the folder (a backup's
        // copy, a folder moved to another disk), which has the size of the file before or
        // after the changes. A file of another size put in its place since is not touched.
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (static_cast<std::uint64_t>(st.st_ino) != f.id.second && size != f.origSize && size != f.newSize) {
            skipped += (skipped.empty() ? "" : ", ") + f.name;
            continue;
        }
        if (!playBackFile(fd.get(), f, why)) return false;
        names += (names.empty() ? "" : ", ") + f.name;
    }
    if (!retire(journal.get(), why)) return false;
    *played = true;
    if (log)
        *log = "A save cut short was undone in " + dir + " (" + (names.empty() ? "no file changed" : names) + ")." +
               (skipped.empty()
                    ? std::string()
                    : " Left as they are, having been replaced since by files of another size: " + skipped + ".");
    return true;
}

}  // namespace engine
