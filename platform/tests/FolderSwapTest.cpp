/*
 * Tests TFolderSwap, which stages new files beside old ones and records the planned renames and
 * removals in a journal under a root before changing anything. It also tests RecoverFolderSwap,
 * which on the next open reads a leftover journal and takes the swap back or carries it forward.
 * Put, Read and Names build the trees and take snapshots of them, and the fixture's Swap runs a
 * complete restore. The tests kill a child process at each filesystem change of that restore, make
 * a rename fail, plant symbolic links where the swap works, and feed recovery journals in an older
 * format or damaged ones.
 */
#include "platform/FolderSwap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "platform/AgencyFiles.h"
#include "platform/FixedFolders.h"
#include "tests/support/KillPoint.h"

namespace fs = std::filesystem;

namespace {

using TTree = std::map<std::string, std::string>;  // relative path -> content

// Makes any missing parent folders first, so nested paths can be written in one call.
void Put(const std::string& Path, const std::string& Text) {
    fs::create_directories(fs::path(Path).parent_path());
    std::ofstream(Path, std::ios::binary) << Text;
}

// A snapshot keyed by relative path. Folders get a trailing "/" and empty content, and links are
// recorded as "-> target" rather than followed. A walk error just ends the walk, so a missing
// folder gives an empty tree.
TTree Read(const std::string& Folder) {
    TTree tree;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), Folder).string();
        if (it->is_symlink()) {
            tree[rel] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            std::ifstream in(it->path(), std::ios::binary);
            tree[rel] = std::string(std::istreambuf_iterator<char>(in), {});
        } else {
            tree[rel + "/"] = "";
        }
    }
    return tree;
}

std::set<std::string> Names(const std::string& Folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(Folder)) names.insert(e.path().filename().string());
    return names;
}

// kNew changes every file and adds Data/c.txt, so a half-done swap matches neither tree.
const TTree kOld{
    {"Data/", ""}, {"Data/a.txt", "old a"}, {"Data/sub/", ""}, {"Data/sub/b.txt", "old b"}, {"List.txt", "old list"}};
const TTree kNew{{"Data/", ""},     {"Data/a.txt", "new a"},     {"Data/c.txt", "new c"},
                 {"Data/sub/", ""}, {"Data/sub/b.txt", "new b"}, {"List.txt", "new list"}};

class FolderSwapTest : public testing::Test {
protected:
    // Rebuilds the old tree from nothing, and is called again inside tests to reset between runs.
    // Only files are written; their folders come from Put.
    void SetUp() override {
        Root = KVRateFolder() + "swap";
        fs::remove_all(Root);
        for (const auto& [rel, text] : kOld)
            if (rel.back() != '/') Put(Root + "/" + rel, text);
    }

    // The swap a restore makes: a folder and a file that must change together, the old
    // folder kept aside until the new one stands and then discarded.
    int Swap() {
        // Each failure has its own exit code (2 Begin, 3 staging, 4 Commit), so a child run's code
        // shows where it stopped. Begin names the staged paths and notes before anything is
        // written.
        TFolderSwap swap(Root, "Swap.jnl");
        std::string error;
        if (!swap.Begin({"Data_new", "List.txt.new"}, {{"who", "test"}}, &error)) return 2;
        for (const auto& [rel, text] : kNew) {
            if (rel.back() == '/') continue;
            // Turns "Data/..." into "Data_new/..." by dropping the four-character "Data" prefix,
            // so "Data/sub/b.txt" becomes "Data_new/sub/b.txt".
            const std::string staged = rel == "List.txt" ? "List.txt.new" : "Data_new" + rel.substr(4);
            if (!SafeMakeFolders(fs::path(Root + "/" + staged).parent_path().string(), &error) ||
                !SafeWriteFile(Root + "/" + staged, text, &error))
                return 3;
        }
        // Data moves aside before Data_new takes its name. Data_old is only marked for removal
        // after the renames.
        swap.Rename("Data", "Data_old");
        swap.Rename("Data_new", "Data");
        swap.Rename("List.txt.new", "List.txt");
        swap.RemoveAfter("Data_old");
        return swap.Commit(&error) ? 0 : 4;
    }

    std::string Root;
};

