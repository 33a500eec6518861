/*
 * Tests the numeric-text and rounding helpers, XML date conversion, the fixed folders taken from
 * environment variables, and EnsureFolderOf's ask, create and warn steps. TEnvOverride sets a
 * variable for one scope and restores or removes it on exit, so folder tests do not leak into each
 * other. The folder tests work in a fresh temporary folder and route message boxes to a
 * TRecordingMessageService. Its scripted answers decide each confirmation, and its entries record
 * each box shown.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/HelperRoutines.h"
#include "foundation/tests/FoundationTestUtil.h"
#include "platform/MessageService.h"
#include "tests/TempFolder.h"

namespace fs = std::filesystem;
using foundationtest::ErrorOf;

// Only digits, at most one dot and a leading minus pass, so a lone minus and ".5" count. Blanks, a
// plus sign, exponents and commas do not.
TEST(HelperRoutines, NumericText) {
    struct {
        const char* text;
        bool numeric;
    } cases[] = {
        {"-12.5", true}, {"0", true},   {"123", true},  {".5", true},   {"-", true},   {"1-2", false}, {"1.2.3", false},
        {"", false},     {" 1", false}, {"1e5", false}, {"--1", false}, {"+1", false}, {"1,5", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsNumericString(c.text), c.numeric) << c.text;
}

// 2.49995 rounds to 3 but 2.4998 to 2, so a value just below a half can still round up. Results
// beyond 32 bits fit the 64-bit return.
TEST(HelperRoutines, RoundsHalvesAwayFromZero) {
    struct {
        double value;
        int64_t rounded;
    } cases[] = {
        {-2.5, -3},
        {2.5, 3},
        {2.49995, 3},
        {2.4998, 2},
        {0.5, 1},
        {-0.5, -1},
        {1.5, 2},
        {3.5, 4},
        {-2.49, -2},
        {0.0, 0},
        {1234567.5, 1234568},
        {-4e9 - 0.5, -4000000001},
    };
    for (const auto& c : cases) EXPECT_EQ(RoundHalfAwayFromZero(c.value), c.rounded) << c.value;
}

TEST(HelperRoutines, XMLDates) {
    std::string y, m, d;
    // Only the date part before T is split.
    SplitXMLDate("2024-03-05T10:00:00", &y, &m, &d);
    EXPECT_EQ(y + "|" + m + "|" + d, "2024|03|05");
    EXPECT_EQ(XMLDateToDisplayDate("2024-03-05"), "03/05/2024");
    EXPECT_EQ(XMLDateToDisplayDate("1999-12-31T23:59:59-05:00"), "12/31/1999");
    // The error names the text. A ten-character text with the wrong layout is a format error;
    // empty text or a time after a blank is a length error.
    struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"2024/03/05", "Invalid XML Date format for 2024/03/05"},
        {"2024-03-5", "Invalid XML Date length for 2024-03-5"},
        {"", "Invalid XML Date length for "},
        {"2024-03-05 10:00", "Invalid XML Date length for 2024-03-05 10:00"},
        {"20240305T1", "Invalid XML Date format for 20240305T1"},
    };
    for (const auto& b : bad) EXPECT_EQ(ErrorOf([&] { XMLDateToDisplayDate(b.text); }), b.error) << b.text;
}

namespace {
// Points an environment variable elsewhere for one scope.
class TEnvOverride {
public:
    // The old value is kept only when the variable was set, so the destructor knows whether to
    // restore it or unset it.
    TEnvOverride(const char* Name, const std::string& Value) : FName(Name) {
        if (const char* old = std::getenv(Name)) {
            FOld = old;
            FHad = true;
        }
        ::setenv(Name, Value.c_str(), 1);
    }
    ~TEnvOverride() {
        if (FHad)
            ::setenv(FName, FOld.c_str(), 1);
        else
            ::unsetenv(FName);
    }

private:
    const char* FName;
    std::string FOld;
    bool FHad = false;
};
}  // namespace

TEST(HelperRoutines, FixedFolders) {
    TTestTempFolder tmp("helpers.");
    {
        TEnvOverride windows("TESS_WINDOWS_DIR", tmp.Path() + "/win");
        // The answer gains a trailing '/', and the override ends with this block.
        EXPECT_EQ(GetWindowsFolder(), tmp.Path() + "/win/");
    }
    // The temporary folder is answered through its links.
    fs::create_directories(tmp.Path() + "/real");
    fs::create_directory_symlink(tmp.Path() + "/real", tmp.Path() + "/link");
    const std::string real = fs::canonical(tmp.Path() + "/real").string() + "/";
    // The path runs through a link and a ".." step, so the answer must be the canonical real
    // folder.
    TEnvOverride temp("TESS_TEMP_DIR", tmp.Path() + "/link/../link");
    EXPECT_EQ(GetTempFolderOr("/fallback"), real);
}

TEST(HelperRoutines, EnsureFolderOfAsksCreatesAndWarns) {
    TTestTempFolder tmp("helpers.");
    TRecordingMessageService boxes;
    SetMessageService(&boxes);
    const std::string base = tmp.Path() + "/";

    // A file whose folder exists returns true without asking.
    EXPECT_TRUE(EnsureFolderOf(base + "file.txt", false));  // the folder exists: no question
    EXPECT_TRUE(boxes.entries.empty());

    // A file's folder: declined, then accepted.
    boxes.answers = {false};
    // Declining the question returns false and creates nothing.
    EXPECT_FALSE(EnsureFolderOf(base + "a/b/report.txt", false));
    EXPECT_FALSE(fs::exists(base + "a"));
    ASSERT_EQ(boxes.entries.size(), 1u);
    EXPECT_EQ(boxes.entries[0].kind, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(boxes.entries[0].text, "Directory " + base + "a/b/ does not exist. Create it?");
    boxes.answers = {true};
    EXPECT_TRUE(EnsureFolderOf(base + "a/b/report.txt", false));
    EXPECT_TRUE(fs::is_directory(base + "a/b"));
    // Only the folders are made, never the file.
    EXPECT_FALSE(fs::exists(base + "a/b/report.txt"));

    // A name without "." is a folder; a dotted folder higher up does not make it a file.
    boxes.entries.clear();
    // No answer is scripted and no box is recorded, so this path is created without asking.
    EXPECT_TRUE(EnsureFolderOf(base + "v1.2/Backups", true));
    EXPECT_TRUE(fs::is_directory(base + "v1.2/Backups"));
    EXPECT_TRUE(boxes.entries.empty());

    // A folder that cannot be made: a file stands in its way.
    std::ofstream(base + "blocker") << "x";
    boxes.answers = {true};
    // The confirmation is accepted, but the file "blocker" makes creation fail, which adds a
    // warning box.
    EXPECT_FALSE(EnsureFolderOf(base + "blocker/sub/", false));
    ASSERT_EQ(boxes.entries.size(), 2u);
    EXPECT_EQ(boxes.entries[1].kind, TMsgDlgType::mtWarning);
    EXPECT_EQ(boxes.entries[1].text, "Directory " + base + "blocker/sub/ could not be created.");
    // With true as the second argument the failing call adds no box, so the count stays at two.
    EXPECT_FALSE(EnsureFolderOf(base + "blocker/sub/", true));
    EXPECT_EQ(boxes.entries.size(), 2u);
    // Unsetting keeps later code from reaching the recorder, which dies with this test.
    SetMessageService(nullptr);
}
