// Rewriting a table in place (pack, zap) and a memo file with its table (memo compress).
#include "engine/TxnInternal.h"
#include "engine/Bytes.h"
#include "engine/Handles.h"
#include "platform/DebugCheck.h"
#include "platform/FileWrite.h"
#include "platform/SharedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace engine::detail;
using engine::LockResult;
using engine::MemoFile;

namespace {

// Exclusive use for rewriting the file in place: no other writer and no record lock
// elsewhere. Returns 0, r4locked or a negative code.
int takeExclusive(DATA4* d) {
    int rc = settleWrites(d);
    if (rc != 0) return rc;
    takeRecord(d);  // the work below rewrites the rows
    if (d->accessMode == OPEN4DENY_NONE) {
        // Turn our shared write lock into an exclusive one: it fails while another
        // handle may write.
        LockResult r = engine::lockWithRetry(d->file.get(), engine::kWriteByte, 1, true, d->cb->lockAttempts);
        if (r != LockResult::Ok) return r == LockResult::Busy ? r4locked : err(d, e4lock);
    }
    rc = d4lockAll(d);
    if (rc != 0) {
        if (d->accessMode == OPEN4DENY_NONE) engine::lockWithRetry(d->file.get(), engine::kWriteByte, 1, false, 1);
        return rc;
    }
    refreshCount(d);
    return 0;
}

void dropExclusive(DATA4* d, bool hadFileLock) {
    if (d->accessMode == OPEN4DENY_NONE) engine::lockWithRetry(d->file.get(), engine::kWriteByte, 1, false, 1);
    if (!hadFileLock) releaseAll(d);
}

// ---- the pack's undo file ------------------------------------------------------------
// A pack moves rows down over the rows it drops, in place, so that other handles keep
// their open file. Stopped part way, such a table would hold some rows twice or lose the
// count of them, and its index would list rows where they no longer are; so before its
// first change the pack copies the bytes it is about to change (the header's start and
// every byte from the first dropped row to the end) into "<table>.undo", synced, and seals
// it by writing its mark last. The undo file stands for the table and its index together:
// it goes only once the packed table and the index rebuilt from it are both on the disk.
// So that it is enough after a power cut too: it is synced, sealed and synced again, and
// its folder synced, before the table's first change; the index's mark that it must be
// rebuilt is synced before the rows move; the packed table is synced before the index is
// rebuilt, the rebuilt index (its journal too) before the undo file goes, and the folder
// after that. An open that finds a sealed undo file whose pack no longer runs (the packer
// holds a lock on it while it works) writes the bytes back and rebuilds the index from the
// rows put back, before it reads either: the pair is as it was before the pack, whatever
// the pack had done to the index. An unsealed one means the table was not touched yet and
// is simply removed.

constexpr char kUndoMark[8] = {'P', 'A', 'C', 'K', 'U', 'N', 'D', 'O'};
constexpr std::uint64_t kUndoHead = 64;  // mark, size, start, check, then the table's first 32 bytes

std::string undoName(const std::string& table) { return table + ".undo"; }

// Syncs a file of the pack (skipped only where the user turned syncing off).
bool syncPackFile(int fd) { return !engine::syncEnabled() || engine::syncFile(fd); }
bool syncPackFolder(const std::string& table) { return !engine::syncEnabled() || SyncFolderOf(table); }

// Syncs the journal beside an index as it is now, if there is one.
bool syncIndexJournal(const std::string& index) {
    engine::FileHandle j(engine::openOwnFile(index + ".jnl", O_RDONLY));
    if (!j.isOpen()) return errno == ENOENT;
    return engine::syncFile(j.get());
}

std::uint64_t undoCheck(std::uint64_t size, std::uint64_t start) {
    return (size * 0x9E3779B97F4A7C15ull) ^ (start + 0x5DEECE66Dull);
}

// Copies `len` bytes from `from` at `fromAt` to `to` at `toAt` in large blocks.
bool copyRange(int from, std::uint64_t fromAt, int to, std::uint64_t toAt, std::uint64_t len) {
    std::vector<char> buf(static_cast<std::size_t>(std::min<std::uint64_t>(len, 1u << 20)));
    while (len > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(len, buf.size()));
        if (!engine::preadAll(from, buf.data(), n, fromAt) || !engine::pwriteAll(to, buf.data(), n, toAt)) return false;
        fromAt += n;
        toAt += n;
        len -= n;
    }
    return true;
}

