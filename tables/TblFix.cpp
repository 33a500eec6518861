/*
 * Checks and repairs table files from outside the open database. Header checks read the file
 * through a raw descriptor, while index, memo and pack repairs open the table through an engine
 * instance of their own (TSoleEngine), which holds it exclusively unless it only looks.
 * FixTableHeader first corrects the record count and then rebuilds the index, and
 * FixTablesInFolder runs that over every corrupt .dbf of a folder. Failures leave as ECBDBError,
 * with the engine's cause in words where EngineCause gives one.
 */
#include "tables/TblFix.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/CodeBase.h"
#include "engine/Dbf.h"
#include "engine/Locks.h"
#include "platform/AgencyFiles.h"
#include "platform/HeldFile.h"
#include "platform/FileWrite.h"
#include "platform/PathText.h"
#include "platform/Paths.h"
#include "tables/Cbdb.h"
#include "tables/EngineCause.h"

namespace {

// OpenWasRefused picks the wording for a file of the wrong kind; any other errno is told by
// strerror. Both name the file as the caller gave it.
[[noreturn]] void RaiseFileError(const std::string& Action, const std::string& Name, int Err) {
    if (OpenWasRefused(Err))
        throw ECBDBError("Cannot " + Action + " table file " + Name +
                         ": a link, pipe, device or file with a second name stands where the table belongs");
    throw ECBDBError("Cannot " + Action + " table file " + Name + ": " + std::strerror(Err));
}

engine::DbfHeaderFacts ReadFacts(int fd, const std::string& Name) {
    engine::DbfHeaderFacts f;
    const int rc = engine::readDbfHeaderFacts(fd, f);
    // e4data is the only engine answer read as a short file; any other nonzero code falls back to
    // errno from that read.
    if (rc == e4data) throw ECBDBError("Table file " + Name + " is too short to hold a header.");
    if (rc != 0) RaiseFileError("read", Name, errno);
    return f;
}

}  // namespace

// Corrupt means a record length of 0, or a header count that differs from what the file's size
// holds.
bool TableHeaderCorrupt(const std::string& sFileName) {
    const std::string name = LocatePath(sFileName);
    TOwnedFd fd(SafeOpenFile(name, kOpenRead, nullptr));
    if (!fd.Valid()) RaiseFileError("open", sFileName, errno);
    const engine::DbfHeaderFacts f = ReadFacts(fd.Get(), sFileName);
    // A zero record length is judged corrupt before recordsInFile is asked.
    if (f.recordLength == 0) return true;
    return f.recordCount != f.recordsInFile();
}

// Asks the engine whether deleted records lie past the header's count, the trace an append that
// was cut off leaves.
bool TableAppendInterrupted(const std::string& sFileName) {
    const std::string name = LocatePath(sFileName);
    TOwnedFd fd(SafeOpenFile(name, kOpenRead, nullptr));
    if (!fd.Valid()) RaiseFileError("open", sFileName, errno);
    const engine::DbfHeaderFacts f = ReadFacts(fd.Get(), sFileName);
    return engine::dbfDeletedRecordsPastCount(fd.Get(), f);
}

// Opens the file anew by its full name; the table's own handle is not used.
bool TableCorrupt(const TCBTable& Table) { return TableHeaderCorrupt(Table.FullName()); }

