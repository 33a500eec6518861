// Fenwark: moves the customers of the old auto rating program into the saved-quote
// database. A run first removes an earlier run's imports when the user wants the import
// repeated, then converts, resuming after the last customer saved. The process ends with
// status 1 when a step reported a failure, 0 otherwise (also when the user cancelled).
#include <QApplication>
#include <cstdio>

#include "appinfo/AgencySetup.h"
#include "appshell/TsProgramRun.h"
#include "conversion/FenwarkRun.h"
#include "conversion/FmLoadingU.h"
#include "conversion/FmProgressU.h"
#include "platform/FirstStartQt.h"
#include "platform/ProgramOptions.h"
#include "platform/QtMessageService.h"
#include "platform/QtProgram.h"

namespace {

TProgramHelp FenwarkHelp() {
    TProgramHelp help;
    help.Name = "fenwark";
    help.Summary = "the conversion of the older auto program's customers into Tessarin clients and quotes";
    help.Description =
        "Converts the customers of the older auto program into clients and personal auto quotes of the\n"
        "agency. The older program's folder is \"Location\" in section \"Version Info\" of Tessarin.Ini in\n"
        "the settings folder.\n"
        "\n"
        "Its progress is kept in Converion.ini and Converion.log in the saved-quote folder, so an\n"
        "interrupted run resumes; a repeated run first removes the quotes an earlier run imported. A run\n"
        "ends with a summary of what it did, on standard output, in Converion.log and in a box.\n"
        "\n"
        "Before its first change a run copies the saved-quote folder beside it, into QuotesBackup when no\n"
        "copy is there, else into the next of QuotesBackup_2, QuotesBackup_3 ... (one above the highest\n"
        "present); no copy is ever replaced.\n";
    help.Environment = FolderEnvironment();
    const auto display = DisplayEnvironment();
    help.Environment.insert(help.Environment.end(), display.begin(), display.end());
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const TProgramCommandLine line = ParseProgramCommandLine(FenwarkHelp(), argc, argv);
    if (line.ExitStatus >= 0) return line.ExitStatus;
    if (!HaveDisplay()) {
        std::fprintf(stderr, "%s\n", NoDisplayMessage("fenwark").c_str());
        return 1;
    }
    // Qt's own options (such as -platform) are not taken: the environment sets them.
    int qtArgc = 1;
    QApplication qapp(qtArgc, argv);
    // The caption of the conversion's window names the program on the desktop.
    StartQtProgram("Move Data to new Tessarin", "com.kelvary.fenwark");
    RegisterQtMessageService();
    if (!AgencyFolderReady(SuiteAgencyFolderChoice(true))) return 0;
    TFmLoading splash;
    TFmProgressCleanup cleanup;
    TFmProgressConvert progress;
    return RunFenwark(splash, cleanup, progress, conversion::ProductAppFactory());
}
