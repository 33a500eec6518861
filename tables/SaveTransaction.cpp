#include "tables/SaveTransaction.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include "engine/CodeBase.h"
#include "engine/WriteTxn.h"
#include "platform/LockFile.h"
#include "platform/MessageService.h"
#include "platform/Paths.h"

namespace {

// The folder of the transaction open on this thread (with a trailing slash), for the
// changes that join it, and the writer locks of other folders its changes reach.
thread_local std::string tlsFolder;
thread_local std::vector<std::unique_ptr<TLockFile>>* tlsMoreLocks = nullptr;
// The open transaction is a batch's (TSaveBatch), and whether a change that joined it holds
// the mark its failure goes back to (a change inside that change joins it without one).
thread_local bool tlsBatch = false;
thread_local bool tlsMarked = false;

bool SameFolder(const std::string& A, const std::string& B) {
    if (A == B) return true;
    struct stat a {
    }, b{};
    return ::stat(A.c_str(), &a) == 0 && ::stat(B.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes the writer lock of Folder, waiting up to WaitMs; raises the refusal in words.
std::unique_ptr<TLockFile> TakeWriterLock(const std::string& Folder, int WaitMs) {
    auto lock = std::make_unique<TLockFile>(Folder + kSaveLockName, TLockFile::TKind::File, "save lock");
    bool got = false;
    try {
        got = lock->Acquire(WaitMs);
    } catch (const ELockFileError& e) {
        throw ESaveTransactionError("The quotes in " + Folder + " cannot be changed: " + e.what());
    }
    if (!got) {
        const std::string holder = TLockFile::HolderOf(Folder + kSaveLockName);
        throw ESaveTransactionError(
            "Another save is under way in " + Folder + (holder.empty() ? std::string() : " (" + holder + ")") +
            " and did not end within " + std::to_string(WaitMs / 1000) + " seconds. Try again when it is done.");
    }
    lock->WriteHolder();
    return lock;
}

long long MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Slashed(const std::string& Folder) {
    if (Folder.empty()) return "./";
    return Folder.back() == '/' ? Folder : Folder + "/";
}

std::string ErrorText(int Error) {
    char buf[256];
    return strerror_r(Error, buf, sizeof buf);
}

// The writer lock of another folder of the same save, for a playback (engine::FolderLocker).
std::shared_ptr<void> LockForPlayback(const std::string& Folder, engine::TxnFailure* Why) {
    auto lock = std::make_shared<TLockFile>(Folder + kSaveLockName, TLockFile::TKind::File, "save lock");
    try {
        if (lock->Acquire(10000)) return lock;
        if (Why) *Why = {EBUSY, "waiting for the save under way in " + Folder};
    } catch (const ELockFileError& e) {
        if (Why) *Why = {EACCES, std::string("taking the save lock of ") + Folder + ": " + e.what()};
    }
    return nullptr;
}

// Plays back the pending record of Folder, the writer lock held: a failure is raised in words;
// a record that was set aside, not played, is told to the user once.
void PlayBack(const std::string& Folder, const TSaveLog& Log) {
    bool played = false;
    std::string note, notice;
    engine::TxnFailure why;
    if (!engine::recoverFolder(Folder, &played, &note, &why, &LockForPlayback, &notice)) {
        if (Log) Log("Undoing a save cut short in " + Folder + " failed " + why.step + ": " + ErrorText(why.error));
        throw ESaveTransactionError("A save in " + Folder + " was cut short and could not be undone yet. " +
                                    WriteFailureText(why.error, Folder) +
                                    ". Nothing was changed; try again once that is resolved.");
    }
    if (!note.empty() && Log) Log(note);
    if (!notice.empty()) MessageService().ShowMessage(TMsgDlgType::mtWarning, notice);
}

}  // namespace

std::string WriteFailureText(int Error, const std::string& Folder) {
    switch (Error) {
        case ENOSPC:
            return "The disk holding " + Folder + " is full";
        case EDQUOT:
            return "The disk space this account may use on the disk holding " + Folder + " is used up";
        case EIO:
            return "The disk holding " + Folder + " could not be written or read (an input/output error)";
        case ESTALE:
            return "Another program changed the tables in " + Folder +
                   " while this change was made, without waiting for it; nothing of the change was saved. Try "
                   "again";
        case EFBIG:
            return "A file in " + Folder + " reached the largest size the system allows this program";
        case EROFS:
            return "The disk holding " + Folder + " is read-only";
        case EBUSY:
            return "A table in " + Folder +
                   " is held by another program, or a save cut short there waits to be undone; nothing of the "
                   "change was saved. Try again in a moment";
        case EACCES:
        case EPERM:
            return "This account may not change the files in " + Folder;
        default:
            return "Writing the files in " + Folder + " failed: " + ErrorText(Error);
    }
}

struct TSaveTransaction::TState {
    std::string Folder;
    TSaveLog Log;
    std::unique_ptr<TLockFile> Lock;
    std::vector<std::unique_ptr<TLockFile>> MoreLocks;  // of other folders the change reached
};

TSaveTransaction::TSaveTransaction(const std::string& Folder, TSaveLog Log, int WaitMs) {
    const std::string folder = Slashed(Folder);
    if (engine::WriteTxn::open()) {
        // Part of the change already under way on this thread, which holds every file it
        // changes wherever it lies; another folder's writers are kept out until it ends.
        FJoined = true;
        if (tlsBatch && !tlsMarked && engine::WriteTxn::mark()) FMarked = tlsMarked = true;
        if (!SameFolder(tlsFolder, folder) && tlsMoreLocks) {
            for (const auto& held : *tlsMoreLocks)
                if (SameFolder(held->Path().substr(0, held->Path().size() - std::strlen(kSaveLockName)), folder))
                    return;
            tlsMoreLocks->push_back(TakeWriterLock(folder, WaitMs));
            // A save cut short there is undone before this change writes its record there; the
            // playback writes the files themselves, past the transaction under way.
            if (engine::recordPending(folder)) {
                engine::OutsideTransaction outside;
                PlayBack(folder, Log);
            }
        }
        return;
    }
    auto state = std::make_unique<TState>();
    state->Folder = folder;
    state->Log = std::move(Log);
    state->Lock = TakeWriterLock(folder, WaitMs);
    PlayBack(folder, state->Log);
    if (!engine::WriteTxn::begin(folder))
        throw ESaveTransactionError("The quotes in " + folder + " cannot be changed: the folder cannot be read.");
    tlsFolder = folder;
    tlsMoreLocks = &state->MoreLocks;
    FState = state.release();
}

TSaveTransaction::~TSaveTransaction() {
    if (!FState && !FMarked) return;
    Abort();
}

void TSaveTransaction::Abort() {
    if (FMarked) {
        // A change of a batch: its own changes go, the batch's others stay.
        FMarked = tlsMarked = false;
        FDone = true;
        engine::WriteTxn::rollBack();
        return;
    }
    if (!FState) return;
    if (!FDone) {
        FDone = true;
        engine::WriteTxn::abort();
        tlsFolder.clear();
        tlsMoreLocks = nullptr;
    }
    delete FState;  // lets go of the lock
    FState = nullptr;
}

void TSaveTransaction::Commit() {
    if (FMarked) {
        FMarked = tlsMarked = false;
        FDone = true;
        engine::WriteTxn::keep();
        return;
    }
    if (FJoined || !FState || FDone) return;
    FDone = true;
    engine::TxnFailure why;
    const bool ok = engine::WriteTxn::commit(&why);
    tlsFolder.clear();
    tlsMoreLocks = nullptr;
    const std::string folder = FState->Folder;
    const TSaveLog log = FState->Log;
    bool kept = false;
    if (!ok) kept = engine::recordPending(folder);
    delete FState;
    FState = nullptr;
    if (ok) return;
    if (log)
        log("A change of " + folder + " was not saved: " + why.step + " failed (" + ErrorText(why.error) + ", errno " +
            std::to_string(why.error) + ")" + (kept ? "; its record is kept for the next open to undo it." : "."));
    throw ESaveTransactionError(WriteFailureText(why.error, folder) + " (" + why.step +
                                " failed). The change was not saved" +
                                (kept ? "; what was written of it is undone when the quotes are opened next."
                                      : "; the tables are as they were before it."));
}

TSaveBatch::TSaveBatch(const std::string& Folder, TSaveLog Log, int MaxChanges, int MaxMs)
    : FFolder(Folder), FLog(std::move(Log)), FMaxChanges(std::max(1, MaxChanges)), FMaxMs(std::max(0, MaxMs)) {
    Begin();
}

TSaveBatch::~TSaveBatch() {
    if (!FChange) return;
    if (!FChange->Joined()) tlsBatch = tlsMarked = false;
    FChange.reset();  // drops what was not committed
}

void TSaveBatch::Begin() {
    if (FChange) return;  // under way already: what it holds stays
    auto change = std::make_unique<TSaveTransaction>(FFolder, FLog);
    FHeld = 0;
    FBeganMs = MonotonicMs();
    // Inside a change already under way the batch is part of it, and that one commits.
    if (change->Joined()) {
        if (change->FMarked) change->Commit();
    } else {
        tlsBatch = true;
        tlsMarked = false;
    }
    FChange = std::move(change);
}

bool TSaveBatch::Count() {
    if (!FChange) return false;
    ++FHeld;
    return FHeld >= FMaxChanges || MonotonicMs() - FBeganMs >= FMaxMs;
}

bool TSaveBatch::Done() {
    if (!Count()) return false;
    Commit();
    Begin();
    return true;
}

void TSaveBatch::Commit() {
    if (!FChange) return;
    std::unique_ptr<TSaveTransaction> change = std::move(FChange);
    if (!change->Joined()) tlsBatch = tlsMarked = false;
    FHeld = 0;
    change->Commit();
}

void RecoverCutShortSave(const std::string& Folder, const TSaveLog& Log) {
    const std::string folder = Slashed(Folder);
    // Inside this thread's own transaction the lock is held and the folder was put right
    // when it was taken.
    if (engine::WriteTxn::open() || !engine::recordPending(folder)) return;
    TLockFile lock(folder + kSaveLockName, TLockFile::TKind::File, "save lock");
    bool got = false;
    try {
        // A live writer holds the lock while it commits, which takes moments: wait for it.
        got = lock.Acquire(10000);
    } catch (const ELockFileError&) {
        got = false;
    }
    if (!got) {
        if (engine::recordPending(folder) && !MayAccess(folder, TAccess::Write))
            throw ESaveTransactionError("A save in " + folder +
                                        " was cut short and has not been undone yet, and this account may not write "
                                        "the folder to undo it. Open the quotes once with an account that may write " +
                                        folder + " (or ask whoever manages it to), then try again.");
        return;  // a writer at work: it plays back whatever it finds
    }
    if (!engine::recordPending(folder)) return;
    if (!MayAccess(folder, TAccess::Write))
        throw ESaveTransactionError("A save in " + folder +
                                    " was cut short and has not been undone yet, and this account may not write the "
                                    "folder to undo it. Open the quotes once with an account that may write " +
                                    folder + " (or ask whoever manages it to), then try again.");
    PlayBack(folder, Log);
}

void RecoverStoppedPacks(const std::string& Folder) {
    const int rc = d4undoStoppedPacks(Slashed(Folder).c_str());
    if (rc >= 0) return;
    throw ESaveTransactionError("A pack of a table in " + Slashed(Folder) +
                                " was stopped part way and could not be put back (engine code " + std::to_string(rc) +
                                "). Open the quotes once with an account that may write " + Slashed(Folder) +
                                ", or run Database Maintenance, then try again.");
}