// Removes the undo file of `table` (its lock held by the caller): the pack it guarded is
// complete, or was undone, or never touched the table.
bool removeUndo(const std::string& table) {
    engine::beforeWrite();
    if (::unlink(undoName(table).c_str()) != 0 && errno != ENOENT) return false;
    // Its name may not come back after a power cut: an undo file of a finished pack would
    // put back rows the next changes no longer match.
    return syncPackFolder(table);
}

// Writes and seals the undo file for a pack that changes `table` (open as `tfd`, of
// `size` bytes) from byte `start` on. The returned handle holds the lock that tells
// opens the pack is running; closed on failure.
int writeUndo(const std::string& table, int tfd, std::uint64_t size, std::uint64_t start, engine::FileHandle& out) {
    struct stat st {};
    if (::fstat(tfd, &st) != 0) return e4read;
    const std::string path = undoName(table);
    engine::FileHandle u(engine::openFile(path, O_RDWR | O_CREAT | O_TRUNC, st.st_mode & 0666));
    if (!u.isOpen()) return e4create;
    ShareNewFile(u.get(), path, st.st_mode & 0666);
    if (::flock(u.get(), LOCK_EX | LOCK_NB) != 0) return e4lock;
    char head[kUndoHead] = {};
    engine::put64(head + 8, size);
    engine::put64(head + 16, start);
    engine::put64(head + 24, undoCheck(size, start));
    bool ok = engine::preadAll(tfd, head + 32, 32, 0) && engine::pwriteAll(u.get(), head + 8, kUndoHead - 8, 8) &&
              copyRange(tfd, start, u.get(), kUndoHead, size - start) && syncPackFile(u.get());
    // The mark goes last, alone: an undo file without it was never needed.
    ok = ok && engine::pwriteAll(u.get(), kUndoMark, sizeof kUndoMark, 0) && syncPackFile(u.get());
    // The name too, before the table's first change: a file synced under a name the power
    // cut takes is no undo.
    ok = ok && syncPackFolder(table);
    if (!ok) {
        removeUndo(table);
        return e4write;
    }
    out = std::move(u);
    return 0;
}

// Rebuilds the index of a table this handle holds to itself, from its rows as the file has
// them now.
int rebuildIndexHeld(DATA4* d) {
    dropBuffer(d);
    refreshCount(d);
    return d->index ? rebuildIndexSynced(d) : 0;
}

// Rebuilds the production index of `table` through a handle of its own, holding the table to
// itself meanwhile (other opens wait or find it in use). 0 when the table has no index.
int rebuildIndexOf(const std::string& table) {
    std::unique_ptr<CODE4, int (*)(CODE4*)> cb(code4initP(), &code4initUndo);
    if (!cb) return e4memory;
    cb->autoOpen = 0;  // no checks of the index it is about to replace
    DATA4* d = d4openWith(cb.get(), table.c_str(), OPEN4DENY_NONE, false);
    if (!d) return cb->errorCode < 0 ? cb->errorCode : e4open;
    if (!d->hdr.productionIndex) return 0;
    const std::string mdxPath = companion(table, ".mdx");
    int rc = openIndexFor(d, mdxPath, false);
    if (rc < 0) return rc;
    rc = takeExclusive(d);
    if (rc != 0) return rc > 0 ? e4lock : rc;
    rc = rebuildIndexHeld(d);
    dropExclusive(d, false);
    return rc;
}

}  // namespace

