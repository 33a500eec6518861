#pragma once
// One change of the quote database (a save, a delete) as one transaction over every table
// it touches: whole after it or absent, across a kill, a full disk or a power cut
// (engine/WriteTxn.h holds the changes in memory and commits them through the folder's
// rollback journal).
//
// One writer at a time per folder: a kernel lock (flock) on the folder's writer lock file,
// taken before any table lock and held from the change's first read until its record is
// retired. The kernel lets go of it when its holder dies, so a dead writer never blocks.
// Whoever takes the lock, and every open of one of the folder's tables (readers included),
// first plays back the record a writer cut short left behind.
#include <functional>
#include <string>

#include "tables/Cbdb.h"

// The writer lock file of a folder's saves (it carries its holder's name), beside the
// journal engine::kTxnJournalName.
constexpr const char* kSaveLockName = "QuoteSave.lck";

// A save that could not start or could not be made durable; the message says why in words
// (the disk is full, another user is saving, ...), with nothing of the engine's codes.
class ESaveTransactionError : public ECBDBError {
public:
    using ECBDBError::ECBDBError;
};

using TSaveLog = std::function<void(const std::string&)>;

class TSaveTransaction {
public:
    static constexpr int kDefaultWaitMs = 30000;
    // Takes Folder's writer lock (waiting up to WaitMs), plays back a save of the folder
    // that was cut short, and opens the transaction on this thread. Inside a transaction
    // already open on this thread it only joins that one (the outer one commits), taking
    // Folder's writer lock too when it is another folder (held until the outer one ends).
    // Raises ESaveTransactionError naming who holds the lock when it stays taken.
    explicit TSaveTransaction(const std::string& Folder, TSaveLog Log = {}, int WaitMs = kDefaultWaitMs);
    // Drops what was not committed (nothing of it reaches the files) and lets go of the lock.
    ~TSaveTransaction();
    TSaveTransaction(const TSaveTransaction&) = delete;
    TSaveTransaction& operator=(const TSaveTransaction&) = delete;

    // Makes the changes durable. Raises ESaveTransactionError with the cause ("The disk
    // holding <folder> is full ...") when they could not be written: the tables are then as
    // before the transaction. A joined transaction commits nothing itself.
    void Commit();
    // Drops the changes now (the destructor does it too).
    void Abort();
    bool Joined() const { return FJoined; }

private:
    struct TState;
    TState* FState = nullptr;
    bool FJoined = false;
    bool FDone = false;
};

// Called before a table of Folder is opened: when a save of the folder was cut short (its
// record sealed, its writer gone), plays it back before anything is read. A read-only open
// still plays it back through a write-capable open of its own where the account may write
// the folder; where it may not, raises ESaveTransactionError saying what to do.
void RecoverCutShortSave(const std::string& Folder, const TSaveLog& Log);

// The cause of a failed write in words: "The disk holding <folder> is full", ...
std::string WriteFailureText(int Error, const std::string& Folder);
