// Opening, creating, closing and removing tables.
#include "engine/Handles.h"

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace engine::detail;
using engine::DbfHeader;
using engine::FieldDesc;
using engine::LockResult;
using engine::MemoFile;

namespace {

int takeAccessLocks(DATA4* d) {
    const int attempts = d->cb->lockAttempts;
    const bool denyAll = d->accessMode == OPEN4DENY_RW;
    LockResult r = engine::lockWithRetry(d->file.get(), engine::kOpenByte, 1, denyAll, attempts);
    if (r != LockResult::Ok) return e4access;
    if (d->accessMode == OPEN4DENY_WRITE || (!d->readOnly && !denyAll)) {
        r = engine::lockWithRetry(d->file.get(), engine::kWriteByte, 1, d->accessMode == OPEN4DENY_WRITE, attempts);
        if (r != LockResult::Ok) return e4access;
    }
    return 0;
}

// True when no row of the table points to a note (deleted rows too); false also when the
// rows cannot be read. The memo columns of the rows are read in blocks.
bool everyMemoPointerBlank(DATA4* d) {
    std::vector<std::uint32_t> offsets;
    for (const auto& f : d->fields)
        if (f->desc.isMemo()) offsets.push_back(f->desc.offset);
    const std::uint32_t len = recLen(d);
    const long count = static_cast<long>(d->hdr.recordCount);
    if (len == 0) return false;
    const long per = std::max<long>(1, static_cast<long>(kAppendBlockBytes / len));
    std::vector<char> rows(static_cast<std::size_t>(per) * len);
    for (long first = 1; first <= count; first += per) {
        const long n = std::min(per, count - first + 1);
        if (!engine::preadAll(d->file.get(), rows.data(), static_cast<std::size_t>(n) * len, recOffset(d, first)))
            return false;
        for (long i = 0; i < n; ++i)
            for (std::uint32_t off : offsets)
                if (memoBlock(rows.data() + static_cast<std::size_t>(i) * len + off) != 0) return false;
    }
    return true;
}

// Another program that saves a memo table in its own way may leave its notes behind: it
// writes a memo file of its own beside ours, its name in another case (a file system that
// tells case apart keeps both), and saves the rows without their pointers. The bits of
// d4memoConflict; `other` is set to the second memo file. Every open of a memo table looks
// at the other spelling once; the rows are read only when a second file stands there or the
// header is dBASE III's while the memo file holds dBASE IV notes (the mark of such a save).
int memoConflictAt(DATA4* d, std::string& other) {
    const std::string& inUse = d->memo->path();
    std::string base, ext;
    splitExt(d->fileName, base, ext);
    for (const char* spelling : {".dbt", ".DBT"}) {
        const std::string s = base + spelling;
        struct stat st {
        }, used{};
        if (s == inUse || ::lstat(s.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // A file system that ignores case shows one file under both names.
        if (::stat(inUse.c_str(), &used) == 0 && st.st_dev == used.st_dev && st.st_ino == used.st_ino) continue;
        other = s;
    }
    int found = other.empty() ? 0 : r4memoOtherFile;
    if ((found != 0 || d->hdr.version == 0x83) && d->memo->holdsBlockNotes() && everyMemoPointerBlank(d))
        found |= r4memoUnpointed;
    return found;
}

DATA4* openTable(CODE4* cb, const std::string& name, bool forceReadOnly, int accessMode) {
    if (int src = finishSwap(name); src < 0 && !fileExists(name)) {
        setError(cb, src);
        return nullptr;
    }
    if (int urc = undoStoppedPack(name); urc < 0) {
        setError(cb, urc);
        return nullptr;
    }
    if (cb->singleOpen) {
        struct stat a {};
        if (::stat(name.c_str(), &a) == 0)
            for (const auto& o : cb->tables) {
                struct stat b {};
                if (::fstat(o->file.get(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
                    setError(cb, e4open);
                    return nullptr;
                }
            }
    }
    auto d = std::make_unique<DATA4>();
    d->cb = cb;
    d->fileName = name;
    d->alias = baseName(name);
    d->readOnly = cb->readOnly != 0 || forceReadOnly;
    d->accessMode = accessMode < 0 ? cb->accessMode : accessMode;
    // The path may be replaced by a pack or compress of a sole user between our open
    // and our lock; open again when the name no longer leads to the file we locked.
    struct stat opened {};
    bool haveOpened = false;
    for (int attempt = 0;; ++attempt) {
        haveOpened = false;  // the status of this attempt's file only
        d->file.reset(engine::openFile(name, d->readOnly ? O_RDONLY : O_RDWR));
        if (!d->file.isOpen()) {
            // Something planted where the table should be is always an error, never "missing".
            if (engine::refusedOpen(errno)) {
                setError(cb, e4notFile);
                return nullptr;
            }
            // With open errors switched off a missing file is reported, not an error.
            setError(cb, cb->errOpen ? e4open : 0);
            if (!cb->errOpen) cb->errorCode = r4noOpen;
            return nullptr;
        }
        int rc = takeAccessLocks(d.get());
        if (rc < 0) {
            setError(cb, rc);
            return nullptr;
        }
        if (attempt >= 3) break;
        struct stat a {};
        haveOpened = ::fstat(d->file.get(), &opened) == 0;
        if (::stat(name.c_str(), &a) != 0 || !haveOpened || a.st_ino != opened.st_ino || a.st_dev != opened.st_dev)
            continue;
        break;
    }
    int rc = engine::readDbfHeader(d->file.get(), d->hdr);
    if (rc < 0) {
        setError(cb, rc);
        return nullptr;
    }
    d->writes = haveOpened ? writeCountFor(opened) : writeCountFor(d->file.get());
    for (std::size_t i = 0; i < d->hdr.layout.fieldCount(); ++i) {
        auto f = std::make_unique<FIELD4>();
        f->data = d.get();
        f->index = static_cast<int>(i);
        f->desc = d->hdr.layout.field(i);
        d->fields.push_back(std::move(f));
    }
    d->memoFields = d->hdr.layout.hasMemo();
    d->rec.assign(recLen(d.get()) + 1, ' ');
    d->oldRec.assign(recLen(d.get()) + 1, ' ');
    d->rec.back() = d->oldRec.back() = 0;
    if (d->hdr.layout.hasMemo()) {
        // Most opens read no memo: with a plain file where the memo belongs, the file opens
        // (through the same checks) on the first memo read or write. Anything else there
        // (nothing, a link, a pipe, another spelling) is opened now, failing as it always has.
        if (std::string mp = plainCompanion(name, ".dbt", !d->readOnly); !mp.empty()) {
            d->memo = MemoFile::openLater(mp, d->readOnly);
        } else {
            rc = MemoFile::open(companion(name, ".dbt"), d->readOnly, d->memo);
            if (rc < 0) {
                setError(cb, rc == e4notFile ? e4notFile : e4memo);
                return nullptr;
            }
        }
        d->memo->setDbase3(d->hdr.version == 0x83);
        d->memoConflict = memoConflictAt(d.get(), d->memoOther);
        if (d->memoConflict & r4memoOtherFile) d->memo->refuseWrites(e4memoConflict);
    }
    // Another program that saved the table may have cleared the mark that attaches its
    // production index; the index beside it, made for this table, is attached again (a
    // writer writes the mark back) and checked whole against the rows.
    const bool reattach = cb->autoOpen && !d->hdr.productionIndex && detachedIndexBeside(name);
    if (reattach && !d->readOnly) {
        rc = writeProductionFlag(d.get(), true);
        if (rc < 0) {
            setError(cb, rc);
            return nullptr;
        }
    }
    if (cb->autoOpen && (d->hdr.productionIndex || reattach)) {
        const std::string mdxPath = companion(name, ".mdx");
        // The index's open keeps its read hold for the coverage check, which then reads
        // neither the lock nor the header again; the whole check of a reattached index
        // may write its stamp, so it goes without.
        rc = openIndexFor(d.get(), mdxPath, !reattach);
        if (rc == e4open && !fileExists(mdxPath)) rc = e4indexMissing;
        bool held = rc == 0 && !reattach;
        if (rc == 0) rc = catchUpIndex(d.get(), &held);
        if (rc > 0) d->indexRepair = rc;
        if (rc >= 0) {
            const int cover = reattach ? checkIndexWhole(d.get()) : checkIndexCoverage(d.get(), &held);
            if (cover != 0) rc = cover;
            if (cover > 0) d->indexRepair = cover;
        }
        if (held) d->index->mdx->endRead();
        if (rc < 0) {
            setError(cb, rc);
            return nullptr;
        }
    }
    DATA4* raw = d.get();
    cb->tables.push_back(std::move(d));
    d4top(raw);
    return raw;
}

}  // namespace

namespace engine::detail {

int closeData(DATA4* d, bool flush) {
    int rc = 0;
    if (flush) rc = flushRecord(d);
    int urc = releaseAll(d);
    if (rc == 0) rc = urc;
    // The handle's index, memo and table files close as the instance lets go of it.
    auto& v = d->cb->tables;
    v.erase(std::remove_if(v.begin(), v.end(), [d](const std::unique_ptr<DATA4>& o) { return o.get() == d; }), v.end());
    return rc;
}

}  // namespace engine::detail

namespace {

DATA4* openByName(CODE4* cb, const char* name, int accessMode, bool readOnly) {
    if (!cb) return nullptr;
    if (!name || !*name) {
        setError(cb, e4parm);
        return nullptr;
    }
    return openTable(cb, existingSpelling(withDbfExt(name)), readOnly, accessMode);
}

}  // namespace

DATA4* d4open(CODE4* cb, const char* name) { return openByName(cb, name, -1, false); }

DATA4* d4openWith(CODE4* cb, const char* name, int accessMode, bool readOnly) {
    if (accessMode != -1 && accessMode != OPEN4DENY_NONE && accessMode != OPEN4DENY_WRITE &&
        accessMode != OPEN4DENY_RW) {
        if (cb) setError(cb, e4parm);
        return nullptr;
    }
    return openByName(cb, name, accessMode, readOnly);
}

DATA4* d4create(CODE4* cb, const char* name, const FIELD4INFO* fields, const TAG4INFO* tags) {
    if (!cb) return nullptr;
    if (!name || !*name || !fields || !fields[0].name) {
        setError(cb, e4parm);
        return nullptr;
    }
    std::string path = withDbfExt(name);
    if (path.size() > 4000) {
        setError(cb, e4limit);
        return nullptr;
    }
    DbfHeader h;
    std::set<std::string> names;
    int count = 0;
    for (const FIELD4INFO* f = fields; f->name; ++f) {
        if (++count > kMaxFields) {
            setError(cb, e4limit);
            return nullptr;
        }
        std::string n = f->name;
        for (auto& c : n) c = engine::asciiUpper(c);
        char type = engine::asciiUpper(static_cast<char>(f->type));
        unsigned len = f->len;
        unsigned dec = f->dec;
        if (type == 'D') len = 8, dec = 0;
        if (type == 'L') len = 1, dec = 0;
        if (type == 'M' || type == 'B' || type == 'G') len = 10, dec = 0;
        int rc = engine::checkFieldDesc(n, type, len, dec);
        if (rc < 0) {
            setError(cb, rc);
            return nullptr;
        }
        if (!names.insert(n).second) {
            setError(cb, e4fieldName);
            return nullptr;
        }
        if (h.layout.recordLength() + len > static_cast<unsigned>(kMaxRecordLength)) {
            setError(cb, e4limit);
            return nullptr;
        }
        h.layout.addField(n, type, len, dec);
    }
    std::vector<engine::TagDesc> tdesc = tagDescs(tags);
    if (static_cast<int>(tdesc.size()) > kMaxTags) {
        setError(cb, e4limit);
        return nullptr;
    }
    // Check the tags before any file is written.
    for (std::size_t i = 0; i < tdesc.size(); ++i) {
        const auto& t = tdesc[i];
        if (t.name.empty() || t.name.size() > 10) {
            setError(cb, e4tagName);
            return nullptr;
        }
        for (std::size_t j = 0; j < i; ++j)
            if (engine::equalsIgnoreCase(tdesc[j].name, t.name)) {
                setError(cb, e4tagName);
                return nullptr;
            }
        int perr = 0;
        if (!engine::Expr::parse(h.layout, t.keyExpr, &perr) ||
            (!t.filterExpr.empty() && !engine::Expr::parse(h.layout, t.filterExpr, &perr))) {
            setError(cb, e4expr);
            return nullptr;
        }
    }
    if (cb->safety && fileExists(path)) {
        setError(cb, e4create);
        return nullptr;
    }
    h.version = h.layout.hasMemo() ? 0x8B : 0x03;
    h.language = 0x57;  // Windows ANSI (code page 1252), the suite's table encoding
    h.headerLength = static_cast<std::uint16_t>(32 + 32 * h.layout.fieldCount() + 1);
    h.recordLength = static_cast<std::uint16_t>(h.layout.recordLength());
    h.productionIndex = !tdesc.empty();
    std::vector<std::uint8_t> bytes = engine::buildDbfHeader(h);
    bytes.push_back(0x1A);
    // A new table replaces an old one only once every one of its files is complete (see
    // swapIn): the old table, memo and index stay untouched until then.
    finishSwap(path);
    std::string base, ext;
    splitExt(path, base, ext);
    const bool upper = ext.size() > 1 && ext[1] >= 'A' && ext[1] <= 'Z';
    const std::string memoPath = base + (upper ? ".DBT" : ".dbt");
    const std::string mdxPath = base + (upper ? ".MDX" : ".mdx");
    const std::string tmp = tempName(path), memoTmp = tempName(memoPath), mdxTmp = tempName(mdxPath);
    auto cleanup = [&] {
        ::unlink(tmp.c_str());
        ::unlink(memoTmp.c_str());
        ::unlink(mdxTmp.c_str());
        ::unlink((mdxTmp + ".jnl").c_str());
    };
    if (int rc = writeNewFile(tmp, bytes.data(), bytes.size(), 0666); rc < 0) {
        cleanup();
        setError(cb, rc);
        return nullptr;
    }
    std::vector<SwapStep> steps;
    // A journal of the old index must never be played back into the new one: it goes first.
    const std::string oldMdx = companion(path, ".mdx");
    if (fileExists(oldMdx + ".jnl")) steps.push_back({"", oldMdx + ".jnl"});
    if (h.layout.hasMemo()) {
        int rc = MemoFile::create(memoTmp, baseName(path), true);
        if (rc < 0) {
            cleanup();
            setError(cb, rc);
            return nullptr;
        }
        steps.push_back({memoTmp, memoPath});
    }
    if (!tdesc.empty()) {
        engine::MdxOptions opt;
        opt.syncWrites = true;
        std::unique_ptr<engine::Mdx> mdx;
        int rc = engine::Mdx::create(
            mdxTmp, baseName(path), h.layout, tdesc, [](const engine::RecordVisitor&) { return 0; }, opt, &mdx);
        mdx.reset();
        if (rc < 0) {
            cleanup();
            setError(cb, mapMdx(rc));
            return nullptr;
        }
        steps.push_back({mdxTmp, mdxPath});
    }
    // The old companions go: a memo or index the new table does not have, or one spelled
    // in another case.
    const std::string oldMemo = companion(path, ".dbt");
    if (fileExists(oldMemo) && (!h.layout.hasMemo() || oldMemo != memoPath)) steps.push_back({"", oldMemo});
    if (fileExists(oldMdx) && (tdesc.empty() || oldMdx != mdxPath)) steps.push_back({"", oldMdx});
    steps.push_back({tmp, path});
    int rc = swapIn(path, steps);
    if (rc < 0) {
        setError(cb, rc);
        return nullptr;
    }
    return openTable(cb, path, false, -1);
}

int d4close(DATA4* d) {
    if (!d) return e4parm;
    return closeData(d, true);
}

int d4remove(DATA4* d) {
    if (!d) return e4parm;
    if (readOnlyRefused(d)) return e4readOnly;
    CODE4* cb = d->cb;
    std::string name = d->fileName;
    std::string memo = d->memo ? d->memo->path() : std::string();
    std::string index = d->index ? d->index->mdx->path() : std::string();
    d->changed = false;
    closeData(d, false);
    int rc = 0;
    if (::unlink(name.c_str()) != 0) rc = setError(cb, e4remove);
    if (!memo.empty()) ::unlink(memo.c_str());
    if (!index.empty()) ::unlink(index.c_str());
    return rc;
}

int d4flush(DATA4* d) {
    if (!d) return e4parm;
    int rc = flushRecord(d);
    if (rc == 0) rc = endIndexBatch(d);
    if (rc != 0) return rc;
    // Every write already reached the system with its pwrite; the file-flush setting
    // asks for the disk as well.
    if (!d->readOnly && d->cb->fileFlush) {
        ::fdatasync(d->file.get());
        if (d->memo && d->memo->fd() >= 0) ::fdatasync(d->memo->fd());
    }
    return 0;
}

const char* d4alias(DATA4* d) { return d ? d->alias.c_str() : ""; }
int d4indexRepair(DATA4* d) { return d ? d->indexRepair : e4parm; }
long d4indexDamage(DATA4* d) { return d ? d->indexDamage : e4parm; }
int d4memoConflict(DATA4* d) { return d ? d->memoConflict : e4parm; }
const char* d4memoFile(DATA4* d) { return d && d->memo ? d->memo->path().c_str() : ""; }
const char* d4memoOtherFile(DATA4* d) { return d ? d->memoOther.c_str() : ""; }
const char* d4fileName(DATA4* d) { return d ? d->fileName.c_str() : ""; }
CODE4* d4code(DATA4* d) { return d ? d->cb : nullptr; }
