#pragma once
// The agency's data folder as every program of the suite finds it at start: whether a folder
// can be that data folder, keeping the user's choice in the preferences all programs read
// ("Tessar.Ini", section [DataPath]), and making a sample agency to try the suite on.
#include <string>

#include "platform/AgencyFolderChoice.h"

// Why DataFolder cannot be the agency's data folder, in words with what to do; "" when it
// can: it is a folder the account can read, it holds qtfolder.def, and, when ChangesTables
// (a program that saves or repairs the agency's tables), the account can write in it and in
// its quote folder; otherwise (a program that only reads quotes) its quote folder holds the
// quote table.
std::string AgencyDataFolderProblem(const std::string& DataFolder, bool ChangesTables);

// Keeps DataFolder as the data folder of every program (UseAltDataPath and AlternateDataPath
// of [DataPath] in "Tessar.Ini"). False with *Error when the settings file could not be
// written.
bool KeepAgencyDataFolder(const std::string& DataFolder, std::string* Error);

// The choice a program offers at its start: the data folder it looks in (AgencyDataPath),
// the rule of AgencyDataFolderProblem, KeepAgencyDataFolder, and a sample agency made by the
// suite's sample maker (ledrow-sample beside the program) in the suite's agency folder, after
// which the settings name no alternate data folder (UseAltDataPath=0).
TAgencyFolderChoice SuiteAgencyFolderChoice(bool ChangesTables);
