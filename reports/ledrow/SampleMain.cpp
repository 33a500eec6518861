// ledrow-sample [--if-missing] <agency folder> [quote count]: makes a sample agency folder
// for trying the suite, its quotes and clients saved through libDremmet.so beside this
// program. Without a folder it only says how it is used; --if-missing alone makes the sample
// in the suite's agency folder when that holds no quotes yet (as scripts/run.sh asks).
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/FixedFolders.h"
#include "platform/Paths.h"
#include "platform/ProgramOptions.h"
#include "reports/ledrow/SampleAgency.h"

namespace {

// SampleHelp is the one description of the program: the command-line parser checks options against
// it, and HelpText and UsageText print from it. Its environment list comes from FolderEnvironment,
// the same list that says where the suite's agency folder is.
TProgramHelp SampleHelp() {
    TProgramHelp help;
    help.Name = "ledrow-sample";
    help.Synopsis = "[--if-missing] <agency folder> [quote count]";
    help.Summary = "makes a sample agency for trying the Tessarin agency suite";
    help.Description =
        "Makes a sample agency in <agency folder>: the start-up files of ledrow, gostrel and fenwark,\n"
        "clients with their quotes (300 unless a count is given) under <agency folder>/Data/, and a\n"
        "small data folder of the older auto program for fenwark. A folder that already holds quotes\n"
        "is left as it is.\n"
        "\n"
        "Without a folder it makes nothing and shows this text; with --if-missing and no folder it\n"
        "makes the sample in the suite's agency folder ($TESS_KVRATE_DIR, else\n"
        "$XDG_DATA_HOME/tessarin/KVRate/) unless that already holds quotes; an empty <agency folder>\n"
        "(\"\") names that folder too. Try the suite on the sample with TESS_KVRATE_DIR=<agency folder>.\n";
    help.Options = {{"--if-missing",
                     "leave a folder that already holds quotes as it is, without complaint; "
                     "alone, use the suite's agency folder"}};
    help.Environment = FolderEnvironment();
    return help;
}

// A whole positive decimal number, else 0.
int ParseCount(const char* Text) {
    // An empty text is refused here. Examples: "12" gives 12; "12x" stops at 'x', so end does not
    // point at the terminator and the result is 0; "-5" and "0" give 0; a number beyond INT_MAX,
    // or one strtol reports as out of range, gives 0.
    if (!*Text) return 0;
    // errno is cleared first, so an ERANGE seen below can only come from this strtol call.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(Text, &end, 10);
    if (errno != 0 || *end != '\0' || value <= 0 || value > INT_MAX) return 0;
    return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
    const TProgramHelp help = SampleHelp();
    const TProgramCommandLine line = ParseProgramCommandLine(help, argc, argv, true);
    // A non-negative ExitStatus means the parser has already ended the run, as with --help or a
    // bad option, and its status is returned unchanged.
    if (line.ExitStatus >= 0) return line.ExitStatus;
    const bool ifMissing = line.Values.count("--if-missing") > 0;
    if (line.Arguments.empty() && !ifMissing) {
        // Nothing named: a sample made in the suite's own agency folder unasked could be taken
        // for the agency's data.
        std::fputs(HelpText(help).c_str(), stderr);
        // Status 2 marks a wrong command line here and below; status 1 marks a folder that cannot
        // be used or a sample that could not be made.
        return 2;
    }
    if (line.Arguments.size() > 2) {
        std::fprintf(stderr, "ledrow-sample: too many arguments\n%sTry 'ledrow-sample --help' for more.\n",
                     UsageText(help).c_str());
        return 2;
    }
    // An empty first argument ("") and no argument both lead to the suite's own agency folder at
    // the next step.
    std::string root = line.Arguments.empty() ? std::string() : line.Arguments[0];
    int count = 300;
    if (line.Arguments.size() == 2) {
        count = ParseCount(line.Arguments[1].c_str());
        if (count <= 0) {
            std::fprintf(stderr, "ledrow-sample: the quote count must be a whole number above 0, not %s\n%s",
                         line.Arguments[1].c_str(), UsageText(help).c_str());
            return 2;
        }
    }
    // A trailing delimiter is added so that the later concatenations such as root +
    // "Data/Quotes/Quote.DBF" form paths inside the folder.
    root = IncludeTrailingPathDelimiter(root.empty() ? KVRateFolder() : root);
    // A folder that does not exist yet is accepted, and the sample makes it. Any other reason,
    // such as a path naming a file, stops the run before anything is written.
    if (const std::string why = WhyNotAFolder(root); !why.empty() && why != "does not exist") {
        std::fprintf(stderr, "ledrow-sample: the agency folder %s %s; nothing was made.\n", root.c_str(), why.c_str());
        return 1;
    }
    if (PathExists(LocatePath(root + "Data/Quotes/Quote.DBF"))) {
        // With --if-missing, an existing quote table is a success (status 0), so a script can run
        // this on every start without an error.
        if (ifMissing) return 0;
        std::fprintf(stderr, "%sData/Quotes already holds a quote table; nothing was changed.\n", root.c_str());
        return 1;
    }
    std::string error;
    TSampleAgencyResult made;
    // The library folder is the folder of this program, where libDremmet.so is expected to lie.
    if (!MakeSampleAgency(root, ProgramFolder(), count, made, error)) {
        std::fprintf(stderr, "The sample agency could not be made in %s: %s\n", root.c_str(), error.c_str());
        return 1;
    }
    std::printf("Made a sample agency with %d quotes of %d clients in %sData/\n", made.Quotes, made.Clients,
                root.c_str());
    // There are three outcomes. True: the settings file now names the new folder. False with an
    // empty error: the file names another folder, which is left as it is and only reported. False
    // with an error: status 1, even though the sample itself was made.
    if (PointConversionAt(made.OldAutoFolder, error)) {
        std::printf("The older auto program's data for fenwark is in %s\n", made.OldAutoFolder.c_str());
    } else if (error.empty()) {
        std::printf(
            "The older auto program's data for fenwark is in %s; %sTessarin.Ini names another folder, "
            "so fenwark reads that one.\n",
            made.OldAutoFolder.c_str(), WindowsFolder().c_str());
    } else {
        std::fprintf(stderr, "fenwark was not pointed at %s: %s\n", made.OldAutoFolder.c_str(), error.c_str());
        return 1;
    }
    return 0;
}
