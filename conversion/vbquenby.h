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

// A field of a record: where it starts and how many bytes it spans.
struct TFieldPos {
    int Offset;
    int Size;
};

// The fields of a customer record that the conversion reads. The person, policy and
// driver-index fields are read from the head record of a chain; each record of the chain
// carries one vehicle (Town to HighTheft, and Vin).
namespace cust {
constexpr TFieldPos Status{0, 2};  // 0: a live record
constexpr TFieldPos FirstName{6, 15};
constexpr TFieldPos LastName{21, 15};
constexpr TFieldPos Street{36, 25};
constexpr TFieldPos City{61, 20};
constexpr TFieldPos State{81, 2};
constexpr TFieldPos Zip{83, 5};
constexpr TFieldPos Phone{92, 15};  // the empty mask is "(___) ___-____"
constexpr TFieldPos Licence{107, 25};
constexpr TFieldPos BirthDate{132, 8};
constexpr TFieldPos Remarks{140, 200};
constexpr TFieldPos PointsYear{340, 2};  // merit points count from 2006 on
constexpr TFieldPos ListCode{342, 2};
constexpr TFieldPos Town{344, 29};  // the city name before a "-"
constexpr TFieldPos OperatorClass{373, 2};
constexpr TFieldPos ModelYear{375, 2};
constexpr TFieldPos Make{378, 15};
constexpr TFieldPos Model{393, 40};
constexpr TFieldPos VehicleType{435, 2};
constexpr TFieldPos Cost{437, 7};
constexpr TFieldPos Cov33{449, 4};
constexpr TFieldPos Cov22{453, 10};
constexpr TFieldPos Cov2Limit{463, 5};
constexpr TFieldPos Cov35{468, 9};
constexpr TFieldPos Cov4Limit{477, 5};
constexpr TFieldPos Cov6{482, 5};
constexpr TFieldPos Cov39{487, 5};
constexpr TFieldPos Cov5{492, 5};
constexpr TFieldPos Rental{497, 16};       // "<per day> day to $<most>", coverage 14
constexpr TFieldPos SplitLimits{513, 16};  // coverage 19
constexpr TFieldPos Cov34{529, 9};
constexpr TFieldPos Cov37{538, 1};
constexpr TFieldPos MeritPoints{539, 2};
constexpr TFieldPos PassiveRestraints{542, 1};
constexpr TFieldPos Cov38{543, 1};
constexpr TFieldPos AntiTheft{544, 2};
constexpr TFieldPos Mileage{546, 1};
constexpr TFieldPos EngineSize{547, 1};
constexpr TFieldPos Effective{592, 10};
constexpr TFieldPos Expiration{602, 10};
constexpr TFieldPos NextRecord{613, 2};  // the chain's next record
constexpr TFieldPos HighTheft{621, 1};
constexpr TFieldPos PolicyNum{660, 20};
constexpr TFieldPos Vin{740, 17};
constexpr TFieldPos DriverIndex{772, 8};  // decimal text in its first 6 characters
constexpr TFieldPos ExtraRisk{780, 2};
constexpr TFieldPos ChainKind{784, 2};
constexpr TFieldPos ChainKindApplies{786, 2};
}  // namespace cust

// The fields of a driver record.
namespace drv {
constexpr TFieldPos FirstName{10, 15};
constexpr TFieldPos LastName{25, 15};
constexpr TFieldPos BirthDate{40, 10};
constexpr TFieldPos Gender{50, 1};
constexpr TFieldPos Licence{51, 25};
constexpr TFieldPos StateLicDate{76, 10};
constexpr TFieldPos FirstLicensed{88, 10};
constexpr TFieldPos Training{104, 1};
constexpr TFieldPos Shares{107, 12};  // six words: the share of vehicles 1 to 6
constexpr int ShareCount = 6;
}  // namespace drv

// The driver index record: eight words from offset 2, the customer's n-th driver's record
// number in DRIVERSn.DAT (0: none).
namespace drvindex {
constexpr TFieldPos Slots{2, 16};
constexpr int SlotCount = 8;
}  // namespace drvindex

// A signed 16-bit little-endian word at Offset.
int16_t Word(const uint8_t* Rec, int Offset);
inline int16_t Word(const uint8_t* Rec, TFieldPos F) { return Word(Rec, F.Offset); }
// Size bytes at Offset as UTF-8, cut at the first zero byte; untrimmed.
std::string Text(const uint8_t* Rec, int Offset, int Size);
inline std::string Text(const uint8_t* Rec, TFieldPos F) { return Text(Rec, F.Offset, F.Size); }
// The byte at Offset as a character ('\0' when zero).
inline char Char(const uint8_t* Rec, int Offset) { return static_cast<char>(Rec[Offset]); }
inline char Char(const uint8_t* Rec, TFieldPos F) { return Char(Rec, F.Offset); }
// The i-th word (0-based) of a field of words.
inline int16_t WordAt(const uint8_t* Rec, TFieldPos F, int i) { return Word(Rec, F.Offset + 2 * i); }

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

    // Collects the chain from record Start; returns its length (1 to 206). A chain that goes
    // on past 206 records is cut there (ChainCut); a link to a record past the end of the
    // file ends it (ChainBrokenLink names that record, 0 when the chain ended whole).
    int LoadChain(int64_t Start);
    int ChainLength() const { return FChainLength; }
    bool ChainCut() const { return FChainCut; }
    int64_t ChainBrokenLink() const { return FChainBrokenLink; }
    int64_t ChainLast() const { return FChain[static_cast<size_t>(FChainLength)]; }
    const std::string& CustomerFile() const { return FCustomerFile; }
    const std::string& IndexFile() const { return FIndexFile; }
    const std::string& DriverFile() const { return FDriverFile; }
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
    bool FChainCut = false;
    int64_t FChainBrokenLink = 0;
};
