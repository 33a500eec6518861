#pragma once
// A sample agency for trying the suite: every file the report writer, the conversion program
// and the maintenance program read at start-up (the quote folder definition, the rate-book
// definition with its plan tables, the rating definition, the account file and the account
// id, the agency profile, agency contacts and companies, the marketing lookups), clients with
// their quotes over the last two years across the lines of business (drivers, vehicles,
// coverages, violations, losses), every quote and client saved through libDremmet.so, and a
// small data folder of the older auto program for the conversion to work on.
#include <string>

struct TSampleAgencyResult {
    int Quotes = 0;             // quotes in the quote table when it was made
    int Clients = 0;            // clients in the client table
    std::string OldAutoFolder;  // the older auto program's data folder
};

// Makes Root/Data/ (and Root/Data/Quotes/); Root must not hold a quote table yet.
// LibraryFolder: where libDremmet.so lies. False with Error set on failure; on success
// Result says what was made.
bool MakeSampleAgency(const std::string& Root, const std::string& LibraryFolder, int QuoteCount,
                      TSampleAgencyResult& Result, std::string& Error);

// Points the settings file "Tessarin.Ini" of the Windows folder at the older auto program's
// data folder, unless it already names one. True when it now names Folder.
bool PointConversionAt(const std::string& Folder, std::string& Error);