TEST_F(FolderSwapTest, KilledAtAnyChangeTheNextOpenFindsTheOldOrTheNewWhole) {
    // One full run records every filesystem change under Root; these are the points at which a
    // later run can be killed.
    const killpoint::TTrace trace = killpoint::TraceChanges(Root, [&] { return Swap(); });
    ASSERT_EQ(trace.Run.ExitCode, 0);
    ASSERT_FALSE(trace.Changes.empty());
    EXPECT_EQ(Read(Root), kNew);
    int olds = 0, news = 0;
    // For each kill point n, the child dies just before change n (Changes[n - 1] names it).
    // Recovery must then leave exactly the old tree or the new one.
    for (const long n : killpoint::KillPoints(trace.Changes, {Root + "/Data_new"})) {
        SetUp();
        const killpoint::TChild run = killpoint::RunKilledAt(Root, n, [&] { return Swap(); });
        ASSERT_TRUE(run.Killed) << n;
        TSwapRecovery found;
        std::string error;
        ASSERT_TRUE(RecoverFolderSwap(Root, "Swap.jnl", &found, &error)) << n << ": " << error;
        const TTree now = Read(Root);
        // Finding the old tree means recovery went backward.
        if (now == kOld) {
            ++olds;
            EXPECT_FALSE(found.Forward) << n;
        } else {
            EXPECT_EQ(now, kNew) << "killed before change " << n << " (" << trace.Changes[n - 1].Kind << " "
                                 << trace.Changes[n - 1].Path << ")";
            ++news;
        }
        if (found.Found) {
            EXPECT_EQ(found.Plan.Notes["who"], "test") << n;
        }
        // After one recovery no journal is left, so a second recovery finds nothing to do.
        EXPECT_TRUE(RecoverFolderSwap(Root, "Swap.jnl", &found, &error));
        EXPECT_FALSE(found.Found) << n;
    }
    // Both outcomes must occur, so the kill points reach both sides of the commit.
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0);
}

TEST_F(FolderSwapTest, AFailedRenameIsReportedAndTheSwapTakenBackOrLeftToTheNextOpen) {
    // The second rename meets a folder that is not empty.
    Put(Root + "/Blocker/x", "x");
    // ReplaceFileFirst moves List.txt.new into place before the rename that is bound to fail.
    auto swap = [&](bool ReplaceFileFirst, std::string* Error) {
        TFolderSwap s(Root, "Swap.jnl");
        if (!s.Begin({"Data_new", "List.txt.new"}, {}, Error)) return false;
        Put(Root + "/Data_new/a.txt", "new a");
        Put(Root + "/List.txt.new", "new list");
        if (ReplaceFileFirst) s.Rename("List.txt.new", "List.txt");
        s.Rename("Data", "Data_old");
        s.Rename("Data_new", "Blocker");
        return s.Commit(Error);
    };
    std::string error;
    // With no file replaced yet, the failure undoes the Data rename, leaving the old tree plus
    // Blocker.
    EXPECT_FALSE(swap(false, &error));
    EXPECT_NE(error.find("could not be renamed"), std::string::npos) << error;
    EXPECT_NE(error.find("Nothing was changed"), std::string::npos) << error;
    TTree expected = kOld;
    expected["Blocker/"] = "";
    expected["Blocker/x"] = "x";
    EXPECT_EQ(Read(Root), expected);

    // A replaced file cannot come back: the journal stays, and the next open finishes the swap
    // once the way is free.
    error.clear();
    // The old List.txt is gone, so the swap cannot be undone. The journal stays, and recovery
    // fails while Blocker is in the way.
    EXPECT_FALSE(swap(true, &error));
    EXPECT_NE(error.find("finished when the folder is next opened"), std::string::npos) << error;
    EXPECT_TRUE(FolderSwapPending(Root, "Swap.jnl"));
    TSwapRecovery found;
    EXPECT_FALSE(RecoverFolderSwap(Root, "Swap.jnl", &found, &error));
    fs::remove_all(Root + "/Blocker");
    // Once the way is clear, recovery goes forward. Data_old stays because this swap asked for no
    // removal.
    ASSERT_TRUE(RecoverFolderSwap(Root, "Swap.jnl", &found, &error)) << error;
    EXPECT_TRUE(found.Forward);
    EXPECT_EQ(Names(Root), (std::set<std::string>{"Blocker", "Data_old", "List.txt"}));
    EXPECT_EQ(Read(Root + "/Blocker"), (TTree{{"a.txt", "new a"}}));
}

