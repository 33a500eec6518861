#pragma once
// Line-of-business codes shared by the whole suite, and the set of them that crosses
// library boundaries as a 16-bit mask.
#include <cstdint>

enum TRateBookType : uint8_t {
    rtHomeowners = 0,
    rtWorkComp = 1,
    rtPersonalAuto = 2,
    rtBop = 3,
    rtDwellingFire = 4,
    rtArtisans = 5,
    rtVBQuenby = 6,
    rtQuenby = 7,
    rtNone = 8,
    rtCLUmbrella = 9,
    rtPLUmbrella = 10,
};

constexpr int RateBookTypeFirst = rtHomeowners;
constexpr int RateBookTypeLast = rtPLUmbrella;

// A set of line-of-business codes: bit n stands for code n. It travels in a 32-bit
// argument slot; only the low 16 bits carry members.
class TRateBookSet {
public:
    constexpr TRateBookSet() = default;
    constexpr explicit TRateBookSet(uint16_t Mask) : FMask(Mask) {}

    // The set carried in a 32-bit argument slot (bits above 15 are not members).
    static constexpr TRateBookSet FromArgument(uint32_t Value) {
        return TRateBookSet(static_cast<uint16_t>(Value & 0xFFFFu));
    }
    constexpr uint32_t ToArgument() const { return FMask; }
    constexpr uint16_t Mask() const { return FMask; }

    constexpr bool Contains(int Code) const { return Code >= 0 && Code < 16 && (FMask & (1u << Code)) != 0; }
    constexpr TRateBookSet& Include(int Code) {
        if (Code >= 0 && Code < 16) FMask = static_cast<uint16_t>(FMask | (1u << Code));
        return *this;
    }
    constexpr TRateBookSet& Exclude(int Code) {
        if (Code >= 0 && Code < 16) FMask = static_cast<uint16_t>(FMask & ~(1u << Code));
        return *this;
    }
    constexpr bool Empty() const { return FMask == 0; }
    constexpr bool operator==(const TRateBookSet&) const = default;

private:
    uint16_t FMask = 0;
};
