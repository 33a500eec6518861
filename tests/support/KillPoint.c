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
static int gTrace = 0;
static int gTraceFd = -1;  // every counted change is listed there too (see tess_killpoint_trace_to)
static __thread int gInside = 0;  // our own look-ups never count

// The next definition of `name` after this library (the C library's).
#define REAL(name)                         \
    static __typeof__(&name) f = 0;        \
    if (!f) f = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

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

static void count(const char* kind, const char* path) {
    if (!gScopeLen) return;
    long n = __atomic_add_fetch(&gCount, 1, __ATOMIC_SEQ_CST);
    traceLine(kind, path);
    if (gKillAt > 0 && n == gKillAt) syscall(SYS_kill, getpid(), SIGKILL);
}

static void atPath(const char* kind, int dirfd, const char* path) {
    if (!gScopeLen || gInside) return;
    ++gInside;
    char abs[PATH_MAX];
    if (absoluteOf(dirfd, path, abs) && underScope(abs)) count(kind, abs);
    --gInside;
}

static void atFd(const char* kind, int fd) {
    if (!gScopeLen || gInside) return;
    ++gInside;
    char p[PATH_MAX];
    if (fdPath(fd, p) && underScope(p)) count(kind, p);
    --gInside;
}

// An open changes the disk when it truncates, or when it creates a file that was not there.
static void atOpen(int dirfd, const char* path, int flags) {
    if (!gScopeLen || gInside || !(flags & (O_CREAT | O_TRUNC))) return;
    if (!(flags & O_TRUNC)) {
        struct stat st;
        ++gInside;
        int exists = fstatat(dirfd, path, &st, 0) == 0;
        --gInside;
        if (exists) return;
    }
    atPath("open", dirfd, path);
}

static void atFopen(const char* path, const char* mode) {
    if (!mode) return;
    int flags = 0;
    if (strchr(mode, 'w')) flags = O_CREAT | O_TRUNC;
    else if (strchr(mode, 'a')) flags = O_CREAT;
    if (flags) atOpen(AT_FDCWD, path, flags);
}

// A stdio stream changes its file when it hands buffered bytes to the system.
static void atStream(const char* kind, FILE* fp) {
    if (!gScopeLen || gInside || !fp) return;
    if (!__fwritable(fp)) return;
    atFd(kind, fileno(fp));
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
    const char* t = getenv("TESS_KILLPOINT_TRACE");
    if (t) gTrace = *t == '1';
    --gInside;
}

