/*
 * Checks ParseProgramCommandLine and WhyNotAFolder. ExitStatus is 0 after --help or --version, 2
 * after a refusal, with the message and then the usage on standard error, and -1 when the program
 * should go on. Values holds each option given, and Arguments holds the positional arguments when
 * they are allowed.
 */
#include "platform/ProgramOptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/tests/TestFolder.h"

namespace {

TProgramHelp Help() {
    TProgramHelp help;
    help.Name = "prog";
    help.Synopsis = "[--agency <folder>] [--quiet]";
    help.Summary = "a program";
    help.Description = "Does things.\n";
    help.Options = {{"--agency <folder>", "the agency"}, {"--quiet", "says less"}};
    help.Environment = {{"TESS_KVRATE_DIR", "the agency folder"}};
    return help;
}

// Puts "prog" in front as argv[0] and ends argv with a null pointer. The char pointers point into
// Args, which lives until the parse returns.
TProgramCommandLine Parse(std::vector<std::string> Args, bool AllowArguments = false) {
    Args.insert(Args.begin(), "prog");
    std::vector<char*> argv;
    for (std::string& a : Args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return ParseProgramCommandLine(Help(), static_cast<int>(Args.size()), argv.data(), AllowArguments);
}

}  // namespace

TEST(ProgramCommandLine, HelpVersionAndOptionsAreTakenAndAnythingElseIsRefused) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(Parse({"--help"}).ExitStatus, 0);
    const std::string help = testing::internal::GetCapturedStdout();
    // The printed help is exactly HelpText(Help()); it starts with the usage and summary lines and
    // then lists the options, the built-in --version and the environment.
    EXPECT_EQ(help, HelpText(Help()));
    EXPECT_EQ(help.rfind("Usage: prog [--agency <folder>] [--quiet]\nprog - a program\n", 0), 0u) << help;
    for (const char* said :
         {"\nOptions:\n", "  --agency <folder>  the agency\n", "  --version          show the suite's",
          "\nEnvironment:\n", "  TESS_KVRATE_DIR  the agency folder\n"})
        EXPECT_NE(help.find(said), std::string::npos) << said;

    testing::internal::CaptureStdout();
    EXPECT_EQ(Parse({"--version"}).ExitStatus, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "prog (Tessarin) " + SuiteVersion() + "\n");
    EXPECT_FALSE(SuiteVersion().empty());

    const TProgramCommandLine given = Parse({"--agency", "/a b", "--quiet"});
    EXPECT_EQ(given.ExitStatus, -1);
    EXPECT_EQ(given.Values.at("--agency"), "/a b");
    // A flag that takes no value still gets an entry, so its presence is tested with count.
    EXPECT_EQ(given.Values.count("--quiet"), 1u);
    EXPECT_EQ(Parse({"--agency=/c"}).Values.at("--agency"), "/c");

    const struct {
        std::vector<std::string> args;
        const char* said;
    } refused[] = {
        {{"--frobnicate"}, "prog: unknown option '--frobnicate'\n"},
        {{"-platform", "offscreen"}, "prog: unknown option '-platform'\n"},
        {{"--agency"}, "prog: option '--agency' needs a value\n"},
        {{"--quiet=yes"}, "prog: option '--quiet' takes no value\n"},
        {{"folder"}, "prog: unexpected argument 'folder'\n"},
    };
    for (const auto& r : refused) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(Parse(r.args).ExitStatus, 2) << r.said;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind(std::string(r.said) + "Usage: prog ", 0), 0u) << err;
    }
    // With arguments allowed, the positional ones keep their order around the options.
    const TProgramCommandLine arguments = Parse({"one", "--quiet", "two"}, true);
    EXPECT_EQ(arguments.ExitStatus, -1);
    EXPECT_EQ(arguments.Arguments, (std::vector<std::string>{"one", "two"}));
}

TEST(ProgramCommandLine, AFolderThatIsAFileIsSaidToBeOne) {
    TTestFolder dir;
    const std::string root = dir.Path();
    std::filesystem::create_directories(root + "agency");
    std::ofstream(root + "file") << "x";
    EXPECT_EQ(WhyNotAFolder(root + "agency"), "");
    EXPECT_EQ(WhyNotAFolder(root + "agency/"), "");
    // A missing path gives only "does not exist", with no word about which part is missing.
    EXPECT_EQ(WhyNotAFolder(root + "missing/Data/"), "does not exist");
    EXPECT_EQ(WhyNotAFolder(root + "file"), "is a file, not a folder");
    EXPECT_EQ(WhyNotAFolder(root + "file/"), "is a file, not a folder");
    // When a file stands partway along the path, the message names that file.
    EXPECT_EQ(WhyNotAFolder(root + "file/Data/"), "cannot exist: " + root + "file is a file, not a folder");
}
