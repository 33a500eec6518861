#pragma once
// The application tools the product can start (other programs of the installation), kept
// as an ordered list of descriptions with their programs. Where the list is stored is left
// to the derived class.
#include <memory>
#include <string>
#include <vector>

#include "platform/Exceptions.h"

class EAppLauncherError : public Exception {
public:
    using Exception::Exception;
};

class TAppContainer {
public:
    int Number = 0;  // the entry's position key in storage
    std::string Description;
    std::string ExeName;
    std::string Parameters;
    bool Static = false;
    // Where storage keeps the entry (empty until it is loaded or saved): it finds the entry
    // again when other programs have renumbered the list meanwhile.
    std::string Section;
};

class TAppLauncher {
public:
    virtual ~TAppLauncher();
    TAppLauncher(const TAppLauncher&) = delete;
    TAppLauncher& operator=(const TAppLauncher&) = delete;

    virtual int GetNextAppNumber() = 0;
    virtual void LoadApplications() = 0;
    virtual void SaveApplication(TAppContainer* Container) = 0;
    virtual void DeleteApplication(TAppContainer* Container) = 0;
    // When OldDescription is listed, that entry's text becomes the container's description.
    virtual void RenameApplication(const std::string& OldDescription, TAppContainer* Container);

    // Replaces every entry of that description by a new one numbered GetNextAppNumber,
    // appended and saved. The launcher owns the answer.
    TAppContainer* AddApplication(const std::string& Description, const std::string& ExeName, bool Static,
                                  const std::string& Parameters);
    // Takes the entry out of the list, deletes it from storage and frees it.
    void RemoveApplication(const std::string& Description);
    void ClearApplications();
    // EListError outside the list.
    TAppContainer* GetApplication(int Index) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    // The list text of an entry (its description when listed).
    const std::string& GetText(int Index) const;
    // Position of the first entry listed under that text, letter case ignored; -1 when none.
    int IndexOf(const std::string& Description) const;

protected:
    TAppLauncher() = default;
    void Append(std::unique_ptr<TAppContainer> Container);

    struct TEntry {
        std::string Text;
        std::unique_ptr<TAppContainer> App;
    };
    std::vector<TEntry> FItems;
};
