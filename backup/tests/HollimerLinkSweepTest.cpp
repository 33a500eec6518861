// A colleague of the shared agency folder may put a link, to a file or a folder of the account
// that runs the suite, at any name a backup, restore or cleanup touches. For each flow: every
// path it touches in the agency folder (the tree before and after a clean run), one path of
// each kind, is in turn made a link to a file and to a folder outside the agency; the flow
// runs in a child; nothing outside changes (no file written, removed, added or given another
// mode), nothing of the account's own files lands in the agency folder, and the flow never hangs.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "backup/BackupWorkU.h"
#include "backup/HollimerU.h"
#include "backup/kvyZipArchive.h"
#include "backup/tests/HollimerTestUtil.h"
#include "platform/MessageService.h"
#include "tests/support/KillPoint.h"

using namespace backuptest;
namespace fs = std::filesystem;

namespace {

constexpr const char* kSecret = "VICTIM-PRIVATE-BYTES";
// The account's private file, carrying the secret that a leak would show.
constexpr const char* kBashrc = "# VICTIM-PRIVATE-BYTES\n";

// Every entry below Folder (links not followed) with what identifies its state.
std::map<std::string, std::string> Snapshot(const std::string& Folder) {
    std::map<std::string, std::string> all;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(Folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string p = it->path().string();
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) continue;
        std::string state = std::to_string(st.st_mode) + "/" + std::to_string(st.st_size);
        if (S_ISREG(st.st_mode)) {
            const std::string bytes = ReadAll(p);
            state += bytes.find(kSecret) != std::string::npos ? "/secret" : "";
            state += "/" + std::to_string(std::hash<std::string>{}(bytes));
        }
        all[p] = state;
    }
    return all;
}

// The paths of a tree, relative to Root, folders and files alike.
std::set<std::string> Paths(const std::string& Root) {
    std::set<std::string> paths;
    for (const auto& [p, state] : Snapshot(Root)) paths.insert(p.substr(Root.size()));
    return paths;
}

// Paths of one kind differ only in their digits (dated names, numbered work names).
std::string KindOf(const std::string& Path) {
    std::string kind;
    for (char c : Path) kind += (c >= '0' && c <= '9') ? '#' : c;
    return kind;
}

struct TFlow {
    const char* Name;
    std::function<void()> Fixture;  // extra files of the flow, over a fresh data root
    std::function<int()> Work;
};

class HollimerLinkSweep : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageService(&Messages);
        SetWorkWindowFactory([](bool) { return std::make_unique<TInlineWorkWindow>(); });
        // The data root lies in the agency folder, as it does for every installation.
        const char* old = std::getenv("TESS_KVRATE_DIR");
        OldAgency = old ? old : "";
        Agency = fs::path(Data.Root()).parent_path().parent_path().string() + "/";
        ::setenv("TESS_KVRATE_DIR", Agency.c_str(), 1);
        Home = Outside.Path() + "/home/";
        Archives = Fixtures.Path() + "/";
    }
    void TearDown() override {
        ::setenv("TESS_KVRATE_DIR", OldAgency.c_str(), 1);
        SetWorkWindowFactory({});
        SetMessageService(nullptr);
    }
    // The account's own files that a link may point to.
    void MakeHome() {
        fs::remove_all(Home);
        WriteFile(Home + ".bashrc", kBashrc);
        ::chmod((Home + ".bashrc").c_str(), 0640);
        WriteFile(Home + ".ssh/authorized_keys", "ssh-ed25519 AAAA victim\n");
        ::chmod((Home + ".ssh").c_str(), 0700);
    }
    void FreshRoot(const TFlow& Flow) {
        fs::remove_all(Data.Root());
        TDataRoot::WriteQuotes(Data.Quotes());
        WriteArchivePasswords(Data.Root(), kQuotesBackupGroup, {"older-pw", "current-pw"});
        if (Flow.Fixture) Flow.Fixture();
        MakeHome();
    }
    // Runs the flow in a child that cannot hang the test; false when it did not end by itself.
    bool RunFlow(const TFlow& Flow) {
        const killpoint::TChild child = killpoint::RunKilledAt(Outside.Path(), 0, [&] {
            ::alarm(60);
            return Flow.Work();
        });
        return child.ExitCode >= 0;
    }
    // Files in the agency folder holding the account's private bytes.
    std::vector<std::string> Leaked() {
        std::vector<std::string> found;
        for (const auto& [p, state] : Snapshot(Agency))
            if (state.find(kSecret) != std::string::npos) found.push_back(p);
        return found;
    }

    void Sweep(const TFlow& Flow) {
        FreshRoot(Flow);
        const std::set<std::string> before = Paths(Data.Root());
        ASSERT_TRUE(RunFlow(Flow)) << Flow.Name << " did not end";
        std::set<std::string> touched = Paths(Data.Root());
        touched.insert(before.begin(), before.end());
        // One path of each kind.
        std::map<std::string, std::string> kinds;
        for (const std::string& p : touched) kinds.emplace(KindOf(p), p);
        ASSERT_GT(kinds.size(), 3u) << Flow.Name;
        for (const auto& [kind, rel] : kinds) {
            for (const bool toFolder : {false, true}) {
                SCOPED_TRACE(std::string(Flow.Name) + ": a link to a " + (toFolder ? "folder" : "file") + " at " + rel);
                FreshRoot(Flow);
                const std::string at = Data.Root() + rel;
                std::error_code ec;
                fs::remove_all(at, ec);
                fs::create_directories(fs::path(at).parent_path(), ec);
                fs::create_symlink(toFolder ? Home + ".ssh" : Home + ".bashrc", at, ec);
                ASSERT_FALSE(ec) << ec.message();
                const auto home = Snapshot(Home);
                EXPECT_TRUE(RunFlow(Flow)) << "the flow hung or crashed";
                EXPECT_EQ(Snapshot(Home), home);
                EXPECT_EQ(Leaked(), std::vector<std::string>{});
                if (HasFailure()) return;
            }
        }
    }

    TRecordingMessageService Messages;
    TDataRoot Data;
    TTestTempFolder Outside{"victim-"};
    TTestTempFolder Fixtures{"sweep-fixtures-"};
    std::string Agency, OldAgency, Home, Archives;
};

