// Locking an index, refreshing it from the file, and committing changes through the journal.
#include "engine/TxnInternal.h"
#include "engine/WriteTxn.h"
#include "engine/MdxImpl.h"

#include "platform/DebugCheck.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace engine {

using namespace mdx;

const char* Mdx::Impl::mappedHeader() {
    if (!headerMapTried) {
        if (++headerReads <= kHeaderReadsBeforeMap) return nullptr;
        headerMapTried = true;
        void* p = ::mmap(nullptr, kHeaderFields, PROT_READ, MAP_SHARED, self.file_.get(), 0);
        if (p != MAP_FAILED) headerMap = static_cast<const char*>(p);
    }
    // The mapping shows the file without the changes this thread's write transaction holds.
    if (headerMap && heldByTransaction(self.file_.get())) return nullptr;
    return headerMap;
}

bool Mdx::Impl::readCounter(std::uint32_t* counter) {
    if (const char* m = mappedHeader()) {
        *counter = getShared32(m + kCounterOffset);
        return true;
    }
    char h[kHeaderFields];
    if (!preadAll(self.file_.get(), h, kHeaderFields, 0)) return false;
    *counter = get32(h + kCounterOffset);
    return true;
}

bool Mdx::Impl::counterUnchanged() {
    std::uint32_t counter = 0;
    return readCounter(&counter) && counter == self.counter_ &&
           abortsSeen == txnAborts().load(std::memory_order_relaxed);
}

int Mdx::Impl::acquire(bool exclusive, bool optimisticRead) {
    TESS_DEBUG_CHECK(self.lockDepth_ >= 0);
    if (self.lockDepth_ > 0) {
        if (exclusive && !self.lockExclusive_) return kMdxErrLocked;
        ++self.lockDepth_;
        return 0;
    }
    if (exclusive && self.options_.readOnly) return kMdxErrReadOnly;
    if (exclusive && kept) {
        // This transaction's last write of the index kept its locks, so no other writer came
        // in between: the journal looked for then is still void and the header and blocks
        // this handle holds are the index as the transaction sees it. (A rollback to a mark
        // or an abort let go first; a failed change dropped what was loaded.)
        kept = false;
        if (loaded && abortsSeen == txnAborts().load(std::memory_order_relaxed)) {
            if (cache.size() > kMaxCachedBlocks) evictHalf();
            committedPages = nPages;
            self.lockDepth_ = 1;
            self.lockExclusive_ = true;
            dirty = false;
            fileWriteLocked = false;
            return 0;
        }
        // Otherwise the locks are taken again below (this descriptor holds them already).
    }
    if (!exclusive && optimisticRead && loaded && self.options_.lockFreeReads) {
        if (counterUnchanged()) {
            if (cache.size() > kMaxCachedBlocks) evictHalf();
            self.lockDepth_ = 1;
            self.lockExclusive_ = false;
            optimistic = true;
            lockedLate = false;
            return 0;
        }
    }
    if (exclusive) {
        // One writer at a time.
        if (int wrc = lockWriter(); wrc != 0) return wrc;
    }
    // The index byte comes first: a writer keeps it (shared, then exclusive for its
    // commit) until it lets go, so the journal it looks at below cannot be removed by a
    // closing handle (which needs the byte exclusively) before its commit writes it.
    // A read inside this transaction while the index's writer keeps its locks reads under them.
    int rc = kept ? 0 : lockByte(false);
    if (rc) {
        if (exclusive) unlockWriter();
        return rc;
    }
    // A writer that died mid-commit left its journal: the last commit goes back first,
    // which writes the file, so no reader may be in it meanwhile. Holding the writers'
    // byte, this handle is the only one that could make a journal valid, so one that
    // reads void now stays void.
    bool replay = false;
    if (exclusive) {
        rc = openJournal(false);
        if (rc == 1) {
            rc = 0;
        } else if (rc == 0 && !journalEmpty) {
            std::vector<char> j;
            replay = readJournal(self.journal_.get(), j);
        }
        if (rc == 0 && replay) rc = lockByte(true);
    }
    if (rc) {
        journalChecked = false;
        if (exclusive)
            unlockWriter();
        else if (!kept)
            unlockByte();
        return rc;
    }
    self.lockDepth_ = 1;
    self.lockExclusive_ = exclusive;
    dirty = false;
    fileWriteLocked = exclusive && replay;
    if (replay) rc = recoverUnderLock();
    if (rc == 0) rc = sync();
    if (rc == 0 && fileWriteLocked) {
        // Back to shared: readers go on while this writer works in its cache.
        rc = lockByte(false);
        if (rc == 0) fileWriteLocked = false;
    }
    if (rc != 0) {
        journalChecked = false;
        if (exclusive)
            unlockWriter();
        else if (!kept)
            unlockByte();
        self.lockDepth_ = 0;
    }
    return rc;
}

