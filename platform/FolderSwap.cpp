#include "platform/FolderSwap.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AgencyFiles.h"
#include "platform/FileWrite.h"
#include "platform/WaitUntil.h"

namespace {

constexpr const char* kHeader = "folder swap 1";
// How long a rename that something holds (EBUSY) is tried again before the swap gives up.
constexpr std::chrono::milliseconds kRenameWait{2000};
constexpr std::chrono::milliseconds kRenameStep{250};

bool Fail(std::string* Error, const std::string& Text) {
    const int saved = errno;
    if (Error) *Error = Text;
    errno = saved;
    return false;
}

std::string Slashless(std::string Root) {
    while (Root.size() > 1 && Root.back() == '/') Root.pop_back();
    return Root;
}

// A name the journal may hold: one entry of the root.
bool PlainName(const std::string& Name) {
    return !Name.empty() && Name != "." && Name != ".." && Name.find_first_of("/\t\r\n") == std::string::npos;
}

bool PlainText(const std::string& Text) { return Text.find_first_of("\t\r\n") == std::string::npos; }

// The root, open as a folder through the agency-file layer.
class TRoot {
public:
    TRoot(const std::string& Root, std::string* Error) : FPath(Slashless(Root)) {
        std::string why;
        FFd = TOwnedFd(SafeOpenFolder(FPath, &why));
        if (!FFd.Valid()) Fail(Error, why);
    }
    bool Valid() const { return FFd.Valid(); }
    std::string Path(const std::string& Name) const { return FPath + "/" + Name; }
    // Whether something stands at Name (a link counts as itself); *Link says it is a link.
    bool Exists(const std::string& Name, bool* Link = nullptr, bool* Folder = nullptr) const {
        struct stat st {};
        const bool there = ::fstatat(FFd.Get(), Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (Link) *Link = there && S_ISLNK(st.st_mode);
        if (Folder) *Folder = there && S_ISDIR(st.st_mode);
        return there;
    }
    bool Sync(std::string* Error) const {
        if (::fsync(FFd.Get()) == 0) return true;
        return Fail(Error, "The folder \"" + FPath + "\" could not be flushed to disk: " + std::strerror(errno));
    }
    // Renames one entry to another, trying again while something holds it.
    bool Rename(const std::string& From, const std::string& To, std::string* Error) const {
        bool link = false;
        if (Exists(From, &link) && link) return RefuseLink(From, Error);
        if (Exists(To, &link) && link) return RefuseLink(To, Error);
        int error = 0;
        WaitUntil(TWaitClock::now() + kRenameWait, kRenameStep, [&] {
            if (::renameat(FFd.Get(), From.c_str(), FFd.Get(), To.c_str()) == 0) return TTry::Done;
            error = errno;
            return error == EBUSY ? TTry::Again : TTry::GiveUp;
        });
        if (!Exists(From) && Exists(To)) return true;
        errno = error ? error : EIO;
        return Fail(Error, "\"" + Path(From) + "\" could not be renamed to \"" + Path(To) +
                               "\": " + std::strerror(errno) + ". Some files might be still open by other users.");
    }
    bool RefuseLink(const std::string& Name, std::string* Error) const {
        errno = ELOOP;
        return Fail(Error,
                    "\"" + Path(Name) + "\" is a symbolic link, which a folder swap does not follow or replace.");
    }
    bool Remove(const std::string& Name, std::string* Error) const { return SafeRemoveTree(Path(Name), Error); }
    const std::string& Folder() const { return FPath; }

private:
    std::string FPath;
    TOwnedFd FFd;
};

std::string JournalText(const TSwapPlan& Plan, TSwapStage Stage) {
    std::string text =
        std::string(kHeader) + "\nstage\t" + (Stage == TSwapStage::Committed ? "committed" : "staging") + "\n";
    for (const std::string& s : Plan.Staged) text += "staged\t" + s + "\n";
    if (Stage == TSwapStage::Committed) {
        for (const auto& [from, to] : Plan.Renames) text += "rename\t" + from + "\t" + to + "\n";
        for (const std::string& r : Plan.Removals) text += "remove\t" + r + "\n";
    }
    for (const auto& [key, value] : Plan.Notes) text += "note\t" + key + "\t" + value + "\n";
    return text + "end\n";
}

bool PlanSound(const TSwapPlan& Plan) {
    for (const std::string& s : Plan.Staged)
        if (!PlainName(s)) return false;
    for (const std::string& s : Plan.Removals)
        if (!PlainName(s)) return false;
    for (const auto& [from, to] : Plan.Renames)
        if (!PlainName(from) || !PlainName(to)) return false;
    for (const auto& [key, value] : Plan.Notes)
        if (key.empty() || !PlainText(key) || !PlainText(value)) return false;
    return true;
}

std::vector<std::string> Fields(const std::string& Line) {
    std::vector<std::string> fields;
    size_t pos = 0;
    for (;;) {
        const size_t tab = Line.find('\t', pos);
        fields.push_back(Line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
        if (tab == std::string::npos) return fields;
        pos = tab + 1;
    }
}

bool ParseJournal(const std::string& Text, TSwapPlan* Plan, TSwapStage* Stage) {
    std::istringstream in(Text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader) return false;
    bool staged = false, ended = false;
    while (!ended && std::getline(in, line)) {
        const std::vector<std::string> f = Fields(line);
        if (f[0] == "end" && f.size() == 1) {
            ended = true;
        } else if (f[0] == "stage" && f.size() == 2 && (f[1] == "committed" || f[1] == "staging")) {
            *Stage = f[1] == "committed" ? TSwapStage::Committed : TSwapStage::Staging;
            staged = true;
        } else if (f[0] == "staged" && f.size() == 2) {
            Plan->Staged.push_back(f[1]);
        } else if (f[0] == "rename" && f.size() == 3) {
            Plan->Renames.emplace_back(f[1], f[2]);
        } else if (f[0] == "remove" && f.size() == 2) {
            Plan->Removals.push_back(f[1]);
        } else if (f[0] == "note" && f.size() == 3) {
            Plan->Notes[f[1]] = f[2];
        } else {
            return false;
        }
    }
    return ended && staged && PlanSound(*Plan);
}

bool WriteJournal(const TRoot& Root, const std::string& Name, const TSwapPlan& Plan, TSwapStage Stage,
                  std::string* Error) {
    if (!PlanSound(Plan)) {
        errno = EINVAL;
        return Fail(Error, "A folder swap in \"" + Root.Folder() + "\" names an entry outside its folder.");
    }
    if (WriteJournalFile(Root.Path(Name), JournalText(Plan, Stage))) return true;
    return Fail(Error, "The journal \"" + Root.Path(Name) + "\" could not be written: " + std::strerror(errno) +
                           "; nothing was changed.");
}

// Reads the journal Name of the root whole, opened through the agency-file layer (no link, pipe
// or device), reading no more than one byte past Budget, so what a colleague planted costs no
// more than one small read. A larger file, and a link, pipe or device at its name, is refused
// (*Refused) and left as it is.
bool ReadJournal(const TRoot& Root, const std::string& Name, std::uint64_t Budget, std::string* Text, bool* Refused,
                 std::string* Error) {
    std::string why;
    TOwnedFd fd(SafeOpenFile(Root.Path(Name), O_RDONLY, &why));
    if (!fd.Valid()) {
        *Refused = OpenWasRefused(errno);
        return Fail(Error, why);
    }
    std::string text;
    char chunk[4096];
    while (text.size() <= Budget) {
        const std::uint64_t room = Budget + 1 - text.size();
        const ssize_t n = ::read(fd.Get(), chunk, room < sizeof chunk ? static_cast<size_t>(room) : sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            return Fail(Error, "The journal \"" + Root.Path(Name) + "\" could not be read: " + std::strerror(errno) +
                                   "; it was left as it is.");
        if (n == 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    if (text.size() > Budget) {
        *Refused = true;
        errno = EFBIG;
        return Fail(Error, "The journal \"" + Root.Path(Name) + "\" is larger than the " + std::to_string(Budget) +
                               " bytes of any this program writes; it was left as it is and nothing was changed.");
    }
    *Text = std::move(text);
    return true;
}

bool RetireJournal(const TRoot& Root, const std::string& Name, std::string* Error) {
    return SafeRemoveFile(Root.Path(Name), Error) && Root.Sync(Error);
}

// Whether Name is what a whole-file write into Staged left under its temporary name
// (Staged + "." + six characters) when it was cut short.
bool WriteLeftoverOf(const std::string& Name, const std::string& Staged) {
    return Name.size() == Staged.size() + 7 && Name.compare(0, Staged.size(), Staged) == 0 &&
           Name[Staged.size()] == '.';
}

// Takes a swap back that made no rename: its staged entries (and what a write into one of
// them left) go, then its journal.
bool TakeBack(const TRoot& Root, const std::string& Journal, const TSwapPlan& Plan, std::string* Error,
              const TSwapFinish& Finish = nullptr) {
    std::vector<TAgencyEntry> entries;
    if (!SafeListFolder(Root.Folder(), &entries, Error)) return false;
    for (const TAgencyEntry& e : entries)
        for (const std::string& s : Plan.Staged)
            if (S_ISREG(e.Stat.st_mode) && WriteLeftoverOf(e.Name, s) && !Root.Remove(e.Name, Error)) return false;
    for (const std::string& s : Plan.Staged)
        if (!Root.Remove(s, Error)) return false;
    if (!Root.Sync(Error)) return false;
    if (Finish && !Finish(Plan, false, Error)) return false;
    return RetireJournal(Root, Journal, Error);
}

// The first rename of a committed plan not made yet. Each From stands until its own rename
// (a later rename may bring the name back), so the last rename whose From is gone was the
// last one made, and every one before it was made too.
size_t FirstPending(const TRoot& Root, const TSwapPlan& Plan) {
    for (size_t i = Plan.Renames.size(); i > 0; --i)
        if (!Root.Exists(Plan.Renames[i - 1].first)) return i;
    return 0;
}

// Makes the renames from First on, then everything after them. *Failed (optional) gets the
// index of a rename that failed.
bool Forward(const TRoot& Root, const std::string& Journal, const TSwapPlan& Plan, size_t First,
             const TSwapFinish& Finish, std::string* Error, size_t* Failed = nullptr,
             std::vector<bool>* Replaced = nullptr) {
    for (size_t i = First; i < Plan.Renames.size(); ++i) {
        const auto& [from, to] = Plan.Renames[i];
        if (Replaced) Replaced->push_back(Root.Exists(to));
        if (!Root.Rename(from, to, Error)) {
            if (Failed) *Failed = i;
            return false;
        }
    }
    if (!Root.Sync(Error)) return false;
    if (Finish && !Finish(Plan, true, Error)) return false;
    for (const std::string& r : Plan.Removals)
        if (!Root.Remove(r, Error)) return false;
    return Root.Sync(Error) && RetireJournal(Root, Journal, Error);
}

// What a journal write cut short left under its temporary names (Journal + "." + six).
void RemoveJournalLeftovers(const TRoot& Root, const std::string& Journal) {
    std::vector<TAgencyEntry> entries;
    if (!SafeListFolder(Root.Folder(), &entries, nullptr)) return;
    const std::string stem = Journal + ".";
    for (const TAgencyEntry& e : entries)
        if (e.Name.size() == stem.size() + 6 && e.Name.compare(0, stem.size(), stem) == 0 && S_ISREG(e.Stat.st_mode))
            SafeRemoveFile(Root.Path(e.Name), nullptr);
}

}  // namespace

TFolderSwap::TFolderSwap(std::string Root, std::string JournalName)
    : FRoot(Slashless(std::move(Root))), FJournal(std::move(JournalName)) {}

TFolderSwap::~TFolderSwap() {
    if (!FOpen) return;
    TRoot root(FRoot, nullptr);
    if (root.Valid()) TakeBack(root, FJournal, FPlan, nullptr);
}

bool TFolderSwap::Begin(const std::vector<std::string>& Staged, const std::map<std::string, std::string>& Notes,
                        std::string* Error) {
    TRoot root(FRoot, Error);
    if (!root.Valid()) return false;
    RemoveJournalLeftovers(root, FJournal);
    // A link someone planted at a staged name is neither staged into nor taken for the swap's.
    for (const std::string& s : Staged) {
        bool link = false;
        if (PlainName(s) && root.Exists(s, &link) && link) return root.RefuseLink(s, Error);
    }
    FPlan.Staged = Staged;
    for (const auto& [key, value] : Notes) FPlan.Notes[key] = value;
    if (!WriteJournal(root, FJournal, FPlan, TSwapStage::Staging, Error)) return false;
    FOpen = true;
    return true;
}

void TFolderSwap::Rename(const std::string& From, const std::string& To) { FPlan.Renames.emplace_back(From, To); }

void TFolderSwap::RemoveAfter(const std::string& Name) { FPlan.Removals.push_back(Name); }

void TFolderSwap::SetNote(const std::string& Key, const std::string& Value) { FPlan.Notes[Key] = Value; }

bool TFolderSwap::Undo(std::string* Error) {
    TRoot root(FRoot, Error);
    if (!root.Valid()) return false;
    const bool ok = TakeBack(root, FJournal, FPlan, Error);
    FOpen = !ok;
    return ok;
}

bool TFolderSwap::Commit(std::string* Error, const TSwapFinish& Finish) {
    TRoot root(FRoot, Error);
    if (!root.Valid()) return false;
    FFailed = {};
    if (!FOpen) RemoveJournalLeftovers(root, FJournal);
    // What was staged goes on disk before the journal may say it is whole.
    for (const std::string& s : FPlan.Staged) {
        bool link = false, folder = false;
        if (!root.Exists(s, &link, &folder)) continue;
        std::string failed;
        if (link) {
            root.RefuseLink(s, Error);
            std::string ignored;
            Undo(&ignored);
            return false;
        }
        if (std::find(FOnDisk.begin(), FOnDisk.end(), s) != FOnDisk.end()) continue;
        if (!(folder ? SyncTree(root.Path(s), &failed) : SyncFile(root.Path(s)))) {
            Fail(Error, "\"" + (failed.empty() ? root.Path(s) : failed) +
                            "\" could not be flushed to disk: " + std::strerror(errno) + "; nothing was changed.");
            std::string ignored;
            Undo(&ignored);
            return false;
        }
    }
    // A rename whose From does not stand has nothing to move; one through a link is refused.
    std::vector<std::pair<std::string, std::string>> renames;
    for (const auto& step : FPlan.Renames) {
        bool fromLink = false, toLink = false;
        if (!root.Exists(step.first, &fromLink)) continue;
        if (fromLink || (root.Exists(step.second, &toLink) && toLink)) {
            root.RefuseLink(fromLink ? step.first : step.second, Error);
            std::string ignored;
            Undo(&ignored);
            return false;
        }
        renames.push_back(step);
    }
    FPlan.Renames = std::move(renames);
    if (!root.Sync(Error) || !WriteJournal(root, FJournal, FPlan, TSwapStage::Committed, Error)) {
        std::string ignored;
        Undo(&ignored);
        return false;
    }
    FOpen = false;  // from here on the journal carries the swap
    size_t failed = FPlan.Renames.size();
    std::vector<bool> replaced;
    std::string why;
    if (Forward(root, FJournal, FPlan, 0, Finish, &why, &failed, &replaced)) return true;
    if (failed < FPlan.Renames.size()) FFailed = FPlan.Renames[failed];
    if (failed == FPlan.Renames.size()) {
        // Every rename was made: only the last steps are left for the next recovery.
        return Fail(Error, why + " The swap is finished when the folder is next opened.");
    }
    // Undone in reverse order, when no rename so far replaced anything.
    bool undoable = true;
    for (size_t i = 0; i < failed; ++i) undoable = undoable && !replaced[i];
    std::string undoWhy;
    for (size_t i = failed; undoable && i > 0; --i)
        undoable = root.Rename(FPlan.Renames[i - 1].second, FPlan.Renames[i - 1].first, &undoWhy);
    // The journal says no more than the staging before the staged entries go.
    if (undoable && root.Sync(&undoWhy) && WriteJournal(root, FJournal, FPlan, TSwapStage::Staging, &undoWhy) &&
        TakeBack(root, FJournal, FPlan, &undoWhy))
        return Fail(Error, why + " Nothing was changed.");
    return Fail(Error, why + " The swap is finished when the folder is next opened" +
                           (undoWhy.empty() ? std::string(".") : " (" + undoWhy + ")."));
}

std::string FreeSwapName(const std::string& Root, const std::string& Stem) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    TRoot root(Root, nullptr);
    for (;;) {
        unsigned char bytes[6];
        if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) continue;
        std::string name = Stem;
        for (unsigned char b : bytes) name += kChars[b % (sizeof kChars - 1)];
        if (!root.Valid() || !root.Exists(name)) return name;
    }
}

bool FolderSwapPending(const std::string& Root, const std::string& JournalName) {
    TRoot root(Root, nullptr);
    return root.Valid() && root.Exists(JournalName);
}

bool RecoverFolderSwap(const std::string& Root, const std::string& JournalName, TSwapRecovery* Result,
                       std::string* Error, const TOldJournalReader& OldReader, const TSwapFinish& Finish,
                       const TSwapCheck& Check, std::uint64_t Budget) {
    TSwapRecovery local;
    TSwapRecovery& result = Result ? *Result : local;
    result = TSwapRecovery();
    TRoot root(Root, Error);
    if (!root.Valid()) return false;
    RemoveJournalLeftovers(root, JournalName);
    if (!root.Exists(JournalName)) return true;
    result.Found = true;
    std::string text;
    if (!ReadJournal(root, JournalName, Budget, &text, &result.Refused, Error)) return false;
    TSwapStage stage = TSwapStage::Staging;
    const bool read =
        ParseJournal(text, &result.Plan, &stage) ||
        (OldReader && (result.Plan = TSwapPlan(), OldReader(text, &result.Plan, &stage)) && PlanSound(result.Plan));
    if (!read) {
        result.Refused = true;
        errno = EINVAL;
        return Fail(Error, "The journal \"" + root.Path(JournalName) +
                               "\" is damaged or was not written by this program; it was left as it is.");
    }
    if (Check) {
        std::string why;
        switch (Check(result.Plan, stage, &why)) {
            case TSwapVerdict::Play:
                break;
            case TSwapVerdict::Retire:
                result.Retired = true;
                result.Why = why;
                return RetireJournal(root, JournalName, Error);
            case TSwapVerdict::Refuse:
                result.Refused = true;
                errno = EINVAL;
                return Fail(Error, "The journal \"" + root.Path(JournalName) + "\" " + why +
                                       "; it was left as it is and nothing was changed.");
        }
    }
    if (stage == TSwapStage::Staging) return TakeBack(root, JournalName, result.Plan, Error, Finish);
    result.Forward = true;
    return Forward(root, JournalName, result.Plan, FirstPending(root, result.Plan), Finish, Error);
}
