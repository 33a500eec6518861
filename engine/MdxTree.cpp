// The B-tree of a tag: reading blocks, ordering entries, inserting and removing keys.
#include "engine/MdxImpl.h"

#include "platform/DebugCheck.h"

#include <algorithm>
#include <cstring>

namespace engine {

using namespace mdx;

namespace {

// A node we are about to write has the shape its block needs: one number per key in a leaf
// and one more child than keys in a branch, full-width keys, and items that fit the block
// (a branch also keeps the 4 bytes of its last child).
[[maybe_unused]] bool nodeFits(const Mdx::TagState& t, const Node& n) {
    if (n.nums.size() != n.keys.size() + (n.leaf ? 0 : 1)) return false;
    if (kItemsOffset + n.keys.size() * t.itemLength + (n.leaf ? 0 : 4) > kBlock) return false;
    for (const std::string& k : n.keys)
        if (k.size() != t.info.keyLength) return false;
    return true;
}

}  // namespace

int Mdx::Impl::readBlock(const TagState& t, std::uint32_t page, const char** out) {
    // Blocks are only current under the index lock (or an optimistic read of a cache the
    // counter vouches for).
    TESS_DEBUG_CHECK(self.lockDepth_ > 0);
    if (const char* hit = cache.find(page)) {
        // Checked again per tag: in a damaged file two tags may share a block.
        if (kItemsOffset + static_cast<std::uint64_t>(count(hit)) * t.itemLength > kBlock) return kMdxErrCorrupt;
        *out = hit;
        return 0;
    }
    if (optimistic && !lockedLate) {
        int rc = lockLate();
        if (rc) return rc;
    }
    if (page < kHeaderPages || page + kBlockPages > nPages) return kMdxErrCorrupt;
    if (!self.lockExclusive_ && readAround(page)) {
        const char* hit = cache.find(page);
        if (hit) {
            if (kItemsOffset + static_cast<std::uint64_t>(count(hit)) * t.itemLength > kBlock) return kMdxErrCorrupt;
            *out = hit;
            return 0;
        }
    }
    std::unique_ptr<char[]> buf(new char[kBlock]);
    if (!preadAll(self.file_.get(), buf.get(), kBlock, static_cast<off_t>(page) * kPage)) return kMdxErrCorrupt;
    std::uint32_t n = get32(buf.get());
    if (kItemsOffset + static_cast<std::uint64_t>(n) * t.itemLength > kBlock) return kMdxErrCorrupt;
    *out = buf.get();
    cache.put(page, std::move(buf));
    return 0;
}

bool Mdx::Impl::readAround(std::uint32_t page) {
    // A short run lies inside one whole run: its blocks fill part of one chunk.
    static_assert(kReadRunBlocks % kShortRunBlocks == 0);
    const std::uint32_t runPages = (shortRuns ? kShortRunBlocks : kReadRunBlocks) * kBlockPages;
    const std::uint32_t first = kHeaderPages + (page - kHeaderPages) / runPages * runPages;
    const std::uint32_t end = std::min(first + runPages, nPages - (nPages - kHeaderPages) % kBlockPages);
    if (end <= first + kBlockPages) return false;
    // Read straight into the cache's memory: the run's blocks are cached where they land.
    char* run = cache.slab(static_cast<std::size_t>(end - first) * kPage);
    if (!preadAll(self.file_.get(), run, static_cast<std::size_t>(end - first) * kPage,
                  static_cast<off_t>(first) * kPage))
        return false;
    cache.putRun(first, run, (end - first) / kBlockPages);
    return true;
}

Node Mdx::Impl::decode(const TagState& t, const char* b) {
    Node n;
    std::uint32_t c = count(b);
    n.leaf = isLeaf(t, b);
    n.keys.reserve(c + 1);
    for (std::uint32_t i = 0; i < c; ++i) {
        n.keys.emplace_back(keyAt(t, b, i), t.info.keyLength);
        n.nums.push_back(num(t, b, i));
    }
    if (!n.leaf) n.nums.push_back(num(t, b, c));
    return n;
}

int Mdx::Impl::writeNode(const TagState& t, std::uint32_t page, const Node& n) {
    TESS_DEBUG_CHECK(nodeFits(t, n));
    std::unique_ptr<char[]> buf(new char[kBlock]);
    std::memset(buf.get(), 0, kBlock);
    put32(buf.get(), static_cast<std::uint32_t>(n.keys.size()));
    for (std::size_t i = 0; i < n.keys.size(); ++i) {
        char* p = buf.get() + kItemsOffset + i * t.itemLength;
        put32(p, n.nums[i]);
        std::memcpy(p + 4, n.keys[i].data(), t.info.keyLength);
    }
    if (!n.leaf) put32(buf.get() + kItemsOffset + n.keys.size() * t.itemLength, n.nums.back());
    return store(page, std::move(buf));
}

int Mdx::Impl::writeSplit(const TagState& t, std::uint32_t leftPage, const mdx::Node& left, const mdx::Node& right,
                          std::uint32_t* rightPage) {
    int rc = allocBlock(rightPage);
    if (rc) return rc;
    rc = writeNode(t, *rightPage, right);
    if (rc) return rc;
    return writeNode(t, leftPage, left);
}

int Mdx::Impl::allocBlock(std::uint32_t* page) {
    if (freeHead != 0) {
        std::uint32_t p = freeHead;
        char next[4];
        const char* cached = cache.find(p);
        if (cached) std::memcpy(next, cached, 4);
        if (p >= kHeaderPages && p + kBlockPages <= nPages &&
            (cached || preadAll(self.file_.get(), next, 4, static_cast<off_t>(p) * kPage))) {
            std::uint32_t nx = get32(next);
            freeHead = (nx >= kHeaderPages && nx + kBlockPages <= nPages && nx != p) ? nx : 0;
            cache.erase(p);
            *page = p;
            TESS_DEBUG_CHECK(*page >= kHeaderPages && *page + kBlockPages <= nPages);
            dirty = true;
            return 0;
        }
        freeHead = 0;  // a broken free list is dropped, never followed
    }
    *page = nPages;
    nPages += kBlockPages;
    dirty = true;
    // A new block lies past the header and inside the file as it will be committed.
    TESS_DEBUG_CHECK(*page >= kHeaderPages && *page + kBlockPages <= nPages);
    return 0;
}

int Mdx::Impl::freeBlock(std::uint32_t page) {
    std::unique_ptr<char[]> buf(new char[kBlock]);
    std::memset(buf.get(), 0, kBlock);
    put32(buf.get(), freeHead);
    int rc = store(page, std::move(buf));
    if (rc) return rc;
    freeHead = page;
    return 0;
}

int Mdx::Impl::setRoot(TagState& t, std::uint32_t root) {
    bool seen = false;
    for (const auto& r : rootOriginals) seen = seen || r.first == t.info.headerPage;
    if (!seen) rootOriginals.emplace_back(t.info.headerPage, t.root);
    pendingRoots.emplace_back(t.info.headerPage, root);
    t.root = root;
    dirty = true;
    return 0;
}

int Mdx::Impl::lastEntryOf(const TagState& t, std::uint32_t page, const char** key, std::uint32_t* recno, bool* empty) {
    return edgeEntryOf(t, page, true, key, recno, empty);
}

int Mdx::Impl::edgeEntryOf(const TagState& t, std::uint32_t page, bool last, const char** key, std::uint32_t* recno,
                           bool* empty) {
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        const char* b;
        int rc = readBlock(t, page, &b);
        if (rc) return rc;
        std::uint32_t n = count(b);
        if (isLeaf(t, b)) {
            if (n == 0) {
                *empty = true;
                return 0;
            }
            *empty = false;
            const std::uint32_t i = last ? n - 1 : 0;
            *key = keyAt(t, b, i);
            *recno = num(t, b, i);
            return 0;
        }
        page = child(t, b, last ? n : 0);
    }
    return kMdxErrCorrupt;
}

