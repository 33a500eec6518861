// The production index of a table: batches of key changes under the file lock, the tag
// handles, seeks, building and adding tags, and bringing the index up to the table at open.
#include "engine/Handles.h"

#include "platform/DebugCheck.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace engine::detail;
using engine::LockResult;

namespace {

// Rows whose keys are committed with the batch: every row up to the count, since no other
// handle can hold a row without its keys while we hold the file lock (such a row stays
// locked by its appender until its keys are in), except our own current row when its
// keys are still to come.
void noteRowsIndexed(DATA4* d, engine::Mdx* mdx) {
    const std::uint32_t count = d->hdr.recordCount;
    const std::uint32_t upTo =
        d->keysPending ? std::min<std::uint32_t>(count, static_cast<std::uint32_t>(d->recNo - 1)) : count;
    const std::uint32_t rows = mdx->rowsIndexed();
    if (rows == engine::kMdxRowsRebuild) return;
    if (rows == engine::kMdxRowsUnknown || upTo > rows) mdx->setRowsIndexed(upTo);
}

// After a batch whose keys could not be committed, the rows it wrote are in the table
// and their keys are not: the index is marked for a rebuild by the next open (a small
// header write that needs no new space), and the failure goes to the caller.
void markIndexForRebuild(engine::Mdx* mdx) {
    if (mdx->beginWrite() < 0) return;
    mdx->setRowsIndexed(engine::kMdxRowsRebuild);
    mdx->endWrite();
}

// Gives the handle its index: the tag handles and the index's settings follow.
void attachIndex(DATA4* d, std::unique_ptr<engine::Mdx> mdx) {
    d->index = std::make_unique<INDEX4>();
    d->index->data = d;
    d->index->mdx = std::move(mdx);
    configureMdx(d);
    rebuildTags(d, true);
}

// Lets the index go, with the selected tag and the cursor that point into it.
void dropIndex(DATA4* d) {
    d->selected = nullptr;
    d->cursor.reset();
    d->index.reset();
}

// The first cmpLen bytes of `k` are those of `key`.
bool keyMatches(char keyType, const std::string& k, const std::string& key, std::uint32_t cmpLen) {
    return k.size() >= cmpLen && engine::keys::compare(keyType, k.data(), key.data(), cmpLen) == 0;
}

bool cursorMatches(DATA4* d, TAG4* t, const std::string& key, std::uint32_t cmpLen) {
    return keyMatches(t->keyType, d->cursor->key(), key, cmpLen);
}

// A hit stands only when the row it landed on still carries the key sought: a table
// changed by a program that left the index alone may hold another key (or none, under a
// filter) in a row its index still lists under this one. That is damage, never an answer.
int verifyHit(DATA4* d, TAG4* t, const std::string& key, std::uint32_t cmpLen) {
    std::string row;
    bool inTag = false;
    int rc = d->index->mdx->keyForRecord(t->index, static_cast<std::uint32_t>(d->recNo), storedBytes(d), &row, &inTag);
    if (rc < 0) return err(d, mapMdx(rc));
    if (inTag && keyMatches(t->keyType, row, key, cmpLen)) return r4success;
    return err(d, e4indexStale);
}

// Whether, in this hold of the file lock, the table is as its index last saw it: its stamp
// (size, time of last change, header) is the one the index recorded at its last commit, or
// the one a whole check by this handle found in step. Every writer of the table takes the
// lock, so the table stays so while it is held, until this process writes it (writesNow).
// Asked once a hold, by the first seek that lands on a row in the rows' mapping (a run of
// seeks, not a save's few): a table changed outside before the lock differs in its stamp,
// and its seeks check every row they land on as before. A program that ignores the lock
// and edits the table while it is held is not seen, as it is not when it edits a moment
// after the row was checked.
bool keysInStep(DATA4* d) {
    const std::uint64_t now = writesNow(d) + 1;
    if (d->keysCheckedAt != 0) return d->keysCheckedAt == now && d->keysInStep;
    d->keysCheckedAt = now;
    d->keysInStep = false;
    if (!d->fileLocked || d->indexBatch || d->keysPending || d->tailCount != 0 ||
        engine::heldByTransaction(d->file.get()))
        return false;
    engine::MdxTableStamp table{}, kept{};
    if (!tableStampOf(d, &table)) return false;
    d->keysInStep =
        (d->stampTrusted && d->trustedStamp == table) || (d->index->mdx->rereadTableStamp(&kept) && kept == table);
    return d->keysInStep;
}

// A hit on tag t: checked against its row (verifyHit) unless the row lies in the rows'
// mapping and the index is in step with the table (keysInStep); the row is then not read,
// and the key found answers reads of the field the tag's keys are (see keyAnswers).
int hitStands(DATA4* d, TAG4* t, const std::string& key, std::uint32_t cmpLen) {
    if (!d->recView || !keysInStep(d)) return verifyHit(d, t, key, cmpLen);
    d->keyRec = d->recNo;
    d->keyField = keyAnswers(d, t);
    if (d->keyField >= 0) d->keyFound = d->cursor->key();
    return r4success;
}

// The handle's cursor on tag t: the one it has when it is on that tag of the index, so a
// run of seeks reuses its path and key instead of making a cursor each.
engine::MdxCursor& cursorOn(DATA4* d, TAG4* t) {
    if (!d->cursor || d->cursor->tag() != t->index || &d->cursor->index() != d->index->mdx.get())
        d->cursor = std::make_unique<engine::MdxCursor>(*d->index->mdx, t->index);
    return *d->cursor;
}

// Seeks the key built from a seek's text (or, for a whole number, straight from its value)
// on the selected tag t; emptyText: the text was empty, a prefix of every character key.
int seekKeyed(DATA4* d, TAG4* t, const std::string& key, std::uint32_t cmpLen, bool emptyText, bool next) {
    int rc = flushRecord(d);
    if (rc != 0) return rc;
    if (t->keyType == 'C' && emptyText) {
        // An empty text is a prefix of every key: the first entry matches.
        rc = cursorOn(d, t).first();
        if (rc < 0) return err(d, mapMdx(rc));
        if (rc == engine::kMdxEof) return goEofState(d);
        return goCursor(d);
    }
    if (cmpLen == 0) cmpLen = static_cast<std::uint32_t>(key.size());
    if (next && !d->eof && d->recNo >= 1) {
        std::string cur;
        bool inTag = false;
        rc = d->index->mdx->keyForRecord(t->index, static_cast<std::uint32_t>(d->recNo), storedBytes(d), &cur, &inTag);
        if (rc < 0) return err(d, mapMdx(rc));
        if (inTag && keyMatches(t->keyType, cur, key, cmpLen)) {
            int where = 0;
            rc = positionCursor(d, t, &where);
            if (rc < 0) return err(d, rc);
            if (where == engine::kMdxFound) {
                rc = d->cursor->next();
                if (rc < 0) return err(d, mapMdx(rc));
                if (rc == engine::kMdxEof) return goEofState(d);
                rc = goCursor(d);
                if (rc != 0) return rc;
                return cursorMatches(d, t, key, cmpLen) ? hitStands(d, t, key, cmpLen) : r4after;
            }
        }
    }
    rc = cursorOn(d, t).seek(key, cmpLen);
    if (rc < 0) return err(d, mapMdx(rc));
    if (rc == engine::kMdxEof) return goEofState(d);
    const int found = rc;
    const long damage = d->indexDamage;
    rc = goCursor(d);
    if (rc != 0) return rc;
    // Entries of lost rows passed over: the entry now current decides.
    const bool hit = d->indexDamage != damage ? cursorMatches(d, t, key, cmpLen) : found == engine::kMdxFound;
    return hit ? hitStands(d, t, key, cmpLen) : r4after;
}

int seekLow(DATA4* d, std::string_view text, bool next) {
    if (!d) return e4parm;
    TAG4* t = d4tagDefault(d);
    if (!t) return err(d, e4tagName);
    std::string key;
    std::uint32_t cmpLen = 0;
    if (!engine::keys::seekKey(t->keyType, t->keyLength, text, &key, &cmpLen)) {
        // A pending change is written first, as for any seek.
        const int rc = flushRecord(d);
        return rc != 0 ? rc : err(d, e4value);
    }
    const int rc = seekKeyed(d, t, key, cmpLen, text.empty(), next);
    // A miss is an answer only while the table is as the index last saw it: a key changed
    // by another program is found nowhere in the index.
    if (rc == r4after || rc == r4eof) {
        const int trc = checkMissTrusted(d);
        if (trc < 0) return trc;
    }
    return rc;
}

// The table's date stamp is later than the index's: written after the index's last commit.
bool stampLater(const std::uint8_t table[3], const std::uint8_t index[3]) {
    auto valid = [](const std::uint8_t* s) { return s[1] >= 1 && s[1] <= 12 && s[2] >= 1 && s[2] <= 31; };
    if (!valid(table) || !valid(index)) return false;
    return std::lexicographical_compare(index, index + 3, table, table + 3);
}

// True when every tag holds the keys row `rec` carries now (`rec` read into `buf`).
int rowKeysPresent(DATA4* d, long rec, std::vector<char>& buf, bool* present) {
    engine::Mdx* mdx = d->index->mdx.get();
    *present = true;
    int rc = readRecord(d, rec, buf.data());
    if (rc < 0) return rc;
    const int tags = mdx->tagCount();
    if (tags < 0) return mapMdx(tags);
    for (int t = 0; t < tags; ++t) {
        std::string key;
        bool in = false;
        rc = mdx->keyForRecord(t, static_cast<std::uint32_t>(rec), buf.data(), &key, &in);
        if (rc < 0) return mapMdx(rc);
        if (!in) continue;
        engine::MdxCursor c(*mdx, t);
        rc = c.seekEntry(key, static_cast<std::uint32_t>(rec));
        if (rc < 0) return mapMdx(rc);
        if (rc != engine::kMdxFound) {
            *present = false;
            return 0;
        }
    }
    return 0;
}

// Before keys are built from every row: pending writes settled, the row count read afresh
// and the index set to the handle's present options. 0 or the engine code.
int readyToBuildKeys(DATA4* d) {
    int rc = settleWrites(d);
    if (rc != 0) return rc;
    liveCount(d);
    configureMdx(d);
    return 0;
}

}  // namespace

