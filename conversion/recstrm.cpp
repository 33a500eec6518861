/*
 * Reads fixed-size records from a file held open read-only, at a byte position the stream keeps
 * itself. SeekRecord turns a 1-based record number into that position, ReadRecord reads one record
 * there and moves on, and PeekRecord puts the position back afterwards. Failures of open, stat and
 * read throw ERecordStreamError.
 */
#include "conversion/recstrm.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "platform/HeldFile.h"
#include "platform/AgencyFiles.h"
#include "platform/Paths.h"

TRecordStream::TRecordStream(const std::string& FileName, int RecordSize) : FRecordSize(RecordSize) {
    // No link, pipe or device is read as a record file, and the open cannot stall.
    std::string error;
    FHandle.Reset(SafeOpenFile(LocatePath(FileName), kOpenRead, &error));
    if (!FHandle.Valid()) throw ERecordStreamError(error);
}

TRecordStream::~TRecordStream() = default;

int64_t TRecordStream::Size() const {
    struct stat st {};
    // fstat is called on the open handle each time, so the size follows the file as it is now.
    if (::fstat(FHandle.Get(), &st) != 0) throw ERecordStreamError(std::string("Stream size: ") + std::strerror(errno));
    return st.st_size;
}

void TRecordStream::SeekRecord(int64_t n) {
    if (n <= 0) throw ERecordStreamError("Cannot go beyond beginning of file.");
    // For example, record size 804 and n = 3 give byte 1608.
    FPosition = static_cast<int64_t>(FRecordSize) * (n - 1);
}

int TRecordStream::ReadRecord(void* Buffer) {
    auto* out = static_cast<char*>(Buffer);
    int got = 0;
    // Short reads are repeated until a whole record arrives, a read returns 0 at end of file, or a
    // read fails.
    while (got < FRecordSize) {
        ssize_t r = ReadHeldAt(FHandle.Get(), out + got, static_cast<size_t>(FRecordSize - got),
                               static_cast<std::uint64_t>(FPosition + got));
        if (r < 0) {
            if (errno == EINTR) continue;
            throw ERecordStreamError(std::string("Stream read error: ") + std::strerror(errno));
        }
        if (r == 0) break;
        got += static_cast<int>(r);
    }
    if (got < FRecordSize) std::memset(out + got, 0, static_cast<size_t>(FRecordSize - got));
    // The position moves by the bytes actually read. With size 804 and a 2000-byte file, record 3
    // reads 392 bytes, 412 are zero-filled, and the position ends at 2000.
    FPosition += got;
    return got;
}

int TRecordStream::PeekRecord(void* Buffer) {
    // If ReadRecord throws, it has not yet moved the position, so nothing needs restoring.
    int64_t keep = FPosition;
    int got = ReadRecord(Buffer);
    FPosition = keep;
    return got;
}
