#pragma once
// A small agency tree for the maintenance program: the product's settings, Massachusetts
// personal auto rate books (and, when asked, a second state's), every quote table of the
// saved-quote folder, and the program folder with the real quote database library and a
// backup library (the recording stand-in, the real one, or none).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/tests/TestFolder.h"
#include "quotedb/tests/QuoteFixture.h"

enum class THollimerKind { None, Standin, Real };

struct TGostrelTreeOptions {
    bool SecondState = false;  // Connecticut personal auto in use besides Massachusetts
    THollimerKind Hollimer = THollimerKind::Standin;
    bool CommercialLine = false;  // Businessowners in use in Massachusetts
};

class TGostrelTree {
public:
    explicit TGostrelTree(const TGostrelTreeOptions& Options = {});

    // A quote row (QuoteID, CustID, LOB 2, Desc), marked deleted when Deleted.
    void AddQuote(int32_t QuoteID, const std::string& Desc, bool Deleted = false, int32_t CustID = 1);
    // A client row with its notes (a memo).
    void AddClient(int32_t ClientID, const std::string& Last, const std::string& Notes);
    void AddAttachment(int32_t Key, int32_t LinkID, bool Deleted = false);
    // A row of a table of the saved-quote folder with its ID field set, marked deleted when Deleted.
    void AddRow(const std::string& Table, int32_t ID, bool Deleted = false);
    // The calls the stand-in recorded, one "<quote folder>|<data folder>" per call.
    std::vector<std::string> HollimerCalls() const;

    TTestFolder Dir;
    std::string Win = Dir.Path() + "Windows/";
    std::string App = Dir.Path() + "App/";
    std::string Data = App + "Data/";
    std::string Quotes = Data + "Quotes/";
    std::string HollimerLog = Dir.Path() + "hollimer.log";

private:
    TScopedEnv FWinDir{"TESS_WINDOWS_DIR", Win.c_str()};
    TScopedEnv FProgramDir{"TESS_PROGRAM_DIR", App.c_str()};
    TScopedEnv FAgency{"TESS_KVRATE_DIR", App.c_str()};
    TScopedEnv FHollimerLog{"GOSTREL_HOLLIMER_LOG", HollimerLog.c_str()};
    TScopedEnv FHollimerResult{"GOSTREL_HOLLIMER_RESULT", nullptr};
};

// Row counts of a table as python3-dbfread reads it: live and deleted rows.
struct TDbfCounts {
    int Live = 0;
    int Deleted = 0;
};
TDbfCounts DbfCounts(const std::string& File);
