#pragma once
// A write transaction: many changes to the files of one folder (tables, memo files,
// indexes) made as one act, whole or not at all, even across a kill, a full disk or a
// power cut.
//
// While a transaction is open on a thread, every change the engine makes there to a file (FileIo.h: pwriteAll, pwritevAll, truncateFile) is held in memory, keyed
// by the file's identity, and every read the engine makes there of such a file (preadAll,
// statFile, the mapped header reads) sees those changes. Nothing reaches the files before
// the commit, so an abort (or a process that dies first) leaves them exactly as they were.
//
// The commit writes a rollback record (engine/SaveRecord.h) to the journal of each folder
// whose files it changes, the transaction's own folder's last and as its commit point; the
// records are synced, the changes are written to the files and synced, then the own record is
// retired and synced, and the others cleared. A failure while the changes are written plays
// the records back at once; a process that dies meanwhile leaves them sealed for whoever
// takes the folder next (recoverFolder) to play back. engine/DURABILITY.md states the design,
// every file it writes and its invariants.
//
// One writer at a time per folder is the caller's part (tables/SaveTransaction.h holds
// the folder's writer lock around a transaction); packs, zaps, reindexes and restructures
// have their own undo and refuse to run while a transaction is open.
//
// What only the engine itself uses of the transaction (the locks its handles keep between
// changes, the index's commit hook) is in engine/TxnInternal.h.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace engine {

namespace txn {
struct Overlay;
}

// The journal file of a folder's write transactions, in the folder.
constexpr const char* kTxnJournalName = "QuoteSave.jnl";

// Why a commit or a playback failed: the errno of the failing call and what it did
// ("writing Quote.DBF", "syncing the journal").
struct TxnFailure {
    int error = 0;
    std::string step;
};

class WriteTxn {
public:
    // Opens a transaction on this thread whose own journal lies in `folder` (a path to the
    // folder, absolute or not). It holds every file the engine changes on this thread
    // meanwhile, wherever it lies: each folder's files are recorded in that folder's journal.
    // One at a time per thread: a second begin while one is open fails (false).
    static bool begin(const std::string& folder);
    // True while this thread has a transaction open.
    static bool open();
    // Makes the held changes durable in the files (syncing unless syncing is turned off,
    // see syncEnabled) and ends the transaction. False with *why when it failed: the files
    // are then as before the transaction (or, when even the playback failed, the journal
    // holds the record for the next recoverFolder) and the transaction is ended.
    static bool commit(TxnFailure* why = nullptr);
    // Drops the held changes and ends the transaction; nothing was written.
    static void abort();
    // Marks inside the open transaction, for work that holds many changes in one (a batch
    // of saves): mark notes the changes held now; rollBack drops every change made since the
    // latest mark and the mark with them (the engine drops what it read through them, as
    // after an abort); keep drops the latest mark and keeps the changes. Marks nest. False,
    // with nothing done, when no transaction is open or (rollBack, keep) no mark is held.
    static bool mark();
    static bool rollBack();
    static bool keep();
    // Files the open transaction has changed (0 when none is open).
    static std::size_t filesHeld();
};

// While one lives, this thread's changes and reads go to the files themselves, past its
// open transaction: for repairs that belong to no transaction and that every other program
// must find done whatever becomes of this one, such as an index commit another writer left
// cut short, played back from the index's own journal. (Held in the transaction, that
// journal would stay sealed on disk for others to play back meanwhile, and the commit would
// then refuse the save as changed by another program.)
class OutsideTransaction {
public:
    OutsideTransaction();
    ~OutsideTransaction();
    OutsideTransaction(const OutsideTransaction&) = delete;
    OutsideTransaction& operator=(const OutsideTransaction&) = delete;

private:
    txn::Overlay* saved_;
};

// Whether commits and playbacks sync: on unless the environment variable TESS_UNSAFE_NO_SYNC is
// set to 1 (which the test runner does for speed and the tests of durability undo); this
// overrides it for the process.
void setSyncEnabled(bool on);

// The journal of `folder` holds a sealed record that was never retired: a writer was cut
// short (or is committing now; the caller tells the two apart by the folder's writer lock).
bool recordPending(const std::string& folder);

// Takes the writer lock of another folder of the same save for a playback (the caller's
// lock; the engine knows none): a token that holds it while it lives, or null with *why.
using FolderLocker = std::function<std::shared_ptr<void>(const std::string& folder, TxnFailure* why)>;

// The one playback of save records, run before anything of `folder` is read; the caller holds
// the folder's writer lock. A record of the folder's own save first plays back the other
// folders' records of that save (taking their writer locks through lockFolder, when given),
// then its own; a record that is part of a save made from another folder is played back when
// that folder's record shows the save was cut short, and cleared when it shows it completed.
// Nothing is played unless every file of every record of the save stands as the save left it
// at some point; a record that fails that, or names anything but plain files of its own
// folder, or is out of bounds, is set aside (renamed beside it, never played) and *notice
// tells the user what it means and what to do.
// True when there was nothing to do, or it was played back (*played says which, *log names
// the files put back), or set aside; false with *why when it could not be done (the record
// stays for the next try).
bool recoverFolder(const std::string& folder, bool* played, std::string* log, TxnFailure* why,
                   const FolderLocker& lockFolder = {}, std::string* notice = nullptr);

}  // namespace engine
