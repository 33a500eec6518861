#pragma once
// The table layer over our dBASE engine: one engine instance with the tables attached to
// it (TCBDatabase), one open table (TCBTable), the descriptions used to create and compare
// tables (TTableHolder, TFieldInfo, TTagInfo), and the data layers that turn a table into
// a source of keyed items (TCBDataLayer, TDBItems).
//
// Text crosses here: the tables hold Windows-1252, the program works in UTF-8. Every text
// accessor, seek and filter converts at this boundary; field and tag names are ASCII.
// Paths are kept as the caller gave them (folder with trailing separator + file name) and
// resolved on open: '\' becomes '/', and each component is matched ignoring case when
// the exact spelling is missing.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/GenRoutines.h"
#include "foundation/Sortlist.h"
#include "platform/Exceptions.h"
#include "platform/Progress.h"

class TCBDatabase;
class TCBTable;
class TTableHolder;

// The table layer's error: a fixed English message naming the table, field, tag or caller.
class ECBDBError : public Exception {
public:
    using Exception::Exception;
};

// A table used while it is not open. Whoever knows why it is closed (an open that was
// refused) says that instead.
class ETableNotOpen : public ECBDBError {
public:
    using ECBDBError::ECBDBError;
};

// Limits of a table created through the layer (sizes of the description arrays).
constexpr int kCBMaxCreateFields = 256;
constexpr int kCBMaxCreateTags = 9;
constexpr int kCBMaxFullNameLength = 257;
constexpr int kCBMaxNameLength = 10;    // field and tag names in the file
constexpr int kCBMaxTagFieldName = 20;  // field names kept per tag expression

class TFieldInfo {
public:
    std::string FName;
    char FType = 'C';  // C N F D L M B G
    int FLen = 0;
    int FDec = 0;
    int FLoc = -1;  // 1-based position when loaded; -1 in a holder
};

using TTagFields = std::vector<std::string>;
using TTagExpParts = std::vector<std::string>;

class TTagInfo {
public:
    std::string FName;
    std::string FExpression;
    std::string FFilter;
    bool FUnique = false;
    bool FDescending = false;
    int FLoc = 0;
    TTagFields FTagFields;   // field names the key expression uses, in order
    TTagExpParts FExpParts;  // the expression's pieces between '+' and '-', one per field name
};

// The words of a key expression: runs of characters between control characters, blanks,
// quotes and "(),./:;[\\]`{}", and with AtPlusMinus also '+' and '-'.
std::vector<std::string> TagExpressionWords(const std::string& Text, bool AtPlusMinus);
// Splits a key expression into the field names it uses and its '+'/'-' pieces.
void ParseTagExpression(const std::string& Expression, TTagFields& Fields, TTagExpParts& Parts);
void ParseTagExpression(TTagInfo& Tag);

// ETableNotOpen "Access to table (%s) via %s when table NOT OPEN".
[[noreturn]] void RaiseTableNotOpen(const TCBTable& Table, const std::string& sCaller);

// The last key on sTagName + 1, probing upwards past keys already in use (at most 499
// probes). Takes no lock: callers that must not hand out a key twice hold the table lock
// from here until their row is appended (AppendRecordWithNewKey does both).
int32_t GetNewTableKey(const std::string& sField, const std::string& sTagName, TCBTable& Table);

// Locks the whole table, chooses a new key (GetNewTableKey), appends a blank row and
// stores the key in sField. The table lock is still held on return: the caller writes the
// rest of the row and calls UnlockRecord. On any failure the lock is released and
// ECBDBError raised.
int32_t AppendRecordWithNewKey(const std::string& sField, const std::string& sTagName, TCBTable& Table);

// Row helpers shared by the data layers. AppendRowOrRaise appends a blank row (ECBDBError
// "Could not append a row to table <name>." when it cannot); LockRowOrRaise locks the
// current row (ECBDBError "Row of table <name> is locked by another user."); WriteRowAndUnlock
// runs Write on the current row and releases the row lock afterwards, also when Write
// throws (TTableUnlock); DeleteCurrentRow locks the current row, marks it deleted, flushes and unlocks it.
void AppendRowOrRaise(TCBTable& Table);

