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
using quenby::Word;

namespace {

std::string Field(const uint8_t* Rec, int Offset, int Size) { return Trim(quenby::Text(Rec, Offset, Size)); }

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
    return TryEncodeDate(y, m, d, out) ? out : 0;
}

std::string Before(const std::string& Text, const std::string& Mark) {
    auto p = Text.find(Mark);
    return p == std::string::npos ? std::string() : Text.substr(0, p);
}

std::string LimitInThousands(const std::string& Text) {
    const std::string part = Trim(Before(Text, "M"));
    return part.empty() ? std::string() : part + "000";
}

std::string RentalValue(const std::string& Text) {
    const std::string perDay = Trim(Before(Text, "day to $"));
    auto dollar = Text.find('$');
    const std::string most = Trim(dollar == std::string::npos ? Text : Text.substr(dollar + 1));
    return perDay + most;
}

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

void PutText(uint8_t* Rec, int Offset, int Size, const std::string& Utf8) {
    const std::string bytes = Utf8ToCp1252(Utf8);
    std::memset(Rec + Offset, ' ', static_cast<size_t>(Size));
    std::memcpy(Rec + Offset, bytes.data(), std::min(bytes.size(), static_cast<size_t>(Size)));
}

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
    auto fill = [&](const std::string& Current, int Offset, int Size, auto Setter) {
        if (!Trim(Current).empty()) return;
        const std::string v = Field(C, Offset, Size);
        if (!v.empty()) (Client.*Setter)(v);
    };
    fill(Client.FirstName(), 6, 15, &TCustInfo::SetFirstName);
    fill(Client.LastName(), 21, 15, &TCustInfo::SetLastName);
    fill(Client.Street(), 36, 25, &TCustInfo::SetStreet);
    fill(Client.State(), 81, 2, &TCustInfo::SetState);
    fill(Client.Zip(), 83, 5, &TCustInfo::SetZip);
    fill(Client.City(), 61, 20, &TCustInfo::SetCity);
    const std::string phone = Field(C, 92, 15);
    if (Trim(Client.Phone()).empty() && !phone.empty() && phone != "(___) ___-____") Client.SetPhone(phone);
    if (Trim(Client.DateOfBirth()).empty()) Client.SetDateOfBirth(ClientBirthDate(quenby::Text(C, 132, 8)));

    const std::string remarks = Field(C, 140, 200);
    if (!remarks.empty()) {
        std::string notes = Client.Notes();
        if (!Trim(notes).empty()) notes += "; ";
        Client.SetNotes(notes + "***Imported from old Quenby: " + remarks + "***");
    }
}

void TCustomerConverter::MakeDriverFromCustomer(const uint8_t* C, const std::string& BirthText, uint8_t* D) const {
    std::memcpy(D + 10, C + 6, 15);
    std::memcpy(D + 25, C + 21, 15);
    PutText(D, 40, 10, BirthText.substr(0, std::min<size_t>(10, BirthText.size())));
    std::memcpy(D + 51, C + 107, 25);
    D[107] = 100;
    D[108] = 0;
}