void Mdx::Impl::Keeper::letGo() {
    if (!im.kept) return;
    im.kept = false;
    if (im.self.lockDepth_ == 0 || (im.optimistic && !im.lockedLate)) {
        im.unlockWriter();
        return;
    }
    // A read under way holds the index byte: its release lets go of it.
    unlockRange(im.self.file_.get(), kIndexWriterByte, 1);
}

bool Mdx::Impl::keepForTransaction() {
    if (fileWriteLocked || !loaded || !WriteTxn::open() || !keeper.keepUntilEnd()) return false;
    kept = true;
    return true;
}

namespace {

constexpr TxnKeeper::Kind kIndexKeepers = TxnKeeper::Kind::Index;

// The index's answer for a lock request's result: 0, kMdxErrLocked or kMdxErrIo.
int lockAnswer(LockResult r) {
    switch (r) {
        case LockResult::Ok:
            return 0;
        case LockResult::Busy:
            return kMdxErrLocked;
        case LockResult::Error:
            break;
    }
    return kMdxErrIo;
}

}  // namespace

int Mdx::Impl::lockWriter() {
    const int fd = self.file_.get();
    if (!self.options_.writersLockRows) {
        // The holder may be a batch as long as its table lock: refused after the caller's
        // attempts, as the table's own locks refuse.
        return lockAnswer(lockAskingKept(fd, kIndexWriterByte, 1, true, self.options_.lockAttempts, kIndexKeepers));
    }
    // The holder changes one row's keys. A process the system pauses (a busy machine) may
    // keep it for a while, and a stream of other writers may take it first again and
    // again: every commit shows they are alive and working, so the count starts afresh.
    const int attempts = std::max(self.options_.lockAttempts, kWriterLockAttempts);
    std::uint32_t seen = 0;
    bool seenValid = false;
    for (int waited = 0;;) {
        LockResult r = tryLock(fd, kIndexWriterByte, 1, true);
        // Another handle of this thread's transaction may keep it: asked to let go, it does.
        if (r == LockResult::Busy && !seenValid && letGoKept(&kIndexKeepers))
            r = tryLock(fd, kIndexWriterByte, 1, true);
        if (r != LockResult::Busy) return lockAnswer(r);
        std::uint32_t now = 0;
        if (readCounter(&now) && (!seenValid || now != seen)) {
            seen = now;
            seenValid = true;
            waited = 0;
        }
        if (++waited >= attempts) return kMdxErrLocked;
        pauseBeforeRetry();
    }
}

int Mdx::Impl::lockByte(bool exclusive) {
    return lockAnswer(lockWithRetry(self.file_.get(), kIndexByte, 1, exclusive,
                                    std::max(self.options_.lockAttempts, kShortLockAttempts)));
}

int Mdx::Impl::lockForFileWrite() {
    // Only a writer (during its hold, or at its commit once the last level went).
    TESS_DEBUG_CHECK(self.lockExclusive_ && !optimistic);
    if (fileWriteLocked) return 0;
    int rc = lockByte(true);
    if (rc) return rc;
    fileWriteLocked = true;
    // Readers were in the file until now, never a writer (this one holds the writers'
    // byte): the committed state this writer works from must still be the file's. A
    // program that wrote the index without these locks is caught here, before its
    // commit is overwritten.
    if (!counterUnchanged()) return kMdxErrLocked;
    // The journal looked at when the hold began is still this index's: no handle could
    // remove it while this one held the index byte.
    return 0;
}

