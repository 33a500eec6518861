#pragma once
// A sample agency folder for trying the report writer: agency contacts and companies, the
// marketing lookup file, and clients with a few hundred quotes across the lines of business,
// every quote and client saved through libDremmet.so.
#include <string>

// Makes Root/Data/ (and Root/Data/Quotes/); Root must not hold a quote table yet.
// LibraryFolder: where libDremmet.so lies. False with Error set on failure.
bool MakeSampleAgency(const std::string& Root, const std::string& LibraryFolder, int QuoteCount, std::string& Error);
