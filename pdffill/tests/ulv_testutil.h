#pragma once
// Helpers of the form-filling tests: commands with an argument list, the fixture script,
// and a builder of small PDF files from object bodies (the temporary folder and file reads
// are the ones every PDF test uses).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pdffill/tests/pdfw_testutil.h"
#include "tests/TempFolder.h"

namespace ulvtest {

using pdfwtest::ReadFile;
using pdfwtest::SourceDir;
using pdfwtest::TempDir;

struct RunResult {
    int code = -1;
    std::string out;  // standard output and standard error together
};

// Runs a program with an argument list (no shell), capturing its output.
inline RunResult RunProgram(const std::vector<std::string>& argv) {
    RunResult r;
    int fds[2];
    if (pipe(fds) != 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline RunResult Fixture(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/python3", SourceDir() + "/pdffill/tests/ulv_fixtures.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
}

// The file's text once it holds `lines` whole lines (the document opener runs in the
// background and appends a line per document), or what it holds after 20 seconds.
inline std::string WaitForLines(const std::string& path, size_t lines) {
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        text = std::filesystem::exists(path) ? ReadFile(path) : std::string();
        if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
        usleep(10000);
    }
    return text;
}

inline void WriteFile(const std::string& path, const std::string& bytes) { WriteTestFile(path, bytes); }

// name -> "value TAB field flags", from a read-back of the fixture script ("pypdf" or "qpdfjson").
inline std::map<std::string, std::pair<std::string, long>> FieldsBy(const std::string& reader, const std::string& pdf) {
    std::map<std::string, std::pair<std::string, long>> fields;
    RunResult r = Fixture({reader, pdf});
    EXPECT_EQ(r.code, 0) << r.out;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        const size_t a = line.find('\t');
        const size_t b = line.rfind('\t');
        if (a == std::string::npos || a == b) continue;
        fields[line.substr(0, a)] = {line.substr(a + 1, b - a - 1), std::stol(line.substr(b + 1))};
    }
    return fields;
}

// A PDF file from object bodies: object i + 1 is bodies[i]; object 1 is the catalog. A body
// may hold "stream\n...\nendstream" with its /Length written by the caller.
inline std::string MakePDF(const std::vector<std::string>& bodies) {
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// A stream object body with its length.
inline std::string StreamBody(const std::string& dictEntries, const std::string& data) {
    return "<< " + dictEntries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

}  // namespace ulvtest
