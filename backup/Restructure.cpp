#include "backup/Restructure.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "backup/FmCopyFolderU.h"
#include "backup/MessDlgs.h"
#include "backup/TSMaint_FilesU.h"
#include "backup/TSMaint_PrefsU.h"
#include "foundation/GenRoutines.h"
#include "foundation/KVY_General.h"
#include "backup/FmRestructureU.h"
#include "foundation/WinUIGen.h"
#include "platform/Exceptions.h"
#include "platform/FileWrite.h"
#include "platform/FixedFolders.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"
#include "platform/Paths.h"
#include "platform/SystemInfo.h"
#include "tables/Cbdb.h"

namespace {

const char* const kTempBase = "Temp";
const char* const kJournalName = "Temp.jnl";
const char* const kTableExts[] = {".dbf", ".dbt", ".mdx"};

std::string Slashed(const std::string& Path) { return IncludeTrailingPathDelimiter(NormalizePath(Path)); }

// The spelling on disk of a file (ignoring case), or "" when there is none.
std::string ExistingFile(const std::string& Path) {
    const std::string p = LocatePath(NormalizePath(Path));
    return FileExists(p) ? p : std::string();
}

std::string CleanText(const std::string& Text) { return LowerCase(Trim(Text)); }

void SyncPath(const std::string& Path, bool Folder) {
    const int fd = ::open(Path.c_str(), (Folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) throw Exception("Could not open " + Path + " to flush it: " + std::strerror(errno));
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0) throw Exception("Could not flush " + Path + " to disk: " + std::strerror(err));
}

// A table of the database opened for the length of a scope.
class TScopedTable {
public:
    TScopedTable(TCBDatabase& DB, const std::string& File, bool ReadOnly) : FDB(DB) {
        FTable = DB.AddTable(ExtractFileName(File), ExtractFilePath(File), false, FAlias);
        FTable->FReadOnly = ReadOnly;
        try {
            FTable->Open();
        } catch (...) {
            DB.RemoveTable(FAlias);
            throw;
        }
    }
    ~TScopedTable() { Close(); }
    TScopedTable(const TScopedTable&) = delete;
    TScopedTable& operator=(const TScopedTable&) = delete;
    TCBTable& operator*() const { return *FTable; }
    TCBTable* operator->() const { return FTable; }
    void Close() {
        if (FTable) FDB.RemoveTable(FAlias);
        FTable = nullptr;
    }

private:
    TCBDatabase& FDB;
    TCBTable* FTable = nullptr;
    int32_t FAlias = 0;
};

// One line per step of a journaled swap: "move <work file> <live file>" or "remove <file>",
// names relative to the folder.
struct TJournalStep {
    bool Move = false;
    std::string From;
    std::string To;
};

std::vector<TJournalStep> ReadJournal(const std::string& File) {
    std::vector<TJournalStep> steps;
    std::ifstream file(File, std::ios::binary);
    if (!file) throw Exception("Could not read the restructure journal " + File + ".");
    std::stringstream whole;
    whole << file.rdbuf();
    std::istringstream in(whole.str());
    std::string line;
    bool complete = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "end") {
            complete = true;
            break;
        }
        TJournalStep s;
        if (line.rfind("move\t", 0) == 0) {
            const std::string rest = line.substr(5);
            const auto tab = rest.find('\t');
            if (tab == std::string::npos) continue;
            s.Move = true;
            s.From = rest.substr(0, tab);
            s.To = rest.substr(tab + 1);
        } else if (line.rfind("remove\t", 0) == 0) {
            s.To = line.substr(7);
        } else {
            continue;
        }
        if (s.To.find('/') != std::string::npos || s.From.find('/') != std::string::npos) continue;
        steps.push_back(s);
    }
    // The journal is written whole and renamed into place, so an incomplete one is not ours.
    if (!complete) throw Exception("The restructure journal " + File + " is damaged.");
    return steps;
}