namespace engine::detail {

int mapMdx(int rc) {
    switch (rc) {
        case engine::kMdxErrOpen:
            return e4open;
        case engine::kMdxErrNotFile:
            return e4notFile;
        case engine::kMdxErrCorrupt:
            return e4index;
        case engine::kMdxErrTagNotFound:
            return e4tagName;
        case engine::kMdxErrTagExists:
            return e4tagName;
        case engine::kMdxErrTooManyTags:
            return e4limit;
        case engine::kMdxErrLocked:
            return e4lock;
        case engine::kMdxErrIo:
            return e4index;
        case engine::kMdxErrReadOnly:
            return e4readOnly;
        case engine::kMdxErrTagName:
            return e4tagName;
        case engine::kMdxErrKey:
            return e4expr;
        case engine::kMdxErrNoPosition:
            return e4index;
        default:
            return rc < 0 ? e4index : rc;
    }
}

// A handle that holds the file lock is the only writer of the table, and through it of
// the index (every index write follows a record or append lock, or the file lock). It
// then keeps the index's write lock from its first index change until it unlocks,
// flushes or closes, or until the batch holds more blocks than a handle caches: each
// changed block is written once for the batch, and the batch is committed as one. Other
// handles meanwhile read the last committed tree (the batch writes nothing to the file
// before its commit), reading from the file what their caches lack; only the commit
// writes the file, under the index byte held exclusively for that moment.
int beginIndexBatch(DATA4* d) {
    if (d->indexBatch || !d->fileLocked || d->readOnly || !d->index) return 0;
    int rc = d->index->mdx->beginWrite();
    if (rc < 0) return mapMdx(rc);
    d->indexBatch = true;
    return 0;
}

int endIndexBatch(DATA4* d) {
    // Rows go to the table before their keys are committed, so the index never counts a
    // row the table does not hold.
    int arc = flushAppends(d);
    if (arc == 0 && d->appendsLost) arc = e4write;
    if (!d->indexBatch || !d->index) {
        d->indexBatch = false;
        d->appendsLost = false;
        return arc < 0 ? err(d, arc) : 0;
    }
    d->indexBatch = false;
    engine::Mdx* mdx = d->index->mdx.get();
    if (d->fileLocked || d->accessMode == OPEN4DENY_RW) noteRowsIndexed(d, mdx);
    if (arc == 0) noteTableStamp(d, mdx);
    int rc = mdx->endWrite();
    d->cursorValid = false;
    // Keys of rows that never reached the table: the next open rebuilds the tags.
    if (rc < 0 || arc < 0) markIndexForRebuild(mdx);
    d->appendsLost = false;
    if (arc < 0) return err(d, arc);
    return rc < 0 ? err(d, mapMdx(rc)) : 0;
}

int settleWrites(DATA4* d) {
    if (readOnlyRefused(d)) return e4readOnly;
    int rc = flushRecord(d);
    if (rc == 0) rc = endIndexBatch(d);
    return rc;
}

// Commits a long batch once it holds many blocks; the next change begins a new one.
int boundIndexBatch(DATA4* d) {
    if (d->indexBatch && d->index && d->index->mdx->holdsManyBlocks()) return endIndexBatch(d);
    return 0;
}

void rebuildTags(DATA4* d, bool justOpened) {
    INDEX4* ix = d->index.get();
    std::string selectedName = d->selected ? d->selected->name : std::string();
    d->selected = nullptr;
    d->cursor.reset();
    d->cursorValid = false;
    if (!ix) return;
    // Tag handles stay valid across a tag add or reindex: a tag keeps its object by name.
    std::vector<std::unique_ptr<TAG4>> old = std::move(ix->tags);
    ix->tags.clear();
    int n = justOpened ? ix->mdx->tagsAsRead() : ix->mdx->tagCount();
    for (int i = 0; i < n; ++i) {
        const engine::TagInfo& ti = ix->mdx->tagInfo(i);
        std::unique_ptr<TAG4> t;
        for (auto& o : old)
            if (o && o->name == ti.desc.name) t = std::move(o);
        if (!t) t = std::make_unique<TAG4>();
        t->data = d;
        t->index = i;
        t->name = ti.desc.name;
        t->expr = ti.desc.keyExpr;
        t->filter = ti.desc.filterExpr;
        t->unique = ti.desc.unique;
        t->descending = ti.desc.descending;
        t->keyType = ti.keyType;
        t->keyLength = ti.keyLength;
        ix->tags.push_back(std::move(t));
    }
    if (!selectedName.empty())
        for (auto& t : ix->tags)
            if (t->name == selectedName) d->selected = t.get();
}

void configureMdx(DATA4* d) {
    if (!d->index) return;
    d->index->mdx->setLockAttempts(d->cb->lockAttempts);
    d->index->mdx->setSyncWrites(d->cb->fileFlush != 0);
    d->index->mdx->setRecordCount(d->hdr.recordCount);
}

int writeProductionFlag(DATA4* d, bool on) {
    std::uint8_t b = on ? 1 : 0;
    if (!engine::pwriteAll(d->file.get(), &b, 1, 28)) return e4write;
    d->hdr.productionIndex = on;
    return 0;
}

bool hasUniqueTag(const DATA4* d) {
    if (!d->index) return false;
    for (const auto& t : d->index->tags)
        if (t->unique) return true;
    return false;
}

std::vector<engine::TagDesc> tagDescs(const TAG4INFO* tags) {
    std::vector<engine::TagDesc> v;
    for (const TAG4INFO* t = tags; t && t->name; ++t) {
        engine::TagDesc td;
        td.name = t->name;
        td.keyExpr = t->expression ? t->expression : "";
        td.filterExpr = t->filter ? t->filter : "";
        td.unique = t->unique != 0;
        td.descending = t->descending != 0;
        v.push_back(std::move(td));
    }
    return v;
}

int openIndexFor(DATA4* d, const std::string& path, bool keepReadHold) {
    engine::MdxOptions opt;
    opt.keepReadHold = keepReadHold;
    opt.readOnly = d->readOnly;
    opt.lockAttempts = d->cb->lockAttempts;
    opt.writersLockRows = true;
    opt.context = evalContext(d);
    opt.context.recno = 0;
    std::unique_ptr<engine::Mdx> mdx;
    int rc = engine::Mdx::open(path, d->hdr.layout, opt, &mdx);
    if (rc < 0) return mapMdx(rc);
    attachIndex(d, std::move(mdx));
    return 0;
}

// Brings the index up to the table when a writer died between writing rows and committing
// their keys: the index records how many rows it holds (Mdx rowsIndexed); rows past that
// which no live handle holds locked get their missing keys. An index marked for a rebuild
// (a pack or zap cut short), or one that counts more rows than the table has, is rebuilt.
// Skipped while another handle appends or holds the file lock (it is alive and commits its
// own keys) and on read-only handles. Returns 0, r4indexCaughtUp, r4indexRebuilt or an error.
int catchUpIndex(DATA4* d, bool* held) {
    engine::Mdx* mdx = d->index ? d->index->mdx.get() : nullptr;
    if (!mdx || d->readOnly) return 0;
    const std::uint32_t count = d->hdr.recordCount;
    const std::uint32_t seen = mdx->rowsIndexed();
    if (seen == engine::kMdxRowsUnknown || seen == count) return 0;
    // The open's read hold goes first: the catch-up writes.
    if (held && *held) {
        mdx->endRead();
        *held = false;
    }
    if (engine::tryLock(d->file.get(), engine::kLockBase, 1, true) != LockResult::Ok) return 0;
    int rc = 0, note = 0;
    if (mdx->beginWrite() < 0) {
        engine::unlockRange(d->file.get(), engine::kLockBase, 1);
        return 0;
    }
    refreshCount(d);
    const std::uint32_t n = d->hdr.recordCount;
    const std::uint32_t rows = mdx->rowsIndexed();
    configureMdx(d);
    if (rows == engine::kMdxRowsRebuild || (rows != engine::kMdxRowsUnknown && rows > n)) {
        rc = mdx->reindex(recordSource(d));
        if (rc >= 0) note = r4indexRebuilt;
    } else if (rows != engine::kMdxRowsUnknown && rows < n) {
        std::uint32_t upTo = n;
        std::vector<char> rec(recLen(d));
        const int tags = mdx->tagCount();
        for (std::uint32_t r = rows + 1; r <= n && rc >= 0; ++r) {
            if (engine::tryLock(d->file.get(), engine::kLockBase + r, 1, true) != LockResult::Ok) {
                upTo = std::min(upTo, r - 1);  // a live appender still owes this row's keys
                continue;
            }
            engine::unlockRange(d->file.get(), engine::kLockBase + r, 1);
            rc = readRecord(d, static_cast<long>(r), rec.data());
            if (rc < 0) break;
            bool missing = false;
            for (int t = 0; t < tags && !missing && rc >= 0; ++t) {
                std::string key;
                bool in = false;
                rc = mdx->keyForRecord(t, r, rec.data(), &key, &in);
                if (rc < 0 || !in) continue;
                engine::MdxCursor c(*mdx, t);
                int f = c.seekEntry(key, r);
                if (f < 0)
                    rc = f;
                else if (f != engine::kMdxFound)
                    missing = true;
            }
            if (rc >= 0 && missing) {
                rc = mdx->addRecord(r, rec.data());
                note = r4indexCaughtUp;
            }
        }
        if (rc >= 0) mdx->setRowsIndexed(upTo);
    }
    if (rc >= 0) noteTableStamp(d, mdx);
    int erc = mdx->endWrite();
    if (rc >= 0 && erc < 0) rc = erc;
    engine::unlockRange(d->file.get(), engine::kLockBase, 1);
    d->bufCount = 0;
    return rc < 0 ? mapMdx(rc) : note;
}

// The index's part of checkIndexCoverage, under a read hold of the index: 0 when the
// index counts the table's rows and holds the keys of the rows it must, else r4indexStale
// or an error. With `stamped` (the index recorded the table exactly as it is now) and every
// row counted, the keys are not looked up: the index's last commit brought them in step with
// these very rows, and any write to the table since (a row added, one cut away, a key
// edited) changes the stamp.
static int rowsCovered(DATA4* d, engine::Mdx* mdx, bool stamped) {
    const int fd = d->file.get();
    const std::uint32_t count = d->hdr.recordCount;
    const std::uint32_t rows = mdx->rowsIndexed();
    if (rows == engine::kMdxRowsRebuild || (rows != engine::kMdxRowsUnknown && rows > count)) return r4indexStale;
    std::uint8_t indexDate[3];
    mdx->lastUpdate(indexDate);
    if (stampLater(d->hdr.updated, indexDate)) return r4indexStale;
    if (stamped && rows == count) return 0;
    if (count == 0) {
        // No rows: any entry names a row the table lost.
        const int tags = mdx->tagCount();
        if (tags < 0) return mapMdx(tags);
        for (int t = 0; t < tags; ++t) {
            engine::MdxCursor c(*mdx, t);
            int rc = c.first();
            if (rc < 0) return mapMdx(rc);
            if (rc != engine::kMdxEof) return r4indexStale;
        }
        return 0;
    }
    const std::uint32_t from = (rows == engine::kMdxRowsUnknown || rows >= count) ? count : rows + 1;
    std::vector<char> buf(recLen(d));
    for (std::uint32_t r = from; r <= count; ++r) {
        // A row still locked by its appender owes its keys to a live writer.
        if (engine::lockHeldElsewhere(fd, engine::kLockBase + r, 1)) continue;
        bool present = true;
        int rc = rowKeysPresent(d, static_cast<long>(r), buf, &present);
        if (rc < 0) return rc;
        if (!present) return r4indexStale;
    }
    return 0;
}

int checkRowsCovered(DATA4* d) {
    engine::Mdx* mdx = d->index ? d->index->mdx.get() : nullptr;
    if (!mdx) return 0;
    int rc = mdx->beginRead();
    if (rc < 0) return mapMdx(rc);
    rc = rowsCovered(d, mdx, false);
    const int erc = mdx->endRead();
    return rc == 0 && erc < 0 ? mapMdx(erc) : rc;
}

// Checks cheaply, at open, that the index still covers the table as it is now, for
// read-only handles as much as for writers: another program may have changed the table
// and left the index alone. The index is stale when it counts more rows than the table
// holds, was marked for a rebuild, carries an earlier date than the table's header, or
// lacks the keys of a row past the rows it counts or of the table's last row (a row added,
// or rows cut away by a pack). Skipped while another handle holds the append lock or the
// file lock: a live writer commits its own keys. 0, r4indexStale or an error.
int checkIndexCoverage(DATA4* d, bool* held) {
    engine::Mdx* mdx = d->index ? d->index->mdx.get() : nullptr;
    if (!mdx) return 0;
    // The checks below read the index under one hold of its lock (one lock and one read of
    // its header, not one per tag): the open's own, when it kept it (no writer of the index
    // can commit meanwhile, and one whose keys wait for it keeps its rows locked, which the
    // checks pass over). The stamp's check may write, so it comes after the hold.
    const bool openHold = held && *held;
    if (held) *held = false;
    const int fd = d->file.get();
    if (engine::lockHeldElsewhere(fd, engine::kLockBase, 1)) {
        if (openHold) mdx->endRead();
        return 0;
    }
    refreshCount(d);
    int rc = openHold ? 0 : mdx->beginRead();
    if (rc < 0) return mapMdx(rc);
    // Keys are looked up only when the index's stamp of the table differs from the table: so
    // an open of a table its index is in step with descends no tree, however large.
    engine::MdxTableStamp kept{}, now{};
    const bool stamped = mdx->tableStamp(&kept) && tableStampOf(d, &now) && kept == now;
    mdx->readShortRuns(true);  // one descent a tag, to a leaf seldom read again
    rc = rowsCovered(d, mdx, stamped);
    mdx->readShortRuns(false);
    const int erc = mdx->endRead();
    if (rc == 0 && erc < 0) rc = mapMdx(erc);
    // A stamp found equal above is what the stamp's own check would find again.
    return rc != 0 || stamped ? rc : checkStampAtOpen(d);
}

}  // namespace engine::detail

