#pragma once
// What a program offers at its start when the agency's data folder it looks in cannot be used:
// where it looks and why that fails, choosing another data folder (kept in the suite's
// settings for every program), or making a sample agency to try the suite on. The suite fills
// it once (SuiteAgencyFolderChoice, appinfo/AgencySetup.h); the window that offers it is
// AgencyFolderReady (platform/FirstStartQt.h).
#include <functional>
#include <string>

struct TAgencyFolderChoice {
    // The data folder the suite looks in now, with a trailing '/'.
    std::string LookedIn;
    // Where the suite's settings are kept, named to the user so that the choice can be found.
    std::string SettingsFile;
    // The agency folder a sample agency is made in (its data folder is SampleFolder + "Data/").
    std::string SampleFolder;
    // Why DataFolder cannot be the agency's data folder, in a sentence or two with what to do;
    // "" when it can.
    std::function<std::string(const std::string& DataFolder)> Problem;
    // Keeps DataFolder as the data folder of every program of the suite. False with *Error.
    std::function<bool(const std::string& DataFolder, std::string* Error)> Use;
    // Makes a sample agency in SampleFolder and keeps its data folder (as Use does). False
    // with *Error saying why nothing usable was made.
    std::function<bool(std::string* Error)> MakeSample;
};
