#pragma once
// The work of the table maintenance program, apart from its window: one Run offers a copy
// of the data folder first, then runs the checked tasks over the saved-quote database -
// recalling deleted quote and attachment rows, removing duplicate quote rows, and the
// maintenance proper (header repair, then pack and reindex of the quote tables of the lines
// in use). Each task builds the product's application object for its own duration, which
// binds the quote database library and makes the daily rolling backup.
//
// Removing the older copies that restores kept ("Quotes_old..." folders, "Safety_..." archives)
// changes no table: a Run with only that box ticked asks only its own question, which names
// what goes and how much room it frees.
//
// A step that fails stops the Run: the log gets the step and its cause, and the log is shown
// in an error box. "Database Maintenance Successful." is logged only when every step of the
// maintenance task succeeded and every saved quote loads afterwards, no id on two rows.
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "appshell/Tsappinf.h"
#include "platform/Progress.h"
#include "quotedb/RateBookType.h"

class TMultiStateRateBookDef;

namespace gostrel {

constexpr const char* NoMaintenance = "No maintenance performed.";
constexpr const char* FirstQuestion =
    "Before proceeding with Database Maintenance, make sure all other Tessarin users have exited the program. "
    "\r\n\r\nDo you wish to continue?";
constexpr const char* BackupNowQuestion =
    "It is STRONGLY recommended that you make a backup copy of your Tessarin data before proceeding, even if you "
    "have a tape backup from your server. \r\n\r\nYou have not yet run a backup.  Do you wish to backup now?";
constexpr const char* ContinueWithoutBackupQuestion =
    "It is STRONGLY recommended that you make a backup copy of your Tessarin data before proceeding, even if you "
    "have a tape backup from your server. \r\n\r\nYou have not yet run a backup.  Do you wish to continue?\r\n"
    "(Hitting YES is against the advice of Kelvary Software.)";
constexpr const char* Successful = "Database Maintenance Successful.";

// What the tasks need from the window: the run's progress, the Run button and the folder
// dialog of the backup. The window shows the progress as the text of its status panel (the
// step the run is at) and has neither a bar nor a Cancel while a run goes on, so the run
// never asks whether to stop.
class IGostrelView : public TSilentProgress {
public:
    // The status panel's text.
    void SetLabel(const std::string& Text) override = 0;
    virtual std::string Status() const = 0;
    virtual void SetRunEnabled(bool Enabled) = 0;
    // Lets waiting window messages run and repaints the window.
    void ProcessMessages() override = 0;
    // The folder dialog of the backup, opened at Default (which need not exist); true with
    // the chosen folder when the user confirmed it.
    virtual bool SelectBackupFolder(const std::string& Default, std::string& Folder) = 0;
};

// The tasks the user checked.
struct TGostrelChoices {
    bool RestoreQuotes = false;
    bool FixQuoteTable = false;
    bool Gostrel = false;
    // The copies live restores kept of the data they replaced, all but the newest of each kind.
    bool RemoveKeptCopies = false;
};

// Raised by a task step that failed; the message names the cause.
class EGostrelError : public Exception {
public:
    using Exception::Exception;
};

using TGostrelAppFactory = std::function<TAppInfoPtr<TTessarinApp>()>;
// The product's application object of the maintenance program.
TGostrelAppFactory ProductAppFactory();

// Registers the daily rolling backup through the backup library: every construction of the
// application object loads libHollimer.so from the program's folder (when it is there),
// calls RollBackup(quote folder, data folder) and frees it. Answers saying that no backup was
// made for a reason the agency can see to (turned off, no archive password, no folder, another
// computer at it) let the task go on, and the task's result says that none was made and why.
// Any other answer but a backup made (the backup failed, the key file unreadable) raises
// EGostrelError saying why, so the task that built the object stops before it changes anything.
void InstallRollingBackup();
// Why a rolling backup answered Result, in words for the log.
std::string RollBackupFailureText(int Result);

// The lines whose tables the maintenance packs: the lines in use, without Personal Auto
// when Massachusetts is the only state with rate books in use and has Personal Auto (the
// older Massachusetts auto program keeps those tables). Lines without quote tables of their
// own (the commercial lines) are left out.
TRateBookSet PackMask(const TMultiStateRateBookDef& Definition);

class TGostrel {
public:
    explicit TGostrel(IGostrelView& View, TGostrelAppFactory MakeApp = ProductAppFactory());
    ~TGostrel();
    TGostrel(const TGostrel&) = delete;
    TGostrel& operator=(const TGostrel&) = delete;

    // The Run button: the questions, the backup, the checked tasks, and the log in a box.
    void Run(const TGostrelChoices& Choices);

    // The tasks; each raises EGostrelError (after its clean-up and its log line) on failure.
    // True when the copy was made.
    bool BackupData();
    void RestoreQuotes();
    void FixQuoteTables();
    void RunGostrel();
    // Removes, after a question naming them and their room, the copies restores kept in the
    // data folder except the newest folder and the newest archive (backup/KeptRestoreCopies.h).
    void RemoveOlderRestoreCopies();

    void CreateAppInfo();
    void FreeAppInfo();

    const std::string& LogText() const { return FLogText; }
    bool BackupMade() const { return FBackupMade; }
    const std::string& DataPath() const { return FDataPath; }
    TTessarinApp* App() const { return FApp.get(); }

private:
    void AddStatusDot();
    void Log(const std::string& Line) { FLogText += Line + "\r\n"; }
    [[noreturn]] void Fail(const std::string& Step, const std::exception& Cause);
    // Makes anew a missing or damaged production index and clears memo pointers that lead
    // outside their memo file, in the tables of the quote folder and the lines in Mask.
    void RepairTables(TRateBookSet Mask);
    // Raises when a table the pack should have packed still holds deleted rows, or notes
    // that no reader can read.
    void CheckPacked(TRateBookSet Mask);
    // Rows that share an id: a client id on several client rows stays with the first, the
    // others get new ids; a quote id on several quote rows stays on the whole quote (its client
    // and its line's rows there; of several, the first), the others are marked deleted.
    // Each is logged.
    void ResolveSharedIds();
    // Loads every live quote through the quote database library and looks for ids on two
    // rows; raises naming the quotes (how many, the first few) and what to do. Quotes of a line
    // without any of that line's rows are named in the log.
    void CheckQuotesLoad();
    // The quote ids that the line's own table (drivers, home details ...) has live rows of.
    std::set<int32_t> LineQuoteIds(int LOB);

    IGostrelView& FView;
    TGostrelAppFactory FMakeApp;
    TAppInfoPtr<TTessarinApp> FApp;
    std::string FLogText;
    std::string FDataPath;
    bool FBackupMade = false;
};

}  // namespace gostrel
