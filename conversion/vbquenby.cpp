/*
 * Reads the old auto program's record files. The quenby helpers decode little-endian words and
 * Windows-1252 text from a record buffer. TVBQuenbyDB owns one TRecordStream per file kind; the
 * constructor and the Open methods check the file exists, may write a blank one through
 * CreateBlank, then open the stream. LoadChain walks customer records through their NextRecord
 * word into FChain, and ReadChainRecord reads from whatever the last LoadChain collected.
 */
#include "conversion/vbquenby.h"

#include <vector>

#include "platform/CodePage.h"
#include "platform/FileWrite.h"
#include "platform/Paths.h"

namespace quenby {

int16_t Word(const uint8_t* Rec, int Offset) {
    // The low byte comes first. The uint16 then int16 casts make bytes 0xFE 0xFF read as -2.
    return static_cast<int16_t>(static_cast<uint16_t>(Rec[Offset] | (Rec[Offset + 1] << 8)));
}

std::string Text(const uint8_t* Rec, int Offset, int Size) {
    std::string_view raw(reinterpret_cast<const char*>(Rec + Offset), static_cast<size_t>(Size));
    // Bytes after the first zero are dropped, while trailing spaces stay. A 15-byte field holding
    // VOLVO and then zeros gives five characters.
    auto z = raw.find('\0');
    if (z != std::string_view::npos) raw = raw.substr(0, z);
    return Cp1252ToUtf8(raw);
}

bool IsHeadRecord(const uint8_t* Rec, int64_t RecordNo) {
    // A nonzero status word means the record is not live, whatever its chain fields say.
    if (Word(Rec, cust::Status) != 0) return false;
    if (Word(Rec, cust::ChainKindApplies) == 1) {
        int kind = Word(Rec, cust::ChainKind);
        return kind == 1 || kind == 3;
    }
    // When unmarked, a record heads a chain if its link is 0 or 1 or points past its own number.
    // Record 7 linking to 9 is a head; record 12 linking to 7 is not.
    int next = Word(Rec, cust::NextRecord);
    return next <= 1 || next > RecordNo;
}

}  // namespace quenby

TVBQuenbyDB::TVBQuenbyDB(const std::string& CustomerFile, bool CreateIfMissing, const std::string& SecondFile)
    : FCustomerFile(CustomerFile), FSecondFile(SecondFile) {
    if (!FileExists(LocatePath(CustomerFile))) {
        if (!CreateIfMissing) throw EQuenbyDBError("Auto database " + CustomerFile + " does not exist.");
        CreateBlank(CustomerFile, quenby::CustomerRecordSize);
    }
    FCustomer = std::make_unique<TRecordStream>(CustomerFile, quenby::CustomerRecordSize);
    // The second file is optional: a missing one leaves FSecond null, with no error.
    if (!SecondFile.empty() && FileExists(LocatePath(SecondFile)))
        FSecond = std::make_unique<TRecordStream>(SecondFile, quenby::SecondRecordSize);
}

TVBQuenbyDB::~TVBQuenbyDB() = default;

void TVBQuenbyDB::CreateBlank(const std::string& FileName, int Size) {
    TFileReplacement out(NormalizePath(FileName));
    // The blank file is one record of zero bytes, committed through TFileReplacement. Any step
    // that fails throws.
    if (!out.IsOpen() || !out.Write(std::string(static_cast<size_t>(Size), '\0')) || !out.Commit())
        throw EQuenbyDBError("Cannot create file \"" + FileName + "\".");
}

void TVBQuenbyDB::OpenDriverFile(const std::string& FileName, bool CreateIfMissing) {
    // The old stream is dropped first, so a skipped open leaves no stream of the earlier file.
    FDriver.reset();
    FDriverFile = FileName;
    if (!FileExists(LocatePath(FileName))) {
        if (!CreateIfMissing) return;
        CreateBlank(FileName, quenby::DriverRecordSize);
    }
    FDriver = std::make_unique<TRecordStream>(FileName, quenby::DriverRecordSize);
}

void TVBQuenbyDB::OpenDriverIndex(const std::string& FileName, bool CreateIfMissing) {
    FIndex.reset();
    FIndexFile = FileName;
    if (!FileExists(LocatePath(FileName))) {
        if (!CreateIfMissing) return;
        CreateBlank(FileName, quenby::IndexRecordSize);
    }
    FIndex = std::make_unique<TRecordStream>(FileName, quenby::IndexRecordSize);
}

int TVBQuenbyDB::ReadRecordAt(TRecordStream& Stream, int64_t n, uint8_t* Buffer) {
    Stream.SeekRecord(n);
    return Stream.ReadRecord(Buffer);
}

int TVBQuenbyDB::LoadChain(int64_t Start) {
    // Slot 0 stays unused, and positions run 1 to FChainLength. Clearing every field here discards
    // the previous walk's state.
    FChain.fill(0);
    FChain[1] = Start;
    FChainLength = 1;
    FChainCut = false;
    FChainBrokenLink = 0;
    std::vector<uint8_t> rec(quenby::CustomerRecordSize);
    const int64_t records = FCustomer->RecordCount();
    for (;;) {
        const int64_t cur = FChain[static_cast<size_t>(FChainLength)];
        // A short read, past the end or of a partial tail, ends the chain at the current record.
        if (ReadRecordAt(*FCustomer, cur, rec.data()) < quenby::CustomerRecordSize) break;
        const int next = quenby::Word(rec.data(), quenby::cust::NextRecord);
        // A link to 0, to 1 or backwards ends the chain whole. Because each step must rise, loops
        // such as 7, 9, 12, 7 cannot repeat.
        if (next < 2 || next <= cur) break;
        if (next > records) {
            FChainBrokenLink = next;
            break;
        }
        // The limit is checked only when another valid link exists, so a chain of exactly 206
        // records ends uncut.
        if (FChainLength == quenby::MaxChain) {
            FChainCut = true;
            break;
        }
        FChain[static_cast<size_t>(++FChainLength)] = next;
    }
    return FChainLength;
}

int TVBQuenbyDB::ReadChainRecord(int k, uint8_t* Buffer) {
    if (k < 1 || k > FChainLength) return 0;
    int64_t n = FChain[static_cast<size_t>(k)];
    // Record numbers 0 and 1 are never read here, and the buffer stays as it was.
    if (n <= 1) return 0;
    return ReadRecordAt(*FCustomer, n, Buffer);
}