// Releases every lock of a table (TCBTable::Unlock, which first writes a changed row) when
// the scope ends, on every exit. When the work in the scope succeeded, a failed release
// raises ECBDBError from here, so a row the engine refused is never lost in silence; when
// the scope is already left by an exception, the locks are still released and that first
// exception is the one that reaches the caller. Keep() leaves the locks held on a normal
// exit (a routine that hands its lock to its caller); Release() unlocks at once.
class TTableUnlock {
public:
    explicit TTableUnlock(TCBTable& Table);
    ~TTableUnlock() noexcept(false);
    TTableUnlock(const TTableUnlock&) = delete;
    TTableUnlock& operator=(const TTableUnlock&) = delete;
    void Release();
    void Keep() { FKeep = true; }

private:
    TCBTable& FTable;
    int FUncaught;
    bool FDone = false;
    bool FKeep = false;
};

void LockRowOrRaise(TCBTable& Table);

// The journal a restructure writes beside the tables whose files it swaps, before the first
// rename, and deletes after the last: while it stands, those tables may be of two runs.
inline constexpr const char* kTableSwapJournal = "Temp.jnl";

// Raises ECBDBError, naming what to do, while a restructure's swap of the files of the table
// TableFile stands unfinished (kTableSwapJournal beside it): its files may then be of two runs.
void RaiseWhileTableHalfSwapped(const std::string& TableFile);
void WriteRowAndUnlock(TCBTable& Table, const std::function<void()>& Write);
void DeleteCurrentRow(TCBTable& Table);

// Padding of key texts (counted in characters; a text as long as the width is unchanged).
std::string PadLeftChar(const std::string& Text, int Width, char Ch);
std::string PadLeft(const std::string& Text, int Width);
std::string PadRight(const std::string& Text, int Width);
// The decimal key right-justified to 10 characters, as the quote and client tables seek it.
std::string KeyToSeekString(int32_t Key);

// ---------------------------------------------------------------- table

// How a table is opened: for reading and writing, or read-only (no write reaches the file,
// and a folder the user may only read can still be opened).
enum class TTableAccess { ReadWrite, ReadOnly };

class TCBTable {
public:
    TCBTable(TCBDatabase* AOwner, TTableHolder* ParentObj);
    TCBTable(const TCBTable&) = delete;
    TCBTable& operator=(const TCBTable&) = delete;
    ~TCBTable();

    // Open state. Open() opens with the access last given (read-write at first), read-only
    // also while the database's OpenReadOnly is set; an open table stays as it is.
    void Open();
    void Open(TTableAccess Access);
    bool ReadOnly() const { return FReadOnly; }
    void Close();
    bool Active() const { return FActive; }
    // What the last Open found about the index: 0 when it was current, else the engine's
    // note (r4indexCaughtUp: rows a dead writer left without keys were added; r4indexRebuilt:
    // the tags were rebuilt), for the caller's log.
    int IndexRepair() const { return FIndexRepair; }
    // Index entries of rows past the table's end that walks and seeks passed over since the
    // open (the table lost rows its index still lists). The first one of an open is reported
    // through the database's OnDamage; repairing or packing the table removes them.
    long IndexDamage() const;
    // The production index file beside the table, named as the table is (FPath + the
    // table's name with ".MDX", or ".mdx" when the table's extension is lower case).
    std::string IndexFileName() const;
    std::string FullName() const { return FPath + FName; }
    // The path the engine opens: FullName normalised and resolved ignoring case.
    std::string ResolvedFileName() const;
    TCBDatabase* Owner() const { return FOwner; }
    TTableHolder* Parent() const { return FParent; }

