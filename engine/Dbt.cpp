/*
 * Keeps a table's memo notes in a file of fixed-size blocks, where each note is named by the
 * number of its first block. open is openLater followed by ready; openLater only records the path
 * and mode, and ready opens the file on first use, keeping the descriptor and the block size taken
 * from bytes 20-21 of the header. read understands two layouts: a block starting FF FF 08 followed
 * by a length, or plain text up to 0x1A. append takes a one-byte lock at kLockBase, writes the
 * note past every used block, then raises the next-free counter at offset 0 before unlocking.
 */
#include "engine/Dbt.h"

#include "engine/Bytes.h"
#include "engine/ResultCodes.h"
#include "engine/FileIo.h"
#include "engine/Locks.h"
#include "platform/DebugCheck.h"
#include "platform/SharedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace engine {

namespace {

// This limit applies both to lengths read from a file and to notes offered to append.
constexpr std::uint32_t kMaxMemo = 64u * 1024u * 1024u;  // refuse absurd lengths from bad files

}  // namespace

// `out` changes only on success, so on a failed open the caller's pointer keeps its old value.
int MemoFile::open(const std::string& path, bool readOnly, std::unique_ptr<MemoFile>& out) {
    std::unique_ptr<MemoFile> m = openLater(path, readOnly);
    if (int rc = m->ready(); rc < 0) return rc;
    out = std::move(m);
    return 0;
}

std::unique_ptr<MemoFile> MemoFile::openLater(const std::string& path, bool readOnly) {
    std::unique_ptr<MemoFile> m(new MemoFile());
    m->readOnly_ = readOnly;
    m->path_ = path;
    return m;
}

// Once the file is open, this returns 0 at once without reading the header again. A stored size of
// 0, one outside 64-32768, or one that is not a multiple of 64 falls back to 512; with dbase3_ set
// the size is always 512.
int MemoFile::ready() const {
    if (file_.isOpen()) return 0;
    FileHandle file(openFile(path_, readOnly_ ? O_RDONLY : O_RDWR));
    if (!file.isOpen()) return refusedOpen(errno) ? e4notFile : e4open;
    unsigned char hdr[32];
    if (!preadAll(file.get(), hdr, sizeof hdr, 0)) return e4memo;
    std::uint32_t bs = hdr[20] | (hdr[21] << 8);
    if (bs == 0) bs = 512;
    if (bs < 64 || bs > 32768 || bs % 64 != 0) bs = 512;  // dBASE III files leave this unset
    blockSize_ = dbase3_ ? 512 : bs;
    file_ = std::move(file);
    return 0;
}

int MemoFile::create(const std::string& path, std::string_view tableBaseName, bool sync) {
    // O_TRUNC empties any existing file at this path.
    FileHandle file(openFile(path, O_RDWR | O_CREAT | O_TRUNC, 0666));
    if (!file.isOpen()) return e4create;
    const int fd = file.get();
    ShareNewFile(fd, path);
    // The 512-byte header fills block 0 and sets the next free block to 1. It holds up to 8 bytes
    // of the table's base name at offset 8 and the block size 512 at bytes 20-21, so the first
    // note lands in block 1.
    unsigned char hdr[512] = {};
    put32(hdr, 1);
    for (size_t i = 0; i < 8 && i < tableBaseName.size(); ++i)
        hdr[8 + i] = static_cast<unsigned char>(tableBaseName[i]);
    hdr[16] = 0;
    hdr[20] = 512 & 0xFF;
    hdr[21] = 512 >> 8;
    bool ok = pwriteAll(fd, hdr, sizeof hdr, 0);
    if (ok && sync) ok = ::fsync(fd) == 0;
    return ok ? 0 : e4write;
}

// Block 0 means the row has no note, so the result is empty and the file is not opened. A failed
// open is reported as e4memo.
int MemoFile::read(std::uint32_t block, std::string& out) const {
    out.clear();
    if (block == 0) return 0;
    if (int rc = ready(); rc < 0) return rc == e4open ? e4memo : rc;
    struct stat st {};
    if (statFile(file_.get(), &st) != 0) return e4read;
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t start = static_cast<std::uint64_t>(block) * blockSize_;
    if (start >= size) return e4memo;
    unsigned char head[8] = {};
    const size_t headLen = static_cast<size_t>(std::min<std::uint64_t>(8, size - start));
    if (!preadAll(file_.get(), head, headLen, static_cast<off_t>(start))) return e4read;
    // The stored length includes the 8-byte head. For example, 20 means 12 bytes of text read from
    // start + 8. A length below 8, past the cap, or running past the file's end is refused.
    if (headLen == 8 && head[0] == 0xFF && head[1] == 0xFF && head[2] == 0x08) {
        std::uint32_t len = get32(head + 4);
        if (len < 8 || len - 8 > kMaxMemo || start + len > size) return e4memo;
        out.resize(len - 8);
        if (len > 8 && !preadAll(file_.get(), out.data(), len - 8, static_cast<off_t>(start + 8))) {
            out.clear();
            return e4read;
        }
        return 0;
    }
    // dBASE III memo: text up to the first 0x1A (or the end of the file).
    std::vector<char> buf(blockSize_);
    std::uint64_t pos = start;
    while (pos < size) {
        size_t n = static_cast<size_t>(std::min<std::uint64_t>(blockSize_, size - pos));
        if (!preadAll(file_.get(), buf.data(), n, static_cast<off_t>(pos))) {
            out.clear();
            return e4read;
        }
        const void* end = std::memchr(buf.data(), 0x1A, n);
        if (end) {
            out.append(buf.data(), static_cast<const char*>(end) - buf.data());
            return 0;
        }
        out.append(buf.data(), n);
        if (out.size() > kMaxMemo) {
            out.clear();
            return e4memo;
        }
        pos += n;
    }
    return 0;
}