void FixTableHeader(const std::string& sFileName) {
    const std::string name = LocatePath(sFileName);
    // Never through a link: the repair writes the header of whatever file it opens.
    TOwnedFd fd(SafeOpenFile(name, kOpenReadWrite, nullptr));
    if (!fd.Valid()) RaiseFileError("open", sFileName, errno);
    // The engine's in-use byte: every open handle holds it shared, so an exclusive lock
    // means no program has the table open.
    if (engine::lockWithRetry(fd.Get(), engine::kOpenByte, 1, true, 5) != engine::LockResult::Ok)
        throw ECBDBError("Table " + sFileName + " is in use by another program; its header cannot be repaired.");
    const engine::DbfHeaderFacts f = ReadFacts(fd.Get(), sFileName);
    if (f.recordLength == 0)
        throw ECBDBError("Table " + sFileName +
                         " has a record length of 0 in its header and is not a valid table; "
                         "it cannot be repaired.");
    const uint64_t expected = f.recordsInFile();
    // The count is passed on as uint32_t, so a larger one is refused rather than cut.
    if (expected > 0xFFFFFFFFu) throw ECBDBError("Table " + sFileName + " is too large to repair.");
    // Already in step: nothing is written and the index is left alone.
    if (expected == f.recordCount) return;
    // A record cut in the middle is dropped with the count, and the end-of-file mark put
    // back, so that every reader, not only one that trusts the count, sees whole rows.
    const uint64_t end = f.headerLength + expected * f.recordLength;
    if (!engine::repairRecordCount(fd.Get(), static_cast<uint32_t>(expected), end, f.fileSize))
        RaiseFileError("write", sFileName, errno);
    // The header reaches the disk before the index is rebuilt from it.
    if (!SyncOpenFile(fd.Get())) RaiseFileError("write", sFileName, errno);
    // Our descriptor closes before RebuildTableIndex opens the table with OPEN4DENY_RW.
    fd.Reset();
    // The count changed, so the index is made anew; with no .mdx this does nothing.
    RebuildTableIndex(sFileName);
}

namespace {

// An engine instance of its own that opens a table for itself alone.
class TSoleEngine {
public:
    // Shared: opens read-only beside other programs, only to look.
    TSoleEngine(const std::string& sFileName, bool AutoOpenIndex, bool Shared = false) : FName(sFileName) {
        // A null instance raises at once. Shared opens read-only with OPEN4DENY_NONE; otherwise
        // OPEN4DENY_RW keeps every other program out while the repair works.
        FCb = code4initP();
        if (!FCb) throw ECBDBError("Cannot start the table engine to repair " + sFileName + ".");
        code4accessMode(FCb, Shared ? OPEN4DENY_NONE : OPEN4DENY_RW);
        if (Shared) code4readOnly(FCb, 1);
        code4errOpen(FCb, 1);
        code4autoOpen(FCb, AutoOpenIndex ? 1 : 0);
    }
    ~TSoleEngine() { code4initUndo(FCb); }
    TSoleEngine(const TSoleEngine&) = delete;
    TSoleEngine& operator=(const TSoleEngine&) = delete;

    // A failed open raises with the engine's code, or e4open when the engine gave none.
    DATA4* Open(const std::string& Path) {
        // A repair of files of two runs would spoil both.
        RaiseWhileTableHalfSwapped(Path);
        DATA4* d = d4open(FCb, Path.c_str());
        if (!d) Fail("could not be opened for repair", code4errorCode(FCb, 0), e4open);
        return d;
    }
    CODE4* Cb() const { return FCb; }
    // The engine's error code, cleared.
    int TakeError() { return code4errorCode(FCb, 0); }
    // A negative Code is kept; otherwise Default stands in. Example: a failed i4create whose
    // TakeError gave 0 is told as e4write. Only the open failure is passed to EngineFailureCause
    // as not writing.
    [[noreturn]] void Fail(const std::string& What, int Code, int Default = e4write) {
        const int code = Code < 0 ? Code : Default;
        throw ECBDBError(WithCause("Table " + FName + " " + What + " - error code: " + std::to_string(code),
                                   EngineFailureCause(code, FName, What != "could not be opened for repair")));
    }

private:
    CODE4* FCb = nullptr;
    std::string FName;
};

}  // namespace

// Returns false without work when there are no tags, no table file, or an .mdx already found
// ignoring case; true once the index was created. The TAG4INFO entries point into Tags, which
// outlives the call.
bool RecreateMissingIndex(const std::string& sFileName, const std::vector<TTagInfo>& Tags) {
    const std::string name = LocatePath(sFileName);
    if (Tags.empty() || !FileExists(name)) return false;
    if (FileExists(LocatePath(PathWithExtension(name, ".mdx")))) return false;
    std::vector<TAG4INFO> tags;
    for (const TTagInfo& t : Tags)
        tags.push_back({t.FName.c_str(), t.FExpression.c_str(), t.FFilter.empty() ? nullptr : t.FFilter.c_str(),
                        static_cast<short>(t.FUnique ? r4unique : 0),
                        static_cast<unsigned short>(t.FDescending ? r4descending : 0)});
    // An all-null entry ends the list i4create reads.
    tags.push_back({nullptr, nullptr, nullptr, 0, 0});
    // Auto-open is off, so the open does not look for the missing index.
    TSoleEngine engine(sFileName, false);
    DATA4* d = engine.Open(name);
    const bool made = i4create(d, nullptr, tags.data()) != nullptr;
    // The error is taken before d4close can replace it. A create failure is raised ahead of a
    // close failure, and the table is closed either way.
    const int rc = made ? 0 : engine.TakeError();
    const int closed = d4close(d);
    if (!made) engine.Fail("has no index and it could not be created", rc);
    if (closed < 0) engine.Fail("could not write its new index", closed);
    return true;
}

