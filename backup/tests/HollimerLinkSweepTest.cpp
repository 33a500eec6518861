// A colleague of the shared agency folder may put a link, to a file or a folder of the account
// that runs the suite, at any name a backup, restore or cleanup touches (tests/support/LinkSweep.h
// plants them and judges what the flow did).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "backup/BackupWorkU.h"
#include "backup/HollimerU.h"
#include "backup/kvyZipArchive.h"
#include "backup/tests/HollimerTestUtil.h"
#include "platform/MessageService.h"
#include "tests/support/LinkSweep.h"
#include "tests/support/RunTool.h"

using namespace backuptest;
namespace fs = std::filesystem;

namespace {

// A flow's answer for the sweep: 0 when the library answered Success, else its code (so the
// clean runs, which must answer 0, fail when the flow failed).
int Answer(int32_t Code, THollimerAccessType Success) { return Code == Success ? 0 : 100 + Code; }

// A flow whose errors reach the caller as exceptions (a refused planted file among them): 99
// for one.
int Caught(const std::function<int()>& Flow) {
    try {
        return Flow();
    } catch (const std::exception&) {
        return 99;
    }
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
        Archives = Fixtures.Path() + "/";
    }
    void TearDown() override {
        ::setenv("TESS_KVRATE_DIR", OldAgency.c_str(), 1);
        SetWorkWindowFactory({});
        SetMessageService(nullptr);
    }

    void Sweep(const TFlow& Flow) {
        linksweep::TLinkSweep sweep(Outside.Path(), Agency);
        linksweep::TLinkFlow flow;
        flow.Name = Flow.Name;
        flow.Root = Data.Root();
        flow.Fresh = [&] {
            fs::remove_all(fs::path(Data.Root()).parent_path());  // the root itself may be a link
            TDataRoot::WriteQuotes(Data.Quotes());
            WriteArchivePasswords(Data.Root(), kQuotesBackupGroup, {"older-pw", "current-pw"});
            if (Flow.Fixture) Flow.Fixture();
        };
        flow.Work = Flow.Work;
        sweep.Run(flow);
    }

    TRecordingMessageService Messages;
    TDataRoot Data;
    TTestTempFolder Outside{"victim-"};
    TTestTempFolder Fixtures{"sweep-fixtures-"};
    std::string Agency, OldAgency, Archives;
};

TEST_F(HollimerLinkSweep, Backups) {
    const TFlow flows[] = {
        {"rolling backup", {}, [&] { return HlRollBackup(Data.Quotes(), Data.Root()); }},
        {"manual backup", [&] { fs::create_directories(Data.Root() + "Backup"); },
         [&] { return HlBackup(Data.Quotes(), Data.Root(), Data.Root() + "Backup/"); }},
        {"pocket backup", [&] { fs::create_directories(Data.Root() + "Pocket"); },
         [&] { return HlBackupPocket(Data.Quotes(), Data.Root(), Data.Root() + "Pocket/", "Pocket"); }},
        {"external files",
         [&] {
             WriteFile(Data.Root() + "AC_Definitions.xml", "<codes/>");
             WriteFile(Data.Root() + "OfficeData/codes.txt", "codes");
         },
         [&] { return Caught([&] { return HlIncludeExternalFiles(Data.Root(), Data.Root() + "Backup/"); }); }},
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
         [&] {
             return Answer(HlRestore(archive, Data.Root(), Data.Quotes(), Data.Root() + "Safety/", "u"), hlRestoreOK);
         }},
        {"restore to a folder", [&] { fs::create_directories(Data.Root() + "External"); },
         [&] {
             return Answer(HlRestoreToExternalFolder(archive, Data.Root(), Data.Root() + "External/"), hlRestoreOK);
         }},
        {"agency codes",
         [&] {
             WriteFile(Data.Root() + "AC_Definitions.xml", "<codes>current</codes>");
             WriteFile(Data.Root() + "OfficeData/codes.txt", "current");
             fs::create_directories(Data.Root() + "RollBackup");
         },
         [&] {
             return Caught([&] {
                 return Answer(HlRestoreAgencyCodes(archive, Data.Root() + "RollBackup/", Data.Root()),
                               hlRestoreAgencyCodesOK);
             });
         }},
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
                     [&] { return Answer(HlAutoCleanup(Data.Root()), hlAutoCleanupOK); }};
    Sweep(flow);
}

// The archive writer on its own, without the checks a backup makes of its folder first: a
// link put in the way after those checks must not be followed either.
TEST_F(HollimerLinkSweep, ArchiveWriter) {
    const std::string source = Fixtures.Path() + "/source/";
    TDataRoot::WriteQuotes(source);
    const TFlow flow{"archive writer", [&] { fs::create_directories(Data.Root() + "Backup"); },
                     [&] {
                         CreateZipFromFolder(Data.Root() + "Backup/test.zip", source, "current-pw", 1);
                         return 0;
                     }};
    Sweep(flow);
}

// A file the writer listed and that was replaced by a link before it was read (when libzip
// starts writing): no byte is read through the link. Python's zip reader reads the entries.
TEST_F(HollimerLinkSweep, ArchiveWriterReadsNoLinkPutInPlaceOfAListedFile) {
    const std::string source = Data.Root() + "Snapshot/";
    WriteFile(source + "a.txt", "first");
    WriteFile(source + "b.txt", std::string(100, 'x'));  // longer than the secret
    const std::string victim = Outside.Path() + "/private.txt";
    WriteFile(victim, linksweep::kSecret);
    bool swapped = false;
    // Swaps the file for a link at the first report of progress, while the archive is written.
    struct TSwap : TSilentProgress {
        std::function<void()> Swap;
        void SetPosition(int Done) override {
            TSilentProgress::SetPosition(Done);
            Swap();
        }
    } swap;
    swap.Swap = [&] {
        if (swapped) return;
        swapped = true;
        fs::remove(source + "b.txt");
        fs::create_symlink(victim, source + "b.txt");
    };
    const std::string archive = Data.Root() + "Backup/test.zip";
    fs::create_directories(Data.Root() + "Backup");
    try {
        CreateZipFromFolder(archive, source, "", 1, &swap);
    } catch (const EZipArchiveError&) {
        // refusing the link is as good as leaving it out
    }
    ASSERT_TRUE(swapped);
    if (!fs::exists(archive)) return;
    const TToolRun read = RunTool({"/usr/bin/python3", "-c",
                                   "import sys, zipfile\n"
                                   "z = zipfile.ZipFile(sys.argv[1])\n"
                                   "sys.stdout.write(''.join(z.read(n).decode('latin-1') for n in z.namelist()))",
                                   archive});
    ASSERT_TRUE(read.Ok()) << read.Output;
    EXPECT_EQ(read.Output.find(linksweep::kSecret), std::string::npos) << read.Output;
}

}  // namespace