namespace engine::detail {

int undoStoppedPack(const std::string& table, DATA4* holder) {
    const std::string path = undoName(table);
    engine::FileHandle u(engine::openOwnFile(path, O_RDWR));
    if (!u.isOpen()) return errno == ENOENT ? 0 : e4open;
    // A pack still running holds the lock; one that stopped held it no longer.
    if (::flock(u.get(), LOCK_EX | LOCK_NB) != 0) return 0;
    struct stat st {};
    if (::fstat(u.get(), &st) != 0) return e4read;
    if (st.st_nlink == 0) return 0;  // undone by another open meanwhile
    char head[kUndoHead] = {};
    const bool sealed = static_cast<std::uint64_t>(st.st_size) >= kUndoHead &&
                        engine::preadAll(u.get(), head, kUndoHead, 0) &&
                        std::memcmp(head, kUndoMark, sizeof kUndoMark) == 0;
    if (!sealed) return removeUndo(table) ? 0 : e4remove;
    const std::uint64_t size = engine::get64(head + 8), start = engine::get64(head + 16);
    if (engine::get64(head + 24) != undoCheck(size, start) || start < 32 || start > size ||
        static_cast<std::uint64_t>(st.st_size) != kUndoHead + (size - start))
        return e4data;  // not ours to judge: left for a person to look at
    {
        engine::FileHandle t(engine::openFile(table, O_RDWR));
        if (!t.isOpen()) return e4write;
        const bool ok = engine::pwriteAll(t.get(), head + 32, 32, 0) &&
                        copyRange(u.get(), kUndoHead, t.get(), start, size - start) &&
                        engine::truncateFile(t.get(), size) && syncPackFile(t.get());
        if (!ok) return e4write;
    }
    // The stopped pack may have rebuilt the index for the rows it packed, or left it half
    // way: it is made again from the rows put back before anyone reads it. A table in use
    // keeps its undo file (the next open tries again); an index that cannot be rebuilt
    // (damaged, missing) is left to the open's own checks, which name it.
    const int rc = holder ? rebuildIndexHeld(holder) : rebuildIndexOf(table);
    if (rc == e4lock || rc == e4access) return rc;
    return removeUndo(table) ? 0 : e4remove;
}

int undoStoppedPacksIn(const std::string& folder) {
    std::error_code ec;
    int rc = 0;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= 5 || !name.ends_with(".undo") || !it->is_regular_file(ec)) continue;
        const std::string table = it->path().string().substr(0, it->path().string().size() - 5);
        if (!fileExists(table)) continue;
        if (const int r = undoStoppedPack(table); r < 0 && rc == 0) rc = r;
    }
    return ec && ec != std::errc::no_such_file_or_directory ? (rc != 0 ? rc : e4open) : rc;
}

int rebuildIndexSynced(DATA4* d) {
    engine::Mdx* mdx = d->index->mdx.get();
    const bool sync = engine::syncEnabled();
    configureMdx(d);
    if (sync) mdx->setSyncWrites(true);
    int rc = mdx->reindex(recordSource(d));
    rc = rc < 0 ? mapMdx(rc) : 0;
    if (rc == 0) {
        // The record count the keys are built with, the syncing kept for the stamp's commit.
        configureMdx(d);
        if (sync) mdx->setSyncWrites(true);
        rc = stampRebuiltIndex(d);
    }
    // Each commit syncs its journal and then the index, and empties the journal after, but
    // leaves that unsynced: after a power cut the journal would come back whole and be played
    // back, taking the index back to before the last commit.
    if (rc == 0 && sync && !syncIndexJournal(mdx->path())) rc = e4write;
    configureMdx(d);
    return rc;
}

}  // namespace engine::detail

