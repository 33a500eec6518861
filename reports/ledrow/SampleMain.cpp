// ledrow-sample <agency folder> [quote count]: makes a sample agency folder for the report
// writer, its quotes and clients saved through libDremmet.so beside this program.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/FixedFolders.h"
#include "platform/Paths.h"
#include "reports/ledrow/SampleAgency.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ledrow-sample <agency folder> [quote count]\n");
        return 2;
    }
    const std::string root = IncludeTrailingPathDelimiter(argv[1]);
    const int count = argc > 2 ? std::atoi(argv[2]) : 300;
    if (std::filesystem::exists(root + "Data/Quotes/Quote.DBF")) {
        std::fprintf(stderr, "%sData/Quotes already holds a quote table; nothing was changed.\n", root.c_str());
        return 1;
    }
    std::string error;
    if (!MakeSampleAgency(root, ProgramFolder(), count, error)) {
        std::fprintf(stderr, "The sample agency could not be made: %s\n", error.c_str());
        return 1;
    }
    std::printf("Made a sample agency with %d quotes in %sData/\n", count, root.c_str());
    return 0;
}
