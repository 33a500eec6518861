#pragma once
// A small agency tree for the conversion program: the product's settings, the rate books
// with the MA personal auto cities Salem (17) and Quincy (23), every quote table, the real
// quote database library beside the program, and the old auto program's folder (empty:
// the caller writes the record files into MassAuto).
#include <string>
#include <sys/types.h>

#include "platform/tests/TestFolder.h"

class TConversionTree {
public:
    TConversionTree();
    // Starts build/bin/fenwark offscreen, its output appended to Output().
    pid_t Spawn() const;
    // Runs it to its end; false when it had to be stopped after TimeoutSeconds.
    bool Run(int TimeoutSeconds, int* ExitStatus) const;
    std::string Output() const { return Dir.Path() + "fenwark.out"; }

    TTestFolder Dir;
    std::string Win = Dir.Path() + "Windows/";
    std::string App = Dir.Path() + "App/";
    std::string Data = App + "Data/";
    std::string Quotes = Data + "Quotes/";
    std::string MassAuto = Dir.Path() + "MassAuto/";

private:
    TScopedEnv FWinDir{"TESS_WINDOWS_DIR", Win.c_str()};
    TScopedEnv FProgramDir{"TESS_PROGRAM_DIR", App.c_str()};
    TScopedEnv FAgency{"TESS_KVRATE_DIR", App.c_str()};
    TScopedEnv FPlatform{"QT_QPA_PLATFORM", "offscreen"};
};
