// Moving between rows: in record order, or in the order of the selected tag.
#include "engine/Handles.h"

#include "platform/DebugCheck.h"

#include <cstring>
#include <memory>

using namespace engine::detail;

namespace {

// A step that ran off the start (of the cursor's tag, or of the table in record order): it
// stands on the first valid row, with r4bof (or at end of file, with r4bof too, when
// there is none).
int landAtTopFromBof(DATA4* d, bool inTag) {
    int rc = 0;
    bool none = d->hdr.recordCount == 0;
    if (inTag) {
        rc = d->cursor->first();
        if (rc < 0) return err(d, mapMdx(rc));
        none = rc == engine::kMdxEof;
    }
    if (none) {
        goEofState(d);
        d->bof = true;
        return r4bof;
    }
    rc = inTag ? goCursor(d, 1) : goRecord(d, 1);
    if (rc != 0) return rc;
    d->bof = true;
    return r4bof;
}

// A walk in tag order that reached the tag's end, or jumped to it: rows another program
// added without their keys lie past it, unseen. The index is checked as for a seek that
// found nothing (nothing is read unless the table changed since the index's last commit):
// e4indexStale, the current row kept, when it no longer covers the table.
int tagEndTrusted(DATA4* d) {
    const int rc = checkMissTrusted(d);
    return rc < 0 ? rc : 0;
}

// Moves to the first (or last) entry of the selected tag, or to the first (or last)
// record in record order.
int goEnd(DATA4* d, bool last) {
    if (!d) return e4parm;
    if (d->selected) {
        int rc = flushRecord(d);
        if (rc != 0) return rc;
        d->cursor = std::make_unique<engine::MdxCursor>(*d->index->mdx, d->selected->index);
        rc = last ? d->cursor->last() : d->cursor->first();
        if (rc < 0) return err(d, mapMdx(rc));
        if (rc == engine::kMdxEof) {
            if (int trc = tagEndTrusted(d); trc < 0) return trc;
            goEofState(d);
            d->bof = true;
            return r4eof;
        }
        rc = goCursor(d, last ? -1 : 1);
        // Every entry was damage: the tag lists no row the table holds.
        if (rc == r4bof || rc == r4eof) {
            if (!d->eof) goEofState(d);
            d->bof = true;
            return r4eof;
        }
        if (rc == 0 && last) {
            if (int trc = tagEndTrusted(d); trc < 0) return trc;
        }
        return rc;
    }
    long n = liveCount(d);
    if (n == 0) {
        int rc = goEofState(d);
        d->bof = true;
        return rc;
    }
    return goRecord(d, last ? n : 1);
}

}  // namespace

namespace engine::detail {

// Makes record `rec` current (1..count); the previous record is written first.
int goRecord(DATA4* d, long rec) {
    int rc = flushRecord(d);
    if (rc != 0) return rc;
    TESS_DEBUG_CHECK(d->rec.size() == recLen(d) + std::size_t{1} && d->oldRec.size() == d->rec.size());
    d->keyRec = 0;
    // Under the file lock a row in the rows' mapping is read where it lies: a seek that
    // checks a key and reads a field or two touches those bytes only, not the whole row
    // twice over; so is a row of the read-ahead block a scan reads. It is copied in before
    // anything writes to it (see takeRecord).
    d->recView = viewRecord(d, rec);
    if (!d->recView) {
        const char* view = nullptr;
        rc = readRecordOrView(d, rec, d->rec.data(), &view);
        if (rc < 0) return err(d, rc);
        if (view)
            d->recView = view;
        else if (!d->readOnly)
            std::memcpy(d->oldRec.data(), d->rec.data(), recLen(d));
    }
    d->recNo = rec;
    d->eof = d->bof = false;
    resetMemos(d);
    // The row this handle appended and has not written yet is live to it, as it was when
    // appended; its next write stores it so.
    if (rec == d->hiddenAppend && recordBytes(d)[0] == '*') {
        takeRecord(d);
        d->rec[0] = ' ';
        d->changed = true;
    }
    return 0;
}

int goEofState(DATA4* d) {
    int rc = flushRecord(d);
    if (rc != 0) return rc;
    d->recNo = liveCount(d) + 1;
    d->eof = true;
    d->recView = nullptr;
    d->keyRec = 0;
    blankRecord(d->rec);
    std::memcpy(d->oldRec.data(), d->rec.data(), recLen(d));
    resetMemos(d);
    d->cursorValid = false;
    return r4eof;
}

// Places the tag cursor on the current record's entry (or where it would be).
int positionCursor(DATA4* d, TAG4* t, int* where) {
    if (!d->cursor || d->cursor->tag() != t->index)
        d->cursor = std::make_unique<engine::MdxCursor>(*d->index->mdx, t->index);
    if (d->cursorValid && d->cursor->positioned() && d->cursor->recno() == static_cast<std::uint32_t>(d->recNo)) {
        *where = engine::kMdxFound;
        return 0;
    }
    std::string key;
    bool inTag = false;
    int rc = d->index->mdx->keyForRecord(t->index, static_cast<std::uint32_t>(d->recNo), storedBytes(d), &key, &inTag);
    if (rc < 0) return mapMdx(rc);
    rc = d->cursor->seekEntry(key, static_cast<std::uint32_t>(d->recNo));
    if (rc < 0) return mapMdx(rc);
    *where = inTag ? rc : (rc == engine::kMdxFound ? engine::kMdxAfter : rc);
    return 0;
}

// Makes the record of the cursor's entry current. An entry whose record number lies
// outside the table (the table lost rows its index still lists: a cut file, a header count
// repaired downwards) is damage: it is counted for d4indexDamage and passed over in the
// direction of travel (dir > 0 forwards), so a walk neither stops nor loops on it. Going
// backwards past the first entry ends on the first valid entry with r4bof.
int goCursor(DATA4* d, int dir) {
    for (;;) {
        const long rec = static_cast<long>(d->cursor->recno());
        if (rec >= 1 && (rec <= static_cast<long>(d->hdr.recordCount) || rec <= liveCount(d))) break;
        ++d->indexDamage;
        int rc = dir < 0 ? d->cursor->prev() : d->cursor->next();
        if (rc < 0) return err(d, mapMdx(rc));
        if (rc == engine::kMdxEof) return goEofState(d);
        if (rc == engine::kMdxBof) {
            return landAtTopFromBof(d, true);
        }
    }
    int rc = goRecord(d, static_cast<long>(d->cursor->recno()));
    if (rc == 0) d->cursorValid = true;
    return rc;
}

}  // namespace engine::detail

