// Kill points for tests: this small shared library stands in front of the C library's
// file-changing calls (writes, truncation, creation, rename, link, delete, mode and owner
// changes, stdio writes) and counts each one that touches a path under an armed folder. When
// armed with a number N, the process kills itself with SIGKILL just before its N-th change,
// so a test can stop any code (ours, libzip's, Qt's, the standard library's) at every point
// where it changes the disk and check what the next run finds.
//
// It takes effect for everything in the process because it comes before the C library in the
// link order of the test executable (or through LD_PRELOAD for a program started by a test:
// TESS_KILLPOINT_SCOPE, TESS_KILLPOINT_AT and TESS_KILLPOINT_COUNT_FILE arm it at start-up).
#undef _FORTIFY_SOURCE
#define _GNU_SOURCE 1
#include "tests/support/KillPoint.h"


#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

static char gScope[PATH_MAX];
static size_t gScopeLen = 0;
static long gCount = 0;
static long gKillAt = 0;
static int gFailErrno = 0;  // with it, change gKillAt fails with this errno instead of a kill
static char gFailed[PATH_MAX + 32];  // "<kind> <path>" of the change made to fail
static int gTrace = 0;
static int gTraceFd = -1;  // every counted change is listed there too (see tess_killpoint_trace_to)
static __thread int gInside = 0;  // our own look-ups never count

