#pragma once
// The old auto program's customer, driver index and driver files, read record by record.
// Every number in them is little-endian; text is fixed-width Windows-1252.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "conversion/recstrm.h"

namespace quenby {

constexpr int CustomerRecordSize = 804;
constexpr int SecondRecordSize = 101;
constexpr int DriverRecordSize = 184;
constexpr int IndexRecordSize = 18;
constexpr int MaxChain = 206;

// A signed 16-bit little-endian word at Offset.
int16_t Word(const uint8_t* Rec, int Offset);
// Size bytes at Offset as UTF-8, cut at the first zero byte; untrimmed.
std::string Text(const uint8_t* Rec, int Offset, int Size);
// The byte at Offset as a character ('\0' when zero).
inline char Char(const uint8_t* Rec, int Offset) { return static_cast<char>(Rec[Offset]); }

// A customer record opens a chain: live, and either marked as a chain start through the
// kind at 784/786, or (unmarked) linking forward or nowhere through 613.
bool IsHeadRecord(const uint8_t* Rec, int64_t RecordNo);

}  // namespace quenby

class EQuenbyDBError : public Exception {
public:
    using Exception::Exception;
};

class TVBQuenbyDB {
public:
    // The customer file must exist ("Auto database <name> does not exist." otherwise) unless
    // CreateIfMissing, which writes it with one blank record first. The second file is opened
    // when it exists. All files are opened read-only.
    TVBQuenbyDB(const std::string& CustomerFile, bool CreateIfMissing, const std::string& SecondFile = "");
    ~TVBQuenbyDB();

    // Each closes the file of its kind that was open; a missing file that may not be created
    // leaves none of that kind open.
    void OpenDriverFile(const std::string& FileName, bool CreateIfMissing);
    void OpenDriverIndex(const std::string& FileName, bool CreateIfMissing);

    TRecordStream* CustomerStream() const { return FCustomer.get(); }
    TRecordStream* SecondStream() const { return FSecond.get(); }
    TRecordStream* DriverStream() const { return FDriver.get(); }
    TRecordStream* IndexStream() const { return FIndex.get(); }

    // Collects the chain from record Start; returns its length (1 to 206).
    int LoadChain(int64_t Start);
    int ChainLength() const { return FChainLength; }
    int64_t ChainRecord(int k) const { return FChain[static_cast<size_t>(k)]; }
    // Reads the k-th record (1-based) of the last chain when its number is above 1; returns
    // the bytes read (0 when nothing was read and the buffer is unchanged).
    int ReadChainRecord(int k, uint8_t* Buffer);

    // Reads record n of a stream; the bytes read (0 past the end: buffer all zero).
    static int ReadRecordAt(TRecordStream& Stream, int64_t n, uint8_t* Buffer);

private:
    static void CreateBlank(const std::string& FileName, int Size);

    std::string FCustomerFile, FSecondFile, FDriverFile, FIndexFile;
    std::unique_ptr<TRecordStream> FCustomer, FSecond, FDriver, FIndex;
    std::array<int64_t, quenby::MaxChain + 1> FChain{};
    int FChainLength = 0;
};
