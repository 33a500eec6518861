// ledrow-sample [--if-missing] [<agency folder> [quote count]]: makes a sample agency folder
// for the report writer, its quotes and clients saved through libDremmet.so beside this
// program. The folder defaults to the suite's KVRate folder. With --if-missing a folder that
// already holds quotes is left alone without complaint.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/FixedFolders.h"
#include "platform/Paths.h"
#include "reports/ledrow/SampleAgency.h"

int main(int argc, char** argv) {
    bool ifMissing = false;
    std::string root;
    int count = 300;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--if-missing") == 0)
            ifMissing = true;
        else if (root.empty())
            root = argv[i];
        else
            count = std::atoi(argv[i]);
    }
    if (count <= 0) {
        std::fprintf(stderr, "usage: ledrow-sample [--if-missing] [<agency folder> [quote count]]\n");
        return 2;
    }
    root = IncludeTrailingPathDelimiter(root.empty() ? KVRateFolder() : root);
    if (std::filesystem::exists(root + "Data/Quotes/Quote.DBF")) {
        if (ifMissing) return 0;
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