INDEX4* d4index(DATA4* d, const char* name) {
    if (!d || !d->index) return nullptr;
    if (!name || !*name || engine::equalsIgnoreCase(name, d->alias)) return d->index.get();
    return nullptr;
}

TAG4* d4tag(DATA4* d, const char* name) {
    if (!d || !name) return nullptr;
    if (d->index) {
        std::string_view n(name);
        while (!n.empty() && n.back() == ' ') n.remove_suffix(1);
        for (auto& t : d->index->tags)
            if (engine::equalsIgnoreCase(t->name, n)) return t.get();
    }
    // With tag-name errors switched off an unknown name is an answer, not an error.
    if (d->cb->errTagName) err(d, e4tagName);
    return nullptr;
}

TAG4* d4tagDefault(DATA4* d) {
    if (!d) return nullptr;
    if (d->selected) return d->selected;
    return (d->index && !d->index->tags.empty()) ? d->index->tags.front().get() : nullptr;
}

TAG4* d4tagNext(DATA4* d, TAG4* tag) {
    if (!d || !d->index) return nullptr;
    auto& v = d->index->tags;
    if (!tag) return v.empty() ? nullptr : v.front().get();
    std::size_t i = static_cast<std::size_t>(tag->index) + 1;
    return i < v.size() ? v[i].get() : nullptr;
}

