#pragma once
// One customer of the old auto program turned into a personal auto quote: the client's
// empty fields filled from the head record, the drivers from the driver index and driver
// files, and one vehicle with its coverages and coded list entry per record of the chain.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "conversion/vbquenby.h"
#include "foundation/GenRoutines.h"

class TCustInfo;
class TkvyQDBQuoteData;

class TCustomerConverter {
public:
    using TLogLine = std::function<void(const std::string&)>;

    // Location: the old program's folder (file names are appended to it). Cities: the
    // personal auto cities of the state by upper-case name. AppLog receives the driver lines.
    TCustomerConverter(TVBQuenbyDB& Reader, std::string Location, std::map<std::string, int32_t> Cities,
                       TLogLine AppLog);

    void SetToday(TDateTime Value) { FToday = Value; }
    TDateTime Today() const { return FToday; }

    // Fills the client's empty fields from the head record and adds the remarks to its notes
    // unless they hold them already.
    void FillClient(const uint8_t* Head, TCustInfo& Client) const;
    // Fills the quote from the customer whose head record is J: summary, plan, drivers,
    // usages, vehicles, coverages, list items. The quote's client is set by the caller.
    // EQuenbyDBError, naming the file and record, when the customer's chain, driver index or
    // drivers lead outside their files.
    void FillQuote(int64_t J, TkvyQDBQuoteData& Quote);
    // The same checks as FillQuote without building anything, so that damage is found before
    // the conversion changes anything.
    void CheckCustomer(int64_t J);
    // Whether the last FillQuote had to leave out records of a chain over the longest one kept.
    bool ChainCut() const { return FReader.ChainCut(); }

    // The date-of-birth text as the client record stores it: a date after today goes back a
    // hundred years; text that is no date (or a 29 February that has none then) is
    // "00/00/0000".
    std::string ClientBirthDate(const std::string& Text) const;
    // A text field as a date: 0 when it is no date.
    static TDateTime TextDate(const std::string& Text);

private:
    static int DriverIndexNumber(const uint8_t* Head);
    static std::string RecordText(const std::string& File, int64_t Record);
    int LoadChainOf(int64_t J);
    void ReadIndexRecord(int64_t J, int Index, uint8_t* Buffer);
    void ReadDriverRecord(int64_t J, int Slot, int Record, uint8_t* Buffer);
    void AddDriver(int n, const uint8_t* D, const uint8_t* Head, TkvyQDBQuoteData& Quote);
    void MakeDriverFromCustomer(const uint8_t* Head, const std::string& BirthText, uint8_t* D) const;
    void AddVehicle(int k, const uint8_t* C, TkvyQDBQuoteData& Quote) const;
    void AddCoverages(int k, const uint8_t* C, int ChainLength, TkvyQDBQuoteData& Quote) const;

    TVBQuenbyDB& FReader;
    std::string FLocation;
    std::map<std::string, int32_t> FCities;
    TLogLine FAppLog;
    TDateTime FToday;
    int FDriverVehicle[9] = {};  // per driver number: vehicle (1 to 6) of its largest share
    bool FDriverNoted[9] = {};
};

// Bytes of a text field written into a record buffer (Windows-1252, cut to Size, the rest
// left as it is). Used to build a driver from the customer.
void PutText(uint8_t* Rec, int Offset, int Size, const std::string& Utf8);
