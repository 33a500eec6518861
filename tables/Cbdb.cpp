/*
 * Wraps the dBASE engine: TCBDatabase holds the engine context and a registry of TTableHolders,
 * each owning one TCBTable. A table opens its file only after undoing a cut-short save and
 * refusing files mid-restructure, reads and writes fields by name with text converted between
 * UTF-8 and the table's code page, and turns failing engine codes into ECBDBError with a cause.
 * GetErrorCode reads and clears the engine's error note, so calls are bracketed by it and each
 * check sees only its own failure. TCBDataLayer binds one table to a path and key tag; TDBItems
 * loads its rows into a keyed list and changes them under locks.
 */
#include "tables/Cbdb.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <system_error>

#include <sys/stat.h>

#include "platform/PathText.h"
#include "platform/AgencyFiles.h"
#include "platform/CodePage.h"
#include "platform/DebugCheck.h"
#include "platform/Paths.h"
#include "tables/CbdbEngine.h"
#include "tables/EngineCause.h"
#include "tables/SaveTransaction.h"
#include "tables/TblFix.h"

namespace {

// Shorthands for the conversion between the program's UTF-8 and the table's code page, used for
// names, keys and texts passed to and read from the engine.
std::string ToTable(const std::string& Utf8) { return Utf8ToCp1252(Utf8); }
std::string FromTable(const std::string& Bytes) { return Cp1252ToUtf8(Bytes); }

std::string Format(const char* Fmt, const std::string& A) {
    std::string r;
    for (const char* p = Fmt; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            r += A;
            ++p;
        } else {
            r += *p;
        }
    }
    return r;
}

// Replaces each "%s" or "%d" of Fmt with the next argument, in order.
std::string FormatArgs(const char* Fmt, std::initializer_list<std::string> Args) {
    // A placeholder left over once Args run out stays in the text: "%s failed - %d" with {"Close"}
    // gives "Close failed - %d".
    std::string r;
    auto it = Args.begin();
    for (const char* p = Fmt; *p; ++p) {
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'd') && it != Args.end()) {
            r += *it++;
            ++p;
        } else {
            r += *p;
        }
    }
    return r;
}

// A table that could not be opened for this program alone: in use elsewhere, or the cause found.
std::string ExclusiveOpenFailure(const std::string& Shown, const std::string& File, int Code) {
    // These two codes are reported as the table being in use elsewhere, with advice to close the
    // other programs; any other code gets the cause EngineFailureCause finds for it and the file.
    if (Code == e4access || Code == e4lock)
        return FormatArgs("Table %s is in use by another program and cannot be opened exclusively - error code: %d",
                          {Shown, std::to_string(Code)}) +
               ". Close the other programs that use the agency's tables and try again.";
    return WithCause(
        FormatArgs("Table %s cannot be opened exclusively - error code: %d", {Shown, std::to_string(Code)}),
        EngineFailureCause(Code, File, true));
}

// A dot counts only after the last slash or backslash: "Users.dbf" gives "Users", while
// "old.v2/Users" stays whole.
std::string StripExt(const std::string& Name) {
    auto slash = Name.find_last_of("/\\");
    auto dot = Name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Name;
    return Name.substr(0, dot);
}

// Engine tag descriptions built from a list of tag infos; the strings live in Store.
struct TagArray {
    std::vector<std::string> Store;
    std::vector<TAG4INFO> Infos;
    // Infos hold pointers into Store's strings, so they are taken only once Store is full, and a
    // TagArray must stay where it is, not copied, while the engine reads Infos.
    explicit TagArray(const std::vector<const TTagInfo*>& Tags) {
        Store.reserve(Tags.size() * 3);
        for (const TTagInfo* t : Tags) {
            Store.push_back(ToTable(t->FName));
            Store.push_back(ToTable(t->FExpression));
            Store.push_back(ToTable(t->FFilter));
        }
        for (std::size_t i = 0; i < Tags.size(); ++i) {
            TAG4INFO ti{};
            ti.name = Store[i * 3].c_str();
            ti.expression = Store[i * 3 + 1].c_str();
            // An empty filter is handed over as null, not as an empty text.
            ti.filter = Store[i * 3 + 2].empty() ? nullptr : Store[i * 3 + 2].c_str();
            ti.unique = static_cast<short>(Tags[i]->FUnique ? r4unique : 0);
            ti.descending = static_cast<unsigned short>(Tags[i]->FDescending ? r4descending : 0);
            Infos.push_back(ti);
        }
        // A zeroed entry after the last tag marks the end of the list for the engine.
        Infos.push_back(TAG4INFO{});
    }
};

bool IsSeparator(char c, bool AtPlusMinus) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Controls below 32, blanks and both quote marks always split words; + and - split only when
    // AtPlusMinus, so "A-B" is one word otherwise.
    if (u < 32 || c == ' ' || c == '"' || c == '\'') return true;
    if (AtPlusMinus && (c == '+' || c == '-')) return true;
    static const std::string kSeps = "(),./:;[\\]`{}";
    return kSeps.find(c) != std::string::npos;
}

bool IsIntegerLiteral(const std::string& w) {
    // An optional leading minus, then at least one digit and nothing else: "-12" and "7" count,
    // "-" and "" do not.
    std::size_t i = (!w.empty() && w[0] == '-') ? 1 : 0;
    if (i >= w.size()) return false;
    for (; i < w.size(); ++i)
        if (w[i] < '0' || w[i] > '9') return false;
    return true;
}

bool IsExpressionFunction(const std::string& w) {
    static const char* const kFunctions[] = {"ALLTRIM", "ASCEND",  "CHR",    "CTOD",     "DATE",  "DAY",
                                             "DESCEND", "DELETED", "DTOC",   "DTOS",     "IIF",   "LEFT",
                                             "LTRIM",   "MONTH",   "PAGENO", "RECCOUNT", "RECNO", "STOD",
                                             "STR",     "SUBSTR",  "TIME",   "TRIM",     "UPPER", "VAL"};
    // Matched without regard to case, so "upper" and "Upper" are functions too.
    const std::string u = UpperAscii(w);
    for (const char* f : kFunctions)
        if (u == f) return true;
    return false;
}

std::string IntText(long long v) { return std::to_string(v); }

// Hands an on/off setting to the engine only when it changes, and remembers it.
void SetEngineSwitch(CODE4* cb, int (*engineSetter)(CODE4*, int), bool& current, bool value) {
    // An unchanged value makes no engine call, so setting the same value again costs nothing.
    if (value == current) return;
    engineSetter(cb, value ? 1 : 0);
    current = value;
}

}  // namespace

// ---------------------------------------------------------------- free routines

