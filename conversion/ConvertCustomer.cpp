/*
 * Converts one customer of the old fixed-layout record files into a quote: client details,
 * drivers, usage, vehicles, coverages and list items. TCustomerConverter reads customer record J
 * through the shared reader, loads its chain of vehicle records, and follows the driver index
 * record to one driver record per filled slot, each slot in its own DRIVERS<n>.DAT file.
 * CheckCustomer reads the same records without building anything, so a broken link raises
 * EQuenbyDBError without touching a quote. FillQuote adds the drivers first, recording each
 * driver's main vehicle in FDriverVehicle and FDriverNoted, and AddVehicle reads those tables
 * afterwards.
 */
#include "conversion/ConvertCustomer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

#include "platform/CodePage.h"
#include "quotedb/Custlob.h"
#include "quotedb/Tsstruct.h"
#include "quotedb/qdbItemDef.h"

using quenby::Char;
using quenby::TFieldPos;
using quenby::Word;
using quenby::WordAt;
namespace cust = quenby::cust;
namespace drv = quenby::drv;

namespace {

std::string Field(const uint8_t* Rec, TFieldPos F) { return Trim(quenby::Text(Rec, F)); }

// Anything that is not wholly one decimal int after trimming gives 0: "12" gives 12, while "12a",
// "" and out-of-range numbers give 0.
int ToInt(const std::string& Text) {
    const std::string t = Trim(Text);
    int v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || p != t.data() + t.size()) return 0;
    return v;
}

// The same day Years later (or earlier); a 29 February the target year has not becomes
// 28 February.
TDateTime ShiftYears(TDateTime Date, int Years) {
    int y, m, d;
    DecodeDate(Date, y, m, d);
    y += Years;
    if (m == 2 && d == 29 && !IsLeapYear(y)) d = 28;
    TDateTime out = 0;
    // A date that cannot be encoded gives 0; for example 29 Feb 2004 shifted by 1 year gives 28
    // Feb 2005.
    return TryEncodeDate(y, m, d, out) ? out : 0;
}

// When Mark is absent the result is empty, not the whole text.
std::string Before(const std::string& Text, const std::string& Mark) {
    auto p = Text.find(Mark);
    return p == std::string::npos ? std::string() : Text.substr(0, p);
}

// For example, "250M" gives "250000". Text without an M gives an empty string, which the coverage
// adder then skips.
std::string LimitInThousands(const std::string& Text) {
    const std::string part = Trim(Before(Text, "M"));
    return part.empty() ? std::string() : part + "000";
}

// For example, "30/day to $900" gives "30/" plus "900", that is "30/900". Without "day to $" only
// the text after the first '$' (or the whole trimmed text) remains.
std::string RentalValue(const std::string& Text) {
    const std::string perDay = Trim(Before(Text, "day to $"));
    auto dollar = Text.find('$');
    const std::string most = Trim(dollar == std::string::npos ? Text : Text.substr(dollar + 1));
    return perDay + most;
}

// Each known code maps to a fixed set of bits, for example 30 gives bits 5 and 7 (160) and 28
// gives bits 4 and 8 (272); any other code gives 0.
int AntiTheftBits(int Code) {
    switch (Code) {
        case 5:
            return 1 << 4;
        case 15:
            return 1 << 5;
        case 20:
            return 1 << 7;
        case 25:
            return 1 << 8;
        case 30:
            return (1 << 5) | (1 << 7);
        case 35:
            return (1 << 6) | (1 << 7);
        case 28:
            return (1 << 4) | (1 << 8);
        case 32:
            return (1 << 5) | (1 << 8);
        case 36:
            return (1 << 6) | (1 << 8);
        default:
            return 0;
    }
}

}  // namespace

// The field is blank-filled first, then overwritten with the converted bytes, cut at Size so the
// text never runs into the next field.
void PutText(uint8_t* Rec, int Offset, int Size, const std::string& Utf8) {
    const std::string bytes = Utf8ToCp1252(Utf8);
    std::memset(Rec + Offset, ' ', static_cast<size_t>(Size));
    std::memcpy(Rec + Offset, bytes.data(), std::min(bytes.size(), static_cast<size_t>(Size)));
}