    // Navigation. A move in tag order that reaches (or jumps to) the tag's end, like a seek
    // that misses, finds rows another program added without their keys: the index is
    // rebuilt (logged) and the move made again where this handle may write, else ECBDBError
    // names the table, its index and the maintenance that rebuilds it.
    void First();
    void Last();
    void Next();
    void Previous();
    void goEOF();
    void goBOF();
    bool Eof() const;
    bool Bof() const;
    int32_t GetRecordCount() const;
    int32_t GetRecordNumber() const;
    void GoToRecord(int32_t nRecNumber);
    bool Empty() const { return GetRecordCount() == 0; }
    bool RecordDeleted() const;
    void Undelete();

    // Tags and seeks
    void SetSortOrder(const std::string& sTagName);
    std::string GetSortOrder() const;
    bool Seek(const std::string& sSeek, const std::string& sTagName = "");
    bool SeekNext(const std::string& sSeek);

    // Rows and locks. Every call that may write (a move writes a changed row first, as do
    // Unlock, Flush and Close) raises ECBDBError "<action> failed on table <name> - error
    // code: <code>" when the engine refused the write; the row then stays changed in the
    // buffer (a failed Close still closes). AppendRecord, LockRecord and LockTable answer
    // false only when a lock is busy.
    bool AppendRecord();
    void DeleteRecord();
    bool LockRecord();
    bool LockTable();
    bool LockAllForAdding();
    bool UnlockRecord();
    bool Unlock();
    void Flush();
    // The following need the table to themselves; they fail with ECBDBError and change
    // nothing while another handle holds the table.
    void Zap();
    void PackAndReindex();
    void CompressMemoFile();
    void ReopenDenyWrite();
    void RestoreAccessMode();
    bool RemoveDataFile();
    bool CorruptionDetected() const;

    // Field access by name (every accessor fails with ECBDBError for an unknown field)
    std::string GetStringField(const std::string& sField);
    int32_t GetIntegerField(const std::string& sField);
    int32_t GetLongField(const std::string& sField);
    bool GetBooleanField(const std::string& sField);
    double GetFloatField(const std::string& sField);
    // A memo the memo file cannot give (its pointer lies outside the file) reads as empty;
    // the first such read of an open is told through the database's OnDamage. A table whose
    // notes another program left behind (a notes file of its own beside the table's, or rows
    // that point to none of the notes the notes file holds) is told through OnDamage at its
    // first open; while two notes files stand beside it, a changed note is refused
    // (ECBDBError with those words) rather than saved where the other programs do not read.
    std::string GetMemoField(const std::string& sField);
    std::string GetDateFieldAsString(const std::string& sField);
    TDateTime GetDateField(const std::string& sField);
    int32_t GetIntegerFieldByLocation(int n);
    std::string GetFieldByLocation(int n);
    void SetStringField(const std::string& sValue, const std::string& sField);
    void SetIntegerField(int32_t nValue, const std::string& sField);
    void SetLongField(int32_t liValue, const std::string& sField);
    void SetFloatField(double rValue, const std::string& sField);
    void SetBooleanField(bool bValue, const std::string& sField);
    // Leaves a memo that already holds Memo untouched (no new blocks in the memo file).
    void SetMemoField(const std::string& Memo, const std::string& sField);
    void SetDateField(TDateTime oDate, const std::string& sField);

    // Descriptions
    const std::vector<std::unique_ptr<TFieldInfo>>& FieldList();
    const std::vector<std::unique_ptr<TTagInfo>>& TagList();
    int FieldCount() const;
    int GetFieldCount() const { return static_cast<int>(FFieldList.size()); }
    TFieldInfo* GetFieldInfoByLocation(int i);
    TFieldInfo* GetFieldInfoByName(const std::string& sName);
    TTagInfo* GetTagInfoByName(const std::string& sName);
    std::string Filter() const;
    void SetFilter(const std::string& Value);
    bool RecordFiltered();

    // Structure
    void CreateIndexFile(const std::vector<const TTagInfo*>& Tags);
    void CreateNewIndexFileAndOpen();
    void AddTag(const TTagInfo& oTag);
    // Bit 0 of Options: replace an existing target file.
    TCBTable* CloneStructure(const std::string& sPath, const std::string& sTableName, int Options);
    void CopyRecord(TCBTable& oSource);
    int GetRecordWidth() const;

