/*
 * Builds a JSON description of test record files and has a Python script write the binary files
 * from it. WriteFiles assembles the JSON by hand, quoting each text through JsonString. It saves
 * the request in the work folder, runs the script on it, and fails the test when the run fails.
 */
#include "conversion/tests/QuenbyFixture.h"

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>
#include "tests/support/RunTool.h"

namespace quenbytest {

namespace {
std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);  // UTF-8 passes through; json.load decodes it
        }
    }
    return out + "\"";
}
}  // namespace

void WriteFiles(const std::vector<TRecordFile>& Files, const std::string& WorkFolder) {
    std::string json = "{\"files\": [";
    for (size_t i = 0; i < Files.size(); ++i) {
        const auto& f = Files[i];
        if (i) json += ",";
        // Record numbers become string keys under "records", since JSON object keys are strings.
        // Each field becomes a triple of offset, kind letter and value.
        json += "{\"path\": " + JsonString(f.Path) + ", \"size\": " + std::to_string(f.Size) +
                ", \"count\": " + std::to_string(f.Count) + ", \"tail\": " + std::to_string(f.Tail) +
                ", \"records\": {";
        bool firstRec = true;
        for (const auto& [n, fields] : f.Records) {
            if (!firstRec) json += ",";
            firstRec = false;
            json += "\"" + std::to_string(n) + "\": [";
            for (size_t k = 0; k < fields.size(); ++k) {
                const auto& fd = fields[k];
                if (k) json += ",";
                json += "[" + std::to_string(fd.Offset) + ", \"" + std::string(1, fd.Kind) + "\", ";
                // Only kind 'h' holds an int in the variant. Both 's' and 'c' hold text and are
                // quoted.
                if (fd.Kind == 'h')
                    json += std::to_string(std::get<int>(fd.Value));
                else
                    json += JsonString(std::get<std::string>(fd.Value));
                json += "]";
            }
            json += "]";
        }
        json += "}}";
    }
    json += "]}";
    const std::string request = WorkFolder + "/quenby_fixture.json";
    std::ofstream(request, std::ios::binary) << json;
    const TToolRun run =
        RunTool({"/usr/bin/python3", std::string(TESS_SOURCE_DIR) + "/conversion/tests/quenby_fixture.py", request},
                TToolOptions().WithStderr());
    // A failed run fails the test and prints the script's output. As an ASSERT in a void function,
    // it returns only from WriteFiles, so the calling test goes on.
    ASSERT_TRUE(run.Ok()) << run.Output;
}

}  // namespace quenbytest
