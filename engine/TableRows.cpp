// Writing the current row (its memos, the unique-key check, the row and its keys),
// appending, deleting and recalling rows.
#include "engine/Handles.h"

#include "platform/DebugCheck.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

using namespace engine::detail;
using engine::LockResult;

namespace {

// The index's write lock over one change to a row's keys: begin() gives the index the
// table's row count and takes the lock, finish() lets it go and answers the commit's
// error; a way out that skips finish() lets it go too.
class IndexWrite {
public:
    explicit IndexWrite(engine::Mdx* mdx) : mdx_(mdx) {}
    IndexWrite(const IndexWrite&) = delete;
    IndexWrite& operator=(const IndexWrite&) = delete;
    ~IndexWrite() {
        if (held_) mdx_->endWrite();
    }

    // 0, or the engine code of the failure.
    int begin(std::uint32_t recordCount) {
        mdx_->setRecordCount(recordCount);
        const int rc = mdx_->beginWrite();
        if (rc < 0) return mapMdx(rc);
        held_ = true;
        return 0;
    }
    // The same inside the handle's batch of changes, when it holds the file lock.
    int beginInBatch(DATA4* d) {
        const int rc = beginIndexBatch(d);
        return rc < 0 ? rc : begin(d->hdr.recordCount);
    }
    // rc, or the engine code of the commit's failure when rc was 0. With the handle that
    // wrote a row, the table's stamp goes with the commit: the index is in step with it.
    // Inside the handle's batch this end commits nothing: the batch's own end (flush, unlock,
    // close, or a batch grown large) stamps the table as its rows then stand, so a stamp
    // taken for every row (a look at the table's file each) would only be written over.
    int finish(DATA4* d, int rc) {
        if (!held_) return rc;
        held_ = false;
        if (rc == 0 && d && !d->indexBatch) noteTableStamp(d, mdx_);
        const int erc = mdx_->endWrite();
        return rc == 0 && erc < 0 ? mapMdx(erc) : rc;
    }

private:
    engine::Mdx* mdx_;
    bool held_ = false;
};

// A row appended one by one (not under the file lock) moves the index's rows-indexed
// count only when it is the next row, so the count never claims a row another handle
// appended and has not keyed yet. Rows left behind are checked by the next open.
void advanceRowsIndexed(engine::Mdx* mdx, long recNo) {
    const std::uint32_t rows = mdx->rowsIndexed();
    if (rows < engine::kMdxRowsRebuild && static_cast<long>(rows) + 1 == recNo)
        mdx->setRowsIndexed(static_cast<std::uint32_t>(recNo));
}

// Adds the keys of an appended record that was never changed.
int addPendingKeys(DATA4* d, const char* record) {
    engine::Mdx* mdx = d->index ? d->index->mdx.get() : nullptr;
    if (!mdx) {
        d->keysPending = false;
        return 0;
    }
    IndexWrite keys(mdx);
    int rc = keys.beginInBatch(d);
    if (rc < 0) return err(d, rc);
    rc = mdx->addRecord(static_cast<std::uint32_t>(d->recNo), record);
    if (rc < 0)
        rc = mapMdx(rc);
    else
        advanceRowsIndexed(mdx, d->recNo);
    rc = keys.finish(d, rc < 0 ? rc : 0);
    if (rc < 0) return err(d, rc);
    rc = boundIndexBatch(d);
    if (rc < 0) return rc;
    d->keysPending = false;
    d->cursorValid = false;
    return 0;
}

// Sets the current row's deletion flag ('*' deleted, ' ' not); the row is written
// with its next flush.
int markRow(DATA4* d, char flag) {
    if (!d) return e4parm;
    if (readOnlyRefused(d)) return e4readOnly;
    if (d->eof || d->recNo < 1) return err(d, e4parm);
    takeRecord(d);
    if (d->rec[0] != flag) {
        d->rec[0] = flag;
        d->changed = true;
    }
    return 0;
}

}  // namespace

