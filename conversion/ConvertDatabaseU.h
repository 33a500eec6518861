#pragma once
// The conversion step of the old auto database conversion: every live customer chain of
// the old program becomes a client (merged into one with the same phone) with one new
// personal auto quote, saved through the quote database library in batches committed whole.
// Progress is kept in "Converion.ini" in the saved-quote folder so an interrupted run resumes
// after the last customer whose batch was committed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appshell/Tsappinf.h"
#include "conversion/ConversionUI.h"

class TCBDatabase;
class TIniFile;

namespace conversion {

constexpr const char* IniName = "Converion.ini";
constexpr const char* LogName = "Converion.log";
constexpr const char* Section = "AutoConversion";
constexpr const char* MarkerName = "DbOpen.txt";
constexpr const char* ImportMark = "Imported from Quenby";
// The clients the conversion created, one a line: "<customer record>\t<client id>\t<name>",
// the name being the customer's first and last name as the old program holds them. A
// repeated conversion gives a customer the client made for it before (when that record
// still names the same person and the client is still there), so no second client appears
// and nothing typed into the first is lost. Lines of an older form (a bare id) are kept and
// otherwise ignored.
constexpr const char* ClientListName = "Converion.clients";
// Converion.ini key of earlier versions naming the customer whose quote was being saved:
// "<record>;<quote identity>;<client id>", the client id being the stored client the quote
// goes to, 0 when the save makes a new one. The next run finds the quote by its identity and
// saves the customer again into that quote and its client: nothing is deleted. It is removed
// once Idx names the record.
constexpr const char* SavingKey = "Saving";
// Converion.ini key naming the customers saved since the last commit of the run's saves (they
// are saved in batches, each committed whole): "<record>;<quote identity>;<client id>" for
// each, separated by blanks, the client id as in SavingKey. Written before each commit and
// removed once Idx names the batch's last record: a run stopped in between finds the batch's
// quotes by their identities, and takes the batch as converted when they are there (a commit
// is whole or absent) or converts its customers again when they are not.
constexpr const char* BatchKey = "Batch";
// Converion.ini key of older versions: "<record>;<largest quote id>;<largest client id>".
// It is read only to learn the record that was being saved; the ids are never used.
constexpr const char* PendingKey = "Pending";
// Converion.ini key of older versions naming the quote a cleanup was deleting; ignored (the
// quote row goes last, so a deletion cut short leaves the quote to be collected again).
constexpr const char* DeletingQuoteKey = "DeletingQuote";

// One line of the list of created clients.
struct TMadeClient {
    int64_t Record = 0;
    int32_t ClientID = 0;
    std::string Name;
};
// The list's budgets: no agency converts more customers than this.
inline constexpr std::uint64_t kClientListBudget = 32ull << 20;
inline constexpr std::size_t kClientListEntries = 1000000;
// The list in QuotePath; empty when there is none. A list that is no regular file or is over
// its budgets throws, naming the file.
std::vector<TMadeClient> ReadClientList(const std::string& QuotePath);
// Adds the lines and flushes them to disk.
void AppendClientList(const std::string& QuotePath, const std::vector<TMadeClient>& Clients);

// Removes the keys of a conversion's progress (Idx, Saving, Batch and the older keys) from Ini and
// sets Done and Deleting as given.
void ResetProgress(TIniFile& Ini, bool Done, bool Deleting);

// Makes the application object the steps work with; the program's is the product one.
using TAppFactory = std::function<TAppInfoPtr<TTessarinApp>()>;
TAppFactory ProductAppFactory();

// Creates Target (with missing parents) and copies every file directly in Source into it.
// A file that cannot be copied raises Exception naming it.
void CleanupCopyFolder(const std::string& Source, const std::string& Target);
// Copies each (source folder, folder under Target) pair into a new folder beside Target and
// renames it to Target once every file is copied, so that Target is either a whole copy or
// absent. A Target already there is left as it is. Leftovers of an interrupted copy are
// removed first.
void MakeBackupFolder(const std::vector<std::pair<std::string, std::string>>& Sources, const std::string& Target);

// The backups of the conversion, each a whole copy of the folders a run writes, made before
// the run's first change: in Base when no copy is there, else in a new folder Base + "_2",
// "_3" ..., one above the highest present (NextNumberedCopyName), so no copy is replaced and
// Base is never made again once later copies exist. Both paths end with a separator.
struct TRunBackups {
    std::string ThisRun;  // this run's copy
    std::string Oldest;   // the lowest-numbered copy an earlier run made; "" when none is left
};
TRunBackups MakeRunBackup(const std::vector<std::pair<std::string, std::string>>& Sources, const std::string& Base);
// "h:m:s" without leading zeros.
std::string ElapsedText(double Seconds);
// A time taken as people say it: "less than a second", "41 seconds", "2 minutes 5 seconds",
// "1 hour 3 minutes".
std::string DurationText(double Seconds);

// The old auto program's folder with a trailing separator: key "Location" of section
// "Version Info" of "Tessarin.ini". Exception naming the file and key when it is not set.
std::string OldProgramFolder();
// The old program's customer file in Folder, opened for reading: EQuenbyDBError naming the
// full path when it is missing.
std::string CustomerFileIn(const std::string& Folder);

}  // namespace conversion

// Returns false when the conversion failed (the failure was shown to the user), true when it
// ended or was cancelled. A run that got as far as converting ends with a summary (customers
// read, converted, skipped and why, quotes and clients made, quotes a repeat run removed
// (RemovedBefore), the time taken), written to the conversion log with the date and time and
// to standard output. The quotes are saved in batches committed whole, every BatchSaves saves
// or once a second (0: as many as a batch of the quote database holds, TSaveBatch).
bool ConvertDatabase(ISplash& Splash, IProgressWindow& Form, const conversion::TAppFactory& MakeApp,
                     int RemovedBefore = 0, int BatchSaves = 0);
