// The index's interface: open and create, row key changes, tags, reindex and validation.
#include "engine/Mdx.h"

#include "engine/MdxImpl.h"
#include "engine/WriteTxn.h"
#include "platform/FileWrite.h"
#include "platform/WaitUntil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

namespace engine {

using namespace mdx;

int mdx::prepareTag(const RecordLayout& layout, const TagDesc& d, Mdx::TagState* t, int* exprErr) {
    int err = 0;
    auto key = Expr::parse(layout, d.keyExpr, &err);
    if (!key) {
        *exprErr = err;
        return kMdxErrKey;
    }
    if (key->usesMemo() || key->keyLength() == 0 || key->keyLength() > keys::kMaxCharKeyLength) {
        *exprErr = key->usesMemo() ? kExprErrType : kExprErrTooLong;
        return kMdxErrKey;
    }
    std::unique_ptr<Expr> filter;
    if (!d.filterExpr.empty()) {
        filter = Expr::parse(layout, d.filterExpr, &err);
        if (!filter) {
            *exprErr = err;
            return kMdxErrKey;
        }
        if (filter->type() != 'L') {
            *exprErr = kExprErrType;
            return kMdxErrKey;
        }
    }
    if (d.keyExpr.size() >= kExprRoom || d.filterExpr.size() >= kExprRoom) {
        *exprErr = kExprErrTooLong;
        return kMdxErrKey;
    }
    t->info.desc = d;
    t->info.desc.name = upperName(d.name);
    t->info.keyType = key->keyType();
    t->info.keyLength = key->keyLength();
    t->itemLength = itemLengthFor(t->info.keyLength);
    t->maxItems = maxItemsFor(t->itemLength);
    t->key = std::move(key);
    t->filter = std::move(filter);
    return 0;
}

Mdx::~Mdx() {
    // The last writer to close removes the (void) journal; a handle that cannot take the
    // index lock at once leaves it to the others.
    if (journal_.isOpen() && !options_.readOnly && lockDepth_ == 0 && lockIndexByte(file_.get(), F_WRLCK)) {
        std::vector<char> j;
        struct stat st {};
        if (!readJournal(journal_.get(), j) && ::fstat(journal_.get(), &st) == 0 && st.st_nlink > 0)
            ::unlink((path_ + ".jnl").c_str());
        lockIndexByte(file_.get(), F_UNLCK);
    }
}

std::uint32_t Mdx::rowsIndexed() const { return impl_->rows; }

void Mdx::lastUpdate(std::uint8_t out[3]) const {
    for (int i = 0; i < 3; ++i) out[i] = static_cast<std::uint8_t>(impl_->hdr[44 + i]);
}

void Mdx::setRowsIndexed(std::uint32_t rows) {
    if (lockDepth_ == 0 || !lockExclusive_ || impl_->rows == rows) return;
    impl_->rows = rows;
    impl_->dirty = true;
}

bool Mdx::tableStamp(MdxTableStamp* out) const {
    if (std::memcmp(impl_->hdr + kStampMarkOffset, kStampMark, 4) != 0) return false;
    std::memcpy(out->data(), impl_->hdr + kStampOffset, out->size());
    return true;
}

bool Mdx::rereadTableStamp(MdxTableStamp* out) {
    char onFile[sizeof kStampMark + kMdxStampBytes];
    static_assert(kStampOffset == kStampMarkOffset + sizeof kStampMark &&
                  kStampOffset + kMdxStampBytes <= kHeaderFields);
    if (!preadAll(file_.get(), onFile, sizeof onFile, kStampMarkOffset)) return tableStamp(out);
    if (!impl_->dirty && lockDepth_ == 0) std::memcpy(impl_->hdr + kStampMarkOffset, onFile, sizeof onFile);
    if (std::memcmp(onFile, kStampMark, sizeof kStampMark) != 0) return false;
    std::memcpy(out->data(), onFile + sizeof kStampMark, out->size());
    return true;
}

void Mdx::setTableStamp(const MdxTableStamp& stamp) {
    if (lockDepth_ == 0 || !lockExclusive_) return;
    if (std::memcmp(impl_->hdr + kStampMarkOffset, kStampMark, 4) == 0 &&
        std::memcmp(impl_->hdr + kStampOffset, stamp.data(), stamp.size()) == 0)
        return;
    std::memcpy(impl_->hdr + kStampMarkOffset, kStampMark, 4);
    std::memcpy(impl_->hdr + kStampOffset, stamp.data(), stamp.size());
    impl_->dirty = true;
}

namespace {

int prepareTags(const RecordLayout& layout, const std::vector<TagDesc>& descs, std::vector<Mdx::TagState>* out,
                int* exprErr) {
    if (descs.size() > static_cast<std::size_t>(kMdxMaxTags)) return kMdxErrTooManyTags;
    std::vector<Mdx::TagState> tags;
    for (const auto& d : descs) {
        if (!validTagName(d.name)) return kMdxErrTagName;
        for (const auto& t : tags)
            if (equalsIgnoreCase(t.info.desc.name, d.name)) return kMdxErrTagExists;
        Mdx::TagState t;
        int rc = prepareTag(layout, d, &t, exprErr);
        if (rc) return rc;
        tags.push_back(std::move(t));
    }
    *out = std::move(tags);
    return 0;
}

}  // namespace

int Mdx::create(const std::string& path, std::string_view tableBaseName, const RecordLayout& layout,
                const std::vector<TagDesc>& tags, const RecordSource& records, const MdxOptions& options,
                std::unique_ptr<Mdx>* out) {
    if (options.readOnly) return kMdxErrReadOnly;
    std::unique_ptr<Mdx> m(new Mdx());
    m->layout_ = layout;
    m->options_ = options;
    m->impl_ = std::make_unique<Impl>(*m);
    int exprErr = 0;
    std::vector<TagState> states;
    int rc = prepareTags(layout, tags, &states, &exprErr);
    if (rc) return rc;
    {
        // Written whole under a temporary name beside the index and renamed over it. A replaced
        // index keeps its access; a new one gets what the umask allows and the group of its
        // folder, like its table.
        TFileReplacement file(path, path + ".", 0666, TPathWalk::Plain);
        if (!file.IsOpen()) return kMdxErrOpen;
        if (!options.syncWrites) file.SkipFlush();
        char header[kHeaderFields];
        std::uint64_t size = 0;
        rc = m->impl_->writeIndex(states, records, tableBaseName, 1, file.Fd(), header, &size);
        if (rc == 0 && !file.Close()) rc = kMdxErrIo;
        // A key that could not be built, or a failed write: the temporary file goes and the
        // old index stays as it was.
        if (rc) return rc;
        // A journal left beside the old file belongs to it, never to the new one.
        ::unlink((path + ".jnl").c_str());
        beforeWrite();  // the rename is a change to the index like any write
        if (!file.Commit()) return kMdxErrOpen;
    }
    return open(path, layout, options, out);
}

namespace {

// Plays back the journal a writer left when it died mid-commit. A read-only handle still
// repairs the file when the process may write it; otherwise the open fails, since the
// index may hold half a commit.
int recoverAtOpen(const std::string& path, int attempts, bool* rolledBack) {
    // Another writer's commit, not part of any transaction of this thread.
    OutsideTransaction outside;
    const std::string jp = path + ".jnl";
    FileHandle journal(openOwnFile(jp, O_RDWR));
    if (!journal.isOpen()) {
        if (errno == ENOENT) return 0;
        if (refusedOpen(errno)) return kMdxErrNotFile;
        journal.reset(openFile(jp, O_RDONLY));
        if (!journal.isOpen()) return 0;
        std::vector<char> j;
        return readJournal(journal.get(), j) ? kMdxErrIo : 0;
    }
    const int jfd = journal.get();
    std::vector<char> j;
    if (!readJournal(jfd, j)) return 0;
    FileHandle index(openFile(path, O_RDWR));
    if (!index.isOpen()) return kMdxErrIo;
    const int wfd = index.get();
    // A live writer holds the lock while its journal is valid; wait for it as any writer would.
    const auto tryLock = [&] { return lockIndexByte(wfd, F_WRLCK); };
    int rc = WaitTries(attempts, std::chrono::milliseconds(kLockPauseMs), tryLock) ? 0 : kMdxErrLocked;
    if (rc == 0) {
        if (readJournal(jfd, j)) {
            if (applyJournal(wfd, j, true) && voidJournal(jfd))
                *rolledBack = true;
            else
                rc = kMdxErrIo;
        }
        lockIndexByte(wfd, F_UNLCK);
    } else {
        rc = 0;  // the writer is alive and finishes its own commit
    }
    return rc;
}

}  // namespace

int Mdx::open(const std::string& path, const RecordLayout& layout, const MdxOptions& options,
              std::unique_ptr<Mdx>* out) {
    std::unique_ptr<Mdx> m(new Mdx());
    m->path_ = path;
    m->layout_ = layout;
    m->options_ = options;
    m->impl_ = std::make_unique<Impl>(*m);
    m->file_.reset(openFile(path, options.readOnly ? O_RDONLY : O_RDWR));
    if (!m->file_.isOpen()) return refusedOpen(errno) ? kMdxErrNotFile : kMdxErrOpen;
    int rc = recoverAtOpen(path, m->options_.lockAttempts, &m->rolledBack_);
    if (rc) return rc;
    // The open refused anything but a regular file, and the first hold's reads of the
    // header and tag table (checked against the file's size) refuse a short one.
    rc = m->impl_->acquire(false);
    if (rc) return rc;
    // Every root must be a readable block whose children lie inside the file.
    for (auto& t : m->tags_) {
        rc = m->impl_->checkRoot(t);
        if (rc) break;
    }
    if (rc || !options.keepReadHold) rc = m->impl_->release(rc);
    if (rc) return rc;
    *out = std::move(m);
    return 0;
}

int Mdx::refresh() {
    int rc = impl_->acquire(false);
    if (rc) return rc;
    return impl_->release(0);
}

int Mdx::tagCount() {
    int rc = refresh();
    if (rc) return rc;
    return static_cast<int>(tags_.size());
}

int Mdx::findTag(std::string_view name) {
    int rc = refresh();
    if (rc) return rc;
    std::string_view n = name;
    while (!n.empty() && n.back() == ' ') n.remove_suffix(1);
    for (std::size_t i = 0; i < tags_.size(); ++i)
        if (equalsIgnoreCase(tags_[i].info.desc.name, n)) return static_cast<int>(i);
    return kMdxErrTagNotFound;
}

int Mdx::keyForRecord(int tag, std::uint32_t recno, const char* record, std::string* key, bool* inTag) {
    if (tag < 0 || static_cast<std::size_t>(tag) >= tags_.size()) return kMdxErrTagNotFound;
    return impl_->keyFor(tags_[static_cast<std::size_t>(tag)], recno, record, key, inTag);
}

int Mdx::beginWrite() { return impl_->acquire(true); }
int Mdx::endWrite() { return impl_->release(0); }
int Mdx::beginRead() { return impl_->acquire(false); }
void Mdx::readShortRuns(bool on) { impl_->shortRuns = on; }
int Mdx::endRead() { return impl_->release(0); }

bool Mdx::holdsManyBlocks() const { return impl_->cache.size() > kMaxCachedBlocks; }

namespace {

struct TagKey {
    bool in = false;
    std::string key;
};

}  // namespace

// Every tag's key is worked out before any tag changes, so that a key or filter that
// cannot be evaluated leaves the index as it was.
static int keysOf(Mdx::Impl& im, std::vector<Mdx::TagState>& tags, std::uint32_t recno, const char* record,
                  std::vector<TagKey>* out) {
    out->assign(tags.size(), TagKey{});
    for (std::size_t i = 0; i < tags.size(); ++i) {
        int rc = im.keyFor(tags[i], recno, record, &(*out)[i].key, &(*out)[i].in);
        if (rc) return rc;
    }
    return 0;
}

int Mdx::addRecord(std::uint32_t recno, const char* record) {
    int rc = impl_->acquire(true);
    if (rc) return rc;
    int status = 0;
    std::vector<TagKey> keys;
    rc = keysOf(*impl_, tags_, recno, record, &keys);
    for (std::size_t i = 0; rc == 0 && i < tags_.size(); ++i) {
        if (!keys[i].in) continue;
        bool skipped = false;
        rc = impl_->insert(tags_[i], keys[i].key, recno, &skipped);
        if (skipped) status = kMdxUniqueSkipped;
        impl_->noteFailure(rc);
    }
    rc = impl_->release(rc);
    return rc ? rc : status;
}

int Mdx::removeRecord(std::uint32_t recno, const char* record) {
    int rc = impl_->acquire(true);
    if (rc) return rc;
    std::vector<TagKey> keys;
    rc = keysOf(*impl_, tags_, recno, record, &keys);
    for (std::size_t i = 0; rc == 0 && i < tags_.size(); ++i) {
        if (keys[i].in) rc = impl_->remove(tags_[i], keys[i].key, recno);
        impl_->noteFailure(rc);
    }
    return impl_->release(rc);
}

int Mdx::updateRecord(std::uint32_t recno, const char* oldRecord, const char* newRecord) {
    int rc = impl_->acquire(true);
    if (rc) return rc;
    int status = 0;
    std::vector<TagKey> olds, news;
    rc = keysOf(*impl_, tags_, recno, oldRecord, &olds);
    if (rc == 0) rc = keysOf(*impl_, tags_, recno, newRecord, &news);
    for (std::size_t i = 0; rc == 0 && i < tags_.size(); ++i) {
        TagState& t = tags_[i];
        const TagKey& o = olds[i];
        const TagKey& n = news[i];
        bool same = o.in == n.in && (!o.in || o.key == n.key);
        // An unchanged key needs no work, except in a unique tag where the record may
        // have been left out while another record held the key: it takes the key now if
        // nobody holds it any more.
        if (same && !(n.in && t.info.desc.unique)) continue;
        if (o.in && !same) {
            rc = impl_->remove(t, o.key, recno);
            impl_->noteFailure(rc);
            if (rc) break;
        }
        if (n.in) {
            bool skipped = false;
            rc = impl_->insert(t, n.key, recno, &skipped);
            if (skipped) status = kMdxUniqueSkipped;
            impl_->noteFailure(rc);
        }
    }
    rc = impl_->release(rc);
    return rc ? rc : status;
}

int Mdx::wouldDuplicate(std::uint32_t recno, const char* record, int* tagOut) {
    int rc = impl_->acquire(false);
    if (rc) return rc;
    int result = 0;
    for (std::size_t i = 0; i < tags_.size() && result == 0; ++i) {
        TagState& t = tags_[i];
        if (!t.info.desc.unique) continue;
        std::string key;
        bool in = false;
        rc = impl_->keyFor(t, recno, record, &key, &in);
        if (rc) break;
        if (!in) continue;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> path;
        Impl::Target tg{key.data(), t.info.keyLength, 0, false};
        rc = impl_->descend(t, tg, path);
        if (rc) break;
        rc = impl_->normalizeForward(t, path);
        if (rc < 0) break;
        if (rc == kMdxEof) {
            rc = 0;
            continue;
        }
        const char* k;
        std::uint32_t r;
        rc = impl_->entryAt(t, path, &k, &r);
        if (rc) break;
        if (Impl::cmpKey(t, k, tg) == 0 && r != recno) {
            result = 1;
            if (tagOut) *tagOut = static_cast<int>(i);
        }
    }
    rc = impl_->release(rc);
    return rc ? rc : result;
}

int Mdx::reindex(const RecordSource& records) {
    int rc = impl_->acquire(true);
    if (rc) return rc;
    std::vector<TagDesc> descs;
    for (const auto& t : tags_) descs.push_back(t.info.desc);
    std::vector<TagState> states;
    int exprErr = 0;
    rc = prepareTags(layout_, descs, &states, &exprErr);
    // The file is rewritten in place: no reader may be in it meanwhile.
    if (rc == 0) rc = impl_->lockForFileWrite();
    if (rc == 0) {
        // The whole old file goes to the journal first, so a crash part-way leaves the old
        // index (played back by the next open), never a mix.
        struct stat st {};
        if (::fstat(file_.get(), &st) != 0) rc = kMdxErrIo;
        if (rc == 0) rc = impl_->putWholeFileJournal(static_cast<std::uint64_t>(st.st_size));
    }
    if (rc == 0) {
        const std::string base = cString(impl_->hdr + 4, 16);
        char header[kHeaderFields];
        std::uint64_t size = 0;
        rc = impl_->writeIndex(states, records, base, counter_ + 1, file_.get(), header, &size);
        if (rc == 0 && (!truncateFile(file_.get(), size) || (options_.syncWrites && ::fdatasync(file_.get()) != 0)))
            rc = kMdxErrIo;
        if (rc != 0) {
            // A key that could not be built or a failed write: the old index comes back.
            impl_->undoCommit();
            impl_->dropCache();
            impl_->loaded = false;
        } else {
            impl_->endJournal();
            tags_ = std::move(states);
            impl_->dropCache();
            ++counter_;
            std::memcpy(impl_->hdr, header, kHeaderFields);
            impl_->nPages = get32(impl_->hdr + 32);
            impl_->committedPages = impl_->nPages;
            impl_->freeHead = 0;
            impl_->readRows();
            impl_->dirty = false;
        }
    }
    if (rc == kMdxErrKey) lastExprError_ = exprErr;
    return impl_->release(rc);
}

int Mdx::addTag(const TagDesc& tag, const RecordSource& records) {
    int rc = impl_->acquire(true);
    if (rc) return rc;
    std::vector<TagDesc> descs;
    for (const auto& t : tags_) descs.push_back(t.info.desc);
    descs.push_back(tag);
    std::vector<TagState> states;
    int exprErr = 0;
    rc = prepareTags(layout_, descs, &states, &exprErr);
    if (rc == kMdxErrKey) lastExprError_ = exprErr;
    if (rc) return impl_->release(rc);
    // Rebuild with the new tag list: reindex reads descs from tags_.
    std::vector<TagState> old = std::move(tags_);
    tags_ = std::move(states);
    rc = reindex(records);
    if (rc) tags_ = std::move(old);
    return impl_->release(rc);
}

long long Mdx::entryCount(int tag) {
    int rc = impl_->acquire(false);
    if (rc) return rc;
    long long n = 0;
    if (tag < 0 || static_cast<std::size_t>(tag) >= tags_.size()) {
        rc = kMdxErrTagNotFound;
    } else {
        MdxCursor c(*this, tag);
        rc = c.first();
        while (rc == kMdxOk) {
            ++n;
            rc = c.next();
        }
        if (rc == kMdxEof) rc = 0;
    }
    rc = impl_->release(rc);
    return rc ? rc : n;
}

int Mdx::validate() {
    int rc = impl_->acquire(false);
    if (rc) return rc;
    for (auto& t : tags_) {
        std::unordered_set<std::uint32_t> seen;
        int leafDepth = -1;
        std::string prevKey;
        std::uint32_t prevRec = 0;
        bool havePrev = false;
        // Depth-first walk; each block once, leaves at one depth, entries in order,
        // separators bounding their children.
        std::function<int(std::uint32_t, int, const std::string*, const std::string*)> walk =
            [&](std::uint32_t page, int depth, const std::string* lower, const std::string* upper) -> int {
            if (depth > kMaxDepth) return kMdxErrCorrupt;
            if (!seen.insert(page).second) return kMdxErrCorrupt;
            const char* b;
            int r = impl_->readBlock(t, page, &b);
            if (r) return r;
            Node n = impl_->decode(t, b);
            auto cmpKeys = [&](const std::string& a, const std::string& c) {
                Impl::Target tg{c.data(), t.info.keyLength, 0, false};
                return Impl::cmpKey(t, a.data(), tg);
            };
            for (auto& k : n.keys) {
                if (lower && cmpKeys(k, *lower) < 0) return kMdxErrCorrupt;
                if (upper && cmpKeys(k, *upper) > 0) return kMdxErrCorrupt;
            }
            if (n.leaf) {
                if (leafDepth < 0) leafDepth = depth;
                if (leafDepth != depth) return kMdxErrCorrupt;
                if (n.keys.empty() && page != t.root) return kMdxErrCorrupt;
                for (std::size_t i = 0; i < n.keys.size(); ++i) {
                    if (n.nums[i] == 0) return kMdxErrCorrupt;
                    if (havePrev) {
                        Impl::Target tg{prevKey.data(), t.info.keyLength, prevRec, true};
                        int c = Impl::cmpEntry(t, n.keys[i].data(), n.nums[i], tg);
                        if (c <= 0) return kMdxErrCorrupt;
                        if (t.info.desc.unique && Impl::cmpKey(t, n.keys[i].data(), tg) == 0) return kMdxErrCorrupt;
                    }
                    prevKey = n.keys[i];
                    prevRec = n.nums[i];
                    havePrev = true;
                }
                return 0;
            }
            for (std::size_t i = 0; i < n.nums.size(); ++i) {
                const std::string* lo = i == 0 ? lower : &n.keys[i - 1];
                const std::string* hi = i < n.keys.size() ? &n.keys[i] : upper;
                r = walk(n.nums[i], depth + 1, lo, hi);
                if (r) return r;
            }
            return 0;
        };
        rc = walk(t.root, 0, nullptr, nullptr);
        if (rc) break;
    }
    return impl_->release(rc);
}

}  // namespace engine