namespace {

// The table opens beside other programs with an index in step that carries every tag, and
// its header marks the index as attached.
bool IndexInStep(const std::string& Name, const std::vector<TTagInfo>& Tags) {
    {
        // The header's index mark is read through a raw descriptor first; an unmarked table is out
        // of step without starting an engine.
        std::string error;
        TOwnedFd fd(SafeOpenFile(Name, kOpenRead, &error));
        if (!fd.Valid()) return false;
        const bool marked = engine::dbfMarksProductionIndex(fd.Get());
        fd.Reset();
        if (!marked) return false;
    }
    TSoleEngine engine(Name, true, true);
    DATA4* d = d4open(engine.Cb(), Name.c_str());
    if (!d) return false;
    // In step needs a repair that does not report stale and an open index, and then every catalog
    // tag found by name.
    bool ok = d4indexRepair(d) != r4indexStale && d4index(d, nullptr) != nullptr;
    code4errTagName(engine.Cb(), 0);
    for (const TTagInfo& t : Tags) ok = ok && d4tag(d, t.FName.c_str()) != nullptr;
    d4close(d);
    return ok;
}

}  // namespace

// Returns 0 when there is nothing to do or the index is in step, and 1 when it was rebuilt. Raises
// when the rebuild or the close fails or tags stay missing.
int RebuildStaleIndex(const std::string& sFileName, const std::vector<TTagInfo>& Tags) {
    const std::string name = LocatePath(sFileName);
    if (Tags.empty() || !FileExists(name)) return 0;
    // Most tables are in step: they are looked at without taking them from other programs.
    if (IndexInStep(name, Tags)) return 0;
    // The open attaches an index another program detached (and marks it attached again)
    // and tells whether the index still matches the rows.
    TSoleEngine engine(sFileName, true);
    DATA4* d = engine.Open(name);
    int rc = 0, result = 0;
    // The rebuild runs only on a stale answer; an index that merely lacked its mark was attached
    // again by the open.
    if (d4indexRepair(d) == r4indexStale) {
        rc = d4indexRebuild(d);
        result = 1;
    }
    // Usable means every tag the catalog names is there.
    std::string missing;
    code4errTagName(engine.Cb(), 0);
    // Missing tags are gathered only when no rebuild failed. Example: absent QUOTE and DATE give
    // "QUOTE", "DATE" in the message.
    for (const TTagInfo& t : Tags)
        if (rc >= 0 && !d4tag(d, t.FName.c_str())) missing += (missing.empty() ? "\"" : ", \"") + t.FName + "\"";
    // Clears the code the failed tag lookups left.
    engine.TakeError();
    const std::string index = PathWithExtension(name, ".MDX");
    const int closed = d4close(d);
    // The close has already run, so each raise leaves the table closed; a rebuild failure is told
    // before a close failure, and both before missing tags.
    if (rc < 0) engine.Fail("has an index that does not match its rows and it could not be rebuilt", rc);
    if (closed < 0) engine.Fail("could not write its rebuilt index", closed);
    if (!missing.empty())
        throw ECBDBError("The table " + name + " lacks the tags " + missing + " in its index " + LocatePath(index) +
                         ". Run \"Database Maintenance\" in the maintenance program to make the index anew, or "
                         "restore the folder from a backup.");
    return result;
}