    // The folder (with its trailing separator) and file name the table opens, set before the
    // table is created or opened.
    const std::string& Path() const { return FPath; }
    void SetPath(const std::string& Value) { FPath = Value; }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value) { FName = Value; }
    // The table's alias in its owner's registry (given by the owner).
    int32_t Alias() const { return FAlias; }
    // Whether GetStringField trims its result (false by default).
    bool AutoTrim() const { return FAutoTrim; }
    void SetAutoTrim(bool Value) { FAutoTrim = Value; }

private:
    std::string FPath;
    std::string FName;
    int32_t FAlias = 0;
    bool FAutoTrim = false;
    bool FReadOnly = false;
    // The engine's handles stay inside the table layer (tables/CbdbEngine.h): readers
    // outside it use the accessors above or a TCBCursor.
    struct TEngine;
    std::unique_ptr<TEngine> FEngine;
    friend class TCBDatabase;
    friend class TCBCursor;
    friend struct TCBTableTestAccess;
    void CheckFieldError(const std::string& sField, bool Writing);
    [[noreturn]] void RaiseFieldError(const std::string& sField, bool Writing, int Code);
    void ClearEngineError();
    void LoadDBFieldList();
    void LoadDBTagList();
    void RequireOpen(const char* Caller) const;
    [[noreturn]] void RaiseEngineFailure(const std::string& Action, int Code);
    // Raises for an engine result that means a write did not happen: a negative code, or
    // r4locked from a write that could not take its row lock.
    void CheckWrite(const char* Action, int Code);

    TCBDatabase* FOwner;
    TTableHolder* FParent;
    bool FActive = false;
    bool FFieldsLoaded = false;
    bool FTagsLoaded = false;
    std::vector<std::unique_ptr<TFieldInfo>> FFieldList;
    std::vector<std::unique_ptr<TTagInfo>> FTagList;
    // The access mode of this table's opens while it needs the table to itself
    // (ReopenDenyWrite); -1: the database's.
    int FOpenAccess = -1;
    bool FXM_WasActive = false;
    int FLastOpenError = 0;
    int FIndexRepair = 0;
    bool FDamageReported = false;
    bool FMemoDamageReported = false;
    void NoteIndexDamage();
    // An index that does not cover the table as it is now (found at open, or by a seek
    // whose row no longer carries the key sought; Found says which): rebuilt under the
    // table lock when this handle may write, and logged with the table's name; otherwise
    // ECBDBError naming the table, its index and the maintenance that rebuilds it.
    void RepairOrReportIndex(const std::string& Found);
    // A move that may reach the selected tag's end (its engine result); an index found not
    // to cover rows added outside is repaired or reported as at an open, and the move made
    // again once.
    int StepToTagEnd(const std::function<int()>& Step);
    // Seek (or SeekNext when Next) of the table-encoded key, with a stale index repaired
    // and the seek run again once.
    int SeekEngine(const std::string& Key, bool Next);
    // The key of the last Seek or SeekNext that missed, while the table has not moved
    // since: SeekNext of the same key then stays a miss instead of starting over.
    std::string FMissedKey;
    bool FMissed = false;
    void NoteMemoDamage(const std::string& sField);
    // What the open found about the table's notes, in words (LostNotesText); "" when they
    // are where its rows point. Told through the database's OnDamage once, and the cause of
    // a refused note.
    std::string FLostNotes;
    void NoteLostNotes();
};

// Seeks Key on Tag and lands on the first row with that key that is not marked deleted; false
// when there is none. Deleted rows stay in the index until the table is packed, so a plain seek
// would find a row that was removed.
bool SeekLiveRow(TCBTable& Table, const std::string& Key, const std::string& Tag);

// How many times this process has checked an index whole against every row of its table (at an
// open after an outside change, or a seek that found nothing in an index not known to be in
// step): a save that settles its own indexes never needs one.
std::uint64_t WholeIndexChecks();

// ---------------------------------------------------------------- holder

class TTableHolder {
public:
    explicit TTableHolder(TCBDatabase* AOwner);
    TTableHolder(const TTableHolder&) = delete;
    TTableHolder& operator=(const TTableHolder&) = delete;
    ~TTableHolder();

