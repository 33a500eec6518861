// The window every program shows at its start when the suite's agency data folder cannot be
// used, over the suite's own rule, settings and sample maker.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "appinfo/AgencySetup.h"
#include "appinfo/AppInfo.h"
#include "platform/FirstStartQt.h"
#include "platform/FixedFolders.h"
#include "tests/TempFolder.h"
#include "tests/support/BinDir.h"
#include "tests/support/FormDriver.h"
#include "tests/support/RunTool.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const std::string& Path) {
    std::ifstream in(Path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A data folder as an agency keeps one: the folder with its quote folder definition and a
// quote table in its quote folder (only its presence is judged here).
std::string MakeDataFolder(const std::string& Folder) {
    fs::create_directories(Folder + "Quotes");
    std::ofstream(Folder + "qtfolder.def") << "[Main Location]\nDistinctLobPaths=0\n";
    std::ofstream(Folder + "Quotes/Quote.DBF") << "";
    return Folder;
}

std::string Said(const TAgencyFolderDialog& Dialog) {
    return Dialog.findChild<QLabel*>("lblProblem")->text().toStdString();
}

// Saves a picture of the window for a look by eye (TESS_SCREENSHOT_DIR, when set).
void Shot(QWidget& Window, const char* Name) {
    if (const char* dir = std::getenv("TESS_SCREENSHOT_DIR")) Window.grab().save(QString(dir) + "/" + Name + ".png");
}

// The sample maker beside the programs, for the time of a test.
class TProgramsFolder {
public:
    TProgramsFolder() { ::setenv("TESS_PROGRAM_DIR", BinDir().c_str(), 1); }
    ~TProgramsFolder() { ::unsetenv("TESS_PROGRAM_DIR"); }
};

}  // namespace

// With nothing at the suite's agency folder the window says where the suite looks and why it
// cannot go on. A chosen folder that is no agency's data folder is refused in words and
// nothing is kept; an agency's data folder is kept in the settings every program reads, and
// the next start goes on without asking.
TEST(FirstStart, AChosenDataFolderIsKeptForEveryProgramAndAnotherFolderIsRefused) {
    FormTestApplication();
    const TAgencyFolderChoice choice = SuiteAgencyFolderChoice(true);
    ASSERT_EQ(choice.LookedIn, KVRateFolder() + "Data/");
    const std::string problem = choice.Problem(choice.LookedIn);
    ASSERT_EQ(problem, "The folder does not exist.");

    TTestTempFolder tmp("firststart");
    const std::string empty = tmp.Path() + "/Empty/";
    fs::create_directories(empty);
    const std::string agency = MakeDataFolder(tmp.Path() + "/Office/Data/");
    std::deque<std::string> answers{empty, agency};
    TAgencyFolderDialog dialog(choice, problem);
    QString opened;
    dialog.ChooseFolder = [&](QWidget*, const QString& Start) {
        opened = Start;
        const QString answer = QString::fromStdString(answers.front());
        answers.pop_front();
        return answer;
    };
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(dialog.findChild<QLineEdit*>("edtLookedIn")->text().toStdString(), choice.LookedIn);
    EXPECT_EQ(Said(dialog), problem);
    // Whole on the screen, each folder on one line that shows all of it.
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(dialog.geometry())) << screen.width() << "x" << screen.height();
    for (const char* name : {"edtLookedIn", "edtSettingsFile", "edtSampleFolder"}) {
        const QLineEdit* line = dialog.findChild<QLineEdit*>(name);
        EXPECT_GT(line->width(), line->fontMetrics().horizontalAdvance(line->text())) << name;
    }
    Shot(dialog, "firststart");

    dialog.ChooseClick();
    // Opened where the suite looks, at the nearest folder there is.
    ASSERT_TRUE(fs::is_directory(KVRateFolder()));
    EXPECT_EQ(opened.toStdString() + "/", KVRateFolder());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Said(dialog), "The folder " + empty +
                                " cannot be used. It holds no qtfolder.def, so it is not an agency's data folder.");
    EXPECT_EQ(AgencyDataPath("Tessar.Ini"), choice.LookedIn);
    // The longer words make room for themselves: no line of any text is cut.
    QApplication::processEvents();
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    Shot(dialog, "firststart-refused");

    dialog.ChooseClick();
    ASSERT_EQ(dialog.result(), QDialog::Accepted) << Said(dialog);
    EXPECT_EQ(dialog.DataFolder(), agency);
    const std::string ini = ReadText(WindowsFolder() + "Tessar.Ini");
    EXPECT_NE(ini.find("UseAltDataPath=1"), std::string::npos) << ini;
    EXPECT_NE(ini.find("AlternateDataPath=" + agency), std::string::npos) << ini;
    for (const bool changes : {false, true}) {
        const TAgencyFolderChoice next = SuiteAgencyFolderChoice(changes);
        EXPECT_EQ(next.LookedIn, agency);
        EXPECT_TRUE(AgencyFolderReady(next));  // would wait for the window otherwise
    }
}

