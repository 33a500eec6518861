// ledrow-sample [--if-missing] [<agency folder> [quote count]]: makes a sample agency folder
// for trying the suite, its quotes and clients saved through libDremmet.so beside this
// program. The folder defaults to the suite's agency folder. With --if-missing a folder that
// already holds quotes is left alone without complaint.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/FixedFolders.h"
#include "platform/Paths.h"
#include "reports/ledrow/SampleAgency.h"

namespace {

const char* const kUsage =
    "usage: ledrow-sample [--if-missing] [<agency folder> [quote count]]\n"
    "Makes a sample agency: the start-up files of ledrow, gostrel and fenwark, clients with\n"
    "their quotes (300 unless a count is given) under <agency folder>/Data/, and a small data\n"
    "folder of the older auto program for fenwark. The agency folder defaults to\n"
    "$TESS_KVRATE_DIR, else $XDG_DATA_HOME/tessarin/KVRate/.\n"
    "  --if-missing  leave a folder that already holds quotes as it is\n"
    "  --help        show this text\n";

int Usage(FILE* To, int Status) {
    std::fputs(kUsage, To);
    return Status;
}

// A whole positive decimal number, else 0.
int ParseCount(const char* Text) {
    if (!*Text) return 0;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(Text, &end, 10);
    if (errno != 0 || *end != '\0' || value <= 0 || value > INT_MAX) return 0;
    return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
    bool ifMissing = false;
    std::string root;
    int count = 300;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return Usage(stdout, 0);
        if (arg == "--if-missing") {
            ifMissing = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "ledrow-sample: unknown option %s\n", arg.c_str());
            return Usage(stderr, 2);
        } else if (positional == 0) {
            root = arg;
            ++positional;
        } else if (positional == 1) {
            count = ParseCount(argv[i]);
            if (count <= 0) {
                std::fprintf(stderr, "ledrow-sample: the quote count must be a whole number above 0, not %s\n",
                             argv[i]);
                return Usage(stderr, 2);
            }
            ++positional;
        } else {
            std::fprintf(stderr, "ledrow-sample: too many arguments\n");
            return Usage(stderr, 2);
        }
    }
    root = IncludeTrailingPathDelimiter(root.empty() ? KVRateFolder() : root);
    if (std::filesystem::exists(LocatePath(root + "Data/Quotes/Quote.DBF"))) {
        if (ifMissing) return 0;
        std::fprintf(stderr, "%sData/Quotes already holds a quote table; nothing was changed.\n", root.c_str());
        return 1;
    }
    std::string error;
    TSampleAgencyResult made;
    if (!MakeSampleAgency(root, ProgramFolder(), count, made, error)) {
        std::fprintf(stderr, "The sample agency could not be made in %s: %s\n", root.c_str(), error.c_str());
        return 1;
    }
    std::printf("Made a sample agency with %d quotes of %d clients in %sData/\n", made.Quotes, made.Clients,
                root.c_str());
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
