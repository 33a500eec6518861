/*
 * Decides whether a folder can serve as the agency's data folder, records a chosen folder in the
 * shared preferences file, and bundles both into a TAgencyFolderChoice with a sample-agency maker.
 * AgencyDataFolderProblem runs its checks in a fixed order and returns the first failure as a
 * sentence for the user, or "" when the folder is usable. SuiteAgencyFolderChoice hands that check
 * and KeepAgencyDataFolder to the choice as callbacks. Its MakeSample callback starts an external
 * maker program, waits for it without blocking the window, and on success clears UseAltDataPath.
 */
#include "appcore/AgencySetup.h"

#include <unistd.h>

#include <QEventLoop>
#include <QProcess>

#include "appcore/AppInfo.h"
#include "foundation/GenRoutines.h"
#include "platform/FixedFolders.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/ProgramOptions.h"
#include "platform/SystemInfo.h"

namespace {

// Preferences file name shared by every read and write here; error messages show its location as
// WindowsFolder() followed by this name.
constexpr const char* kPreferences = "Tessar.Ini";
constexpr const char* kSampleMaker = "ledrow-sample";

// A directory needs both write and search permission before entries can be created in it, so both
// bits are tested with access().
bool CanWrite(const std::string& Folder) { return ::access(LocatePath(Folder).c_str(), W_OK | X_OK) == 0; }

// Subject for the permission messages; an empty UserName() gives "This account" rather than a
// name.
std::string Account() {
    const std::string name = UserName();
    return name.empty() ? "This account" : "The account " + name;
}

}  // namespace

std::string AgencyDataFolderProblem(const std::string& DataFolder, bool ChangesTables) {
    // Normalised and ended with a separator so that file names such as "qtfolder.def" can be
    // appended directly.
    const std::string folder = IncludeTrailingPathDelimiter(NormalizePath(DataFolder));
    // The checks run from existence through permission to content, and the first failure is
    // returned; WhyNotAFolder's text is completed by "The folder " and a full stop.
    if (const std::string why = WhyNotAFolder(folder); !why.empty()) return "The folder " + why + ".";
    const std::string ask = " Ask whoever looks after the agency's folders to let it ";
    // Read alone is not enough for a directory: search permission is needed to open the files
    // inside it.
    if (::access(LocatePath(folder).c_str(), R_OK | X_OK) != 0)
        return Account() + " cannot read the folder." + ask + "read it, or choose another folder.";
    if (!FileExists(LocatePath(folder + "qtfolder.def")))
        return "It holds no qtfolder.def, so it is not an agency's data folder.";
    if (ChangesTables) {
        if (!CanWrite(folder))
            return Account() + " cannot write in the folder, and this program changes the agency's tables there." +
                   ask + "write there, or choose another folder.";
        // Only a quote folder that exists is tested for writing; a missing quote folder is not
        // reported as a problem.
        const std::string quotes = IncludeTrailingPathDelimiter(AgencyQuotePath(kPreferences, folder));
        if (WhyNotAFolder(quotes).empty() && !CanWrite(quotes))
            return Account() + " cannot write in its quote folder " + quotes +
                   ", and this program changes the agency's tables there." + ask +
                   "write there, or choose another folder.";
    }
    // An empty string means usable, and callers test it for emptiness.
    return "";
}

bool KeepAgencyDataFolder(const std::string& DataFolder, std::string* Error) {
    const std::string folder = IncludeTrailingPathDelimiter(NormalizePath(DataFolder));
    try {
        TIniFile ini(kPreferences);
        // Both keys are written inside one Update call; any exception it raises becomes *Error, so
        // Error must not be null.
        ini.Update([&] {
            ini.WriteBool("DataPath", "UseAltDataPath", true);
            ini.WriteString("DataPath", "AlternateDataPath", folder);
        });
    } catch (const std::exception& e) {
        *Error =
            "The choice of the data folder could not be kept in " + WindowsFolder() + kPreferences + ": " + e.what();
        return false;
    }
    return true;
}

TAgencyFolderChoice SuiteAgencyFolderChoice(bool ChangesTables) {
    TAgencyFolderChoice choice;
    // The folder the preferences currently resolve to, before the user picks anything.
    choice.LookedIn = IncludeTrailingPathDelimiter(AgencyDataPath(kPreferences));
    choice.SettingsFile = WindowsFolder() + kPreferences;
    choice.SampleFolder = AgencyFolder();
    // ChangesTables is captured by value, so later calls of Problem apply the same rule.
    choice.Problem = [ChangesTables](const std::string& Folder) {
        return AgencyDataFolderProblem(Folder, ChangesTables);
    };
    choice.Use = [](const std::string& Folder, std::string* Error) { return KeepAgencyDataFolder(Folder, Error); };
    // Copied so the lambda holds its own string instead of referring to choice, which is returned
    // by value.
    const std::string sampleFolder = choice.SampleFolder;
    choice.MakeSample = [sampleFolder](std::string* Error) {
        const QString maker = QString::fromStdString(ProgramFolder() + kSampleMaker);
        QProcess process;
        // Separate channels keep standard error apart, so only the maker's error text is read into
        // the message.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        // Waited for in an event loop, so that the window that asked keeps being drawn.
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        // Only FailedToStart ends the loop here; on other errors the process still emits finished,
        // which ends it.
        QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError Failed) {
            if (Failed == QProcess::FailedToStart) loop.quit();
        });
        process.start(maker, {QString::fromStdString(sampleFolder)});
        // When start fails at once, the quit may already have happened before exec, and exec would
        // then never return; the loop is skipped in that case.
        if (process.state() != QProcess::NotRunning || process.error() != QProcess::FailedToStart) loop.exec();
        if (process.error() == QProcess::FailedToStart) {
            *Error = "The sample maker " + maker.toStdString() +
                     " could not be started: " + process.errorString().toStdString() + ".";
            return false;
        }
        const std::string said = Trim(QString::fromLocal8Bit(process.readAllStandardError()).toStdString());
        // A crash counts as failure even when the exit code reads 0.
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            const std::string status = std::to_string(process.exitCode());
            *Error = !said.empty() ? said
                                   : "The sample agency could not be made in " + sampleFolder +
                                         " (the sample maker ended with status " + status + ").";
            return false;
        }
        // The sample lies in the suite's own agency folder: an alternate data folder the
        // settings named is set aside, so that the folder keeps following TESS_KVRATE_DIR.
        try {
            TIniFile ini(kPreferences);
            // The setting is written only when it is currently true, so an unset file is left
            // untouched.
            if (ini.ReadBool("DataPath", "UseAltDataPath", false)) ini.WriteBool("DataPath", "UseAltDataPath", false);
        } catch (const std::exception& e) {
            *Error = "The sample agency was made in " + sampleFolder + ", but the choice of its data folder could " +
                     "not be kept in " + WindowsFolder() + kPreferences + ": " + e.what();
            return false;
        }
        return true;
    };
    return choice;
}
