/*
 * Holds the launcher list in memory and calls the derived class's storage hooks around each
 * change. Adding first removes every entry of the same description, with each removal calling
 * DeleteApplication, then appends the new container and calls SaveApplication. Clearing and
 * destruction only free the in-memory entries and leave storage untouched.
 */
#include "appshell/Aplaunch.h"

#include "foundation/GenRoutines.h"

TAppLauncher::~TAppLauncher() { ClearApplications(); }

void TAppLauncher::RenameApplication(const std::string& OldDescription, TAppContainer* Container) {
    const int i = IndexOf(OldDescription);
    // Only the list text changes here; nothing is saved.
    if (i >= 0) FItems[static_cast<size_t>(i)].Text = Container->Description;
}

TAppContainer* TAppLauncher::AddApplication(const std::string& Description, const std::string& ExeName, bool Static,
                                            const std::string& Parameters) {
    while (IndexOf(Description) >= 0) RemoveApplication(Description);
    // The loop above also removes entries that differ only in letter case, since IndexOf ignores
    // case, so adding "Viewer" after "VIEWER" leaves one entry.
    auto app = std::make_unique<TAppContainer>();
    app->Number = GetNextAppNumber();
    app->Description = Description;
    app->ExeName = ExeName;
    app->Static = Static;
    app->Parameters = Parameters;
    TAppContainer* result = app.get();
    Append(std::move(app));
    SaveApplication(result);
    return result;
}

void TAppLauncher::RemoveApplication(const std::string& Description) {
    const int i = IndexOf(Description);
    if (i < 0) return;
    // The container is moved out before the erase so DeleteApplication still gets a live object;
    // it is freed when this function returns.
    std::unique_ptr<TAppContainer> app = std::move(FItems[static_cast<size_t>(i)].App);
    FItems.erase(FItems.begin() + i);
    DeleteApplication(app.get());
}

void TAppLauncher::ClearApplications() { FItems.clear(); }

TAppContainer* TAppLauncher::GetApplication(int Index) const {
    if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return FItems[static_cast<size_t>(Index)].App.get();
}

const std::string& TAppLauncher::GetText(int Index) const {
    if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return FItems[static_cast<size_t>(Index)].Text;
}

int TAppLauncher::IndexOf(const std::string& Description) const {
    // Entries are stored in sections named after their descriptions, and section names ignore
    // letter case: descriptions differing only in case are one entry.
    for (size_t i = 0; i < FItems.size(); ++i)
        if (SameText(FItems[i].Text, Description)) return static_cast<int>(i);
    return -1;
}

void TAppLauncher::Append(std::unique_ptr<TAppContainer> Container) {
    std::string text = Container->Description;
    FItems.push_back({std::move(text), std::move(Container)});
}
