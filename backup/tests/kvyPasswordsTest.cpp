/*
 * Tests how archive passwords are stored and read back. WriteArchivePasswords (or the
 * set-archive-passwords tool) enciphers an XML list into the "Security" value of the maintenance
 * settings file, using a key held in TSMaint.key in the same data folder. TPasswordsHolder::Load
 * reverses this for one group, skipping empty entries and treating the last one as active.
 * FindArchivePassword then tries the loaded passwords newest first. One test deciphers the stored
 * value with python, openssl and xmllint to show its format without using this code.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/TSMaint_PrefsU.h"
#include "backup/kvyCryptoAS.h"
#include "backup/kvyPasswords.h"
#include "backup/tests/BackupTestUtil.h"
#include "foundation/KVY_SettingsObj.h"
#include "tests/TempFolder.h"

namespace fs = std::filesystem;
using backuptest::ReadAll;
using backuptest::Tool;
using backuptest::WriteFile;

namespace {

// Each test gets a fresh temporary folder; Root ends in "/" because file names are appended to it
// directly.
class Passwords : public ::testing::Test {
protected:
    // The helpers below and WriteArchivePasswords write into Root, so it must exist first.
    void SetUp() override { fs::create_directories(Root); }
    // Stores an arbitrary deciphered text as the "Security" value under the root's key.
    void StoreSecurityXml(const std::string& xml) {
        TkvyCryptography_AS c;
        // Crypto type 2 with the key made for Root produces a value that Load accepts, as the
        // hand-made document at the end of MissingPiecesAnswerFalse shows. This lets tests place
        // arbitrary XML under the real key.
        c.SetCryptoType(2);
        c.SetKey(TSecureDataKeyHolder::CreateKey(Root));
        StoreSecurityValue(c.EncryptStr(xml));
    }
    void StoreSecurityValue(const std::string& value) {
        auto s = OpenMaintSettings(Root);
        s->WriteString("KVYSettings", "Security", value, ssApplication);
        // The value is written to the settings file here, which is what Load reads.
        s->UpdateFile();
    }
    TTestTempFolder Tmp{"passwords."};
    // Declared after Tmp because its initializer calls Tmp.Path(); members are built in
    // declaration order.
    std::string Root = Tmp.Path() + "/Data/";
};

}  // namespace

// With capacity 3 and entries "first-pw", "", "third-pw", the empty one is dropped. The other two
// keep their order, so index 1 and the active password are both "third-pw".
TEST_F(Passwords, CapacityThreeWithAnEmptySecondEntryLoadsTwo) {
    WriteArchivePasswords(Root, kQuotesBackupGroup, {"first-pw", "", "third-pw"});
    TPasswordsHolder h;
    ASSERT_TRUE(h.Load(Root, kQuotesBackupGroup));
    EXPECT_FALSE(h.NoInfo());
    ASSERT_EQ(h.GetPasswords_Count(), 2);
    EXPECT_EQ(h.GetPassword(0), "first-pw");
    EXPECT_EQ(h.GetPassword(1), "third-pw");
    EXPECT_EQ(h.ActivePassword(), "third-pw");
    // -1 and 2 lie just outside the valid indexes 0..1.
    for (int bad : {-1, 2}) {
        try {
            h.GetPassword(bad);
            ADD_FAILURE() << bad;
        } catch (const EPasswordsError& e) {
            EXPECT_STREQ(e.what(), "Invalid Pwds count");
        }
    }

    // The search tries the newest first and stops at the first that opens.
    std::vector<std::string> tried;
    std::string found;
    // A tester that never accepts sees every password, newest first, and the search answers false.
    EXPECT_FALSE(FindArchivePassword(
        h,
        [&](const std::string& p) {
            tried.push_back(p);
            return false;
        },
        &found));
    EXPECT_EQ(tried, (std::vector<std::string>{"third-pw", "first-pw"}));
    tried.clear();
    // Accepting "first-pw" stops the search there, answers true and puts that password in found.
    EXPECT_TRUE(FindArchivePassword(
        h,
        [&](const std::string& p) {
            tried.push_back(p);
            return p == "first-pw";
        },
        &found));
    EXPECT_EQ(found, "first-pw");
    EXPECT_TRUE(FindArchivePassword(
        h, [](const std::string& p) { return p == "third-pw"; }, &found));
    EXPECT_EQ(found, "third-pw");

    // Another group of the same value is not there.
    TPasswordsHolder other;
    // A group that was never written loads nothing and reports no information.
    EXPECT_FALSE(other.Load(Root, "OtherGroup"));
    EXPECT_TRUE(other.NoInfo());
}

TEST_F(Passwords, TheStoredValueIsOurCipherOfTheXmlAndNoPasswordIsInTheClear) {
    WriteArchivePasswords(Root, kQuotesBackupGroup, {"Alpha&1", "Bravo<2>"});
    const std::string keyFile = Root + "TSMaint.key";
    struct stat st {};
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    // Readable by the accounts of the data folder's group, like the folder's other keys.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    struct stat folder {};
    ASSERT_EQ(::stat(Root.c_str(), &folder), 0);
    EXPECT_EQ(st.st_gid, folder.st_gid);
    EXPECT_EQ(TSecureDataKeyHolder::KeyFileState(Root), TKeyFileState::kfValid);
    // A key file of this account made owner-only earlier is widened on its next use.
    ASSERT_EQ(::chmod(keyFile.c_str(), 0600), 0);
    EXPECT_FALSE(TSecureDataKeyHolder::GetKey(Root).empty());
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    const std::string key = TSecureDataKeyHolder::GetKey(Root);
    // The key is passed straight to openssl's -K, so it is hex: 32 characters make 16 bytes.
    EXPECT_EQ(key.size(), 32u);
    for (const std::string& file : {Root + "TSMainta.xml", keyFile})
        for (const char* secret : {"Alpha", "Bravo"}) EXPECT_EQ(ReadAll(file).find(secret), std::string::npos);

    // An independent reader: python takes the value, openssl deciphers it, xmllint reads it.
    if (Tool({"openssl", "enc", "-bf-cbc", "-provider", "legacy", "-provider", "default", "-K", "00", "-iv", "00",
              "-in", "/dev/null"},
             nullptr, TToolOptions().WithStderr()) != 0)
        GTEST_SKIP() << "openssl has no Blowfish here";
    std::string value;
    ASSERT_EQ(Tool({"/usr/bin/python3", "-c",
                    "import xml.etree.ElementTree as E,sys; "
                    "print(E.parse(sys.argv[1]).getroot().findtext('Security'), end='')",
                    Root + "TSMainta.xml"},
                   &value),
              0);
    // The value is hex: its first 16 characters are the 8-byte IV (one Blowfish block) and the
    // rest is the body. More than 32 characters ensures the body is not empty.
    ASSERT_GT(value.size(), 32u);
    WriteFile(Tmp.Path() + "/body.hex", value.substr(16));
    std::string xml;
    std::string body;
    // The body hex becomes raw bytes, which openssl reads on standard input.
    ASSERT_EQ(
        Tool({"/usr/bin/python3", "-c", "import sys; sys.stdout.buffer.write(bytes.fromhex(open(sys.argv[1]).read()))",
              Tmp.Path() + "/body.hex"},
             &body),
        0);
    ASSERT_EQ(Tool({"openssl", "enc", "-d", "-bf-cbc", "-provider", "legacy", "-provider", "default", "-K", key, "-iv",
                    value.substr(0, 16)},
                   &xml, TToolOptions().Input(body)),
              0);
    WriteFile(Tmp.Path() + "/security.xml", xml);
    EXPECT_EQ(Tool({"xmllint", "--noout", Tmp.Path() + "/security.xml"}), 0);
    std::string capacity, second;
    Tool({"xmllint", "--xpath", "string(/Passwords/QuotesBackup/Capacity)", Tmp.Path() + "/security.xml"}, &capacity);
    Tool({"xmllint", "--xpath", "string(/Passwords/QuotesBackup/PD_1)", Tmp.Path() + "/security.xml"}, &second);
    // xmllint adds a newline. "Bravo<2>" coming back intact shows that the XML escaping
    // round-trips.
    EXPECT_EQ(capacity, "2\n");
    EXPECT_EQ(second, "Bravo<2>\n");
}

// Every case must leave Load answering false with an empty list and no active password.
TEST_F(Passwords, MissingPiecesAnswerFalse) {
    struct {
        const char* name;
        std::function<void()> setup;
    } cases[] = {
        {"nothing stored", [] {}},
        {"no key file",
         [&] {
             WriteArchivePasswords(Root, kQuotesBackupGroup, {"pw"});
             fs::remove(Root + "TSMaint.key");
         }},
        {"key file without a key",
         [&] {
             WriteArchivePasswords(Root, kQuotesBackupGroup, {"pw"});
             WriteFile(Root + "TSMaint.key", "[Security]\nKey=xyz\n");
         }},
        {"no value", [&] { TSecureDataKeyHolder::CreateKey(Root); }},
        {"another key",
         [&] {
             WriteArchivePasswords(Root, kQuotesBackupGroup, {"pw"});
             fs::remove(Root + "TSMaint.key");
             TSecureDataKeyHolder::CreateKey(Root);
         }},
        {"not a cipher text",
         [&] {
             TSecureDataKeyHolder::CreateKey(Root);
             StoreSecurityValue("not hex at all");
         }},
        {"not XML", [&] { StoreSecurityXml("just text"); }},
        {"no capacity",
         [&] { StoreSecurityXml("<Passwords><QuotesBackup><PD_0>pw</PD_0></QuotesBackup></Passwords>"); }},
        {"capacity not a number",
         [&] {
             StoreSecurityXml(
                 "<Passwords><QuotesBackup><Capacity>three</Capacity><PD_0>pw</PD_0>"
                 "</QuotesBackup></Passwords>");
         }},
        {"only empty entries",
         [&] {
             // Capacity 2 with only an empty PD_0 leaves no usable entry.
             StoreSecurityXml(
                 "<Passwords><QuotesBackup><Capacity>2</Capacity><PD_0></PD_0>"
                 "</QuotesBackup></Passwords>");
         }},
        {"capacity below the entries",
         [&] {
             // Capacity 0 is refused even though a PD_0 entry exists.
             StoreSecurityXml(
                 "<Passwords><QuotesBackup><Capacity>0</Capacity><PD_0>pw</PD_0>"
                 "</QuotesBackup></Passwords>");
         }},
    };
    for (const auto& c : cases) {
        // The folder is removed and recreated so that nothing written by an earlier case remains.
        fs::remove_all(Root);
        fs::create_directories(Root);
        c.setup();
        TPasswordsHolder h;
        EXPECT_FALSE(h.Load(Root, kQuotesBackupGroup)) << c.name;
        EXPECT_EQ(h.GetPasswords_Count(), 0) << c.name;
        EXPECT_EQ(h.ActivePassword(), "") << c.name;
    }
    // A hand-made document with the same layout loads.
    fs::remove_all(Root);
    fs::create_directories(Root);
    TPasswordsHolder h;
    // Spaces around the capacity number are accepted.
    StoreSecurityXml(
        "<Passwords><QuotesBackup><Capacity> 2 </Capacity><PD_0>a</PD_0><PD_1>b</PD_1>"
        "</QuotesBackup></Passwords>");
    EXPECT_TRUE(h.Load(Root, kQuotesBackupGroup));
    EXPECT_EQ(h.ActivePassword(), "b");
}

TEST_F(Passwords, TheToolSetsThePasswordsFromStandardInput) {
    // The tool is looked up in the folder named by TESS_BIN_DIR.
    const std::string tool = std::string(std::getenv("TESS_BIN_DIR")) + "/set-archive-passwords";
    std::string out;
    // The CR of "\r\n" is dropped and the blank line is skipped, giving two passwords; neither may
    // appear in the tool's output.
    EXPECT_EQ(Tool({tool, Root}, &out, TToolOptions().WithStderr().Input("old-one\r\n\nnew-one\n")), 0) << out;
    EXPECT_EQ(out.find("old-one"), std::string::npos);
    EXPECT_EQ(out.find("new-one"), std::string::npos);
    TPasswordsHolder h;
    ASSERT_TRUE(h.Load(Root, kQuotesBackupGroup));
    EXPECT_EQ(h.GetPasswords_Count(), 2);
    EXPECT_EQ(h.GetPassword(0), "old-one");
    EXPECT_EQ(h.ActivePassword(), "new-one");

    // A second run keeps the key and replaces the list.
    const std::string key = TSecureDataKeyHolder::GetKey(Root);
    // A second run replaces the list instead of appending to it, and it reuses the existing key.
    EXPECT_EQ(Tool({tool, Root}, nullptr, TToolOptions().WithStderr().Input("newest\n")), 0);
    EXPECT_EQ(TSecureDataKeyHolder::GetKey(Root), key);
    ASSERT_TRUE(h.Load(Root, kQuotesBackupGroup));
    EXPECT_EQ(h.GetPasswords_Count(), 1);
    EXPECT_EQ(h.ActivePassword(), "newest");

    // Nothing to store, a missing folder, no folder named: refused, nothing changed.
    const std::string before = ReadAll(Root + "TSMainta.xml");
    // Exit code 1 is for empty input or a missing folder, and 2 for a missing folder argument. In
    // every refused case the settings file is left byte for byte as before.
    EXPECT_EQ(Tool({tool, Root}, nullptr, TToolOptions().WithStderr().Input("\n")), 1);
    EXPECT_EQ(Tool({tool, Root + "missing"}, nullptr, TToolOptions().WithStderr().Input("x\n")), 1);
    EXPECT_EQ(Tool({tool}, nullptr, TToolOptions().WithStderr()), 2);
    EXPECT_EQ(ReadAll(Root + "TSMainta.xml"), before);
}