int Mdx::Impl::lockLate() {
    int rc = kept ? 0 : lockByte(false);
    if (rc) return rc;
    lockedLate = true;
    // Under the shared lock no commit is under way, so the mapping shows a whole header.
    if (const char* m = mappedHeader())
        std::memcpy(hdr, m, kHeaderFields);
    else if (!preadAll(self.file_.get(), hdr, kHeaderFields, 0))
        return kMdxErrCorrupt;
    if (get32(hdr + kCounterOffset) != self.counter_) return kRetry;
    nPages = get32(hdr + 32);
    freeHead = get32(hdr + 36);
    return 0;
}

int Mdx::Impl::release(int rc) {
    // Every release ends a level some acquire began: one more would drop a lock that a
    // caller further out still counts on.
    TESS_DEBUG_CHECK(self.lockDepth_ > 0);
    if (self.lockDepth_ <= 0) return rc;
    if (--self.lockDepth_ > 0) return rc;
    if (optimistic) {
        optimistic = false;
        if (lockedLate && !kept) unlockByte();
        lockedLate = false;
        return rc;
    }
    if (failed) {
        // Something broke part-way through a change: write none of it, and forget
        // what was changed in memory (blocks, roots, page counts) by reading the
        // file afresh next time.
        if (rc >= 0) rc = failed;
        failed = 0;
        dropCache();
        loaded = false;
        dirty = false;
    }
    if (self.lockExclusive_ && dirty) {
        // Inside a write transaction this commit reaches only the transaction's memory, and
        // the transaction's own commit takes the index byte exclusively while it writes the
        // file: readers are not kept out now, for nothing. The shared byte this writer holds
        // already keeps every other commit out, so the counter is checked as under the lock.
        int frc = !WriteTxn::open() ? lockForFileWrite() : counterUnchanged() ? 0 : kMdxErrLocked;
        if (frc != 0) {
            // Nothing was written: what this handle changed in memory is dropped.
            if (rc >= 0) rc = frc;
            dropCache();
            loaded = false;
            dirty = false;
            journalChecked = false;
            unlockWriter();
            return rc;
        }
        frc = writeJournal();
        if (frc == 0) frc = flush();
        if (frc == 0) {
            put32(hdr + 32, nPages);
            put32(hdr + 36, freeHead);
            todayYmd(hdr + 44);
            put32(hdr + kCounterOffset, self.counter_ + 1);
            if (rows != kMdxRowsUnknown) {
                put32(hdr + kRowsOffset, rows);
                std::memcpy(hdr + kRowsMarkOffset, kRowsMark, 4);
            }
            if (!pwriteAll(self.file_.get(), hdr, kHeaderFields, 0) ||
                (self.options_.syncWrites && ::fdatasync(self.file_.get()) != 0))
                frc = kMdxErrIo;
        }
        if (frc == 0) {
            ++self.counter_;
            endJournal();
            clearOriginals();
        } else {
            // Nothing of this commit stays: the file is put back to the last commit and
            // what this handle changed in memory is read afresh next time.
            if (rc >= 0) rc = frc;
            undoCommit();
            dropCache();
            loaded = false;
        }
        dirty = false;
    } else {
        clearOriginals();
    }
    journalChecked = false;
    if (self.lockExclusive_) {
        if (!keepForTransaction()) unlockWriter();
    } else if (!kept) {
        unlockByte();
    }
    return rc;
}

int Mdx::Impl::openJournal(bool create) {
    if (self.journal_.isOpen() && journalChecked) return 0;
    journalChecked = true;
    journalEmpty = false;
    if (self.journal_.isOpen()) {
        struct stat st {};
        if (::fstat(self.journal_.get(), &st) == 0 && st.st_nlink > 0) {
            // A void journal is cut to nothing: no need to read it to know.
            journalEmpty = st.st_size == 0;
            return 0;
        }
        self.journal_.reset();
    }
    // Every write asks whether a writer that died left its journal; mostly there is none.
    if (!create) {
        self.journal_.reset(openOwnFile(journalPath(), O_RDWR));
        if (self.journal_.isOpen()) return 0;
        if (refusedOpen(errno)) return kMdxErrNotFile;
        return 1;
    }
    struct stat ix {};
    const mode_t mode = ::fstat(self.file_.get(), &ix) == 0 ? (ix.st_mode & 0666) : 0644;
    self.journal_.reset(openFile(journalPath(), O_RDWR | (create ? O_CREAT : 0), mode));
    if (self.journal_.isOpen()) return 0;
    if (refusedOpen(errno)) return kMdxErrNotFile;
    return create ? kMdxErrIo : 1;
}