// The next definition of `name` after this library (the C library's).
#define REAL(name)                         \
    static __typeof__(&name) f = 0;        \
    if (!f) f = (__typeof__(&name))dlsym(RTLD_NEXT, #name)


static int underScope(const char* path);
static int absoluteOf(int dirfd, const char* path, char* out);
static int fdPath(int fd, char* out);

// A change made to fail: the call answers as the C library does for that errno.
static int failed(int result) {
    errno = gFailErrno;
    return result;
}
static void* failedNull(void) {
    errno = gFailErrno;
    return NULL;
}
static size_t failedZero(void) {
    errno = gFailErrno;
    return 0;
}

// ---- the power-cut recorder -----------------------------------------------------------
// With a record descriptor set, every change under the scope that succeeded is written there
// with its data, and so is every sync, so a test can rebuild what the disk could hold after a
// power cut at any point (KillPoint.h, PowerCut). Records: a TRecordHead, then its path bytes,
// then its data bytes.
static int gRecordFd = -1;

struct TRecordHead {
    uint32_t Kind;     // 'W' write, 'T' truncate (size in Off), 'C' created, 'R' rename (from\0to),
                       // 'U' unlink, 'X' a change not replayed, 'S' file synced, 'A' everything synced, 'M' mark (text)
    uint32_t PathLen;  // bytes of path that follow
    uint64_t Ino;      // the file's inode (W, T, C, S)
    int64_t Off;
    uint64_t Len;      // bytes of data that follow (W)
};

static void recordRaw(const void* p, size_t n) {
    const char* c = (const char*)p;
    while (n > 0) {
        long w = syscall(SYS_write, gRecordFd, c, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        c += w;
        n -= (size_t)w;
    }
}

// Records come from every thread (a commit syncs its files on several at once): one record's
// parts are written whole before another's, and the record descriptor's position is moved by
// one thread at a time (a memfd's writes are not serialized by the kernel).
static int gRecordLock = 0;

static void record(uint32_t kind, uint64_t ino, int64_t off, const char* path, size_t pathLen,
                   const struct iovec* iov, int cnt, size_t len) {
    struct TRecordHead h = {kind, (uint32_t)pathLen, ino, off, len};
    while (__atomic_exchange_n(&gRecordLock, 1, __ATOMIC_ACQUIRE)) {
    }
    recordRaw(&h, sizeof h);
    if (pathLen) recordRaw(path, pathLen);
    for (int i = 0; i < cnt && len > 0; ++i) {
        size_t part = iov[i].iov_len < len ? iov[i].iov_len : len;
        recordRaw(iov[i].iov_base, part);
        len -= part;
    }
    __atomic_store_n(&gRecordLock, 0, __ATOMIC_RELEASE);
}

// The inode of fd when it is a regular file under the scope (0 otherwise).
static uint64_t recordedIno(int fd) {
    if (gRecordFd < 0 || !gScopeLen || gInside || fd < 0) return 0;
    ++gInside;
    char p[PATH_MAX];
    struct stat st;
    uint64_t ino = 0;
    if (fdPath(fd, p) && underScope(p) && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ino = (uint64_t)st.st_ino;
    --gInside;
    return ino;
}

// Where a write at the file position of fd lands (-1 when it is not recorded).
static off_t recordedPosition(int fd) {
    if (!recordedIno(fd)) return -1;
    if (fcntl(fd, F_GETFL) & O_APPEND) {
        struct stat st;
        return fstat(fd, &st) == 0 ? st.st_size : -1;
    }
    return lseek(fd, 0, SEEK_CUR);
}

static void recordWrite(int fd, off_t off, const struct iovec* iov, int cnt, ssize_t written) {
    if (written <= 0 || off < 0) return;
    const uint64_t ino = recordedIno(fd);
    if (!ino) return;
    record('W', ino, off, NULL, 0, iov, cnt, (size_t)written);
    // A descriptor opened for synchronized writes makes each write durable as it returns.
    if (fcntl(fd, F_GETFL) & (O_DSYNC | O_SYNC)) record('S', ino, 0, NULL, 0, NULL, 0, 0);
}

static void recordFd(uint32_t kind, int fd, int64_t off) {
    const uint64_t ino = recordedIno(fd);
    if (ino) record(kind, ino, off, NULL, 0, NULL, 0, 0);
}

static void recordPath(uint32_t kind, int dirfd, const char* path, int dirfd2, const char* path2, uint64_t ino) {
    if (gRecordFd < 0 || !gScopeLen || gInside) return;
    ++gInside;
    char abs[PATH_MAX * 2 + 2];
    if (absoluteOf(dirfd, path, abs) && underScope(abs)) {
        size_t n = strlen(abs);
        int whole = 1;
        if (path2) {
            abs[n] = '\0';
            whole = absoluteOf(dirfd2, path2, abs + n + 1) && underScope(abs + n + 1);
            n += 1 + strlen(abs + n + 1);
        }
        if (whole) record(kind, ino, 0, abs, n, NULL, 0, 0);
    }
    --gInside;
}

// After an open that succeeded: a file it created, or one it truncated.
static int recordOpen(int fd, int existed, int flags) {
    if (fd < 0) return fd;
    const uint64_t ino = recordedIno(fd);
    if (!ino) return fd;
    if (!existed) {
        char p[PATH_MAX];
        ++gInside;
        int named = fdPath(fd, p);
        --gInside;
        if (named) record('C', ino, 0, p, strlen(p), NULL, 0, 0);
    } else if (flags & O_TRUNC) {
        record('T', ino, 0, NULL, 0, NULL, 0, 0);
    }
    return fd;
}

// Whether path names an entry now (asked before an open that may create it, when recording).
static int existsBefore(int dirfd, const char* path, int flags) {
    if (gRecordFd < 0 || !gScopeLen || gInside || !(flags & (O_CREAT | O_TRUNC))) return 1;
    struct stat st;
    ++gInside;
    int exists = fstatat(dirfd, path, &st, 0) == 0;
    --gInside;
    return exists;
}

__attribute__((visibility("default"))) void tess_powercut_record_to(int fd) { gRecordFd = fd; }

__attribute__((visibility("default"))) void tess_powercut_mark(const char* text) {
    if (gRecordFd >= 0) record('M', 0, 0, text, strlen(text), NULL, 0, 0);
}

static void traceLine(const char* kind, const char* path) {
    if (!gTrace && gTraceFd < 0) return;
    char line[PATH_MAX + 64];
    int n = snprintf(line, sizeof line, "killpoint %ld %s %s\n", __atomic_load_n(&gCount, __ATOMIC_SEQ_CST), kind, path ? path : "?");
    if (n <= 0) return;
    const size_t len = n < (int)sizeof line ? (size_t)n : sizeof line - 1;
    if (gTrace) syscall(SYS_write, 2, line, len);
    if (gTraceFd >= 0) syscall(SYS_write, gTraceFd, line, len);
}

static int underScope(const char* path) {
    if (!gScopeLen || !path) return 0;
    if (strncmp(path, gScope, gScopeLen) != 0) return 0;
    return path[gScopeLen] == '\0' || path[gScopeLen] == '/';
}

// The absolute form of `path` relative to `dirfd` (no links resolved: the scope is compared
// textually, after resolving the scope itself once when it is armed).
static int absoluteOf(int dirfd, const char* path, char* out) {
    if (!path) return 0;
    if (path[0] == '/') {
        snprintf(out, PATH_MAX, "%s", path);
        return 1;
    }
    char base[PATH_MAX];
    if (dirfd == AT_FDCWD) {
        if (!getcwd(base, sizeof base)) return 0;
    } else {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        ssize_t n = readlink(link, base, sizeof base - 1);
        if (n <= 0) return 0;
        base[n] = '\0';
    }
    const size_t baseLen = strlen(base), pathLen = strlen(path);
    if (baseLen + 1 + pathLen >= PATH_MAX) return 0;
    memcpy(out, base, baseLen);
    out[baseLen] = '/';
    memcpy(out + baseLen + 1, path, pathLen + 1);
    return 1;
}

static int fdPath(int fd, char* out) {
    if (fd < 0) return 0;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, out, PATH_MAX - 1);
    if (n <= 0) return 0;
    out[n] = '\0';
    return 1;
}

// 1 when this change is to fail (tess_killpoint_arm_failure) instead of being made.
static int count(const char* kind, const char* path) {
    if (!gScopeLen) return 0;
    long n = __atomic_add_fetch(&gCount, 1, __ATOMIC_SEQ_CST);
    traceLine(kind, path);
    if (gKillAt > 0 && n == gKillAt) {
        if (!gFailErrno) syscall(SYS_kill, getpid(), SIGKILL);
        snprintf(gFailed, sizeof gFailed, "%s %s", kind, path ? path : "?");
        return 1;
    }
    return 0;
}

static int atPath(const char* kind, int dirfd, const char* path) {
    if (!gScopeLen || gInside) return 0;
    ++gInside;
    char abs[PATH_MAX];
    int fail = absoluteOf(dirfd, path, abs) && underScope(abs) && count(kind, abs);
    --gInside;
    return fail;
}

static int atFd(const char* kind, int fd) {
    if (!gScopeLen || gInside) return 0;
    ++gInside;
    char p[PATH_MAX];
    int fail = fdPath(fd, p) && underScope(p) && count(kind, p);
    --gInside;
    return fail;
}

// An open changes the disk when it truncates, or when it creates a file that was not there.
static int atOpen(int dirfd, const char* path, int flags) {
    if (!gScopeLen || gInside || !(flags & (O_CREAT | O_TRUNC))) return 0;
    if (!(flags & O_TRUNC)) {
        struct stat st;
        ++gInside;
        int exists = fstatat(dirfd, path, &st, 0) == 0;
        --gInside;
        if (exists) return 0;
    }
    return atPath("open", dirfd, path);
}

static int atFopen(const char* path, const char* mode) {
    if (!mode) return 0;
    int flags = 0;
    if (strchr(mode, 'w')) flags = O_CREAT | O_TRUNC;
    else if (strchr(mode, 'a')) flags = O_CREAT;
    return flags ? atOpen(AT_FDCWD, path, flags) : 0;
}

// A stdio stream changes its file when it hands buffered bytes to the system.
static int atStream(const char* kind, FILE* fp) {
    if (!gScopeLen || gInside || !fp) return 0;
    if (!__fwritable(fp)) return 0;
    return atFd(kind, fileno(fp));
}

static void armFromEnvironment() {
    const char* scope = getenv("TESS_KILLPOINT_SCOPE");
    if (!scope || !*scope) return;
    const char* at = getenv("TESS_KILLPOINT_AT");
    tess_killpoint_arm(scope, at ? atol(at) : 0);
    const char* t = getenv("TESS_KILLPOINT_TRACE");
    if (t) gTrace = *t == '1';
}

// With TESS_KILLPOINT_COUNT_FILE set, a process that ends normally writes its count there,
// so a test that starts a program can learn how many kill points a whole run has.
static void writeCountFile() {
    const char* file = getenv("TESS_KILLPOINT_COUNT_FILE");
    if (!file || !*file) return;
    ++gInside;
    int fd = (int)(syscall(SYS_openat, AT_FDCWD, file, O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (fd >= 0) {
        char text[32];
        int n = snprintf(text, sizeof text, "%ld\n", __atomic_load_n(&gCount, __ATOMIC_SEQ_CST));
        syscall(SYS_write, fd, text, (size_t)(n));
        syscall(SYS_close, fd);
    }
    --gInside;
}

__attribute__((constructor)) static void killpointStart(void) { armFromEnvironment(); }
__attribute__((destructor)) static void killpointEnd(void) {
    if (gScopeLen) writeCountFile();
}

__attribute__((visibility("default"))) void tess_killpoint_arm(const char* scope, long killAt) {
    ++gInside;
    char resolved[PATH_MAX];
    const char* use = (scope && realpath(scope, resolved)) ? resolved : scope;
    snprintf(gScope, sizeof gScope, "%s", use ? use : "");
    gScopeLen = strlen(gScope);
    while (gScopeLen > 1 && gScope[gScopeLen - 1] == '/') gScope[--gScopeLen] = '\0';
    __atomic_store_n(&gCount, 0, __ATOMIC_SEQ_CST);
    gKillAt = killAt;
    gFailErrno = 0;
    gFailed[0] = '\0';
    const char* t = getenv("TESS_KILLPOINT_TRACE");
    if (t) gTrace = *t == '1';
    --gInside;
}

__attribute__((visibility("default"))) void tess_killpoint_arm_failure(const char* scope, long failAt, int error) {
    tess_killpoint_arm(scope, failAt);
    gFailErrno = error;
}

__attribute__((visibility("default"))) const char* tess_killpoint_failed_change(void) { return gFailed; }

__attribute__((visibility("default"))) void tess_killpoint_disarm(void) {
    gFailErrno = 0;
    gRecordFd = -1;
    gScopeLen = 0;
    gScope[0] = '\0';
    gKillAt = 0;
    gTraceFd = -1;
}

__attribute__((visibility("default"))) void tess_killpoint_trace_to(int fd) { gTraceFd = fd; }

__attribute__((visibility("default"))) long tess_killpoint_count(void) { return __atomic_load_n(&gCount, __ATOMIC_SEQ_CST); }

// ---- the interposed calls -------------------------------------------------------------

#define KP_VISIBLE __attribute__((visibility("default")))

KP_VISIBLE ssize_t write(int fd, const void* buf, size_t n) {
    REAL(write);
    if (fd > 2 && atFd("write", fd)) return failed(-1);
    const off_t at = fd > 2 ? recordedPosition(fd) : -1;
    const ssize_t r = f(fd, buf, n);
    struct iovec v = {(void*)buf, n};
    recordWrite(fd, at, &v, 1, r);
    return r;
}
KP_VISIBLE ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
    REAL(pwrite);
    if (atFd("pwrite", fd)) return failed(-1);
    const ssize_t r = f(fd, buf, n, off);
    struct iovec v = {(void*)buf, n};
    recordWrite(fd, off, &v, 1, r);
    return r;
}
KP_VISIBLE ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t off) {
    REAL(pwrite64);
    if (atFd("pwrite", fd)) return failed(-1);
    const ssize_t r = f(fd, buf, n, off);
    struct iovec v = {(void*)buf, n};
    recordWrite(fd, off, &v, 1, r);
    return r;
}
KP_VISIBLE ssize_t writev(int fd, const struct iovec* iov, int cnt) {
    REAL(writev);
    if (fd > 2 && atFd("writev", fd)) return failed(-1);
    const off_t at = fd > 2 ? recordedPosition(fd) : -1;
    const ssize_t r = f(fd, iov, cnt);
    recordWrite(fd, at, iov, cnt, r);
    return r;
}
KP_VISIBLE ssize_t pwritev(int fd, const struct iovec* iov, int cnt, off_t off) {
    REAL(pwritev);
    if (atFd("pwritev", fd)) return failed(-1);
    const ssize_t r = f(fd, iov, cnt, off);
    recordWrite(fd, off, iov, cnt, r);
    return r;
}
KP_VISIBLE ssize_t pwritev64(int fd, const struct iovec* iov, int cnt, off64_t off) {
    REAL(pwritev64);
    if (atFd("pwritev", fd)) return failed(-1);
    const ssize_t r = f(fd, iov, cnt, off);
    recordWrite(fd, off, iov, cnt, r);
    return r;
}
KP_VISIBLE int ftruncate(int fd, off_t len) {
    REAL(ftruncate);
    if (atFd("ftruncate", fd)) return failed(-1);
    const int r = f(fd, len);
    if (r == 0) recordFd('T', fd, len);
    return r;
}
KP_VISIBLE int ftruncate64(int fd, off64_t len) {
    REAL(ftruncate64);
    if (atFd("ftruncate", fd)) return failed(-1);
    const int r = f(fd, len);
    if (r == 0) recordFd('T', fd, len);
    return r;
}
KP_VISIBLE int truncate(const char* path, off_t len) {
    REAL(truncate);
    if (atPath("truncate", AT_FDCWD, path)) return failed(-1);
    const int r = f(path, len);
    if (r == 0) recordPath('X', AT_FDCWD, path, 0, NULL, 0);
    return r;
}
KP_VISIBLE int truncate64(const char* path, off64_t len) {
    REAL(truncate64);
    if (atPath("truncate", AT_FDCWD, path)) return failed(-1);
    const int r = f(path, len);
    if (r == 0) recordPath('X', AT_FDCWD, path, 0, NULL, 0);
    return r;
}
KP_VISIBLE ssize_t copy_file_range(int in, off64_t* inOff, int out, off64_t* outOff, size_t n, unsigned flags) {
    REAL(copy_file_range);
    if (atFd("copy_file_range", out)) return failed(-1);
    const ssize_t r = f(in, inOff, out, outOff, n, flags);
    if (r > 0) recordFd('X', out, 0);
    return r;
}
KP_VISIBLE ssize_t sendfile(int out, int in, off_t* off, size_t n) {
    REAL(sendfile);
    if (atFd("sendfile", out)) return failed(-1);
    const ssize_t r = f(out, in, off, n);
    if (r > 0) recordFd('X', out, 0);
    return r;
}
KP_VISIBLE ssize_t sendfile64(int out, int in, off64_t* off, size_t n) {
    REAL(sendfile64);
    if (atFd("sendfile", out)) return failed(-1);
    const ssize_t r = f(out, in, off, n);
    if (r > 0) recordFd('X', out, 0);
    return r;
}
KP_VISIBLE int fchmod(int fd, mode_t mode) {
    REAL(fchmod);
    if (atFd("fchmod", fd)) return failed(-1);
    return f(fd, mode);
}
KP_VISIBLE int fchown(int fd, uid_t u, gid_t g) {
    REAL(fchown);
    if (atFd("fchown", fd)) return failed(-1);
    return f(fd, u, g);
}
KP_VISIBLE int chmod(const char* path, mode_t mode) {
    REAL(chmod);
    if (atPath("chmod", AT_FDCWD, path)) return failed(-1);
    return f(path, mode);
}
KP_VISIBLE int fchmodat(int dirfd, const char* path, mode_t mode, int flags) {
    REAL(fchmodat);
    if (atPath("chmod", dirfd, path)) return failed(-1);
    return f(dirfd, path, mode, flags);
}
KP_VISIBLE int chown(const char* path, uid_t u, gid_t g) {
    REAL(chown);
    if (atPath("chown", AT_FDCWD, path)) return failed(-1);
    return f(path, u, g);
}
KP_VISIBLE int lchown(const char* path, uid_t u, gid_t g) {
    REAL(lchown);
    if (atPath("chown", AT_FDCWD, path)) return failed(-1);
    return f(path, u, g);
}
KP_VISIBLE int fchownat(int dirfd, const char* path, uid_t u, gid_t g, int flags) {
    REAL(fchownat);
    if (atPath("chown", dirfd, path)) return failed(-1);
    return f(dirfd, path, u, g, flags);
}

// open and its relatives: the mode argument is there only with O_CREAT or O_TMPFILE.
#define KP_MODE_ARG(flags)                          \
    mode_t mode = 0;                                \
    if ((flags) & (O_CREAT | __O_TMPFILE)) {        \
        va_list ap;                                 \
        va_start(ap, flags);                        \
        mode = (mode_t)(va_arg(ap, int)); \
        va_end(ap);                                 \
    }

KP_VISIBLE int open(const char* path, int flags, ...) {
    REAL(open);
    KP_MODE_ARG(flags)
    if (atOpen(AT_FDCWD, path, flags)) return failed(-1);
    const int existed = existsBefore(AT_FDCWD, path, flags);
    return recordOpen(f(path, flags, mode), existed, flags);
}
KP_VISIBLE int open64(const char* path, int flags, ...) {
    REAL(open64);
    KP_MODE_ARG(flags)
    if (atOpen(AT_FDCWD, path, flags)) return failed(-1);
    const int existed = existsBefore(AT_FDCWD, path, flags);
    return recordOpen(f(path, flags, mode), existed, flags);
}
KP_VISIBLE int openat(int dirfd, const char* path, int flags, ...) {
    REAL(openat);
    KP_MODE_ARG(flags)
    if (atOpen(dirfd, path, flags)) return failed(-1);
    const int existed = existsBefore(dirfd, path, flags);
    return recordOpen(f(dirfd, path, flags, mode), existed, flags);
}
KP_VISIBLE int openat64(int dirfd, const char* path, int flags, ...) {
    REAL(openat64);
    KP_MODE_ARG(flags)
    if (atOpen(dirfd, path, flags)) return failed(-1);
    const int existed = existsBefore(dirfd, path, flags);
    return recordOpen(f(dirfd, path, flags, mode), existed, flags);
}
KP_VISIBLE int __open_2(const char* path, int flags) {
    REAL(__open_2);
    if (atOpen(AT_FDCWD, path, flags)) return failed(-1);
    return f(path, flags);
}
KP_VISIBLE int __open64_2(const char* path, int flags) {
    REAL(__open64_2);
    if (atOpen(AT_FDCWD, path, flags)) return failed(-1);
    return f(path, flags);
}
KP_VISIBLE int __openat_2(int dirfd, const char* path, int flags) {
    REAL(__openat_2);
    if (atOpen(dirfd, path, flags)) return failed(-1);
    return f(dirfd, path, flags);
}
KP_VISIBLE int __openat64_2(int dirfd, const char* path, int flags) {
    REAL(__openat64_2);
    if (atOpen(dirfd, path, flags)) return failed(-1);
    return f(dirfd, path, flags);
}
KP_VISIBLE int creat(const char* path, mode_t mode) {
    REAL(creat);
    if (atOpen(AT_FDCWD, path, O_CREAT | O_TRUNC)) return failed(-1);
    return f(path, mode);
}
KP_VISIBLE int creat64(const char* path, mode_t mode) {
    REAL(creat64);
    if (atOpen(AT_FDCWD, path, O_CREAT | O_TRUNC)) return failed(-1);
    return f(path, mode);
}
KP_VISIBLE int mkstemp(char* tmpl) {
    REAL(mkstemp);
    if (atPath("mkstemp", AT_FDCWD, tmpl)) return failed(-1);
    return f(tmpl);
}
KP_VISIBLE int mkstemp64(char* tmpl) {
    REAL(mkstemp64);
    if (atPath("mkstemp", AT_FDCWD, tmpl)) return failed(-1);
    return f(tmpl);
}
KP_VISIBLE int mkostemp(char* tmpl, int flags) {
    REAL(mkostemp);
    if (atPath("mkstemp", AT_FDCWD, tmpl)) return failed(-1);
    return f(tmpl, flags);
}
KP_VISIBLE int mkstemps(char* tmpl, int suffix) {
    REAL(mkstemps);
    if (atPath("mkstemp", AT_FDCWD, tmpl)) return failed(-1);
    return f(tmpl, suffix);
}
KP_VISIBLE char* mkdtemp(char* tmpl) {
    REAL(mkdtemp);
    if (atPath("mkdtemp", AT_FDCWD, tmpl)) return failedNull();
    return f(tmpl);
}
KP_VISIBLE int mkdir(const char* path, mode_t mode) {
    REAL(mkdir);
    if (atPath("mkdir", AT_FDCWD, path)) return failed(-1);
    return f(path, mode);
}
KP_VISIBLE int mkdirat(int dirfd, const char* path, mode_t mode) {
    REAL(mkdirat);
    if (atPath("mkdir", dirfd, path)) return failed(-1);
    return f(dirfd, path, mode);
}
KP_VISIBLE int rmdir(const char* path) {
    REAL(rmdir);
    if (atPath("rmdir", AT_FDCWD, path)) return failed(-1);
    return f(path);
}
KP_VISIBLE int unlink(const char* path) {
    REAL(unlink);
    if (atPath("unlink", AT_FDCWD, path)) return failed(-1);
    const int r = f(path);
    if (r == 0) recordPath('U', AT_FDCWD, path, 0, NULL, 0);
    return r;
}
KP_VISIBLE int unlinkat(int dirfd, const char* path, int flags) {
    REAL(unlinkat);
    if (atPath("unlink", dirfd, path)) return failed(-1);
    const int r = f(dirfd, path, flags);
    if (r == 0 && !(flags & AT_REMOVEDIR)) recordPath('U', dirfd, path, 0, NULL, 0);
    return r;
}
KP_VISIBLE int remove(const char* path) {
    REAL(remove);
    if (atPath("remove", AT_FDCWD, path)) return failed(-1);
    const int r = f(path);
    if (r == 0) recordPath('U', AT_FDCWD, path, 0, NULL, 0);
    return r;
}
KP_VISIBLE int rename(const char* from, const char* to) {
    REAL(rename);
    if (atPath("rename", AT_FDCWD, to)) return failed(-1);
    const int r = f(from, to);
    if (r == 0) recordPath('R', AT_FDCWD, from, AT_FDCWD, to, 0);
    return r;
}
KP_VISIBLE int renameat(int fromDir, const char* from, int toDir, const char* to) {
    REAL(renameat);
    if (atPath("rename", toDir, to)) return failed(-1);
    const int r = f(fromDir, from, toDir, to);
    if (r == 0) recordPath('R', fromDir, from, toDir, to, 0);
    return r;
}
KP_VISIBLE int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    REAL(renameat2);
    if (atPath("rename", toDir, to)) return failed(-1);
    const int r = f(fromDir, from, toDir, to, flags);
    if (r == 0) recordPath('R', fromDir, from, toDir, to, 0);
    return r;
}
KP_VISIBLE int link(const char* from, const char* to) {
    REAL(link);
    if (atPath("link", AT_FDCWD, to)) return failed(-1);
    return f(from, to);
}
KP_VISIBLE int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    REAL(linkat);
    if (atPath("link", toDir, to)) return failed(-1);
    return f(fromDir, from, toDir, to, flags);
}
KP_VISIBLE int symlink(const char* target, const char* path) {
    REAL(symlink);
    if (atPath("symlink", AT_FDCWD, path)) return failed(-1);
    return f(target, path);
}
KP_VISIBLE int symlinkat(const char* target, int dirfd, const char* path) {
    REAL(symlinkat);
    if (atPath("symlink", dirfd, path)) return failed(-1);
    return f(target, dirfd, path);
}

