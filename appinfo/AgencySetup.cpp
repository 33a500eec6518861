/*
 * Decides whether a folder can be the agency's data folder, keeps a chosen folder in the shared
 * preferences file, and bundles these into a TAgencyFolderChoice with a sample-agency maker.
 * AgencyDataFolderProblem runs its checks in order and returns the first failure as a sentence for
 * the user, or "" when the folder is usable. A program that only reads is additionally required to
 * find a quote table, while one that changes tables must be able to write. SuiteAgencyFolderChoice
 * passes the check and KeepAgencyDataFolder as callbacks; its MakeSample runs the suite's sample
 * maker through RunOwnProgram and then clears UseAltDataPath.
 */
#include "appinfo/AgencySetup.h"

#include "appinfo/AppInfo.h"
#include "foundation/GenRoutines.h"
#include "platform/FixedFolders.h"
#include "platform/IniFile.h"
#include "platform/OwnProgram.h"
#include "platform/Paths.h"
#include "platform/ProgramOptions.h"
#include "platform/SystemInfo.h"

namespace {

// Preferences file name used for every read and write here; messages show its location as
// WindowsFolder() followed by this name.
constexpr const char* kPreferences = "Tessar.Ini";
constexpr const char* kSampleMaker = "ledrow-sample";

bool CanWrite(const std::string& Folder) {
    const std::string path = LocatePath(Folder);
    // A directory needs both write and search permission before entries can be created in it.
    return MayAccess(path, TAccess::Write) && MayAccess(path, TAccess::Execute);
}

// Subject of the permission messages; an empty UserName() gives "This account".
std::string Account() {
    const std::string name = UserName();
    return name.empty() ? "This account" : "The account " + name;
}

}  // namespace

std::string AgencyDataFolderProblem(const std::string& DataFolder, bool ChangesTables) {
    // Normalised and ended with a separator so file names can be appended directly.
    const std::string folder = IncludeTrailingPathDelimiter(NormalizePath(DataFolder));
    // Existence is checked first, then read access, then the marker file, then the table or write
    // checks; the first failure is returned.
    if (const std::string why = WhyNotAFolder(folder); !why.empty()) return "The folder " + why + ".";
    const std::string ask = " Ask whoever looks after the agency's folders to let it ";
    // Search permission is needed besides read to open files inside a directory.
    if (const std::string path = LocatePath(folder);
        !MayAccess(path, TAccess::Read) || !MayAccess(path, TAccess::Execute))
        return Account() + " cannot read the folder." + ask + "read it, or choose another folder.";
    if (!FileExists(LocatePath(folder + "qtfolder.def")))
        return "It holds no qtfolder.def, so it is not an agency's data folder.";
    // Readers and writers get different last checks: a reader needs the quote table present, a
    // writer needs write access.
    if (!ChangesTables) {
        // A program that only reads the agency's quotes has nothing to show without their table.
        const std::string quotes = IncludeTrailingPathDelimiter(AgencyQuotePath(kPreferences, folder));
        if (!FileExists(LocatePath(quotes + "Quote.DBF")))
            return "Its quote folder " + quotes +
                   " holds no quote table (Quote.DBF): no quote has been saved there yet.";
    }
    if (ChangesTables) {
        if (!CanWrite(folder))
            return Account() + " cannot write in the folder, and this program changes the agency's tables there." +
                   ask + "write there, or choose another folder.";
        const std::string quotes = IncludeTrailingPathDelimiter(AgencyQuotePath(kPreferences, folder));
        // A quote folder that does not exist is not reported; only an existing one is tested for
        // writing.
        if (WhyNotAFolder(quotes).empty() && !CanWrite(quotes))
            return Account() + " cannot write in its quote folder " + quotes +
                   ", and this program changes the agency's tables there." + ask +
                   "write there, or choose another folder.";
    }
    // Empty means usable; callers test for emptiness.
    return "";
}

bool KeepAgencyDataFolder(const std::string& DataFolder, std::string* Error) {
    const std::string folder = IncludeTrailingPathDelimiter(NormalizePath(DataFolder));
    try {
        TIniFile ini(kPreferences);
        // Both keys are written in one Update; an exception becomes *Error, so Error must not be
        // null.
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
    choice.LookedIn = IncludeTrailingPathDelimiter(AgencyDataPath(kPreferences));
    choice.SettingsFile = WindowsFolder() + kPreferences;
    choice.SampleFolder = AgencyFolder();
    // ChangesTables is captured by value, so later calls of Problem keep the same rule.
    choice.Problem = [ChangesTables](const std::string& Folder) {
        return AgencyDataFolderProblem(Folder, ChangesTables);
    };
    choice.Use = [](const std::string& Folder, std::string* Error) { return KeepAgencyDataFolder(Folder, Error); };
    // Copied so the lambda owns its string instead of referring to choice, which is returned by
    // value.
    const std::string sampleFolder = choice.SampleFolder;
    choice.MakeSample = [sampleFolder](std::string* Error) {
        const TOwnProgramRun run = RunOwnProgram(kSampleMaker, {sampleFolder});
        // StartError holds the reason; the message names the maker as ProgramFolder() followed by
        // its name.
        if (!run.Started) {
            *Error =
                "The sample maker " + ProgramFolder() + kSampleMaker + " could not be started: " + run.StartError + ".";
            return false;
        }
        const std::string said = Trim(run.Said);
        // An abnormal end fails even with exit code 0; the maker's own trimmed output, when there
        // is any, replaces the generic message.
        if (!run.Normal || run.ExitCode != 0) {
            const std::string status = std::to_string(run.ExitCode);
            *Error = !said.empty() ? said
                                   : "The sample agency could not be made in " + sampleFolder +
                                         " (the sample maker ended with status " + status + ").";
            return false;
        }
        // The sample lies in the suite's own agency folder: an alternate data folder the
        // settings named is set aside, so that the folder keeps following TESS_KVRATE_DIR.
        try {
            TIniFile ini(kPreferences);
            // Written only when currently true, so a file without the setting is left alone.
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
