// Gostrel: the table maintenance program. Its one window offers a copy of the data folder,
// then repairs, de-duplicates, packs and reindexes the saved-quote tables; every task makes
// the daily rolling backup first through the backup library when that library is installed.
// The process ends with status 1 when a task reported a failure while the window was open.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "appshell/TsProgramRun.h"
#include "maintenance/EditTSTables.h"
#include "maintenance/GostrelTasks.h"
#include "platform/QtMessageService.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf(
                "usage: gostrel\nBacks up, repairs, de-duplicates, packs and reindexes the agency's quote "
                "tables; the window names the data folder it works on.\n");
            return 0;
        }
    }
    if (!HaveDisplay()) {
        std::fprintf(stderr, "%s\n", NoDisplayMessage("gostrel").c_str());
        return 1;
    }
    QApplication qapp(argc, argv);
    RegisterQtMessageService();
    TFailureTally failures;
    gostrel::InstallRollingBackup();
    TfrmGostrel window;
    window.show();
    const int status = qapp.exec();
    return status != 0 || failures.Failures() != 0 ? 1 : 0;
}
