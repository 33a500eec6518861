#pragma once
// Running a program of the suite's own while a window waits for it.
#include <string>
#include <vector>

// How a program of the suite's own ran: started, its exit status and what it wrote to its
// standard error.
struct TOwnProgramRun {
    bool Started = false;
    std::string StartError;
    bool Normal = false;  // ended by itself (not by a signal)
    int ExitCode = -1;
    std::string Said;  // its standard error, as written
};

// Runs the suite's own program Name (from the folder this program was started from, never a
// path from a setting or the agency folder) with Args, and waits for it in an event loop, so that
// the window that asked keeps being drawn.
TOwnProgramRun RunOwnProgram(const std::string& Name, const std::vector<std::string>& Args);