namespace {

// Writes 100 and 0 into the two bytes of the first share and leaves the other shares unchanged.
void SetWholeShareOnFirstVehicle(uint8_t* D) {
    D[drv::Shares.Offset] = 100;
    D[drv::Shares.Offset + 1] = 0;
}

}  // namespace

// Only the first six characters of the index field count; a blank or non-numeric field gives 0,
// which callers take as no driver index.
int TCustomerConverter::DriverIndexNumber(const uint8_t* Head) {
    return ToInt(quenby::Text(Head, cust::DriverIndex).substr(0, 6));
}

std::string TCustomerConverter::RecordText(const std::string& File, int64_t Record) {
    return "record " + std::to_string(Record) + " of " + File;
}

// Returns the number of vehicle records in the chain. A nonzero broken link means the chain
// pointed past the end of the customer file, which is reported here instead of being read.
int TCustomerConverter::LoadChainOf(int64_t J) {
    const int chain = FReader.LoadChain(J);
    if (FReader.ChainBrokenLink() > 0)
        throw EQuenbyDBError("Customer " + RecordText(FReader.CustomerFile(), FReader.ChainLast()) +
                             " links to record " + std::to_string(FReader.ChainBrokenLink()) +
                             ", which lies past the end of the file (" +
                             std::to_string(FReader.CustomerStream()->RecordCount()) + " records).");
    return chain;
}

void TCustomerConverter::ReadIndexRecord(int64_t J, int Index, uint8_t* Buffer) {
    const std::string file = FLocation + "DRIVINDX.DAT";
    if (!FReader.IndexStream())
        throw EQuenbyDBError("Customer " + RecordText(FReader.CustomerFile(), J) + " names driver index record " +
                             std::to_string(Index) + ", but the driver index " + file + " does not exist.");
    // A short read means the index number lies past the end of the file.
    if (TVBQuenbyDB::ReadRecordAt(*FReader.IndexStream(), Index, Buffer) < quenby::IndexRecordSize)
        throw EQuenbyDBError("Customer " + RecordText(FReader.CustomerFile(), J) + " names driver index " +
                             RecordText(file, Index) + ", which lies past the end of the file (" +
                             std::to_string(FReader.IndexStream()->RecordCount()) + " records).");
}

void TCustomerConverter::ReadDriverRecord(int64_t J, int Slot, int Record, uint8_t* Buffer) {
    const std::string file = FLocation + "DRIVERS" + std::to_string(Slot) + ".DAT";
    // The driver file is reopened only when the slot's file differs from the one already open, so
    // reads from the same slot reuse the stream.
    if (FReader.DriverFile() != file || !FReader.DriverStream()) FReader.OpenDriverFile(file, false);
    if (!FReader.DriverStream())
        throw EQuenbyDBError("Customer " + RecordText(FReader.CustomerFile(), J) + " names driver " +
                             RecordText(file, Record) + ", but that file does not exist.");
    if (TVBQuenbyDB::ReadRecordAt(*FReader.DriverStream(), Record, Buffer) < quenby::DriverRecordSize)
        throw EQuenbyDBError("Customer " + RecordText(FReader.CustomerFile(), J) + " names driver " +
                             RecordText(file, Record) + ", which lies past the end of the file (" +
                             std::to_string(FReader.DriverStream()->RecordCount()) + " records).");
}

// Follows the same records FillQuote reads (customer, chain, index, each filled slot's driver),
// only to raise on the first broken link.
void TCustomerConverter::CheckCustomer(int64_t J) {
    std::vector<uint8_t> C(quenby::CustomerRecordSize, 0);
    TVBQuenbyDB::ReadRecordAt(*FReader.CustomerStream(), J, C.data());
    LoadChainOf(J);
    const int index = DriverIndexNumber(C.data());
    if (index <= 0) return;
    std::vector<uint8_t> ix(quenby::IndexRecordSize, 0);
    ReadIndexRecord(J, index, ix.data());
    std::vector<uint8_t> D(quenby::DriverRecordSize, 0);
    for (int i = 1; i <= quenby::drvindex::SlotCount; ++i) {
        const int r = WordAt(ix.data(), quenby::drvindex::Slots, i - 1);
        if (r > 0) ReadDriverRecord(J, i, r, D.data());
    }
}

