// ledrow: the report writer. ledrow [--agency <folder>]: the agency folder holds Data/ with
// the agency tables and Data/Quotes/ with the saved quotes; by default the suite's agency
// (TESS_KVRATE_DIR, else $XDG_DATA_HOME/tessarin/KVRate/), whose data folder the preferences
// of "Tessar.Ini" may move. The report definitions come from Query/ beside the program; the
// user's own reports are kept in $XDG_DATA_HOME/tessarin/User/.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Display.h"
#include "platform/QtMessageService.h"
#include "reports/ledrow/LedrowStart.h"
#include "reports/ui/fReportMain.h"

int main(int argc, char** argv) {
    std::string agency;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--agency") == 0 && i + 1 < argc) {
            agency = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: ledrow [--agency <folder>]\n");
            return 0;
        }
    }
    // Checked before Qt loads its platform plugin, which ends the process when the display
    // it is given cannot be opened.
    if (const std::string problem = DisplayProblem(); !problem.empty()) {
        std::fprintf(stderr,
                     "ledrow needs a display, and %s: run it in a desktop session (DISPLAY or WAYLAND_DISPLAY "
                     "naming a display that is running), or set QT_QPA_PLATFORM (for example QT_QPA_PLATFORM=xcb "
                     "with an X server, or QT_QPA_PLATFORM=offscreen to run without showing anything).\n",
                     problem.c_str());
        return 1;
    }
    QApplication app(argc, argv);
    RegisterQtMessageService();
    try {
        const TLdrFolders folders = LedrowFolders(agency);
        if (const std::string problem = CheckLedrowFolders(folders); !problem.empty()) {
            std::fprintf(stderr, "ledrow: %s\n", problem.c_str());
            QMessageBox::critical(nullptr, "Ledrow", QString::fromStdString(problem));
            return 1;
        }
        std::fprintf(stderr, "ledrow: agency data folder %s\n", folders.DataPath.c_str());
        TfrmReportMain window(folders);
        window.show();
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "Ledrow", QString::fromStdString(e.what()));
        return 1;
    }
}
