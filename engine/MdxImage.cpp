// Whole-index images: every tag's entries collected, sorted and laid out as one file.
#include "engine/MdxImpl.h"

#include <algorithm>
#include <cstring>

namespace engine {

using namespace mdx;

int Mdx::Impl::buildImage(std::vector<TagState>& tags, const RecordSource& records, std::string_view baseName,
                          std::uint32_t counter, BulkVector<char>* image) {
    struct Collected {
        BulkVector<char> keys;             // keyLength bytes per entry
        BulkVector<std::uint32_t> recnos;  // one per entry
    };
    std::vector<Collected> entries(tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i) {
        // Room for every row (the count is a hint; the arenas still grow past it).
        const std::size_t rows = std::min<std::size_t>(self.options_.context.recCount, 1u << 26);
        entries[i].keys.reserve(rows * tags[i].info.keyLength);
        entries[i].recnos.reserve(rows);
    }
    int rc = 0;
    std::uint32_t rowsSeen = 0;
    if (records) {
        std::string key;
        rc = records([&](std::uint32_t recno, const char* rec) -> int {
            rowsSeen = std::max(rowsSeen, recno);
            for (std::size_t i = 0; i < tags.size(); ++i) {
                if (tags[i].plainCharField >= 0 && !tags[i].filter) {
                    // The key is the field's bytes: straight from the row.
                    const FieldDesc& fd = self.layout_.field(static_cast<std::size_t>(tags[i].plainCharField));
                    entries[i].keys.insert(entries[i].keys.end(), rec + fd.offset, rec + fd.offset + fd.length);
                    entries[i].recnos.push_back(recno);
                    continue;
                }
                bool in = false;
                int r = keyFor(tags[i], recno, rec, &key, &in);
                if (r) return r;
                if (!in) continue;
                const std::size_t kl = tags[i].info.keyLength;
                Collected& c = entries[i];
                if (key.size() < kl) key.resize(kl, ' ');
                c.keys.insert(c.keys.end(), key.data(), key.data() + kl);
                c.recnos.push_back(recno);
            }
            return 0;
        });
        if (rc) return rc;
    }
    BulkVector<char> img(kHeaderBytes, '\0');
    {
        // Room for every block at once, so the image never moves while it grows.
        std::size_t blocks = 0;
        for (std::size_t ti = 0; ti < tags.size(); ++ti) {
            const std::size_t n = entries[ti].recnos.size();
            const std::size_t leaves = std::max<std::size_t>(1, (n + tags[ti].maxItems - 1) / tags[ti].maxItems);
            blocks += 2 + leaves + leaves / std::max<std::size_t>(1, tags[ti].maxItems) + kMaxDepth;
        }
        img.reserve(kHeaderBytes + blocks * kBlock);
    }
    img[0] = 2;
    todayYmd(&img[1]);
    std::string base(baseName.substr(0, 16));
    std::memcpy(&img[4], base.data(), base.size());
    put16(&img[20], kBlockPages);
    put16(&img[22], kBlock);
    img[24] = 1;
    img[25] = 48;
    img[26] = static_cast<char>(kTagEntry);
    put16(&img[28], static_cast<std::uint16_t>(tags.size()));
    todayYmd(&img[44]);
    put32(&img[kCounterOffset], counter);
    put32(&img[kRowsOffset], rowsSeen);
    std::memcpy(&img[kRowsMarkOffset], kRowsMark, 4);
    for (std::size_t ti = 0; ti < tags.size(); ++ti) {
        TagState& t = tags[ti];
        Collected& col = entries[ti];
        const std::uint32_t kl = t.info.keyLength;
        const bool desc = t.info.desc.descending;
        struct Item {
            std::uint64_t prefix;  // orders as the key does (see sortPrefix); ties compare whole
            std::uint32_t at;      // entry index in the arena
            std::uint32_t recno;
        };
        BulkVector<Item> es(col.recnos.size());
        for (std::size_t i = 0; i < es.size(); ++i)
            es[i] = Item{sortPrefix(t, &col.keys[i * kl]), static_cast<std::uint32_t>(i), col.recnos[i]};
        col.recnos.clear();
        col.recnos.shrink_to_fit();
        const char* arena = col.keys.data();
        auto keyOf = [&](const Item& e) { return arena + static_cast<std::size_t>(e.at) * kl; };
        // Radix sort on the prefix (stable, so equal prefixes keep record order), then
        // each run of equal prefixes in full entry order.
        if (desc)
            for (auto& e : es) e.prefix = ~e.prefix;
        if (!es.empty()) {
            // Every byte's counts in one pass; bytes that are the same in every key
            // (common in the high bytes) need no pass of their own.
            std::vector<std::size_t> counts(8 * 256, 0);
            for (const auto& e : es)
                for (int b = 0; b < 8; ++b)
                    ++counts[static_cast<std::size_t>(b) * 256 + ((e.prefix >> (8 * b)) & 0xFF)];
            BulkVector<Item> tmp;
            for (int b = 0; b < 8; ++b) {
                std::size_t* c = &counts[static_cast<std::size_t>(b) * 256];
                if (c[(es[0].prefix >> (8 * b)) & 0xFF] == es.size()) continue;
                if (tmp.empty()) tmp.resize(es.size());
                std::size_t at = 0;
                for (int v = 0; v < 256; ++v) {
                    const std::size_t n = c[v];
                    c[v] = at;
                    at += n;
                }
                for (const auto& e : es) tmp[c[(e.prefix >> (8 * b)) & 0xFF]++] = e;
                es.swap(tmp);
            }
        }
        for (std::size_t i = 0; i < es.size();) {
            std::size_t j = i + 1;
            while (j < es.size() && es[j].prefix == es[i].prefix) ++j;
            if (j - i > 1)
                std::sort(es.begin() + static_cast<std::ptrdiff_t>(i), es.begin() + static_cast<std::ptrdiff_t>(j),
                          [&](const Item& a, const Item& b) {
                              Target tb{keyOf(b), kl, b.recno, true};
                              return cmpEntry(t, keyOf(a), a.recno, tb) < 0;
                          });
            i = j;
        }
        if (t.info.desc.unique) {
            auto last = std::unique(es.begin(), es.end(), [&](const Item& a, const Item& b) {
                Target tb{keyOf(b), kl, 0, false};
                return cmpKey(t, keyOf(a), tb) == 0;
            });
            es.erase(last, es.end());
        }
        std::uint32_t headerPage = static_cast<std::uint32_t>(img.size() / kPage);
        t.info.headerPage = headerPage;
        img.resize(img.size() + kBlock, '\0');
        auto newBlock = [&]() {
            std::uint32_t page = static_cast<std::uint32_t>(img.size() / kPage);
            img.resize(img.size() + kBlock, '\0');
            return page;
        };
        std::vector<std::uint32_t> pages;
        std::vector<const char*> lastKeys;
        static const std::string kNoKey(256, '\0');
        // Leaves, filled up (one empty leaf for an empty tag).
        const std::size_t per = t.maxItems;
        for (std::size_t i = 0; i < es.size() || pages.empty(); i += per) {
            const std::size_t end = std::min(es.size(), i + per);
            const std::uint32_t page = newBlock();
            char* p = &img[static_cast<std::size_t>(page) * kPage];
            put32(p, static_cast<std::uint32_t>(end - i));
            for (std::size_t j = i; j < end; ++j) {
                // The keys lie in record order, the entries in key order: fetch ahead.
                if (j + 16 < es.size()) __builtin_prefetch(keyOf(es[j + 16]));
                char* it = p + kItemsOffset + (j - i) * t.itemLength;
                put32(it, es[j].recno);
                std::memcpy(it + 4, keyOf(es[j]), kl);
            }
            pages.push_back(page);
            lastKeys.push_back(end > i ? keyOf(es[end - 1]) : kNoKey.data());
            if (es.empty()) break;
        }
        // Branch levels, children spread evenly.
        while (pages.size() > 1) {
            const std::size_t fan = t.maxItems + 1;
            const std::size_t groups = (pages.size() + fan - 1) / fan;
            std::vector<std::uint32_t> upPages;
            std::vector<const char*> upKeys;
            std::size_t start = 0;
            for (std::size_t g = 0; g < groups; ++g) {
                const std::size_t size = pages.size() / groups + (g < pages.size() % groups ? 1 : 0);
                const std::uint32_t page = newBlock();
                char* p = &img[static_cast<std::size_t>(page) * kPage];
                put32(p, static_cast<std::uint32_t>(size - 1));
                for (std::size_t j = 0; j + 1 < size; ++j) {
                    char* it = p + kItemsOffset + j * t.itemLength;
                    put32(it, pages[start + j]);
                    std::memcpy(it + 4, lastKeys[start + j], kl);
                }
                put32(p + kItemsOffset + (size - 1) * t.itemLength, pages[start + size - 1]);
                upPages.push_back(page);
                upKeys.push_back(lastKeys[start + size - 1]);
                start += size;
            }
            pages = std::move(upPages);
            lastKeys = std::move(upKeys);
        }
        t.root = pages[0];
        // Tag header block.
        char* th = &img[static_cast<std::size_t>(headerPage) * kPage];
        put32(th, t.root);
        unsigned char fmt = 0;
        if (t.info.desc.descending) fmt |= kFmtDescending;
        if (t.info.desc.unique) fmt |= kFmtUnique;
        if (t.key->fieldsUsed().size() == 1 && self.layout_.find(t.info.desc.keyExpr) >= 0) fmt |= kFmtField;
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
        // Tag table entry.
        char* e = &img[kTagTable + ti * kTagEntry];
        put32(e, headerPage);
        std::memcpy(e + 4, t.info.desc.name.data(), t.info.desc.name.size());
        e[15] = static_cast<char>(fmt);
        e[20] = t.info.keyType;
    }
    put32(&img[32], static_cast<std::uint32_t>(img.size() / kPage));
    *image = std::move(img);
    return 0;
}

}  // namespace engine
