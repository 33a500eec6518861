// ledrow: the report writer. ledrow [--agency <folder>]: the agency folder holds Data/ with
// the agency tables and Data/Quotes/ with the saved quotes; by default the suite's agency
// (TESS_KVRATE_DIR, else $XDG_DATA_HOME/tessarin/KVRate/), whose data folder the preferences
// of "Tessar.Ini" may move. The report definitions come from Query/ beside the program; the
// user's own reports are kept in $XDG_DATA_HOME/tessarin/User/.
#include <QApplication>
#include <cstdio>
#include <string>

#include "appinfo/AgencySetup.h"
#include "platform/Display.h"
#include "platform/MessageService.h"
#include "platform/ProgramOptions.h"
#include "platform/QtMessageService.h"
#include "platform/FirstStartQt.h"
#include "platform/QtProgram.h"
#include "reports/ledrow/LedrowStart.h"
#include "reports/ui/fReportMain.h"

namespace {

TProgramHelp LedrowHelp() {
    TProgramHelp help;
    help.Name = "ledrow";
    help.Synopsis = "[--agency <folder>]";
    help.Summary = "the report writer of the Tessarin agency suite";
    help.Description =
        "Runs the standard, detail and stored reports and the agency snapshot over the saved quotes and\n"
        "clients of an agency, opened read-only; shows, prints, graphs and exports the results.\n"
        "\n"
        "The agency folder holds Data/ with the agency tables and Data/Quotes/ with the saved quotes;\n"
        "its data folder may be moved by section [DataPath] of Tessar.Ini. The report definitions are\n"
        "shipped in Query/ beside the program; the user's own reports are kept in\n"
        "$XDG_DATA_HOME/tessarin/User/. ledrow-sample makes a sample agency to try it on.\n";
    help.Options = {{"--agency <folder>", "the agency folder to report on (default: the suite's agency)"}};
    help.Environment = FolderEnvironment();
    help.Environment.insert(help.Environment.end(),
                            {{"TESS_DOCUMENTS_DIR",
                              "where exports are proposed (default: the desktop's documents "
                              "folder)"},
                             {"TESS_OPEN_COMMAND", "the program that opens an export (default xdg-open)"}});
    const auto display = DisplayEnvironment();
    help.Environment.insert(help.Environment.end(), display.begin(), display.end());
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const TProgramCommandLine line = ParseProgramCommandLine(LedrowHelp(), argc, argv);
    if (line.ExitStatus >= 0) return line.ExitStatus;
    const std::string agency = line.Values.count("--agency") ? line.Values.at("--agency") : std::string();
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
    // Qt's own options (such as -platform) are not taken: the environment sets them.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    StartQtProgram(LedrowDisplayName, "com.kelvary.ledrow");
    RegisterQtMessageService();
    try {
        // A folder named on the command line is taken as given; the suite's agency folder is
        // offered to be chosen, or made as a sample, when it cannot be used.
        if (agency.empty() && !AgencyFolderReady(SuiteAgencyFolderChoice(false))) return 0;
        const TLdrFolders folders = LedrowFolders(agency);
        if (const std::string problem = CheckLedrowFolders(folders); !problem.empty()) {
            std::fprintf(stderr, "ledrow: %s\n", problem.c_str());
            MessageService().ShowMessage(TMsgDlgType::mtError, problem);
            return 1;
        }
        std::fprintf(stderr, "ledrow: agency data folder %s\n", folders.DataPath.c_str());
        TfrmReportMain window(folders);
        window.show();
        return app.exec();
    } catch (const std::exception& e) {
        MessageService().ShowMessage(TMsgDlgType::mtError, e.what());
        return 1;
    }
}