TAG4* d4tagPrev(DATA4* d, TAG4* tag) {
    if (!d || !d->index) return nullptr;
    auto& v = d->index->tags;
    if (!tag) return v.empty() ? nullptr : v.back().get();
    return tag->index > 0 ? v[static_cast<std::size_t>(tag->index - 1)].get() : nullptr;
}

void d4tagSelect(DATA4* d, TAG4* tag) {
    if (!d) return;
    if (tag && tag->data != d) return;
    d->selected = tag;
    d->cursor.reset();
    d->cursorValid = false;
}

TAG4* d4tagSelected(DATA4* d) { return d ? d->selected : nullptr; }

int d4seek(DATA4* d, const char* key) { return seekLow(d, key ? key : "", false); }
int d4seekN(DATA4* d, const char* key, short len) {
    return seekLow(d, std::string_view(key ? key : "", key && len > 0 ? static_cast<std::size_t>(len) : 0), false);
}
int d4seekNext(DATA4* d, const char* key) { return seekLow(d, key ? key : "", true); }
int d4seekNextN(DATA4* d, const char* key, short len) {
    return seekLow(d, std::string_view(key ? key : "", key && len > 0 ? static_cast<std::size_t>(len) : 0), true);
}

int d4seekDouble(DATA4* d, double value) {
    if (!d) return e4parm;
    TAG4* t = d4tagDefault(d);
    if (!t) return err(d, e4tagName);
    if (t->keyType == 'N') {
        std::string key;
        if (!engine::keys::encodeWholeNumber(value, &key)) return seekLow(d, formatNumber(value, 10), false);
        // The same key as the number's text gives.
        TESS_DEBUG_CHECK([&] {
            std::string viaText;
            return engine::keys::encodeNumberText(formatNumber(value, 10), &viaText) && viaText == key;
        }());
        return seekKeyed(d, t, key, engine::keys::kNumericKeyLength, false, false);
    }
    if (t->keyType == 'D') return seekLow(d, engine::keys::dtosFromJulian(value), false);
    return err(d, e4parm);
}