// FToday is fixed at construction, so every date check and estimate made by one converter uses the
// same day.
TCustomerConverter::TCustomerConverter(TVBQuenbyDB& Reader, std::string Location, std::map<std::string, int32_t> Cities,
                                       TLogLine AppLog)
    : FReader(Reader),
      FLocation(std::move(Location)),
      FCities(std::move(Cities)),
      FAppLog(std::move(AppLog)),
      FToday(::Today()) {}

TDateTime TCustomerConverter::TextDate(const std::string& Text) {
    TDateTime d = 0;
    return TryStrToDate(Trim(Text), d) ? d : 0;
}

// A date later than today is moved back 100 years (a parsed 2045 becomes 1945); an unparseable or
// unencodable date gives "00/00/0000".
std::string TCustomerConverter::ClientBirthDate(const std::string& Text) const {
    TDateTime d = 0;
    if (!TryStrToDate(Trim(Text), d)) return "00/00/0000";
    if (d > FToday) {
        int y, m, day;
        DecodeDate(d, y, m, day);
        if (!TryEncodeDate(y - 100, m, day, d)) return "00/00/0000";
    }
    return DateToStr(d);
}

void TCustomerConverter::FillClient(const uint8_t* C, TCustInfo& Client) const {
    // Only fields still blank on the client are filled, so values already on an existing client
    // are kept; a blank source field changes nothing.
    auto fill = [&](const std::string& Current, TFieldPos F, auto Setter) {
        if (!Trim(Current).empty()) return;
        const std::string v = Field(C, F);
        if (!v.empty()) (Client.*Setter)(v);
    };
    fill(Client.FirstName(), cust::FirstName, &TCustInfo::SetFirstName);
    fill(Client.LastName(), cust::LastName, &TCustInfo::SetLastName);
    fill(Client.Street(), cust::Street, &TCustInfo::SetStreet);
    fill(Client.State(), cust::State, &TCustInfo::SetState);
    fill(Client.Zip(), cust::Zip, &TCustInfo::SetZip);
    fill(Client.City(), cust::City, &TCustInfo::SetCity);
    const std::string phone = Field(C, cust::Phone);
    // The empty phone mask is not copied.
    if (Trim(Client.Phone()).empty() && !phone.empty() && phone != "(___) ___-____") Client.SetPhone(phone);
    // A blank birth date is always filled, possibly with "00/00/0000".
    if (Trim(Client.DateOfBirth()).empty()) Client.SetDateOfBirth(ClientBirthDate(quenby::Text(C, cust::BirthDate)));

    const std::string remarks = Field(C, cust::Remarks);
    if (!remarks.empty()) {
        const std::string note = "***Imported from old Quenby: " + remarks + "***";
        std::string notes = Client.Notes();
        // A customer converted again (after an interrupted save, or by a repeated conversion
        // into a client it was merged into) finds its note there already.
        if (notes.find(note) != std::string::npos) return;
        // The "; " separator is added only when the notes already hold text.
        if (!Trim(notes).empty()) notes += "; ";
        Client.SetNotes(notes + note);
    }
}

// Names and licence are copied as raw bytes of the customer record; the client's birth text is cut
// to 10 characters and written through PutText.
void TCustomerConverter::MakeDriverFromCustomer(const uint8_t* C, const std::string& BirthText, uint8_t* D) const {
    std::memcpy(D + drv::FirstName.Offset, C + cust::FirstName.Offset, cust::FirstName.Size);
    std::memcpy(D + drv::LastName.Offset, C + cust::LastName.Offset, cust::LastName.Size);
    PutText(D, drv::BirthDate.Offset, drv::BirthDate.Size, BirthText.substr(0, std::min<size_t>(10, BirthText.size())));
    std::memcpy(D + drv::Licence.Offset, C + cust::Licence.Offset, cust::Licence.Size);
    SetWholeShareOnFirstVehicle(D);
}