    void AddFieldToTable(const std::string& sName, char sType, int nLen, int nDec);
    void AddCharField(const std::string& sName, int nLength) { AddFieldToTable(sName, 'C', nLength, 0); }
    void AddNumericField(const std::string& sName, int nLength, int nDec) {
        AddFieldToTable(sName, 'N', nLength, nDec);
    }
    void AddFloatField(const std::string& sName, int nLength, int nDec) { AddFieldToTable(sName, 'F', nLength, nDec); }
    void AddDateField(const std::string& sName) { AddFieldToTable(sName, 'D', 8, 0); }
    void AddBooleanField(const std::string& sName) { AddFieldToTable(sName, 'L', 1, 0); }
    void AddMemoField(const std::string& sName) { AddFieldToTable(sName, 'M', 10, 0); }
    void AddTag(const std::string& sName, const std::string& sExpression, const std::string& sFilter, bool bUnique,
                bool bDescending);

    // The table object, owned by the holder; its name and folder are set here before the
    // holder is handed to the database to create the file.
    TCBTable* Table() const { return FTable.get(); }
    // The fields of a table to create, in the order the file gets them.
    const std::vector<std::unique_ptr<TFieldInfo>>& CreateFieldList() const { return FCreateFieldList; }

private:
    // The database registers, creates and frees its holders' tables directly.
    friend class TCBDatabase;

    TCBDatabase* FOwner;
    std::unique_ptr<TCBTable> FTable;
    std::vector<std::unique_ptr<TFieldInfo>> FCreateFieldList;
    std::vector<std::unique_ptr<TTagInfo>> FCreateTagList;
};

// ---------------------------------------------------------------- database

class TCBDatabase {
public:
    // Starts the engine. ApplyEngineSettings is not called by the constructor (C++ does
    // not dispatch to a derived class there): use Make, which builds and then calls it.
    TCBDatabase();
    TCBDatabase(const TCBDatabase&) = delete;
    TCBDatabase& operator=(const TCBDatabase&) = delete;
    virtual ~TCBDatabase();

    template <class T = TCBDatabase, class... A>
    static std::unique_ptr<T> Make(A&&... Args) {
        auto db = std::make_unique<T>(std::forward<A>(Args)...);
        db->ApplyEngineSettings();
        return db;
    }

    virtual void ApplyEngineSettings() {}

    bool CbInitialized() const { return FCbInitialized; }
    int32_t LastAlias() const { return FLastAlias; }

    // Registry. AddTable with bOpenIt opens the table read-write; when that open fails the
    // table is taken off the registry again before the error leaves. TTableLease
    // (tables/TableLease.h) is the scoped form every caller that uses a table for a while
    // should take.
    TCBTable* AddTable(const std::string& sName, const std::string& sPath, bool bOpenIt, int32_t& Alias);
    void RemoveTable(int32_t Alias);
    TTableHolder* GetTableHolder(int32_t Alias) const;
    TCBTable* GetTableByAlias(int32_t Alias);
    bool TableAvailable(const std::string& sName, const std::string& sPath, int32_t& Alias) const;
    void OpenAllTables() { SetAllTablesActive(true); }
    void CloseAllTables() { SetAllTablesActive(false); }
    int TableCount() const { return static_cast<int>(FAvailableTables.size()); }
    // Creating tables. The holder must stay alive while its table is used; the second
    // form hands the holder to the registry (on success).
    TCBTable* CreateTableWithoutAdding(TTableHolder& oTableHolder);
    TCBTable* CreateAndAddNewTable(std::unique_ptr<TTableHolder> oTableHolder);

    // Maintenance
    void PackAndReindexTable(TCBTable& Table);
    void PackAndReindex();
    void CopyTables(const std::string& sDestPath);
    // Reports a range of the old table's record count and, before each of its rows, the
    // row's number (from 1) as the position; the copy has no stopping point of its own.
    void ConvertTableStructure(TCBTable& NewTable, TCBTable& OldTable, TCBTable* Defaults, IProgress* TableProgress);
    void ConvertTableTags(TCBTable& NewTable, TCBTable& OldTable);