INDEX4* i4create(DATA4* d, const char* name, const TAG4INFO* tags) {
    if (!d) return nullptr;
    if (readOnlyRefused(d) || inTransactionRefused(d)) return nullptr;
    if (name && *name && !engine::equalsIgnoreCase(baseName(name), d->alias)) {
        err(d, e4parm);  // only the production index is supported
        return nullptr;
    }
    if (settleWrites(d) != 0) return nullptr;
    std::vector<engine::TagDesc> td = tagDescs(tags);
    if (static_cast<int>(td.size()) > kMaxTags) {
        err(d, e4limit);
        return nullptr;
    }
    std::string path = d->index ? d->index->mdx->path() : companion(d->fileName, ".mdx");
    dropIndex(d);
    liveCount(d);
    engine::MdxOptions opt;
    opt.lockAttempts = d->cb->lockAttempts;
    opt.writersLockRows = true;
    opt.context = evalContext(d);
    std::unique_ptr<engine::Mdx> mdx;
    int rc = engine::Mdx::create(path, d->alias, d->hdr.layout, td, recordSource(d), opt, &mdx);
    if (rc < 0) {
        err(d, mapMdx(rc));
        return nullptr;
    }
    attachIndex(d, std::move(mdx));
    if (writeProductionFlag(d, true) < 0) err(d, e4write);
    // The new index records the table as it is, flag and all.
    else if (int src = stampRebuiltIndex(d); src < 0)
        err(d, src);
    return d->index.get();
}

