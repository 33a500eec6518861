/*
 * Exercises TDynLib against a small fixture library whose full path the build supplies. Bind must
 * set every requested entry point or none of them. Loads of the same file share one handle, with a
 * per-file count that rises with each holder and falls as each one ends or calls Free.
 */
#include <gtest/gtest.h>

#include "platform/DynLib.h"
#include "platform/Paths.h"
#include "platform/tests/TestFolder.h"

namespace {

using TAdd = int (*)(int, int);
using TTwice = int (*)(int);
// TESS_TEST_DYNLIB is a macro the build defines; it must hold the fixture library's full path.
const std::string kLibrary = TESS_TEST_DYNLIB;

}  // namespace

TEST(PlatformDynLib, BindsAllOrNothing) {
    TDynLib lib;
    ASSERT_TRUE(lib.Load(ExtractFileName(kLibrary), ExtractFilePath(kLibrary))) << lib.LastError();
    TAdd add = nullptr;
    TTwice twice = nullptr;
    std::string failed;
    // The first name exists and the second does not. Bind reports the missing name and leaves add
    // null, so nothing is half bound.
    EXPECT_FALSE(lib.Bind({{"TessFixtureAdd", ProcTarget(add)}, {"NoSuchEntry", ProcTarget(twice)}}, &failed));
    EXPECT_EQ(failed, "NoSuchEntry");
    EXPECT_EQ(add, nullptr);  // nothing bound
    ASSERT_TRUE(lib.Bind({{"TessFixtureAdd", ProcTarget(add)}, {"TessFixtureTwice", ProcTarget(twice)}}, &failed));
    EXPECT_EQ(add(2, 3), 5);
    EXPECT_EQ(twice(21), 42);
}

TEST(PlatformDynLib, SharedAndCountedPerFile) {
    // Points the program folder at the fixture's folder, so a Load given only a file name finds
    // the library there.
    TScopedEnv programDir("TESS_PROGRAM_DIR", ExtractFilePath(kLibrary).c_str());
    {
        TDynLib first;
        ASSERT_TRUE(first.Load(ExtractFileName(kLibrary)));  // from the program's folder
        EXPECT_EQ(first.FilePath(), kLibrary);
        {
            TDynLib second;
            ASSERT_TRUE(second.Load(ExtractFileName(kLibrary)));
            // Both objects hold the same file, so the count is 2 and both resolve the same symbol
            // address.
            EXPECT_EQ(TDynLib::LoadCount(kLibrary), 2);
            EXPECT_EQ(first.Proc("TessFixtureAdd"), second.Proc("TessFixtureAdd"));
        }
        EXPECT_EQ(TDynLib::LoadCount(kLibrary), 1);
        EXPECT_NE(first.Proc("TessFixtureAdd"), nullptr);
        first.Free();
        EXPECT_FALSE(first.IsLoaded());
        EXPECT_EQ(TDynLib::LoadCount(kLibrary), 0);
    }
    TDynLib missing;
    EXPECT_FALSE(missing.Load("libNoSuchLibrary.so"));
    EXPECT_NE(missing.LastError().find("Unable to load"), std::string::npos);
    // A failed load leaves no count behind under the path it would have had.
    EXPECT_EQ(TDynLib::LoadCount(ExtractFilePath(kLibrary) + "libNoSuchLibrary.so"), 0);
    // Binding on an object that never loaded fails.
    EXPECT_FALSE(missing.Bind({{"TessFixtureAdd", nullptr}}));
}
