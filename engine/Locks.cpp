/*
 * Wraps Linux open-file-description locks: setLock sets or clears a range through fcntl and
 * repeats only on EINTR, tryLock turns its result into Ok, Busy or Error, and lockWithRetry
 * repeats tryLock with a kLockPauseMs sleep between busy tries.
 */
#include "engine/Locks.h"

#include <cerrno>
#include <fcntl.h>
#include <time.h>

namespace engine {

namespace {

int setLock(int fd, short type, off_t start, off_t len) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    fl.l_pid = 0;  // required by open-file-description locks
    int rc;
    do {
        rc = ::fcntl(fd, F_OFD_SETLK, &fl);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

void pause() {
    struct timespec ts {
        0, kLockPauseMs * 1000000L
    };
    // nanosleep writes the time still left into ts, so a sleep cut short by a signal resumes for
    // only the rest.
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

}  // namespace

LockResult tryLock(int fd, off_t start, off_t len, bool exclusive) {
    if (setLock(fd, exclusive ? F_WRLCK : F_RDLCK, start, len) == 0) return LockResult::Ok;
    if (errno == EAGAIN || errno == EACCES) return LockResult::Busy;
    return LockResult::Error;
}

LockResult lockWithRetry(int fd, off_t start, off_t len, bool exclusive, int attempts) {
    if (attempts < 1) attempts = 1;
    for (int i = 0;; ++i) {
        LockResult r = tryLock(fd, start, len, exclusive);
        // With attempts 3, tries run at i = 0, 1, 2; a third Busy is returned with no pause after
        // it.
        if (r != LockResult::Busy || i + 1 >= attempts) return r;
        pause();
    }
}

bool lockHeldElsewhere(int fd, off_t start, off_t len) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    fl.l_pid = 0;
    int rc;
    do {
        rc = ::fcntl(fd, F_OFD_GETLK, &fl);
    } while (rc != 0 && errno == EINTR);
    // Asking with F_WRLCK reports shared and exclusive locks alike; fcntl sets l_type to F_UNLCK
    // when nothing conflicts, and this description's own locks never conflict.
    return rc == 0 && fl.l_type != F_UNLCK;
}

void pauseBeforeRetry() { pause(); }

bool unlockRange(int fd, off_t start, off_t len) { return setLock(fd, F_UNLCK, start, len) == 0; }

}  // namespace engine