int i4tagAdd(INDEX4* ix, const TAG4INFO* tags) {
    if (!ix) return e4parm;
    DATA4* d = ix->data;
    if (inTransactionRefused(d)) return e4parm;
    int rc = readyToBuildKeys(d);
    if (rc != 0) return rc;
    for (const auto& td : tagDescs(tags)) {
        rc = ix->mdx->addTag(td, recordSource(d));
        if (rc < 0) {
            rebuildTags(d);
            return err(d, mapMdx(rc));
        }
    }
    rebuildTags(d);
    return 0;
}

int i4reindex(INDEX4* ix) {
    if (!ix) return e4parm;
    DATA4* d = ix->data;
    if (inTransactionRefused(d)) return e4parm;
    int rc = readyToBuildKeys(d);
    if (rc != 0) return rc;
    rc = rebuildIndexSynced(d);
    d->cursorValid = false;
    return rc < 0 ? err(d, rc) : 0;
}

int i4close(INDEX4* ix) {
    if (!ix) return e4parm;
    DATA4* d = ix->data;
    int rc = endIndexBatch(d);
    dropIndex(d);
    return rc;
}

int d4reindex(DATA4* d) {
    if (!d) return e4parm;
    if (!d->index) return 0;
    return i4reindex(d->index.get());
}

int d4indexRebuild(DATA4* d) {
    if (!d) return e4parm;
    if (!d->index) return 0;
    if (readOnlyRefused(d)) return e4readOnly;
    // Giving back row locks the caller holds would undo its write in progress.
    if (!d->fileLocked && (!d->locks.empty() || d->appendLocked)) return r4locked;
    const bool held = d->fileLocked;
    int rc = d4lockAll(d);
    if (rc != 0) return rc;
    rc = i4reindex(d->index.get());
    if (!held) {
        const int urc = d4unlock(d);
        if (rc == 0) rc = urc;
    }
    return rc;
}

const char* t4alias(TAG4* t) { return t ? t->name.c_str() : ""; }
const char* t4exprCB(TAG4* t) { return t ? t->expr.c_str() : ""; }
const char* t4filterCB(TAG4* t) { return (t && !t->filter.empty()) ? t->filter.c_str() : nullptr; }
int t4unique(TAG4* t) { return t && t->unique ? 1 : 0; }
int t4descending(TAG4* t) { return t && t->descending ? 1 : 0; }
int t4keyLen(TAG4* t) { return t ? static_cast<int>(t->keyLength) : e4parm; }
int t4type(TAG4* t) { return t ? t->keyType : e4parm; }
