#include "backup/Restructure.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

#include "backup/FmCopyFolderU.h"
#include "backup/MessDlgs.h"
#include "backup/TSMaint_FilesU.h"
#include "backup/TSMaint_LockU.h"
#include "backup/TSMaint_PrefsU.h"
#include "foundation/GenRoutines.h"
#include "foundation/KVY_General.h"
#include "backup/FmRestructureU.h"
#include "quotedb/ChangeGate.h"
#include "quotedb/RestructureLock.h"
#include "foundation/WinUIGen.h"
#include "platform/AgencyFiles.h"
#include "platform/Exceptions.h"
#include "platform/FileWrite.h"
#include "platform/FixedFolders.h"
#include "platform/FolderSwap.h"
#include "platform/HeldFile.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"
#include "platform/PathText.h"
#include "platform/Paths.h"
#include "platform/SystemInfo.h"
#include "platform/WaitUntil.h"
#include "tables/Cbdb.h"
#include "tables/TableLease.h"

namespace {

const char* const kTempBase = "Temp";
const char* const kTableExts[] = {".dbf", ".dbt", ".mdx"};

std::string Slashed(const std::string& Path) { return IncludeTrailingPathDelimiter(NormalizePath(Path)); }

// The spelling on disk of a file (ignoring case), or "" when there is none.
std::string ExistingFile(const std::string& Path) {
    const std::string p = LocatePath(NormalizePath(Path));
    return FileExists(p) ? p : std::string();
}

std::string CleanText(const std::string& Text) { return LowerCase(Trim(Text)); }

// The lines of a journal of an earlier version before its closing "end". Every journal was
// written whole and renamed into place, so one without the "end" is not ours.
bool OldJournalLines(const std::string& Text, std::vector<std::string>* Lines) {
    std::istringstream in(Text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "end") return true;
        Lines->push_back(line);
    }
    return false;
}

// A table swap's journal of an earlier version: one line per step, "move <work file> <live
// file>" or "remove <file>", names relative to the folder, the removals after the moves.
bool ReadOldTableJournal(const std::string& Text, TSwapPlan* Plan, TSwapStage* Stage) {
    std::vector<std::string> lines;
    if (!OldJournalLines(Text, &lines)) return false;
    for (const std::string& line : lines) {
        if (line.rfind("move\t", 0) == 0) {
            const std::string rest = line.substr(5);
            const auto tab = rest.find('\t');
            if (tab != std::string::npos) Plan->Renames.emplace_back(rest.substr(0, tab), rest.substr(tab + 1));
        } else if (line.rfind("remove\t", 0) == 0) {
            Plan->Removals.push_back(line.substr(7));
        }
    }
    *Stage = TSwapStage::Committed;
    return true;
}

// The work files of a rebuild in a folder: the new table's files "Temp.dbf", ".dbt" and
// ".mdx", and what the engine and a journal write leave under temporary names beside them
// when cut short ("Temp.dbf.tmp123", "Temp.jnl.Ab12Cd" ...); not the journal itself, and
// no other file of the user's that happens to be called Temp.
bool IsWorkFileName(const std::string& Name) {
    const std::string lower = LowerCase(Name);
    for (const char* ext : {".dbf", ".dbt", ".mdx", ".jnl"}) {
        const std::string work = LowerCase(std::string(kTempBase)) + ext;
        if (lower.rfind(work + ".", 0) == 0) return true;
        if (lower == work && std::string(ext) != ".jnl") return true;
    }
    return false;
}

std::vector<std::string> WorkFiles(const std::string& Folder) {
    std::vector<std::string> files;
    std::vector<TAgencyEntry> entries;
    SafeListFolder(Folder, &entries, nullptr);
    for (const TAgencyEntry& e : entries)
        if (IsWorkFileName(e.Name) && e.IsFile()) files.push_back(JoinPath(Folder, e.Name));
    return files;
}

void RemoveWorkFiles(const std::string& Folder) {
    std::string error;
    for (const std::string& f : WorkFiles(Folder))
        if (!SafeRemoveFile(f, &error)) throw Exception("Could not delete the work file " + f + ". " + error);
}

// The sibling of a live table for one extension: its spelling on disk when it exists, else
// the base with the extension in the letter case of the table file's own extension.
std::string SiblingName(const std::string& Folder, const std::string& Base, const std::string& DbfExt,
                        const std::string& Ext) {
    const std::string existing = ExistingFile(Folder + Base + Ext);
    if (!existing.empty()) return ExtractFileName(existing);
    const bool upper = !DbfExt.empty() && DbfExt == UpperCase(DbfExt);
    return Base + (upper ? UpperCase(Ext) : Ext);
}

std::vector<std::string> TemplateList(const std::string& StructFolder) {
    std::vector<std::string> list;
    ListFilesByExtension(StructFolder, "dbf", &list);
    return list;
}

std::set<std::string> LiveFolders(const std::string& LiveRoot, const std::vector<std::string>& List) {
    std::set<std::string> folders;
    for (const std::string& rel : List) {
        const std::string f = LocatePath(NormalizePath(LiveRoot + ExtractFilePath(rel)));
        if (DirectoryExists(f)) folders.insert(IncludeTrailingPathDelimiter(f));
    }
    return folders;
}

IRestructureProgress& Or(IRestructureProgress* P) { return ProgressOrSilent(P); }

std::string RenameFailureText(const std::string& From, const std::string& To) {
    return "Could not rename \"" + From + "\" as \"" + To + "\".\r\rSome files might be still open by different users.";
}

}  // namespace

// ---------------------------------------------------------------- extra tables

std::vector<std::string> GetExtraTableList() { return {"SubData2.DBF", "SubData2.MDX"}; }
std::vector<std::string> GetHomeExtraTableList() {
    return {"Home\\Supp_HomeGen.DBF", "Home\\Supp_HomeGen.MDX", "Home\\HomeLosses.DBF", "Home\\HomeLosses.MDX"};
}
std::vector<std::string> GetAllExtraTableList() {
    std::vector<std::string> all = GetExtraTableList();
    for (auto& s : GetHomeExtraTableList()) all.push_back(s);
    return all;
}