namespace {

// Keeps the records for which keep(recno, record) is true, moving them down in place,
// then writes the end byte and the count, truncates, and rebuilds the index. The bytes
// the moves change are kept in the undo file first, so a pack stopped at any point leaves
// the table and its index as they were or packed, never with rows twice or lost, nor an
// index that lists rows where they no longer are.
int compact(DATA4* d, const std::function<bool(long, const char*)>& keep) {
    if (inTransactionRefused(d)) return e4parm;
    const bool hadFileLock = d->fileLocked;
    int rc = takeExclusive(d);
    if (rc != 0) return rc;
    // A pack of another process that stopped part way is put back before ours reads.
    if (fileExists(undoName(d->fileName))) {
        rc = undoStoppedPack(d->fileName, d);
        dropBuffer(d);
        refreshCount(d);
        if (rc < 0) {
            dropExclusive(d, hadFileLock);
            return err(d, rc);
        }
    }
    const long n = static_cast<long>(d->hdr.recordCount);
    const std::uint32_t len = recLen(d);
    const long chunk = std::max<long>(1, (1 << 20) / static_cast<long>(len));
    std::vector<char> in(static_cast<std::size_t>(chunk) * len);
    // The first row to go: the rows before it stay where they are.
    long firstDropped = 0;
    for (long first = 1; first <= n && firstDropped == 0 && rc == 0; first += chunk) {
        const long m = std::min(chunk, n - first + 1);
        if (!engine::preadAll(d->file.get(), in.data(), static_cast<std::size_t>(m) * len, recOffset(d, first))) {
            rc = e4read;
            break;
        }
        for (long i = 0; i < m && firstDropped == 0; ++i)
            if (!keep(first + i, in.data() + static_cast<std::size_t>(i) * len)) firstDropped = first + i;
    }
    // A table that drops no row and already ends where its rows do is left as it is: a
    // header written anew (with today's date) and then a stop before the index is rebuilt
    // would leave the index older than its table.
    struct stat st {};
    if (rc == 0 && ::fstat(d->file.get(), &st) != 0) rc = e4read;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t end = recOffset(d, n + 1);
    bool changes = firstDropped != 0 || size != end + 1;
    if (rc == 0 && !changes) {
        char last = 0;
        changes = !engine::preadAll(d->file.get(), &last, 1, end) || last != 0x1A;
    }
    engine::FileHandle undo;
    if (rc == 0 && changes)
        rc = writeUndo(d->fileName, d->file.get(), size,
                       std::min<std::uint64_t>(firstDropped != 0 ? recOffset(d, firstDropped) : end, size), undo);
    if (rc != 0) {
        dropExclusive(d, hadFileLock);
        return err(d, rc);
    }
    // Rows are about to move under the index: until the reindex below commits, the index
    // says it must be rebuilt, so a stop in between is repaired by the next writer even
    // where the undo file cannot be played.
    // The index commits of a pack (the mark, the rebuild) are synced like the table's rows:
    // the table may be packed for good before the index is rebuilt.
    const bool indexSynced = d->index && engine::syncEnabled();
    if (indexSynced) d->index->mdx->setSyncWrites(true);
    if (d->index && changes) {
        engine::Mdx* mdx = d->index->mdx.get();
        int r = mdx->beginWrite();
        if (r >= 0) {
            mdx->setRowsIndexed(engine::kMdxRowsRebuild);
            r = mdx->endWrite();
        }
        if (r < 0) {
            removeUndo(d->fileName);
            configureMdx(d);
            dropExclusive(d, hadFileLock);
            return err(d, mapMdx(r));
        }
    }
    std::vector<char> out;
    out.reserve(in.size());
    long written = firstDropped == 0 ? n : firstDropped - 1;  // records kept so far
    d->bufCount = 0;
    for (long first = written + 1; first <= n && rc == 0; first += chunk) {
        const long m = std::min(chunk, n - first + 1);
        if (!engine::preadAll(d->file.get(), in.data(), static_cast<std::size_t>(m) * len, recOffset(d, first))) {
            rc = e4read;
            break;
        }
        out.clear();
        for (long i = 0; i < m; ++i) {
            const char* r = in.data() + static_cast<std::size_t>(i) * len;
            if (keep(first + i, r)) out.insert(out.end(), r, r + len);
        }
        if (!out.empty() && !engine::pwriteAll(d->file.get(), out.data(), out.size(), recOffset(d, written + 1)))
            rc = e4write;
        written += static_cast<long>(out.size() / len);
        // Kept rows only move toward the start: a write never reaches a row not read yet.
        TESS_DEBUG_CHECK(written <= first + m - 1 && out.size() % len == 0);
    }
    if (rc == 0 && changes) {
        const char eofByte = 0x1A;
        if (!engine::pwriteAll(d->file.get(), &eofByte, 1, recOffset(d, written + 1))) rc = e4write;
        if (rc == 0) {
            d->hdr.recordCount = static_cast<std::uint32_t>(written);
            rc = writeHeaderCount(d);
        }
        if (rc == 0 && !engine::truncateFile(d->file.get(), recOffset(d, written + 1) + 1)) rc = e4write;
    }
    // A pack reported done is on the disk, also one that moved no row (the saves after it
    // trust what it left as their starting point).
    if (rc == 0 && (undo.isOpen() || engine::syncEnabled()) && !engine::syncFile(d->file.get())) rc = e4write;
    noteTableWrite(d);
    // The rebuilt index, its journal first, reaches the disk before the undo file goes: until
    // then a stop puts back the table and rebuilds the index from it.
    if (rc == 0 && d->index) rc = rebuildIndexSynced(d);
    if (undo.isOpen()) {
        // Done: the undo file goes. Failed part way: its bytes go back now, while we still
        // hold the table, so the caller finds the rows (and their index) as they were. The
        // undo file goes while its lock is held; the write-back needs the lock let go first.
        if (rc == 0) {
            if (!removeUndo(d->fileName)) rc = e4remove;
            undo.reset();
        } else {
            undo.reset();
            undoStoppedPack(d->fileName, d);
        }
        dropBuffer(d);
        refreshCount(d);
    }
    if (indexSynced) configureMdx(d);
    d->bufCount = 0;
    d->cursorValid = false;
    dropExclusive(d, hadFileLock);
    if (rc < 0) return err(d, rc);
    d->changed = false;
    d4top(d);
    return 0;
}

}  // namespace

