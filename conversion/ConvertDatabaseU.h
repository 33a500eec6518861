#pragma once
// The conversion step of the old auto database conversion: every live customer chain of
// the old program becomes a client (merged into one with the same phone) with one new
// personal auto quote, saved through the quote database library. Progress is kept in
// "Converion.ini" in the saved-quote folder so an interrupted run resumes after the last
// customer whose quote was saved.
#include <functional>
#include <memory>
#include <string>

#include "appshell/Tsappinf.h"
#include "conversion/ConversionUI.h"

namespace conversion {

constexpr const char* IniName = "Converion.ini";
constexpr const char* LogName = "Converion.log";
constexpr const char* Section = "AutoConversion";
constexpr const char* MarkerName = "DbOpen.txt";
constexpr const char* ImportMark = "Imported from Quenby";

// Makes the application object the steps work with; the program's is the product one.
using TAppFactory = std::function<TAppInfoPtr<TTessarinApp>()>;
TAppFactory ProductAppFactory();

// Creates Target (with missing parents) and copies every file directly in Source into it.
// A file that cannot be copied raises Exception naming it.
void CleanupCopyFolder(const std::string& Source, const std::string& Target);
// "h:m:s" without leading zeros.
std::string ElapsedText(double Seconds);

}  // namespace conversion

// Returns when the conversion ended, was cancelled or failed; a failure is shown to the user.
void ConvertDatabase(ISplash& Splash, IProgressWindow& Form, const conversion::TAppFactory& MakeApp);