bool EnsureExtraTables(const std::string& QuotesFolder, const std::string& TemplateQuotesFolder,
                       const std::vector<std::string>& List) {
    const std::string target = Slashed(QuotesFolder), source = Slashed(TemplateQuotesFolder);
    // The set is there when each of its tables is; a copy stopped part way (an index
    // without its table) is completed by the next run. A file that exists is never
    // replaced, and each table comes after its index, whole, by rename.
    auto isTable = [](const std::string& rel) { return SameText(ExtractFileExt(rel), ".DBF"); };
    bool missing = false;
    for (const std::string& rel : List)
        if (isTable(rel) && ExistingFile(target + rel).empty()) missing = true;
    if (!missing) return false;
    bool copied = false;
    for (const bool tables : {false, true})
        for (const std::string& rel : List) {
            if (isTable(rel) != tables || !ExistingFile(target + rel).empty()) continue;
            const std::string from = ExistingFile(source + rel);
            if (from.empty()) continue;
            const std::string to = NormalizePath(target + rel);
            ForceDirectories(ExtractFilePath(to));
            if (!CopyFileOverwrite(from, to)) throw Exception("Could not copy " + from + " to " + to + ".");
            copied = true;
        }
    return copied;
}

// ---------------------------------------------------------------- comparison

bool TablesHaveSameStructure(TCBTable& Template, TCBTable& Live) {
    const auto& tf = Template.FieldList();
    if (tf.size() != Live.FieldList().size()) return false;
    for (const auto& f : tf) {
        const TFieldInfo* lf = Live.GetFieldInfoByName(f->FName);
        if (!lf || lf->FType != f->FType || lf->FLen != f->FLen) return false;
    }
    for (const auto& t : Template.TagList()) {
        const TTagInfo* lt = nullptr;
        for (const auto& c : Live.TagList())
            if (SameText(c->FName, t->FName)) lt = c.get();
        if (!lt) return false;
        if (CleanText(lt->FExpression) != CleanText(t->FExpression) ||
            CleanText(lt->FFilter) != CleanText(t->FFilter) || lt->FUnique != t->FUnique ||
            lt->FDescending != t->FDescending)
            return false;
        if (lt->FTagFields.size() != t->FTagFields.size() || lt->FExpParts.size() != t->FExpParts.size()) return false;
        for (size_t i = 0; i < t->FTagFields.size(); ++i)
            if (!SameText(Trim(lt->FTagFields[i]), Trim(t->FTagFields[i]))) return false;
        for (size_t i = 0; i < t->FExpParts.size(); ++i)
            if (CleanText(lt->FExpParts[i]) != CleanText(t->FExpParts[i])) return false;
    }
    return true;
}

namespace {

// Both tables opened read-only and compared.
bool FilesHaveSameStructure(TCBDatabase& DB, const std::string& TemplateFile, const std::string& LiveFile) {
    TTableLease t(DB, TemplateFile, TTableAccess::ReadOnly);
    TTableLease l(DB, LiveFile, TTableAccess::ReadOnly);
    return TablesHaveSameStructure(*t, *l);
}

// Visits each listed table that stands in both the template and the live folder, one progress
// step per listed table, as Visit(relative name, template file, live file). Visit answers false
// to stop; so does the walk then.
template <class F>
bool ForEachTablePair(const std::string& TemplateRoot, const std::string& LiveRoot,
                      const std::vector<std::string>& List, IRestructureProgress& Progress, F&& Visit) {
    for (const std::string& rel : List) {
        Progress.Step();
        Progress.ProcessMessages();
        const std::string live = ExistingFile(LiveRoot + rel), tmpl = ExistingFile(TemplateRoot + rel);
        if (live.empty() || tmpl.empty()) continue;
        if (!Visit(rel, tmpl, live)) return false;
    }
    return true;
}

}  // namespace

bool CheckDatabaseStructure(const std::string& TemplateRoot, const std::string& LiveRoot,
                            const std::vector<std::string>& List, TTSMaint_Prefs& Settings,
                            IRestructureProgress* Progress, TCBDatabase& DB) {
    (void)Settings;
    IRestructureProgress& p = Or(Progress);
    const std::string troot = Slashed(TemplateRoot), lroot = Slashed(LiveRoot);
    for (const std::string& folder : LiveFolders(lroot, List))
        if (HasInterruptedRebuild(folder)) return false;
    p.SetCaption("Check Database");
    p.SetRange(static_cast<int>(List.size()));
    bool compared = false;
    const bool allSame = ForEachTablePair(troot, lroot, List, p,
                                          [&](const std::string&, const std::string& tmpl, const std::string& live) {
                                              compared = true;
                                              return FilesHaveSameStructure(DB, tmpl, live);
                                          });
    return allSame && compared;
}

// ---------------------------------------------------------------- rebuild

bool HasInterruptedRebuild(const std::string& Folder) { return FileExists(Slashed(Folder) + kTableSwapJournal); }

bool RecoverInterruptedRebuild(const std::string& Folder) {
    const std::string folder = Slashed(Folder);
    std::string error;
    if (!RecoverFolderSwap(folder, kTableSwapJournal, nullptr, &error, ReadOldTableJournal))
        throw Exception("Could not finish the interrupted table swap in " + folder + ". " + error);
    // Work files without a journal belong to a rebuild that never reached its swap: the
    // live table is untouched and they can go.
    RemoveWorkFiles(folder);
    return true;
}