void TCustomerConverter::FillQuote(int64_t J, TkvyQDBQuoteData& Q) {
    std::vector<uint8_t> C(quenby::CustomerRecordSize, 0);
    TVBQuenbyDB::ReadRecordAt(*FReader.CustomerStream(), J, C.data());

    Q.FPolicyPeriod = 12;
    Q.FExtraRisk = Word(C.data(), 780);

    auto summary = CreateRecord<TQuoteInfo>();
    summary->SetState("MA");
    summary->SetPolicyPeriod(12);
    summary->SetLOB(rtPersonalAuto);
    summary->SetEffective(TextDate(quenby::Text(C.data(), 592, 10)));
    summary->SetExpiration(TextDate(quenby::Text(C.data(), 602, 10)));
    summary->SetPolicyNum(Field(C.data(), 660, 20));
    summary->SetDescription("Imported from Quenby");
    Q.QuoteInformation().Assign(*summary);

    auto plan = std::make_unique<TkvyQDBAutoPlanItem>();
    plan->FPlanID = 1;
    plan->FPreferCSL = false;
    plan->FValid = true;
    Q.AddAutoPlanItem(std::move(plan));

    const int chain = FReader.LoadChain(J);
    TVBQuenbyDB::ReadRecordAt(*FReader.CustomerStream(), J, C.data());

    const int index = ToInt(quenby::Text(C.data(), 772, 8).substr(0, 6));
    std::fill(std::begin(FDriverVehicle), std::end(FDriverVehicle), 0);
    std::fill(std::begin(FDriverNoted), std::end(FDriverNoted), false);
    const std::string birthText = Q.Client().DateOfBirth();
    int n = 0;
    std::vector<uint8_t> D(quenby::DriverRecordSize);
    auto blankDriver = [&] {
        std::fill(D.begin(), D.end(), 0);
        D[50] = ' ';
        D[104] = ' ';
    };
    auto addDriver = [&](int number) {
        int best = 0, bestVehicle = 1;
        for (int v = 0; v < 6; ++v) {
            int share = Word(D.data(), 107 + 2 * v);
            if (share > best) best = share, bestVehicle = v + 1;
        }
        FDriverVehicle[number] = bestVehicle;
        FDriverNoted[number] = true;
        AddDriver(number, D.data(), C.data(), Q);
        for (int v = 0; v < 6; ++v) {
            if (Word(D.data(), 107 + 2 * v) <= 0) continue;
            auto u = std::make_unique<TkvyQDBAutoUsageItem>();
            u->FDriverID = number;
            u->FVehicleNumber = v;
            u->FOperated = true;
            Q.AddUsageItem(std::move(u));
        }
    };

    if (index > 0 && FReader.IndexStream()) {
        std::vector<uint8_t> ix(quenby::IndexRecordSize, 0);
        if (TVBQuenbyDB::ReadRecordAt(*FReader.IndexStream(), index, ix.data()) == quenby::IndexRecordSize) {
            for (int i = 1; i <= 8; ++i) {
                const int r = Word(ix.data(), 2 * i);
                if (r <= 0) continue;
                // A driver whose file or record is missing is left out rather than made up.
                FReader.OpenDriverFile(FLocation + "DRIVERS" + std::to_string(i) + ".DAT", false);
                if (!FReader.DriverStream()) continue;
                blankDriver();
                if (TVBQuenbyDB::ReadRecordAt(*FReader.DriverStream(), r, D.data()) < quenby::DriverRecordSize)
                    continue;
                ++n;
                bool shares = false;
                for (int v = 0; v < 6; ++v) shares = shares || Word(D.data(), 107 + 2 * v) != 0;
                if (Field(D.data(), 25, 15).empty() && Field(D.data(), 10, 15).empty() && Word(D.data(), 107) == 0)
                    MakeDriverFromCustomer(C.data(), birthText, D.data());
                else if (!shares) {
                    D[107] = 100;
                    D[108] = 0;
                }
                addDriver(n);
            }
        }
    }
    if (n == 0) {
        blankDriver();
        MakeDriverFromCustomer(C.data(), birthText, D.data());
        addDriver(1);
    }

    std::vector<uint8_t> V(quenby::CustomerRecordSize);
    for (int k = 1; k <= chain; ++k) {
        std::fill(V.begin(), V.end(), 0);
        if (FReader.ReadChainRecord(k, V.data()) < quenby::CustomerRecordSize) continue;
        AddVehicle(k, V.data(), Q);
        AddCoverages(k, V.data(), chain, Q);
        const int listCode = Word(V.data(), 342);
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
    d->FFirstName = Field(D, 10, 15);
    d->FLastName = Field(D, 25, 15);
    d->FLicenseNo = Field(D, 51, 25);
    d->FStateMRBPoints = std::to_string(Word(C, 340) >= 2006 ? Word(C, 539) : 0);
    if (D[50] != 0) d->FGender = D[50];
    const int opClass = Word(C, 373);
    d->FDriversEd = opClass == 25 || opClass == 26 || Char(D, 104) == 'Y' || Char(D, 104) == 'X';

    TDateTime b = TextDate(quenby::Text(D, 40, 10));
    if (b > FToday) b = 0;
    const TDateTime l = TextDate(quenby::Text(D, 88, 10));
    const std::string who = "      Driver: " + d->FFirstName + ", " + d->FLastName;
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
    d->FCurrentStateLicDate = TextDate(quenby::Text(D, 76, 10));
    Q.AddDriverItem(std::move(d));
}

void TCustomerConverter::AddVehicle(int k, const uint8_t* C, TkvyQDBQuoteData& Q) const {
    auto v = std::make_unique<TkvyQDBAutoVehicleItem>();
    v->FID = k;
    const std::string town = quenby::Text(C, 344, 29);
    auto dash = town.find('-');
    if (dash != std::string::npos) {
        auto it = FCities.find(UpperCase(Trim(town.substr(0, dash))));
        if (it != FCities.end()) v->FCity = it->second;
    }
    v->FVIN = Field(C, 740, 17);
    v->FMake = Field(C, 378, 15);
    v->FModel = Field(C, 393, 40);
    v->FYear = Word(C, 375);
    const int type = Word(C, 435);
    v->FVehicleClass = (type >= 0 && type <= 5) ? type : (type == 6 ? 7 : 0);
    v->FCost = ToInt(quenby::Text(C, 437, 7));
    if (type == 1) {
        switch (Char(C, 547)) {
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
    v->FUsage = Word(C, 373) == 30 ? 0 : 2;
    switch (Char(C, 546)) {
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
    v->FHighTheft = Char(C, 621) == 'Y' || Char(C, 621) == 'X';
    if (k >= 1 && k <= 8 && FDriverNoted[k] && FDriverVehicle[k] - 1 >= 0)
        v->FPrincipalOperator = FDriverVehicle[k] - 1;
    v->FOwner = -1;
    v->FPassiveRestraints = Char(C, 542) == 'Y' ? 1 : 0;
    v->FAntiTheftDevices = AntiTheftBits(Word(C, 544));
    Q.AddVehicleItem(std::move(v));
}

void TCustomerConverter::AddCoverages(int k, const uint8_t* C, int ChainLength, TkvyQDBQuoteData& Q) const {
    auto add = [&](int Code, const std::string& Value) {
        const std::string t = Trim(Value);
        if (t.empty() || UpperCase(t) == "OMIT") return;
        auto c = std::make_unique<TkvyQDBAutoCoverageItem>();
        c->FID = k;
        c->FCovID = Code;
        c->FValue = Value;
        Q.AddCoverageItem(std::move(c));
    };
    auto raw = [&](int Offset, int Size) { return quenby::Text(C, Offset, Size); };
    if (Word(C, 435) != 4) add(1, "20/40");
    add(33, Trim(raw(449, 4)));
    add(22, Trim(raw(453, 10)));
    add(2, LimitInThousands(raw(463, 5)));
    add(35, Trim(raw(468, 9)));
    const std::string bi = raw(477, 5);
    add(4, UpperCase(Trim(bi)) == "OMIT" ? bi : LimitInThousands(bi));
    add(6, Trim(raw(482, 5)));
    add(39, Trim(raw(487, 5)));
    add(5, Trim(raw(492, 5)));
    add(14, RentalValue(raw(497, 16)));
    const std::string split = raw(513, 16);
    add(19, Trim(split.find('/') == std::string::npos ? split : Before(split, "/")));
    add(34, Trim(raw(529, 9)));
    if (Char(C, 538) == 'Y') add(37, "Yes");
    if (ChainLength == 1) add(15, "1");
    add(38, Trim(raw(543, 1)));
}