// The header's block size is worked out again here, ignoring dbase3_, and the check looks at block
// 1: it must hold a block-note head with a length above 8.
bool MemoFile::holdsBlockNotes() const {
    if (ready() < 0) return false;
    unsigned char hdr[22];
    if (!preadAll(file_.get(), hdr, sizeof hdr, 0)) return false;
    std::uint32_t bs = hdr[20] | (hdr[21] << 8);
    if (bs < 64 || bs > 32768 || bs % 64 != 0) bs = 512;
    unsigned char head[8];
    if (!preadAll(file_.get(), head, sizeof head, bs)) return false;
    return head[0] == 0xFF && head[1] == 0xFF && head[2] == 0x08 && head[3] == 0x00 && get32(head + 4) > 8;
}

// Empty text returns block 0 without touching the file. With dbase3_ set, text containing 0x1A is
// refused, since a read would stop at that byte.
int MemoFile::append(std::string_view text, int attempts, std::uint32_t& block) {
    block = 0;
    if (text.empty()) return 0;
    if (readOnly_) return e4readOnly;
    if (refuseCode_ != 0) return refuseCode_;
    if (text.size() > kMaxMemo) return e4memo;
    if (dbase3_ && std::memchr(text.data(), 0x1A, text.size())) return e4value;
    if (int rc = ready(); rc < 0) return rc == e4open ? e4memo : rc;
    // Held only for one memo's append, whose holder waits for nothing meanwhile: a holder
    // the system paused is waited for, as an index's lock is.
    if (lockWithRetry(file_.get(), kLockBase, 1, true, std::max(attempts, kShortLockAttempts)) != LockResult::Ok)
        return r4locked;
    int rc = 0;
    unsigned char hdr[4];
    if (!preadAll(file_.get(), hdr, 4, 0)) {
        rc = e4memo;
    } else {
        std::uint32_t next = get32(hdr);
        struct stat st {};
        if (statFile(file_.get(), &st) != 0) {
            rc = e4read;
        } else {
            // Never hand out blocks that already hold data, even if the counter is behind.
            std::uint64_t endBlock = (static_cast<std::uint64_t>(st.st_size) + blockSize_ - 1) / blockSize_;
            if (next < 1) next = 1;
            if (next < endBlock) next = static_cast<std::uint32_t>(endBlock);
            const size_t head = dbase3_ ? 0 : 8;
            // The total is the head, the text and two end bytes. For example, 1000 bytes of text
            // with an 8-byte head gives 1010, which needs 2 blocks, written as 1024 bytes with
            // zero padding.
            const size_t total = head + text.size() + 2;
            const size_t blocks = (total + blockSize_ - 1) / blockSize_;
            std::vector<unsigned char> buf(blocks * blockSize_, 0);
            if (!dbase3_) {
                buf[0] = 0xFF;
                buf[1] = 0xFF;
                buf[2] = 0x08;
                buf[3] = 0x00;
                put32(buf.data() + 4, static_cast<std::uint32_t>(text.size() + 8));
            }
            // The memo goes into whole blocks of its own, past every block that holds data.
            TESS_DEBUG_CHECK(next >= 1 &&
                             static_cast<std::uint64_t>(next) * blockSize_ >= static_cast<std::uint64_t>(st.st_size));
            TESS_DEBUG_CHECK(blocks >= 1 && buf.size() >= total && buf.size() - total < blockSize_);
            std::memcpy(buf.data() + head, text.data(), text.size());
            const unsigned char end = dbase3_ ? 0x1A : 0x1F;
            buf[head + text.size()] = end;
            buf[head + text.size() + 1] = end;
            // Block numbers and the counter are 32-bit, so the new counter must still fit.
            if (static_cast<std::uint64_t>(next) + blocks > 0xFFFFFFFFull) {
                rc = e4memo;
            } else if (!pwriteAll(file_.get(), buf.data(), buf.size(), static_cast<off_t>(next) * blockSize_)) {
                rc = e4write;
            } else {
                // The counter is raised only after the note's blocks are written. If this write
                // fails, block stays 0 and the call reports e4write.
                put32(hdr, next + static_cast<std::uint32_t>(blocks));
                if (!pwriteAll(file_.get(), hdr, 4, 0))
                    rc = e4write;
                else
                    block = next;
            }
        }
    }
    unlockRange(file_.get(), kLockBase, 1);
    return rc;
}

}  // namespace engine