void RebuildTable(TCBDatabase& DB, const std::string& TemplateFile, const std::string& LiveFile,
                  IRestructureProgress* Progress) {
    IRestructureProgress& p = Or(Progress);
    const std::string live = ExistingFile(LiveFile);
    if (live.empty()) throw Exception("The table " + LiveFile + " does not exist.");
    const std::string folder = ExtractFilePath(live);
    const std::string liveName = ExtractFileName(live);
    const std::string dbfExt = ExtractFileExt(liveName);
    const std::string base = liveName.substr(0, liveName.size() - dbfExt.size());
    if (SameText(base, kTempBase)) throw Exception("A table named " + liveName + " cannot be restructured.");
    RecoverInterruptedRebuild(folder);

    int32_t carried = 0, expected = 0;
    {
        TTableLease tmpl(DB, ExistingFile(TemplateFile).empty() ? TemplateFile : ExistingFile(TemplateFile),
                         TTableAccess::ReadOnly);
        TTableLease old(DB, live, TTableAccess::ReadOnly);
        TCBTable* created = tmpl->CloneStructure(folder, std::string(kTempBase) + ".dbf", 1);
        if (!created) throw Exception("Could not create the work table " + folder + kTempBase + ".dbf.");
        TTableLease work = TTableLease::Adopt(DB, *created);
        try {
            if (!created->Active()) created->Open();
            // The window's bar runs over the whole restructure: it moves one step each hundred
            // rows copied, starting again when full.
            struct TEveryHundredRows : TSilentProgress {
                explicit TEveryHundredRows(IProgress& Window) : FWindow(Window) {}
                void SetPosition(int Done) override {
                    TSilentProgress::SetPosition(Done);
                    if (++FCounter < 101) return;
                    FCounter = 0;
                    if (FWindow.Position() >= FWindow.Max()) FWindow.SetPosition(1);
                    FWindow.Step();
                    FWindow.ProcessMessages();
                }
                IProgress& FWindow;
                int FCounter = 0;
            } rows(p);
            DB.ConvertTableStructure(*created, *old, tmpl->Empty() ? nullptr : &*tmpl, &rows);
            created->Flush();
            carried = created->GetRecordCount();
            for (old->First(); !old->Eof(); old->Next())
                if (!old->RecordDeleted()) ++expected;
        } catch (...) {
            try {
                work.Close();
            } catch (...) {}  // the work table is removed next; the first error is the one to tell
            RemoveWorkFiles(folder);
            throw;
        }
        work.Close();
    }
    p.SetLabel("Almost Done");
    if (carried != expected) {
        RemoveWorkFiles(folder);
        throw Exception("The rebuilt table " + liveName + " holds " + std::to_string(carried) + " rows instead of " +
                        std::to_string(expected) + "; the table was left as it was.");
    }

    // The new files are complete: the swap puts them on disk, then writes down every rename
    // before making any. The table file goes last among the renames: until then the old .dbf
    // still stands.
    TFolderSwap swap(folder, kTableSwapJournal);
    std::set<std::string> newExts;
    std::vector<std::pair<std::string, std::string>> moves;
    for (const char* ext : kTableExts) {
        const std::string work = ExistingFile(folder + kTempBase + ext);
        if (work.empty()) continue;
        const std::string to = SiblingName(folder, base, dbfExt, ext);
        // The rebuilt file takes the access of the file it replaces (or of the table, for a
        // file the table did not have), whoever runs the restructure under whatever umask.
        struct stat model {};
        if (::stat((folder + to).c_str(), &model) == 0 || ::stat(live.c_str(), &model) == 0) {
            // On a descriptor: a link put at the work file's name is refused, not followed.
            TOwnedFd file(SafeOpenFile(work, kOpenRead, nullptr));
            if (file.Valid() && !ChangeHeldOwner(file.Get(), model.st_uid, model.st_gid))
                (void)ChangeHeldGroup(file.Get(), model.st_gid);
            if (!file.Valid() || !ChangeHeldMode(file.Get(), model.st_mode & 07777))
                throw Exception("Could not give the access rights of " + live + " to " + work + ": " +
                                std::strerror(errno));
        }
        swap.Stage(ExtractFileName(work));
        newExts.insert(ext);
        moves.emplace_back(ExtractFileName(work), to);
    }
    std::stable_partition(moves.begin(), moves.end(),
                          [](const auto& m) { return !SameText(ExtractFileExt(m.second), ".dbf"); });
    for (const auto& [from, to] : moves) swap.Rename(from, to);
    for (const char* ext : kTableExts) {
        if (newExts.count(ext)) continue;
        const std::string stale = ExistingFile(folder + base + ext);
        if (!stale.empty()) swap.RemoveAfter(ExtractFileName(stale));
    }
    std::string error;
    if (!swap.Commit(&error)) {
        // Taken back when no file was replaced yet; else the next run finishes it.
        if (!FolderSwapPending(folder, kTableSwapJournal)) RemoveWorkFiles(folder);
        throw Exception("Could not put the rebuilt table " + liveName + " in place. " + error);
    }
    RemoveWorkFiles(folder);
}

bool RestructureTables(const std::string& TemplateRoot, const std::string& LiveRoot,
                       const std::vector<std::string>& List, TTSMaint_Prefs& Settings, IRestructureProgress* Progress,
                       TCBDatabase& DB) {
    IRestructureProgress& p = Or(Progress);
    const std::string troot = Slashed(TemplateRoot), lroot = Slashed(LiveRoot);
    for (const std::string& folder : LiveFolders(lroot, List)) RecoverInterruptedRebuild(folder);
    p.SetCaption("Check Tessarin Database");
    p.SetLabel("Updating Tessarin Database...");
    p.SetRange(static_cast<int>(List.size()));
    bool rebuilt = false;
    ForEachTablePair(troot, lroot, List, p,
                     [&](const std::string& rel, const std::string& tmpl, const std::string& live) {
                         if (FilesHaveSameStructure(DB, tmpl, live)) return true;
                         std::string relShown = rel;
                         std::replace(relShown.begin(), relShown.end(), '/', '\\');
                         Settings.Log("Restructure", "Restructure started for " + LiveRoot + relShown);
                         RebuildTable(DB, tmpl, live, Progress);
                         Settings.Log("Restructure", "Temp.dbf copied to " + relShown);
                         rebuilt = true;
                         return true;
                     });
    return rebuilt;
}

