#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/PathText.h"

// The cases where taking a path apart by its last '/' or last '.' goes wrong: a trailing
// separator, a dot in a folder name, a name that starts with a dot, the root itself.
TEST(PlatformPathText, PartsOfAPath) {
    struct Case {
        const char* path;
        const char* parent;
        const char* name;
        const char* ext;
    };
    const Case cases[] = {
        {"/agency/Data/QUOTE.DBF", "/agency/Data", "QUOTE.DBF", ".DBF"},
        {"/agency/Data/", "/agency/Data", "", ""},
        {"/agency.v2/QUOTE", "/agency.v2", "QUOTE", ""},
        {"QUOTE.DBF", "", "QUOTE.DBF", ".DBF"},
        {"/QUOTE.DBF", "/", "QUOTE.DBF", ".DBF"},
        {"/agency/.settings", "/agency", ".settings", ""},
        {"/agency/Quote.tar.gz", "/agency", "Quote.tar.gz", ".gz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PathParent(c.path), c.parent);
        EXPECT_EQ(PathFileName(c.path), c.name);
        EXPECT_EQ(PathExtension(c.path), c.ext);
    }
    EXPECT_EQ(PathRoot("/agency/Data"), "/");
    EXPECT_EQ(PathRoot("agency/Data"), "");
}

TEST(PlatformPathText, ExtensionIsReplacedOnTheNameOnly) {
    EXPECT_EQ(PathWithExtension("/agency.v2/QUOTE.DBF", ".MDX"), "/agency.v2/QUOTE.MDX");
    EXPECT_EQ(PathWithExtension("/agency.v2/QUOTE", ".DBT"), "/agency.v2/QUOTE.DBT");
    EXPECT_EQ(PathWithExtension("/agency/QUOTE.DBF", "mdx"), "/agency/QUOTE.mdx");
    EXPECT_EQ(PathWithExtension("/agency/QUOTE.DBF", ""), "/agency/QUOTE");
}

TEST(PlatformPathText, JoinAndNormalFormByTextAlone) {
    EXPECT_EQ(JoinPath("/agency", "Data"), "/agency/Data");
    EXPECT_EQ(JoinPath("/agency/", "Data"), "/agency/Data");
    EXPECT_EQ(JoinPath("/agency", "/elsewhere"), "/elsewhere");
    EXPECT_EQ(JoinPath("", "Data"), "Data");
    // Nothing on disk is looked at: the folders need not exist.
    EXPECT_EQ(LexicallyNormalPath("/no/such/./folder//../Data"), "/no/such/Data");
    EXPECT_EQ(LexicallyNormalPath("/no/such/folder/"), "/no/such/folder/");
    EXPECT_EQ(LexicallyNormalPath("Data/.."), ".");
    EXPECT_EQ(LexicallyNormalPath("../Data"), "../Data");
}

TEST(PlatformPathText, ComponentsInOrder) {
    using V = std::vector<std::string>;
    EXPECT_EQ(PathComponents("/agency/Data/"), (V{"/", "agency", "Data", ""}));
    EXPECT_EQ(PathComponents("agency//Data"), (V{"agency", "Data"}));
    EXPECT_EQ(PathComponents(""), V{});
}
