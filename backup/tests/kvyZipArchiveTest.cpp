#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "backup/kvyZipArchive.h"
#include "backup/tests/HollimerTestUtil.h"

using namespace backuptest;
namespace fs = std::filesystem;

namespace {

bool FolderIsEmpty(const std::string& Folder) { return fs::is_empty(Folder); }

// Out + "ours.zip", our archive of the whole quote folder, and Out + "by7z.zip", 7z's AES-256
// archive of What in it ("." for all of it), both with the password "pw".
bool MakeBothArchives(const TDataRoot& Data, const std::string& Out, const std::string& What) {
    CreateZipFromFolder(Out + "ours.zip", Data.Quotes(), "pw", 9);
    return Tool({"7z", "a", "-tzip", "-mem=AES256", "-ppw", Out + "by7z.zip", What}, nullptr,
                TToolOptions().WorkDir(Data.Quotes())) == 0;
}

TEST(ZipArchive, EntryNameSafety) {
    struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"Client.dbf", true},
        {"Home/HomeLosses.DBF", true},
        {"Home/", true},
        {"a..b/c..d.dbf", true},
        {"../evil.txt", false},
        {"Home/../../evil", false},
        {"..\\evil.txt", false},
        {"Home\\..\\..\\x", false},
        {"/etc/passwd", false},
        {"\\Windows\\x", false},
        {"C:evil", false},
        {"c:\\evil", false},
        {"", false},
        {"./x", false},
        {"Home/..", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSafeArchiveEntryName(c.name), c.safe) << c.name;
}

