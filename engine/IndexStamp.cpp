// What the table looked like when its index was last brought in step with it. Every
// commit of the index by this engine writes the table's stamp (size, time of last change,
// a checksum of its header) with it; a program that changes the table and leaves the
// index alone changes the stamp without it. A stamp that differs is then settled by one
// whole check of the index against the rows: in step (the folder was copied, a writer
// died after its row and before its keys), the stamp is brought up to date; out of step,
// the index is stale and is rebuilt by whoever may write, or reported.
#include "engine/TxnInternal.h"
#include "engine/Bytes.h"
#include "engine/FileIo.h"
#include "engine/Handles.h"
#include "engine/MdxFormat.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cstring>
#include <vector>

using namespace engine::detail;

namespace {

// The time of a stamp taken inside a write transaction that holds changes to the table:
// the table's time of last change is only known once the commit wrote it, so the stamp
// carries this mark with the transaction's count of changes to the table, and the commit
// (restampAtCommit) puts the real time in. Never a real time (those stay below 2^63 ns);
// a stamp left so (the table changed again after the index's last commit) differs from the
// table, and the next open checks the index whole.
constexpr std::uint64_t kTimeAtCommit = std::uint64_t{1} << 63;

std::atomic<std::uint64_t> wholeChecks{0};

// A stamp of the table's size, time of last change and header (its first 32 bytes).
void stampOfBytes(const unsigned char* head, std::uint64_t size, std::uint64_t time, engine::MdxTableStamp* out) {
    std::uint32_t sum = 2166136261u;
    for (std::size_t i = 0; i < 32; ++i) sum = (sum ^ head[i]) * 16777619u;
    char* p = out->data();
    engine::put64(p, size);
    engine::put64(p + 8, time);
    engine::put32(p + 16, sum);
}

// The same with the header read through this thread's transaction.
bool stampOf(int fd, std::uint64_t size, std::uint64_t time, engine::MdxTableStamp* out) {
    unsigned char head[32];
    if (!engine::preadAll(fd, head, sizeof head, 0)) return false;
    stampOfBytes(head, size, time, out);
    return true;
}

std::uint64_t nsOf(const timespec& t) {
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(t.tv_nsec);
}

// The stamp of the table behind fd as this thread sees it (through its transaction).
bool stampOfFile(int fd, engine::MdxTableStamp* out) {
    struct stat st {};
    if (engine::statFile(fd, &st) != 0) return false;
    return stampOf(fd, static_cast<std::uint64_t>(st.st_size), nsOf(st.st_mtim), out);
}

constexpr std::uint64_t kSettledNs = 2'000'000'000;

std::uint64_t wallNs() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return nsOf(t);
}