// "Make a Sample Agency" makes an agency with quotes in the suite's agency folder, and the
// suite looks there next, also when the settings named a data folder that is gone; asked again
// where a sample is, it changes nothing and says why in the window.
TEST(FirstStart, ASampleAgencyIsMadeAndKeptAndNeverMadeOverAnother) {
    FormTestApplication();
    const TProgramsFolder programs;
    fs::create_directories(WindowsFolder());
    std::ofstream(WindowsFolder() + "Tessar.Ini")
        << "[DataPath]\nUseAltDataPath=1\nAlternateDataPath=/mnt/gone/Data/\n";
    const TAgencyFolderChoice choice = SuiteAgencyFolderChoice(true);
    ASSERT_EQ(choice.LookedIn, "/mnt/gone/Data/");
    {
        TAgencyFolderDialog dialog(choice, choice.Problem(choice.LookedIn));
        dialog.show();
        dialog.SampleClick();
        ASSERT_EQ(dialog.result(), QDialog::Accepted) << Said(dialog);
    }
    const std::string data = KVRateFolder() + "Data/";
    EXPECT_EQ(AgencyDataPath("Tessar.Ini"), data);
    EXPECT_EQ(AgencyDataFolderProblem(data, true), "");
    // The quotes as an independent dBASE reader sees them.
    const TToolRun count =
        RunTool({"/usr/bin/python3", "-c", "import dbfread, sys\nprint(len(list(dbfread.DBF(sys.argv[1]))))",
                 AgencyQuotePath("Tessar.Ini", data) + "Quote.DBF"},
                TToolOptions().WithStderr());
    ASSERT_TRUE(count.Ok()) << count.Output;
    EXPECT_EQ(count.Output, "300\n");

    const std::string before = ReadText(WindowsFolder() + "Tessar.Ini");
    TAgencyFolderDialog again(choice, "");
    again.show();
    again.SampleClick();
    EXPECT_NE(again.result(), QDialog::Accepted);
    EXPECT_NE(Said(again).find("already holds a quote table; nothing was changed."), std::string::npos) << Said(again);
    EXPECT_EQ(ReadText(WindowsFolder() + "Tessar.Ini"), before);
}

// A data folder the account cannot write is refused, before anything is asked, by the programs
// that change the agency's tables, with what to do; the report writer, which only reads, takes
// it. Judged as an account without the rights of root.
TEST(FirstStart, AFolderTheAccountCannotWriteIsRefusedWhereTablesAreChanged) {
    char base[] = "/tmp/tess-firststart.XXXXXX";
    ASSERT_NE(::mkdtemp(base), nullptr);
    const std::string data = MakeDataFolder(std::string(base) + "/Data/");
    ::chmod(base, 0755);
    ::chmod(data.c_str(), 0555);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        const std::string said = AgencyDataFolderProblem(data, true) + "\n" + AgencyDataFolderProblem(data, false);
        const bool written = ::write(fds[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(fds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod(data.c_str(), 0755);
    fs::remove_all(base);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string changes = said.substr(0, said.find('\n'));
    EXPECT_NE(changes.find(" cannot write in the folder, and this program changes the agency's tables there. Ask "
                           "whoever looks after the agency's folders to let it write there, or choose another "
                           "folder."),
              std::string::npos)
        << changes;
    EXPECT_EQ(said.substr(said.find('\n') + 1), "");
}

// The report writer, which only reads quotes, has nothing to show in a data folder whose quote
// folder holds no quote table: it is offered the same choices instead of a dead end.
TEST(FirstStart, TheReportWriterRefusesADataFolderWithoutAQuoteTable) {
    TTestTempFolder tmp("firststart-quotes");
    const std::string data = MakeDataFolder(tmp.Path() + "/Data/");
    fs::remove(data + "Quotes/Quote.DBF");
    EXPECT_EQ(AgencyDataFolderProblem(data, true), "");
    EXPECT_EQ(
        AgencyDataFolderProblem(data, false),
        "Its quote folder " + data + "Quotes/ holds no quote table (Quote.DBF): no quote has been saved there yet.");
}