int d4top(DATA4* d) { return goEnd(d, false); }

int d4bottom(DATA4* d) { return goEnd(d, true); }

int d4skip(DATA4* d, long n) {
    if (!d) return e4parm;
    int rc = flushRecord(d);
    if (rc != 0) return rc;
    if (n == 0) return 0;
    if (!d->selected) {
        // Rows only go away by pack or zap, which need the table to themselves, so the
        // header is read again only when the step reaches past the count we know.
        long count = static_cast<long>(d->hdr.recordCount);
        if (d->eof && n > 0) return r4eof;
        long from = d->eof ? liveCount(d) + 1 : d->recNo;
        long target = from + n;
        if (target > count) count = liveCount(d);
        if (target > count) return goEofState(d);
        if (target < 1) return landAtTopFromBof(d, false);
        return goRecord(d, target);
    }
    // Tag order.
    const bool backwards = n < 0;
    if (d->eof) {
        if (n > 0) return r4eof;
        d->cursor = std::make_unique<engine::MdxCursor>(*d->index->mdx, d->selected->index);
        rc = d->cursor->last();
        if (rc < 0) return err(d, mapMdx(rc));
        if (rc == engine::kMdxEof) {
            d->bof = true;
            return r4bof;
        }
        ++n;
    } else {
        int where = 0;
        rc = positionCursor(d, d->selected, &where);
        if (rc < 0) return err(d, rc);
        if (where == engine::kMdxEof) {
            if (n > 0) {
                if (int trc = tagEndTrusted(d); trc < 0) return trc;
                return goEofState(d);
            }
            rc = d->cursor->last();
            if (rc < 0) return err(d, mapMdx(rc));
            ++n;
        } else if (where == engine::kMdxAfter && n > 0) {
            --n;  // the current record is not in the tag; the next entry is one step on
        }
    }
    while (n > 0) {
        rc = d->cursor->next();
        if (rc < 0) return err(d, mapMdx(rc));
        if (rc == engine::kMdxEof) {
            if (int trc = tagEndTrusted(d); trc < 0) return trc;
            return goEofState(d);
        }
        --n;
    }
    while (n < 0) {
        rc = d->cursor->prev();
        if (rc < 0) return err(d, mapMdx(rc));
        if (rc == engine::kMdxBof) {
            return landAtTopFromBof(d, true);
        }
        ++n;
    }
    return goCursor(d, backwards ? -1 : 1);
}

int d4go(DATA4* d, long rec) {
    if (!d) return e4parm;
    long count = static_cast<long>(d->hdr.recordCount);
    if (rec > count) count = liveCount(d);
    if (rec < 1 || rec > count) {
        int rc = flushRecord(d);
        if (rc != 0) return rc;
        return r4entry;
    }
    int rc = goRecord(d, rec);
    d->cursorValid = false;
    return rc;
}

int d4goLow(DATA4* d, long rec, int /*goForWrite*/) { return d4go(d, rec); }

int d4goEof(DATA4* d) {
    if (!d) return e4parm;
    int rc = goEofState(d);
    return rc == r4eof ? 0 : rc;
}

int d4goBof(DATA4* d) {
    if (!d) return e4parm;
    int rc = d4top(d);
    if (rc < 0 || rc == r4locked) return rc;
    d->bof = true;
    return 0;
}

int d4eof(DATA4* d) { return d ? (d->eof ? 1 : 0) : e4parm; }
int d4bof(DATA4* d) { return d ? (d->bof ? 1 : 0) : e4parm; }
long d4recNo(DATA4* d) { return d ? d->recNo : e4parm; }
long d4recCount(DATA4* d) { return d ? liveCount(d) : e4parm; }
int d4recWidth(DATA4* d) { return d ? static_cast<int>(recLen(d)) : e4parm; }
char* d4record(DATA4* d) {
    if (!d) return nullptr;
    takeRecord(d);  // the caller may write into it
    return d->rec.data();
}

int d4changed(DATA4* d, int flag) {
    if (!d) return e4parm;
    int old = d->changed ? 1 : 0;
    if (flag >= 0) d->changed = flag != 0 && !d->eof && d->recNo >= 1;
    return old;
}