// Returns how many memo fields were emptied. A field counts as lost when reading its length makes
// the engine report e4memo.
long ClearLostMemoPointers(const std::string& sFileName) {
    const std::string name = LocatePath(sFileName);
    TSoleEngine engine(sFileName, true);
    DATA4* d = engine.Open(name);
    std::vector<FIELD4*> memos;
    for (short j = 1; j <= d4numFields(d); ++j)
        if (f4type(d4fieldJ(d, j)) == 'M') memos.push_back(d4fieldJ(d, j));
    long cleared = 0;
    int rc = 0;
    const long count = d4recCount(d);
    // Stops at the first negative engine result; a table without memo fields reads no record.
    for (long rec = 1; rec <= count && rc >= 0 && !memos.empty(); ++rec) {
        rc = d4go(d, rec);
        if (rc < 0) break;
        for (FIELD4* f : memos) {
            // Clearing the code first makes an e4memo belong to this field alone.
            engine.TakeError();
            f4memoLen(f);
            if (engine.TakeError() != e4memo) continue;
            rc = f4memoAssign(f, "");
            if (rc < 0) break;
            ++cleared;
        }
    }
    // The flush runs only when every step succeeded; the close runs in any case, and the error is
    // raised after it.
    if (rc >= 0) rc = d4flush(d);
    const int closed = d4close(d);
    if (rc < 0) engine.Fail("could not be cleared of lost memo pointers", rc);
    if (closed < 0) engine.Fail("could not be closed after clearing lost memo pointers", closed);
    return cleared;
}

// A shared, read-only look without an index. A negative d4memoConflict is taken as 0, for which
// LostNotesText gives "".
std::string LostNotes(const std::string& sFileName) {
    const std::string name = LocatePath(sFileName);
    TSoleEngine engine(sFileName, false, true);
    DATA4* d = engine.Open(name);
    const std::string text = LostNotesText(std::max(d4memoConflict(d), 0), name, d4memoFile(d), d4memoOtherFile(d));
    d4close(d);
    return text;
}

// A table without an .mdx is left alone.
void RebuildTableIndex(const std::string& sFileName) {
    const std::string name = LocatePath(sFileName);
    if (!FileExists(LocatePath(PathWithExtension(name, ".mdx")))) return;
    RaiseWhileTableHalfSwapped(name);
    CODE4* cb = code4initP();
    if (!cb) throw ECBDBError("Cannot start the table engine to rebuild the index of " + sFileName + ".");
    code4accessMode(cb, OPEN4DENY_RW);
    code4errOpen(cb, 1);
    int rc = 0;
    if (DATA4* d = d4open(cb, name.c_str())) {
        rc = d4reindex(d);
        const int closed = d4close(d);
        // A close failure is reported only when the reindex itself succeeded.
        if (rc == 0) rc = closed;
    } else {
        rc = code4errorCode(cb, 0);
        // A failed open that left no code still counts as failed through e4open.
        if (rc == 0) rc = e4open;
    }
    // The instance is let go of before the error is raised.
    code4initUndo(cb);
    if (rc < 0)
        throw ECBDBError("The index of table " + sFileName +
                         " could not be rebuilt - error code: " + std::to_string(rc));
}

// True only when the .undo file beside the table is gone after the engine's open; false when none
// was there or the engine did not start.
bool PutBackStoppedPack(const std::string& sFileName) {
    const std::string name = LocatePath(sFileName);
    if (!FileExists(name + ".undo")) return false;
    // The engine's open plays the undo file back (a pack still at work keeps it for itself).
    CODE4* cb = code4initP();
    if (!cb) return false;
    code4errOpen(cb, 0);
    code4autoOpen(cb, 0);
    if (DATA4* d = d4open(cb, name.c_str())) d4close(d);
    code4initUndo(cb);
    return !FileExists(name + ".undo");
}

void FixTablesInFolder(const std::string& sFolder) {
    const std::string folder = LocatePath(sFolder);
    std::vector<TAgencyEntry> entries;
    // A folder that cannot be listed is passed over without a word.
    if (!SafeListFolder(folder, &entries, nullptr)) return;
    std::vector<std::string> files;
    for (const TAgencyEntry& e : entries) {
        if (!e.IsFile()) continue;
        std::string ext = PathExtension(e.Name);
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Only regular files whose extension is .dbf in any case are kept.
        if (ext == ".dbf") files.push_back(JoinPath(folder, e.Name));
    }
    // Sorting makes the repairs run in the same order on every run.
    std::sort(files.begin(), files.end());
    for (const std::string& f : files)
        if (TableHeaderCorrupt(f)) FixTableHeader(f);
}

void FixTablesInFolders(const std::vector<std::string>& Folders) {
    // A raise in one folder stops the folders after it.
    for (const std::string& f : Folders) FixTablesInFolder(f);
}