void TCustomerConverter::FillQuote(int64_t J, TkvyQDBQuoteData& Q) {
    std::vector<uint8_t> C(quenby::CustomerRecordSize, 0);
    TVBQuenbyDB::ReadRecordAt(*FReader.CustomerStream(), J, C.data());

    Q.FPolicyPeriod = 12;
    Q.FExtraRisk = Word(C.data(), cust::ExtraRisk);

    auto summary = CreateRecord<TQuoteInfo>();
    summary->SetState("MA");
    summary->SetPolicyPeriod(12);
    summary->SetLOB(rtPersonalAuto);
    summary->SetEffective(TextDate(quenby::Text(C.data(), cust::Effective)));
    summary->SetExpiration(TextDate(quenby::Text(C.data(), cust::Expiration)));
    summary->SetPolicyNum(Field(C.data(), cust::PolicyNum));
    summary->SetDescription("Imported from Quenby");
    Q.QuoteInformation().Assign(*summary);

    auto plan = std::make_unique<TkvyQDBAutoPlanItem>();
    plan->FPlanID = 1;
    plan->FPreferCSL = false;
    plan->FValid = true;
    Q.AddAutoPlanItem(std::move(plan));

    const int chain = LoadChainOf(J);
    // C is read again after the chain is loaded, and every later step of this method uses this
    // copy.
    TVBQuenbyDB::ReadRecordAt(*FReader.CustomerStream(), J, C.data());

    const int index = DriverIndexNumber(C.data());
    // The per-quote tables are reset so nothing from the previous customer reaches AddVehicle.
    std::fill(std::begin(FDriverVehicle), std::end(FDriverVehicle), 0);
    std::fill(std::begin(FDriverNoted), std::end(FDriverNoted), false);
    const std::string birthText = Q.Client().DateOfBirth();
    int n = 0;
    std::vector<uint8_t> D(quenby::DriverRecordSize);
    // Each slot starts from zeros, with the gender and training bytes set to blanks.
    auto blankDriver = [&] {
        std::fill(D.begin(), D.end(), 0);
        D[drv::Gender.Offset] = ' ';
        D[drv::Training.Offset] = ' ';
    };
    auto addDriver = [&](int number) {
        // Picks the vehicle with the largest share, the earlier one on ties, and vehicle 1 when
        // every share is zero; shares 40 and 60 give vehicle 2.
        int best = 0, bestVehicle = 1;
        for (int v = 0; v < drv::ShareCount; ++v) {
            int share = WordAt(D.data(), drv::Shares, v);
            if (share > best) best = share, bestVehicle = v + 1;
        }
        // Stored by driver number; AddVehicle later reads the entry whose index equals its own
        // vehicle number.
        FDriverVehicle[number] = bestVehicle;
        FDriverNoted[number] = true;
        AddDriver(number, D.data(), C.data(), Q);
        // One usage item for each vehicle with a positive share; the vehicle number here is
        // zero-based, unlike bestVehicle.
        for (int v = 0; v < drv::ShareCount; ++v) {
            if (WordAt(D.data(), drv::Shares, v) <= 0) continue;
            auto u = std::make_unique<TkvyQDBAutoUsageItem>();
            u->FDriverID = number;
            u->FVehicleNumber = v;
            u->FOperated = true;
            Q.AddUsageItem(std::move(u));
        }
    };

    // n counts only slots that hold a record, so driver numbers stay consecutive: with slots 1 and
    // 3 filled, the drivers are 1 and 2.
    if (index > 0) {
        std::vector<uint8_t> ix(quenby::IndexRecordSize, 0);
        ReadIndexRecord(J, index, ix.data());
        for (int i = 1; i <= quenby::drvindex::SlotCount; ++i) {
            const int r = WordAt(ix.data(), quenby::drvindex::Slots, i - 1);
            if (r <= 0) continue;
            blankDriver();
            ReadDriverRecord(J, i, r, D.data());
            ++n;
            bool shares = false;
            for (int v = 0; v < drv::ShareCount; ++v) shares = shares || WordAt(D.data(), drv::Shares, v) != 0;
            // A driver with no name and no first share is rebuilt from the customer's own data; a
            // named driver with every share zero gets the whole first share.
            if (Field(D.data(), drv::LastName).empty() && Field(D.data(), drv::FirstName).empty() &&
                WordAt(D.data(), drv::Shares, 0) == 0)
                MakeDriverFromCustomer(C.data(), birthText, D.data());
            else if (!shares)
                SetWholeShareOnFirstVehicle(D.data());
            addDriver(n);
        }
    }
    // With no driver read, the customer becomes driver 1, so every quote gets at least one driver.
    if (n == 0) {
        blankDriver();
        MakeDriverFromCustomer(C.data(), birthText, D.data());
        addDriver(1);
    }

    std::vector<uint8_t> V(quenby::CustomerRecordSize);
    for (int k = 1; k <= chain; ++k) {
        std::fill(V.begin(), V.end(), 0);
        // A short chain record is skipped, but k still advances, so vehicle ids keep their chain
        // position.
        if (FReader.ReadChainRecord(k, V.data()) < quenby::CustomerRecordSize) continue;
        AddVehicle(k, V.data(), Q);
        AddCoverages(k, V.data(), chain, Q);
        const int listCode = Word(V.data(), cust::ListCode);
        // The list item is tied to the vehicle by its chain position.
        if (listCode > 0) {
            auto li = std::make_unique<TkvyQDBAutoListItem>();
            li->FItemType = 3;
            li->FSubtype = 1;
            li->FAssociationID = k;
            li->FCode = std::to_string(listCode);
            Q.AddListItem(std::move(li));
        }
    }
}