int Mdx::Impl::recoverUnderLock() {
    int rc = openJournal(false);
    if (rc == 1) return 0;
    // Another writer's commit, not part of any transaction of this thread.
    OutsideTransaction outside;
    std::vector<char> j;
    if (!readJournal(self.journal_.get(), j)) return 0;
    if (!applyJournal(self.file_.get(), j, true) || !voidJournal(self.journal_.get())) return kMdxErrIo;
    self.rolledBack_ = true;
    loaded = false;  // the tree on file is the last commit again
    return 0;
}

int Mdx::Impl::writeJournal() {
    // Inside a write transaction the index's changes stay in memory until the transaction's
    // own record (which holds the before-images of these very blocks) is synced: a journal
    // of the index would be written, synced and cleared again for nothing.
    if (WriteTxn::open()) return 0;
    std::sort(pending.begin(), pending.end());
    pending.erase(std::unique(pending.begin(), pending.end()), pending.end());
    Journal j;
    char head[kHeaderFields];
    std::memcpy(head, hdr, kHeaderFields);
    j.add(0, head, kHeaderFields);
    std::unique_ptr<char[]> tmp(new char[kBlock]);
    for (std::uint32_t page : pending) {
        if (page >= committedPages) continue;
        const auto kept = originals.find(page);
        const char* orig = kept != originals.end() ? kept->second.get() : nullptr;
        if (!orig) {
            if (!preadAll(self.file_.get(), tmp.get(), kBlock, static_cast<off_t>(page) * kPage)) return kMdxErrIo;
            orig = tmp.get();
        }
        j.add(static_cast<std::uint64_t>(page) * kPage, orig, kBlock);
    }
    for (const auto& [headerPage, root] : rootOriginals) {
        char r[4];
        put32(r, root);
        j.add(static_cast<std::uint64_t>(headerPage) * kPage, r, 4);
    }
    if (j.entries == 1) return 0;
    return putJournal(j, 0);
}

int Mdx::Impl::putJournal(Journal& j, std::uint64_t originalSize) {
    j.seal(originalSize);
    if (openJournal(true) != 0) return kMdxErrIo;
    if (!pwriteAll(self.journal_.get(), j.buf.data(), j.buf.size(), 0)) return kMdxErrIo;
    if (self.options_.syncWrites && ::fdatasync(self.journal_.get()) != 0) return kMdxErrIo;
    journalLive = true;
    journal = std::move(j.buf);
    return 0;
}

int Mdx::Impl::putWholeFileJournal(std::uint64_t size) {
    if (size > 0xFFFFFFF0u) return kMdxErrIo;
    if (openJournal(true) != 0) return kMdxErrIo;
    // Through one small buffer: reading the file this way costs less than mapping it
    // (no page faults), and the journal is written in large pieces.
    std::vector<char> buf(std::min<std::uint64_t>(size, 256u << 10) + 1);
    if (!journalWholeFile(self.file_.get(), static_cast<std::uint32_t>(size), self.journal_.get(), buf))
        return kMdxErrIo;
    if (self.options_.syncWrites && ::fdatasync(self.journal_.get()) != 0) return kMdxErrIo;
    journalLive = true;
    journal.clear();
    return 0;
}

void Mdx::Impl::endJournal() {
    if (!journalLive) return;
    journalLive = false;
    journal.clear();
    voidJournal(self.journal_.get());
}

void Mdx::Impl::undoCommit() {
    if (!journalLive) return;
    // A whole-file journal lives on disk only.
    if (journal.empty() && !readJournal(self.journal_.get(), journal)) {
        journalLive = false;
        return;  // left for the next open to play back
    }
    if (applyJournal(self.file_.get(), journal, self.options_.syncWrites)) endJournal();
    journalLive = false;
    journal.clear();
}