    // Engine settings
    int AccessMode() const;
    void SetAccessMode(int Value);
    bool AutoOpenIndex() const;
    void SetAutoOpenIndex(bool Value);
    bool FileFlush() const;
    void SetFileFlush(bool Value);
    bool ReadOptimized() const { return FReadOptimized; }
    void SetReadOptimized(bool Value);
    bool SuppressErrorMessages() const { return FSuppressErrorMessages; }
    void SetSuppressErrorMessages(bool Value);
    bool ShowOpenErrorMessage() const { return FShowOpenErrorMessage; }
    void SetShowOpenErrorMessage(bool Value);
    bool ShowTagNameErrorMessage() const { return FShowTagNameErrorMessage; }
    void SetShowTagNameErrorMessage(bool Value);
    // Whether tables opened from now on open read-only, whatever access each asks for. Each
    // open reads it once and is read-only by itself: no open changes it.
    bool OpenReadOnly() const { return FOpenReadOnly; }
    void SetOpenReadOnly(bool Value) { FOpenReadOnly = Value; }
    // The last engine error code (negative means an error); reading clears it.
    int GetErrorCode() const;
    // Told once per open table of damage the layer passed over so the work could go on
    // (an index listing rows the table lost, memos lost from the memo file); without it
    // the damage is not reported.
    std::function<void(const std::string& sMessage)> OnDamage;
    // Receives the lines the layer logs about repairs it made on its own (an index rebuilt
    // because another program changed its table); without it they are not logged.
    std::function<void(const std::string& sLine)> OnLog;

    void SetOptimizeToAll(bool Value);
    void StartOptimization();
    void SuspendOptimization();
    bool LockRecordFileGroup();
    void UnlockRecordFileGroup();
    void ClearGroupLockQueue();

protected:
    int32_t AssignNewAlias() { return ++FLastAlias; }
    void SetAllTablesActive(bool Active);
    void CheckCreateLimits(const TTableHolder& Holder) const;

    bool FCbInitialized = false;
    int32_t FLastAlias = 0;
    // Holders in ascending alias order (aliases only grow, so appending keeps the order).
    std::vector<std::unique_ptr<TTableHolder>> FAvailableTables;
    bool FReadOptimized = false;
    bool FSuppressErrorMessages = false;
    bool FShowOpenErrorMessage = true;
    bool FShowTagNameErrorMessage = true;
    bool FOpenReadOnly = false;

private:
    // The engine instance, inside the table layer (tables/CbdbEngine.h).
    struct TEngine;
    std::unique_ptr<TEngine> FEngine;
    // Tables whose lost notes were told through OnDamage: told once for the database's life,
    // however often the table is opened again.
    std::vector<std::string> FLostNotesTold;
    friend class TCBTable;
    friend class TCBCursor;
};

// ---------------------------------------------------------------- data layers

class TCBDataLayer : public TKeyItem {
public:
    TCBDataLayer(TCBDatabase* DB, const std::string& DataPath, const std::string& TableName);
    ~TCBDataLayer() override;

    virtual bool IsOpen() const;
    virtual int32_t GetKey();
    virtual void AddDataSource();
    virtual void RemoveDataSource();
    virtual void Open();
    virtual void Close();
    virtual bool FindByKey(int32_t Key);
    virtual void ResetDataPath(const std::string& sNewPath);
    virtual void ResetTableName(const std::string& sNewName);

    // The registered table (none until AddDataSource).
    TCBTable* Table() const { return FDataSource; }
    TCBDatabase* DB() const { return FoDB; }
    const std::string& DataPath() const { return FDataPath; }

    // The key field and its tag, through which rows are found and new keys handed out; a
    // table without a key field answers no key finds and refuses updates and removals.
    bool NoKeyField() const { return FNoKeyField; }
    void SetNoKeyField(bool Value) { FNoKeyField = Value; }
    const std::string& KeyFieldName() const { return FKeyFieldName; }
    void SetKeyFieldName(const std::string& Value) { FKeyFieldName = Value; }
    const std::string& KeyFieldTagName() const { return FKeyFieldTagName; }
    void SetKeyFieldTagName(const std::string& Value) { FKeyFieldTagName = Value; }