// stdio: a write call is a change point; so is a flush or close with bytes still buffered.
KP_VISIBLE FILE* fopen(const char* path, const char* mode) {
    REAL(fopen);
    if (atFopen(path, mode)) return failedNull();
    return f(path, mode);
}
KP_VISIBLE FILE* fopen64(const char* path, const char* mode) {
    REAL(fopen64);
    if (atFopen(path, mode)) return failedNull();
    return f(path, mode);
}
KP_VISIBLE size_t fwrite(const void* p, size_t size, size_t n, FILE* fp) {
    REAL(fwrite);
    if (atStream("fwrite", fp)) return failedZero();
    return f(p, size, n, fp);
}
KP_VISIBLE int fputs(const char* s, FILE* fp) {
    REAL(fputs);
    if (atStream("fputs", fp)) return failed(EOF);
    return f(s, fp);
}
KP_VISIBLE int fputc(int c, FILE* fp) {
    REAL(fputc);
    if (atStream("fputc", fp)) return failed(EOF);
    return f(c, fp);
}
KP_VISIBLE int vfprintf(FILE* fp, const char* fmt, va_list ap) {
    REAL(vfprintf);
    if (atStream("fprintf", fp)) return failed(-1);
    return f(fp, fmt, ap);
}
KP_VISIBLE int fprintf(FILE* fp, const char* fmt, ...) {
    REAL(vfprintf);
    if (atStream("fprintf", fp)) return failed(-1);
    va_list ap;
    va_start(ap, fmt);
    int r = f(fp, fmt, ap);
    va_end(ap);
    return r;
}
KP_VISIBLE int fflush(FILE* fp) {
    REAL(fflush);
    if (fp && __fpending(fp) > 0 && atStream("fflush", fp)) {
        __fpurge(fp);
        return failed(EOF);
    }
    return f(fp);
}
KP_VISIBLE int fclose(FILE* fp) {
    REAL(fclose);
    if (fp && __fpending(fp) > 0 && atStream("fclose", fp)) {
        __fpurge(fp);
        f(fp);
        return failed(EOF);
    }
    return f(fp);
}

// Syncs change nothing on their own (no kill point) but are what a power cut respects.
KP_VISIBLE int fsync(int fd) {
    REAL(fsync);
    const int r = f(fd);
    if (r == 0) recordFd('S', fd, 0);
    return r;
}
KP_VISIBLE int fdatasync(int fd) {
    REAL(fdatasync);
    const int r = f(fd);
    if (r == 0) recordFd('S', fd, 0);
    return r;
}
KP_VISIBLE int syncfs(int fd) {
    REAL(syncfs);
    const int r = f(fd);
    if (r == 0 && gRecordFd >= 0 && gScopeLen) record('A', 0, 0, NULL, 0, NULL, 0, 0);
    return r;
}
KP_VISIBLE void sync(void) {
    REAL(sync);
    f();
    if (gRecordFd >= 0 && gScopeLen) record('A', 0, 0, NULL, 0, NULL, 0, 0);
}