void RemoveWorkFiles(const std::string& Folder) {
    std::vector<std::string> files;
    for (const char* ext : kTableExts) {
        const std::string f = ExistingFile(Folder + kTempBase + ext);
        if (!f.empty()) files.push_back(f);
    }
    // A journal whose writing was cut short is left under its temporary name.
    const std::string stem = std::string(kJournalName) + ".";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(Folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() == stem.size() + 6 && name.compare(0, stem.size(), stem) == 0 && e.is_regular_file())
            files.push_back(e.path().string());
    }
    for (const std::string& f : files)
        if (::unlink(f.c_str()) != 0 && errno != ENOENT)
            throw Exception("Could not delete the work file " + f + ": " + std::strerror(errno));
}

void ApplyJournal(const std::string& Folder, const std::vector<TJournalStep>& Steps) {
    for (const TJournalStep& s : Steps) {
        const std::string to = Folder + s.To;
        if (s.Move) {
            const std::string from = Folder + s.From;
            if (!FileExists(from)) continue;  // moved before the interruption
            if (::rename(from.c_str(), to.c_str()) != 0)
                throw Exception("Could not rename " + from + " as " + to + ": " + std::strerror(errno));
        } else if (::unlink(to.c_str()) != 0 && errno != ENOENT) {
            throw Exception("Could not delete " + to + ": " + std::strerror(errno));
        }
    }
    SyncPath(Folder, true);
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

class TNullProgress : public IRestructureProgress {
public:
    void SetCaption(const std::string&) override {}
    void SetLabel(const std::string&) override {}
    void SetRange(int M) override {
        FMax = M;
        FPos = 0;
    }
    void SetPosition(int P) override { FPos = P; }
    int Position() const override { return FPos; }
    int Max() const override { return FMax; }
    void Step() override { FPos = std::min(FPos + 1, FMax); }

private:
    int FMax = 100;
    int FPos = 0;
};

IRestructureProgress& Or(IRestructureProgress* P) {
    static TNullProgress none;
    return P ? *P : none;
}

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
    for (const std::string& rel : List)
        if (!ExistingFile(target + rel).empty()) return false;
    bool copied = false;
    for (const std::string& rel : List) {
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
    TScopedTable t(DB, TemplateFile, true);
    TScopedTable l(DB, LiveFile, true);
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

bool HasInterruptedRebuild(const std::string& Folder) { return FileExists(Slashed(Folder) + kJournalName); }

bool RecoverInterruptedRebuild(const std::string& Folder) {
    const std::string folder = Slashed(Folder);
    const std::string journal = folder + kJournalName;
    if (FileExists(journal)) {
        ApplyJournal(folder, ReadJournal(journal));
        if (::unlink(journal.c_str()) != 0 && errno != ENOENT)
            throw Exception("Could not delete " + journal + ": " + std::strerror(errno));
        SyncPath(folder, true);
        return true;
    }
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
        TScopedTable tmpl(DB, ExistingFile(TemplateFile).empty() ? TemplateFile : ExistingFile(TemplateFile), true);
        TScopedTable old(DB, live, true);
        TCBTable* created = tmpl->CloneStructure(folder, std::string(kTempBase) + ".dbf", 1);
        if (!created) throw Exception("Could not create the work table " + folder + kTempBase + ".dbf.");
        const int32_t tempAlias = created->FAlias;
        try {
            if (!created->Active()) created->Open();
            int counter = 0;
            DB.ConvertTableStructure(*created, *old, tmpl->Empty() ? nullptr : &*tmpl, [&](int32_t, int32_t) {
                if (++counter < 101) return;
                counter = 0;
                if (p.Position() >= p.Max()) p.SetPosition(1);
                p.Step();
                p.ProcessMessages();
            });
            created->Flush();
            carried = created->GetRecordCount();
            for (old->First(); !old->Eof(); old->Next())
                if (!old->RecordDeleted()) ++expected;
        } catch (...) {
            DB.RemoveTable(tempAlias);
            RemoveWorkFiles(folder);
            throw;
        }
        DB.RemoveTable(tempAlias);
    }
    p.SetLabel("Almost Done");
    if (carried != expected) {
        RemoveWorkFiles(folder);
        throw Exception("The rebuilt table " + liveName + " holds " + std::to_string(carried) + " rows instead of " +
                        std::to_string(expected) + "; the table was left as it was.");
    }

    // The new files are complete: put them on disk, then write down every rename before
    // making any.
    std::vector<TJournalStep> steps;
    std::set<std::string> newExts;
    for (const char* ext : kTableExts) {
        const std::string work = ExistingFile(folder + kTempBase + ext);
        if (work.empty()) continue;
        SyncPath(work, false);
        newExts.insert(ext);
        TJournalStep s;
        s.Move = true;
        s.From = ExtractFileName(work);
        s.To = SiblingName(folder, base, dbfExt, ext);
        steps.push_back(s);
    }
    // The table file goes last among the moves: until then the old .dbf still stands.
    std::stable_partition(steps.begin(), steps.end(),
                          [](const TJournalStep& s) { return !SameText(ExtractFileExt(s.To), ".dbf"); });
    for (const char* ext : kTableExts) {
        if (newExts.count(ext)) continue;
        const std::string stale = ExistingFile(folder + base + ext);
        if (!stale.empty()) steps.push_back({false, "", ExtractFileName(stale)});
    }
    std::string text;
    for (const TJournalStep& s : steps)
        text += s.Move ? "move\t" + s.From + "\t" + s.To + "\n" : "remove\t" + s.To + "\n";
    text += "end\n";
    {
        TFileReplacement journal(folder + kJournalName);
        if (!journal.IsOpen() || !journal.Write(text) || !journal.Commit()) {
            RemoveWorkFiles(folder);
            throw Exception("Could not write the restructure journal in " + folder + ": " + std::strerror(errno));
        }
    }
    SyncPath(folder, true);
    RecoverInterruptedRebuild(folder);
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

std::string RestructureLockFile(const std::string& DataPath) { return Slashed(DataPath) + "update.now"; }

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

bool CreateRestructureLock(const std::string& DataPath) {
    const std::string file = RestructureLockFile(DataPath);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NewFileMode());
    if (fd < 0) return false;
    const TUserNetworkInfo& n = TUserNetworkInfo::GetInstance();
    const std::string text =
        "[Network]\r\nUser=" + n.UserName + "\r\nComputer=" + n.ComputerName + "\r\nDomain=" + n.UserDomain + "\r\n";
    const bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) ::unlink(file.c_str());
    return ok;
}