void TCustomerConverter::AddDriver(int n, const uint8_t* D, const uint8_t* C, TkvyQDBQuoteData& Q) {
    auto d = std::make_unique<TkvyQDBAutoDriverItem>();
    d->FDBKey = n;
    d->FID = n;
    d->FFirstName = Field(D, drv::FirstName);
    d->FLastName = Field(D, drv::LastName);
    d->FLicenseNo = Field(D, drv::Licence);
    // Merit points are taken only when the points year is 2006 or later; otherwise the value is
    // "0".
    d->FStateMRBPoints = std::to_string(Word(C, cust::PointsYear) >= 2006 ? Word(C, cust::MeritPoints) : 0);
    // A zero gender byte leaves the default; a blanked slot gives a space.
    if (D[drv::Gender.Offset] != 0) d->FGender = D[drv::Gender.Offset];
    const int opClass = Word(C, cust::OperatorClass);
    d->FDriversEd = opClass == 25 || opClass == 26 || Char(D, drv::Training) == 'Y' || Char(D, drv::Training) == 'X';

    TDateTime b = TextDate(quenby::Text(D, drv::BirthDate));
    // A birth date later than today is dropped.
    if (b > FToday) b = 0;
    const TDateTime l = TextDate(quenby::Text(D, drv::FirstLicensed));
    const std::string who = "      Driver: " + d->FFirstName + ", " + d->FLastName;
    // With a known birth date but no licence date, the licence date is the birth date plus 17
    // years and is logged: born 12 Mar 1990 gives 12 Mar 2007. With only a licence date, the birth
    // date stays 0.
    if (b > 0 || l > 0) {
        d->FBirthDate = b;
        if (l > 0) {
            d->FLicenseDate = l;
        } else {
            d->FLicenseDate = ShiftYears(b, 17);
            FAppLog(who);
            FAppLog("        License Date =" + DateToStr(d->FLicenseDate));
        }
    } else {
        // With neither date known, both are counted back from today by operator class: class 10
        // gives birth 23 years ago and licence 6 years ago. Other classes leave both unset, and
        // the log lines are written either way.
        int licence = 0, birth = 0;
        switch (opClass) {
            case 10:
                licence = 6, birth = 23;
                break;
            case 15:
                birth = 65, licence = 48;
                break;
            case 17:
            case 18:
                licence = 4, birth = 21;
                break;
            case 20:
            case 21:
            case 25:
            case 26:
                licence = 2, birth = 19;
                break;
            default:
                break;
        }
        if (birth > 0) {
            d->FBirthDate = ShiftYears(FToday, -birth);
            d->FLicenseDate = ShiftYears(FToday, -licence);
        }
        FAppLog(who);
        FAppLog("        Birth Date =" + (d->FBirthDate > 0 ? DateToStr(d->FBirthDate) : std::string()));
        FAppLog("        License Date =" + (d->FLicenseDate > 0 ? DateToStr(d->FLicenseDate) : std::string()));
    }
    d->FCurrentStateLicDate = TextDate(quenby::Text(D, drv::StateLicDate));
    Q.AddDriverItem(std::move(d));
}