bool endsWithIgnoreCase(const std::string& s, const char* tail) {
    const std::size_t n = std::strlen(tail);
    return s.size() > n && ::strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

// The commit's hook (engine::setCommitHeadHook): an index header whose stamp waits for the
// time of its table gets the stamp of the table as the commit just wrote it, provided the
// transaction changed the table no more after the index's last commit.
void restampAtCommit(const std::string& name, std::string& head, const std::vector<engine::CommitFile>& written) {
    using engine::mdx::kStampMarkOffset;
    using engine::mdx::kStampOffset;
    if (!endsWithIgnoreCase(name, ".mdx") || head.size() < kStampOffset + engine::kMdxStampBytes ||
        std::memcmp(head.data() + kStampMarkOffset, engine::mdx::kStampMark, 4) != 0)
        return;
    const std::uint64_t time = engine::get64(head.data() + kStampOffset + 8);
    if ((time & kTimeAtCommit) == 0) return;
    const std::string stem = name.substr(0, name.size() - 4);
    for (const engine::CommitFile& f : written) {
        if (!endsWithIgnoreCase(f.name, ".dbf") || f.name.size() != name.size() ||
            ::strncasecmp(f.name.c_str(), stem.c_str(), stem.size()) != 0)
            continue;
        if (f.changes != (time & ~kTimeAtCommit)) return;
        engine::MdxTableStamp now{};
        // The commit tells how it left the table; a table it cannot tell of is asked.
        if (f.first.size() == 32) {
            stampOfBytes(reinterpret_cast<const unsigned char*>(f.first.data()), f.size, nsOf(f.mtime), &now);
        } else if (!stampOfFile(f.fd, &now)) {
            return;
        }
        std::memcpy(head.data() + kStampOffset, now.data(), now.size());
        return;
    }
}

// The bytes of an index header that may change while a save record waits to be played back,
// and that its commit sets only as it writes the index (restampAtCommit): the commit counter,
// the count of rows covered and the stamp of the table, with their marks. A handle that stays
// open brings the stamp in step (and counts its commit) whenever it finds its table changed,
// the table of a save cut short included; these are the index's own bookkeeping, which a
// playback puts back with the rest.
bool restampSpan(const std::string& name, const std::string& head, std::size_t* from, std::size_t* len) {
    using engine::mdx::kCounterOffset;
    using engine::mdx::kStampOffset;
    if (!endsWithIgnoreCase(name, ".mdx") || head.size() < kStampOffset + engine::kMdxStampBytes) return false;
    *from = kCounterOffset;
    *len = kStampOffset + engine::kMdxStampBytes - kCounterOffset;
    return true;
}

// Registered before any commit can need the span: a save record binds what it may of every
// index header it covers, whether or not this process stamped an index in a transaction yet.
const bool kHookRegistered = (engine::setCommitHeadHook(&restampAtCommit, &restampSpan), true);

// One index entry (row and key) as a number; an index's entries and a table's keys are
// compared as sums of these, tag by tag.
std::uint64_t entryHash(std::uint32_t recno, const std::string& key) {
    std::uint64_t h = 0xcbf29ce484222325ULL ^ recno;
    for (unsigned char c : key) h = (h ^ c) * 0x100000001b3ULL;
    return engine::mix64(h + key.size());
}

// Whether every tag holds exactly the keys of the table's rows 1..count, no more, no less.
int indexMatchesRows(DATA4* d, bool* match) {
    engine::Mdx* mdx = d->index->mdx.get();
    *match = false;
    const int tags = mdx->tagCount();
    if (tags < 0) return mapMdx(tags);
    std::vector<std::uint64_t> inIndex(static_cast<std::size_t>(tags) * 2), inRows(inIndex.size());
    for (int t = 0; t < tags; ++t) {
        engine::MdxCursor c(*mdx, t);
        int rc = c.first();
        for (; rc == engine::kMdxOk; rc = c.next()) {
            inIndex[2 * t] += entryHash(c.recno(), c.key());
            ++inIndex[2 * t + 1];
        }
        if (rc < 0) return mapMdx(rc);
    }
    const std::uint32_t count = d->hdr.recordCount;
    std::vector<char> rec(recLen(d));
    std::string key;
    for (std::uint32_t r = 1; r <= count; ++r) {
        int rc = readRecord(d, static_cast<long>(r), rec.data());
        if (rc < 0) return rc;
        for (int t = 0; t < tags; ++t) {
            bool in = false;
            rc = mdx->keyForRecord(t, r, rec.data(), &key, &in);
            if (rc < 0) return mapMdx(rc);
            if (!in) continue;
            inRows[2 * t] += entryHash(r, key);
            ++inRows[2 * t + 1];
        }
    }
    *match = inIndex == inRows;
    return 0;
}

// Whether the index may be trusted for the table as it is now: 0 with *stale set when a
// whole check found it out of step. A stamp that differs while another handle writes (it
// holds the append or file lock, or owes the keys of rows it added) is left to that
// writer's commit; so is one that changed again during the check.
// With `whole` the index is checked whatever its stamp says (it was attached again).
int settleStamp(DATA4* d, bool whole, bool* stale) {
    *stale = false;
    engine::Mdx* mdx = d->index ? d->index->mdx.get() : nullptr;
    // This handle's own batch of changes (under its file lock) commits its own stamp.
    if (!mdx || d->indexBatch || d->fileLocked || d->keysPending) return 0;
    engine::MdxTableStamp kept{}, now{};
    if (!tableStampOf(d, &now)) return 0;
    bool stamped = mdx->tableStamp(&kept);
    // A stamp that waited for its commit's time got it in the file from that commit, after
    // this handle read the header: without reading it again every later seek that misses
    // would check the index whole, at a cost that grows with the table.
    if (stamped && kept != now && (engine::get64(kept.data() + 8) & kTimeAtCommit) != 0)
        stamped = mdx->rereadTableStamp(&kept);
    if (!whole && (!stamped || kept == now || (d->stampTrusted && d->trustedStamp == now))) return 0;
    const int fd = d->file.get();
    if (engine::lockHeldElsewhere(fd, engine::kLockBase, 1)) return 0;
    refreshCount(d);
    if (!whole && mdx->rowsIndexed() != d->hdr.recordCount) {
        // Rows added since the index last counted them: their keys decide, as at an open (a
        // live appender's rows are passed over), not a whole check. Entries of rows cut away
        // are passed over as damage where they are met (see goCursor).
        if (mdx->rowsIndexed() > d->hdr.recordCount) return 0;
        const int rc = checkRowsCovered(d);
        if (rc < 0) return rc;
        *stale = rc == r4indexStale;
        return 0;
    }
    const std::uint32_t counter = mdx->changeCounter();
    bool match = false;
    wholeChecks.fetch_add(1, std::memory_order_relaxed);
    // The rows are read from the file as it is now: a read-ahead of this handle is younger
    // than its age limit yet may predate the change that brought us here (a tool that
    // edits a row right after an open's own whole check read them all).
    dropBuffer(d);
    int rc = indexMatchesRows(d, &match);
    if (rc < 0) return rc;
    engine::MdxTableStamp after{};
    if (!tableStampOf(d, &after) || after != now || mdx->refresh() < 0 || mdx->changeCounter() != counter) return 0;
    if (!match) {
        // A writer of ours may have written its row and not yet committed its keys: after a
        // moment, an index that changed meanwhile leaves the question to the next read.
        ::usleep(20000);
        if (mdx->refresh() < 0 || mdx->changeCounter() != counter || !tableStampOf(d, &after) || after != now) return 0;
        *stale = true;
        return 0;
    }
    d->trustedStamp = now;
    d->stampTrusted = true;
    // A writer records the stamp found in step, so later opens need no whole check; a
    // read-only handle never writes and keeps it to itself.
    if (!d->readOnly && !d->indexBatch && mdx->beginWrite() >= 0) {
        if (tableStampOf(d, &after) && after == now) mdx->setTableStamp(now);
        mdx->endWrite();
    }
    return 0;
}

}  // namespace

