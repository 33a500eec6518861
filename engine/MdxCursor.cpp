// Cursors over one tag of an index.
#include "engine/MdxImpl.h"

#include "platform/DebugCheck.h"

#include <string>
#include <utility>
#include <vector>

namespace engine {

using namespace mdx;

// The cursor keeps a pointer to the index, not a copy, so the index must outlive it. The tag
// number is checked on every operation rather than here, so an out-of-range tag makes each call
// return kMdxErrTagNotFound.
MdxCursor::MdxCursor(Mdx& index, int tag) : index_(&index), tag_(tag) {}

// The cursor's operations share this frame: lock shared, check the tag, run, unlock.
// The first run is optimistic (see Impl::acquire); a second runs under the shared lock.
#define MDX_CURSOR_OP(...)                                                        \
    Mdx::Impl& im = *index_->impl_;                                               \
    for (int attempt = 0;; ++attempt) {                                           \
        int lrc = im.acquire(false, attempt == 0);                                \
        if (lrc) return lrc;                                                      \
        int result;                                                               \
        if (tag_ < 0 || static_cast<std::size_t>(tag_) >= index_->tags_.size()) { \
            result = kMdxErrTagNotFound;                                          \
        } else {                                                                  \
            Mdx::TagState& t = index_->tags_[static_cast<std::size_t>(tag_)];     \
            result = [&]() -> int __VA_ARGS__();                                  \
        }                                                                         \
        result = im.release(result);                                              \
        if (result != kRetry || attempt > 0) return result;                       \
    }

namespace {

// Reads the entry the path ends on and copies its key and record number into the caller's strings,
// so the cursor keeps its position as values it can compare against later.
int settle(Mdx::Impl& im, const Mdx::TagState& t, std::vector<std::pair<std::uint32_t, std::uint32_t>>& path,
           std::string& key, std::uint32_t& recno) {
    const char* k;
    std::uint32_t r;
    int rc = im.entryAt(t, path, &k, &r);
    if (rc) return rc;
    // Entries carry no length of their own, so the stored key is always exactly keyLength bytes,
    // padding included.
    key.assign(k, t.info.keyLength);
    recno = r;
    return 0;
}

}  // namespace

// Turns the result of a walk into cursor state. Errors pass through unchanged, and kMdxEof marks
// the cursor as at the end. Otherwise the cursor stands on an entry and records the index's
// counter and generation, so that next and prev can tell whether the tree changed since.
int MdxCursor::land(Mdx::Impl& im, const Mdx::TagState& t, int walk) {
    if (walk < 0) return walk;
    if (walk == kMdxEof) {
        state_ = State::Eof;
        return kMdxEof;
    }
    int rc = settle(im, t, path_, key_, recno_);
    if (rc) return rc;
    state_ = State::On;
    counter_ = index_->counter_;
    generation_ = index_->generation_;
    return kMdxOk;
}

// Descends along the leftmost edge. normalizeForward then moves the path onto an entry, or reports
// kMdxEof when there is none.
int MdxCursor::first() {
    MDX_CURSOR_OP({
        path_.clear();
        int rc = im.descendEdge(t, path_, t.root, false);
        if (rc == 0) rc = im.normalizeForward(t, path_);
        return land(im, t, rc);
    })
}

// Descends along the rightmost edge. Only an empty rightmost leaf needs a step back to reach the
// last entry.
int MdxCursor::last() {
    MDX_CURSOR_OP({
        path_.clear();
        int rc = im.descendEdge(t, path_, t.root, true);
        if (rc) return rc;
        const char* b;
        rc = im.readBlock(t, path_.back().first, &b);
        if (rc) return rc;
        if (Mdx::Impl::count(b) == 0) {
            // The rightmost leaf is empty; stepping back before the first entry means
            // the tag is empty, which is the end here.
            rc = im.stepBackward(t, path_);
            // The end is reported as kMdxEof so that land marks the cursor Eof; prev turns that
            // result into kMdxBof.
            if (rc == kMdxBof) rc = kMdxEof;
        }
        return land(im, t, rc);
    })
}

// Pads the key to keyLength, with spaces for 'C' keys and zero bytes otherwise. Only character
// keys honour cmpLen, and 0 means the whole key. For example, with keyLength 10, key "AB" and
// cmpLen 2, the first entry starting with "AB" returns kMdxFound; a later entry returns kMdxAfter.
int MdxCursor::seek(std::string_view key, std::uint32_t cmpLen) {
    MDX_CURSOR_OP({
        std::string k(key);
        k.resize(t.info.keyLength, t.info.keyType == 'C' ? ' ' : '\0');
        std::uint32_t len = cmpLen == 0 ? t.info.keyLength : std::min(cmpLen, t.info.keyLength);
        if (t.info.keyType != 'C') len = t.info.keyLength;
        Mdx::Impl::Target tg{k.data(), len, 0, false};
        int rc = im.descend(t, tg, path_);
        if (rc == 0) rc = im.normalizeForward(t, path_);
        rc = land(im, t, rc);
        if (rc) return rc;
        return Mdx::Impl::cmpKey(t, key_.data(), tg) == 0 ? kMdxFound : kMdxAfter;
    })
}

// Compares the whole key and the record number, so this lands on one particular entry among equal
// keys. If that entry is absent, it lands on the one that would follow it.
int MdxCursor::seekEntry(std::string_view key, std::uint32_t recno) {
    MDX_CURSOR_OP({
        std::string k(key);
        k.resize(t.info.keyLength, t.info.keyType == 'C' ? ' ' : '\0');
        Mdx::Impl::Target tg{k.data(), t.info.keyLength, recno, true};
        int rc = im.descend(t, tg, path_);
        if (rc == 0) rc = im.normalizeForward(t, path_);
        rc = land(im, t, rc);
        if (rc) return rc;
        return Mdx::Impl::cmpEntry(t, key_.data(), recno_, tg) == 0 ? kMdxFound : kMdxAfter;
    })
}

// A cursor that stands nowhere yet starts from the first entry; one already at the end stays
// there.
int MdxCursor::next() {
    if (state_ == State::Eof) return kMdxEof;
    if (state_ != State::On) return first();
    MDX_CURSOR_OP({
        std::string prevKey = key_;
        std::uint32_t prevRec = recno_;
        Mdx::Impl::Target tg{prevKey.data(), t.info.keyLength, prevRec, true};
        int rc;
        bool advance = true;
        if (counter_ != index_->counter_ || generation_ != index_->generation_) {
            // The index changed: find our entry again (or the one that follows it).
            rc = im.descend(t, tg, path_);
            if (rc) return rc;
            rc = im.normalizeForward(t, path_);
            if (rc < 0) return rc;
            if (rc == kMdxEof) {
                state_ = State::Eof;
                return kMdxEof;
            }
            const char* k;
            std::uint32_t r;
            rc = im.entryAt(t, path_, &k, &r);
            if (rc) return rc;
            // The descent lands on the first entry not below ours. If that is ours, the cursor
            // still has to step past it. If ours was removed, the entry found is already the next
            // one.
            advance = Mdx::Impl::cmpEntry(t, k, r, tg) == 0;
        }
        if (advance) {
            // A cursor on an entry holds the path down to it (land only stands it on one
            // it reached).
            TESS_DEBUG_CHECK(!path_.empty());
            // Moves to the next item of the leaf. normalizeForward carries the path on to a
            // following leaf when this index runs past the end of the current one.
            ++path_.back().second;
            rc = im.normalizeForward(t, path_);
            if (rc < 0) return rc;
            if (rc == kMdxEof) {
                state_ = State::Eof;
                return kMdxEof;
            }
        }
        rc = settle(im, t, path_, key_, recno_);
        if (rc) return rc;
        // Entries only ever increase along a walk; anything else is a damaged tree.
        if (Mdx::Impl::cmpEntry(t, key_.data(), recno_, tg) <= 0) return kMdxErrCorrupt;
        counter_ = index_->counter_;
        generation_ = index_->generation_;
        return kMdxOk;
    })
}

// After the end, or before any positioning, the walk back starts from the last entry. An empty tag
// has none, so the cursor reports kMdxBof.
int MdxCursor::prev() {
    if (state_ == State::Bof) return kMdxBof;
    if (state_ == State::Eof || state_ == State::None) {
        int rc = last();
        if (rc == kMdxEof) {
            state_ = State::Bof;
            return kMdxBof;
        }
        return rc;
    }
    MDX_CURSOR_OP({
        std::string prevKey = key_;
        std::uint32_t prevRec = recno_;
        Mdx::Impl::Target tg{prevKey.data(), t.info.keyLength, prevRec, true};
        int rc;
        if (counter_ != index_->counter_ || generation_ != index_->generation_) {
            rc = im.descend(t, tg, path_);
            if (rc) return rc;
            // The path now stands on the first entry not below ours; one step back is
            // the entry before ours whether or not ours is still there.
        }
        rc = im.stepBackward(t, path_);
        if (rc < 0) return rc;
        if (rc == kMdxBof) {
            // Bof is sticky: later prev calls return kMdxBof at once without touching the index.
            state_ = State::Bof;
            return kMdxBof;
        }
        rc = settle(im, t, path_, key_, recno_);
        if (rc) return rc;
        if (Mdx::Impl::cmpEntry(t, key_.data(), recno_, tg) >= 0) return kMdxErrCorrupt;
        counter_ = index_->counter_;
        generation_ = index_->generation_;
        return kMdxOk;
    })
}

#undef MDX_CURSOR_OP

}  // namespace engine
