#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/NumberedCopies.h"
#include "platform/tests/TestFolder.h"

namespace fs = std::filesystem;

namespace {

// What stands in the folder before the next copy is named.
struct TCase {
    const char* Name;
    std::vector<std::string> Folders;
    std::vector<std::pair<std::string, std::string>> Links;  // name, target
    std::vector<std::string> Files;
    const char* Next;
    std::vector<std::string> Copies;  // the real copies, lowest first
};

}  // namespace

// One rule for every numbered copy: the stem when no copy is there, else one above the
// highest number present. A removed copy's number is never taken again, the stem is never made
// again once later copies exist, and only real folders count as copies (a link or a file named
// like one is none, though its number is passed over so that the next name is free).
TEST(NumberedCopies, NextNameIsOneAboveTheHighestCopyPresent) {
    const std::vector<TCase> cases = {
        {"none", {}, {}, {}, "Copy", {}},
        {"base only", {"Copy"}, {}, {}, "Copy_2", {"Copy"}},
        {"base removed by hand, later ones kept", {"Copy_2", "Copy_3"}, {}, {}, "Copy_4", {"Copy_2", "Copy_3"}},
        {"gap below the highest", {"Copy", "Copy_3"}, {}, {}, "Copy_4", {"Copy", "Copy_3"}},
        {"letter case ignored", {"copy", "COPY_7"}, {}, {}, "Copy_8", {"copy", "COPY_7"}},
        {"not copies' names", {"Copy_07", "Copy_1", "Copy_x", "Copy_2.partial", "Copies"}, {}, {}, "Copy", {}},
        {"link named like a copy is none", {"Copy"}, {{"Copy_9", "Elsewhere"}}, {}, "Copy_10", {"Copy"}},
        {"link named like the base is none", {}, {{"Copy", "Elsewhere"}}, {}, "Copy_2", {}},
        {"file named like a copy is none", {}, {}, {"Copy"}, "Copy_2", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestFolder tmp;
        const std::string folder = tmp.Path() + "Data/";
        fs::create_directories(folder + "Elsewhere");
        for (const std::string& f : c.Folders) fs::create_directory(folder + f);
        for (const auto& [name, target] : c.Links) fs::create_directory_symlink(folder + target, folder + name);
        for (const std::string& f : c.Files) tmp.Write("Data/" + f, "x");
        std::string error;
        EXPECT_EQ(NextNumberedCopyName(folder, "Copy", &error), c.Next);
        std::vector<TNumberedCopy> copies;
        ASSERT_TRUE(ListNumberedCopies(folder, "Copy", &copies, &error)) << error;
        std::vector<std::string> names;
        for (const TNumberedCopy& copy : copies) names.push_back(copy.Name);
        EXPECT_EQ(names, c.Copies);
    }
}

TEST(NumberedCopies, AMissingFolderHoldsNoneAndAnUnreadableOneSaysWhy) {
    TTestFolder tmp;
    std::string error;
    EXPECT_EQ(NextNumberedCopyName(tmp.Path() + "Missing/", "Copy", &error), "Copy");
    tmp.Write("File", "x");
    EXPECT_EQ(NextNumberedCopyName(tmp.Path() + "File/", "Copy", &error), "");
    EXPECT_NE(error, "");
}