namespace engine::detail {

int flushRecordNow(DATA4* d) {
    if (!d->changed) return d->keysPending ? addPendingKeys(d, storedBytes(d)) : 0;
    takeRecord(d);  // changes were made in the buffers, so this finds nothing to copy
    if (d->readOnly) return err(d, e4readOnly);
    if (d->recNo < 1 || d->eof) {
        d->changed = false;
        return 0;
    }
    // The row written is the record buffer, as long as a record and ended by a NUL.
    TESS_DEBUG_CHECK(d->rec.size() == recLen(d) + std::size_t{1} && d->rec.back() == 0);
    TESS_DEBUG_CHECK(d->oldRec.size() == d->rec.size());
    const bool hadLock = d->fileLocked || d->keeper.whole || d->accessMode == OPEN4DENY_RW || d->locks.count(d->recNo);
    if (!hadLock) {
        LockResult r = engine::lockAskingKept(d->file.get(), engine::kLockBase + d->recNo, 1, true, d->cb->lockAttempts,
                                              engine::TxnKeeper::Kind::Table);
        if (r == LockResult::Busy) return r4locked;
        if (r != LockResult::Ok) return err(d, e4lock);
    }
    int rc = 0;
    for (auto& f : d->fields) {
        if (!f->memoChanged) continue;
        if (!d->memo) {
            rc = e4memo;
            break;
        }
        std::uint32_t block = 0;
        rc = d->memo->append(f->memo, d->cb->lockAttempts, block);
        if (rc != 0) break;
        putMemoBlock(d->rec.data() + f->desc.offset, block);
        f->memoChanged = false;
        f->memoLoaded = true;
        d->memosHeld = true;
    }
    engine::Mdx* mdx = d->index ? d->index->mdx.get() : nullptr;
    IndexWrite keys(mdx);
    if (rc == 0 && mdx) {
        rc = keys.beginInBatch(d);
        if (rc == 0 && hasUniqueTag(d)) {
            int dup = mdx->wouldDuplicate(static_cast<std::uint32_t>(d->recNo), d->rec.data());
            if (dup == 1)
                rc = e4unique;
            else if (dup < 0)
                rc = mapMdx(dup);
        }
    }
    // The keys to take out are those of the record as stored now: another handle may have
    // rewritten it since we read it (a write without a prior lock), and the index holds
    // its keys, not ours.
    if (rc == 0 && mdx && !d->keysPending && !soleWriter(d)) {
        std::vector<char> stored(recLen(d));
        if (engine::preadAll(d->file.get(), stored.data(), stored.size(), recOffset(d, d->recNo)))
            std::memcpy(d->oldRec.data(), stored.data(), stored.size());
        else
            rc = e4read;
    }
    if (rc == 0) rc = writeRecordBytes(d, d->recNo, d->rec.data());
    const bool recordWritten = rc == 0;
    if (rc == 0 && mdx) {
        int u = d->keysPending
                    ? mdx->addRecord(static_cast<std::uint32_t>(d->recNo), d->rec.data())
                    : mdx->updateRecord(static_cast<std::uint32_t>(d->recNo), d->oldRec.data(), d->rec.data());
        if (u < 0) {
            rc = mapMdx(u);
        } else {
            if (d->keysPending) advanceRowsIndexed(mdx, d->recNo);
            d->keysPending = false;
        }
    }
    rc = keys.finish(d, rc);
    // The keys did not go in: outside a batch the stored row goes back to what the index
    // describes, so the table holds the old row and the caller learns of the failure.
    if (recordWritten && rc < 0 && !d->indexBatch) writeRecordBytes(d, d->recNo, d->oldRec.data());
    if (rc == 0) rc = boundIndexBatch(d);
    if (!hadLock) engine::unlockRange(d->file.get(), engine::kLockBase + d->recNo, 1);
    if (rc == r4locked) return rc;
    if (rc == e4memoConflict && !d->keysPending && d->recNo != d->hiddenAppend) {
        // A note is refused for as long as the table stays open: the row's change goes with
        // it (the caller learns the write failed), so no later move or close meets it again.
        std::memcpy(d->rec.data(), d->oldRec.data(), recLen(d));
        d->changed = false;
        resetMemos(d);
    }
    if (rc < 0) return err(d, rc);
    std::memcpy(d->oldRec.data(), d->rec.data(), recLen(d));
    if (d->recNo == d->hiddenAppend) d->hiddenAppend = 0;
    d->changed = false;
    d->cursorValid = false;
    return 0;
}

}  // namespace engine::detail

int d4deleted(DATA4* d) { return d ? (recordBytes(d)[0] == '*' ? 1 : 0) : e4parm; }

int d4delete(DATA4* d) { return markRow(d, '*'); }

int d4recall(DATA4* d) { return markRow(d, ' '); }

