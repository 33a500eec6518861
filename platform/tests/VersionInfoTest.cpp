#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/FixedFolders.h"
#include "platform/VersionInfo.h"
#include "platform/tests/TestFolder.h"
#include "tests/support/RunTool.h"

TEST(PlatformVersionInfo, ReadsTheBlockOfThisProgram) {
    const std::string self = ProgramFile();
    EXPECT_EQ(ReadVersionString(self, "CompanyName"), "Kelvary Software");
    EXPECT_EQ(ReadVersionString(self, "ProductName"), "Tessarin");
    EXPECT_EQ(ReadVersionString(self, "FileVersion"), "1.0.0.0");
    EXPECT_EQ(ReadVersionString(self, "ProductVersion"), "1.0.0");
    EXPECT_EQ(ReadVersionString(self, "NoSuchKey"), "");
    EXPECT_EQ(ReadVersionString(self, ""), "");

    // An independent reader sees the same section.
    const TToolRun run = RunTool({"readelf", "-p", ".tessver", self});
    ASSERT_TRUE(run.Ok()) << run.Output;
    const std::string& dump = run.Output;
    EXPECT_NE(dump.find("Kelvary Software"), std::string::npos) << dump;
    EXPECT_NE(dump.find("1.0.0.0"), std::string::npos);
}

TEST(PlatformVersionInfo, EmptyForForeignDamagedOrMissingFiles) {
    TTestFolder tmp;
    std::ifstream in(ProgramFile(), std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(image.size(), 4096u);

    // Cut one byte short of the end of the section names' entry in the section table, wherever
    // the linker put the table and that entry.
    uint64_t tableOffset = 0;
    uint16_t entrySize = 0, namesIndex = 0;
    std::memcpy(&tableOffset, image.data() + 40, 8);
    std::memcpy(&entrySize, image.data() + 58, 2);
    std::memcpy(&namesIndex, image.data() + 62, 2);
    const size_t namesEnd = tableOffset + size_t(entrySize) * (namesIndex + 1u);
    ASSERT_LE(namesEnd, image.size());

    std::vector<std::string> files = {"/bin/sh", tmp.Path(), tmp.Path() + "missing"};
    for (size_t length : {size_t(0), size_t(4), size_t(63), size_t(64), size_t(4096), image.size() / 2, namesEnd - 1})
        files.push_back(tmp.Write("cut" + std::to_string(length), image.substr(0, length)));
    std::string garbage;
    for (int i = 0; i < 100000; ++i) garbage += static_cast<char>((i * 7919 + 13) % 256);
    files.push_back(tmp.Write("garbage", garbage));
    // A valid header whose section table points far outside the file, and one whose table
    // claims every section has an enormous size.
    std::string farTable = image;
    for (int i = 0; i < 8; ++i) farTable[40 + i] = static_cast<char>(0x7F);
    files.push_back(tmp.Write("fartable", farTable));
    std::string hugeNames = image.substr(0, 64);
    hugeNames.replace(40, 8, std::string("\x40\0\0\0\0\0\0\0", 8));  // table right after the header
    hugeNames.replace(58, 6, std::string("\x40\0\x02\0\x01\0", 6));  // 64-byte entries, 2 of them, names in 1
    std::string entry(64, '\xFF');
    hugeNames += entry + entry;
    files.push_back(tmp.Write("hugenames", hugeNames));

    for (const std::string& file : files) EXPECT_EQ(ReadVersionString(file, "FileVersion"), "") << file;
}