int Mdx::Impl::descend(const TagState& t, const Target& tg, std::vector<std::pair<std::uint32_t, std::uint32_t>>& path,
                       bool forInsert) {
    path.clear();
    std::uint32_t page = t.root;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        const char* b;
        int rc = readBlock(t, page, &b);
        if (rc) return rc;
        prefetchBlock(b);
        std::uint32_t n = count(b);
        if (isLeaf(t, b)) {
            std::uint32_t lo = 0, hi = n;
            while (lo < hi) {
                std::uint32_t mid = (lo + hi) / 2;
                if (cmpEntry(t, keyAt(t, b, mid), num(t, b, mid), tg) < 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            path.emplace_back(page, lo);
            return 0;
        }
        // First separator not below the target's key, and first above it.
        std::uint32_t lo = 0, hi = n;
        while (lo < hi) {
            std::uint32_t mid = (lo + hi) / 2;
            if (cmpKey(t, keyAt(t, b, mid), tg) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        std::uint32_t first = lo;
        hi = n;
        // Most descents meet no separator equal to the target: one look settles that.
        if (lo < n && cmpKey(t, keyAt(t, b, lo), tg) > 0) hi = lo;
        while (lo < hi) {
            std::uint32_t mid = (lo + hi) / 2;
            if (cmpKey(t, keyAt(t, b, mid), tg) <= 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        std::uint32_t after = lo;
        std::uint32_t pick = first;
        if (first < after) {
            // Equal separators: the entries with this key run across several children;
            // pick the first child whose last entry is not below the target.
            std::uint32_t a = first, z = after;
            // Whether child i's last entry lies below the target. The cache never frees
            // blocks within an operation, so b stays valid across the reads.
            auto below = [&](std::uint32_t i, bool* out) {
                const char* lk = nullptr;
                std::uint32_t lr = 0;
                bool empty = false;
                const int erc = lastEntryOf(t, child(t, b, i), &lk, &lr, &empty);
                if (erc == 0) *out = empty || cmpEntry(t, lk, lr, tg) < 0;
                return erc;
            };
            // Mostly the place is known: a seek by key alone wants the run's first entry,
            // and a new row's entry (an append), or the last row's (the check at open), goes
            // at the run's end. Those children are looked at first, then the rest halved: in
            // an index grown by inserts the run's children lie apart in the file, so each
            // look may be a read of its own.
            bool isBelow = false;
            if (!tg.withRecno) {
                rc = below(a, &isBelow);
                if (rc) return rc;
                if (isBelow)
                    ++a;
                else
                    z = a;
            } else {
                for (int look = 0; look < 2 && a < z; ++look) {
                    rc = below(z - 1, &isBelow);
                    if (rc) return rc;
                    if (isBelow) {
                        a = z;
                        break;
                    }
                    --z;
                }
            }
            while (a < z) {
                const std::uint32_t mid = (a + z) / 2;
                rc = below(mid, &isBelow);
                if (rc) return rc;
                if (isBelow)
                    a = mid + 1;
                else
                    z = mid;
            }
            pick = a;
            // Every entry of the run's children lies below the target. When the next
            // child starts above it too, the target may go at the end of the run's last
            // child as well as at the start of the next one, and the run's own child is
            // where the run keeps growing.
            if (forInsert && pick == after) {
                const char* fk = nullptr;
                std::uint32_t fr = 0;
                bool empty = false;
                rc = edgeEntryOf(t, child(t, b, after), false, &fk, &fr, &empty);
                if (rc) return rc;
                if (!empty && cmpEntry(t, fk, fr, tg) > 0) pick = after - 1;
            }
        }
        path.emplace_back(page, pick);
        page = child(t, b, pick);
    }
    return kMdxErrCorrupt;
}

int Mdx::Impl::descendEdge(const TagState& t, std::vector<std::pair<std::uint32_t, std::uint32_t>>& path,
                           std::uint32_t page, bool rightmost) {
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        if (path.size() > static_cast<std::size_t>(kMaxDepth)) return kMdxErrCorrupt;
        const char* b;
        int rc = readBlock(t, page, &b);
        if (rc) return rc;
        std::uint32_t n = count(b);
        if (isLeaf(t, b)) {
            path.emplace_back(page, rightmost ? (n == 0 ? 0 : n - 1) : 0);
            return 0;
        }
        std::uint32_t i = rightmost ? n : 0;
        path.emplace_back(page, i);
        page = child(t, b, i);
    }
    return kMdxErrCorrupt;
}

int Mdx::Impl::normalizeForward(const TagState& t, std::vector<std::pair<std::uint32_t, std::uint32_t>>& path) {
    std::uint64_t guard = 0;
    for (;;) {
        if (path.empty()) return kMdxEof;
        const char* b;
        int rc = readBlock(t, path.back().first, &b);
        if (rc) return rc;
        if (path.back().second < count(b)) return kMdxOk;
        // Up to the first branch with a child to the right.
        path.pop_back();
        for (;;) {
            if (path.empty()) return kMdxEof;
            rc = readBlock(t, path.back().first, &b);
            if (rc) return rc;
            if (path.back().second < count(b)) break;
            path.pop_back();
        }
        std::uint32_t ci = ++path.back().second;
        rc = descendEdge(t, path, child(t, b, ci), false);
        if (rc) return rc;
        if (++guard > nPages) return kMdxErrCorrupt;
    }
}

int Mdx::Impl::stepBackward(const TagState& t, std::vector<std::pair<std::uint32_t, std::uint32_t>>& path) {
    std::uint64_t guard = 0;
    if (path.empty()) return kMdxBof;
    if (path.back().second > 0) {
        const char* b;
        int rc = readBlock(t, path.back().first, &b);
        if (rc) return rc;
        std::uint32_t n = count(b);
        if (path.back().second > n) path.back().second = n;
        if (path.back().second > 0) {
            --path.back().second;
            return kMdxOk;
        }
    }
    for (;;) {
        path.pop_back();
        for (;;) {
            if (path.empty()) return kMdxBof;
            if (path.back().second > 0) break;
            path.pop_back();
        }
        std::uint32_t ci = --path.back().second;
        const char* b;
        int rc = readBlock(t, path.back().first, &b);
        if (rc) return rc;
        rc = descendEdge(t, path, child(t, b, ci), true);
        if (rc) return rc;
        rc = readBlock(t, path.back().first, &b);
        if (rc) return rc;
        if (count(b) > 0) return kMdxOk;
        if (++guard > nPages) return kMdxErrCorrupt;
    }
}

int Mdx::Impl::entryAt(const TagState& t, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& path,
                       const char** key, std::uint32_t* recno) {
    TESS_DEBUG_CHECK(!path.empty());
    const char* b;
    int rc = readBlock(t, path.back().first, &b);
    if (rc) return rc;
    if (path.back().second >= count(b)) return kMdxErrNoPosition;
    *key = keyAt(t, b, path.back().second);
    *recno = num(t, b, path.back().second);
    return 0;
}

int Mdx::Impl::insertIntoParent(TagState& t, std::vector<std::pair<std::uint32_t, std::uint32_t>>& path,
                                std::size_t level, const std::string& sep, std::uint32_t left, std::uint32_t right,
                                bool atEnd) {
    if (level == 0) {
        Node root;
        root.leaf = false;
        root.keys.push_back(sep);
        root.nums = {left, right};
        std::uint32_t page;
        int rc = allocBlock(&page);
        if (rc) return rc;
        rc = writeNode(t, page, root);
        if (rc) return rc;
        return setRoot(t, page);
    }
    auto [bpage, ci] = path[level - 1];
    const char* b;
    int rc = readBlock(t, bpage, &b);
    if (rc) return rc;
    Node n = decode(t, b);
    if (n.leaf || ci > n.keys.size() || n.nums[ci] != left) return kMdxErrCorrupt;
    n.keys.insert(n.keys.begin() + ci, sep);
    n.nums.insert(n.nums.begin() + ci + 1, right);
    if (n.keys.size() <= t.maxItems) return writeNode(t, bpage, n);
    std::size_t m = (atEnd && ci + 1 == n.keys.size()) ? n.keys.size() - 2 : n.keys.size() / 2;
    Node r;
    r.leaf = false;
    std::string up = n.keys[m];
    r.keys.assign(n.keys.begin() + static_cast<std::ptrdiff_t>(m) + 1, n.keys.end());
    r.nums.assign(n.nums.begin() + static_cast<std::ptrdiff_t>(m) + 1, n.nums.end());
    n.keys.resize(m);
    n.nums.resize(m + 1);
    std::uint32_t rpage;
    rc = writeSplit(t, bpage, n, r, &rpage);
    if (rc) return rc;
    return insertIntoParent(t, path, level - 1, up, bpage, rpage, atEnd);
}

int Mdx::Impl::insertInPlace(const TagState& t, std::uint32_t page, const char* b, std::uint32_t idx,
                             const std::string& key, std::uint32_t recno) {
    std::uint32_t n = count(b);
    TESS_DEBUG_CHECK(n < t.maxItems && idx <= n && key.size() == t.info.keyLength);
    std::unique_ptr<char[]> buf(new char[kBlock]);
    std::memcpy(buf.get(), b, kBlock);
    char* at = buf.get() + kItemsOffset + static_cast<std::size_t>(idx) * t.itemLength;
    std::memmove(at + t.itemLength, at, static_cast<std::size_t>(n - idx) * t.itemLength);
    std::memset(at, 0, t.itemLength);
    put32(at, recno);
    std::memcpy(at + 4, key.data(), t.info.keyLength);
    put32(buf.get(), n + 1);
    return store(page, std::move(buf));
}

int Mdx::Impl::removeInPlace(const TagState& t, std::uint32_t page, const char* b, std::uint32_t idx) {
    std::uint32_t n = count(b);
    TESS_DEBUG_CHECK(idx < n);
    std::unique_ptr<char[]> buf(new char[kBlock]);
    std::memcpy(buf.get(), b, kBlock);
    char* at = buf.get() + kItemsOffset + static_cast<std::size_t>(idx) * t.itemLength;
    std::memmove(at, at + t.itemLength, static_cast<std::size_t>(n - idx - 1) * t.itemLength);
    // The item slot after the last one must read 0 so that the block is a leaf.
    std::memset(buf.get() + kItemsOffset + static_cast<std::size_t>(n - 1) * t.itemLength, 0, t.itemLength);
    put32(buf.get(), n - 1);
    return store(page, std::move(buf));
}

int Mdx::Impl::store(std::uint32_t page, std::unique_ptr<char[]> buf) {
    // Blocks change only under the exclusive lock: the commit at its release is what
    // writes them, and readers without it must never see them.
    TESS_DEBUG_CHECK(self.lockDepth_ > 0 && self.lockExclusive_ && !optimistic);
    // Keep the committed bytes of a block the first time it changes (for the journal);
    // blocks not cached are read from the file at the commit.
    if (page < committedPages && touched.insert(page).second) {
        if (const char* old = cache.find(page)) {
            std::unique_ptr<char[]> copy(new char[kBlock]);
            std::memcpy(copy.get(), old, kBlock);
            originals.emplace(page, std::move(copy));
        }
    }
    cache.put(page, std::move(buf));
    pending.push_back(page);
    dirty = true;
    // The counter only moves at the commit; cursors of this handle that stand in a
    // changed tree must still find their entry again.
    ++self.generation_;
    return 0;
}

int Mdx::Impl::insert(TagState& t, const std::string& key, std::uint32_t recno, bool* skipped) {
    *skipped = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> path;
    if (t.info.desc.unique) {
        Target any{key.data(), t.info.keyLength, 0, false};
        int rc = descend(t, any, path);
        if (rc) return rc;
        auto probe = path;
        rc = normalizeForward(t, probe);
        if (rc < 0) return rc;
        if (rc == kMdxOk) {
            const char* k;
            std::uint32_t r;
            rc = entryAt(t, probe, &k, &r);
            if (rc) return rc;
            if (cmpKey(t, k, any) == 0) {
                *skipped = r != recno;
                return 0;
            }
        }
    }
    Target tg{key.data(), t.info.keyLength, recno, true};
    int rc = descend(t, tg, path, true);
    if (rc) return rc;
    auto [lpage, idx] = path.back();
    const char* b;
    rc = readBlock(t, lpage, &b);
    if (rc) return rc;
    if (idx < count(b) && num(t, b, idx) == recno && cmpKey(t, keyAt(t, b, idx), tg) == 0) return 0;  // present
    if (!isLeaf(t, b)) return kMdxErrCorrupt;
    // The leaf's search stopped between an entry below the new one and one above it (each
    // was compared on the way, whatever the rest of the block holds): the entry goes in
    // between, so a leaf that was in order stays in order.
    TESS_DEBUG_CHECK(idx == 0 || cmpEntry(t, keyAt(t, b, idx - 1), num(t, b, idx - 1), tg) < 0);
    TESS_DEBUG_CHECK(idx == count(b) || cmpEntry(t, keyAt(t, b, idx), num(t, b, idx), tg) > 0);
    if (count(b) < t.maxItems) return insertInPlace(t, lpage, b, idx, key, recno);
    Node n = decode(t, b);
    bool atEnd = idx == n.keys.size();
    // The entry extends a run of its key that ends here (rows are numbered upward, so a
    // new row's entry goes after the others of its key), as appends of a repeated key do.
    const Target same{key.data(), t.info.keyLength, 0, false};
    const bool endsRun =
        !atEnd && idx > 0 && cmpKey(t, n.keys[idx - 1].data(), same) == 0 && cmpKey(t, n.keys[idx].data(), same) != 0;
    n.keys.insert(n.keys.begin() + idx, key);
    n.nums.insert(n.nums.begin() + idx, recno);
    if (n.keys.size() <= t.maxItems) return writeNode(t, lpage, n);
    // Inserts that keep arriving at one place (the right edge, or the end of a run) split
    // there: the left block, which takes the next entries, fills up completely, and the
    // right one keeps what it had. An even split would leave half-empty blocks behind that
    // never fill again, and an index grown by such inserts half as large again as a
    // rebuilt one.
    std::size_t mid = atEnd ? n.keys.size() - 1 : endsRun ? idx + 1 : n.keys.size() / 2;
    Node r;
    r.leaf = true;
    r.keys.assign(n.keys.begin() + static_cast<std::ptrdiff_t>(mid), n.keys.end());
    r.nums.assign(n.nums.begin() + static_cast<std::ptrdiff_t>(mid), n.nums.end());
    n.keys.resize(mid);
    n.nums.resize(mid);
    // Both halves keep entries: the left one's last key goes up as the separator.
    TESS_DEBUG_CHECK(!n.keys.empty() && !r.keys.empty());
    std::uint32_t rpage;
    rc = writeSplit(t, lpage, n, r, &rpage);
    if (rc) return rc;
    return insertIntoParent(t, path, path.size() - 1, n.keys.back(), lpage, rpage, atEnd);
}

int Mdx::Impl::removeChild(TagState& t, std::vector<std::pair<std::uint32_t, std::uint32_t>>& path, std::size_t level) {
    // Removes child path[level].second from branch path[level].first.
    auto [bpage, ci] = path[level];
    const char* b;
    int rc = readBlock(t, bpage, &b);
    if (rc) return rc;
    Node n = decode(t, b);
    if (n.leaf || ci >= n.nums.size()) return kMdxErrCorrupt;
    n.nums.erase(n.nums.begin() + ci);
    if (!n.keys.empty()) n.keys.erase(n.keys.begin() + (ci < n.keys.size() ? ci : ci - 1));
    if (n.nums.empty()) {
        if (level == 0) {
            Node leaf;  // the tag is empty again
            return writeNode(t, bpage, leaf);
        }
        rc = freeBlock(bpage);
        if (rc) return rc;
        return removeChild(t, path, level - 1);
    }
    rc = writeNode(t, bpage, n);
    if (rc) return rc;
    if (level == 0) return collapseRoot(t);
    return 0;
}

int Mdx::Impl::collapseRoot(TagState& t) {
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        const char* b;
        int rc = readBlock(t, t.root, &b);
        if (rc) return rc;
        if (isLeaf(t, b) || count(b) != 0) return 0;
        std::uint32_t only = child(t, b, 0);
        std::uint32_t old = t.root;
        rc = setRoot(t, only);
        if (rc) return rc;
        rc = freeBlock(old);
        if (rc) return rc;
    }
    return kMdxErrCorrupt;
}

int Mdx::Impl::remove(TagState& t, const std::string& key, std::uint32_t recno) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> path;
    Target tg{key.data(), t.info.keyLength, recno, true};
    int rc = descend(t, tg, path);
    if (rc) return rc;
    rc = normalizeForward(t, path);
    if (rc < 0) return rc;
    if (rc == kMdxEof) return 0;
    const char* k;
    std::uint32_t r;
    rc = entryAt(t, path, &k, &r);
    if (rc) return rc;
    if (r != recno || cmpKey(t, k, tg) != 0) return 0;
    auto [lpage, idx] = path.back();
    const char* b;
    rc = readBlock(t, lpage, &b);
    if (rc) return rc;
    if (count(b) > 1 || path.size() == 1) return removeInPlace(t, lpage, b, idx);
    rc = freeBlock(lpage);
    if (rc) return rc;
    return removeChild(t, path, path.size() - 2);
}

int Mdx::Impl::keyFor(const TagState& t, std::uint32_t recno, const char* record, std::string* key, bool* in) {
    EvalContext& ctx = self.options_.context;  // memo reader and record count as last set
    ctx.recno = recno;
    if (t.filter) {
        int err = 0;
        bool pass = t.filter->isTrue(record, ctx, &err);
        if (err) return kMdxErrKey;
        if (!pass) {
            *in = false;
            return 0;
        }
    }
    *in = true;
    if (t.plainCharField == -2) {
        const int f = self.layout_.find(t.info.desc.keyExpr);
        t.plainCharField =
            (f >= 0 && t.info.keyType == 'C' && self.layout_.field(static_cast<std::size_t>(f)).type == 'C' &&
             self.layout_.field(static_cast<std::size_t>(f)).length == t.info.keyLength)
                ? f
                : -1;
    }
    if (t.plainCharField >= 0) {
        const FieldDesc& fd = self.layout_.field(static_cast<std::size_t>(t.plainCharField));
        key->assign(record + fd.offset, fd.length);
        return 0;
    }
    int rc = t.key->makeKey(record, ctx, key);
    return rc ? kMdxErrKey : 0;
}

int Mdx::Impl::checkRoot(const TagState& t) {
    const char* b;
    int rc = readBlock(t, t.root, &b);
    if (rc) return rc;
    if (isLeaf(t, b)) return 0;
    for (std::uint32_t i = 0; i <= count(b); ++i) {
        std::uint32_t c = child(t, b, i);
        if (c < kHeaderPages || c + kBlockPages > nPages) return kMdxErrCorrupt;
    }
    return 0;
}

}  // namespace engine
