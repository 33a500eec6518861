#pragma once
// The application tools kept in a launcher INI file: [Apps] numbers 1, 2, ... name the
// section of each tool (Description, ExeName, Parameters, Static). The list ends at the
// first number without a value.
//
// Every program of the suite adds its tools at start-up, so several may change the file at
// once: each change is one update of the file under its lock, on the list as the file holds
// it then, and an entry is found by the section its [Apps] number names (numbers move when
// another program removes an entry).
#include <string>

#include "appshell/Aplaunch.h"

class TkvyAppLauncher : public TAppLauncher {
public:
    // A bare file name is the file of that name in the Windows folder. Loads the entries.
    explicit TkvyAppLauncher(const std::string& FileName);

    // The first number from 1 upward that [Apps] does not hold.
    int GetNextAppNumber() override;
    // Entries without a program are not listed; their numbers stay taken in the file.
    void LoadApplications() override;
    // A number new to [Apps] is written with the description as its section name; an entry
    // already there keeps the section it names. When another program took the number
    // meanwhile, the entry gets the next free one; when another program listed a tool of the
    // same description meanwhile, that entry is the one written. Static is never written.
    void SaveApplication(TAppContainer* Container) override;
    // Erases the entry's section and closes the gap in [Apps]: the entries after it move up
    // one number, those not listed (no program) included, each keeping its section.
    void DeleteApplication(TAppContainer* Container) override;
    // EAppLauncherError "Application tool not found for update." when [Apps] has nothing for
    // the container's number; otherwise the old section is replaced by one named after the
    // new description. A description that another entry already uses (its section, in any
    // letter case) is refused with EAppLauncherError before anything changes, and the
    // container gets OldDescription back.
    void RenameApplication(const std::string& OldDescription, TAppContainer* Container) override;

    // The [Apps] value of a number.
    std::string ReadAppSection(int Number) const;
    const std::string& FileName() const { return FFileName; }

private:
    std::string FFileName;
};