// ---------------------------------------------------------------- lock

const TUserNetworkInfo& TUserNetworkInfo::GetInstance() {
    static const TUserNetworkInfo info = [] {
        TUserNetworkInfo i;
        i.UserName = ::UserName();
        i.ComputerName = MachineName();
        i.UserDomain = ::UserDomain();
        return i;
    }();
    return info;
}

namespace {

const char* const kSwapJournalName = "Restructure.jnl";
const char* const kWorkFolderStem = "KVYRestructure.";
const char* const kPriorStem = "Quotes_PriorToRestructure_";
// Larger than any journal the restructure writes (some 250 bytes): a larger one is not ours.
constexpr std::uint64_t kSwapJournalBudget = 4096;

// The folder swap of RestructurePlus in the data root stages "QuotesNew", the rebuilt copy
// of the quote folder, and notes the run's work folder ("work", an entry of the root named
// KVYRestructure.xxxxxx) and the template size to store once the swap is done ("size", -1:
// none).
constexpr const char* kFreshName = "QuotesNew";

// The swap journal of an earlier version: the work folder and the live folder's name, and
// once "QuotesNew" was complete, the name the live folder was renamed to and the size.
bool ReadOldSwapJournal(const std::string& Text, TSwapPlan* Plan, TSwapStage* Stage) {
    std::vector<std::string> lines;
    if (!OldJournalLines(Text, &lines)) return false;
    std::string live = "Quotes", old;
    for (const std::string& line : lines) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string key = line.substr(0, tab), value = line.substr(tab + 1);
        if (key == "work" || key == "size") Plan->Notes[key] = value;
        if (key == "live") live = value;
        if (key == "old") old = value;
    }
    Plan->Staged = {kFreshName};
    *Stage = old.empty() ? TSwapStage::Staging : TSwapStage::Committed;
    if (!old.empty()) Plan->Renames = {{live, old}, {kFreshName, "Quotes"}};
    return true;
}

