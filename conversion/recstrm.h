#pragma once
// A file of fixed-length records, numbered from 1: record n starts at byte (n - 1) * size.
// The old auto program's files are only ever read here, so the stream opens its file
// read-only; a read that finds fewer bytes than a record (a short last record, or a
// position past the end) zero-fills the rest of the buffer, so no caller ever sees the
// bytes of a record read earlier.
#include <cstdint>
#include <string>

#include "platform/Exceptions.h"
#include "platform/FileWrite.h"

class ERecordStreamError : public Exception {
public:
    using Exception::Exception;
};

class TRecordStream {
public:
    // Opens an existing file for reading; ERecordStreamError when it cannot be opened.
    TRecordStream(const std::string& FileName, int RecordSize);
    virtual ~TRecordStream();
    TRecordStream(const TRecordStream&) = delete;
    TRecordStream& operator=(const TRecordStream&) = delete;

    virtual int RecordSize() const { return FRecordSize; }
    void SetRecordSize(int n) { FRecordSize = n; }

    int64_t Size() const;
    int64_t Position() const { return FPosition; }
    void SetPosition(int64_t Pos) { FPosition = Pos; }
    // Whole records in the file (a short last record is not counted).
    int64_t RecordCount() const { return Size() / FRecordSize; }

    int64_t CurrentRecord() const { return FPosition / FRecordSize + 1; }
    // "Cannot go beyond beginning of file." for n <= 0.
    void SeekRecord(int64_t n);
    // Reads one record at the position and moves on by the bytes read; returns them.
    int ReadRecord(void* Buffer);
    // Reads one record without moving.
    int PeekRecord(void* Buffer);

private:
    TOwnedFd FHandle;
    int FRecordSize;
    int64_t FPosition = 0;
};