std::vector<std::string> TagExpressionWords(const std::string& Text, bool AtPlusMinus) {
    // Runs of separators give no empty words. With AtPlusMinus, "UPPER(LNAME)+STR(KEY,10)" gives
    // UPPER, LNAME, STR, KEY and 10.
    std::vector<std::string> r;
    std::string cur;
    for (char c : Text) {
        if (IsSeparator(c, AtPlusMinus)) {
            if (!cur.empty()) r.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) r.push_back(std::move(cur));
    return r;
}

// Fields gets each word that is neither a known function nor an integer, cut to kCBMaxTagFieldName
// characters; Parts gets the expression split at every + and -, one piece per field, paired by
// position. "UPPER(LNAME)+STR(KEY,10)" gives Fields LNAME and KEY, Parts "UPPER(LNAME)" and
// "STR(KEY,10)". Both are emptied first, so an expression of only functions and numbers leaves
// both empty.
void ParseTagExpression(const std::string& Expression, TTagFields& Fields, TTagExpParts& Parts) {
    Fields.clear();
    Parts.clear();
    for (const std::string& w : TagExpressionWords(Expression, true)) {
        if (IsExpressionFunction(w) || IsIntegerLiteral(w)) continue;
        Fields.push_back(w.substr(0, kCBMaxTagFieldName));
    }
    std::vector<std::string> pieces;
    std::string cur;
    for (char c : Expression) {
        if (c == '+' || c == '-') {
            pieces.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    pieces.push_back(std::move(cur));
    for (std::size_t i = 0; i < Fields.size() && i < pieces.size(); ++i) Parts.push_back(pieces[i]);
}

void ParseTagExpression(TTagInfo& Tag) { ParseTagExpression(Tag.FExpression, Tag.FTagFields, Tag.FExpParts); }

// Raises ETableNotOpen with the table's full name and the caller's name, so the message tells
// which use came while the table was closed.
void RaiseTableNotOpen(const TCBTable& Table, const std::string& sCaller) {
    throw ETableNotOpen(FormatArgs("Access to table (%s) via %s when table NOT OPEN", {Table.FullName(), sCaller}));
}

int32_t GetNewTableKey(const std::string& sField, const std::string& sTagName, TCBTable& Table) {
    // The highest key on sTagName's order plus one, or 1 on an empty table, then the first key a
    // Seek does not find, trying at most 499 in a row. A last key of 41 tries 42, then 43 if 42 is
    // found, and so on. No lock is taken here: AppendRecordWithNewKey and TDBItems::Add hold the
    // table lock around it. The table is left where the last Seek put it.
    Table.SetSortOrder(sTagName);
    Table.Last();
    int32_t key = 1;
    if (!Table.Eof() && !Table.Bof()) key = Table.GetIntegerField(sField) + 1;
    for (int probe = 0; probe < 499; ++probe) {
        if (!Table.Seek(std::to_string(key), sTagName)) return key;
        ++key;
    }
    throw ECBDBError(Format("Max attempts exceeded on new record key for %s", Table.Name()));
}

int32_t AppendRecordWithNewKey(const std::string& sField, const std::string& sTagName, TCBTable& Table) {
    // The table lock spans choosing the key and appending its row, so no other handle can take the
    // same key between them. On success Keep leaves the lock held for the caller to write the rest
    // of the row and unlock; an exception releases it through TTableUnlock.
    if (!Table.Active()) RaiseTableNotOpen(Table, "AppendRecordWithNewKey");
    if (!Table.LockTable())
        throw ECBDBError(Format("Table %s is locked by another user; no new row could be added.", Table.FullName()));
    TTableUnlock unlock(Table);
    const int32_t key = GetNewTableKey(sField, sTagName, Table);
    AppendRowOrRaise(Table);
    Table.SetIntegerField(key, sField);
    unlock.Keep();
    return key;
}

void AppendRowOrRaise(TCBTable& Table) {
    if (!Table.AppendRecord()) throw ECBDBError("Could not append a row to table " + Table.FullName() + ".");
}

void LockRowOrRaise(TCBTable& Table) {
    if (!Table.LockRecord()) throw ECBDBError("Row of table " + Table.FullName() + " is locked by another user.");
}

// The count of exceptions in flight when the guard is made lets the destructor tell an unwinding
// begun after it from one already under way.
TTableUnlock::TTableUnlock(TCBTable& Table) : FTable(Table), FUncaught(std::uncaught_exceptions()) {}

TTableUnlock::~TTableUnlock() noexcept(false) {
    // Release already ran: nothing to do. Kept on a normal exit: the lock stays for the caller.
    // While unwinding the table is unlocked and any failure of that is swallowed, since a second
    // exception would end the program; on a normal exit Release runs and its failure is raised,
    // which is why the destructor is noexcept(false).
    if (FDone) return;
    const bool unwinding = std::uncaught_exceptions() > FUncaught;
    if (FKeep && !unwinding) return;
    if (unwinding) {
        try {
            if (FTable.Active()) FTable.Unlock();
        } catch (...) {}
        return;
    }
    Release();
}

void TTableUnlock::Release() {
    // Marked done before the unlock, so a throwing Unlock does not make the destructor try again.
    FDone = true;
    if (FTable.Active()) FTable.Unlock();
}

void WriteRowAndUnlock(TCBTable& Table, const std::function<void()>& Write) {
    // The caller holds the lock; it is released whether Write returns or throws, and an unlock
    // failure after a normal return is raised.
    TTableUnlock unlock(Table);
    Write();
}

void DeleteCurrentRow(TCBTable& Table) {
    // The row is locked first, raising when another user holds it, then marked deleted and
    // flushed; the lock goes when unlock leaves scope. The row stays in the file until a pack.
    LockRowOrRaise(Table);
    TTableUnlock unlock(Table);
    Table.DeleteRecord();
    Table.Flush();
}

std::string PadLeftChar(const std::string& Text, int Width, char Ch) {
    // Widths are compared with CharLength, not the byte size; a text as wide as Width or wider
    // comes back unchanged, never cut.
    const int n = CharLength(Text);
    return n >= Width ? Text : std::string(static_cast<std::size_t>(Width - n), Ch) + Text;
}
std::string PadLeft(const std::string& Text, int Width) { return PadLeftChar(Text, Width, ' '); }
std::string PadRight(const std::string& Text, int Width) {
    const int n = CharLength(Text);
    return n >= Width ? Text : Text + std::string(static_cast<std::size_t>(Width - n), ' ');
}
// A key right-aligned in ten columns: 42 becomes eight blanks followed by "42".
std::string KeyToSeekString(int32_t Key) { return PadLeft(std::to_string(Key), 10); }

// ---------------------------------------------------------------- TCBTable

namespace {

// A restructure puts a rebuilt table in place by renames (memo and index files first, the
// table file last) that it writes down beforehand in its journal beside the table and deletes
// after the last one. While that journal stands, the swap is running or was cut short and
// waits for the next restructure to finish it: the table's files may then be of two
// generations (old rows with new notes), so the table is not opened.
std::string RebuildJournalBeside(const std::string& TableFile) {
    const std::string journal = ExtractFilePath(TableFile) + kTableSwapJournal;
    return FileExists(journal) ? journal : std::string();
}

[[noreturn]] void RefuseHalfSwappedTable(const std::string& Table, const std::string& Journal) {
    throw ECBDBError("The table " + Table +
                     " cannot be opened: a restructure is replacing its files or was interrupted (" + Journal +
                     " is left); wait for the restructure to end, or run the restructure again to finish it, "
                     "then try again.");
}

}  // namespace

void RaiseWhileTableHalfSwapped(const std::string& TableFile) {
    // The path is resolved first, so the journal is looked for in the folder where the file is
    // actually found.
    if (const std::string journal = RebuildJournalBeside(LocatePath(TableFile)); !journal.empty())
        RefuseHalfSwappedTable(TableFile, journal);
}

namespace {

// Same device and inode means the same file whatever name reaches it; a file renamed into its
// place has another inode.
bool SameFile(const struct stat& A, const struct stat& B) { return A.st_dev == B.st_dev && A.st_ino == B.st_ino; }

}  // namespace

// The engine part is made at once, so the destructor and every path through EndTable can use it
// without a check.
TCBTable::TCBTable(TCBDatabase* AOwner, TTableHolder* ParentObj)
    : FEngine(std::make_unique<TEngine>(*this)), FOwner(AOwner), FParent(ParentObj) {}

TCBTable::~TCBTable() {
    // The filter goes first and its pointer is cleared, so the EndTable run by Close finds none to
    // free a second time.
    if (FEngine->Filter) expr4freeCB(FEngine->Filter);
    FEngine->Filter = nullptr;
    try {
        if (FActive) Close();
    } catch (...) {
        // A destructor cannot report; callers that care close explicitly first.
    }
}

// The full name as LocatePath finds it on disk; opens, messages and index names all start from it.
std::string TCBTable::ResolvedFileName() const { return LocatePath(FullName()); }

void TCBTable::Open(TTableAccess Access) {
    // An open table keeps its access: the mode is taken only while the table is closed, and it
    // stays for later calls of Open().
    if (FActive) return;
    FReadOnly = Access == TTableAccess::ReadOnly;
    Open();
}

void TCBTable::Open() {
    if (FActive) return;
    // Read-only is this open's own: nothing the database holds changes for it.
    const bool readOnly = FReadOnly || FOwner->OpenReadOnly();
    CODE4* cb = TCBDatabase::TEngine::Of(*FOwner);
    const std::string file = ResolvedFileName();
    // A save of the folder cut short is undone before anything of it is read.
    RecoverCutShortSave(PathParent(file), FOwner->OnLog);
    DATA4* h = nullptr;
    // Up to three tries. Each refuses a table whose restructure journal stands, records the file's
    // identity, opens, and compares: when the file was replaced or a journal appeared during the
    // open, the handle is closed and the open repeated, and the third such case raises. A failed
    // open leaves the loop with h null.
    for (int attempt = 1;; ++attempt) {
        if (const std::string journal = RebuildJournalBeside(file); !journal.empty())
            RefuseHalfSwappedTable(FullName(), journal);
        struct stat before {};
        const bool knownBefore = ::stat(file.c_str(), &before) == 0;
        FOwner->GetErrorCode();  // start from a clean engine state
        h = d4openWith(cb, file.c_str(), FOpenAccess, readOnly);
        if (!h) break;
        // A swap that began while the engine opened the files leaves its journal standing
        // now; one that also ended meanwhile left another table file at the name (the swap
        // moves it last). Either way the files opened may be of two runs: open them again.
        struct stat after {};
        // A file missing before the open is never counted as replaced; one missing or of another
        // inode after it is.
        const bool replaced = knownBefore && (::stat(file.c_str(), &after) != 0 || !SameFile(before, after));
        if (!replaced && RebuildJournalBeside(file).empty()) break;
        d4close(h);
        h = nullptr;
        FOwner->GetErrorCode();
        if (attempt == 3) {
            throw ECBDBError("The table " + FullName() +
                             " cannot be opened: a restructure keeps replacing its files; wait for it to end, "
                             "then try again.");
        }
    }
    if (!h) {
        // Kept in FLastOpenError because ReopenDenyWrite and CreateIndexFile read it after the
        // raise to tell a sharing refusal from other failures.
        FLastOpenError = FOwner->GetErrorCode();
        if (FLastOpenError == e4indexMissing)
            throw ECBDBError("The index file " + IndexFileName() + " of table " + ResolvedFileName() +
                             " is missing. Run \"Database Maintenance\" in the maintenance program to make it anew, "
                             "then try again.");
        throw ECBDBError(
            WithCause(FormatArgs("Error opening table %s%s - error code: %d", {FPath, FName, IntText(FLastOpenError)}),
                      EngineFailureCause(FLastOpenError, ResolvedFileName())));
    }
    // The handle, the field cache and the once-only damage notes belong to this open: the cache is
    // emptied and each note may be given again.
    FEngine->Data = h;
    FEngine->FieldHandles.clear();
    FActive = true;
    FDamageReported = false;
    FMemoDamageReported = false;
    FMissed = false;
    NoteLostNotes();
    // The engine tells what it did about the index while opening: a catch-up or a rebuild is only
    // logged; a stale index still needs RepairOrReportIndex, and when that raises the table is
    // ended so it is not left open on an index that does not match its rows.
    FIndexRepair = d4indexRepair(h);
    if ((FIndexRepair == r4indexCaughtUp || FIndexRepair == r4indexRebuilt) && FOwner->OnLog)
        FOwner->OnLog("The index " + IndexFileName() + " of table " + ResolvedFileName() +
                      (FIndexRepair == r4indexCaughtUp
                           ? " lacked the keys of rows added to the table without it; they were added."
                           : " did not match the rows of the table and was rebuilt."));
    if (FIndexRepair == r4indexStale) {
        try {
            RepairOrReportIndex("when the table was opened");
        } catch (...) {
            FEngine->EndTable(d4close);
            throw;
        }
    }
}

// Named as on disk: the table as found, its index in whatever case the folder holds it
// (for a missing index, in the case of the table's own extension).
std::string TCBTable::IndexFileName() const {
    // The index's case follows the table's extension, judged by its first letter:
    // "/data/users.dbf" looks for "/data/users.mdx", while "/data/USERS.DBF" and a name without
    // extension look for ".MDX".
    const std::string table = ResolvedFileName();
    const std::string::size_type slash = table.find_last_of('/');
    const std::string::size_type dot = table.rfind('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasExt ? table.substr(0, dot) : table;
    const bool lower = hasExt && dot + 1 < table.size() && table[dot + 1] >= 'a' && table[dot + 1] <= 'z';
    return LocatePath(stem + (lower ? ".mdx" : ".MDX"));
}

void TCBTable::RepairOrReportIndex(const std::string& Found) {
    // Always tries a rebuild; on success the result goes to FIndexRepair and the log, with where
    // the mismatch was found, otherwise it raises. r4locked says the table is in use, e4readOnly
    // adds no reason beyond the advice, and any other code is quoted.
    FOwner->GetErrorCode();
    const int rc = d4indexRebuild(FEngine->Data);
    FOwner->GetErrorCode();
    const std::string what = "The index " + IndexFileName() + " of table " + ResolvedFileName() +
                             " does not match the table: another program changed the table without its index";
    if (rc == 0) {
        FIndexRepair = r4indexRebuilt;
        if (FOwner->OnLog) FOwner->OnLog(what + " (found " + Found + "). The index was rebuilt.");
        return;
    }
    std::string why;
    if (rc == r4locked)
        why = " It could not be rebuilt now: the table is in use.";
    else if (rc != e4readOnly)
        why = " It could not be rebuilt - error code: " + IntText(rc) + ".";
    throw ECBDBError(what + "." + why +
                     " Run \"Database Maintenance\" in the maintenance program to rebuild it, then try again.");
}

int TCBTable::SeekEngine(const std::string& Key, bool Next) {
    // The key length is capped at what the engine's short length holds. A stale index is rebuilt
    // and the seek made once more; a second stale answer goes to RepairOrReportIndex again.
    const short len = static_cast<short>(std::min<std::size_t>(Key.size(), 32767));
    auto seek = [&] {
        return Next ? d4seekNextN(FEngine->Data, Key.data(), len) : d4seekN(FEngine->Data, Key.data(), len);
    };
    int rc = seek();
    if (rc == e4indexStale) {
        RepairOrReportIndex("by a seek");
        rc = seek();
        if (rc == e4indexStale) RepairOrReportIndex("by a seek after a rebuild");
    }
    return rc;
}

int TCBTable::TEngine::EndTable(int (*End)(DATA4*)) {
    // The one way an engine table ends, by close or by removal: the state tied to the handle
    // (filter, field and tag lists, cached handles, loaded flags) is reset even when End fails,
    // and End's code is returned for the caller to judge.
    if (Filter) {
        expr4freeCB(Filter);
        Filter = nullptr;
    }
    Table.FOwner->GetErrorCode();
    const int rc = End(Data);
    Data = nullptr;
    Table.FActive = false;
    // Field and tag handles belong to the ended engine table.
    Table.FFieldList.clear();
    Table.FTagList.clear();
    FieldHandles.clear();
    Table.FFieldsLoaded = Table.FTagsLoaded = false;
    return rc;
}

void TCBTable::Close() {
    if (!FActive) return;
    // The table counts as closed before the failure is raised, so a caller catching it need not
    // close again.
    const int rc = FEngine->EndTable(d4close);
    if (rc != 0) RaiseEngineFailure("Close", rc);
}

void TCBTable::RequireOpen(const char* Caller) const {
    // Open and holding an engine table are one state: every use below takes FEngine->Data as live.
    TESS_DEBUG_CHECK(FActive == (FEngine->Data != nullptr));
    if (!FActive) RaiseTableNotOpen(*this, Caller);
}

void TCBTable::CheckWrite(const char* Action, int Code) {
    // Negative codes are failures and r4locked a refused lock; other positive codes, such as end
    // of file or a key not found, are ordinary answers and pass.
    if (Code < 0 || Code == r4locked) RaiseEngineFailure(Action, Code);
}

// Zero for a closed table.
long TCBTable::IndexDamage() const { return FActive ? d4indexDamage(FEngine->Data) : 0; }

void TCBTable::NoteMemoDamage(const std::string& sField) {
    // Told once per open, naming only the first field found damaged; Open resets the flag.
    if (FMemoDamageReported) return;
    FMemoDamageReported = true;
    if (FOwner->OnDamage)
        FOwner->OnDamage("The memo file of table " + FullName() + " has lost the text of field " + sField +
                         " of some rows; they were read as empty. Repair the tables to clear them.");
}

void TCBTable::NoteLostNotes() {
    // A negative conflict answer counts as none. Each file is told once per database, across
    // reopens, through FLostNotesTold; FLostNotes is kept for this open so RaiseEngineFailure can
    // give it as the cause of an e4memoConflict.
    DATA4* d = FEngine->Data;
    FLostNotes = LostNotesText(std::max(d4memoConflict(d), 0), ResolvedFileName(), d4memoFile(d), d4memoOtherFile(d));
    if (FLostNotes.empty()) return;
    auto& told = FOwner->FLostNotesTold;
    if (std::find(told.begin(), told.end(), ResolvedFileName()) != told.end()) return;
    told.push_back(ResolvedFileName());
    if (FOwner->OnDamage) FOwner->OnDamage(FLostNotes);
}

void TCBTable::NoteIndexDamage() {
    // Told once per open, and only when the engine counts index entries without rows.
    if (FDamageReported || d4indexDamage(FEngine->Data) <= 0) return;
    FDamageReported = true;
    if (FOwner->OnDamage)
        FOwner->OnDamage("The index " + IndexFileName() + " of table " + ResolvedFileName() +
                         " lists rows the table no longer holds; they were skipped. Repair the tables to rebuild it.");
}

int TCBTable::StepToTagEnd(const std::function<int()>& Step) {
    // One rebuild and one retry at most; the second answer goes to the caller as it is. Previous
    // steps without it.
    int rc = Step();
    if (rc == e4indexStale) {
        // Reaching the tag's end found rows another program added without their keys: as at
        // an open, a writer rebuilds the index and steps again, a reader refuses.
        RepairOrReportIndex("when a walk reached the end of the table");
        rc = Step();
    }
    return rc;
}

void TCBTable::First() {
    RequireOpen("TCBTable.First");
    // Every move clears FMissed, so a later SeekNext is not answered false from an older miss.
    FMissed = false;
    CheckWrite("First", StepToTagEnd([this] { return d4top(FEngine->Data); }));
    NoteIndexDamage();
}
void TCBTable::Last() {
    RequireOpen("TCBTable.Last");
    FMissed = false;
    CheckWrite("Last", StepToTagEnd([this] { return d4bottom(FEngine->Data); }));
    NoteIndexDamage();
}
void TCBTable::Next() {
    RequireOpen("TCBTable.Next");
    FMissed = false;
    CheckWrite("Next", StepToTagEnd([this] { return d4skip(FEngine->Data, 1); }));
    NoteIndexDamage();
}
void TCBTable::Previous() {
    RequireOpen("TCBTable.Previous");
    FMissed = false;
    CheckWrite("Previous", d4skip(FEngine->Data, -1));
    NoteIndexDamage();
}
void TCBTable::goEOF() {
    // Unlike the steps, the jumps to either end make no damage note.
    RequireOpen("TCBTable.goEOF");
    FMissed = false;
    CheckWrite("goEOF", d4goEof(FEngine->Data));
}
void TCBTable::goBOF() {
    RequireOpen("TCBTable.goBOF");
    FMissed = false;
    CheckWrite("goBOF", d4goBof(FEngine->Data));
}
bool TCBTable::Eof() const {
    RequireOpen("TCBTable.Eof");
    return d4eof(FEngine->Data) > 0;
}
bool TCBTable::Bof() const {
    RequireOpen("TCBTable.Bof");
    return d4bof(FEngine->Data) > 0;
}
int32_t TCBTable::GetRecordCount() const {
    RequireOpen("TCBTable.GetRecordCount");
    return static_cast<int32_t>(d4recCount(FEngine->Data));
}
int32_t TCBTable::GetRecordNumber() const {
    RequireOpen("TCBTable.GetRecordNumber");
    return static_cast<int32_t>(d4recNo(FEngine->Data));
}
void TCBTable::GoToRecord(int32_t nRecNumber) {
    RequireOpen("TCBTable.GoToRecord");
    FMissed = false;
    CheckWrite("GoToRecord", d4goLow(FEngine->Data, nRecNumber, 1));
}
bool TCBTable::RecordDeleted() const {
    RequireOpen("TCBTable.RecordDeleted");
    return d4deleted(FEngine->Data) > 0;
}
void TCBTable::Undelete() {
    RequireOpen("TCBTable.Undelete");
    CheckWrite("Undelete", d4recall(FEngine->Data));
}

void TCBTable::SetSortOrder(const std::string& sTagName) {
    RequireOpen("TCBTable.SetSortOrder");
    FMissed = false;
    // An empty tag name selects record order.
    if (sTagName.empty()) {
        d4tagSelect(FEngine->Data, nullptr);
        return;
    }
    TAG4* t = d4tag(FEngine->Data, ToTable(sTagName).c_str());
    if (!t) {
        FOwner->GetErrorCode();
        // A table without its index (another program saved it and dropped the mark that
        // attaches the index, or the index is gone) lacks every tag: say what to do.
        if (!d4index(FEngine->Data, nullptr))
            throw ECBDBError(
                FormatArgs("Tag \"%s\" not found in table %s: the table has no index attached. Its index "
                           "file %s is missing or was detached by another program. Run \"Database "
                           "Maintenance\" in the maintenance program to attach it or make it anew, then "
                           "try again.",
                           {sTagName, ResolvedFileName(), IndexFileName()}));
        throw ECBDBError(FormatArgs("Tag \"%s\" not found in table %s.", {sTagName, ResolvedFileName()}));
    }
    d4tagSelect(FEngine->Data, t);
}

std::string TCBTable::GetSortOrder() const {
    // Empty in record order.
    RequireOpen("TCBTable.GetSortOrder");
    TAG4* t = d4tagSelected(FEngine->Data);
    return t ? FromTable(t4alias(t)) : std::string();
}

bool TCBTable::Seek(const std::string& sSeek, const std::string& sTagName) {
    RequireOpen("TCBTable.Seek");
    // An empty tag keeps the order already selected.
    if (!sTagName.empty()) SetSortOrder(sTagName);
    const std::string key = ToTable(sSeek);
    const int rc = SeekEngine(key, false);
    // A text that cannot be a key of the tag is simply not found; any other error (the
    // changed row could not be written first, a broken index) is raised.
    if (rc == e4value)
        FOwner->GetErrorCode();
    else
        CheckWrite("Seek", rc);
    NoteIndexDamage();
    // The miss and its key are kept for SeekNext, which answers a repeat of the same key without
    // asking the engine.
    FMissed = rc != r4success;
    FMissedKey = key;
    return rc == r4success;
}

bool TCBTable::SeekNext(const std::string& sSeek) {
    RequireOpen("TCBTable.SeekNext");
    const std::string key = ToTable(sSeek);
    // After a miss the table stands past the rows of the key: the next one is a miss too.
    if (FMissed && FMissedKey == key) return false;
    const int rc = SeekEngine(key, true);
    // A text that cannot be a key of the tag is simply not found; any other error (the
    // changed row could not be written first, a broken index) is raised.
    if (rc == e4value)
        FOwner->GetErrorCode();
    else
        CheckWrite("SeekNext", rc);
    NoteIndexDamage();
    FMissed = rc != r4success;
    FMissedKey = key;
    return rc == r4success;
}

bool TCBTable::AppendRecord() {
    RequireOpen("TCBTable.AppendRecord");
    FMissed = false;
    // A positive engine answer returns false instead of raising.
    const int rc = d4appendBlank(FEngine->Data);
    if (rc < 0) RaiseEngineFailure("Append", rc);
    return rc == 0;
}
void TCBTable::DeleteRecord() {
    RequireOpen("TCBTable.DeleteRecord");
    CheckWrite("Delete", d4delete(FEngine->Data));
}
// A lock request first writes a changed row (the engine releases the other locks): a
// refused write raises, a busy lock answers false.
bool TCBTable::LockRecord() {
    RequireOpen("TCBTable.LockRecord");
    const int rc = d4lockInternal(FEngine->Data, d4recNo(FEngine->Data), 1, 1);
    if (rc < 0) RaiseEngineFailure("LockRecord", rc);
    return rc == 0;
}
bool TCBTable::LockTable() {
    RequireOpen("TCBTable.LockTable");
    // True when the whole table was locked, false when the engine answers busy; a negative code
    // raises.
    const int rc = d4lockAllInternal(FEngine->Data, 1);
    if (rc < 0) RaiseEngineFailure("LockTable", rc);
    return rc == 0;
}
bool TCBTable::LockAllForAdding() {
    RequireOpen("TCBTable.LockAllForAdding");
    const int rc = d4lockAddAll(FEngine->Data);
    if (rc < 0) RaiseEngineFailure("LockAllForAdding", rc);
    return rc == 0;
}
// The same call as Unlock: every lock the table holds goes, not only the row's.
bool TCBTable::UnlockRecord() { return Unlock(); }
bool TCBTable::Unlock() {
    RequireOpen("TCBTable.Unlock");
    // Always true; a failure raises instead.
    CheckWrite("Unlock", d4unlock(FEngine->Data));
    return true;
}
void TCBTable::Flush() {
    RequireOpen("TCBTable.Flush");
    CheckWrite("Flush", d4flush(FEngine->Data));
}

void TCBTable::RaiseEngineFailure(const std::string& Action, int Code) {
    // The engine's note is cleared before raising. A memo conflict is explained by this open's
    // lost-notes text when there is one; any other code by EngineFailureCause.
    FOwner->GetErrorCode();
    throw ECBDBError(
        WithCause(FormatArgs("%s failed on table %s - error code: %d", {Action, FullName(), IntText(Code)}),
                  Code == e4memoConflict && !FLostNotes.empty() ? FLostNotes
                                                                : EngineFailureCause(Code, ResolvedFileName(), true)));
}

void TCBTable::ReopenDenyWrite() {
    // The open state is remembered for RestoreAccessMode. Only this table's own mode turns to
    // deny-write; on a failed open the code is read before RestoreAccessMode reopens the table and
    // could change it, and the raised text says whether another program holds the table.
    FXM_WasActive = FActive;
    Close();
    // The table's own open keeps the others out; the database's access mode stays as it is.
    FOpenAccess = OPEN4DENY_WRITE;
    try {
        Open();
    } catch (const ECBDBError&) {
        const int code = FLastOpenError;
        RestoreAccessMode();
        throw ECBDBError(ExclusiveOpenFailure(FullName(), ResolvedFileName(), code));
    }
}

void TCBTable::RestoreAccessMode() {
    // The saved mode comes back also when the close reports a refused write.
    std::exception_ptr closeFailure;
    try {
        Close();
    } catch (...) {
        closeFailure = std::current_exception();
    }
    // Back to -1 for this table; reopened only if it was open before ReopenDenyWrite, and then on
    // its first row, so the earlier position is lost.
    FOpenAccess = -1;
    if (FXM_WasActive) {
        Open();
        First();
    }
    if (closeFailure) std::rethrow_exception(closeFailure);
}

void TCBTable::Zap() {
    RequireOpen("TCBTable.Zap");
    FMissed = false;
    // Rows 1 to the count are removed under deny-write; the mode is restored before any failure is
    // raised, so the table is never left held alone, and an open table ends on its first row.
    ReopenDenyWrite();
    const int rc = d4zap(FEngine->Data, 1, std::max<long>(d4recCount(FEngine->Data), 0));
    RestoreAccessMode();
    if (rc != 0) RaiseEngineFailure("Zap", rc);
    if (FActive) First();
}

void TCBTable::PackAndReindex() {
    // A closed table is not packed; TCBDatabase::PackAndReindex opens one first.
    if (!FActive) return;
    ReopenDenyWrite();
    const int rc = d4pack(FEngine->Data);
    RestoreAccessMode();
    if (rc != 0) RaiseEngineFailure("Pack", rc);
}

void TCBTable::CompressMemoFile() {
    if (!FActive) return;
    ReopenDenyWrite();
    // The lock, the compress and the unlock all run as far as they can; the first nonzero code
    // among them is the one raised, after the mode is restored.
    int rc = d4lockAllInternal(FEngine->Data, 1);
    if (rc == 0) rc = d4memoCompress(FEngine->Data);
    const int urc = d4unlock(FEngine->Data);
    if (rc == 0) rc = urc;
    RestoreAccessMode();
    if (rc != 0) RaiseEngineFailure("Memo compress", rc);
}

bool TCBTable::RemoveDataFile() {
    // Removal goes through an engine table, so a closed table is opened first. True only when
    // neither the removal nor the engine's note reports a negative code; the table is closed
    // afterwards either way.
    if (!FActive) Open();
    const int rc = FEngine->EndTable(d4remove);
    return FOwner->GetErrorCode() >= 0 && rc >= 0;
}

// Judged from the file by its name, whether the table is open or not.
bool TCBTable::CorruptionDetected() const { return TableHeaderCorrupt(ResolvedFileName()); }

// ---- fields

void TCBTable::ClearEngineError() { FOwner->GetErrorCode(); }

FIELD4* TCBTable::TEngine::FieldOrRaise(const std::string& sField) {
    // Handles are cached by the name as given and dropped at each open and end; a debug build
    // checks the cached one against a fresh lookup. The engine's note is cleared after a hit, so a
    // following CheckFieldError sees only what the field call itself left.
    Table.RequireOpen("TCBTable field access");
    if (const auto it = FieldHandles.find(sField); it != FieldHandles.end()) {
        TESS_DEBUG_CHECK(it->second == d4field(Data, ToTable(sField).c_str()));
        Table.ClearEngineError();
        return it->second;
    }
    FIELD4* f = d4field(Data, ToTable(sField).c_str());
    if (!f) {
        Table.FOwner->GetErrorCode();
        throw ECBDBError(FormatArgs("Field \"%s\" not found in %s.", {sField, Table.FName}));
    }
    Table.ClearEngineError();
    FieldHandles.emplace(sField, f);
    return f;
}

FIELD4* TCBTable::TEngine::FieldAtOrRaise(int n, const std::string& Name) {
    // Positions count from 1; anything outside 1 to 32767 is treated as a missing field.
    FIELD4* f = n >= 1 && n <= 32767 ? d4fieldJ(Data, static_cast<short>(n)) : nullptr;
    if (!f) {
        Table.FOwner->GetErrorCode();
        throw ECBDBError(FormatArgs("Field \"%s\" not found in %s.", {Name, Table.FName}));
    }
    Table.ClearEngineError();
    return f;
}

void TCBTable::CheckFieldError(const std::string& sField, bool Writing) {
    // Reading the code also clears it; only negative codes raise.
    const int code = FOwner->GetErrorCode();
    if (code < 0) RaiseFieldError(sField, Writing, code);
}

void TCBTable::RaiseFieldError(const std::string& sField, bool Writing, int Code) {
    throw ECBDBError(std::string("Error ") + (Writing ? "writing" : "reading") + " field " + sField + " in table " +
                     FName + "\r\n" + "\r\n" + "Codebase Error Code = " + IntText(Code));
}

std::string TCBTable::GetStringField(const std::string& sField) {
    FIELD4* f = FEngine->FieldOrRaise(sField);
    // Converted where it lies in the row, without copies on the way. Trimming the stored
    // bytes trims the same characters as trimming the text: blanks and controls are the
    // same single bytes in either code, and no other character holds such a byte.
    std::string_view v(f4bytes(f), static_cast<size_t>(f4len(f)));
    // Sees only what f4bytes and f4len left, since FieldOrRaise cleared the note.
    CheckFieldError(sField, false);
    // With FAutoTrim off the full field width comes back, padding included.
    if (FAutoTrim) {
        while (!v.empty() && static_cast<unsigned char>(v.front()) <= ' ') v.remove_prefix(1);
        while (!v.empty() && static_cast<unsigned char>(v.back()) <= ' ') v.remove_suffix(1);
    }
    return Cp1252ToUtf8(v);
}

int32_t TCBTable::GetIntegerField(const std::string& sField) {
    FIELD4* f = FEngine->FieldOrRaise(sField);
    const int32_t v = f4int(f);
    CheckFieldError(sField, false);
    return v;
}

int32_t TCBTable::GetLongField(const std::string& sField) {
    FIELD4* f = FEngine->FieldOrRaise(sField);
    // Read through the engine's long reader and narrowed to 32 bits.
    const int32_t v = static_cast<int32_t>(f4long(f));
    CheckFieldError(sField, false);
    return v;
}

bool TCBTable::GetBooleanField(const std::string& sField) {
    FIELD4* f = FEngine->FieldOrRaise(sField);
    const bool v = f4true(f) > 0;
    CheckFieldError(sField, false);
    return v;
}

double TCBTable::GetFloatField(const std::string& sField) {
    FIELD4* f = FEngine->FieldOrRaise(sField);
    // Stays 0 when the engine writes nothing into v.
    double v = 0;
    f4double2(f, &v);
    CheckFieldError(sField, false);
    return v;
}

std::string TCBTable::GetMemoField(const std::string& sField) {
    FIELD4* f = FEngine->FieldOrRaise(sField);
    // An empty memo or a null text reads as empty.
    const unsigned n = f4memoLen(f);
    std::string s;
    if (n > 0) {
        const char* p = f4memoStr(f);
        if (p) s.assign(p, n);
    }
    const int code = FOwner->GetErrorCode();
    if (code == e4memo) {
        // A pointer outside the memo file (a cut or lost memo file): the row still reads,
        // with this memo empty, and the damage is told once.
        NoteMemoDamage(sField);
        return {};
    }
    if (code < 0) RaiseFieldError(sField, false, code);
    return FromTable(s);
}

std::string TCBTable::GetDateFieldAsString(const std::string& sField) {
    FIELD4* f = FEngine->FieldOrRaise(sField);
    // The stored CCYYMMDD text, padded to eight with blanks and formatted as MM/DD/CCYY; a field
    // storing nothing reads as empty.
    const std::string stored(f4str(f));
    CheckFieldError(sField, false);
    if (stored.empty()) return {};
    std::string padded = stored;
    padded.resize(8, ' ');
    char buf[16] = {};
    date4format(padded.c_str(), buf, "MM/DD/CCYY");
    return FromTable(buf);
}

TDateTime TCBTable::GetDateField(const std::string& sField) {
    TDateTime d = 0;
    // 0 whenever TryStrToDate does not accept the text.
    if (!TryStrToDate(GetDateFieldAsString(sField), d)) return 0;
    return d;
}

int32_t TCBTable::GetIntegerFieldByLocation(int n) {
    RequireOpen("TCBTable.GetIntegerFieldByLocation");
    // The label "Field Number n" names the field in error messages.
    const std::string name = "Field Number " + std::to_string(n);
    FIELD4* f = FEngine->FieldAtOrRaise(n, name);
    const int32_t v = f4int(f);
    CheckFieldError(name, false);
    return v;
}

std::string TCBTable::GetFieldByLocation(int n) {
    RequireOpen("TCBTable.GetFieldByLocation");
    const std::string name = "Field Number " + std::to_string(n);
    FIELD4* f = FEngine->FieldAtOrRaise(n, name);
    // The full width, untrimmed.
    std::string s(f4str(f), f4len(f));
    CheckFieldError(name, false);
    return FromTable(s);
}

void TCBTable::SetStringField(const std::string& sValue, const std::string& sField) {
    FIELD4* f = FEngine->FieldOrRaise(sField);
    const std::string v = ToTable(sValue);
    f4assignN(f, v.data(), static_cast<unsigned>(v.size()));
    CheckFieldError(sField, true);
}

void TCBTable::SetIntegerField(int32_t nValue, const std::string& sField) {
    FIELD4* f = FEngine->FieldOrRaise(sField);
    f4assignInt(f, nValue);
    CheckFieldError(sField, true);
}

void TCBTable::SetLongField(int32_t liValue, const std::string& sField) {
    FIELD4* f = FEngine->FieldOrRaise(sField);
    f4assignLong(f, liValue);
    CheckFieldError(sField, true);
}

void TCBTable::SetFloatField(double rValue, const std::string& sField) {
    FIELD4* f = FEngine->FieldOrRaise(sField);
    f4assignDouble(f, rValue);
    CheckFieldError(sField, true);
}

void TCBTable::SetBooleanField(bool bValue, const std::string& sField) {
    FIELD4* f = FEngine->FieldOrRaise(sField);
    f4assignChar(f, bValue ? 'T' : 'F');
    CheckFieldError(sField, true);
}

void TCBTable::SetMemoField(const std::string& Memo, const std::string& sField) {
    FIELD4* f = FEngine->FieldOrRaise(sField);
    const std::string v = ToTable(Memo);
    if (f4type(f) == 'M') {
        // A memo is never rewritten in place: writing an unchanged text would add its blocks
        // to the memo file once more on every save. An unreadable memo is replaced.
        const unsigned n = f4memoLen(f);
        const char* p = n > 0 ? f4memoStr(f) : "";
        // Compared only when the memo read without error; an empty stored text and an empty new
        // one match without a comparison.
        if (FOwner->GetErrorCode() >= 0 && n == v.size() && (n == 0 || std::memcmp(p, v.data(), n) == 0)) return;
    }
    f4memoAssignN(f, v.data(), static_cast<unsigned>(v.size()));
    CheckFieldError(sField, true);
}

void TCBTable::SetDateField(TDateTime oDate, const std::string& sField) {
    FIELD4* f = FEngine->FieldOrRaise(sField);
    // Formatted as mm/dd/yyyy, turned into the eight stored CCYYMMDD characters by date4init, and
    // terminated before the assignment.
    const std::string text = FormatDateTime("mm/dd/yyyy", oDate);
    char buf[9] = {};
    date4init(buf, text.c_str(), "MM/DD/CCYY");
    buf[8] = 0;
    f4assign(f, buf);
    CheckFieldError(sField, true);
}

// ---- descriptions

void TCBTable::LoadDBFieldList() {
    if (!FActive) RaiseTableNotOpen(*this, "TCBTable.LoadDBFieldList");
    // Names arrive converted to UTF-8; FLoc keeps the 1-based position that FieldAtOrRaise takes.
    FFieldList.clear();
    const short n = d4numFields(FEngine->Data);
    for (short i = 1; i <= n; ++i) {
        FIELD4* f = d4fieldJ(FEngine->Data, i);
        auto fi = std::make_unique<TFieldInfo>();
        fi->FName = FromTable(f4name(f));
        fi->FType = static_cast<char>(f4type(f));
        fi->FLen = static_cast<int>(f4len(f));
        fi->FDec = f4decimals(f);
        fi->FLoc = i;
        FFieldList.push_back(std::move(fi));
    }
    FFieldsLoaded = true;
}

void TCBTable::LoadDBTagList() {
    if (!FActive) RaiseTableNotOpen(*this, "TCBTable.LoadDBTagList");
    // Each tag's expression is split into fields and parts as it is read; FLoc counts tags from 1
    // in the engine's order, and the engine's note left by the end of the walk is cleared.
    FTagList.clear();
    int loc = 0;
    for (TAG4* t = d4tagNext(FEngine->Data, nullptr); t; t = d4tagNext(FEngine->Data, t)) {
        auto ti = std::make_unique<TTagInfo>();
        ti->FName = FromTable(t4alias(t));
        ti->FExpression = FromTable(t4exprCB(t));
        const char* flt = t4filterCB(t);
        ti->FFilter = flt ? FromTable(flt) : std::string();
        ti->FUnique = t4unique(t) == 1;
        ti->FDescending = t4descending(t) == 1;
        ti->FLoc = ++loc;
        ParseTagExpression(*ti);
        FTagList.push_back(std::move(ti));
    }
    FOwner->GetErrorCode();
    FTagsLoaded = true;
}

const std::vector<std::unique_ptr<TFieldInfo>>& TCBTable::FieldList() {
    // Loaded on first use; EndTable clears the flag, so both lists are read again after a reopen.
    if (!FFieldsLoaded) LoadDBFieldList();
    return FFieldList;
}

const std::vector<std::unique_ptr<TTagInfo>>& TCBTable::TagList() {
    if (!FTagsLoaded) LoadDBTagList();
    return FTagList;
}

int TCBTable::FieldCount() const {
    RequireOpen("TCBTable.FieldCount");
    return d4numFields(FEngine->Data);
}

TFieldInfo* TCBTable::GetFieldInfoByLocation(int i) {
    const auto& l = FieldList();
    // i counts from 0 into the list, while FLoc counts from 1; out of range gives null.
    return i >= 0 && i < static_cast<int>(l.size()) ? l[static_cast<std::size_t>(i)].get() : nullptr;
}

TFieldInfo* TCBTable::GetFieldInfoByName(const std::string& sName) {
    // The argument is upper-cased and compared exactly, so only stored names already in upper case
    // can match; GetTagInfoByName works the same way.
    const std::string u = UpperAscii(sName);
    for (const auto& f : FieldList())
        if (f->FName == u) return f.get();
    return nullptr;
}

TTagInfo* TCBTable::GetTagInfoByName(const std::string& sName) {
    const std::string u = UpperAscii(sName);
    for (const auto& t : TagList())
        if (t->FName == u) return t.get();
    return nullptr;
}

std::string TCBTable::Filter() const {
    return FEngine->Filter ? FromTable(expr4source(FEngine->Filter)) : std::string();
}

void TCBTable::SetFilter(const std::string& Value) {
    // Setting the same text again changes nothing. An empty text drops the filter even on a closed
    // table; any other needs the table open, and a text the engine cannot parse raises and leaves
    // no filter.
    if (Value == Filter()) return;
    if (FEngine->Filter) {
        expr4freeCB(FEngine->Filter);
        FEngine->Filter = nullptr;
    }
    if (Value.empty()) return;
    RequireOpen("TCBTable.SetFilter");
    FEngine->Filter = expr4parseLow(FEngine->Data, ToTable(Value).c_str(), nullptr);
    if (!FEngine->Filter) {
        const int code = FOwner->GetErrorCode();
        throw ECBDBError(FormatArgs("Filter \"%s\" cannot be used on table %s - error code: %d",
                                    {Value, FullName(), IntText(code)}));
    }
}

bool TCBTable::RecordFiltered() {
    // True when a filter is set and evaluates to false for the current row with no engine error;
    // without a filter no row is filtered out.
    if (!FEngine->Filter) return false;
    FOwner->GetErrorCode();
    const int r = expr4true(FEngine->Filter);
    return r == 0 && FOwner->GetErrorCode() >= 0;
}

// ---- structure

void TCBTable::CreateIndexFile(const std::vector<const TTagInfo*>& Tags) {
    // Limits are checked before anything closes. The database's access mode and index auto-open
    // are switched for this open and restored afterwards, along with the table's earlier open
    // state; auto-open is off so the old index is not opened with the table.
    if (static_cast<int>(Tags.size()) > kCBMaxCreateTags)
        throw ECBDBError(
            FormatArgs("Table %s cannot hold %d index tags; at most %d are allowed.",
                       {FullName(), IntText(static_cast<long long>(Tags.size())), IntText(kCBMaxCreateTags)}));
    for (const TTagInfo* t : Tags)
        if (t->FName.empty() || static_cast<int>(ToTable(t->FName).size()) > kCBMaxNameLength)
            throw ECBDBError(Format("Tag name \"%s\" must have 1 to 10 characters.", t->FName));
    const bool wasOpen = FActive;
    Close();
    const int savedMode = FOwner->AccessMode();
    const bool savedAuto = FOwner->AutoOpenIndex();
    FOwner->SetAccessMode(OPEN4DENY_WRITE);
    FOwner->SetAutoOpenIndex(false);
    auto restore = [&] {
        Close();
        FOwner->SetAccessMode(savedMode);
        FOwner->SetAutoOpenIndex(savedAuto);
        if (wasOpen) Open();
    };
    try {
        Open();  // exclusive: the old index is only removed once no one else can write
    } catch (const ECBDBError&) {
        // Read before restore reopens the table and could overwrite it.
        const int code = FLastOpenError;
        restore();
        throw ECBDBError(ExclusiveOpenFailure(FullName(), ResolvedFileName(), code));
    }
    // The old index is not removed first: the engine writes the new one beside it and
    // renames it over the old, so a crash in between leaves the old index, never none.
    TagArray arr(Tags);
    FOwner->GetErrorCode();
    INDEX4* ix = i4create(FEngine->Data, nullptr, arr.Infos.data());
    // Read before restore for the same reason; restore runs before any raise, so the database's
    // settings come back even when creation failed.
    const int code = FOwner->GetErrorCode();
    restore();
    if (!ix || code < 0) RaiseEngineFailure("Index creation", code < 0 ? code : e4index);
}

void TCBTable::CreateNewIndexFileAndOpen() {
    // An empty tag list makes an index with no tags; the table is then opened whether or not it
    // was before.
    CreateIndexFile({});
    Open();
}

void TCBTable::AddTag(const TTagInfo& oTag) {
    // The name is looked up through the tag list, loaded if needed. The close inside
    // RestoreAccessMode drops that cached list, so the new tag shows in the next TagList.
    if (GetTagInfoByName(oTag.FName))
        throw ECBDBError(FormatArgs("Tag name \"%s\" already exists in table on AddTag.%s%s%s",
                                    {oTag.FName, "\r\n", "\r\n", FullName()}));
    if (oTag.FName.empty() || static_cast<int>(ToTable(oTag.FName).size()) > kCBMaxNameLength)
        throw ECBDBError(Format("Tag name \"%s\" must have 1 to 10 characters.", oTag.FName));
    ReopenDenyWrite();
    int rc = 0;
    try {
        INDEX4* ix = d4index(FEngine->Data, nullptr);
        if (!ix) {
            FOwner->GetErrorCode();
            throw ECBDBError(
                FormatArgs("Could not obtain table Index data on AddTag.%s%s%s", {"\r\n", "\r\n", FullName()}));
        }
        TagArray arr({&oTag});
        rc = i4tagAdd(ix, arr.Infos.data());
    } catch (...) {
        RestoreAccessMode();
        throw;
    }
    RestoreAccessMode();
    if (rc != 0) RaiseEngineFailure("AddTag", rc);
}

TCBTable* TCBTable::CloneStructure(const std::string& sPath, const std::string& sTableName, int Options) {
    // With the lowest bit of Options set, an existing file at the target does not stop the clone.
    // A closed source is opened and left open; the copy is registered under a new alias, and any
    // ECBDBError on the way gives null.
    if ((Options & 1) == 0 && FileExists(LocatePath(sPath + sTableName)))
        throw ECBDBError("Cannot clone table structure.\r\nTable " + sTableName + " already exists at location " +
                         sPath);
    if (!FActive) Open();
    auto holder = std::make_unique<TTableHolder>(FOwner);
    try {
        for (const auto& f : FieldList()) holder->AddFieldToTable(f->FName, f->FType, f->FLen, f->FDec);
        for (const auto& t : TagList())
            holder->AddTag(t->FName, t->FExpression, t->FFilter, t->FUnique, t->FDescending);
        holder->Table()->FPath = sPath;
        holder->Table()->FName = sTableName;
        return FOwner->CreateAndAddNewTable(std::move(holder));
    } catch (const ECBDBError&) {
        return nullptr;
    }
}

void TCBTable::CopyRecord(TCBTable& oSource) {
    RequireOpen("TCBTable.CopyRecord");
    oSource.RequireOpen("TCBTable.CopyRecord");
    // Copied by position up to the smaller field count, not by name; memo, binary and general
    // fields go through their memo text, others field to field. The row is only assigned here, not
    // written.
    const short n = std::min(d4numFields(FEngine->Data), d4numFields(oSource.FEngine->Data));
    for (short i = 1; i <= n; ++i) {
        FIELD4* dst = d4fieldJ(FEngine->Data, i);
        FIELD4* src = d4fieldJ(oSource.FEngine->Data, i);
        const int t = f4type(dst);
        if (t == 'M' || t == 'B' || t == 'G') {
            const unsigned len = f4memoLen(src);
            const char* p = len ? f4memoStr(src) : "";
            f4memoAssignN(dst, p ? p : "", p ? len : 0);
        } else {
            f4assignField(dst, src);
        }
    }
}

int TCBTable::GetRecordWidth() const {
    RequireOpen("TCBTable.GetRecordWidth");
    return d4recWidth(FEngine->Data);
}

// ---------------------------------------------------------------- TTableHolder

TTableHolder::TTableHolder(TCBDatabase* AOwner) : FOwner(AOwner), FTable(std::make_unique<TCBTable>(AOwner, this)) {}

TTableHolder::~TTableHolder() {
    try {
        if (FTable) FTable->Close();
    } catch (...) {
        // A destructor cannot report; the registry closes its tables explicitly first.
    }
}

void TTableHolder::AddFieldToTable(const std::string& sName, char sType, int nLen, int nDec) {
    auto f = std::make_unique<TFieldInfo>();
    f->FName = sName;
    f->FType = sType;
    f->FLen = nLen;
    f->FDec = nDec;
    // FLoc -1 marks a field described for creation, not read from an open table.
    f->FLoc = -1;
    FCreateFieldList.push_back(std::move(f));
}

void TTableHolder::AddTag(const std::string& sName, const std::string& sExpression, const std::string& sFilter,
                          bool bUnique, bool bDescending) {
    auto t = std::make_unique<TTagInfo>();
    t->FName = sName;
    t->FExpression = sExpression;
    t->FFilter = sFilter;
    t->FUnique = bUnique;
    t->FDescending = bDescending;
    FCreateTagList.push_back(std::move(t));
}

// ---------------------------------------------------------------- TCBDatabase

TCBDatabase::TCBDatabase() : FEngine(std::make_unique<TEngine>()) {
    // FCbInitialized turns true only after the engine context is set up, so the destructor undoes
    // only what was done.
    FCbInitialized = false;
    FEngine->Code = code4initP();
    code4singleOpen(FEngine->Code, 0);
    code4lockAttempts(FEngine->Code, 5);
    FCbInitialized = true;
}

TCBDatabase::~TCBDatabase() {
    // Tables are closed before the engine context is undone, since their handles belong to it;
    // close failures cannot be reported here.
    for (const auto& h : FAvailableTables) {
        try {
            h->FTable->Close();
        } catch (...) {}
    }
    FAvailableTables.clear();
    if (FCbInitialized) code4initUndo(FEngine->Code);
}

TCBTable* TCBDatabase::AddTable(const std::string& sName, const std::string& sPath, bool bOpenIt, int32_t& Alias) {
    // The file must exist. Each new alias is higher than any before, so appending keeps the
    // registry in alias order; a table asked to open that fails is unregistered before the failure
    // goes on.
    if (!FileExists(LocatePath(sPath + sName)))
        throw ECBDBError("Cannot add table to database that does not exist\r\nTable, " + sPath + sName +
                         ", not found.");
    auto holder = std::make_unique<TTableHolder>(this);
    TCBTable* t = holder->FTable.get();
    t->FName = sName;
    t->FPath = sPath;
    t->FAlias = AssignNewAlias();
    Alias = t->FAlias;
    // The registry stays in alias order by appending: aliases only grow.
    TESS_DEBUG_CHECK(FAvailableTables.empty() || FAvailableTables.back()->FTable->FAlias < Alias);
    FAvailableTables.push_back(std::move(holder));
    if (bOpenIt) {
        try {
            t->Open();
        } catch (...) {
            // A table that did not open is not left registered behind the caller's back.
            RemoveTable(Alias);
            throw;
        }
    }
    return t;
}

void TCBDatabase::RemoveTable(int32_t Alias) {
    // An alias not registered is ignored. The holder is taken out before its table closes, so a
    // failing close still leaves it unregistered, and the holder is destroyed as the failure
    // leaves.
    for (auto it = FAvailableTables.begin(); it != FAvailableTables.end(); ++it) {
        if ((*it)->FTable->FAlias == Alias) {
            // The holder leaves the registry also when the close reports a refused write.
            std::unique_ptr<TTableHolder> holder = std::move(*it);
            FAvailableTables.erase(it);
            holder->FTable->Close();
            return;
        }
    }
}

TTableHolder* TCBDatabase::GetTableHolder(int32_t Alias) const {
    for (const auto& h : FAvailableTables)
        if (h->FTable->FAlias == Alias) return h.get();
    return nullptr;
}

TCBTable* TCBDatabase::GetTableByAlias(int32_t Alias) {
    // Opens the table on demand; an unknown alias raises.
    TTableHolder* h = GetTableHolder(Alias);
    if (!h) throw ECBDBError("Table alias " + std::to_string(Alias) + " not available for use.");
    if (!h->FTable->Active()) h->FTable->Open();
    return h->FTable.get();
}

bool TCBDatabase::TableAvailable(const std::string& sName, const std::string& sPath, int32_t& Alias) const {
    for (const auto& h : FAvailableTables) {
        // Name and path must match exactly as stored, so another spelling of the same file is not
        // found; Alias is -1 when absent.
        if (h->FTable->FName == sName && h->FTable->FPath == sPath) {
            Alias = h->FTable->FAlias;
            return true;
        }
    }
    Alias = -1;
    return false;
}

void TCBDatabase::SetAllTablesActive(bool Active) {
    if (Active) {
        // Opening stops at the first failure; tables after it stay as they were.
        for (const auto& h : FAvailableTables) h->FTable->Open();
        return;
    }
    // Every table is closed; the first refused write is reported afterwards.
    std::exception_ptr first;
    for (const auto& h : FAvailableTables) {
        try {
            h->FTable->Close();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

void TCBDatabase::CheckCreateLimits(const TTableHolder& Holder) const {
    // Every limit is checked before the engine is called; names and the file name are measured in
    // bytes of the table's code page.
    const TCBTable& t = *Holder.FTable;
    if (static_cast<int>(Holder.FCreateFieldList.size()) > kCBMaxCreateFields)
        throw ECBDBError(FormatArgs("Cannot create table %s: %d fields given, at most %d are allowed.",
                                    {t.FullName(), IntText(static_cast<long long>(Holder.FCreateFieldList.size())),
                                     IntText(kCBMaxCreateFields)}));
    if (static_cast<int>(Holder.FCreateTagList.size()) > kCBMaxCreateTags)
        throw ECBDBError(FormatArgs(
            "Cannot create table %s: %d index tags given, at most %d are allowed.",
            {t.FullName(), IntText(static_cast<long long>(Holder.FCreateTagList.size())), IntText(kCBMaxCreateTags)}));
    if (static_cast<int>(ToTable(t.ResolvedFileName()).size()) > kCBMaxFullNameLength)
        throw ECBDBError(FormatArgs("Cannot create table %s: the file name is longer than %d characters.",
                                    {t.FullName(), IntText(kCBMaxFullNameLength)}));
    for (const auto& f : Holder.FCreateFieldList)
        if (f->FName.empty() || static_cast<int>(ToTable(f->FName).size()) > kCBMaxNameLength)
            throw ECBDBError(FormatArgs("Cannot create table %s: field name \"%s\" must have 1 to 10 characters.",
                                        {t.FullName(), f->FName}));
    for (const auto& g : Holder.FCreateTagList)
        if (g->FName.empty() || static_cast<int>(ToTable(g->FName).size()) > kCBMaxNameLength)
            throw ECBDBError(FormatArgs("Cannot create table %s: tag name \"%s\" must have 1 to 10 characters.",
                                        {t.FullName(), g->FName}));
}

TCBTable* TCBDatabase::CreateTableWithoutAdding(TTableHolder& oTableHolder) {
    CheckCreateLimits(oTableHolder);
    TCBTable& table = *oTableHolder.FTable;
    table.Close();  // a handle the table already had is released, never overwritten

    // names keeps the converted field names alive while fields points into them; lengths and
    // decimals are clamped into the unsigned 16-bit range, and a zeroed entry ends the list. With
    // no tags the engine gets null instead of a list.
    std::vector<std::string> names;
    names.reserve(oTableHolder.FCreateFieldList.size());
    for (const auto& f : oTableHolder.FCreateFieldList) names.push_back(ToTable(f->FName));
    std::vector<FIELD4INFO> fields;
    for (std::size_t i = 0; i < oTableHolder.FCreateFieldList.size(); ++i) {
        const TFieldInfo& f = *oTableHolder.FCreateFieldList[i];
        FIELD4INFO fi{};
        fi.name = names[i].c_str();
        fi.type = static_cast<unsigned char>(f.FType);
        fi.len = static_cast<unsigned short>(std::clamp(f.FLen, 0, 65535));
        fi.dec = static_cast<unsigned short>(std::clamp(f.FDec, 0, 65535));
        fields.push_back(fi);
    }
    fields.push_back(FIELD4INFO{});
    std::vector<const TTagInfo*> tagPtrs;
    for (const auto& t : oTableHolder.FCreateTagList) tagPtrs.push_back(t.get());
    TagArray tags(tagPtrs);

    const std::string fileName = table.ResolvedFileName();
    GetErrorCode();
    code4safety(FEngine->Code, 0);
    DATA4* h = d4create(FEngine->Code, fileName.c_str(), fields.data(), tagPtrs.empty() ? nullptr : tags.Infos.data());
    error4exitTest(FEngine->Code);
    const int code = GetErrorCode();
    // The handle the engine returns is closed here: callers open the new table themselves.
    const int closed = h ? d4close(h) : 0;
    GetErrorCode();
    // The table is left closed; the result is null when the engine noted an error, gave no handle
    // or failed to close it.
    return code == 0 && h && closed == 0 ? &table : nullptr;
}

TCBTable* TCBDatabase::CreateAndAddNewTable(std::unique_ptr<TTableHolder> oTableHolder) {
    // An alias is given only on success; a failed holder is destroyed on return.
    TCBTable* t = CreateTableWithoutAdding(*oTableHolder);
    if (!t) return nullptr;
    t->FAlias = AssignNewAlias();
    FAvailableTables.push_back(std::move(oTableHolder));
    return t;
}

void TCBDatabase::PackAndReindexTable(TCBTable& Table) {
    Table.PackAndReindex();
    // A table that ends open is put on its first row.
    if (Table.Active()) Table.First();
}

void TCBDatabase::PackAndReindex() {
    // Tables whose file is missing are skipped. A closed table is opened for the pack and closed
    // again, also when the pack fails; the first failure stops the walk.
    for (const auto& h : FAvailableTables) {
        TCBTable& t = *h->FTable;
        if (!FileExists(t.ResolvedFileName())) continue;
        const bool wasOpen = t.Active();
        if (!wasOpen) t.Open();
        try {
            PackAndReindexTable(t);
        } catch (...) {
            if (!wasOpen) t.Close();
            throw;
        }
        if (!wasOpen) t.Close();
    }
}

void TCBDatabase::CopyTables(const std::string& sDestPath) {
    // The table, index and memo files under the table's base name, each only if it exists, are
    // copied under their names as found; existing copies are overwritten, and the first failed
    // copy raises with earlier copies left in place.
    for (const auto& h : FAvailableTables) {
        const TCBTable& t = *h->FTable;
        const std::string base = StripExt(t.FName);
        for (const char* ext : {".dbf", ".mdx", ".dbt"}) {
            const std::string src = LocatePath(t.FPath + base + ext);
            if (!FileExists(src)) continue;
            const std::string dst = NormalizePath(sDestPath) + ExtractFileName(src);
            std::string error;
            if (!SafeCopyFile(src, dst, TCopyMode::Overwrite, &error))
                throw ECBDBError("Cannot copy table file " + src + " to " + dst + ": " + error);
        }
    }
}

void TCBDatabase::ConvertTableStructure(TCBTable& NewTable, TCBTable& OldTable, TCBTable* Defaults,
                                        IProgress* TableProgress) {
    // Rows are read in the old table's current order, deleted ones skipped, and appended one by
    // one to NewTable. A field found in the old table under the same name is copied; otherwise the
    // first row of Defaults gives its value: numbers as stored, except -9999, which takes a
    // running number from 1, logicals and characters as stored, while other types stay blank.
    // Three rows whose default Key is -9999 get 1, 2 and 3.
    OldTable.First();
    if (Defaults) Defaults->First();
    const int32_t total = OldTable.GetRecordCount();
    int32_t counter = 1;
    int32_t nextNumber = 1;
    const bool haveDefaults = Defaults && !Defaults->Bof() && !Defaults->Eof();
    if (TableProgress) TableProgress->SetRange(total);
    const auto& newFields = NewTable.FieldList();
    while (!OldTable.Eof()) {
        if (TableProgress) TableProgress->SetPosition(counter);
        if (!OldTable.RecordDeleted()) {
            if (!NewTable.AppendRecord())
                throw ECBDBError("Could not append a row to table " + NewTable.FullName() +
                                 " on ConvertTableStructure");
            for (const auto& nf : newFields) {
                const std::string name = ToTable(nf->FName);
                // Written by the position read from FieldList, and looked up in the old table by
                // its converted name.
                FIELD4* to = NewTable.FEngine->FieldAtOrRaise(nf->FLoc, nf->FName);
                if (FIELD4* of = d4field(TCBTable::TEngine::Of(OldTable), name.c_str())) {
                    GetErrorCode();
                    f4assignField(to, of);
                    NewTable.CheckFieldError(f4name(to), true);
                    continue;
                }
                GetErrorCode();  // a field the old table lacks is not an error here
                if (!haveDefaults) continue;
                FIELD4* df = d4field(TCBTable::TEngine::Of(*Defaults), name.c_str());
                GetErrorCode();
                if (!df) continue;
                switch (nf->FType) {
                    case 'N':
                    case 'F': {
                        double v = 0;
                        f4double2(df, &v);
                        if (v == -9999) {
                            f4assignLong(to, nextNumber++);
                        } else {
                            f4assignDouble(to, v);
                        }
                        break;
                    }
                    case 'L':
                        f4assignChar(to, f4true(df) > 0 ? 'T' : 'F');
                        break;
                    case 'C':
                        f4assignN(to, f4bytes(df), f4len(df));
                        break;
                    default:
                        break;
                }
                const int code = GetErrorCode();
                if (code < 0)
                    throw ECBDBError("Error writing field " + nf->FName + " in table " + NewTable.FName + "\r\n\r\n" +
                                     "Codebase Error Code = " + IntText(code));
            }
            // Unlocking each appended row releases its locks before the next row is appended.
            NewTable.UnlockRecord();
        }
        OldTable.Next();
        ++counter;
    }
}

void TCBDatabase::ConvertTableTags(TCBTable& NewTable, TCBTable& OldTable) {
    const auto& list = NewTable.TagList();
    if (static_cast<int>(list.size()) > kCBMaxCreateTags)
        throw ECBDBError("Table Tag count greater than Max Tags allowed on ConvertTableTags");
    // Copies, since the new table's list goes away if the old table is the same file.
    std::vector<TTagInfo> copies;
    for (const auto& t : list) copies.push_back(*t);
    std::vector<const TTagInfo*> ptrs;
    for (const auto& t : copies) ptrs.push_back(&t);
    OldTable.CreateIndexFile(ptrs);
}

// A value of -1 reads a setting without changing it.
int TCBDatabase::AccessMode() const { return code4accessMode(FEngine->Code, -1); }
void TCBDatabase::SetAccessMode(int Value) { code4accessMode(FEngine->Code, Value); }
bool TCBDatabase::AutoOpenIndex() const { return code4autoOpen(FEngine->Code, -1) != 0; }
void TCBDatabase::SetAutoOpenIndex(bool Value) { code4autoOpen(FEngine->Code, Value ? 1 : 0); }
bool TCBDatabase::FileFlush() const { return code4fileFlush(FEngine->Code, -1) != 0; }
void TCBDatabase::SetFileFlush(bool Value) { code4fileFlush(FEngine->Code, Value ? 1 : 0); }

void TCBDatabase::SetReadOptimized(bool Value) {
    // The flag only remembers the last choice; the engine is told each time.
    if (Value)
        code4optStart(FEngine->Code);
    else
        code4optSuspend(FEngine->Code);
    FReadOptimized = Value;
}

void TCBDatabase::SetSuppressErrorMessages(bool Value) {
    SetEngineSwitch(FEngine->Code, code4errOff, FSuppressErrorMessages, Value);
}
void TCBDatabase::SetShowOpenErrorMessage(bool Value) {
    SetEngineSwitch(FEngine->Code, code4errOpen, FShowOpenErrorMessage, Value);
}
void TCBDatabase::SetShowTagNameErrorMessage(bool Value) {
    SetEngineSwitch(FEngine->Code, code4errTagName, FShowTagNameErrorMessage, Value);
}

// Returns the engine's error note and sets it to 0: callers use it both to read a failure and to
// start clean.
int TCBDatabase::GetErrorCode() const { return code4errorCode(FEngine->Code, 0); }

void TCBDatabase::SetOptimizeToAll(bool Value) { code4optAll(FEngine->Code, Value ? 1 : 0); }
void TCBDatabase::StartOptimization() { code4optStart(FEngine->Code); }
void TCBDatabase::SuspendOptimization() { code4optSuspend(FEngine->Code); }
// True when the engine locked the whole group.
bool TCBDatabase::LockRecordFileGroup() { return code4lock(FEngine->Code) == 0; }
void TCBDatabase::UnlockRecordFileGroup() {
    // A failed or refused group unlock raises after clearing the engine's note.
    const int rc = code4unlock(FEngine->Code);
    if (rc < 0 || rc == r4locked) {
        GetErrorCode();
        throw ECBDBError("Unlock failed on the group of tables - error code: " + IntText(rc));
    }
}
void TCBDatabase::ClearGroupLockQueue() { code4lockClear(FEngine->Code); }

// ---------------------------------------------------------------- TCBDataLayer

TCBDataLayer::TCBDataLayer(TCBDatabase* DB, const std::string& DataPath, const std::string& TableName)
    : FoDB(DB), FDataPath(DataPath), FTableName(TableName) {
    // The table is registered closed; Open opens it.
    TCBDataLayer::AddDataSource();
}

TCBDataLayer::~TCBDataLayer() {
    try {
        TCBDataLayer::RemoveDataSource();
    } catch (...) {
        // A destructor cannot report; owners that care close the layer first.
    }
}

// Open only when registered, held and active.
bool TCBDataLayer::IsOpen() const { return FTableAdded && FDataSource && FDataSource->Active(); }

int32_t TCBDataLayer::GetKey() {
    // No lock is taken here: TDBItems::Add calls this under its table lock.
    if (FNoKeyField) throw ECBDBError("TCBDataLayer.GetKey invoked when table has no KEY field");
    return GetNewTableKey(FKeyFieldName, FKeyFieldTagName, *FDataSource);
}

void TCBDataLayer::AddDataSource() {
    FDataSource = FoDB->AddTable(FTableName, FDataPath, false, FTableAlias);
    FTableAdded = true;
}

void TCBDataLayer::RemoveDataSource() {
    // The layer forgets the table before closing it, so a failing close still leaves it removed;
    // the table leaves the registry either way and the close failure is raised last.
    if (!FTableAdded) return;
    TCBTable* source = FDataSource;
    FDataSource = nullptr;
    FTableAdded = false;
    std::exception_ptr closeFailure;
    try {
        if (source) source->Close();
    } catch (...) {
        closeFailure = std::current_exception();
    }
    FoDB->RemoveTable(FTableAlias);
    if (closeFailure) std::rethrow_exception(closeFailure);
}

void TCBDataLayer::Open() {
    // A layer whose table was removed registers it again first; FReadOnly chooses the access.
    if (!FTableAdded) AddDataSource();
    FDataSource->Open(FReadOnly ? TTableAccess::ReadOnly : TTableAccess::ReadWrite);
}

void TCBDataLayer::Close() {
    if (IsOpen()) FDataSource->Close();
}

bool TCBDataLayer::FindByKey(int32_t Key) {
    // A table without a key field never finds. Otherwise the key is sought as plain decimal text
    // on the key tag.
    if (FNoKeyField) return false;
    if (!IsOpen()) {
        if (FDataSource) RaiseTableNotOpen(*FDataSource, "TCBDataLayer.FindByKey");
        throw ETableNotOpen("Access to table (" + FDataPath + FTableName +
                            ") via TCBDataLayer.FindByKey when table NOT OPEN");
    }
    return FDataSource->Seek(std::to_string(Key), FKeyFieldTagName);
}

void TCBDataLayer::ResetDataPath(const std::string& sNewPath) {
    // Reopened only when it was open before; ResetTableName below leaves the table closed.
    const bool wasOpen = IsOpen();
    RemoveDataSource();
    FDataPath = sNewPath;
    AddDataSource();
    if (wasOpen) Open();
}

void TCBDataLayer::ResetTableName(const std::string& sNewName) {
    RemoveDataSource();
    FTableName = sNewName;
    AddDataSource();
}

// ---------------------------------------------------------------- TDBItems

TDBItems::TDBItems(TCBDatabase* DB, const std::string& DataPath, const std::string& TableName)
    : TCBDataLayer(DB, DataPath, TableName) {
    // Defaults: key field "Key" on tag "KeyTag".
    SetKeyFieldName("Key");
    SetKeyFieldTagName("KeyTag");
}

void RaiseRecordMethodNotAssigned(const std::string& ClassName, const char* Method) {
    throw ECBDBError(ClassName + "." + Method + " method not assigned on call");
}

void TDBItems::RaiseNotAssigned(const char* Method) const { RaiseRecordMethodNotAssigned(ClassName(), Method); }

// Each raises, naming the class and the method, until a subclass overrides it.
void TDBItems::GetRecord(TKeyItem*) { RaiseNotAssigned("GetRecord"); }
void TDBItems::SetRecord(TKeyItem*) { RaiseNotAssigned("SetRecord"); }
std::unique_ptr<TKeyItem> TDBItems::CreateItemObject() { RaiseNotAssigned("CreateItemObject"); }

void TDBItems::DoGetRecord(TKeyItem* oItem) {
    DispatchRecordEvent(FOnGetRecord, oItem, [this](TKeyItem* i) { GetRecord(i); });
}

void TDBItems::DoSetRecord(TKeyItem* oItem) {
    DispatchRecordEvent(FOnSetRecord, oItem, [this](TKeyItem* i) { SetRecord(i); });
}

// A factory set in FItemType wins over CreateItemObject.
std::unique_ptr<TKeyItem> TDBItems::NewItemObject() { return FItemType ? FItemType() : CreateItemObject(); }

void TDBItems::Add(TKeyItem* oItem) {
    // Without a key field the row is appended, written and unlocked. With one, the table is locked
    // so choosing the key and appending are one step: a key below 1 or one already in the table is
    // replaced by GetKey's and written back into the item, and the lock goes when unlock leaves
    // scope. An item keyed 0 takes the next free key. The item is not added to FList.
    if (!IsOpen()) Open();
    TCBTable& t = *Table();
    if (NoKeyField()) {
        AppendRowOrRaise(t);
    } else {
        // The key is checked or chosen and its row appended under one table lock, so two
        // workstations never write the same key.
        if (!t.LockTable())
            throw ECBDBError("Table " + t.FullName() + " is locked by another user; no new row could be added.");
        TTableUnlock unlock(t);
        if (oItem->Key() < 1 || FindByKey(oItem->Key())) oItem->SetKey(GetKey());
        AppendRowOrRaise(t);
        DoSetRecord(oItem);
        return;
    }
    WriteRowAndUnlock(t, [&] { DoSetRecord(oItem); });
}

void TDBItems::Update(TKeyItem* oItem) {
    // A key not in the table is ignored without error; a found row is locked, written and
    // unlocked.
    if (NoKeyField()) throw ECBDBError("TDBItems.Update invoked when table has no KEY field");
    if (!IsOpen()) Open();
    if (!FindByKey(oItem->Key())) return;
    TCBTable& t = *Table();
    LockRowOrRaise(t);
    WriteRowAndUnlock(t, [&] { DoSetRecord(oItem); });
}

void TDBItems::Remove(int32_t Key) {
    // The row is deleted when found, and the key leaves FList either way.
    if (NoKeyField()) throw ECBDBError("TDBItems.Remove invoked when table has no KEY field");
    if (!IsOpen()) Open();
    if (FindByKey(Key)) DeleteCurrentRow(*Table());
    FList.Remove(Key);
}

bool TDBItems::FindQuery() {
    // Without a query text nothing is sought.
    if (FQueryString.empty()) return false;
    return Table()->Seek(FQueryString, FQueryOrder);
}

bool TDBItems::FindNextQuery() {
    if (FQueryString.empty()) return false;
    return Table()->SeekNext(FQueryString);
}

void TDBItems::Load() {
    // Rebuilds FList from the table: with a query, the rows whose key on FQueryOrder matches
    // FQueryString, else every row in the current order. Deleted rows are skipped, and a key
    // already listed keeps its first row.
    if (!IsOpen()) Open();
    FList.Clear();
    TCBTable& t = *Table();
    const bool query = !FQueryString.empty();
    bool onRow;
    if (query) {
        onRow = FindQuery() && !t.Eof();
    } else {
        t.First();
        onRow = !t.Eof();
    }
    while (onRow) {
        if (!t.RecordDeleted()) {
            std::unique_ptr<TKeyItem> item = NewItemObject();
            DoGetRecord(item.get());
            int pos = -1;
            if (!FList.FindKey(item->Key(), pos)) {
                FList.Add(std::move(item));
            }
        }
        if (query) {
            onRow = FindNextQuery() && !t.Eof();
        } else {
            t.Next();
            onRow = !t.Eof();
        }
    }
}

bool TDBItems::FindInList(int32_t Key, int& nPos) const {
    // A linear search in list order; nPos is -1 when absent.
    for (int i = 0; i < FList.Count(); ++i) {
        if (FList.GetByIndex(i)->Key() == Key) {
            nPos = i;
            return true;
        }
    }
    nPos = -1;
    return false;
}

bool SeekLiveRow(TCBTable& Table, const std::string& Key, const std::string& Tag) {
    // Steps past deleted rows with the same key; false when only deleted rows hold it.
    bool found = Table.Seek(Key, Tag);
    while (found && Table.RecordDeleted()) found = Table.SeekNext(Key);
    return found;
}

// A count kept by the engine, read as it is.
std::uint64_t WholeIndexChecks() { return code4wholeIndexChecks(); }