void Mdx::Impl::noteFailure(int rc) {
    if (rc < 0 && !failed) failed = rc;
}

int Mdx::Impl::flush() {
    int rc = 0;
    std::sort(pending.begin(), pending.end());
    pending.erase(std::unique(pending.begin(), pending.end()), pending.end());
    constexpr std::size_t kMaxRun = 64;
    iovec iov[kMaxRun];
    for (std::size_t i = 0; i < pending.size();) {
        const std::uint32_t first = pending[i];
        std::size_t n = 0;
        while (i < pending.size() && n < kMaxRun && pending[i] == first + n * kBlockPages) {
            const char* b = cache.find(pending[i]);
            if (!b) break;
            iov[n].iov_base = const_cast<char*>(b);
            iov[n].iov_len = kBlock;
            ++n;
            ++i;
        }
        if (n == 0) {
            ++i;  // not cached: nothing of it to write
            continue;
        }
        if (!pwritevAll(self.file_.get(), iov, static_cast<int>(n), static_cast<off_t>(first) * kPage)) rc = kMdxErrIo;
    }
    pending.clear();
    for (const auto& [headerPage, root] : pendingRoots) {
        char r[4];
        put32(r, root);
        if (!pwriteAll(self.file_.get(), r, 4, static_cast<off_t>(headerPage) * kPage)) rc = kMdxErrIo;
    }
    pendingRoots.clear();
    return rc;
}

void Mdx::Impl::clearOriginals() {
    // Clearing keeps a container's buckets, which every later commit would clear again:
    // after a large batch the containers start afresh.
    constexpr std::size_t kManyBuckets = 4096;
    if (originals.bucket_count() > kManyBuckets)
        decltype(originals)().swap(originals);
    else
        originals.clear();
    if (touched.bucket_count() > kManyBuckets)
        decltype(touched)().swap(touched);
    else
        touched.clear();
    rootOriginals.clear();
}

void Mdx::Impl::dropCache() {
    cache.clear();
    pending.clear();
    pendingRoots.clear();
    clearOriginals();
    ++self.generation_;
}

void Mdx::Impl::readRows() {
    rows = std::memcmp(hdr + kRowsMarkOffset, kRowsMark, 4) == 0 ? get32(hdr + kRowsOffset) : kMdxRowsUnknown;
}

int Mdx::Impl::sync() {
    // Under the lock no commit is under way, so the mapping shows the whole header as a
    // read would, without the call.
    if (const char* m = mappedHeader())
        std::memcpy(hdr, m, kHeaderFields);
    else if (!preadAll(self.file_.get(), hdr, kHeaderFields, 0))
        return kMdxErrCorrupt;
    std::uint32_t counter = get32(hdr + kCounterOffset);
    nPages = get32(hdr + 32);
    freeHead = get32(hdr + 36);
    committedPages = nPages;
    readRows();
    // Blocks read through a write transaction that was dropped since are not the file's,
    // even where the counter is back at the value they were read under.
    const std::uint64_t aborts = txnAborts().load(std::memory_order_relaxed);
    if (loaded && counter == self.counter_ && abortsSeen == aborts) {
        if (cache.size() > kMaxCachedBlocks) evictHalf();
        return 0;
    }
    abortsSeen = aborts;
    dropCache();
    self.counter_ = counter;
    int rc = loadTags();
    loaded = rc == 0;
    return rc;
}

bool Mdx::Impl::readHeaderAndFirstRun(char* h) {
    // The tag headers lie in the first run of blocks and a first seek reads that run
    // anyway (see readAround): a reader takes the header and the run in one call, and
    // the run's blocks go in the cache, which sync() has just emptied.
    constexpr std::uint32_t runPages = kReadRunBlocks * kBlockPages;
    if (self.lockExclusive_ || nPages < kHeaderPages + 2 * kBlockPages) return false;
    // One call past the file layer: it would not see what this thread's write transaction
    // holds of the file (an index a save of this transaction changed, opened again).
    if (heldByTransaction(self.file_.get())) return false;
    const std::uint32_t end = std::min(kHeaderPages + runPages, nPages - (nPages - kHeaderPages) % kBlockPages);
    if (end <= kHeaderPages + kBlockPages) return false;
    const std::size_t runBytes = static_cast<std::size_t>(end - kHeaderPages) * kPage;
    char* run = cache.slab(runBytes);
    iovec v[2] = {{h, kHeaderBytes}, {run, runBytes}};
    ssize_t n;
    do n = ::preadv(self.file_.get(), v, 2, 0);
    while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(kHeaderBytes + runBytes)) return false;
    cache.putRun(kHeaderPages, run, (end - kHeaderPages) / kBlockPages);
    return true;
}

