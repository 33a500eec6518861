/*
 * Reads, checks, builds and patches the header of a dBASE table through a raw file descriptor.
 * parseDbfHeader checks the 32-byte prefix and each 32-byte field descriptor, gives each field a
 * running offset, and refuses a record count that the file's size cannot hold; readDbfHeader reads
 * the header bytes and the size for it. readDbfHeaderFacts reads only the 12-byte prefix, and
 * dbfDeletedRecordsPastCount and repairRecordCount use those facts to find and patch a count that
 * disagrees with the file. buildDbfHeader and buildHeaderPrefix go the other way, stamping the
 * local date of today.
 */
#include "engine/Dbf.h"

#include "engine/Bytes.h"
#include "engine/ResultCodes.h"

#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

// A letter may appear anywhere in a name; digits and the underscore only after the first byte.
bool isNameChar(char c, bool first) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    if (first) return false;
    return (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// For N and F, decimals need two more bytes of length than their count: len 5 allows dec 3 (3 + 2
// = 5), but dec 4 gives 6 > 5 and is refused. C must have no decimals. D, L, M, B and G accept
// only their one fixed length.
int checkFieldDesc(const std::string& name, char type, unsigned len, unsigned dec) {
    if (name.empty() || name.size() > 10) return e4fieldName;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (!isNameChar(name[i], i == 0)) return e4fieldName;
    switch (type) {
        case 'C':
            if (len < 1 || len > 254 || dec != 0) return e4fieldLen;
            break;
        case 'N':
        case 'F':
            if (len < 1 || len > 20) return e4fieldLen;
            if (dec > 0 && (dec > 18 || dec + 2 > len)) return e4fieldLen;
            break;
        case 'D':
            if (len != 8) return e4fieldLen;
            break;
        case 'L':
            if (len != 1) return e4fieldLen;
            break;
        case 'M':
        case 'B':
        case 'G':
            if (len != 10) return e4fieldLen;
            break;
        default:
            return e4fieldType;
    }
    return 0;
}

int parseDbfHeader(const std::vector<std::uint8_t>& b, std::uint64_t fileSize, DbfHeader& out) {
    if (b.size() < 32) return e4data;
    DbfHeader h;
    h.version = b[0];
    // dBASE III/IV tables with or without memo; anything else is not ours to read.
    if ((h.version & 0x07) != 0x03 && (h.version & 0x07) != 0x04) return e4data;
    h.updated[0] = b[1];
    h.updated[1] = b[2];
    h.updated[2] = b[3];
    h.recordCount = get32(&b[4]);
    h.headerLength = get16(&b[8]);
    h.recordLength = get16(&b[10]);
    h.productionIndex = b[28] == 1;
    h.language = b[29];
    // 65 is the 32-byte prefix plus one 32-byte descriptor plus the 0x0D terminator, which is the
    // smallest header with a field. A record length of 2 is the deletion flag plus one byte.
    if (h.headerLength < 65 || h.recordLength < 2) return e4data;
    if (b.size() < h.headerLength) return e4data;
    // Offsets start at 1 because byte 0 of every record is the deletion flag.
    std::uint32_t offset = 1;
    std::size_t pos = 32;
    for (;;) {
        if (pos >= h.headerLength) return e4data;  // no terminator inside the header
        if (b[pos] == 0x0D) break;
        if (pos + 32 > h.headerLength) return e4data;
        const std::uint8_t* d = &b[pos];
        std::string name;
        // The name runs up to 11 bytes or the first NUL; trailing blanks are then dropped.
        for (int i = 0; i < 11 && d[i] != 0; ++i) name.push_back(static_cast<char>(d[i]));
        while (!name.empty() && name.back() == ' ') name.pop_back();
        FieldDesc f;
        f.name = name;
        f.type = static_cast<char>(d[11]);
        f.length = d[16];
        f.decimals = d[17];
        if (f.type == 'C' && f.length == 0) return e4data;
        if (name.empty() || f.length == 0) return e4data;
        switch (f.type) {
            case 'C':
            case 'N':
            case 'F':
            case 'D':
            case 'L':
            case 'M':
            case 'B':
            case 'G':
                break;
            default:
                return e4data;
        }
        if ((f.type == 'M' || f.type == 'B' || f.type == 'G') && f.length != 10) return e4data;
        if (f.type == 'D' && f.length != 8) return e4data;
        f.offset = offset;
        offset += f.length;
        // Fields must fit inside the declared record length. They may end before it, and the
        // leftover bytes are simply not covered by any field.
        if (offset > h.recordLength) return e4data;
        h.layout.addFieldAt(std::move(f));
        if (h.layout.fieldCount() > 1024) return e4data;
        pos += 32;
    }
    if (h.layout.fieldCount() == 0) return e4data;
    h.layout.setRecordLength(h.recordLength);
    // Every counted record must be in the file (the end-of-file byte is optional).
    if (fileSize < h.headerLength) return e4data;
    // Integer division counts whole records only, so the optional 0x1A adds nothing. For example,
    // a size of 1000 with a header of 97 and records of 100 gives room 9, and a count of 10 is
    // refused.
    const std::uint64_t room = (fileSize - h.headerLength) / h.recordLength;
    if (h.recordCount > room) return e4data;
    out = std::move(h);
    return 0;
}

// The loop repeats until the 32-byte prefix is in, retrying on EINTR; an end of file or an error
// before that gives e4data. A single pread may bring more than the header, so the buffer is cut
// back to the header length before parsing.
int readDbfHeader(int fd, DbfHeader& out) {
    // One read brings the prefix and the field descriptors of any usual table; a longer
    // header is read on from where that read stopped.
    constexpr std::size_t kFirstRead = 4096;
    std::vector<std::uint8_t> b(kFirstRead);
    std::size_t got = 0;
    while (got < 32) {
        const ssize_t n = ::pread(fd, b.data() + got, kFirstRead - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return e4data;
        got += static_cast<std::size_t>(n);
    }
    const std::uint16_t hl = get16(&b[8]);
    if (hl < 65) return e4data;
    if (got < hl) {
        b.resize(hl);
        if (!preadAll(fd, b.data() + got, hl - got, got)) return e4data;
    }
    b.resize(hl);
    // The size after the header: another handle appends the record before it counts it,
    // so a count read first always fits the size read afterwards.
    struct stat st {};
    if (statFile(fd, &st) != 0) return e4read;
    return parseDbfHeader(b, static_cast<std::uint64_t>(st.st_size), out);
}

// For example, a size of 1000, a header of 97 and records of 100 give 9. A size at or below the
// header length gives 0.
std::uint64_t DbfHeaderFacts::recordsInFile() const {
    if (recordLength == 0 || fileSize <= headerLength) return 0;
    return (fileSize - headerLength) / recordLength;
}

// The facts are those of the file on the disk (preadDisk, fstat), read through a descriptor of
// the caller's own: not through this thread's write transaction, whose pending writes a second
// descriptor of the same file would otherwise see in its size but not in its bytes.
int readDbfHeaderFacts(int fd, DbfHeaderFacts& out) {
    // Only the first 12 bytes are read, so a damaged descriptor area cannot stop a count repair. A
    // short file gives e4data, while a failed read gives e4read.
    std::uint8_t h[12];
    std::size_t got = 0;
    while (got < sizeof h) {
        const ssize_t n = ::pread(fd, h + got, sizeof h - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return e4read;
        if (n == 0) return e4data;
        got += static_cast<std::size_t>(n);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return e4read;
    out.recordCount = get32(&h[4]);
    out.headerLength = get16(&h[8]);
    out.recordLength = get16(&h[10]);
    out.fileSize = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

// Records are numbered from 1, and record n's flag sits at headerLength + (n - 1) * recordLength.
// The answer is false when there is no record past the count, when any such record lacks '*', or
// when a read fails.
bool dbfDeletedRecordsPastCount(int fd, const DbfHeaderFacts& facts) {
    const std::uint64_t records = facts.recordsInFile();
    if (records <= facts.recordCount) return false;
    for (std::uint64_t rec = facts.recordCount + 1; rec <= records; ++rec) {
        char flag = 0;
        if (!preadDisk(fd, &flag, 1, facts.headerLength + (rec - 1) * facts.recordLength)) return false;
        if (flag != '*') return false;
    }
    return true;
}

bool dbfMarksProductionIndex(int fd) {
    std::uint8_t flag = 0;
    return preadDisk(fd, &flag, 1, 28) && flag == 1;
}

// The file is cut only when more than one byte follows `end`: truncating to `end` and writing 0x1A
// there leaves the file at end + 1 bytes. The cut happens before the count is written. The count
// goes little-endian into bytes 4-7 whether or not a cut was needed.
bool repairRecordCount(int fd, std::uint32_t count, std::uint64_t end, std::uint64_t fileSize) {
    if (fileSize > end + 1) {
        const char eof = 0x1A;
        if (::ftruncate(fd, static_cast<off_t>(end)) != 0 || ::pwrite(fd, &eof, 1, static_cast<off_t>(end)) != 1)
            return false;
    }
    const unsigned char b[4] = {static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
                                static_cast<unsigned char>(count >> 16), static_cast<unsigned char>(count >> 24)};
    return ::pwrite(fd, b, 4, 4) == 4;
}

// The year byte is years since 1900 modulo 256, and the month is shifted from 0-based to 1-based.
void buildHeaderPrefix(const DbfHeader& h, std::uint8_t out[12]) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    out[0] = h.version;
    out[1] = static_cast<std::uint8_t>(tm.tm_year % 256);
    out[2] = static_cast<std::uint8_t>(tm.tm_mon + 1);
    out[3] = static_cast<std::uint8_t>(tm.tm_mday);
    put32(out + 4, h.recordCount);
    put16(out + 8, h.headerLength);
    put16(out + 10, h.recordLength);
}

std::vector<std::uint8_t> buildDbfHeader(const DbfHeader& h) {
    // The buffer is zero-filled, so name padding, reserved descriptor bytes and the index flag at
    // 31 stay 0.
    std::vector<std::uint8_t> b(32 + 32 * h.layout.fieldCount() + 1, 0);
    buildHeaderPrefix(h, b.data());
    b[28] = h.productionIndex ? 1 : 0;
    b[29] = h.language;
    std::size_t pos = 32;
    for (const auto& f : h.layout.fields()) {
        // Names are cut to 10 bytes, so byte 10 of each descriptor is always a NUL.
        for (std::size_t i = 0; i < f.name.size() && i < 10; ++i) b[pos + i] = static_cast<std::uint8_t>(f.name[i]);
        b[pos + 11] = static_cast<std::uint8_t>(f.type);
        b[pos + 16] = static_cast<std::uint8_t>(f.length);
        b[pos + 17] = static_cast<std::uint8_t>(f.decimals);
        pos += 32;
    }
    b[pos] = 0x0D;
    return b;
}

}  // namespace engine
