// ledrow: the report writer. ledrow [--agency <folder>]: the agency folder holds Data/ with
// the agency tables and Data/Quotes/ with the saved quotes; by default the suite's KVRate
// folder. The report definitions come from Query/ beside the program.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/FixedFolders.h"
#include "platform/Paths.h"
#include "platform/QtMessageService.h"
#include "reports/ui/fReportMain.h"

namespace {

bool HaveDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) return true;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

}  // namespace

int main(int argc, char** argv) {
    std::string agency = KVRateFolder();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--agency") == 0 && i + 1 < argc) {
            agency = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: ledrow [--agency <folder>]\n");
            return 0;
        }
    }
    if (!HaveDisplay()) {
        std::fprintf(stderr,
                     "ledrow needs a display: run it in a desktop session (DISPLAY or WAYLAND_DISPLAY set), or set "
                     "QT_QPA_PLATFORM (for example QT_QPA_PLATFORM=xcb with an X server, or "
                     "QT_QPA_PLATFORM=offscreen to run without showing anything).\n");
        return 1;
    }
    QApplication app(argc, argv);
    RegisterQtMessageService();
    TLdrFolders folders = TLdrFolders::ForAppPath(ProgramFolder());
    folders.AppPath = IncludeTrailingPathDelimiter(agency);
    folders.DataPath = folders.AppPath + "Data/";
    folders.QuotePath = folders.DataPath + "Quotes/";
    try {
        std::fprintf(stderr, "ledrow: agency folder %s\n", folders.AppPath.c_str());
        TfrmReportMain window(folders);
        window.show();
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "Ledrow", QString::fromStdString(e.what()));
        return 1;
    }
}
