/*
 * Gives out one shared lock object per normalized lock-file path within the process. A map of weak
 * pointers hands a later caller the lock that is still alive instead of opening the file a second
 * time. While any TConversionSession exists, each newly taken lock is also held strongly in a kept
 * list. The last session to end clears that list, so locks nobody else owns are released then.
 */
#include "conversion/ConversionLock.h"

#include <map>
#include <vector>

#include "platform/LockFile.h"
#include "platform/Paths.h"

namespace conversion {

class TConversionLock {
public:
    explicit TConversionLock(const std::string& File) : FLock(File, TLockFile::TKind::File, "conversion lock") {}
    TLockFile& Lock() { return FLock; }

private:
    TLockFile FLock;
};

namespace {

// Weak pointers, so the map alone never keeps a lock alive; once every owner drops it, the next
// call opens the file again and replaces the expired entry.
std::map<std::string, std::weak_ptr<TConversionLock>>& Held() {
    static std::map<std::string, std::weak_ptr<TConversionLock>> held;
    return held;
}
int& Sessions() {
    static int sessions = 0;
    return sessions;
}
std::vector<TConversionLockPtr>& Kept() {
    static std::vector<TConversionLockPtr> kept;
    return kept;
}

}  // namespace

TConversionLockPtr TakeConversionLock(const std::string& QuotePath) {
    // The path is normalized so different spellings of one folder share a single map entry and
    // lock.
    const std::string file = NormalizePath(IncludeTrailingPathDelimiter(QuotePath) + LockName);
    auto& held = Held();
    if (auto it = held.find(file); it != held.end())
        if (auto lock = it->second.lock()) return lock;
    auto lock = std::make_shared<TConversionLock>(file);
    bool taken = false;
    try {
        // A failure to open the lock file becomes a plain Exception; a lock held elsewhere only
        // makes TryAcquire answer false.
        taken = lock->Lock().TryAcquire();
    } catch (const ELockFileError& e) {
        throw Exception(e.what());
    }
    if (!taken) {
        const std::string holder = TLockFile::HolderOf(file);
        throw EConversionBusy("Another conversion of this agency is running" +
                              (holder.empty() ? std::string() : " (" + holder + ")") +
                              ". Only one conversion may run at a time: wait until it ends, then start the "
                              "conversion again.");
    }
    lock->Lock().WriteHolder();  // only the name would be missing; the lock itself holds
    held[file] = lock;
    // Only locks taken while a session lives are kept; a lock returned from the map at 654 is not
    // added a second time.
    if (Sessions() > 0) Kept().push_back(lock);
    return lock;
}

TConversionSession::TConversionSession() { ++Sessions(); }

TConversionSession::~TConversionSession() {
    // The last session to end drops the kept references.
    if (--Sessions() == 0) Kept().clear();
}

}  // namespace conversion