int Mdx::Impl::loadTags() {
    std::vector<char> h(kHeaderBytes);
    if (!readHeaderAndFirstRun(h.data()) && !preadAll(self.file_.get(), h.data(), h.size(), 0)) return kMdxErrCorrupt;
    if (get16(&h[20]) != kBlockPages || static_cast<unsigned char>(h[26]) != kTagEntry) return kMdxErrCorrupt;
    std::uint32_t used = get16(&h[28]);
    if (used > static_cast<std::uint32_t>(kMdxMaxTags)) return kMdxErrCorrupt;
    struct stat st {};
    if (statFile(self.file_.get(), &st) != 0) return kMdxErrIo;
    if (nPages < kHeaderPages || static_cast<off_t>(nPages) * kPage > st.st_size + static_cast<off_t>(kPage))
        return kMdxErrCorrupt;
    std::vector<TagState> tags;
    std::vector<char> th(kBlock);
    for (std::uint32_t i = 0; i < used; ++i) {
        const char* e = &h[kTagTable + i * kTagEntry];
        std::uint32_t page = get32(e);
        if (page < kHeaderPages || page + kBlockPages > nPages) return kMdxErrCorrupt;
        if (const char* cached = cache.find(page))
            std::memcpy(th.data(), cached, kBlock);
        else if (!preadAll(self.file_.get(), th.data(), kBlock, static_cast<off_t>(page) * kPage))
            return kMdxErrCorrupt;
        TagDesc d;
        d.name = cString(e + 4, 11);
        auto fmt = static_cast<unsigned char>(th[8]);
        d.descending = (fmt & kFmtDescending) != 0;
        d.unique = th[23] != 0 || (fmt & kFmtUnique) != 0;
        d.keyExpr = cString(&th[kExprOffset], kExprRoom);
        if (th[kFilterFlagOffset] != 0) d.filterExpr = cString(&th[kFilterOffset], kExprRoom);
        if (!validTagName(d.name)) return kMdxErrCorrupt;
        TagState t;
        // Reuse the parsed expressions of an unchanged tag.
        bool reused = false;
        for (auto& old : self.tags_) {
            if (old.key && old.info.headerPage == page && old.info.desc.keyExpr == d.keyExpr &&
                old.info.desc.filterExpr == d.filterExpr) {
                t.key = std::move(old.key);
                t.filter = std::move(old.filter);
                t.info = old.info;
                t.info.desc = d;
                t.itemLength = old.itemLength;
                t.maxItems = old.maxItems;
                reused = true;
                break;
            }
        }
        if (!reused) {
            int exprErr = 0;
            int rc = prepareTag(self.layout_, d, &t, &exprErr);
            if (rc != 0) {
                self.lastExprError_ = exprErr;
                return rc;
            }
        }
        t.info.desc = d;
        t.info.desc.name = upperName(d.name);
        t.info.headerPage = page;
        char keyType = th[9];
        std::uint32_t keyLen = get16(&th[12]);
        std::uint32_t itemLen = get16(&th[18]);
        if (keyType != t.info.keyType || keyLen != t.info.keyLength || itemLen < 4 + keyLen ||
            itemLen > (kBlock - kItemsOffset) / 2)
            return kMdxErrCorrupt;
        t.itemLength = itemLen;
        t.maxItems = maxItemsFor(itemLen);
        t.root = get32(&th[0]);
        if (t.root < kHeaderPages || t.root + kBlockPages > nPages) return kMdxErrCorrupt;
        tags.push_back(std::move(t));
    }
    self.tags_ = std::move(tags);
    return 0;
}

}  // namespace engine
