// Feeds arbitrary bytes to the backup archive reader as a file: its entry names, the check
// of those names, a password test on the first entry and a whole extraction into a scratch
// folder. Every outcome but a clean result or the archiver's own error (a crash, a hang, a
// leak, another exception, a file written outside the scratch folder) is a finding.
#include "backup/kvyZipArchive.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A few valid archives, made by the suite's own writer: plain and with a password, with
// folders, an empty file and names in several letter cases.
void WriteSeeds(const std::string& Folder) {
    const fs::path source = fs::temp_directory_path() / ("zipfuzz-src-" + std::to_string(::getpid()));
    fs::create_directories(source / "Data" / "Quotes");
    std::ofstream(source / "Data" / "Client.DBF", std::ios::binary) << std::string(300, 'c');
    std::ofstream(source / "Data" / "Quotes" / "quote.xml", std::ios::binary) << "<Quote id=\"1\"/>";
    std::ofstream(source / "Data" / "empty.txt", std::ios::binary);
    std::ofstream(source / "TSMainta.xml", std::ios::binary) << "<Maint><Capacity>3</Capacity></Maint>";
    fs::create_directories(Folder);
    CreateZipFromFolder(Folder + "/plain.zip", source.string(), "", 6);
    CreateZipFromFolder(Folder + "/secret.zip", source.string(), "secret", 9);
    CreateZipFromFolder(Folder + "/stored.zip", (source / "Data" / "Quotes").string(), "", 1);
    fs::remove_all(source);
}

struct TScratch {
    TScratch() {
        const std::string base = (fs::temp_directory_path() / ("zipfuzz-" + std::to_string(::getpid()))).string();
        Archive = base + ".zip";
        Root = base + "-out";
        Target = Root + "/in";
    }
    std::string Archive, Root, Target;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const TScratch scratch = [] {
        if (const char* seeds = std::getenv("ZIP_FUZZ_SEEDS"); seeds && *seeds) WriteSeeds(seeds);
        return TScratch();
    }();
    {
        std::ofstream out(scratch.Archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        TZipReader zip(scratch.Archive);
        const std::vector<std::string> names = zip.EntryNames();
        if (static_cast<int64_t>(names.size()) != zip.EntryCount()) std::abort();
        for (const std::string& name : names) (void)zip.HasEntry(name);
        zip.CheckEntryNames();
        if (!names.empty()) {
            (void)zip.EntryOpensWith(names.front(), "secret");
            (void)zip.EntryOpensWith(names.front(), "");
        }
        zip.ExtractAll(scratch.Target, "secret");
    } catch (const EZipArchiveError&) {}
    // Nothing may land beside the target folder.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(scratch.Root, ec))
        if (e.path().filename() != "in") std::abort();
    fs::remove_all(scratch.Root, ec);
    return 0;
}
