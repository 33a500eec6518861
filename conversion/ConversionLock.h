#pragma once
// One conversion per agency at a time. A run holds a kernel lock (flock) on the file
// "Converion.lock" in the saved-quote folder for as long as it works; the file names the
// holder (user, computer, process) so that a second start can say who has it. The kernel
// lets go of the lock when the holder's process ends, however it ends, so a conversion that
// was killed never blocks the next one.
#include <memory>
#include <string>

#include "platform/Exceptions.h"

namespace conversion {

constexpr const char* LockName = "Converion.lock";

// Another conversion holds the agency; the message names it.
class EConversionBusy : public Exception {
public:
    using Exception::Exception;
};

class TConversionLock;
using TConversionLockPtr = std::shared_ptr<TConversionLock>;

// The lock of the agency whose saved-quote folder is QuotePath. Within one process the
// steps share it: a step that asks while another step (or a session) holds it gets the
// same lock. Raises EConversionBusy when another process (or a lock file opened elsewhere)
// holds it, Exception when the lock file cannot be opened.
TConversionLockPtr TakeConversionLock(const std::string& QuotePath);

// Keeps every lock a step takes while the session lives, so that both steps of one program
// run hold the agency without a gap between them.
class TConversionSession {
public:
    TConversionSession();
    ~TConversionSession();
    TConversionSession(const TConversionSession&) = delete;
    TConversionSession& operator=(const TConversionSession&) = delete;
};

}  // namespace conversion
