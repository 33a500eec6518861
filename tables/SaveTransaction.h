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
#include <memory>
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
    friend class TSaveBatch;
    struct TState;
    TState* FState = nullptr;
    bool FJoined = false;
    bool FDone = false;
    bool FMarked = false;  // joined a batch: its changes alone are dropped when it fails
};

// Bulk work (a conversion's load, a sample agency's quotes, anything that saves many quotes in
// one run) as few durable points instead of one a change: the changes made on this thread
// while a batch lives join its one transaction, which commits every MaxChanges changes or
// once MaxMs milliseconds passed since it began (at the next Done), each commit whole after
// a kill or a power cut. What a power cut or a kill stops is the batch under way: its changes
// are all absent, the ones committed before all there, so the caller counts its work done
// only when Done or Commit reports a commit. A change that fails inside a batch (it raises)
// is dropped alone; the others held stay. The folder's writer lock is held from one commit to
// the next, so other users' saves wait no longer than one batch.
class TSaveBatch {
public:
    static constexpr int kDefaultChanges = 200;
    static constexpr int kDefaultMs = 1000;
    // Opens the batch's transaction (TSaveTransaction: it waits for the folder's writer lock
    // and raises ESaveTransactionError when it stays taken).
    explicit TSaveBatch(const std::string& Folder, TSaveLog Log = {}, int MaxChanges = kDefaultChanges,
                        int MaxMs = kDefaultMs);
    // Drops what was not committed (nothing of it reaches the files).
    ~TSaveBatch();
    TSaveBatch(const TSaveBatch&) = delete;
    TSaveBatch& operator=(const TSaveBatch&) = delete;

    // Tells one change done: true when it (and every change before it) was committed now.
    // Raises ESaveTransactionError when the commit failed: the batch's changes are then
    // absent and the batch is over.
    bool Done();
    // Commits what the batch holds and ends it (raises as Done does).
    void Commit();
    // Done in two steps, for a caller that lets others in between two commits: Count tells one
    // change done and answers whether the batch is due to commit; the caller then commits
    // (Commit) and opens the batch's next transaction (Begin, which waits for the writer lock
    // as the constructor does).
    bool Count();
    void Begin();
    // Changes done since the last commit.
    int Held() const { return FHeld; }

private:
    std::string FFolder;
    TSaveLog FLog;
    int FMaxChanges;
    int FMaxMs;
    int FHeld = 0;
    long long FBeganMs = 0;
    std::unique_ptr<TSaveTransaction> FChange;
};

// Called before a table of Folder is opened: when a save of the folder was cut short (its
// record sealed, its writer gone), plays it back before anything is read. A read-only open
// still plays it back through a write-capable open of its own where the account may write
// the folder; where it may not, raises ESaveTransactionError saying what to do.
void RecoverCutShortSave(const std::string& Folder, const TSaveLog& Log);

// Puts back every table of Folder whose pack a kill or a power cut stopped part way (each
// table's own open does so too; this is for the whole folder at once, before anything of it
// is read). Raises ESaveTransactionError naming the folder when one cannot be put back.
void RecoverStoppedPacks(const std::string& Folder);

// The cause of a failed write in words: "The disk holding <folder> is full", ...
std::string WriteFailureText(int Error, const std::string& Folder);