    // Whether Open opens the table read-only (false by default).
    void SetReadOnly(bool Value) { FReadOnly = Value; }

private:
    TCBDatabase* FoDB;
    std::string FDataPath;
    std::string FTableName;
    bool FNoKeyField = false;
    std::string FKeyFieldName;
    std::string FKeyFieldTagName;
    TCBTable* FDataSource = nullptr;
    bool FTableAdded = false;
    bool FReadOnly = false;

protected:
    int32_t FTableAlias = 0;
};

// Row objects are read and written by an event when one is set, else by the class's own
// routine, which raises when a class that needs it left it out. Shared by the data layers
// and the data sources.
template <class Event, class OwnRoutine>
void DispatchRecordEvent(const Event& OnRecord, TKeyItem* oItem, OwnRoutine&& Own) {
    if (OnRecord)
        OnRecord(oItem);
    else
        Own(oItem);
}
[[noreturn]] void RaiseRecordMethodNotAssigned(const std::string& ClassName, const char* Method);

using TkvyDBGetRecordEvent = std::function<void(TKeyItem* oItem)>;
using TkvyDBSetRecordEvent = std::function<void(TKeyItem* oItem)>;

class TDBItems : public TCBDataLayer {
public:
    TDBItems(TCBDatabase* DB, const std::string& DataPath, const std::string& TableName);

    virtual void GetRecord(TKeyItem* oItem);
    virtual void SetRecord(TKeyItem* oItem);
    virtual std::unique_ptr<TKeyItem> CreateItemObject();
    virtual std::string ClassName() const { return "TDBItems"; }

    // Writes the item as a new row. An item whose key is at least 1 and free keeps it;
    // any other gets a new key. Key choice and append happen under one table lock.
    void Add(TKeyItem* oItem);
    void Update(TKeyItem* oItem);
    void Remove(int32_t Key);
    bool FindQuery();
    bool FindNextQuery();
    void Load();
    void LoadCurrentDBRecord(TKeyItem* oItem) { DoGetRecord(oItem); }
    std::unique_ptr<TKeyItem> CreateSpecificItemObject() { return NewItemObject(); }
    bool FindInList(int32_t Key, int& nPos) const;
    std::unique_ptr<TKeyItem> NewItemObject();

    // The items Load read, owned, in key order.
    TKeyItemsList& List() { return FList; }
    const TKeyItemsList& List() const { return FList; }
    // The key text FindQuery and Load seek (empty: no query) and the tag they seek it on
    // (empty: the current order).
    void SetQueryString(const std::string& Value) { FQueryString = Value; }
    void SetQueryOrder(const std::string& Value) { FQueryOrder = Value; }
    // The class of the items Load creates (none: CreateItemObject decides).
    void SetItemType(TKeyItemClass Value) { FItemType = Value; }
    // Row events; when set they replace GetRecord and SetRecord.
    const TkvyDBGetRecordEvent& OnGetRecord() const { return FOnGetRecord; }
    void SetOnGetRecord(TkvyDBGetRecordEvent Value) { FOnGetRecord = std::move(Value); }
    const TkvyDBSetRecordEvent& OnSetRecord() const { return FOnSetRecord; }
    void SetOnSetRecord(TkvyDBSetRecordEvent Value) { FOnSetRecord = std::move(Value); }

private:
    TKeyItemsList FList;
    std::string FQueryString;
    std::string FQueryOrder;
    TKeyItemClass FItemType = nullptr;
    TkvyDBGetRecordEvent FOnGetRecord;
    TkvyDBSetRecordEvent FOnSetRecord;

protected:
    void DoGetRecord(TKeyItem* oItem);
    void DoSetRecord(TKeyItem* oItem);
    [[noreturn]] void RaiseNotAssigned(const char* Method) const;
};