bool AllDigits(const std::string& Text, size_t From, size_t Count) {
    return Text.size() >= From + Count && std::all_of(Text.begin() + static_cast<std::ptrdiff_t>(From),
                                                      Text.begin() + static_cast<std::ptrdiff_t>(From + Count),
                                                      [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The name a run gives its work folder: the stem and six letters or digits.
bool IsWorkFolderName(const std::string& Name) {
    const size_t stem = std::strlen(kWorkFolderStem);
    return Name.size() == stem + 6 && Name.compare(0, stem, kWorkFolderStem) == 0 &&
           std::all_of(Name.begin() + static_cast<std::ptrdiff_t>(stem), Name.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

// The name the live folder goes aside under: the stem, "mmddyyyy", "_" and "hhnn".
bool IsPriorName(const std::string& Name) {
    const size_t stem = std::strlen(kPriorStem);
    return Name.size() == stem + 13 && Name.compare(0, stem, kPriorStem) == 0 && AllDigits(Name, stem, 8) &&
           Name[stem + 8] == '_' && AllDigits(Name, stem + 9, 4);
}

bool IsSize(const std::string& Text) {
    const size_t sign = !Text.empty() && Text[0] == '-' ? 1 : 0;
    return Text.size() > sign && Text.size() - sign <= 18 && AllDigits(Text, sign, Text.size() - sign);
}

// The entry Name of the folder Root as it stands (a link as a link), looked at from the root
// opened through the agency-file layer; false with errno set when it cannot be.
bool RootEntry(const std::string& Root, const std::string& Name, struct stat* St) {
    TOwnedFd root(SafeOpenFolder(Root, nullptr));
    return root.Valid() && SafeStatAt(root.Get(), Name, St);
}

// "Restructure.jnl" is read back from a folder that every colleague can write, so it is played
// only when it holds what RestructurePlus writes: "QuotesNew" staged; once committed, the live
// quote folder renamed to its dated name and "QuotesNew" to "Quotes"; its size, and its work
// folder as an entry of the root. It is bound to the run that wrote it by that work folder,
// which stands until the swap is finished or taken back: a journal whose work folder is gone
// has nothing left to do and is retired unplayed.
TSwapVerdict JudgeSwapJournal(const std::string& Root, const TSwapPlan& Plan, TSwapStage Stage, std::string* Why) {
    (void)Stage;  // a staging journal holds no renames to judge
    auto refuse = [&](const std::string& What) {
        *Why = What + ", which no restructure writes";
        return TSwapVerdict::Refuse;
    };
    for (const std::string& staged : Plan.Staged)
        if (staged != kFreshName) return refuse("stages \"" + staged + "\"");
    if (!Plan.Removals.empty()) return refuse("removes \"" + Plan.Removals.front() + "\"");
    // A rename whose From was missing when the swap was committed was left out of its journal.
    int reached = 0;  // 1: the live folder went aside; 2: the rebuilt folder came in
    for (const auto& [from, to] : Plan.Renames) {
        if (reached < 1 && SameText(from, "Quotes") && IsPriorName(to)) {
            reached = 1;
        } else if (reached < 2 && from == kFreshName && to == "Quotes") {
            reached = 2;
        } else {
            return refuse("renames \"" + from + "\" to \"" + to + "\"");
        }
    }
    for (const auto& [key, value] : Plan.Notes)
        if (!(key == "size" && IsSize(value)) && !(key == "work" && IsWorkFolderName(value)))
            return refuse("notes " + key + " \"" + value + "\"");
    const auto work = Plan.Notes.find("work");
    if (work == Plan.Notes.end()) return TSwapVerdict::Play;  // an earlier version's, without a work folder
    struct stat st {};
    if (RootEntry(Root, work->second, &st)) {
        if (S_ISDIR(st.st_mode)) return TSwapVerdict::Play;
        *Why = "names the work folder \"" + work->second + "\", which is " +
               (S_ISLNK(st.st_mode) ? "a symbolic link" : "no folder");
        return TSwapVerdict::Refuse;
    }
    if (errno == ENOENT) {
        *Why = "names the work folder \"" + work->second + "\", which is not there";
        return TSwapVerdict::Retire;
    }
    *Why = "names the work folder \"" + work->second + "\", which cannot be looked at: " + std::strerror(errno);
    return TSwapVerdict::Refuse;
}

// Removes the work folder Name of the root through the agency-file layer, when it is a folder
// (not a link) that this account made; another account's owner-only folder is left to it.
bool RemoveWorkFolder(const std::string& Root, const std::string& Name, std::string* Error) {
    if (!IsWorkFolderName(Name)) return true;
    const std::string path = Slashed(Root) + Name;
    struct stat st {};
    if (!RootEntry(Root, Name, &st) || !S_ISDIR(st.st_mode) || st.st_uid != EffectiveUserId()) return true;
    std::string why;
    if (SafeRemoveTree(path, &why)) return true;
    *Error = "Could not delete the restructure work folder " + path + ". " + why;
    return false;
}

// What ends the swap besides its renames: the size stored once it is done, the work folder
// gone either way.
bool EndSwap(const std::string& Root, const TSwapPlan& Plan, bool Forward, std::string* Error) {
    const auto size = Plan.Notes.find("size");
    if (Forward && size != Plan.Notes.end() && std::strtoll(size->second.c_str(), nullptr, 10) >= 0)
        TTSMaint_Prefs(Root).SetStructSize(std::strtoll(size->second.c_str(), nullptr, 10));
    const auto work = Plan.Notes.find("work");
    return work == Plan.Notes.end() || RemoveWorkFolder(Root, work->second, Error);
}

// Gives the tree open as Fresh the access of the tree open as Live, which it is to replace:
// each folder and file that of its namesake (what Live lacks keeps what its folder gave it),
// so the swap locks no colleague out, whoever runs it under whatever umask. Nothing in either
// tree is followed as a link.
void ShareTreeLikeAt(int Live, int Fresh, const std::string& Shown) {
    struct stat model {};
    if (::fstat(Live, &model) == 0) {
        (void)ChangeHeldGroup(Fresh, model.st_gid);  // EPERM: not a member
        if (!ChangeHeldMode(Fresh, model.st_mode & 02777))
            throw Exception("Could not give " + Shown +
                            " the access rights of the folder it replaces: " + std::strerror(errno));
    }
    std::vector<TAgencyEntry> entries;
    (void)ListHeldFolder(Fresh, &entries);  // a folder that cannot be read holds nothing to share
    for (const TAgencyEntry& entry : entries) {
        const std::string& name = entry.Name;
        const struct stat& made = entry.Stat;
        struct stat old {};
        if (!SafeStatAt(Live, name, &old) || S_ISDIR(made.st_mode) != S_ISDIR(old.st_mode)) continue;
        if (S_ISDIR(made.st_mode)) {
            TOwnedFd live(SafeOpenFolderAt(Live, name));
            TOwnedFd fresh(SafeOpenFolderAt(Fresh, name));
            if (live.Valid() && fresh.Valid()) ShareTreeLikeAt(live.Get(), fresh.Get(), Shown + name + "/");
            continue;
        }
        if (!S_ISREG(made.st_mode) || !S_ISREG(old.st_mode)) continue;
        TOwnedFd file(SafeOpenFileAt(Fresh, name));
        if (!file.Valid()) continue;
        (void)ChangeHeldGroup(file.Get(), old.st_gid);
        if (!ChangeHeldMode(file.Get(), old.st_mode & 0777))
            throw Exception("Could not give " + Shown + name +
                            " the access rights of the file it replaces: " + std::strerror(errno));
    }
}

void ShareTreeLike(const std::string& Live, const std::string& Fresh) {
    std::string error;
    TOwnedFd live(SafeOpenFolder(Live, &error));
    if (!live.Valid()) throw Exception(error);
    TOwnedFd fresh(SafeOpenFolder(Fresh, &error));
    if (!fresh.Valid()) throw Exception(error);
    ShareTreeLikeAt(live.Get(), fresh.Get(), Slashed(Fresh));
}

}  // namespace

bool RecoverInterruptedSwap(const std::string& Root) {
    const std::string root = Slashed(Root);
    if (!FolderSwapPending(root, kSwapJournalName)) {
        // A swap of an earlier version, without a journal: "QuotesNew" was complete before
        // the live folder was renamed away.
        const std::string liveQuotes = LocatePath(root + "Quotes"), liveFresh = LocatePath(root + kFreshName);
        if (DirectoryExists(liveQuotes) || !DirectoryExists(liveFresh)) {
            RecoverFolderSwap(root, kSwapJournalName, nullptr, nullptr);  // a journal write cut short
            return false;
        }
        std::string error;
        if (!SafeRename(liveFresh, root + "Quotes", &error) || !SyncFolder(root))
            throw Exception(RenameFailureText(liveFresh, root + "Quotes") + "\r\r" + error);
        return true;
    }
    std::string error;
    TSwapRecovery found;
    if (!RecoverFolderSwap(
            root, kSwapJournalName, &found, &error, ReadOldSwapJournal,
            [&](const TSwapPlan& Plan, bool Forward, std::string* Error) {
                return EndSwap(root, Plan, Forward, Error);
            },
            [&](const TSwapPlan& Plan, TSwapStage Stage, std::string* Why) {
                return JudgeSwapJournal(root, Plan, Stage, Why);
            },
            kSwapJournalBudget)) {
        std::string text = "Could not finish the interrupted restructure in " + root + ". " + error;
        if (found.Refused)
            text += "\r\rMake sure the folder \"" + root +
                    "Quotes\" holds your quotes (an interrupted restructure "
                    "may have left them in \"" +
                    root + kFreshName + "\" or in a \"" + root + kPriorStem + "...\" folder), then delete " + root +
                    kSwapJournalName + " and run the restructure again.";
        throw Exception(text);
    }
    if (found.Retired) {
        TTSMaint_Prefs(root).Log("Restructure", "Journal " + root + kSwapJournalName + " removed unplayed: it " +
                                                    found.Why + "; nothing was left to finish or undo");
        return false;
    }
    return true;
}

namespace {

// Takes the lock: false when another restructure has it; a lock file that cannot be
// written (a missing or read-only data folder) is an error, not a lock.
bool TakeLock(TRestructureLock& Lock, const std::string& DataPath) {
    if (Lock.Acquire(DataPath)) return true;
    if (errno == EEXIST) return false;
    throw Exception("Could not create the restructure lock " + RestructureLockFile(DataPath) + ": " +
                    std::strerror(errno));
}

bool HasInterruptedWork(const std::vector<std::string>& LiveFolders, const std::string& Root) {
    if (FileExists(Root + kSwapJournalName)) return true;
    if (!DirectoryExists(Root + "Quotes") && DirectoryExists(Root + "QuotesNew")) return true;
    for (const std::string& folder : LiveFolders)
        if (HasInterruptedRebuild(folder) || !WorkFiles(folder).empty()) return true;
    return false;
}

// What a restructure killed on this computer left behind is finished or undone before
// anything else: its lock is cleared, the journals of its table swaps are played, and the
// folder swap of RestructurePlus is finished or undone. All of it under the lock, so no
// restructure at work is disturbed.
void RecoverInterruptedRestructure(const TRestructureEnv& Env, const std::string& Root, TTSMaint_Prefs& Settings) {
    const std::string dataPath = Slashed(Env.DataPath);
    const TRestructureLockState state = RestructureLockState(dataPath);
    if (state == TRestructureLockState::Held || state == TRestructureLockState::Foreign) return;
    RemoveAbandonedRestructureLockFiles(dataPath);
    if (state == TRestructureLockState::Stale && ClearStaleRestructureLock(dataPath))
        Settings.Log("Restructure", "Stale lock of an interrupted restructure cleared");
    const std::vector<std::string> list = TemplateList(LocatePath(dataPath + "Struct/"));
    const std::set<std::string> folders = LiveFolders(dataPath, list);
    const std::vector<std::string> live(folders.begin(), folders.end());
    const std::string root = Root.empty() ? dataPath : Slashed(Root);
    if (!HasInterruptedWork(live, root)) return;
    TRestructureLock lock;
    if (!lock.Acquire(dataPath)) return;
    for (const std::string& folder : live) RecoverInterruptedRebuild(folder);
    if (RecoverInterruptedSwap(root)) Settings.Log("Restructure", "Interrupted folder swap completed");
}

// Takes the data folder's change gate for the restructure: saves that have begun are
// finished, and none begins until the gate goes. False (logged) when saves kept it.
bool WaitForSaves(TChangeGate& Gate, const std::string& DataPath, TTSMaint_Prefs& Settings) {
    switch (Gate.Acquire(DataPath, true, ChangeGateWaitMs())) {
        case TGateResult::Held:
            return true;
        case TGateResult::Busy:
            Settings.Log("Restructure", "Saves in progress, exit");
            return false;
        case TGateResult::Unavailable:
            Settings.Log("Restructure", "Change gate not available: " + Gate.Problem());
            return true;
    }
    return true;
}

// The driver. With Held the caller holds the lock already (RestructurePlus holds it over its
// copy and swap); else the driver takes it for the rebuild.
THollimerAccessType RunDriver(const TRestructureEnv& Env, bool Force, const std::string& TargetDataPath,
                              TRestructureLock* Held) {
    if (!Env.DB) throw Exception("The restructure has no database to work with.");
    TCBDatabase& db = *Env.DB;
    TCursorScope busy(TScreenCursor::crHourGlass);
    TTSMaint_Prefs settings(Env.DataPath);
    const std::string dataPath = Slashed(Env.DataPath);
    const std::string target = Trim(TargetDataPath);
    const std::string liveRoot = target.empty() ? dataPath : Slashed(target);
    const std::string structRoot = dataPath + "Struct/";

    settings.Log("Restructure", "Started");
    const std::vector<std::string> list = TemplateList(LocatePath(structRoot));
    if (list.empty()) return hlRestructureOK;

    std::unique_ptr<IRestructureProgress> window = MakeRestructureWindow(Env.ShowProgress);
    IRestructureProgress* progress = window.get();
    if (progress) {
        progress->SetCaption("Check Tessarin Database");
        progress->SetLabel("Latest update requires to check Tessarin database");
        progress->ProcessMessages();
        // A moment to read it, the window's events flowing meanwhile.
        WaitUntil(
            TWaitClock::now() + std::chrono::milliseconds(1500), std::chrono::milliseconds(50),
            [] { return TTry::Again; },
            [&] {
                progress->ProcessMessages();
                return false;
            });
    }

    settings.Log("Restructure", "Check Structure");
    if (CheckDatabaseStructure(structRoot, liveRoot, list, settings, progress, db)) {
        settings.Log("Restructure", "Ended");
        return hlRestructureOK;
    }

    db.CloseAllTables();
    if (!Held) {
        switch (RestructureLockState(dataPath)) {
            case TRestructureLockState::None:
                break;
            case TRestructureLockState::Stale:
                // Left by a restructure of this computer that was killed: its journals are
                // played by the rebuild below before any table is compared again.
                ClearStaleRestructureLock(dataPath);
                settings.Log("Restructure", "Stale lock of an interrupted restructure cleared");
                break;
            case TRestructureLockState::Foreign:
                // Another computer's lock: only a forced run takes it away.
                if (Force) {
                    SafeRemoveFile(RestructureLockFile(dataPath), nullptr);
                    break;
                }
                settings.Log("Restructure", "Locked, exit");
                return hlRestructureLocked;
            case TRestructureLockState::Held:
                // A restructure at work: even a forced run must not rebuild under it.
                settings.Log("Restructure", "Locked, exit");
                return hlRestructureLocked;
        }
    }

    for (;;) {
        if (Trim(Env.QuotePath).empty() || FindFileInUse(Env.QuotePath).empty()) break;
        if (!AskYesNo("Can not update database because some data are still in use. Please close all instances of "
                      "Tessarin and continue.\r\rContinue?")) {
            settings.Log("Restructure", "Tables Open, exit");
            return hlTablesOpen;
        }
    }

    // Created only if absent: a second machine that got past the test above stops here.
    // The lock goes when the rebuild ends, also after an error.
    TRestructureLock own;
    if (!Held && !TakeLock(own, dataPath)) {
        settings.Log("Restructure", "Locked, exit");
        return hlRestructureLocked;
    }
    // A save that began before the lock was written is finished first; none starts after.
    TChangeGate gate;
    if (!Held && !WaitForSaves(gate, dataPath, settings)) return hlTablesOpen;
    RestructureTables(structRoot, liveRoot, list, settings, progress, db);
    own.Release();
    settings.Log("Restructure", "Ended");
    return hlRestructureOK;
}

}  // namespace

// ---------------------------------------------------------------- driver

THollimerAccessType RunRestructure(const TRestructureEnv& Env, bool Force, const std::string& TargetDataPath) {
    return RunDriver(Env, Force, TargetDataPath, nullptr);
}

bool ConfirmRestructure() {
    if (!AskIdConfirm("RS-1",
                      "A Restructure of your Quote Database is required. Depending on the size of your Database and "
                      "network connection, this could take SEVERAL MINUTES to complete. During that time, other users "
                      "will be able to Rate, but they will NOT be able to Save or Load quotes until you have completed "
                      "the process.\r\rDo you wish to run the Database Restructure now?"))
        return false;
    ShowIdInformation("RS-3",
                      "Database Restructure will now begin. This may take SEVERAL MINUTES. It may appear Tessarin is  "
                      "Not Responding. Please be patient and allow the Restructure to complete.\r\rDuring this "
                      "process, do NOT close Tessarin and do NOT choose to End Task.");
    return true;
}

namespace {
void ShowCompleted() {
    ShowIdInformation("RS-4",
                      "Database Restructure has been completed successfully. \r\rPlease inform users that "
                      "they should be able to Load and Save quotes.");
}
}  // namespace

namespace {

// A restore and a restructure of one data folder never run at once: the restructure holds
// the data folder's lock (and the tables' folder's, when that is another) for its whole call.
class TFolderLocks {
public:
    // A folder that does not exist has nothing a restore could change: it is not locked.
    TFolderLocks(const std::string& Root, const std::string& DataPath) {
        if (DirectoryExists(Root)) FLocks.push_back(std::make_unique<TDataFolderLock>(Root));
        if (DataPath != "/" && !Trim(DataPath).empty() && DirectoryExists(DataPath) && !SameFolder(Root, DataPath))
            FLocks.push_back(std::make_unique<TDataFolderLock>(DataPath));
    }
    bool TryAcquire() {
        for (auto& l : FLocks)
            if (!l->TryAcquire()) return false;
        return true;
    }

private:
    static bool SameFolder(const std::string& A, const std::string& B) {
        struct stat a {
        }, b{};
        if (::stat(A.c_str(), &a) != 0 || ::stat(B.c_str(), &b) != 0) return Slashed(A) == Slashed(B);
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }
    std::vector<std::unique_ptr<TDataFolderLock>> FLocks;
};

}  // namespace

THollimerAccessType Restructure(const std::string& Root, bool Force, const TRestructureEnv& Env) {
    TTSMaint_Prefs settings(Root);
    TFolderLocks folders(Slashed(Root), Slashed(Env.DataPath));
    if (!folders.TryAcquire()) {
        settings.Log("Restructure", "Locked, exit");
        return hlRestructureLocked;
    }
    RecoverInterruptedRestructure(Env, "", settings);
    if (Force) return RunRestructure(Env, true, "");
    const int64_t size = GetFolderSize(LocatePath(Slashed(Root) + "Struct"));
    if (size == settings.StructSize()) return hlRestructureOK;
    const bool firstRun = settings.StructSize() <= 0;
    if (!firstRun && !ConfirmRestructure()) return hlRestructureLocked;
    const THollimerAccessType r = RunRestructure(Env, false, "");
    if (r == hlRestructureOK) {
        if (!firstRun) ShowCompleted();
        settings.SetStructSize(size);
    }
    return r;
}

THollimerAccessType RestructurePlus(const std::string& Root, bool Force, const TRestructureEnv& Env) {
    const std::string root = Slashed(Root);
    TTSMaint_Prefs settings(root);
    TFolderLocks folders(root, Slashed(Env.DataPath));
    if (!folders.TryAcquire()) {
        settings.Log("Restructure", "Locked, exit");
        return hlRestructureLocked;
    }
    RecoverInterruptedRestructure(Env, root, settings);
    const std::string dataPath = Slashed(Env.DataPath);
    const std::string structRoot = LocatePath(root + "Struct");
    const std::string liveQuotes = LocatePath(root + "Quotes");

    EnsureExtraTables(liveQuotes, structRoot + "/Quotes", GetExtraTableList());
    EnsureExtraTables(liveQuotes, structRoot + "/Quotes", GetHomeExtraTableList());

    int64_t size = GetFolderSizeExcluding(structRoot, GetAllExtraTableList());
    if (size != settings.StructSize()) size = GetFolderSize(structRoot);
    const bool changed = size != settings.StructSize();

    auto refuseInUse = [&]() {
        const std::string inUse = Trim(Env.QuotePath).empty() ? std::string() : FindFileInUse(Env.QuotePath);
        if (inUse.empty()) return false;
        ShowIdWarning("RS-6",
                      "Could not complete Database Restructure, because some files might be still open by "
                      "different users.\r\rOpened file: " +
                          inUse);
        return true;
    };
    if ((changed || Force) && refuseInUse()) return hlRestructureLocked;
    const bool firstRun = settings.StructSize() <= 0;
    if (!Force) {
        if (!changed) return hlRestructureOK;
        if (!firstRun && !ConfirmRestructure()) return hlRestructureLocked;
    }

    // The lock is held from before the copy until the swap is done: a quote saved into the
    // live folder meanwhile would be left behind in the old folder.
    TRestructureLock lock;
    const TRestructureLockState state = RestructureLockState(dataPath);
    if (state == TRestructureLockState::Foreign && Force) SafeRemoveFile(RestructureLockFile(dataPath), nullptr);
    if (!TakeLock(lock, dataPath)) {
        settings.Log("Restructure", "Locked, exit");
        return hlRestructureLocked;
    }
    // A save that began before the lock is finished first; none starts after it.
    TChangeGate gate;
    if (!WaitForSaves(gate, dataPath, settings)) return hlTablesOpen;
    if (refuseInUse()) return hlRestructureLocked;

    const int64_t quotesSize = GetFolderSize(liveQuotes);
    // The work copy and the rebuilt copy both lie in the root.
    if (!HasSpaceForRestructure(root, quotesSize)) return hlRestructureLocked;

    // The work folder is this run's own, an entry of the root beside the journal that names
    // it: a name no one could have prepared, made by this account with owner-only access,
    // written down before it is made so that a run cut short leaves nothing behind.
    const std::string workName = FreeSwapName(root, kWorkFolderStem);
    const std::string work = root + workName;
    auto endSwap = [&](const TSwapPlan& Plan, bool Forward, std::string* Error) {
        return EndSwap(root, Plan, Forward, Error);
    };
    TFolderSwap swap(root, kSwapJournalName);
    std::string error;
    if (!swap.Begin({kFreshName}, {{"work", workName}, {"size", "-1"}}, &error))
        throw Exception("Could not write the restructure journal in " + root + ". " + error);
    const std::string fresh = root + kFreshName;
    auto takeBack = [&] {
        swap.Release();
        try {
            RecoverInterruptedSwap(root);
        } catch (...) {}  // the first error is the one to tell; the next run tries again
    };
    try {
        if (!SafeMakeNewFolder(work, 0700, &error) || !SafeMakeNewFolder(work + "/Quotes", 0700, &error))
            throw Exception("Could not create the restructure work folder. " + error);
        const std::string workCopy = work + "/Quotes";
        CopyFolderWithProgress(liveQuotes, workCopy, "Copy data ", Env.ShowProgress);
        const THollimerAccessType r = RunDriver(Env, Force, work + "/", &lock);
        if (r != hlRestructureOK) {
            takeBack();
            return r;
        }

        const TDateTime now = Now();
        const std::string oldName = kPriorStem + FormatDateTime("mmddyyyy", now) + "_" + FormatDateTime("hhnn", now);
        if (DirectoryExists(root + oldName) && !DeleteFolderTree(root + oldName))
            throw Exception("Could not delete the folder " + root + oldName + ".");
        if (DirectoryExists(LocatePath(fresh)) && !DeleteFolderTree(LocatePath(fresh)))
            throw Exception("Could not delete the folder " + fresh + ".");
        CopyFolderWithProgress(workCopy, fresh, "Copy data ", Env.ShowProgress);
        ShareTreeLike(liveQuotes, fresh);
        // Once the journal says so, the rebuilt folder is complete and an interrupted swap is
        // finished: the live folder goes aside and the rebuilt one takes its name.
        swap.SetNote("size", std::to_string(Force ? -1 : size));
        swap.Rename(ExtractFileName(ExcludeTrailingPathDelimiter(liveQuotes)), oldName);
        swap.Rename(kFreshName, "Quotes");
    } catch (...) {
        takeBack();
        throw;
    }
    if (swap.Commit(&error, endSwap)) {
        if (!Force && !firstRun) ShowCompleted();
        return hlRestructureOK;
    }
    settings.Log("Restructure", "Folder swap failed: " + error);
    if (!FolderSwapPending(root, kSwapJournalName)) {
        // Nothing was swapped: the rebuilt copy went and the live folder stays as it is.
        std::string ignored;
        RemoveWorkFolder(root, workName, &ignored);
    }
    // Otherwise the journal stays and the next call finishes the swap.
    const auto& [from, to] = swap.FailedRename();
    if (!from.empty())
        ShowIdWarning("RS-7", RenameFailureText(root + from, root + to));
    else
        ShowMessageBox("Database Restructure could not be completed: " + error, TMsgDlgType::mtWarning);
    return hlRestructureLocked;
}

// ---------------------------------------------------------------- room and work folder

bool HasSpaceForRestructure(const std::string& Folder, int64_t Size) {
    const std::string f = NormalizePath(Folder);
    if (Folder.rfind("\\\\", 0) == 0 || Folder.rfind("//", 0) == 0) return true;
    std::string probe = f;
    while (!probe.empty() && !DirectoryExists(probe)) {
        const std::string up = ExtractFilePath(ExcludeTrailingPathDelimiter(probe));
        if (up == probe) break;
        probe = up;
    }
    const int64_t free = probe.empty() ? -1 : GetFolderFreeSpace(probe);
    if (free >= 0 && free / 2 >= Size) return true;
    ShowMessageBox("There is no enought free space on \"" + ExcludeTrailingPathDelimiter(probe.empty() ? f : probe) +
                       "\" drive. Database Restructure can not be performed.",
                   TMsgDlgType::mtWarning);
    return false;
}

std::string GetRestructureFolder() {
    std::string folder;
    try {
        TIniFile ini("Tessar.ini");
        folder = Trim(ini.ReadString("DataPath", "RestructurePath", ""));
    } catch (const EIniFileException&) {
        folder.clear();
    }
    // Each run makes its own private folder in here (never one of a fixed name, which
    // someone could have prepared as a link into another place).
    if (folder.empty()) folder = TempFolder();
    folder = IncludeTrailingPathDelimiter(NormalizePath(folder));
    if (!DirectoryExists(LocatePath(folder)) && !ForceDirectories(folder)) return "";
    return IncludeTrailingPathDelimiter(LocatePath(folder));
}
