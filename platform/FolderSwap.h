#pragma once
// The one way the suite replaces a folder (or a set of files) whole.
//
// Everything a swap touches lies in one folder, its root, under plain names: the new content
// is staged there beside the old, put on disk, and only then a journal says which renames
// will put it in place and what goes afterwards. The journal is written whole and put on disk
// before the first rename, the renames are put on disk before anything is removed, and the
// journal goes last. So the next open, finding a journal, knows how far the swap had come:
//
//   - a journal written before the staging (Begin) means the new content may be partial: the
//     swap is taken back, the staged entries go and the old content stays as it was;
//   - a journal written once the staging was complete (Commit) means the new content is whole:
//     the swap is taken forward from the rename it had reached.
//
// Each rename is between two names of the root, made relative to the root opened through the
// agency-file layer, never following a link; a link where the swap stages or renames is
// refused. Old journals of earlier versions are handed to the caller's reader, which turns
// them into a plan; only this format is ever written.
//
// Every function answers false with *Error (which may be null) saying in words what failed.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/AgencyFiles.h"

// What a swap does, every name relative to its root.
struct TSwapPlan {
    std::vector<std::string> Staged;                           // made for the swap; go when it is undone
    std::vector<std::pair<std::string, std::string>> Renames;  // From, To, in order
    std::vector<std::string> Removals;                         // go once every rename is made
    std::map<std::string, std::string> Notes;                  // the caller's own, handed back on recovery
};

// How far a swap had come when its journal was written.
enum class TSwapStage { Staging, Committed };

// The caller's hook that runs once a swap is finished (Forward: every rename made and on disk)
// or taken back (its staged entries gone), before its journal goes: the journal stays when it
// answers false, so the next recovery calls it again. Bookkeeping that belongs to the swap's
// end (a setting it changes, a work folder it named in a note).
using TSwapFinish = std::function<bool(const TSwapPlan& Plan, bool Forward, std::string* Error)>;

class TFolderSwap {
public:
    // Root: the folder in which every name of the swap lies; JournalName: the journal's name
    // in it.
    TFolderSwap(std::string Root, std::string JournalName);
    // A swap begun and neither committed nor handed over is taken back: its staged entries
    // go with its journal.
    ~TFolderSwap();
    TFolderSwap(const TFolderSwap&) = delete;
    TFolderSwap& operator=(const TFolderSwap&) = delete;

    // Writes down what the swap stages (and the caller's notes), before any of it is filled,
    // so that a run cut short before Commit is taken back by the next recovery. A link at a
    // staged name is refused.
    bool Begin(const std::vector<std::string>& Staged, const std::map<std::string, std::string>& Notes,
               std::string* Error);
    // A rename Commit makes, in order; From must stand at Commit (a staged entry or the old
    // content). A rename whose From is missing is left out when the plan is written.
    void Rename(const std::string& From, const std::string& To);
    // An entry removed once every rename is made (the old content the swap discards).
    void RemoveAfter(const std::string& Name);
    void SetNote(const std::string& Key, const std::string& Value);
    // Names an entry staged without Begin, by a caller whose journal must not stand while it
    // stages (a run cut short before Commit leaves it to the caller's own clean-up); Commit
    // still puts it on disk first.
    void Stage(const std::string& Name) { FPlan.Staged.push_back(Name); }
    // The caller put the staged entry Name on disk itself once it was complete (one flush of
    // its file system for a whole tree, where a sync of each file costs a flush of the device
    // each); Commit does not sync it again.
    void StagedOnDisk(const std::string& Name) { FOnDisk.push_back(Name); }

    // Puts every staged entry on disk, writes the journal, makes the renames, puts the root on
    // disk, runs Finish, removes what goes and retires the journal. A rename that fails (after
    // a short wait for what holds it) is reported in words and the swap taken back where the
    // renames made so far can be undone; where they cannot (a file was replaced), the journal
    // stays and the next recovery takes the swap forward.
    bool Commit(std::string* Error, const TSwapFinish& Finish = nullptr);

    // The swap's journal stays for the next recovery (the caller hands its staged content on).
    void Release() { FOpen = false; }

    const TSwapPlan& Plan() const { return FPlan; }
    // The rename (From, To) that made Commit fail; both empty when none did.
    const std::pair<std::string, std::string>& FailedRename() const { return FFailed; }

private:
    bool Undo(std::string* Error);

    std::string FRoot;
    std::string FJournal;
    TSwapPlan FPlan;
    std::vector<std::string> FOnDisk;  // staged entries the caller put on disk
    bool FOpen = false;                // a journal of this swap stands that nobody has taken over
    std::pair<std::string, std::string> FFailed;
};

// What a recovery found.
struct TSwapRecovery {
    bool Found = false;    // a journal stood there
    bool Forward = false;  // the swap was finished (else it was taken back)
    bool Retired = false;  // the caller's check found the journal describes nothing there: it went unplayed
    bool Refused = false;  // the journal was left as it is, unplayed: too large, unreadable or refused by the check
    std::string Why;       // for Retired: the check's words
    TSwapPlan Plan;        // as the journal said it
};

// A journal is read back from a folder that others can write: before anything is done the
// caller judges the plan it holds (its plain names already checked) against what it writes
// itself and against the folder.
enum class TSwapVerdict {
    Play,    // finished or taken back as it says
    Retire,  // it describes no state the folder is in (what it would undo is not there): it goes unplayed
    Refuse,  // it is not one the caller writes: it stays, nothing is done, and the recovery fails
};
// *Why (for Retire and Refuse) says in words what the journal holds, as the words that follow
// "The journal "<its path>" " (e.g. "names the work folder "x", which is not there").
using TSwapCheck = std::function<TSwapVerdict(const TSwapPlan& Plan, TSwapStage Stage, std::string* Why)>;

// Reads a journal that an earlier version wrote: true with the plan and its stage, false when
// the text is not such a journal.
using TOldJournalReader = std::function<bool(const std::string& Text, TSwapPlan* Plan, TSwapStage* Stage)>;

// Finishes or takes back the swap whose journal JournalName stands in Root, and removes what
// a journal write cut short left. No journal: true with Found false. The journal is opened
// through the agency-file layer and read with no more than Budget + 1 bytes taken. A journal that
// is larger, that neither this format nor OldReader reads, or that Check refuses is left as it
// is and reported, naming it; one Check retires goes with nothing else done (true, Retired).
bool RecoverFolderSwap(const std::string& Root, const std::string& JournalName, TSwapRecovery* Result,
                       std::string* Error, const TOldJournalReader& OldReader = nullptr,
                       const TSwapFinish& Finish = nullptr, const TSwapCheck& Check = nullptr,
                       std::uint64_t Budget = kSettingsFileBudget);

// Stem followed by six random characters: a name nothing in Root has, for a staged entry.
std::string FreeSwapName(const std::string& Root, const std::string& Stem);

// True when the journal JournalName stands in Root.
bool FolderSwapPending(const std::string& Root, const std::string& JournalName);
