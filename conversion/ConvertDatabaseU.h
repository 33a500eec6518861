#pragma once
// The conversion step of the old auto database conversion: every live customer chain of
// the old program becomes a client (merged into one with the same phone) with one new
// personal auto quote, saved through the quote database library. Progress is kept in
// "Converion.ini" in the saved-quote folder so an interrupted run resumes after the last
// customer whose quote was saved.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appshell/Tsappinf.h"
#include "conversion/ConversionUI.h"

class TCBDatabase;

namespace conversion {

constexpr const char* IniName = "Converion.ini";
constexpr const char* LogName = "Converion.log";
constexpr const char* Section = "AutoConversion";
constexpr const char* MarkerName = "DbOpen.txt";
constexpr const char* ImportMark = "Imported from Quenby";
// The ids of the clients the conversion created (not those it merged into), one a line, so
// that a repeated conversion removes them with their quotes.
constexpr const char* ClientListName = "Converion.clients";
// Converion.ini key naming the customer being saved: "<record>;<quote floor>;<client floor>",
// the largest quote and client ids before its save. Rows above the floors belong to it.
constexpr const char* PendingKey = "Pending";
// Converion.ini key naming the imported quote the cleanup is deleting.
constexpr const char* DeletingQuoteKey = "DeletingQuote";

// Makes the application object the steps work with; the program's is the product one.
using TAppFactory = std::function<TAppInfoPtr<TTessarinApp>()>;
TAppFactory ProductAppFactory();

// Creates Target (with missing parents) and copies every file directly in Source into it.
// A file that cannot be copied raises Exception naming it.
void CleanupCopyFolder(const std::string& Source, const std::string& Target);
// Copies each (source folder, folder under Target) pair into a new folder beside Target and
// renames it to Target once every file is copied, so that Target is either a whole copy or
// absent; a Target already there is replaced only when Replace, and only once the new copy is
// whole. Leftovers of an interrupted copy are removed first.
void MakeBackupFolder(const std::vector<std::pair<std::string, std::string>>& Sources, const std::string& Target,
                      bool Replace);
// "h:m:s" without leading zeros.
std::string ElapsedText(double Seconds);

// The old auto program's folder with a trailing separator: key "Location" of section
// "Version Info" of "Tessarin.ini". Exception naming the file and key when it is not set.
std::string OldProgramFolder();
// The old program's customer file in Folder, opened for reading: EQuenbyDBError naming the
// full path when it is missing.
std::string CustomerFileIn(const std::string& Folder);

// Marks deleted every live row, in the personal auto tables of AutoPath and the submissions
// and quote detail tables of QuotePath, whose quote id satisfies Match; then the quote rows
// of Quote.DBF that do. Used to take back what a save or a deletion that was stopped halfway
// left behind.
void PurgeQuoteRows(TCBDatabase& DB, const std::string& QuotePath, const std::string& AutoPath,
                    const std::function<bool(int32_t)>& Match);
// The client ids in the list of created clients (ClientListName in QuotePath).
std::vector<int32_t> ReadClientList(const std::string& QuotePath);
// Replaces the list with Ids (removes the file when Ids is empty).
void WriteClientList(const std::string& QuotePath, const std::vector<int32_t>& Ids);

}  // namespace conversion

// Returns false when the conversion failed (the failure was shown to the user), true when it
// ended or was cancelled.
bool ConvertDatabase(ISplash& Splash, IProgressWindow& Form, const conversion::TAppFactory& MakeApp);