namespace engine::detail {

bool tableStampOf(DATA4* d, engine::MdxTableStamp* out) {
    const int fd = d->file.get();
    // Inside a transaction that changed the table, its time is set by the commit and its size
    // is the one the transaction holds: the file's own attributes say nothing of either, so
    // a batch's many stamps cost no call for them.
    std::uint64_t size = 0;
    if (const std::uint64_t changes = engine::changesHeld(fd); changes != 0 && engine::sizeOfFile(fd, &size)) {
        return stampOf(fd, size, kTimeAtCommit | changes, out);
    }
    // The header is read again only when the file may have been written since it was last
    // read: every write (and every change of the file's times) sets its time of change to the
    // current time, so a file that shows the time of change it showed then, a time already
    // two seconds past when it was read (the coarsest tick of a file system we meet), was not
    // written meanwhile. A run of seeks that miss then costs one call each, not two.
    const std::uint64_t before = wallNs();
    struct stat st {};
    if (engine::statFile(fd, &st) != 0) return false;
    const std::uint64_t modified = nsOf(st.st_mtim), changed = nsOf(st.st_ctim);
    DATA4::StampSeen& seen = d->stampSeen;
    if (seen.settled && seen.ino == static_cast<std::uint64_t>(st.st_ino) &&
        seen.size == static_cast<std::uint64_t>(st.st_size) && seen.modified == modified && seen.changed == changed) {
        *out = seen.stamp;
        return true;
    }
    seen.settled = false;
    if (!stampOf(fd, static_cast<std::uint64_t>(st.st_size), modified, out)) return false;
    seen.ino = static_cast<std::uint64_t>(st.st_ino);
    seen.size = static_cast<std::uint64_t>(st.st_size);
    seen.modified = modified;
    seen.changed = changed;
    seen.stamp = *out;
    // Both times: a file system that keeps no time of change of its own still moves the
    // time of last modification at every write.
    seen.settled = std::max(changed, modified) + kSettledNs < before;
    return true;
}

void noteTableStamp(DATA4* d, engine::Mdx* mdx) {
    engine::MdxTableStamp now{};
    if (mdx && tableStampOf(d, &now)) mdx->setTableStamp(now);
}

int stampRebuiltIndex(DATA4* d) {
    engine::Mdx* mdx = d->index ? d->index->mdx.get() : nullptr;
    if (!mdx || d->readOnly) return 0;
    int rc = mdx->beginWrite();
    if (rc < 0) return mapMdx(rc);
    noteTableStamp(d, mdx);
    rc = mdx->endWrite();
    return rc < 0 ? mapMdx(rc) : 0;
}

int checkStampAtOpen(DATA4* d) {
    bool stale = false;
    const int rc = settleStamp(d, false, &stale);
    if (rc < 0) return rc;
    return stale ? r4indexStale : 0;
}

int checkIndexWhole(DATA4* d) {
    bool stale = false;
    const int rc = settleStamp(d, true, &stale);
    if (rc < 0) return rc;
    return stale ? r4indexStale : 0;
}

bool detachedIndexBeside(const std::string& table) {
    const std::string path = companion(table, ".mdx");
    engine::FileHandle f(engine::openFile(path, O_RDONLY));
    char head[20];
    if (!f.isOpen() || !engine::preadAll(f.get(), head, sizeof head, 0)) return false;
    std::size_t n = 0;
    while (n < 16 && head[4 + n] != '\0') ++n;
    return n > 0 && engine::equalsIgnoreCase(std::string(head + 4, n), baseName(table));
}

int checkMissTrusted(DATA4* d) {
    bool stale = false;
    const int rc = settleStamp(d, false, &stale);
    if (rc < 0) return err(d, rc);
    return stale ? err(d, e4indexStale) : 0;
}

}  // namespace engine::detail

std::uint64_t code4wholeIndexChecks() { return wholeChecks.load(std::memory_order_relaxed); }