int d4appendBlank(DATA4* d) {
    if (!d) return e4parm;
    if (readOnlyRefused(d)) return e4readOnly;
    int rc = flushRecord(d);
    if (rc != 0) return rc;
    bool tookAppend = false;
    rc = lockAppendRegion(d, tookAppend);
    if (rc != 0) return rc;
    engine::Mdx* mdx = d->index ? d->index->mdx.get() : nullptr;
    IndexWrite keys(mdx);
    // The index lock goes before the append lock, as it was taken after it.
    auto release = [&] {
        keys.finish(nullptr, 0);
        if (tookAppend) engine::unlockRange(d->file.get(), engine::kLockBase, 1);
    };
    // Gathered appends follow the count this handle holds alone; any other append reads it
    // from the file under the lock, checked against the file, so a table another program cut
    // is refused instead of written past a header that is gone.
    const long count = gathersAppends(d) && d->tailCount > 0 ? static_cast<long>(d->hdr.recordCount) : checkedCount(d);
    if (count < 0) {
        release();
        return e4data;
    }
    const long rec = count + 1;
    if (rec >= engine::kLockSpan || rec > 0x7FFFFFFEL) {
        release();
        return err(d, e4limit);
    }
    std::vector<char> blank(recLen(d) + 1);
    blankRecord(blank);
    if (mdx && hasUniqueTag(d)) {
        rc = keys.begin(static_cast<std::uint32_t>(rec));
        if (rc < 0) {
            release();
            return err(d, rc);
        }
        int dup = mdx->wouldDuplicate(static_cast<std::uint32_t>(rec), blank.data());
        if (dup != 0) {
            release();
            return err(d, dup == 1 ? e4unique : mapMdx(dup));
        }
    }
    bool storedDeleted = false;  // the row went to the file marked deleted
    if (gathersAppends(d) && d->tailCount > 0) {
        // No other handle may write now: the row joins the gathered appends, written
        // with the others when they fill a block, and at unlock, flush or close. The
        // first row of each block goes to the file at once (below), so a file that cannot
        // grow refuses the append itself.
        d->tail.insert(d->tail.end(), blank.begin(), blank.end() - 1);
        ++d->tailCount;
        d->hdr.recordCount = static_cast<std::uint32_t>(rec);
        TESS_DEBUG_CHECK(d->tailFirst + d->tailCount - 1 == rec);
        if (d->tail.size() >= kAppendBlockBytes) rc = flushAppends(d);
        if (rc < 0) {
            release();
            return err(d, rc);
        }
    } else {
        // The record and the end-of-file byte first, then the count: a crash in between
        // leaves an uncounted record, never a counted record that is missing. Until its
        // first write with its values the row is stored marked deleted, so a process that
        // dies in between leaves no blank row that anyone reads as a quote or a client: only
        // a deleted row, or one past the count, that every reader skips as it is.
        std::vector<char> out(blank.begin(), blank.end());
        out.front() = '*';
        out.back() = 0x1A;
        if (!engine::pwriteAll(d->file.get(), out.data(), out.size(), recOffset(d, rec))) {
            release();
            return err(d, e4write);
        }
        // Rows that a process killed in its append left past the count are dropped: the
        // append lock keeps every other writer out of that end of the file.
        std::uint64_t size = 0;
        const std::uint64_t end = recOffset(d, rec) + recLen(d) + 1;
        if (engine::sizeOfFile(d->file.get(), &size) && size > end) engine::truncateFile(d->file.get(), end);
        d->hdr.recordCount = static_cast<std::uint32_t>(rec);
        if (rec >= d->bufFirst && rec < d->bufFirst + d->bufCount) d->bufCount = 0;
        noteTableWrite(d);
        if (gathersAppends(d)) {
            // The row, on file past the count and marked deleted, heads the gathered
            // appends: the rows after it join it, and the count and the rows as they are go
            // to the file with them (flushAppends), not once for it and again for them.
            d->tail.assign(blank.begin(), blank.end() - 1);
            d->tailFirst = rec;
            d->tailCount = 1;
            d->tailOnFile = 1;
        } else {
            // The count is written with every append, so the header matches the file after
            // every operation.
            rc = writeHeaderCount(d);
            if (rc < 0) {
                release();
                return err(d, rc);
            }
            storedDeleted = true;
        }
    }
    // The keys go into the index with the record's first write (or when the handle
    // leaves it unchanged), so a new row's keys are written once, not blank and then
    // again with its values.
    keys.finish(nullptr, 0);
    // The new row stays locked until the caller unlocks.
    if (!d->fileLocked && d->accessMode != OPEN4DENY_RW) {
        if (engine::tryLock(d->file.get(), engine::kLockBase + rec, 1, true) == LockResult::Ok) d->locks.insert(rec);
    }
    release();
    d->recView = nullptr;
    std::memcpy(d->rec.data(), blank.data(), recLen(d));
    std::memcpy(d->oldRec.data(), blank.data(), recLen(d));
    d->recNo = rec;
    d->eof = d->bof = false;
    // A row stored marked deleted becomes live with its first write, even when the caller
    // changes nothing in it.
    d->changed = storedDeleted;
    if (storedDeleted) d->oldRec[0] = '*';
    d->hiddenAppend = storedDeleted ? rec : 0;
    d->keysPending = mdx != nullptr;
    d->cursorValid = false;
    resetMemos(d);
    return 0;
}