// ---------------------------------------------------------------- driver

THollimerAccessType RunRestructure(const TRestructureEnv& Env, bool Force, const std::string& TargetDataPath) {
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
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        progress->ProcessMessages();
    }

    settings.Log("Restructure", "Check Structure");
    if (CheckDatabaseStructure(structRoot, liveRoot, list, settings, progress, db)) {
        settings.Log("Restructure", "Ended");
        return hlRestructureOK;
    }

    db.CloseAllTables();
    const std::string lock = RestructureLockFile(dataPath);
    if (FileExists(lock)) {
        if (!Force) {
            settings.Log("Restructure", "Locked, exit");
            return hlRestructureLocked;
        }
        ::unlink(lock.c_str());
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
    if (!CreateRestructureLock(dataPath)) {
        settings.Log("Restructure", "Locked, exit");
        return hlRestructureLocked;
    }
    try {
        RestructureTables(structRoot, liveRoot, list, settings, progress, db);
    } catch (...) {
        ::unlink(lock.c_str());
        throw;
    }
    ::unlink(lock.c_str());
    settings.Log("Restructure", "Ended");
    return hlRestructureOK;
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

THollimerAccessType Restructure(const std::string& Root, bool Force, const TRestructureEnv& Env) {
    TTSMaint_Prefs settings(Root);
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

bool RecoverInterruptedSwap(const std::string& Root) {
    const std::string root = Slashed(Root);
    const std::string quotes = LocatePath(root + "Quotes");
    const std::string fresh = LocatePath(root + "QuotesNew");
    if (DirectoryExists(quotes) || !DirectoryExists(fresh)) return false;
    // "QuotesNew" is complete before the live folder is renamed away, so it is the data.
    if (::rename(fresh.c_str(), (root + "Quotes").c_str()) != 0)
        throw Exception(RenameFailureText(fresh, root + "Quotes"));
    return true;
}

THollimerAccessType RestructurePlus(const std::string& Root, bool Force, const TRestructureEnv& Env) {
    const std::string root = Slashed(Root);
    RecoverInterruptedSwap(root);
    TTSMaint_Prefs settings(root);
    if (Env.WorkFolder.empty()) throw Exception("The restructure work folder could not be created.");
    const std::string workFolder = Slashed(Env.WorkFolder);
    const std::string workCopy = workFolder + "Quotes";
    const std::string structRoot = LocatePath(root + "Struct");
    const std::string liveQuotes = LocatePath(root + "Quotes");

    EnsureExtraTables(liveQuotes, structRoot + "/Quotes", GetExtraTableList());
    EnsureExtraTables(liveQuotes, structRoot + "/Quotes", GetHomeExtraTableList());

    int64_t size = GetFolderSizeExcluding(structRoot, GetAllExtraTableList());
    if (size != settings.StructSize()) size = GetFolderSize(structRoot);
    const bool changed = size != settings.StructSize();

    const std::string inUse = Trim(Env.QuotePath).empty() ? std::string() : FindFileInUse(Env.QuotePath);
    if ((changed || Force) && !inUse.empty()) {
        ShowIdWarning("RS-6",
                      "Could not complete Database Restructure, because some files might be still open by "
                      "different users.\r\rOpened file: " +
                          inUse);
        return hlRestructureLocked;
    }
    const bool firstRun = settings.StructSize() <= 0;
    if (!Force) {
        if (!changed) return hlRestructureOK;
        if (!firstRun && !ConfirmRestructure()) return hlRestructureLocked;
    }

    // The work copy is always made afresh from the live folder: a rebuild never starts from
    // what an earlier run left there.
    if (DirectoryExists(LocatePath(workCopy))) {
        if (!DeleteFolderTree(LocatePath(workCopy)))
            throw Exception("Could not empty the restructure work folder " + workCopy + ".");
    }
    if (!ForceDirectories(workCopy)) throw Exception("Could not create the restructure work folder " + workCopy + ".");
    const int64_t quotesSize = GetFolderSize(liveQuotes);
    if (!HasSpaceForRestructure(root, quotesSize) || !HasSpaceForRestructure(workCopy, quotesSize))
        return hlRestructureLocked;

    CopyFolderWithProgress(liveQuotes, workCopy, "Copy data ", Env.ShowProgress);
    const THollimerAccessType r = RunRestructure(Env, Force, workFolder);
    if (r != hlRestructureOK) return r;

    const TDateTime now = Now();
    const std::string oldName =
        root + "Quotes_PriorToRestructure_" + FormatDateTime("mmddyyyy", now) + "_" + FormatDateTime("hhnn", now);
    if (DirectoryExists(oldName) && !DeleteFolderTree(oldName))
        throw Exception("Could not delete the folder " + oldName + ".");
    const std::string fresh = root + "QuotesNew";
    if (DirectoryExists(LocatePath(fresh)) && !DeleteFolderTree(LocatePath(fresh)))
        throw Exception("Could not delete the folder " + fresh + ".");
    CopyFolderWithProgress(workCopy, fresh, "Copy data ", Env.ShowProgress);
    SyncPath(root, true);

    if (::rename(liveQuotes.c_str(), oldName.c_str()) != 0) {
        ShowIdWarning("RS-7", RenameFailureText(root + "Quotes", oldName));
        return hlRestructureLocked;
    }
    const std::string quotes = root + "Quotes";
    if (::rename(fresh.c_str(), quotes.c_str()) != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        (void)::rename(fresh.c_str(), quotes.c_str());
    }
    if (DirectoryExists(quotes)) {
        SyncPath(root, true);
        if (!Force) {
            if (!firstRun) ShowCompleted();
            settings.SetStructSize(size);
        }
        return hlRestructureOK;
    }
    ShowIdWarning("RS-7", RenameFailureText(fresh, quotes));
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
    if (folder.empty()) folder = IncludeTrailingPathDelimiter(TempFolder()) + "KVYRestructure";
    folder = IncludeTrailingPathDelimiter(NormalizePath(folder));
    if (!DirectoryExists(LocatePath(folder)) && !ForceDirectories(folder)) return "";
    return IncludeTrailingPathDelimiter(LocatePath(folder));
}
