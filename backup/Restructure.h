#pragma once
// The restructure of the quote tables: each template table under the data folder's
// "Struct" is compared with the live table of the same relative path, and every live table
// that differs is rebuilt with the template's fields and tags, its rows carried over by
// field name.
//
// A live table is never half replaced: the new table is built completely beside it as
// "Temp.dbf" (with its memo and index files), closed and flushed to disk; a small journal
// (kTableSwapJournal) naming each rename is then written, and only after that are the new
// files renamed over the live ones. A run cut short after the journal was written is finished
// by the next run (RecoverInterruptedRebuild) before anything else touches the folder; a
// run cut short before it leaves the live table as it was.
//
// While tables change, the lock "update.now" (quotedb/RestructureLock.h) stands in the data
// folder: the quote database refuses saves and deletes, and RestructurePlus holds it from
// its copy through its folder swap. A lock left by a killed run of this computer is cleared
// by the next call, after that call has finished or undone the killed run's work. Both
// entries also hold the data folder's lock (TSMaint_LockU.h) for their whole call, so a
// restore never runs beside them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup/TSMaint_DefsU.h"
#include "platform/Progress.h"

class TCBDatabase;
class TCBTable;
class TTSMaint_Prefs;

// What the restructure shows while it works (a caption, a line of text and a bar), through
// the suite's one progress interface; the restructure cannot be cancelled.
using IRestructureProgress = IProgress;

// The extra tables that a data folder's Quotes folder may lack and that are copied from the
// templates when it does.
std::vector<std::string> GetExtraTableList();      // "SubData2.DBF", "SubData2.MDX"
std::vector<std::string> GetHomeExtraTableList();  // the four "Home\..." files
std::vector<std::string> GetAllExtraTableList();   // all six
// When no file of the list exists under QuotesFolder, copies each from TemplateQuotesFolder
// (the same relative name, resolved ignoring case); true when something was copied.
bool EnsureExtraTables(const std::string& QuotesFolder, const std::string& TemplateQuotesFolder,
                       const std::vector<std::string>& List);

// Comparison of a template with a live table (both open): the same number of fields; each
// template field in the live table with the same type and length (decimals are not
// compared); each template tag in the live table with the same expression and filter
// (ignoring case and surrounding blanks), flags, and key fields and expression parts
// position by position. Tags only the live table has are not looked at.
bool TablesHaveSameStructure(TCBTable& Template, TCBTable& Live);

// True when at least one template has a live table and every such pair is equal; stops at
// the first difference. A live folder holding an unfinished rebuild counts as different.
bool CheckDatabaseStructure(const std::string& TemplateRoot, const std::string& LiveRoot,
                            const std::vector<std::string>& List, TTSMaint_Prefs& Settings,
                            IRestructureProgress* Progress, TCBDatabase& DB);
// Finishes any interrupted rebuild in the live folders of the list, then rebuilds every
// live table that differs from its template; true when one was rebuilt. Templates without
// a live table are skipped.
bool RestructureTables(const std::string& TemplateRoot, const std::string& LiveRoot,
                       const std::vector<std::string>& List, TTSMaint_Prefs& Settings, IRestructureProgress* Progress,
                       TCBDatabase& DB);

// Rebuilds one live table from its template. Rows not marked deleted are carried in record
// order: a field the live table has takes its value (memo text included); a new field takes
// the default of the template's first row (character, logical and numeric with its decimals;
// a numeric default of -9999 gives 1, 2, 3 ... instead); other new fields stay empty.
// Raises an Exception when any step fails; the live table then stays as it was.
void RebuildTable(TCBDatabase& DB, const std::string& TemplateFile, const std::string& LiveFile,
                  IRestructureProgress* Progress = nullptr);
// Finishes a rebuild of the folder that stopped after its journal was written, or removes
// the work files of one that stopped before. True when the folder was clean or is now.
bool RecoverInterruptedRebuild(const std::string& Folder);
// True when the folder holds the journal of an unfinished rebuild.
bool HasInterruptedRebuild(const std::string& Folder);

// The machine's user, computer and domain names, read once per process.
class TUserNetworkInfo {
public:
    static const TUserNetworkInfo& GetInstance();
    std::string UserName;
    std::string ComputerName;
    std::string UserDomain;
};

// The folders the restructure works in and the database it opens tables with. The
// application object supplies them in the library; tests supply their own.
struct TRestructureEnv {
    std::string DataPath;   // the agency data folder (holds "Struct", the lock file, settings)
    std::string QuotePath;  // the live quote folder, searched for files in use
    TCBDatabase* DB = nullptr;
    bool ShowProgress = true;  // progress windows (only with a QApplication)
};

// The driver: check, lock, search for files in use, rebuild. TargetDataPath empty means
// Env.DataPath. Answers hlRestructureOK, hlTablesOpen or hlRestructureLocked.
THollimerAccessType RunRestructure(const TRestructureEnv& Env, bool Force, const std::string& TargetDataPath);

// Restructure in place when the template folder changed since the last run (or when forced).
THollimerAccessType Restructure(const std::string& Root, bool Force, const TRestructureEnv& Env);
// Restructure of a copy of Root + "Quotes" in a work folder of its own in Root, then the
// folder swap.
THollimerAccessType RestructurePlus(const std::string& Root, bool Force, const TRestructureEnv& Env);
// The same with the folders of the rate-book application object (user preferences
// "Tessar.Ini") and its database: the entries the library exports call.
THollimerAccessType Restructure(const std::string& Root, bool Force);
THollimerAccessType RestructurePlus(const std::string& Root, bool Force);

// Asks RS-1 and, on Yes, shows RS-3; true for Yes.
bool ConfirmRestructure();
// True when the folder is a network path (begins with two separators) or its file system
// has at least twice Size bytes free; else shows why and answers false.
bool HasSpaceForRestructure(const std::string& Folder, int64_t Size);
// The restructure's work folder of the settings: "RestructurePath" of section "DataPath" of
// "Tessar.ini", else the temporary folder (created when missing); ends with a separator; empty
// when it cannot be created. RestructurePlus does not work there: its folder swap's journal
// may name nothing outside the data root, so its work folder is an entry of the root.
std::string GetRestructureFolder();
// Finishes or undoes a folder swap of RestructurePlus that was cut short, by its journal
// Root + "Restructure.jnl": before "QuotesNew" was complete, "QuotesNew" and the work folder
// go and "Quotes" stays; after, the swap is finished. Without a journal, a missing "Quotes"
// beside a "QuotesNew" is put back. True when a swap was finished or undone.
//
// The journal is input from whoever can write the root: it is played only when every name in
// it is an entry of the root of the shape RestructurePlus writes ("QuotesNew", "Quotes", the
// dated "Quotes_PriorToRestructure_" name, a work folder "KVYRestructure." + six letters or
// digits) and it is no larger than any RestructurePlus writes. Anything else raises an
// Exception naming the journal, with nothing changed and the journal left as it is. A journal
// whose work folder is gone describes a swap that has nothing left to do: it is removed
// unplayed, with a line in the maintenance log.
bool RecoverInterruptedSwap(const std::string& Root);
