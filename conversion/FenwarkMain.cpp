// Fenwark: moves the customers of the old auto rating program into the saved-quote
// database. A run first removes an earlier run's imports when the user wants the import
// repeated, then converts, resuming after the last customer saved. The process ends with
// status 1 when a step reported a failure, 0 otherwise (also when the user cancelled).
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "appshell/TsProgramRun.h"
#include "conversion/FenwarkRun.h"
#include "conversion/FmLoadingU.h"
#include "conversion/FmProgressU.h"
#include "platform/QtMessageService.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf(
                "usage: fenwark\nConverts the customers of the older auto program (its folder is \"Location\" in "
                "section \"Version Info\" of Tessarin.Ini in the settings folder) into clients and quotes of the "
                "agency.\n");
            return 0;
        }
    }
    if (!HaveDisplay()) {
        std::fprintf(stderr, "%s\n", NoDisplayMessage("fenwark").c_str());
        return 1;
    }
    QApplication qapp(argc, argv);
    RegisterQtMessageService();
    TFmLoading splash;
    TFmProgressCleanup cleanup;
    TFmProgressConvert progress;
    return RunFenwark(splash, cleanup, progress, conversion::ProductAppFactory());
}