__attribute__((visibility("default"))) void tess_killpoint_disarm(void) {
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
    if (fd > 2) atFd("write", fd);
    return f(fd, buf, n);
}
KP_VISIBLE ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
    REAL(pwrite);
    atFd("pwrite", fd);
    return f(fd, buf, n, off);
}
KP_VISIBLE ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t off) {
    REAL(pwrite64);
    atFd("pwrite", fd);
    return f(fd, buf, n, off);
}
KP_VISIBLE ssize_t writev(int fd, const struct iovec* iov, int cnt) {
    REAL(writev);
    if (fd > 2) atFd("writev", fd);
    return f(fd, iov, cnt);
}
KP_VISIBLE ssize_t pwritev(int fd, const struct iovec* iov, int cnt, off_t off) {
    REAL(pwritev);
    atFd("pwritev", fd);
    return f(fd, iov, cnt, off);
}
KP_VISIBLE ssize_t pwritev64(int fd, const struct iovec* iov, int cnt, off64_t off) {
    REAL(pwritev64);
    atFd("pwritev", fd);
    return f(fd, iov, cnt, off);
}
KP_VISIBLE int ftruncate(int fd, off_t len) {
    REAL(ftruncate);
    atFd("ftruncate", fd);
    return f(fd, len);
}
KP_VISIBLE int ftruncate64(int fd, off64_t len) {
    REAL(ftruncate64);
    atFd("ftruncate", fd);
    return f(fd, len);
}
KP_VISIBLE int truncate(const char* path, off_t len) {
    REAL(truncate);
    atPath("truncate", AT_FDCWD, path);
    return f(path, len);
}
KP_VISIBLE int truncate64(const char* path, off64_t len) {
    REAL(truncate64);
    atPath("truncate", AT_FDCWD, path);
    return f(path, len);
}
KP_VISIBLE ssize_t copy_file_range(int in, off64_t* inOff, int out, off64_t* outOff, size_t n, unsigned flags) {
    REAL(copy_file_range);
    atFd("copy_file_range", out);
    return f(in, inOff, out, outOff, n, flags);
}
KP_VISIBLE ssize_t sendfile(int out, int in, off_t* off, size_t n) {
    REAL(sendfile);
    atFd("sendfile", out);
    return f(out, in, off, n);
}
KP_VISIBLE ssize_t sendfile64(int out, int in, off64_t* off, size_t n) {
    REAL(sendfile64);
    atFd("sendfile", out);
    return f(out, in, off, n);
}
KP_VISIBLE int fchmod(int fd, mode_t mode) {
    REAL(fchmod);
    atFd("fchmod", fd);
    return f(fd, mode);
}
KP_VISIBLE int fchown(int fd, uid_t u, gid_t g) {
    REAL(fchown);
    atFd("fchown", fd);
    return f(fd, u, g);
}
KP_VISIBLE int chmod(const char* path, mode_t mode) {
    REAL(chmod);
    atPath("chmod", AT_FDCWD, path);
    return f(path, mode);
}
KP_VISIBLE int fchmodat(int dirfd, const char* path, mode_t mode, int flags) {
    REAL(fchmodat);
    atPath("chmod", dirfd, path);
    return f(dirfd, path, mode, flags);
}
KP_VISIBLE int chown(const char* path, uid_t u, gid_t g) {
    REAL(chown);
    atPath("chown", AT_FDCWD, path);
    return f(path, u, g);
}
KP_VISIBLE int lchown(const char* path, uid_t u, gid_t g) {
    REAL(lchown);
    atPath("chown", AT_FDCWD, path);
    return f(path, u, g);
}
KP_VISIBLE int fchownat(int dirfd, const char* path, uid_t u, gid_t g, int flags) {
    REAL(fchownat);
    atPath("chown", dirfd, path);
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
    atOpen(AT_FDCWD, path, flags);
    return f(path, flags, mode);
}
KP_VISIBLE int open64(const char* path, int flags, ...) {
    REAL(open64);
    KP_MODE_ARG(flags)
    atOpen(AT_FDCWD, path, flags);
    return f(path, flags, mode);
}
KP_VISIBLE int openat(int dirfd, const char* path, int flags, ...) {
    REAL(openat);
    KP_MODE_ARG(flags)
    atOpen(dirfd, path, flags);
    return f(dirfd, path, flags, mode);
}
KP_VISIBLE int openat64(int dirfd, const char* path, int flags, ...) {
    REAL(openat64);
    KP_MODE_ARG(flags)
    atOpen(dirfd, path, flags);
    return f(dirfd, path, flags, mode);
}
KP_VISIBLE int __open_2(const char* path, int flags) {
    REAL(__open_2);
    atOpen(AT_FDCWD, path, flags);
    return f(path, flags);
}
KP_VISIBLE int __open64_2(const char* path, int flags) {
    REAL(__open64_2);
    atOpen(AT_FDCWD, path, flags);
    return f(path, flags);
}
KP_VISIBLE int __openat_2(int dirfd, const char* path, int flags) {
    REAL(__openat_2);
    atOpen(dirfd, path, flags);
    return f(dirfd, path, flags);
}
KP_VISIBLE int __openat64_2(int dirfd, const char* path, int flags) {
    REAL(__openat64_2);
    atOpen(dirfd, path, flags);
    return f(dirfd, path, flags);
}
KP_VISIBLE int creat(const char* path, mode_t mode) {
    REAL(creat);
    atOpen(AT_FDCWD, path, O_CREAT | O_TRUNC);
    return f(path, mode);
}
KP_VISIBLE int creat64(const char* path, mode_t mode) {
    REAL(creat64);
    atOpen(AT_FDCWD, path, O_CREAT | O_TRUNC);
    return f(path, mode);
}
KP_VISIBLE int mkstemp(char* tmpl) {
    REAL(mkstemp);
    atPath("mkstemp", AT_FDCWD, tmpl);
    return f(tmpl);
}
KP_VISIBLE int mkstemp64(char* tmpl) {
    REAL(mkstemp64);
    atPath("mkstemp", AT_FDCWD, tmpl);
    return f(tmpl);
}
KP_VISIBLE int mkostemp(char* tmpl, int flags) {
    REAL(mkostemp);
    atPath("mkstemp", AT_FDCWD, tmpl);
    return f(tmpl, flags);
}
KP_VISIBLE int mkstemps(char* tmpl, int suffix) {
    REAL(mkstemps);
    atPath("mkstemp", AT_FDCWD, tmpl);
    return f(tmpl, suffix);
}
KP_VISIBLE char* mkdtemp(char* tmpl) {
    REAL(mkdtemp);
    atPath("mkdtemp", AT_FDCWD, tmpl);
    return f(tmpl);
}
KP_VISIBLE int mkdir(const char* path, mode_t mode) {
    REAL(mkdir);
    atPath("mkdir", AT_FDCWD, path);
    return f(path, mode);
}
KP_VISIBLE int mkdirat(int dirfd, const char* path, mode_t mode) {
    REAL(mkdirat);
    atPath("mkdir", dirfd, path);
    return f(dirfd, path, mode);
}
KP_VISIBLE int rmdir(const char* path) {
    REAL(rmdir);
    atPath("rmdir", AT_FDCWD, path);
    return f(path);
}
KP_VISIBLE int unlink(const char* path) {
    REAL(unlink);
    atPath("unlink", AT_FDCWD, path);
    return f(path);
}
KP_VISIBLE int unlinkat(int dirfd, const char* path, int flags) {
    REAL(unlinkat);
    atPath("unlink", dirfd, path);
    return f(dirfd, path, flags);
}
KP_VISIBLE int remove(const char* path) {
    REAL(remove);
    atPath("remove", AT_FDCWD, path);
    return f(path);
}
KP_VISIBLE int rename(const char* from, const char* to) {
    REAL(rename);
    atPath("rename", AT_FDCWD, to);
    return f(from, to);
}
KP_VISIBLE int renameat(int fromDir, const char* from, int toDir, const char* to) {
    REAL(renameat);
    atPath("rename", toDir, to);
    return f(fromDir, from, toDir, to);
}
KP_VISIBLE int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    REAL(renameat2);
    atPath("rename", toDir, to);
    return f(fromDir, from, toDir, to, flags);
}
KP_VISIBLE int link(const char* from, const char* to) {
    REAL(link);
    atPath("link", AT_FDCWD, to);
    return f(from, to);
}
KP_VISIBLE int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    REAL(linkat);
    atPath("link", toDir, to);
    return f(fromDir, from, toDir, to, flags);
}
KP_VISIBLE int symlink(const char* target, const char* path) {
    REAL(symlink);
    atPath("symlink", AT_FDCWD, path);
    return f(target, path);
}
KP_VISIBLE int symlinkat(const char* target, int dirfd, const char* path) {
    REAL(symlinkat);
    atPath("symlink", dirfd, path);
    return f(target, dirfd, path);
}