void TCustomerConverter::AddVehicle(int k, const uint8_t* C, TkvyQDBQuoteData& Q) const {
    auto v = std::make_unique<TkvyQDBAutoVehicleItem>();
    v->FID = k;
    const std::string town = quenby::Text(C, cust::Town);
    auto dash = town.find('-');
    if (dash != std::string::npos) {
        // The town text before the first dash, trimmed and upper-cased, is looked up; no dash or
        // an unknown town leaves the city unset.
        auto it = FCities.find(UpperCase(Trim(town.substr(0, dash))));
        if (it != FCities.end()) v->FCity = it->second;
    }
    v->FVIN = Field(C, cust::Vin);
    v->FMake = Field(C, cust::Make);
    v->FModel = Field(C, cust::Model);
    v->FYear = Word(C, cust::ModelYear);
    const int type = Word(C, cust::VehicleType);
    // Types 0 to 5 are kept, 6 becomes 7, and anything else becomes 0.
    v->FVehicleClass = (type >= 0 && type <= 5) ? type : (type == 6 ? 7 : 0);
    v->FCost = ToInt(quenby::Text(C, cust::Cost));
    // The engine size letter is read only for vehicle type 1.
    if (type == 1) {
        switch (Char(C, cust::EngineSize)) {
            case 'A':
                v->FEngineSize = 100;
                break;
            case 'B':
                v->FEngineSize = 350;
                break;
            case 'C':
                v->FEngineSize = 650;
                break;
            case 'D':
                v->FEngineSize = 651;
                break;
            default:
                break;
        }
    }
    v->FUsage = Word(C, cust::OperatorClass) == 30 ? 0 : 2;
    switch (Char(C, cust::Mileage)) {
        case 'H':
            v->FMileage = 10000;
            break;
        case 'L':
            v->FMileage = 5000;
            break;
        case 'M':
            v->FMileage = 7500;
            break;
        default:
            break;
    }
    v->FHighTheft = Char(C, cust::HighTheft) == 'Y' || Char(C, cust::HighTheft) == 'X';
    // Reads the table entry whose index is this vehicle's number, only for numbers 1 to 8 that a
    // driver filled; the stored one-based vehicle becomes zero-based.
    if (k >= 1 && k <= 8 && FDriverNoted[k] && FDriverVehicle[k] - 1 >= 0)
        v->FPrincipalOperator = FDriverVehicle[k] - 1;
    v->FOwner = -1;
    v->FPassiveRestraints = Char(C, cust::PassiveRestraints) == 'Y' ? 1 : 0;
    v->FAntiTheftDevices = AntiTheftBits(Word(C, cust::AntiTheft));
    Q.AddVehicleItem(std::move(v));
}

void TCustomerConverter::AddCoverages(int k, const uint8_t* C, int ChainLength, TkvyQDBQuoteData& Q) const {
    // Blank values and "OMIT" in any case are dropped; the value is stored as passed, without
    // trimming.
    auto add = [&](int Code, const std::string& Value) {
        const std::string t = Trim(Value);
        if (t.empty() || UpperCase(t) == "OMIT") return;
        auto c = std::make_unique<TkvyQDBAutoCoverageItem>();
        c->FID = k;
        c->FCovID = Code;
        c->FValue = Value;
        Q.AddCoverageItem(std::move(c));
    };
    auto raw = [&](TFieldPos F) { return quenby::Text(C, F); };
    // Coverage 1 at "20/40" is added for every vehicle type except 4.
    if (Word(C, cust::VehicleType) != 4) add(1, "20/40");
    add(33, Trim(raw(cust::Cov33)));
    add(22, Trim(raw(cust::Cov22)));
    add(2, LimitInThousands(raw(cust::Cov2Limit)));
    add(35, Trim(raw(cust::Cov35)));
    const std::string bi = raw(cust::Cov4Limit);
    // An OMIT limit is passed on unchanged so add drops it; any other text is read in thousands,
    // so "100M" gives "100000".
    add(4, UpperCase(Trim(bi)) == "OMIT" ? bi : LimitInThousands(bi));
    add(6, Trim(raw(cust::Cov6)));
    add(39, Trim(raw(cust::Cov39)));
    add(5, Trim(raw(cust::Cov5)));
    add(14, RentalValue(raw(cust::Rental)));
    const std::string split = raw(cust::SplitLimits);
    // Only the part before the first '/' is kept: "250/500" gives "250".
    add(19, Trim(split.find('/') == std::string::npos ? split : Before(split, "/")));
    add(34, Trim(raw(cust::Cov34)));
    if (Char(C, cust::Cov37) == 'Y') add(37, "Yes");
    // Coverage 15 is added only when the chain holds exactly one vehicle record.
    if (ChainLength == 1) add(15, "1");
    add(38, Trim(raw(cust::Cov38)));
}