int d4pack(DATA4* d) {
    if (!d) return e4parm;
    return compact(d, [](long, const char* r) { return r[0] != '*'; });
}

int d4zap(DATA4* d, long start, long count) {
    if (!d) return e4parm;
    if (start < 1 || count < 0) return err(d, e4parm);
    const long last =
        count > std::numeric_limits<long>::max() - start ? std::numeric_limits<long>::max() : start + count - 1;
    return compact(d, [start, last](long rec, const char*) { return rec < start || rec > last; });
}

int d4undoStoppedPacks(const char* folder) { return folder ? undoStoppedPacksIn(folder) : e4parm; }

int d4memoCompress(DATA4* d) {
    if (!d) return e4parm;
    if (!d->memo) return 0;
    // The notes no row points to any more are all that is left of them: never dropped.
    if (d->memoConflict != 0) return err(d, e4memoConflict);
    if (inTransactionRefused(d)) return e4parm;
    const bool hadFileLock = d->fileLocked;
    int rc = takeExclusive(d);
    if (rc != 0) return rc;
    // The new memo file replaces the old by rename, so no other handle may hold the old
    // one open: we need the table to ourselves.
    if (engine::tryLock(d->file.get(), engine::kOpenByte, 1, true) != LockResult::Ok) {
        dropExclusive(d, hadFileLock);
        return r4locked;
    }
    // The new memo file and a copy of the table whose rows point into it are written
    // beside the old pair, then swapped in together (swapIn): a crash leaves the old pair
    // or the new one, never rows pointing into the wrong memo file.
    const std::string memoPath = d->memo->path();
    const std::string tmp = tempName(memoPath), tableTmp = tempName(d->fileName);
    rc = MemoFile::create(tmp, d->alias);
    std::unique_ptr<MemoFile> out;
    if (rc == 0) rc = MemoFile::open(tmp, false, out);
    if (rc == 0) out->setDbase3(d->hdr.version == 0x83);
    engine::FileHandle table(rc == 0 ? engine::openFile(tableTmp, O_RDWR | O_CREAT | O_TRUNC, 0666) : -1);
    const int tfd = table.get();
    if (rc == 0 && !table.isOpen()) rc = e4create;
    struct stat tableStat {};
    if (table.isOpen() && ::fstat(d->file.get(), &tableStat) == 0) {
        (void)::fchown(tfd, static_cast<uid_t>(-1), tableStat.st_gid);  // keeps the table's group where allowed
        ::fchmod(tfd, tableStat.st_mode & 07777);
    }
    const long n = static_cast<long>(d->hdr.recordCount);
    const std::uint32_t len = recLen(d);
    if (rc == 0) {
        std::vector<char> head(d->hdr.headerLength);
        if (!engine::preadAll(d->file.get(), head.data(), head.size(), 0))
            rc = e4read;
        else if (!engine::pwriteAll(tfd, head.data(), head.size(), 0))
            rc = e4write;
    }
    std::vector<char> r(len);
    std::string text;
    std::vector<char> chunk;
    std::uint64_t at = d->hdr.headerLength;
    for (long i = 1; i <= n && rc == 0; ++i) {
        if (!engine::preadAll(d->file.get(), r.data(), len, recOffset(d, i))) {
            rc = e4read;
            break;
        }
        for (auto& f : d->fields) {
            if (!f->desc.isMemo()) continue;
            std::uint32_t block = memoBlock(r.data() + f->desc.offset);
            if (block == 0) continue;
            rc = d->memo->read(block, text);
            if (rc < 0) break;
            std::uint32_t nb = 0;
            rc = out->append(text, 1, nb);
            if (rc != 0) break;
            putMemoBlock(r.data() + f->desc.offset, nb);
        }
        chunk.insert(chunk.end(), r.begin(), r.end());
        if (rc == 0 && (chunk.size() >= (1u << 20) || i == n)) {
            if (!engine::pwriteAll(tfd, chunk.data(), chunk.size(), at)) rc = e4write;
            at += chunk.size();
            chunk.clear();
        }
    }
    if (rc == 0) {
        const char eofByte = 0x1A;
        if (!engine::pwriteAll(tfd, &eofByte, 1, at)) rc = e4write;
    }
    if (rc == 0 && (::fsync(out->fd()) != 0 || ::fsync(tfd) != 0)) rc = e4write;
    out.reset();
    table.reset();
    if (rc == 0) rc = swapIn(d->fileName, {{tmp, memoPath}, {tableTmp, d->fileName}});
    if (rc != 0 && fileExists(tmp)) {
        ::unlink(tmp.c_str());
        ::unlink(tableTmp.c_str());
    }
    if (rc == 0) {
        // This handle moves to the new files, keeping the locks it held on the old ones.
        engine::FileHandle moved(engine::openFile(d->fileName, d->readOnly ? O_RDONLY : O_RDWR));
        if (!moved.isOpen()) {
            rc = e4open;
        } else {
            engine::tryLock(moved.get(), engine::kOpenByte, 1, true);
            engine::tryLock(moved.get(), engine::kWriteByte, 1, true);
            engine::tryLock(moved.get(), engine::kLockBase, engine::kLockSpan, true);
            noteTableWrite(d);
            d->file = std::move(moved);
            d->writes = writeCountFor(d->file.get());
            dropBuffer(d);
            d->memo.reset();
            rc = MemoFile::open(memoPath, d->readOnly, d->memo);
            if (rc == 0) d->memo->setDbase3(d->hdr.version == 0x83);
        }
    }
    // The renames and the note's removal are in the folder: synced with it before the compress
    // is reported done (the new files were synced before the renames).
    if (rc == 0 && !syncPackFolder(d->fileName)) rc = e4write;
    engine::lockWithRetry(d->file.get(), engine::kOpenByte, 1, d->accessMode == OPEN4DENY_RW, 1);
    d->bufCount = 0;
    dropExclusive(d, hadFileLock);
    if (rc < 0) return err(d, rc);
    if (!d->eof && d->recNo >= 1) goRecord(d, d->recNo);
    return 0;
}