// stdio: a write call is a change point; so is a flush or close with bytes still buffered.
KP_VISIBLE FILE* fopen(const char* path, const char* mode) {
    REAL(fopen);
    atFopen(path, mode);
    return f(path, mode);
}
KP_VISIBLE FILE* fopen64(const char* path, const char* mode) {
    REAL(fopen64);
    atFopen(path, mode);
    return f(path, mode);
}
KP_VISIBLE size_t fwrite(const void* p, size_t size, size_t n, FILE* fp) {
    REAL(fwrite);
    atStream("fwrite", fp);
    return f(p, size, n, fp);
}
KP_VISIBLE int fputs(const char* s, FILE* fp) {
    REAL(fputs);
    atStream("fputs", fp);
    return f(s, fp);
}
KP_VISIBLE int fputc(int c, FILE* fp) {
    REAL(fputc);
    atStream("fputc", fp);
    return f(c, fp);
}
KP_VISIBLE int vfprintf(FILE* fp, const char* fmt, va_list ap) {
    REAL(vfprintf);
    atStream("fprintf", fp);
    return f(fp, fmt, ap);
}
KP_VISIBLE int fprintf(FILE* fp, const char* fmt, ...) {
    REAL(vfprintf);
    atStream("fprintf", fp);
    va_list ap;
    va_start(ap, fmt);
    int r = f(fp, fmt, ap);
    va_end(ap);
    return r;
}
KP_VISIBLE int fflush(FILE* fp) {
    REAL(fflush);
    if (fp && __fpending(fp) > 0) atStream("fflush", fp);
    return f(fp);
}
KP_VISIBLE int fclose(FILE* fp) {
    REAL(fclose);
    if (fp && __fpending(fp) > 0) atStream("fclose", fp);
    return f(fp);
}
