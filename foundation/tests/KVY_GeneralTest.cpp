/*
 * Tests environment expansion, overwrite copying, creation of the data folders and the cryptogram
 * that scrambles short texts with a key read from a key file. Each test works in a fresh
 * TTestFolder, and variables are set through TScopedEnv. The cryptogram fixture points the key
 * folder at a Data folder inside the test folder and unsets the key-file variable, so the key is
 * made or read only there. TearDown clears the key folder again.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

#include "foundation/KVY_General.h"
#include "platform/FixedFolders.h"
#include "platform/Paths.h"
#include "platform/tests/TestFolder.h"

TEST(KVYGeneral, ExpandEnvVars) {
    TTestFolder tmp;
    TScopedEnv var("TESS_T_VAR", "value");
    // TEMP is unset, so %TEMP% falls back to TempFolder(). Its trailing separator is dropped for
    // the comparison.
    TScopedEnv temp("TEMP", nullptr);
    TScopedEnv none("NOSUCHVAR_T", nullptr);
    std::string tempFolder = TempFolder();
    tempFolder.pop_back();
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"no percent", "no percent"},
        {"%TESS_T_VAR%\\x", "value\\x"},
        {"a%tess_t_var%b%TESS_T_VAR%", "avaluebvalue"},  // names ignore case
        {"%NOSUCHVAR_T%\\x", "%NOSUCHVAR_T%\\x"},
        {"50% of", "50"},
        {"100%%", "100%%"},
        {"%TEMP%\\x", tempFolder + "\\x"},
    };
    // Unknown names stay as written and "%%" is kept, but an unmatched % ends the text, as "50%
    // of" shows.
    for (const Case& c : cases) EXPECT_EQ(ExpandEnvVars(c.in), c.out) << c.in;
}

TEST(KVYGeneral, CopyFileOverwriteReplacesWholeOrNotAtAll) {
    TTestFolder tmp;
    const std::string source = tmp.Write("src/Quote.DBF", "new content");
    ::chmod(source.c_str(), 0640);
    // The source gets a known mode and an old modification time, so the checks below can tell that
    // both carried over to the target.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, source.c_str(), old, 0);
    const std::string target = tmp.Write("dst/Quote.DBF", "old");

    ASSERT_TRUE(CopyFileOverwrite(source, tmp.Path() + "DST/quote.dbf"));  // found ignoring case
    EXPECT_EQ(tmp.Read("dst/Quote.DBF"), "new content");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);

    // A missing source, a folder as the source, or a missing target folder each fail and leave the
    // target as it was.
    EXPECT_FALSE(CopyFileOverwrite(tmp.Path() + "src/missing", target));
    EXPECT_FALSE(CopyFileOverwrite(tmp.Path() + "src", target));  // a folder
    EXPECT_FALSE(CopyFileOverwrite(source, tmp.Path() + "nofolder/x"));
    EXPECT_EQ(tmp.Read("dst/Quote.DBF"), "new content");
    // Copying a file onto itself succeeds and keeps its content.
    EXPECT_TRUE(CopyFileOverwrite(source, source));
    EXPECT_EQ(tmp.Read("src/Quote.DBF"), "new content");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(tmp.Path() + "dst")) ++entries;
    EXPECT_EQ(entries, 1);  // no temporary file left behind
}

TEST(KVYGeneral, CompanyAppDataFolderIsCreated) {
    TTestFolder tmp;
    // The folder does not exist yet, so asking for the company folder must create the whole chain.
    TScopedEnv appData("TESS_APPDATA_DIR", (tmp.Path() + "not/yet/there").c_str());
    EXPECT_EQ(GetAppDataFolder(), tmp.Path() + "not/yet/there/");
    EXPECT_EQ(GetCompanyAppDataFolder(), tmp.Path() + "not/yet/there/Kelvary Software/");
    EXPECT_TRUE(DirectoryExists(tmp.Path() + "not/yet/there/Kelvary Software"));
}

namespace {

// SetUp creates the Data folder because the key file is made there on first need.
class KVYCryptogram : public testing::Test {
protected:
    void SetUp() override {
        SetCryptogramKeyFolder(tmp.Path() + "Data");
        ForceDirectories(tmp.Path() + "Data");
    }
    void TearDown() override { SetCryptogramKeyFolder(""); }
    TTestFolder tmp;
    // Unsetting the variable stops a key file named in the environment from taking precedence over
    // the folder's key.
    TScopedEnv noKeyFile{"TESS_CRYPTOGRAM_KEY_FILE", nullptr};
};

}  // namespace

TEST_F(KVYCryptogram, RoundTripsWithFreshOutputThatFitsACharacterField) {
    const std::string ssn = "123-45-6789";
    // Two scrambles of the same text differ, yet both unscramble to it.
    const std::string a = ScrambleText(ssn);
    const std::string b = ScrambleText(ssn);
    EXPECT_NE(a, b);
    for (const std::string& s : {a, b}) {
        EXPECT_LT(s.size(), 60u);
        // The output starts with the type digit '4' and stays printable ASCII under 60 characters.
        EXPECT_EQ(s[0], '4');
        for (unsigned char c : s) {
            EXPECT_GE(c, 32);
            EXPECT_LE(c, 126);
        }
        EXPECT_EQ(UnscrambleText(s), ssn);
        EXPECT_EQ(CryptogramText(s + "     ", false), ssn);  // as read back from a padded field
    }
    EXPECT_EQ(UnscrambleText(ScrambleText("Zo\u00EB")), "Zo\u00EB");
    // Empty text stays empty both ways.
    EXPECT_EQ(ScrambleText(""), "");
    EXPECT_EQ(UnscrambleText(""), "");

    // The key file was made on first need, private to its owner.
    const std::string keyFile = tmp.Path() + "Data/Cryptogram.key";
    struct stat st;
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string content = tmp.Read("Data/Cryptogram.key");
    // The file is a [Cryptogram] section with a Key line of 64 characters.
    EXPECT_EQ(content.rfind("[Cryptogram]\nKey=", 0), 0u);
    EXPECT_EQ(content.size(), std::string("[Cryptogram]\nKey=\n").size() + 64);
}

TEST_F(KVYCryptogram, RefusesForeignDamagedAndUnknownTexts) {
    const std::string scrambled = ScrambleText("123-45-6789");
    std::string damaged = scrambled;
    // Changing one character, cutting the text short, or giving garbage after the type digit must
    // each throw rather than return wrong text.
    damaged[10] = damaged[10] == 'A' ? 'B' : 'A';
    EXPECT_THROW(UnscrambleText(damaged), ECryptogramError);
    EXPECT_THROW(UnscrambleText(scrambled.substr(0, 20)), ECryptogramError);
    EXPECT_THROW(UnscrambleText("4!!!"), ECryptogramError);

    // Another agency's key (a key file that takes precedence) cannot read it.
    tmp.Write("other.key", "[Cryptogram]\nKey=" + std::string(64, 'A') + "\n");
    {
        TScopedEnv other("TESS_CRYPTOGRAM_KEY_FILE", (tmp.Path() + "other.key").c_str());
        // While the other key file is in force, the earlier text cannot be read, but new texts
        // round-trip under the other key.
        EXPECT_THROW(UnscrambleText(scrambled), ECryptogramError);
        EXPECT_EQ(UnscrambleText(ScrambleText("x")), "x");
    }
    try {
        UnscrambleText("7abcdef");
        ADD_FAILURE();
    } catch (const ECryptogramError& e) {
        EXPECT_STREQ(e.what(), "Cryptogram type 7 not supported");
    }
    try {
        // The third argument chooses the type, and an unsupported type throws with its number in
        // the message.
        CryptogramText("x", true, 1);
        ADD_FAILURE();
    } catch (const ECryptogramError& e) {
        EXPECT_STREQ(e.what(), "Cryptogram type 1 not supported");
    }
    EXPECT_THROW(CryptogramText("x", true, kCryptogramAesGcm, 65, 90), ECryptogramError);
}

TEST_F(KVYCryptogram, KeyComesFromTheAgencyFolderOnly) {
    // An existing key (another workstation made it) is used and never replaced.
    tmp.Write("Shared/CRYPTOGRAM.KEY", "[Cryptogram]\nKey=" + std::string(64, 'b') + "\n");
    // The folder is named in lower case and the file in upper case, so both are found ignoring
    // case.
    SetCryptogramKeyFolder(tmp.Path() + "shared");
    const std::string scrambled = ScrambleText("987-65-4321");
    {
        // The lower-case section and key name, together with the upper-case key letters, still
        // read the text, so all three compare ignoring case.
        TScopedEnv same("TESS_CRYPTOGRAM_KEY_FILE",
                        tmp.Write("same.key", "[cryptogram]\nkey=" + std::string(64, 'B')).c_str());
        EXPECT_EQ(UnscrambleText(scrambled), "987-65-4321");
    }
    // The existing key file is left byte for byte as it was.
    EXPECT_EQ(tmp.Read("Shared/CRYPTOGRAM.KEY"), "[Cryptogram]\nKey=" + std::string(64, 'b') + "\n");

    // A damaged key file is an error, not a reason to make a new key.
    tmp.Write("Broken/Cryptogram.key", "[Cryptogram]\nKey=12\n");
    SetCryptogramKeyFolder(tmp.Path() + "Broken");
    // A key that is too short throws, and the file is not rewritten.
    EXPECT_THROW(ScrambleText("x"), ECryptogramError);
    EXPECT_EQ(tmp.Read("Broken/Cryptogram.key"), "[Cryptogram]\nKey=12\n");

    // Unscrambling never makes a key; without a folder there is no key at all.
    ForceDirectories(tmp.Path() + "Empty");
    SetCryptogramKeyFolder(tmp.Path() + "Empty");
    // Unscrambling with an empty key folder throws and creates no key file.
    EXPECT_THROW(UnscrambleText(scrambled), ECryptogramError);
    EXPECT_FALSE(FileExists(tmp.Path() + "Empty/Cryptogram.key"));
    // With no key folder set there is no key, so scrambling throws.
    SetCryptogramKeyFolder("");
    EXPECT_THROW(ScrambleText("x"), ECryptogramError);
}
