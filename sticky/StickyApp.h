#pragma once
// What the notes library needs of an application object: the agency's data folder (the
// host program's folder + "Data/", or the alternate data folder of the host's preferences
// INI) and the process-wide table database.
#include <memory>
#include <string>

class TCBDatabase;

class TStickyApp {
public:
    TStickyApp();
    // The preferences INI file (a bare name lives in the Windows folder); the folders follow
    // its [DataPath] UseAltDataPath and AlternateDataPath.
    void SetUserPreferencesKey(const std::string& Value);
    const std::string& UserPreferencesKey() const { return FUserPreferencesKey; }
    const std::string& AppPath() const { return FAppPath; }
    const std::string& DataPath() const { return FDataPath; }
    TCBDatabase* DB() const { return FDB; }

private:
    void DefinePaths();

    std::string FUserPreferencesKey;
    std::string FAppPath;
    std::string FDataPath;
    TCBDatabase* FDB = nullptr;
};

std::unique_ptr<TStickyApp> MakeStickyApp();
