// Gostrel: the table maintenance program. Its one window offers a copy of the data folder,
// then repairs, de-duplicates, packs and reindexes the saved-quote tables; every task makes
// the daily rolling backup first through the backup library when that library is installed.
// The process ends with status 1 when a task reported a failure while the window was open.
#include <QApplication>
#include <cstdio>

#include "appinfo/AgencySetup.h"
#include "appshell/TsProgramRun.h"
#include "maintenance/EditTSTables.h"
#include "maintenance/GostrelTasks.h"
#include "platform/FirstStartQt.h"
#include "platform/ProgramOptions.h"
#include "platform/QtMessageService.h"
#include "platform/QtProgram.h"

namespace {

TProgramHelp GostrelHelp() {
    TProgramHelp help;
    help.Name = "gostrel";
    help.Summary = "the table maintenance program of the Tessarin agency suite";
    help.Description =
        "Backs up, repairs, de-duplicates, packs and reindexes the agency's saved-quote tables; the window\n"
        "names the data folder it works on. Run it while nobody works with the agency's quotes.\n"
        "\n"
        "\"Database Maintenance\" repairs table headers, then packs and reindexes the quote tables of the\n"
        "lines of business in use; \"Fix Errors\" removes duplicate quote rows. \"Remove Older Restore\n"
        "Copies\" removes the Quotes_old folders and Safety archives restores kept, all but the newest of\n"
        "each. Each table task first makes the day's rolling backup through libHollimer.so when that\n"
        "library is beside the program; the archive password it needs is stored with\n"
        "set-archive-passwords.\n";
    help.Environment = FolderEnvironment();
    const auto display = DisplayEnvironment();
    help.Environment.insert(help.Environment.end(), display.begin(), display.end());
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const TProgramCommandLine line = ParseProgramCommandLine(GostrelHelp(), argc, argv);
    if (line.ExitStatus >= 0) return line.ExitStatus;
    if (!HaveDisplay()) {
        std::fprintf(stderr, "%s\n", NoDisplayMessage("gostrel").c_str());
        return 1;
    }
    // Qt's own options (such as -platform) are not taken: the environment sets them.
    int qtArgc = 1;
    QApplication qapp(qtArgc, argv);
    StartQtProgram(TfrmGostrel::Caption, "com.kelvary.gostrel");
    RegisterQtMessageService();
    if (!AgencyFolderReady(SuiteAgencyFolderChoice(true))) return 0;
    TFailureTally failures;
    gostrel::InstallRollingBackup();
    TfrmGostrel window;
    window.show();
    const int status = qapp.exec();
    return status != 0 || failures.Failures() != 0 ? 1 : 0;
}