TEST_F(HollimerLinkSweep, Backups) {
    const TFlow flows[] = {
        {"rolling backup", {}, [&] { return HlRollBackup(Data.Quotes(), Data.Root()); }},
        {"manual backup", {}, [&] { return HlBackup(Data.Quotes(), Data.Root(), Data.Root() + "Backup/"); }},
        {"pocket backup", [&] { fs::create_directories(Data.Root() + "Pocket"); },
         [&] { return HlBackupPocket(Data.Quotes(), Data.Root(), Data.Root() + "Pocket/", "Pocket"); }},
        {"external files",
         [&] {
             WriteFile(Data.Root() + "AC_Definitions.xml", "<codes/>");
             WriteFile(Data.Root() + "OfficeData/codes.txt", "codes");
         },
         [&] { return HlIncludeExternalFiles(Data.Root(), Data.Root() + "Backup/"); }},
    };
    for (const TFlow& flow : flows) {
        Sweep(flow);
        if (HasFailure()) return;
    }
}

TEST_F(HollimerLinkSweep, RestoresOfEveryKind) {
    // An archive of the quotes with the agency codes, made once outside the agency folder.
    const std::string source = Fixtures.Path() + "/source/";
    TDataRoot::WriteQuotes(source);
    WriteFile(source + "External_Backup/AC_Definitions.xml", "<codes>archived</codes>");
    WriteFile(source + "External_Backup/OfficeData/codes.txt", "archived");
    const std::string archive = Archives + "qbk_01022025.zip";
    CreateZipFromFolder(archive, source, "current-pw", 9);
    const TFlow flows[] = {
        {"restore", [&] { fs::create_directories(Data.Root() + "Safety"); },
         [&] { return HlRestore(archive, Data.Root(), Data.Quotes(), Data.Root() + "Safety/", "u"); }},
        {"restore to a folder", [&] { fs::create_directories(Data.Root() + "External"); },
         [&] { return HlRestoreToExternalFolder(archive, Data.Root(), Data.Root() + "External/"); }},
        {"agency codes",
         [&] {
             WriteFile(Data.Root() + "AC_Definitions.xml", "<codes>current</codes>");
             WriteFile(Data.Root() + "OfficeData/codes.txt", "current");
             fs::create_directories(Data.Root() + "RollBackup");
         },
         [&] { return HlRestoreAgencyCodes(archive, Data.Root() + "RollBackup/", Data.Root()); }},
    };
    for (const TFlow& flow : flows) {
        Sweep(flow);
        if (HasFailure()) return;
    }
}

TEST_F(HollimerLinkSweep, Cleanup) {
    const TFlow flow{"cleanup",
                     [&] {
                         WriteAgedFile(Data.Root() + "Logs/old.log", 10);
                         WriteAgedFile(Data.Root() + "Logs/Sub/old.log", 10);
                         WriteFile(Data.Root() + "Dated/Run_01012020/x", "x");
                         WriteFile(Data.Root() + "TSMainta.xml",
                                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KVYSettings><CleanupLocations>"
                                   "<CleanupCount>2</CleanupCount><Location_0><CleanupPath>%KVYData%Logs</CleanupPath>"
                                   "<PreserveDays>0</PreserveDays><CleanSubFolders>1</CleanSubFolders>"
                                   "<CleanupMask>*</CleanupMask></Location_0><Location_1><CleanupPath>%KVYData%Dated"
                                   "</CleanupPath><PreserveDays>1</PreserveDays><CleanupMask>Run_%DateFormat%*"
                                   "</CleanupMask><CleanupDirectoryMaskFormat>1</CleanupDirectoryMaskFormat>"
                                   "<DateFormat>MMDDYYYY</DateFormat></Location_1></CleanupLocations></KVYSettings>\n");
                     },
                     [&] { return HlAutoCleanup(Data.Root()); }};
    Sweep(flow);
}

}  // namespace
