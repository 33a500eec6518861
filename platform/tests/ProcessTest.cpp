/*
 * Checks that StartProcess hands its arguments to the program exactly as given and runs it in the
 * given working folder. Also checks that a program that cannot be found is reported with ENOENT,
 * that OpenDocument runs the opener named in TESS_OPEN_COMMAND, and that SplitCommandLine follows
 * Windows quoting. The recorder script writes each argument it gets on its own line, and its
 * working folder to a ".pwd" file.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

#include "platform/FixedFolders.h"
#include "platform/Process.h"
#include "platform/tests/TestFolder.h"

namespace {

const std::vector<std::string> kAwkwardArgs = {"two words", "$(touch pwned)", "a;b|c&d > e", "*", "'single' \"double\"",
                                               "",          "back\\slash"};

std::string Lines(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) text += arg + "\n";
    return text;
}

}  // namespace

TEST(PlatformProcess, ArgumentsReachTheProgramUntouched) {
    TTestFolder tmp;
    const std::string out = tmp.Path() + "args.txt";
    const std::string script = WriteRecorderScript(tmp, "bin/record.sh", out);
    const TProcessResult result = StartProcess(script, kAwkwardArgs, tmp.Path() + "KVRATE_DIR", true);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(tmp.Read("args.txt"), Lines(kAwkwardArgs));
    EXPECT_EQ(tmp.Read("args.txt.pwd"), tmp.Path() + "KVRATE_DIR\n");
    EXPECT_EQ(::access((tmp.Path() + "KVRATE_DIR/pwned").c_str(), F_OK), -1);

    // The failure is the same whether the program is given by full path or by a name looked up on
    // PATH.
    const TProcessResult missing = StartProcess(tmp.Path() + "no-such-program", {});
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.errorCode, ENOENT);
    EXPECT_EQ(StartProcess("no-such-program-on-path", {}).errorCode, ENOENT);
}

TEST(PlatformProcess, OpenDocumentUsesTheConfiguredOpener) {
    TTestFolder tmp;
    const std::string out = tmp.Path() + "opened.txt";
    const std::string opener = WriteRecorderScript(tmp, "opener.sh", out);
    TScopedEnv env("TESS_OPEN_COMMAND", opener.c_str());
    const std::string document = tmp.Write("My Report; $(x).txt", "data");
    const TProcessResult result = OpenDocument(document);
    ASSERT_TRUE(result.started) << result.error;
    ASSERT_TRUE(WaitForFile(out));
    EXPECT_EQ(tmp.Read("opened.txt"), document + "\n");
}

TEST(PlatformProcess, SplitsWindowsParameterStrings) {
    struct Case {
        const char* in;
        std::vector<std::string> out;
    } cases[] = {
        {"", {}},
        {"  /Automation  OpenQuote(12)  ", {"/Automation", "OpenQuote(12)"}},
        {"\"C:\\Program Files\\x.txt\" -q", {"C:\\Program Files\\x.txt", "-q"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"say \"\"hi\"\"\" \"\"", {"say \"hi\"", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.in), c.out) << c.in;
}
