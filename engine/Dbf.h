#pragma once
// The .dbf table file: its header, field descriptors and record area.
//
// Header (little-endian): byte 0 version (0x03 without memo, 0x8B with a dBASE IV memo
// file; 0x83 marks a dBASE III memo file), bytes 1-3 date of last update (YY-1900, MM,
// DD), 4-7 record count, 8-9 header length, 10-11 record length, 28 production index
// flag, 29 language driver. Then one 32-byte descriptor per field (name 0-10, type 11,
// length 16, decimals 17, production index field flag 31) and 0x0D. Records follow the
// header, each starting with the deletion flag (' ' or '*'); one 0x1A ends the file.
#include "engine/FileIo.h"
#include "engine/RecordLayout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct DbfHeader {
    std::uint8_t version = 0x03;
    std::uint8_t updated[3] = {0, 0, 0};  // date of last update: year - 1900, month, day
    std::uint32_t recordCount = 0;
    std::uint16_t headerLength = 0;
    std::uint16_t recordLength = 0;
    bool productionIndex = false;
    std::uint8_t language = 0;
    RecordLayout layout;
};

// Parses and checks the header bytes (`bytes` holds at least the whole header when the
// file is valid). `fileSize` is the size of the whole file. Returns 0 or e4data.
int parseDbfHeader(const std::vector<std::uint8_t>& bytes, std::uint64_t fileSize, DbfHeader& out);

// Reads the 32-byte prefix, then the whole header, from an open file and parses it.
int readDbfHeader(int fd, DbfHeader& out);

// Builds the header bytes (32 + 32 per field + 1) for a layout.
std::vector<std::uint8_t> buildDbfHeader(const DbfHeader& h);

// The 12-byte start of the header (version, date of today, count, lengths) for an update
// of the record count.
void buildHeaderPrefix(const DbfHeader& h, std::uint8_t out[12]);

// What the start of a table file's header says about its rows, read without checking the
// rest of the header (for finding and repairing a count that disagrees with the file), and
// the file's size.
struct DbfHeaderFacts {
    std::uint32_t recordCount = 0;
    std::uint16_t headerLength = 0;
    std::uint16_t recordLength = 0;
    std::uint64_t fileSize = 0;
    // The whole records the file's size holds after the header (0 for a record length of 0).
    std::uint64_t recordsInFile() const;
};

// Reads the facts of an open table file as they stand on the disk, also inside a write
// transaction of this thread (which a descriptor of the caller's own does not go through). 0; e4data when the file is too short to hold them;
// e4read, errno set, when a read fails.
int readDbfHeaderFacts(int fd, DbfHeaderFacts& out);

// Whether the file holds records past its header's count and every one of them is marked
// deleted (an append cut short after its record was written); false when a read fails.
bool dbfDeletedRecordsPastCount(int fd, const DbfHeaderFacts& facts);

// Whether the header of an open table file marks its production index as attached; false
// when the byte cannot be read.
bool dbfMarksProductionIndex(int fd);

// Repairs the record count of an open table file whose header disagrees with its size: writes
// `count` into bytes 4-7 and, when more than the end-of-file mark follows the last whole record
// (`end`, the header length plus `count` records), cuts the file there and puts the mark back, so
// that a reader that does not trust the count sees whole rows too. Nothing is synced. False with
// errno set when a write fails.
bool repairRecordCount(int fd, std::uint32_t count, std::uint64_t end, std::uint64_t fileSize);

// Checks one field description against the format's limits; 0 or a negative code.
int checkFieldDesc(const std::string& name, char type, unsigned len, unsigned dec);

}  // namespace engine
