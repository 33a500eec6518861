#pragma once
// Starting other programs and opening documents. Arguments always go as a list to the new
// process (posix_spawn); no shell ever reads them.
#include <string>
#include <vector>
#include <sys/types.h>

struct TProcessResult {
    bool started = false;
    pid_t pid = -1;
    int errorCode = 0;  // errno of the failed start
    int exitCode = -1;  // when waited for: the exit status, or 128 + signal
    std::string error;  // readable reason of a failure
};

// Starts program with args (argv[1]...). A program name without '/' is searched on PATH.
// workDir, when not empty, is the child's working folder. With wait the call returns when
// the program has ended; otherwise the child is reaped in the background.
TProcessResult StartProcess(const std::string& program, const std::vector<std::string>& args,
                            const std::string& workDir = std::string(), bool wait = false);

// Reaps the children started without waiting that have ended since (so none is left a
// zombie); answers how many of them still run. A program that starts others and keeps
// running calls it now and then until it answers 0.
size_t ReapStartedProcesses();

// Opens a document (or folder, or URL) with the desktop's opener: the program named in
// TESS_OPEN_COMMAND when set, else xdg-open; the document is its one argument.
TProcessResult OpenDocument(const std::string& document, bool wait = false);

// Splits a Windows-style parameter string into arguments: blanks separate, double quotes
// group (and are removed), "" inside quotes gives one quote; backslashes are literal.
std::vector<std::string> SplitCommandLine(const std::string& parameters);