// The archive is AES-256 for 7z and for bsdtar, passes 7z's test, opens in both with the
// password and holds the source exactly: an empty file, a file of several deflate blocks and
// one that does not compress included.
TEST(ZipArchive, AesArchiveReadByAnIndependentTool) {
    TDataRoot data;
    WriteFile(data.Quotes() + "Home/Empty.dbt", "");
    std::string rows, noise;
    for (int i = 0; i < 60000; ++i)
        rows += "Quote " + std::to_string(i * 7919 % 100003) + (i % 3 ? " Renewal" : " New    ") + " 2026\r\n";
    for (int i = 0; i < 200000; ++i) noise.push_back(static_cast<char>((i * 2654435761u) >> 13));
    WriteFile(data.Quotes() + "Home/HomeGen.DBF", rows);
    WriteFile(data.Quotes() + "Noise.bin", noise);
    const std::string out = data.Folder("out");
    const std::string archive = out + "a.zip";
    TSilentProgress progress;
    progress.SetRange(1000);
    CreateZipFromFolder(archive, data.Quotes(), "S3cret pw", 9, &progress);
    EXPECT_EQ(progress.Position(), 1000);
    std::string listing;
    ASSERT_EQ(Tool({"7z", "l", "-slt", "-pS3cret pw", archive}, &listing), 0) << listing;
    EXPECT_NE(listing.find("Path = Client.dbf"), std::string::npos);
    EXPECT_NE(listing.find("Path = Home/HomeLosses.DBF"), std::string::npos);
    EXPECT_NE(listing.find("Method = AES-256 Deflate"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("Method = Deflate\n"), std::string::npos) << "an unencrypted member";
    std::string tested;
    EXPECT_EQ(Tool({"7z", "t", "-pS3cret pw", archive}, &tested), 0) << tested;
    const std::string extracted = data.Folder("extracted");
    ASSERT_EQ(Tool({"7z", "x", "-y", "-pS3cret pw", "-o" + extracted, archive}), 0);
    std::string diff;
    EXPECT_EQ(Tool({"diff", "-r", data.Quotes(), extracted}, &diff, TToolOptions().WithStderr()), 0) << diff;
    const std::string byBsdtar = data.Folder("bsdtar");
    std::string said;
    ASSERT_EQ(Tool({"bsdtar", "-x", "--passphrase", "S3cret pw", "-f", archive, "-C", byBsdtar}, &said,
                   TToolOptions().WithStderr()),
              0)
        << said;
    EXPECT_EQ(Tool({"diff", "-r", data.Quotes(), byBsdtar}, &diff, TToolOptions().WithStderr()), 0) << diff;
    // Our own reader gets the same.
    const std::string ours = data.Folder("ours");
    TZipReader(archive).ExtractAll(ours, "S3cret pw");
    EXPECT_EQ(Tool({"diff", "-r", data.Quotes(), ours}, &diff, TToolOptions().WithStderr()), 0) << diff;
    // Without the password neither tool gets anything out.
    EXPECT_NE(
        Tool({"7z", "x", "-y", "-pwrong", "-o" + data.Folder("wrong"), archive}, nullptr, TToolOptions().WithStderr()),
        0);
    EXPECT_NE(Tool({"bsdtar", "-x", "--passphrase", "wrong", "-f", archive, "-C", data.Folder("wrong-bsdtar")}, nullptr,
                   TToolOptions().WithStderr()),
              0);
}

TEST(ZipArchive, OurReaderExtractsA7zArchive) {
    TDataRoot data;
    const std::string archive = data.Folder("out") + "by7z.zip";
    ASSERT_EQ(Tool({"7z", "a", "-tzip", "-mem=AES256", "-ppw 7z", archive, "."}, nullptr,
                   TToolOptions().WorkDir(data.Quotes())),
              0);
    TZipReader reader(archive);
    EXPECT_TRUE(reader.HasEntry("CLIENT.DBF"));
    EXPECT_TRUE(reader.EntryOpensWith("Client.dbf", "pw 7z"));
    EXPECT_FALSE(reader.EntryOpensWith("Client.dbf", "pw 7Z"));
    EXPECT_FALSE(reader.EntryOpensWith("Missing.dbf", "pw 7z"));
    const std::string target = data.Folder("target");
    reader.ExtractAll(target, "pw 7z");
    std::string diff;
    EXPECT_EQ(Tool({"diff", "-r", data.Quotes(), target}, &diff, TToolOptions().WithStderr()), 0) << diff;
}

// Every AES strength and a stored (not deflated) entry, as 7z writes them, read back whole.
TEST(ZipArchive, OurReaderExtractsEveryAesFormOf7z) {
    TDataRoot data;
    for (const char* options : {"-mem=AES128", "-mem=AES192", "-mx0"}) {
        SCOPED_TRACE(options);
        const std::string archive = data.Folder("out") + (options + 1) + std::string(".zip");
        ASSERT_EQ(Tool({"7z", "a", "-tzip", "-mem=AES256", options, "-ppw", archive, "."}, nullptr,
                       TToolOptions().WorkDir(data.Quotes())),
                  0);
        TZipReader reader(archive);
        EXPECT_TRUE(reader.EntryOpensWith("Quote.dbt", "pw"));
        const std::string target = data.Folder(std::string("target") + (options + 1));
        reader.ExtractAll(target, "pw");
        std::string diff;
        EXPECT_EQ(Tool({"diff", "-r", data.Quotes(), target}, &diff, TToolOptions().WithStderr()), 0) << diff;
    }
}

// A password is accepted only after the whole entry was read and checked: damage in the
// middle of the entry fails it although the verifier bytes at its start still match. Both
// AES forms are covered: ours (with a CRC) and 7z's (authentication code only).
TEST(ZipArchive, DamagedEntryFailsThePasswordCheckAndTheExtraction) {
    TDataRoot data;
    const std::string out = data.Folder("out");
    ASSERT_TRUE(MakeBothArchives(data, out, "Client.dbf"));
    for (const char* name : {"ours.zip", "by7z.zip"}) {
        const std::string archive = out + name;
        EXPECT_TRUE(TZipReader(archive).EntryOpensWith("Client.dbf", "pw")) << name;
        std::string bytes = ReadAll(archive);
        const size_t at = bytes.find("Client.dbf") + 200;  // inside the encrypted data
        bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
        WriteFile(archive, bytes);
        TZipReader reader(archive);
        EXPECT_FALSE(reader.EntryOpensWith("Client.dbf", "pw")) << name;
        EXPECT_THROW(reader.ExtractAll(data.Folder(std::string("target-") + name), "pw"), EZipArchiveError) << name;
    }
}

// An entry whose enciphered data or authentication code were changed replaces nothing: a file
// of its name already in the target keeps its bytes, a new one is not left behind, and no
// staged file stays. Both AES forms: ours (with a CRC) and 7z's (the code only).
TEST(ZipArchive, TamperedEntryReplacesNothing) {
    TDataRoot data;
    const std::string out = data.Folder("out");
    ASSERT_TRUE(MakeBothArchives(data, out, "."));
    for (const char* maker : {"ours.zip", "by7z.zip"})
        for (const bool code : {false, true}) {
            SCOPED_TRACE(std::string(maker) + (code ? ", code" : ", data"));
            const std::string archive = out + (code ? "code-" : "data-") + maker;
            fs::copy_file(out + maker, archive);
            FlipEntryByte(archive, "Quote.dbt", code);
            TZipReader reader(archive);
            EXPECT_FALSE(reader.EntryOpensWith("Quote.dbt", "pw"));
            EXPECT_TRUE(reader.EntryOpensWith("Client.dbf", "pw"));
            const std::string fresh = data.Folder(std::string("fresh-") + (code ? "code-" : "data-") + maker);
            try {
                reader.ExtractAll(fresh, "pw");
                ADD_FAILURE() << "a tampered entry was extracted";
            } catch (const EArchiveDamaged& e) {
                EXPECT_NE(std::string(e.what()).find("Cannot read Quote.dbt of " + archive), std::string::npos)
                    << e.what();
            }
            EXPECT_FALSE(fs::exists(fresh + "Quote.dbt"));
            const std::string filled = data.Folder(std::string("filled-") + (code ? "code-" : "data-") + maker);
            for (const char* name : {"Client.dbf", "Quote.DBF", "Quote.dbt"}) WriteFile(filled + name, "earlier");
            EXPECT_THROW(reader.ExtractAll(filled, "pw"), EArchiveDamaged);
            EXPECT_TRUE(ReadAll(filled + "Quote.dbt") == "earlier") << "the earlier file was written over";
            EXPECT_EQ(Names(filled),
                      (std::vector<std::string>{"Client.dbf", "Empty", "Home", "Quote.DBF", "Quote.dbt"}));
        }
}

// One unsafe name refuses the whole archive before anything is written.
TEST(ZipArchive, ArchiveWithAClimbingEntryIsRefusedWhole) {
    TDataRoot data;
    const std::string out = data.Folder("out");
    const std::string archive = out + "evil.zip";
    ASSERT_EQ(Tool({"/usr/bin/python3", "-c",
                    "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], 'w'); z.writestr('Client.dbf', 'c'); "
                    "z.writestr('../escaped.txt', 'x'); z.writestr('zz.dbf', 'z'); z.close()",
                    archive}),
              0);
    const std::string target = data.Folder("target");
    TZipReader reader(archive);
    EXPECT_THROW(reader.ExtractAll(target + "inner/", ""), EUnsafeArchiveEntry);
    EXPECT_TRUE(FolderIsEmpty(target));
    EXPECT_FALSE(fs::exists(target + "escaped.txt"));
    EXPECT_FALSE(fs::exists(out + "escaped.txt"));
}

// The checks of the whole archive: a sound archive passes them; more data than the free space
// and an archive in the clear do not.
TEST(ZipArchive, WholeArchiveChecks) {
    TDataRoot data;
    const std::string archive = data.Folder("out") + "a.zip";
    CreateZipFromFolder(archive, data.Quotes(), "pw", 9);
    TZipReader reader(archive);
    EXPECT_NO_THROW(reader.CheckWhole(FreeBytesAt(data.Root())));
    EXPECT_THROW(reader.CheckWhole(reader.TotalSize() - 1), EArchiveRefused);
    const std::string clear = data.Folder("out") + "clear.zip";
    CreateZipFromFolder(clear, data.Quotes(), "", 9);
    EXPECT_THROW(TZipReader(clear).CheckWhole(FreeBytesAt(data.Root())), EArchiveRefused);
    EXPECT_FALSE(TZipReader(clear).EntryOpensWith("Client.dbf", "any"));
    EXPECT_GT(FreeBytesAt(data.Root() + "not/there/yet"), 0u);
}

// A backup takes no link into the archive, to a file or a folder, and names each it left
// out; an extraction stops at a link where a folder or file of the archive goes.
TEST(ZipArchive, LinksAreNeitherArchivedNorFollowed) {
    TDataRoot data;
    const std::string secret = data.Folder("secret");
    WriteFile(secret + "key", "private");
    fs::create_symlink(secret + "key", data.Quotes() + "link.dbf");
    fs::create_directory_symlink(secret, data.Quotes() + "LinkedFolder");
    const std::string archive = data.Folder("out") + "a.zip";
    std::vector<std::string> links;
    CreateZipFromFolder(archive, data.Quotes(), "pw", 9, {}, &links);
    std::sort(links.begin(), links.end());
    EXPECT_EQ(links, (std::vector<std::string>{"LinkedFolder", "link.dbf"}));
    TZipReader reader(archive);
    EXPECT_FALSE(reader.HasEntry("link.dbf"));
    EXPECT_FALSE(reader.HasEntry("LinkedFolder/key"));
    for (const char* planted : {"Home", "Client.dbf"}) {
        const std::string target = data.Folder(std::string("target-") + planted);
        if (std::string(planted) == "Home")
            fs::create_directory_symlink(secret, target + planted);
        else
            fs::create_symlink(secret + "key", target + planted);
        EXPECT_THROW(reader.ExtractAll(target, "pw"), EZipArchiveError) << planted;
        EXPECT_EQ(Names(secret), std::vector<std::string>{"key"}) << planted;
        EXPECT_EQ(ReadAll(secret + "key"), "private") << planted;
    }
}

TEST(ZipArchive, EmptyFolderGivesAnEmptyArchive) {
    TDataRoot data;
    const std::string empty = data.Folder("empty");
    const std::string archive = data.Folder("out") + "e.zip";
    CreateZipFromFolder(archive, empty, "pw", 9);
    EXPECT_EQ(TZipReader(archive).EntryCount(), 0);
    EXPECT_EQ(Tool({"7z", "l", archive}), 0);
}

}  // namespace
