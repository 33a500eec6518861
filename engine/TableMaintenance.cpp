// Rewriting a table in place (pack, zap) and a memo file with its table (memo compress).
#include "engine/Handles.h"

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <memory>
#include <string>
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

// Keeps the records for which keep(recno, record) is true, moving them down in place,
// then writes the end byte and the count, truncates, and rebuilds the index. Records
// are only ever moved towards the start, and the count is written last, so a crash part
// way leaves every row in the file (some twice), never a lost row.
int compact(DATA4* d, const std::function<bool(long, const char*)>& keep) {
    const bool hadFileLock = d->fileLocked;
    int rc = takeExclusive(d);
    if (rc != 0) return rc;
    // Rows are about to move under the index: until the reindex below commits, the index
    // says it must be rebuilt, so a crash in between is repaired by the next open.
    if (d->index) {
        engine::Mdx* mdx = d->index->mdx.get();
        int r = mdx->beginWrite();
        if (r >= 0) {
            mdx->setRowsIndexed(engine::kMdxRowsRebuild);
            r = mdx->endWrite();
        }
        if (r < 0) {
            dropExclusive(d, hadFileLock);
            return err(d, mapMdx(r));
        }
    }
    const long n = static_cast<long>(d->hdr.recordCount);
    const std::uint32_t len = recLen(d);
    const long chunk = std::max<long>(1, (1 << 20) / static_cast<long>(len));
    std::vector<char> in(static_cast<std::size_t>(chunk) * len);
    std::vector<char> out;
    out.reserve(in.size());
    long written = 0;  // records kept so far
    d->bufCount = 0;
    for (long first = 1; first <= n && rc == 0; first += chunk) {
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
        const bool unmoved = written + 1 == first && out.size() == static_cast<std::size_t>(m) * len;
        if (!out.empty() && !unmoved) {
            if (!engine::pwriteAll(d->file.get(), out.data(), out.size(), recOffset(d, written + 1))) rc = e4write;
        }
        written += static_cast<long>(out.size() / len);
    }
    if (rc == 0) {
        const char eofByte = 0x1A;
        if (!engine::pwriteAll(d->file.get(), &eofByte, 1, recOffset(d, written + 1))) rc = e4write;
    }
    if (rc == 0) {
        d->hdr.recordCount = static_cast<std::uint32_t>(written);
        rc = writeHeaderCount(d);
    }
    if (rc == 0 && !engine::truncateFile(d->file.get(), recOffset(d, written + 1) + 1)) rc = e4write;
    noteTableWrite(d);
    if (rc == 0 && d->index) {
        configureMdx(d);
        int r = d->index->mdx->reindex(recordSource(d));
        if (r < 0) rc = mapMdx(r);
    }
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

int d4memoCompress(DATA4* d) {
    if (!d) return e4parm;
    if (!d->memo) return 0;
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
    engine::FileHandle table(rc == 0 ? ::open(tableTmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666) : -1);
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
        engine::FileHandle moved(::open(d->fileName.c_str(), (d->readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC));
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
    engine::lockWithRetry(d->file.get(), engine::kOpenByte, 1, d->accessMode == OPEN4DENY_RW, 1);
    d->bufCount = 0;
    dropExclusive(d, hadFileLock);
    if (rc < 0) return err(d, rc);
    if (!d->eof && d->recNo >= 1) goRecord(d, d->recNo);
    return 0;
}
