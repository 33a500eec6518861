#pragma once
// The write transaction's names that only the engine itself uses: the locks its handles keep
// between the changes of one transaction, the hook through which the index code fills in its
// header at the commit, and what the engine asks of the open transaction. Nothing outside
// engine/ includes this; the transaction's interface is engine/WriteTxn.h.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <time.h>
#include <vector>

#include "engine/Locks.h"
#include "engine/WriteTxn.h"

namespace engine {

// Locks a table or index handle keeps from one change of this thread's open transaction to
// the next, with what it learned under them (a journal looked for, a header read), instead of
// taking and letting go of them for every change: a batch of saves is one transaction with
// one writer, so nothing can come between two of its changes. The transaction tells every
// keeper to let go (letGo) before its commit writes anything, when it is aborted and when it
// rolls back to a mark, so its end leaves no lock held and nothing learned from changes that
// were dropped; and whenever a handle of this thread finds a lock taken (letGoKept), since
// the holder may be a keeper of this very thread. Keepers belong to one thread.
class TxnKeeper {
public:
    // Tables' keepers and indexes' keepers are told apart: a handle that finds a lock taken
    // asks only those of its kind to let go, none of which can be inside an operation then
    // (operations on one table or index do not reach into another's locks of that kind).
    enum class Kind { Table, Index };
    explicit TxnKeeper(Kind kind) : kind_(kind) {}
    TxnKeeper(const TxnKeeper&) = delete;
    TxnKeeper& operator=(const TxnKeeper&) = delete;
    // Unregisters (whatever it holds goes with its descriptors).
    virtual ~TxnKeeper();
    // Registers with this thread's open transaction until it lets go; false when none is
    // open (nothing may be kept then).
    bool keepUntilEnd();
    bool keeping() const { return registered_; }
    // Lets go of what it keeps: at most once per registration, called by the transaction.
    virtual void letGo() = 0;

private:
    friend bool letGoKept(const Kind* only);
    Kind kind_;
    bool registered_ = false;
    std::vector<TxnKeeper*>* list_ = nullptr;  // the registering thread's keepers
};

// Tells the keepers of this thread's transaction to let go now (those of one kind when only
// is given); true when there was one.
bool letGoKept(const TxnKeeper::Kind* only = nullptr);

// lockWithRetry (Locks.h) for a lock a keeper of this thread's transaction may hold on another
// handle of the file: found taken, the keepers of `kind` let go before the next try.
LockResult lockAskingKept(int fd, off_t start, off_t len, bool exclusive, int attempts, TxnKeeper::Kind kind);

// Whether commits and playbacks sync. On unless the environment variable
// TESS_UNSAFE_NO_SYNC is set to 1 (which the test runner does for speed and the tests of
// durability undo); setSyncEnabled (WriteTxn.h) overrides it for this process.
bool syncEnabled();

// A file a commit writes, as the hook below sees it: its name in the record, the commit's
// own descriptor of it and how many changes the transaction made to it (changesHeld).
// With it, the file as the commit left it, so that the hook needs no call to learn it: its size
// and time of last change from the kernel after the commit's last write to it, and its first
// bytes (up to kCommitFileFirst; fewer when it is shorter, none when the commit cannot tell).
struct CommitFile {
    std::string name;
    int fd = -1;
    std::uint64_t changes = 0;
    std::uint64_t size = 0;
    struct timespec mtime {};
    std::string first;
};
constexpr std::size_t kCommitFileFirst = 32;
// Called by a commit for each file it writes whose first bytes it changes, just before it
// writes them, when every file ranked before it (memo files, then tables, then indexes) is
// written: `head` holds what the transaction writes at the file's start, and the hook may
// rewrite bytes of it (never its length) from the files as the commit left them. What an
// index records of its table (its size and time of last change) is only known then; the
// index code registers the hook, so the transaction needs no knowledge of any format.
using CommitHeadHook = void (*)(const std::string& name, std::string& head, const std::vector<CommitFile>& written);
// Which bytes of `head` the hook may rewrite for that file, or an open handle may rewrite while
// its record waits to be played back ([*from, *from + *len)): the record binds every other byte
// the commit writes. False when there are none.
using CommitHeadSpan = bool (*)(const std::string& name, const std::string& head, std::size_t* from, std::size_t* len);
void setCommitHeadHook(CommitHeadHook hook, CommitHeadSpan span);

// How many changes this thread's open transaction holds to the file behind fd: 0 when it
// holds none (or none is open).
std::uint64_t changesHeld(int fd);

// Counts transactions ended without their changes (aborted, or failed at the commit): what
// the engine cached from reads made through them (record counts, rows read ahead, index
// blocks) is stale once it moves.
std::atomic<std::uint64_t>& txnAborts();

}  // namespace engine
