// Whole-index images: every tag's entries collected, sorted and laid out as one file.
#include "engine/MdxImpl.h"

#include "platform/DebugCheck.h"

#include <algorithm>
#include <cstring>

namespace engine {

using namespace mdx;

namespace {

// Blocks of a tag's tree: its leaves (at least one, for an empty tag), then each branch
// level up to a single root.
std::uint32_t leavesFor(std::size_t entries, std::uint32_t perLeaf) {
    return static_cast<std::uint32_t>(std::max<std::size_t>(1, (entries + perLeaf - 1) / perLeaf));
}

// Branch blocks of each level above `leaves` pages, from the lowest up.
std::vector<std::uint32_t> branchLevels(std::uint32_t leaves, std::uint32_t maxItems) {
    std::vector<std::uint32_t> levels;
    const std::uint32_t fan = maxItems + 1;
    for (std::uint32_t pages = leaves; pages > 1;) {
        pages = (pages + fan - 1) / fan;
        levels.push_back(pages);
    }
    return levels;
}

// The eight bytes at p as one big-endian number: the order memcmp gives them.
std::uint64_t bigEndian8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// Sorts on the prefix: a radix sort (stable, so equal prefixes keep record order), one
// pass per byte that is not the same in every entry; `tmp` is scratch of the same size.
void radixSort(BulkVector<Mdx::Impl::SortItem>& es, BulkVector<Mdx::Impl::SortItem>& tmp) {
    if (es.size() < 2) return;
    std::vector<std::size_t> counts(8 * 256, 0);
    for (const auto& e : es)
        for (int b = 0; b < 8; ++b) ++counts[static_cast<std::size_t>(b) * 256 + ((e.prefix >> (8 * b)) & 0xFF)];
    auto* from = es.data();
    auto* to = tmp.data();
    for (int b = 0; b < 8; ++b) {
        std::size_t* c = &counts[static_cast<std::size_t>(b) * 256];
        if (c[(from[0].prefix >> (8 * b)) & 0xFF] == es.size()) continue;
        std::size_t at = 0;
        for (int v = 0; v < 256; ++v) {
            const std::size_t n = c[v];
            c[v] = at;
            at += n;
        }
        for (std::size_t i = 0, n = es.size(); i < n; ++i) to[c[(from[i].prefix >> (8 * b)) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != es.data()) std::memcpy(es.data(), from, es.size() * sizeof(Mdx::Impl::SortItem));
}

// Blocks go out through one buffer of kStage bytes, each write a run of whole blocks in
// file order.
class Stage {
public:
    static constexpr std::size_t kStage = 256 * 1024;
    Stage(int fd, std::uint64_t at) : fd_(fd), buf_(kStage), written_(at) {}
    // Room for `bytes` more at the end of the file written so far.
    char* take(std::size_t bytes) {
        if (used_ + bytes > buf_.size() && !flush()) return nullptr;
        char* p = buf_.data() + used_;
        used_ += bytes;
        return p;
    }
    bool flush() {
        if (used_ == 0) return ok_;
        if (ok_ && !pwriteAll(fd_, buf_.data(), used_, written_)) ok_ = false;
        written_ += used_;
        used_ = 0;
        return ok_;
    }
    std::uint64_t written() const { return written_ + used_; }

private:
    int fd_;
    std::vector<char> buf_;
    std::size_t used_ = 0;
    std::uint64_t written_;
    bool ok_ = true;
};

}  // namespace

int Mdx::Impl::writeIndex(std::vector<TagState>& tags, const RecordSource& records, std::string_view baseName,
                          std::uint32_t counter, int fd, char* header, std::uint64_t* size) {
    std::vector<char> hdr(kHeaderBytes, '\0');
    hdr[0] = 2;
    todayYmd(&hdr[1]);
    std::string base(baseName.substr(0, 16));
    std::memcpy(&hdr[4], base.data(), base.size());
    put16(&hdr[20], kBlockPages);
    put16(&hdr[22], kBlock);
    hdr[24] = 1;
    hdr[25] = 48;
    hdr[26] = static_cast<char>(kTagEntry);
    put16(&hdr[28], static_cast<std::uint16_t>(tags.size()));
    todayYmd(&hdr[44]);
    put32(&hdr[kCounterOffset], counter);
    std::memcpy(&hdr[kRowsMarkOffset], kRowsMark, 4);

    // One set of arrays for every tag, with room for every row of the longest key (the
    // count is a hint; the arrays still grow past it).
    const std::size_t rowsHint = std::min<std::size_t>(self.options_.context.recCount, 1u << 26);
    std::size_t widest = 0;
    for (const auto& t : tags) widest = std::max<std::size_t>(widest, t.info.keyLength);
    BulkVector<char> keys;
    BulkVector<SortItem> es, tmp;
    if (!tags.empty()) {
        keys.reserve(rowsHint * widest);
        es.reserve(rowsHint);
    }
    std::uint32_t rowsSeen = 0;
    if (tags.empty() && records) {
        int rc = records([&](std::uint32_t recno, const char*) {
            rowsSeen = std::max(rowsSeen, recno);
            return 0;
        });
        if (rc) return rc;
    }
    Stage out(fd, kHeaderBytes);
    static const char kNoKey[keys::kMaxCharKeyLength + 8] = {};
    std::uint32_t page = kHeaderPages;
    std::string key;
    for (std::size_t ti = 0; ti < tags.size(); ++ti) {
        TagState& t = tags[ti];
        const std::uint32_t kl = t.info.keyLength;
        keys.clear();
        es.clear();
        if (records) {
            int rc = records([&](std::uint32_t recno, const char* rec) -> int {
                rowsSeen = std::max(rowsSeen, recno);
                const auto at = static_cast<std::uint32_t>(es.size());
                const char* k;
                if (t.plainCharField >= 0 && !t.filter) {
                    // The key is the field's bytes: straight from the row.
                    k = rec + self.layout_.field(static_cast<std::size_t>(t.plainCharField)).offset;
                } else {
                    bool in = false;
                    int r = keyFor(t, recno, rec, &key, &in);
                    if (r) return r;
                    if (!in) return 0;
                    if (key.size() < kl) key.resize(kl, ' ');
                    k = key.data();
                }
                keys.insert(keys.end(), k, k + kl);
                std::uint64_t prefix = t.info.keyType == 'C' && kl >= 8 ? bigEndian8(k) : sortPrefix(t, k);
                if (t.info.desc.descending) prefix = ~prefix;
                es.push_back(SortItem{prefix, at, recno});
                return 0;
            });
            if (rc) return rc;
        }
        if (tmp.size() < es.size()) {
            tmp.clear();
            tmp.shrink_to_fit();
            tmp.resize(es.size());
        }
        radixSort(es, tmp);
        // Each run of equal prefixes in full entry order.
        const char* arena = keys.data();
        auto keyOf = [&](const SortItem& e) { return arena + static_cast<std::size_t>(e.at) * kl; };
        for (std::size_t i = 0; i < es.size();) {
            std::size_t j = i + 1;
            while (j < es.size() && es[j].prefix == es[i].prefix) ++j;
            if (j - i > 1)
                std::sort(es.begin() + static_cast<std::ptrdiff_t>(i), es.begin() + static_cast<std::ptrdiff_t>(j),
                          [&](const SortItem& a, const SortItem& b) {
                              Target tb{keyOf(b), kl, b.recno, true};
                              return cmpEntry(t, keyOf(a), a.recno, tb) < 0;
                          });
            i = j;
        }
        if (t.info.desc.unique) {
            // The lowest record number of each key stays.
            auto last = std::unique(es.begin(), es.end(), [&](const SortItem& a, const SortItem& b) {
                Target tb{keyOf(b), kl, 0, false};
                return cmpKey(t, keyOf(a), tb) == 0;
            });
            es.erase(last, es.end());
        }

        // The tag's place: its header block, then the leaves, then the branch levels up
        // to the root, the last block of the tree.
        const std::uint32_t headerPage = page;
        const std::uint32_t leaves = leavesFor(es.size(), t.maxItems);
        const std::vector<std::uint32_t> levels = branchLevels(leaves, t.maxItems);
        std::uint32_t blocks = leaves;
        for (std::uint32_t n : levels) blocks += n;
        t.root = headerPage + kBlockPages * blocks;
        t.info.headerPage = headerPage;
        page += kBlockPages * (1 + blocks);

        unsigned char fmt = 0;
        if (t.info.desc.descending) fmt |= kFmtDescending;
        if (t.info.desc.unique) fmt |= kFmtUnique;
        if (t.key->fieldsUsed().size() == 1 && self.layout_.find(t.info.desc.keyExpr) >= 0) fmt |= kFmtField;
        char* e = &hdr[kTagTable + ti * kTagEntry];
        put32(e, headerPage);
        std::memcpy(e + 4, t.info.desc.name.data(), t.info.desc.name.size());
        e[15] = static_cast<char>(fmt);
        e[20] = t.info.keyType;

        // Tag header block.
        char* th = out.take(kBlock);
        if (!th) return kMdxErrIo;
        std::memset(th, 0, kBlock);
        put32(th, t.root);
        th[8] = static_cast<char>(fmt);
        th[9] = t.info.keyType;
        put16(th + 12, static_cast<std::uint16_t>(t.info.keyLength));
        put16(th + 14, static_cast<std::uint16_t>(t.maxItems));
        put16(th + 18, static_cast<std::uint16_t>(t.itemLength));
        th[23] = t.info.desc.unique ? static_cast<char>(kFmtUnique) : 0;
        std::memcpy(th + kExprOffset, t.info.desc.keyExpr.data(), t.info.desc.keyExpr.size());
        if (!t.info.desc.filterExpr.empty()) {
            th[kFilterFlagOffset] = 1;
            std::memcpy(th + kFilterOffset, t.info.desc.filterExpr.data(), t.info.desc.filterExpr.size());
        }
        // Leaves, filled up; the last key of each for the level above.
        const std::size_t per = t.maxItems;
        std::vector<const char*> lastKeys;
        lastKeys.reserve(leaves);
        for (std::uint32_t leaf = 0; leaf < leaves; ++leaf) {
            const std::size_t i = static_cast<std::size_t>(leaf) * per;
            const std::size_t end = std::min(es.size(), i + per);
            char* p = out.take(kBlock);
            if (!p) return kMdxErrIo;
            put32(p, static_cast<std::uint32_t>(end - i));
            put32(p + 4, 0);
            char* it = p + kItemsOffset;
            for (std::size_t j = i; j < end; ++j, it += t.itemLength) {
                // The keys lie in record order, the entries in key order: fetch ahead.
                if (j + 16 < es.size()) __builtin_prefetch(keyOf(es[j + 16]));
                // The prefix sort and the runs' sort together put every entry after the one
                // before it, in the order the tree's searches compare in.
                TESS_DEBUG_CHECK(j == 0 || cmpEntry(t, keyOf(es[j - 1]), es[j - 1].recno,
                                                    Target{keyOf(es[j]), kl, es[j].recno, true}) < 0);
                put32(it, es[j].recno);
                std::memcpy(it + 4, keyOf(es[j]), kl);
                std::memset(it + 4 + kl, 0, t.itemLength - 4 - kl);  // the item's padding
            }
            std::memset(it, 0, static_cast<std::size_t>(p + kBlock - it));
            lastKeys.push_back(end > i ? keyOf(es[end - 1]) : kNoKey);
        }
        // Branch levels, children spread evenly; each level's blocks follow the one below.
        std::uint32_t firstChild = headerPage + kBlockPages;
        std::uint32_t children = leaves;
        for (std::uint32_t groups : levels) {
            const std::uint32_t firstHere = firstChild + kBlockPages * children;
            std::vector<const char*> upKeys;
            upKeys.reserve(groups);
            std::size_t start = 0;
            for (std::uint32_t g = 0; g < groups; ++g) {
                const std::size_t n = children / groups + (g < children % groups ? 1 : 0);
                // Every branch has a child and room for all of them, and its children are
                // blocks of the level just written.
                TESS_DEBUG_CHECK(n >= 1 && n <= t.maxItems + std::size_t{1} && start + n <= children);
                char* p = out.take(kBlock);
                if (!p) return kMdxErrIo;
                std::memset(p, 0, kBlock);
                put32(p, static_cast<std::uint32_t>(n - 1));
                for (std::size_t j = 0; j + 1 < n; ++j) {
                    char* it = p + kItemsOffset + j * t.itemLength;
                    put32(it, firstChild + kBlockPages * static_cast<std::uint32_t>(start + j));
                    std::memcpy(it + 4, lastKeys[start + j], kl);
                }
                put32(p + kItemsOffset + (n - 1) * t.itemLength,
                      firstChild + kBlockPages * static_cast<std::uint32_t>(start + n - 1));
                upKeys.push_back(lastKeys[start + n - 1]);
                start += n;
            }
            lastKeys = std::move(upKeys);
            firstChild = firstHere;
            children = groups;
        }
        // The levels narrow to one block, the root, which is the last of the tag's blocks.
        TESS_DEBUG_CHECK(children == 1 && firstChild == t.root && t.root + kBlockPages == page);
        // Each tag's blocks go out before the next tag's keys are built.
        if (!out.flush()) return kMdxErrIo;
    }
    put32(&hdr[kRowsOffset], rowsSeen);
    put32(&hdr[32], page);
    if (!out.flush() || out.written() != static_cast<std::uint64_t>(page) * kPage) return kMdxErrIo;
    if (!pwriteAll(fd, hdr.data(), hdr.size(), 0)) return kMdxErrIo;
    std::memcpy(header, hdr.data(), kHeaderFields);
    *size = out.written();
    return 0;
}

}  // namespace engine
