// The write transaction (WriteTxn.h): the changes held in memory, the rollback record and
// its playback.
#include "engine/WriteTxn.h"

#include "engine/Bytes.h"
#include "engine/FileIo.h"
#include "engine/Locks.h"
#include "engine/SaveRecord.h"
#include "engine/TxnInternal.h"
#include "platform/AgencyFiles.h"
#include "platform/DebugCheck.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <functional>
#include <deque>
#include <list>
#include <system_error>
#include <chrono>
#include <strings.h>
#include <fcntl.h>
#include <pthread.h>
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

// How much of each file's start the commit compares with the file when it was taken: every
// header the engine writes (a table's count, a memo's next block, an index's counter)
// lies there, and a table's whole header (its fields and their end mark) as a rule, which
// the saves of a transaction then read from memory (see read).
constexpr std::uint64_t kHeadCheck = 2048;

std::atomic<int> syncSetting{-1};  // -1: from the environment

std::string withSlash(const std::string& folder) {
    if (folder.empty()) return "./";
    return folder.back() == '/' ? folder : folder + "/";
}

}  // namespace

namespace txn {

// One file the transaction has changed.
struct Held {
    FileId id;
    std::string name;  // in its folder
    std::string dir;   // its folder, a whole path with a trailing slash, as the kernel names it
    FileId dirId;
    FileHandle fd;  // a descriptor of our own, for the commit (the engine may close its own)
    std::uint64_t origSize = 0;
    std::uint64_t size = 0;                        // as the transaction sees it
    std::uint64_t keepBelow = 0;                   // the file's own bytes from here on are cut off
    std::map<std::uint64_t, std::string> extents;  // disjoint, never touching
    mode_t mode = 0644;
    gid_t group = 0;
    std::string head;           // the file's first bytes when the transaction took it
    std::uint64_t changes = 0;  // writes and cuts made to it
    std::size_t index = 0;      // in Overlay::files
};

struct Overlay {
    std::string folder;  // with a trailing slash
    FileId folderId;
    std::vector<std::unique_ptr<Held>> files;
    std::map<FileId, Held*> byId;
    std::set<FileId> outside;  // files seen that cannot be held (removed, unnamed)
    // Each mark (WriteTxn::mark), the latest last: the held files' sizes and counts then (the
    // first `files` files; a file taken after the mark had no changes), and an undo list of
    // what each region written since held at the mark, noted at its first write after the
    // mark. A mark costs what the changes made after it write, not what the transaction
    // holds, so a batch of many saves, each under a mark of its own, stays linear.
    struct HeldState {
        std::uint64_t size = 0, keepBelow = 0, changes = 0;
    };
    struct Undo {
        std::size_t file = 0;                                       // index in files
        std::uint64_t from = 0, to = 0;                             // the region, [from, to)
        std::vector<std::pair<std::uint64_t, std::string>> pieces;  // the held bytes inside it then
    };
    struct Mark {
        std::size_t files = 0;
        std::vector<HeldState> states;
        // Per file (by index): the regions whose bytes at the mark are in undo, start -> end,
        // disjoint and never touching.
        std::unordered_map<std::size_t, std::map<std::uint64_t, std::uint64_t>> noted;
        std::vector<Undo> undo;
    };
    std::vector<Mark> marks;
};

namespace {
thread_local Overlay* tlsCurrent = nullptr;
thread_local std::unique_ptr<Overlay> tlsOwned;

// Which file each descriptor the engine passed in names, so that a save's many reads and
// writes do not each ask the kernel, with the count of closes of that number when it was
// asked: a number closed since may now name another file. Counted by number, not for all
// descriptors at once (a save opens and closes others between any two of its writes), and
// kept from one transaction to the next: a table open for a run of saves is asked once.
struct KnownFd {
    FileId id;
    std::uint64_t closes = 0;
};
thread_local std::unordered_map<int, KnownFd> tlsIdByFd;

// The file fd names, from the cache when that number was not closed since it was asked.
bool knownIdOf(Overlay&, int fd, FileId* id) {
    const std::uint64_t closes = OwnedDescriptorClosures(fd);
    auto it = tlsIdByFd.find(fd);
    if (it != tlsIdByFd.end() && it->second.closes == closes) {
        *id = it->second.id;
        return true;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    *id = idOf(st);
    tlsIdByFd[fd] = {*id, closes};
    return true;
}

Held* find(Overlay& o, int fd) {
    FileId id;
    if (!knownIdOf(o, fd, &id)) return nullptr;
    auto it = o.byId.find(id);
    return it == o.byId.end() ? nullptr : it->second;
}

// The folder, name and own descriptor of the file behind fd, found through the kernel: false
// with *outside when it is not one to hold (removed, or it cannot be named), or with *refused
// when it cannot be held (its change must fail).
bool nameAndOpen(int fd, Held* h, bool* outside, bool* refused) {
    char link[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(self.c_str(), link, sizeof link - 1);
    std::string path = n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string();
    const auto slash = path.rfind('/');
    struct stat dir {};
    // A file removed meanwhile (or one that cannot be named) is written as it comes: no
    // record could find it again.
    if (path.empty() || path[0] != '/' || slash == std::string::npos || path.find(" (deleted)") != std::string::npos) {
        *outside = true;
        return false;
    }
    // Each file is named in its own folder, which gets a record of its own at the commit (a
    // line's tables kept in a folder of their own); a folder that cannot be looked at cannot
    // be told apart from another, so its file is not held.
    if (::stat(path.substr(0, slash + 1).c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
        *refused = true;
        return false;
    }
    h->dir = path.substr(0, slash + 1);
    h->dirId = idOf(dir);
    // A descriptor of its own (a new open file description: the engine's locks on its own
    // stay the engine's), through the open one, so it is the very file.
    h->fd.reset(::open(self.c_str(), O_RDWR | O_CLOEXEC));
    if (!h->fd.isOpen()) {
        *refused = true;
        return false;
    }
    h->name = path.substr(slash + 1);
    return true;
}

// The commit's own descriptors of the files of a run of transactions (a batch, or saves one
// after another), with the folder and name each was found under, kept from one transaction to
// the next: a file taken again is checked to be still that name in that folder (one look-up)
// instead of being named again through the kernel, opened and closed.
struct KeptFile {
    FileId id;
    std::string dir, name;
    FileHandle fd;
};
constexpr std::size_t kKeptFiles = 64;
thread_local std::vector<KeptFile> tlsKeptFiles;  // the most recently used last
// A child made by fork shares its parent's open file descriptions, and with them the locks a
// commit takes through them: it keeps none of the parent's descriptors.
std::atomic<unsigned> forks{0};
const bool kForksCounted = (::pthread_atfork(nullptr, nullptr, [] { forks.fetch_add(1); }), true);
thread_local unsigned tlsKeptForks = 0;

void dropKeptAfterFork() {
    const unsigned now = forks.load(std::memory_order_relaxed);
    if (now == tlsKeptForks) return;
    tlsKeptFiles.clear();
    tlsKeptForks = now;
}

// Takes the kept descriptor of the file st describes into h, provided its name in its folder
// still leads to it and it was not removed; false leaves h as it was.
bool takeKept(const Overlay& o, const struct stat& st, Held* h) {
    dropKeptAfterFork();
    const FileId id = idOf(st);
    auto it = std::find_if(tlsKeptFiles.begin(), tlsKeptFiles.end(), [&](const KeptFile& k) { return k.id == id; });
    if (it == tlsKeptFiles.end()) return false;
    KeptFile kept = std::move(*it);
    tlsKeptFiles.erase(it);
    struct stat named {
    }, dir{};
    if (st.st_nlink == 0 || ::stat((kept.dir + kept.name).c_str(), &named) != 0 || idOf(named) != id) return false;
    // The transaction's own folder was looked at when it began; another folder is looked at
    // again, since its path may lead to another folder by now.
    FileId dirId = o.folderId;
    if (kept.dir != o.folder) {
        if (::stat(kept.dir.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) return false;
        dirId = idOf(dir);
    }
    h->dir = std::move(kept.dir);
    h->dirId = dirId;
    h->name = std::move(kept.name);
    h->fd = std::move(kept.fd);
    return true;
}

// Keeps the descriptors of a transaction that ends.
void keepFiles(Overlay& o) {
    dropKeptAfterFork();
    for (auto& h : o.files) {
        if (!h->fd.isOpen()) continue;
        if (tlsKeptFiles.size() >= kKeptFiles) tlsKeptFiles.erase(tlsKeptFiles.begin());
        tlsKeptFiles.push_back({h->id, h->dir, h->name, std::move(h->fd)});
    }
}

// The file behind fd as one the transaction holds from now on; null when it is not one to
// hold (a removed file), or, with *refused, when it cannot be (its change must fail).
Held* adopt(Overlay& o, int fd, bool* refused) {
    *refused = false;
    if (Held* h = find(o, fd)) return h;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || o.outside.count(idOf(st))) return nullptr;
    auto h = std::make_unique<Held>();
    if (!takeKept(o, st, h.get())) {
        bool outside = false;
        if (!nameAndOpen(fd, h.get(), &outside, refused)) {
            if (outside) o.outside.insert(idOf(st));
            return nullptr;
        }
    }
    h->id = idOf(st);
    h->origSize = h->size = h->keepBelow = static_cast<std::uint64_t>(st.st_size);
    h->mode = st.st_mode & 07777;
    h->group = st.st_gid;
    // Its header as the file holds it now: the commit makes sure no other program changed it
    // meanwhile (a writer that does not take the folder's lock).
    h->head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(h->origSize, kHeadCheck)));
    if (!h->head.empty() && !preadDisk(h->fd.get(), h->head.data(), h->head.size(), 0)) h->head.clear();
    h->index = o.files.size();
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
    } else if (it != last && it->first == start) {
        // The first extent grows in place to take the others and the new bytes: a batch's
        // appends each add a row after the last, and copying the whole extent for each of them
        // made a batch cost the square of its size. (A string grows its room by doubling.)
        std::string& into = it->second;
        into.resize(static_cast<std::size_t>(end - start), '\0');
        for (auto e = std::next(it); e != last; ++e)
            std::memcpy(into.data() + (e->first - start), e->second.data(), e->second.size());
        std::memcpy(into.data() + (off - start), p, n);
        h.extents.erase(std::next(it), last);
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

// The bytes held inside [from, to), as pieces at their offsets.
std::vector<std::pair<std::uint64_t, std::string>> heldIn(const Held& h, std::uint64_t from, std::uint64_t to) {
    std::vector<std::pair<std::uint64_t, std::string>> out;
    auto it = h.extents.upper_bound(from);
    if (it != h.extents.begin()) --it;
    for (; it != h.extents.end() && it->first < to; ++it) {
        const std::uint64_t a = std::max(from, it->first);
        const std::uint64_t b = std::min(to, it->first + it->second.size());
        if (a < b)
            out.emplace_back(
                a, it->second.substr(static_cast<std::size_t>(a - it->first), static_cast<std::size_t>(b - a)));
    }
    return out;
}

// Drops the bytes held inside [from, to); extents reaching past it keep their other parts.
void dropHeld(Held& h, std::uint64_t from, std::uint64_t to) {
    auto it = h.extents.upper_bound(from);
    if (it != h.extents.begin()) --it;
    while (it != h.extents.end() && it->first < to) {
        const std::uint64_t start = it->first, end = start + it->second.size();
        if (end <= from) {
            ++it;
            continue;
        }
        if (end > to) h.extents.emplace(to, it->second.substr(static_cast<std::size_t>(to - start)));
        if (start < from) {
            it->second.resize(static_cast<std::size_t>(from - start));
            ++it;
        } else {
            it = h.extents.erase(it);
        }
    }
}

// Before a change to [from, to) of h: each open mark that holds the file's state and has not
// yet noted some of that region notes what it holds now.
void noteBefore(Overlay& o, const Held& h, std::uint64_t from, std::uint64_t to) {
    if (from >= to) return;
    for (Overlay::Mark& m : o.marks) {
        if (h.index >= m.files) continue;  // taken after the mark: dropped whole
        auto& noted = m.noted[h.index];
        // The parts of [from, to) not noted yet.
        std::uint64_t at = from;
        auto it = noted.upper_bound(from);
        if (it != noted.begin() && std::prev(it)->second >= from) --it;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> gaps;
        for (; it != noted.end() && it->first <= to && at < to; ++it) {
            if (it->first > at) gaps.emplace_back(at, it->first);
            at = std::max(at, it->second);
        }
        if (at < to) gaps.emplace_back(at, to);
        for (const auto& [a, b] : gaps) m.undo.push_back({h.index, a, b, heldIn(h, a, b)});
        // Noted now: [from, to) merged with the regions it touches.
        std::uint64_t start = from, end = to;
        auto first = noted.upper_bound(from);
        if (first != noted.begin() && std::prev(first)->second >= from) --first;
        auto last = first;
        while (last != noted.end() && last->first <= end) {
            start = std::min(start, last->first);
            end = std::max(end, last->second);
            ++last;
        }
        noted.erase(first, last);
        noted.emplace(start, end);
    }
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
    if (!o.marks.empty()) {
        std::uint64_t len = 0;
        for (int i = 0; i < n; ++i) len += iov[i].iov_len;
        noteBefore(o, *h, off, off + len);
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
    if (!o.marks.empty()) noteBefore(o, *h, size, ~std::uint64_t{0});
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
    else if (fromFile > 0 && !preadDisk(fd, out, static_cast<std::size_t>(fromFile), off))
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
std::atomic<CommitHeadSpan> commitHeadSpan{nullptr};
}  // namespace

void setCommitHeadHook(CommitHeadHook hook, CommitHeadSpan span) {
    commitHeadHook.store(hook, std::memory_order_relaxed);
    commitHeadSpan.store(span, std::memory_order_relaxed);
}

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
bool syncAll(const std::vector<txn::Held*>& files, TxnFailure* failure) {
    std::vector<SyncCrew::Job> jobs;
    std::vector<std::string> names;
    std::vector<FileHandle> folders;
    std::set<std::string> folderPaths;
    for (txn::Held* h : files) {
        jobs.push_back({h->fd.get(), false, 0});
        names.push_back(h->name);
        if (h->origSize != 0) continue;
        const std::string& dir = h->dir;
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
bool syncBeforeRecord(const std::vector<txn::Held*>& files, TxnFailure* failure) {
    std::map<std::uint64_t, std::vector<txn::Held*>> byDevice;
    for (txn::Held* h : files) byDevice[h->id.first].push_back(h);
    for (const auto& [device, held] : byDevice) {
        if (held.size() > 1 && syncsWholeFileSystem(held.front()->fd.get())) {
            if (::syncfs(held.front()->fd.get()) != 0) {
                *failure = {errno, "syncing " + held.front()->name};
                return false;
            }
        } else if (!syncAll(held, failure)) {
            return false;
        }
    }
    return true;
}

// Ends the thread's transaction; whatever it held is gone.
void endTransaction() {
    txn::tlsCurrent = nullptr;
    if (txn::tlsOwned) txn::keepFiles(*txn::tlsOwned);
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
    for (const auto& h : o->files) m.states.push_back({h->size, h->keepBelow, h->changes});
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
    // Each region noted goes back to the bytes it held at the mark (the regions are disjoint).
    for (auto u = m.undo.rbegin(); u != m.undo.rend(); ++u) {
        txn::Held& h = *o->files[u->file];
        txn::dropHeld(h, u->from, u->to);
        for (const auto& [off, bytes] : u->pieces) txn::put(h, off, bytes.data(), bytes.size());
    }
    for (std::size_t i = 0; i < o->files.size(); ++i) {
        txn::Held& h = *o->files[i];
        if (i < m.files) {
            const txn::Overlay::HeldState& was = m.states[i];
            h.size = was.size;
            h.keepBelow = was.keepBelow;
            h.changes = was.changes;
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

namespace {

// The steps of a commit, in order (engine/DURABILITY.md, "A commit"); each transition is
// checked in debug builds.
enum class CommitStep { Held, Checked, Recorded, Written, Durable, Retired };

class CommitState {
public:
    void to(CommitStep next) {
        TESS_DEBUG_CHECK(static_cast<int>(next) == static_cast<int>(step_) + 1);
        step_ = next;
    }

private:
    CommitStep step_ = CommitStep::Held;
};

// The journal of each folder this thread commits in, kept open from one transaction to the
// next and for the look a writer takes at it before its transaction (recordPending,
// recoverFolder): a journal taken again is checked to be still the file its name in that
// folder leads to (one look-up) instead of being opened through the safe layer and closed
// each time. A journal set aside, removed or put in its place is opened anew.
struct KeptJournal {
    std::string dir;  // as the caller gave it, with a trailing slash
    FileId id;
    FileHandle fd;
};
constexpr std::size_t kKeptJournals = 8;
thread_local std::vector<KeptJournal> tlsKeptJournals;  // the most recently used last
thread_local unsigned tlsJournalForks = 0;

// The journal of dir, open for reading and writing, with its identity; not open (errno ENOENT)
// when the folder has none.
FileHandle takeJournal(const std::string& dir, FileId* id) {
    const unsigned now = txn::forks.load(std::memory_order_relaxed);
    if (now != tlsJournalForks) {
        tlsKeptJournals.clear();
        tlsJournalForks = now;
    }
    const std::string path = dir + kTxnJournalName;
    auto it = std::find_if(tlsKeptJournals.begin(), tlsKeptJournals.end(),
                           [&](const KeptJournal& k) { return k.dir == dir; });
    if (it != tlsKeptJournals.end()) {
        KeptJournal kept = std::move(*it);
        tlsKeptJournals.erase(it);
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && idOf(st) == kept.id) {
            *id = kept.id;
            return std::move(kept.fd);
        }
    }
    FileHandle fd(openOwnFile(path, O_RDWR));
    struct stat st {};
    if (fd.isOpen() && ::fstat(fd.get(), &st) != 0) return FileHandle();
    if (fd.isOpen()) *id = idOf(st);
    return fd;
}

// Keeps the journal of dir for the next transaction or look.
void keepJournal(const std::string& dir, FileHandle fd, const FileId& id) {
    if (!fd.isOpen()) return;
    if (tlsKeptJournals.size() >= kKeptJournals) tlsKeptJournals.erase(tlsKeptJournals.begin());
    tlsKeptJournals.push_back({dir, id, std::move(fd)});
}

// One folder's part of a commit: its changed files, its record and the journal that takes it.
struct Part {
    std::string dir;  // with a trailing slash
    FileId dirId;
    std::vector<txn::Held*> files;
    saverecord::Record record;
    FileHandle journal;
    FileId journalId;
    bool created = false;
};

int rankOf(const std::string& name) {
    const std::string ext = name.size() > 4 ? name.substr(name.size() - 4) : std::string();
    if (::strcasecmp(ext.c_str(), ".dbt") == 0) return 0;
    if (::strcasecmp(ext.c_str(), ".dbf") == 0) return 1;
    if (::strcasecmp(ext.c_str(), ".mdx") == 0) return 3;
    return 2;
}

// What the commit records of one file: what its changes overwrite inside its old size
// (merged spans), and each region it writes with the checksum of the bytes written there.
bool recordFile(const txn::Held& h, CommitHeadSpan span, saverecord::File* f) {
    f->name = h.name;
    f->origSize = h.origSize;
    f->newSize = h.size;
    std::map<std::uint64_t, std::uint64_t> spans;  // start -> end, to be merged
    for (const auto& [off, bytes] : h.extents)
        if (off < h.origSize) spans[off] = std::min<std::uint64_t>(off + bytes.size(), h.origSize);
    if (h.keepBelow < h.origSize) spans[h.keepBelow] = h.origSize;
    std::uint64_t curStart = 0, curEnd = 0;
    bool any = false;
    auto flush = [&]() -> bool {
        if (!any) return true;
        std::string bytes(static_cast<std::size_t>(curEnd - curStart), '\0');
        // The file's first bytes were just found to be those the transaction took (the commit's
        // check, under the commit's locks): a region inside them is not read again.
        if (curEnd <= h.head.size())
            std::memcpy(bytes.data(), h.head.data() + curStart, bytes.size());
        else if (!preadDisk(h.fd.get(), bytes.data(), bytes.size(), curStart))
            return false;
        f->before.emplace_back(curStart, std::move(bytes));
        return true;
    };
    for (const auto& [a, b] : spans) {
        if (any && a <= curEnd) {
            curEnd = std::max(curEnd, b);
            continue;
        }
        if (!flush()) return false;
        curStart = a;
        curEnd = b;
        any = true;
    }
    if (!flush()) return false;
    // Only what the commit writes inside the old size is bound: a playback cuts the rest off
    // whatever it holds, and a commit or playback cut short leaves each such region whole as
    // the commit wrote it or whole as it was (each is one write of each).
    for (const auto& [off, bytes] : h.extents) {
        if (off >= std::min(h.size, h.origSize)) continue;
        const std::size_t len =
            static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), std::min(h.size, h.origSize) - off));
        if (len == 0) continue;
        saverecord::Written w;
        w.off = off;
        w.len = len;
        std::size_t from = 0, count = 0;
        if (off == 0 && span && span(h.name, bytes, &from, &count) && from < len) {
            w.skipFrom = static_cast<std::uint32_t>(from);
            w.skipLen = static_cast<std::uint32_t>(std::min(count, len - from));
        }
        w.sum = saverecord::regionSum(bytes.data(), len, w.skipFrom, w.skipLen);
        f->written.push_back(w);
    }
    return true;
}

// The first n bytes of h as the commit writes it (fewer when it is shorter); false when the
// commit cannot tell (bytes of the file as taken that it did not read, and does not write).
bool firstBytesWritten(const txn::Held& h, std::size_t n, std::string* out) {
    const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(n, h.size));
    out->assign(len, '\0');
    std::vector<bool> known(len, false);
    // The file's own bytes below where the transaction cut it, as the commit's check found them;
    // from there up to the first write the file reads as zeros.
    const std::size_t own = static_cast<std::size_t>(std::min<std::uint64_t>(len, h.keepBelow));
    for (std::size_t i = 0; i < len; ++i) {
        if (i >= own) {
            known[i] = true;
        } else if (i < h.head.size()) {
            (*out)[i] = h.head[i];
            known[i] = true;
        }
    }
    for (auto it = h.extents.begin(); it != h.extents.end() && it->first < len; ++it)
        for (std::size_t i = static_cast<std::size_t>(it->first); i < len && i - it->first < it->second.size(); ++i) {
            (*out)[i] = it->second[i - static_cast<std::size_t>(it->first)];
            known[i] = true;
        }
    return std::all_of(known.begin(), known.end(), [](bool k) { return k; });
}

std::uint64_t newTxid() {
    std::random_device rd;
    std::uint64_t id = 0;
    while (id == 0) id = (static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^ static_cast<std::uint64_t>(::getpid());
    return id;
}

// Writes a part's record to its journal (made when missing, with the mode and group of the
// part's first file) and makes it durable, its folder entry too when the journal is new.
bool writeRecord(Part& p, const std::string& bytes, TxnFailure* failure) {
    if (!p.journal.isOpen()) {
        p.created = true;
        const mode_t mode = p.files.empty() ? 0644 : p.files.front()->mode & 0666;
        p.journal.reset(openFile(p.dir + kTxnJournalName, O_RDWR | O_CREAT, mode));
        if (p.journal.isOpen() && !p.files.empty() &&
            ::fchown(p.journal.get(), static_cast<uid_t>(-1), p.files.front()->group) != 0) {
            // The group stays the folder's default; the record is only ever read by this suite.
        }
        struct stat st {};
        if (p.journal.isOpen() && ::fstat(p.journal.get(), &st) != 0) p.journal.reset();
        if (p.journal.isOpen()) p.journalId = idOf(st);
    }
    if (!p.journal.isOpen()) {
        *failure = {errno, "opening the save journal " + p.dir + kTxnJournalName};
        return false;
    }
    if (!pwriteAll(p.journal.get(), bytes.data(), bytes.size(), 0)) {
        *failure = {errno ? errno : EIO, "writing the save journal in " + p.dir};
        return false;
    }
    if (syncEnabled() && !syncFile(p.journal.get())) {
        *failure = {errno, "syncing the save journal in " + p.dir};
        return false;
    }
    if (p.created && syncEnabled()) {
        // A journal made just now must be found after a power cut: its folder's entry too.
        FileHandle folder(::open(p.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder.isOpen() || ::fsync(folder.get()) != 0) {
            *failure = {errno, "syncing the folder " + p.dir};
            return false;
        }
    }
    return true;
}

}  // namespace

bool WriteTxn::commit(TxnFailure* why) {
    txn::Overlay* o = txn::tlsCurrent;
    if (!o) return true;
    CommitState state;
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
    // no reader walks a tree half written. A lock that stays taken fails the commit before
    // anything is written.
    std::vector<txn::Held*> order(changed);
    std::stable_sort(order.begin(), order.end(),
                     [](const txn::Held* a, const txn::Held* b) { return rankOf(a->name) < rankOf(b->name); });
    for (int pass : {1, 3}) {
        for (txn::Held* h : order) {
            if (rankOf(h->name) != pass) continue;
            const off_t at = pass == 1 ? kLockBase : kIndexByte;
            if (lockWithRetry(h->fd.get(), at, 1, true, kShortLockAttempts) != LockResult::Ok)
                return fail(EBUSY, "locking " + h->name);
            locked.emplace_back(h->fd.get(), at);
        }
    }
    // A file another program changed since the transaction took it (a writer that does not
    // take the folder's lock, or one that cut the file) would lose that change: the
    // transaction is refused instead.
    // Each file's status as checked: nothing changes the files from here to their writing, so
    // it also tells below which of them may hold writes not yet on the disk.
    std::vector<struct stat> checked(changed.size());
    for (std::size_t i = 0; i < changed.size(); ++i) {
        txn::Held* h = changed[i];
        std::string now(h->head.size(), '\0');
        struct stat& st = checked[i];
        // A file cut shorter meanwhile lost rows this record would not know to put back.
        if (::fstat(h->fd.get(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) < h->origSize ||
            (!now.empty() && !preadDisk(h->fd.get(), now.data(), now.size(), 0)) || now != h->head)
            return fail(ESTALE, "checking " + h->name);
    }
    state.to(CommitStep::Checked);

    // One record for each folder the changes reach; the transaction's own folder's comes
    // first and is the commit point.
    std::vector<Part> parts(1);
    parts[0].dir = o->folder;
    parts[0].dirId = o->folderId;
    for (txn::Held* h : changed) {
        auto it = std::find_if(parts.begin(), parts.end(), [&](const Part& p) { return p.dirId == h->dirId; });
        if (it == parts.end()) {
            parts.push_back({});
            it = std::prev(parts.end());
            it->dir = h->dir;
            it->dirId = h->dirId;
        }
        it->files.push_back(h);
    }
    // Each journal opened is kept for the next transaction, however this one ends.
    struct KeepJournals {
        std::vector<Part>& parts;
        ~KeepJournals() {
            for (Part& p : parts) keepJournal(p.dir, std::move(p.journal), p.journalId);
        }
    } keepJournals{parts};
    const std::uint64_t txid = newTxid();
    const CommitHeadSpan span = commitHeadSpan.load(std::memory_order_relaxed);
    for (Part& p : parts) {
        p.record.txid = txid;
        if (&p != &parts[0]) {
            p.record.primary = saverecord::relativeFolder(p.dir, parts[0].dir);
            parts[0].record.parts.push_back(saverecord::relativeFolder(parts[0].dir, p.dir));
        }
        for (txn::Held* h : p.files) {
            saverecord::File f;
            if (!recordFile(*h, span, &f)) return fail(errno ? errno : EIO, "reading " + h->name);
            p.record.files.push_back(std::move(f));
        }
    }
    std::vector<std::string> sealed;
    for (Part& p : parts) {
        sealed.push_back(saverecord::seal(p.record));
        if (sealed.back().empty()) return fail(EFBIG, "recording the change (larger than one save may be)");
        // A record waiting in the folder belongs to a save cut short that nobody has undone
        // yet: it is never written over.
        p.journal = takeJournal(p.dir, &p.journalId);
        if (!p.journal.isOpen() && errno != ENOENT)
            return fail(errno, "opening the save journal " + p.dir + kTxnJournalName);
        saverecord::Record waiting;
        std::string problem;
        const saverecord::Found found =
            p.journal.isOpen() ? saverecord::read(p.journal.get(), &waiting, &problem) : saverecord::Found::None;
        if (found == saverecord::Found::Whole || found == saverecord::Found::Refused)
            return fail(EBUSY, "a save cut short in " + p.dir + " waits to be undone");
    }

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
        const FileHandle& journal = parts[0].journal;
        // The journal's note is read only for a file this process did not sync itself: in a
        // run of saves every file was synced by the save before.
        int timed = -1;  // not asked yet
        std::vector<txn::Held*> stale;
        for (std::size_t i = 0; i < changed.size(); ++i) {
            txn::Held* h = changed[i];
            const struct stat& st = checked[i];
            if (unchangedSinceSynced(h->id, st.st_ctim)) continue;
            if (timed < 0)
                timed = journal.isOpen() && ::fstat(journal.get(), &js) == 0 &&
                        saverecord::syncedUpTo(journal.get(), &upTo);
            const bool synced =
                timed == 1 && st.st_dev == js.st_dev && syncsWholeFileSystem(h->fd.get()) && before(st.st_ctim, upTo);
            if (!synced) stale.push_back(h);
        }
        TxnFailure before;
        if (!stale.empty() && !syncBeforeRecord(stale, &before)) return fail(before.error, before.step);
    }
    // The other folders' records first: until the transaction's own record is durable, theirs
    // count for nothing (DURABILITY.md, invariant 4).
    for (std::size_t i = parts.size(); i-- > 0;) {
        TxnFailure failure;
        if (!writeRecord(parts[i], sealed[i], &failure)) return fail(failure.error, failure.step);
    }
    state.to(CommitStep::Recorded);

    TxnFailure failure;
    bool ok = true;
    const CommitHeadHook headHook = commitHeadHook.load(std::memory_order_relaxed);
    std::vector<struct timespec> writtenAt(changed.size());
    std::map<FileId, std::vector<CommitFile>> written;  // by folder: what the hook may look at
    for (txn::Held* h : order) {
        const int fd = h->fd.get();
        // Bytes of the header that describe files written before it (an index's record of
        // its table) are set now; the record's before-images cover the same bytes, and its
        // checksum of the region leaves them out.
        if (auto first = h->extents.find(0); headHook && first != h->extents.end()) {
            const std::size_t length = first->second.size();
            headHook(h->name, first->second, written[h->dirId]);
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
        CommitFile done;
        done.name = h->name;
        done.fd = fd;
        done.changes = h->changes;
        // What the kernel said after the last write stands for the file unless the commit cut
        // it since.
        if (static_cast<std::uint64_t>(st.st_size) == h->size) {
            done.size = h->size;
            done.mtime = st.st_mtim;
            if (!firstBytesWritten(*h, kCommitFileFirst, &done.first)) done.first.clear();
        }
        written[h->dirId].push_back(std::move(done));
        writtenAt[static_cast<std::size_t>(std::find(changed.begin(), changed.end(), h) - changed.begin())] =
            st.st_ctim;
    }
    if (ok) state.to(CommitStep::Written);
    const bool syncFailed = ok && syncEnabled() && !syncAll(changed, &failure);
    if (syncFailed) ok = false;
    // Back to the files as they were, through the records just written: the other folders'
    // first, the transaction's own last.
    auto putBack = [&]() {
        TxnFailure back;
        for (std::size_t i = parts.size(); i-- > 0;)
            for (std::size_t k = 0; k < parts[i].files.size(); ++k)
                if (!saverecord::playBack(parts[i].files[k]->fd.get(), parts[i].record.files[k], &back)) return false;
        return true;
    };
    if (!ok) {
        // After a failed sync the records stay sealed even so: the system may count pages it
        // could not write back as written, so a later sync that succeeds (the playback's) says
        // nothing of what the disk holds. The next writer or open of the folder plays them back
        // again, which puts back the same bytes. Otherwise they stay only when the playback
        // failed.
        if (putBack() && !syncFailed) {
            for (std::size_t i = parts.size(); i-- > 0;)
                saverecord::retire(parts[i].journal.get(), syncEnabled(), nullptr);
        }
        return fail(failure.error, failure.step);
    }
    state.to(CommitStep::Durable);
    unlockAll();
    if (syncEnabled())
        for (std::size_t i = 0; i < changed.size(); ++i) rememberSynced(changed[i]->id, writtenAt[i]);
    // The commit point: the transaction's own record retired and synced.
    TxnFailure retired;
    if (!saverecord::retire(parts[0].journal.get(), syncEnabled(), &retired)) {
        // The changes are in the files and synced; a record left sealed would undo them at
        // the next open, so the save is not reported done.
        putBack();
        return fail(retired.error, retired.step);
    }
    state.to(CommitStep::Retired);
    // The other folders' records now count for nothing; they are cleared without a sync.
    for (std::size_t i = 1; i < parts.size(); ++i) saverecord::retire(parts[i].journal.get(), false, nullptr);
    endTransaction();
    return true;
}

bool recordPending(const std::string& folder) {
    const std::string dir = withSlash(folder);
    FileId id;
    FileHandle journal = takeJournal(dir, &id);
    if (!journal.isOpen() && errno != ENOENT) {
        // An account that may only read the folder is still told of a record waiting there.
        FileHandle readOnly(openOwnFile(dir + kTxnJournalName, O_RDONLY));
        return readOnly.isOpen() && saverecord::marked(readOnly.get());
    }
    const bool pending = journal.isOpen() && saverecord::marked(journal.get());
    keepJournal(dir, std::move(journal), id);
    return pending;
}

namespace {

// A journal found in a folder, with its record.
struct Journal {
    std::string dir;
    FileHandle journal;
    FileId journalId;
    bool keep = false;  // opened for writing: kept for the next transaction once done with
    saverecord::Found kind = saverecord::Found::None;
    saverecord::Record record;
    std::string problem;
    Journal() = default;
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    ~Journal() {
        if (keep) keepJournal(dir, std::move(journal), journalId);
    }
};

bool readJournal(const std::string& dir, int flags, Journal* f, TxnFailure* why) {
    f->dir = dir;
    if (flags == O_RDWR) {
        f->journal = takeJournal(dir, &f->journalId);
        f->keep = f->journal.isOpen();
    } else {
        f->journal.reset(openOwnFile(dir + kTxnJournalName, flags));
    }
    if (!f->journal.isOpen()) {
        if (errno == ENOENT) return true;
        if (why) *why = {errno, "opening the save journal " + dir + kTxnJournalName};
        return false;
    }
    f->kind = saverecord::read(f->journal.get(), &f->record, &f->problem);
    return true;
}

bool sameFolder(const std::string& a, const std::string& b) {
    struct stat x {
    }, y{};
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && idOf(x) == idOf(y);
}

// Keeps a record that must not be played under a name of its own beside it, so that nothing
// plays it later and whoever looks into the folder can still read what it held.
bool setAside(Journal& f, std::string* keptAs, TxnFailure* why) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    struct tm tm {};
    ::localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    const std::string name = std::string("QuoteSave-") + stamp + ".notplayed";
    std::string error;
    if (!SafeRename(f.dir + kTxnJournalName, f.dir + name, &error)) {
        if (why) *why = {errno ? errno : EIO, "setting aside the save journal " + f.dir + kTxnJournalName};
        return false;
    }
    *keptAs = f.dir + name;
    return true;
}

// One file of a record, opened in the record's folder to be checked and played back; null
// (and no failure) when the file is gone.
struct Target {
    FileHandle fd;
    const saverecord::File* file = nullptr;
};

// Opens the files a record names and checks that each stands as its commit left it. False with
// *mismatch set when one has moved on, or with why when one cannot be opened.
bool openTargets(const Journal& f, std::vector<Target>* targets, std::string* mismatch, std::string* gone,
                 TxnFailure* why) {
    for (const saverecord::File& file : f.record.files) {
        Target t;
        t.file = &file;
        t.fd.reset(openFile(f.dir + file.name, O_RDWR));
        if (!t.fd.isOpen()) {
            if (errno == ENOENT) {
                *gone += (gone->empty() ? "" : ", ") + file.name;
                continue;
            }
            if (refusedOpen(errno)) {
                *mismatch = f.dir + file.name + " is not a plain file";
                return false;
            }
            if (why) *why = {errno, "opening " + f.dir + file.name};
            return false;
        }
        if (!saverecord::inRecordedState(t.fd.get(), file, mismatch)) {
            *mismatch = f.dir + *mismatch;
            return false;
        }
        targets->push_back(std::move(t));
    }
    return true;
}

std::string names(const std::vector<Target>& targets) {
    std::string out;
    for (const Target& t : targets) out += (out.empty() ? "" : ", ") + t.file->name;
    return out.empty() ? "no file changed" : out;
}

}  // namespace

bool recoverFolder(const std::string& folder, bool* played, std::string* log, TxnFailure* why,
                   const FolderLocker& lockFolder, std::string* notice) {
    *played = false;
    if (txn::tlsCurrent) {
        if (why) *why = {EBUSY, "playing back a save while one is open"};
        return false;
    }
    Journal own;
    if (!readJournal(withSlash(folder), O_RDWR, &own, why)) return false;
    auto refuse = [&](std::vector<Journal*> records, const std::string& problem) {
        std::string kept;
        for (Journal* f : records) {
            std::string as;
            if (!setAside(*f, &as, why)) return false;
            kept += (kept.empty() ? "" : ", ") + as;
        }
        if (log) *log = "A save record in " + own.dir + " was not played back: " + problem + ". Kept as " + kept + ".";
        if (notice)
            *notice = "A record of a save in " + own.dir + " (" + kTxnJournalName + ") was not used: " + problem +
                      ". It was kept as " + kept +
                      ". If a save was cut short there, the quotes it was saving may be incomplete: look at the "
                      "quotes saved last, and run Database Maintenance in the maintenance program.";
        return true;
    };
    switch (own.kind) {
        case saverecord::Found::None:
            return true;
        case saverecord::Found::CutShort:
            // Cut short while it was written: no file was changed yet (the changes follow the
            // record's sync), so there is nothing to put back.
            if (log) *log = "A save record cut short while it was written was cleared; no table had been changed.";
            return saverecord::retire(own.journal.get(), syncEnabled(), why);
        case saverecord::Found::Refused:
            return refuse({&own}, own.problem);
        case saverecord::Found::Whole:
            break;
    }

    std::vector<std::shared_ptr<void>> locks;
    std::vector<std::unique_ptr<Journal>> others;  // the other folders' records of the same save
    if (!own.record.primary.empty()) {
        // Part of a save made from another folder: that folder's record tells whether the save
        // was cut short (it still holds it) or completed (it does not).
        const std::string primaryDir = saverecord::joinFolder(own.dir, own.record.primary);
        struct stat st {};
        if (::stat(primaryDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return refuse({&own}, "the folder of the save it belongs to, " + primaryDir + ", is not there");
        Journal primary;
        if (!readJournal(primaryDir, O_RDONLY, &primary, why)) return false;
        bool cutShort = primary.kind == saverecord::Found::Whole && primary.record.txid == own.record.txid &&
                        primary.record.primary.empty();
        if (cutShort) {
            cutShort = false;
            for (const std::string& ref : primary.record.parts)
                cutShort = cutShort || sameFolder(saverecord::joinFolder(primaryDir, ref), own.dir);
        }
        if (!cutShort) {
            if (log)
                *log =
                    "The record in " + own.dir + " of a save that was completed from " + primaryDir + " was cleared.";
            return saverecord::retire(own.journal.get(), syncEnabled(), why);
        }
    } else {
        for (const std::string& ref : own.record.parts) {
            const std::string dir = saverecord::joinFolder(own.dir, ref);
            struct stat st {};
            if (::stat(dir.c_str(), &st) != 0) continue;  // gone with its tables
            if (lockFolder) {
                std::shared_ptr<void> lock = lockFolder(dir, why);
                if (!lock) return false;
                locks.push_back(std::move(lock));
            }
            auto part = std::make_unique<Journal>();
            if (!readJournal(dir, O_RDWR, part.get(), why)) return false;
            if (part->kind != saverecord::Found::Whole || part->record.txid != own.record.txid ||
                part->record.primary.empty() || !sameFolder(saverecord::joinFolder(dir, part->record.primary), own.dir))
                continue;  // nothing of this save there (never written, or already put back)
            others.push_back(std::move(part));
        }
    }

    // Every file of every record of the save must stand as the save left it, or none is
    // played: a record whose files have moved on since would undo later saves.
    std::vector<std::vector<Target>> targets(others.size() + 1);
    std::string mismatch, gone;
    std::vector<Journal*> all{&own};
    for (auto& o : others) all.push_back(o.get());
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!openTargets(*all[i], &targets[i], &mismatch, &gone, why)) {
            if (mismatch.empty()) return false;
            return refuse(all, "the tables it would put back have changed since it was written (" + mismatch + ")");
        }
    }
    // The other folders' parts first, so that the save's own record, retired last, still
    // tells them apart from a completed save should this playback be cut short too.
    std::string putBack;
    for (std::size_t i = all.size(); i-- > 0;) {
        for (Target& t : targets[i])
            if (!saverecord::playBack(t.fd.get(), *t.file, why)) return false;
        if (!saverecord::retire(all[i]->journal.get(), syncEnabled(), why)) return false;
        putBack += std::string(putBack.empty() ? "" : "; ") + all[i]->dir + ": " + names(targets[i]);
    }
    *played = true;
    if (log)
        *log = "A save cut short was undone (" + putBack + ")." +
               (gone.empty() ? std::string() : " Gone since, so left alone: " + gone + ".");
    return true;
}

}  // namespace engine