// A link leading outside the root is planted at a staged name, at a rename target, or at the file
// target. Each must be refused and nothing outside touched.
TEST_F(FolderSwapTest, ALinkWhereTheSwapStagesOrRenamesIsRefused) {
    const std::string outside = KVRateFolder() + "../outside";
    fs::remove_all(outside);
    Put(outside + "/keep.txt", "keep");
    struct TCase {
        const char* Name;
        const char* Link;  // planted in the root, leading outside
    };
    for (const TCase& c :
         {TCase{"staged folder", "Data_new"}, TCase{"rename target", "Data_old"}, TCase{"file target", "List.txt"}}) {
        SetUp();
        fs::remove_all(Root + "/" + c.Link);
        fs::create_directory_symlink(outside, Root + "/" + c.Link);
        const bool staged = std::string(c.Link) == "Data_new";
        TFolderSwap swap(Root, "Swap.jnl");
        std::string error;
        // A link at a staged name is refused by Begin; one at a rename target is refused by
        // Commit.
        if (staged) {
            EXPECT_FALSE(swap.Begin({"Data_new", "List.txt.new"}, {}, &error));
        } else {
            ASSERT_TRUE(swap.Begin({"Data_new", "List.txt.new"}, {}, &error)) << c.Name << ": " << error;
            Put(Root + "/List.txt.new", "new list");
            Put(Root + "/Data_new/a.txt", "new a");
            swap.Rename("Data", "Data_old");
            swap.Rename("Data_new", "Data");
            swap.Rename("List.txt.new", "List.txt");
            EXPECT_FALSE(swap.Commit(&error)) << c.Name;
        }
        EXPECT_NE(error.find("symbolic link"), std::string::npos) << c.Name << ": " << error;
        // After either refusal: the outside folder is unchanged, no journal is pending, the staged
        // file is gone and Data is as it was.
        EXPECT_EQ(Read(outside), (TTree{{"keep.txt", "keep"}})) << c.Name;
        EXPECT_FALSE(FolderSwapPending(Root, "Swap.jnl")) << c.Name;
        EXPECT_FALSE(fs::exists(Root + "/List.txt.new")) << c.Name;
        if (std::string(c.Link) != "List.txt") {
            EXPECT_EQ(Read(Root)["List.txt"], "old list") << c.Name;
        }
        EXPECT_EQ(Read(Root + "/Data"), (TTree{{"a.txt", "old a"}, {"sub/", ""}, {"sub/b.txt", "old b"}})) << c.Name;
    }
}

TEST_F(FolderSwapTest, RecoveryReadsItsOwnJournalOrTheCallersOldOneAndLeavesOthersAlone) {
    Put(Root + "/Data_new/a.txt", "new a");
    // A name made of the journal's name and a suffix, unreadable as a journal; it is gone after
    // recovery.
    Put(Root + "/Swap.jnl.Ab12Cd", "a journal write cut short");
    // An earlier version's journal, read by the caller's reader.
    Put(Root + "/Swap.jnl", "old\tData\tData_new\n");
    // Accepts only text that begins "old\t" and gives a fixed plan whatever follows. The Committed
    // stage sends recovery forward.
    auto oldReader = [](const std::string& Text, TSwapPlan* Plan, TSwapStage* Stage) {
        if (Text.rfind("old\t", 0) != 0) return false;
        Plan->Renames = {{"Data", "Data_gone"}, {"Data_new", "Data"}};
        Plan->Removals = {"Data_gone"};
        *Stage = TSwapStage::Committed;
        return true;
    };
    TSwapRecovery found;
    std::string error;
    bool finished = false;
    // The last argument is told the plan and the direction; here it records Forward and returns it
    // as success.
    ASSERT_TRUE(RecoverFolderSwap(Root, "Swap.jnl", &found, &error, oldReader,
                                  [&](const TSwapPlan&, bool Forward, std::string*) { return finished = Forward; }))
        << error;
    EXPECT_TRUE(found.Forward);
    EXPECT_TRUE(finished);
    EXPECT_EQ(Names(Root), (std::set<std::string>{"Data", "List.txt"}));
    EXPECT_EQ(Read(Root + "/Data"), (TTree{{"a.txt", "new a"}}));

    // A journal nobody reads changes nothing and is reported; so is a plan naming a path
    // outside the root.
    for (const char* text : {"not a journal\n", "old\t../x\n", "folder swap 1\nstage\tstaging\nstaged\t../x\nend\n"}) {
        Put(Root + "/Swap.jnl", text);
        EXPECT_FALSE(RecoverFolderSwap(Root, "Swap.jnl", &found, &error,
                                       [](const std::string& Text, TSwapPlan* Plan, TSwapStage* Stage) {
                                           if (Text.rfind("old\t", 0) != 0) return false;
                                           Plan->Staged = {Text.substr(4, Text.size() - 5)};
                                           *Stage = TSwapStage::Staging;
                                           return true;
                                       }))
            << text;
        EXPECT_NE(error.find("damaged"), std::string::npos) << error;
        EXPECT_TRUE(FolderSwapPending(Root, "Swap.jnl")) << text;
        EXPECT_TRUE(fs::exists(Root + "/Data/a.txt")) << text;
    }
}

}  // namespace
