// The table's files on disk: the spelling of companion files, and swapping in a new set
// of files so that a reader finds the whole old set or the whole new one.
#include "engine/Handles.h"
#include "platform/FileWrite.h"
#include "platform/SharedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace engine::detail;

namespace {

std::string lowerExt(const std::string& s) {
    std::string r = s;
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// The entry of Dir whose name, compared by lowerExt, is Want; "" when there is none or the
// folder cannot be read.
std::string entryMatching(const std::string& Dir, const std::string& Want) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(Dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (lowerExt(name) == Want) return name;
    }
    return {};
}

std::string folderOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string fileOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string swapNote(const std::string& table) { return table + ".swap"; }

}  // namespace

namespace engine::detail {

bool fileExists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Splits "dir/Base.ext" into "dir/Base" and ".ext" (ext empty when there is none).
void splitExt(const std::string& path, std::string& base, std::string& ext) {
    std::size_t slash = path.find_last_of('/');
    std::size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        base = path.substr(0, dot);
        ext = path.substr(dot);
    } else {
        base = path;
        ext.clear();
    }
}

namespace {

// A companion's two plain spellings: its extension in the case of the table's own, then in the
// other case.
std::pair<std::string, std::string> companionSpellings(const std::string& base, const std::string& ext,
                                                       const char* lowerExtension) {
    std::string lower = lowerExtension, upper = lowerExtension;
    for (auto& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const bool upperTable = ext.size() > 1 && ext[1] >= 'A' && ext[1] <= 'Z';
    return {base + (upperTable ? upper : lower), base + (upperTable ? lower : upper)};
}

}  // namespace

// The companion file (memo, index) of a table: base + ext in the case of the table's own
// extension, then lower and upper case, then any case found in the folder.
std::string companion(const std::string& table, const char* lowerExtension) {
    std::string base, ext;
    splitExt(table, base, ext);
    const auto [first, second] = companionSpellings(base, ext, lowerExtension);
    if (fileExists(first)) return first;
    if (fileExists(second)) return second;
    std::size_t slash = base.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : base.substr(0, slash);
    std::string want = lowerExt((slash == std::string::npos ? base : base.substr(slash + 1)) + lowerExtension);
    const std::string entry = entryMatching(dir.empty() ? "/" : dir, want);
    if (!entry.empty()) return (slash == std::string::npos ? std::string() : base.substr(0, slash + 1)) + entry;
    return first;  // the name a new file gets
}

std::string plainCompanion(const std::string& table, const char* lowerExtension, bool writable) {
    std::string base, ext;
    splitExt(table, base, ext);
    const std::string path = companionSpellings(base, ext, lowerExtension).first;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (writable && st.st_nlink > 1)) return {};
    return path;
}

// An existing file of this name, its last component matched ignoring case when the exact
// spelling is missing (tables are named several ways by their callers).
std::string existingSpelling(const std::string& path) {
    if (fileExists(path)) return path;
    std::size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string want = lowerExt(slash == std::string::npos ? path : path.substr(slash + 1));
    const std::string entry = entryMatching(dir, want);
    if (entry.empty()) return path;
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + entry;
}

std::string baseName(const std::string& path) {
    std::string base, ext;
    splitExt(path, base, ext);
    std::size_t slash = base.find_last_of('/');
    return slash == std::string::npos ? base : base.substr(slash + 1);
}

std::string withDbfExt(const char* name) {
    std::string n = name;
    std::string base, ext;
    splitExt(n, base, ext);
    if (ext.empty()) n += ".dbf";
    return n;
}

std::string tempName(const std::string& path) { return path + ".tmp" + std::to_string(::getpid()); }

// ---- swapping in a new set of files -------------------------------------------------
// A new table (create) or a table with a new memo file (memo compress) is written whole
// to temporary files beside the old ones. Then a note "<table>.swap" lists the renames
// that put the new files in place and the old companions to remove; the renames follow,
// and the note goes last. The note itself appears by rename, complete, and every open
// first finishes the note it finds (renames whose source is gone were done), so a reader
// finds either the whole old set or the whole new one, whenever a writer stops.

// Carries out the note beside `table`, if any. 0, or e4rename when a step fails (the
// note stays for the next open).
int finishSwap(const std::string& table) {
    const std::string note = swapNote(table);
    std::string text;
    {
        engine::FileHandle in(engine::openOwnFile(note, O_RDONLY));
        if (!in.isOpen()) return 0;
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(in.get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
    }
    const std::string dir = folderOf(table);
    int rc = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) break;
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        std::size_t tab = line.find('\t');
        if (tab == std::string::npos || line.find('/') != std::string::npos) continue;
        const std::string from = line.substr(0, tab), to = line.substr(tab + 1);
        if (to.empty()) continue;
        if (from.empty()) {
            if (::unlink((dir + to).c_str()) != 0 && errno != ENOENT) rc = e4remove;
        } else if (fileExists(dir + from)) {
            if (!engine::renameFile((dir + from).c_str(), (dir + to).c_str())) rc = e4rename;
        }
    }
    if (rc == 0) {
        (void)SyncFolderOf(table);
        if (::unlink(note.c_str()) != 0 && errno != ENOENT) rc = e4remove;
    }
    return rc;
}

int writeNewFile(const std::string& path, const void* data, std::size_t size, mode_t mode) {
    engine::FileHandle out(engine::openFile(path, O_RDWR | O_CREAT | O_TRUNC, mode));
    if (!out.isOpen()) return e4create;
    ShareNewFile(out.get(), path, mode);
    return engine::pwriteAll(out.get(), data, size, 0) && ::fsync(out.get()) == 0 ? 0 : e4write;
}

// Writes the note for `steps` (complete, synced) and carries it out.
int swapIn(const std::string& table, const std::vector<SwapStep>& steps) {
    std::string text;
    for (const auto& st : steps) text += fileOf(st.from) + "\t" + fileOf(st.to) + "\n";
    const std::string note = swapNote(table), tmp = tempName(note);
    int rc = writeNewFile(tmp, text.data(), text.size(), 0644);
    if (rc == 0 && !engine::renameFile(tmp.c_str(), note.c_str())) rc = e4rename;
    if (rc < 0) {
        ::unlink(tmp.c_str());
        return rc;
    }
    (void)SyncFolderOf(table);
    return finishSwap(table);
}

}  // namespace engine::detail
