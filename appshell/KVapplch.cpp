#include "appshell/KVapplch.h"

#include <vector>

#include "foundation/GenRoutines.h"
#include "platform/IniFile.h"

namespace {
constexpr const char* kApps = "Apps";

void WriteSection(TIniFile& Ini, const std::string& Section, const TAppContainer& App) {
    Ini.WriteString(Section, "Description", App.Description);
    Ini.WriteString(Section, "ExeName", App.ExeName);
    Ini.WriteString(Section, "Parameters", App.Parameters);
}
}  // namespace

TkvyAppLauncher::TkvyAppLauncher(const std::string& FileName) : FFileName(FileName) { LoadApplications(); }

std::string TkvyAppLauncher::ReadAppSection(int Number) const {
    return TIniFile(FFileName).ReadString(kApps, std::to_string(Number), "");
}

int TkvyAppLauncher::GetNextAppNumber() {
    TIniFile ini(FFileName);
    int n = 1;
    while (!ini.ReadString(kApps, std::to_string(n), "").empty()) ++n;
    return n;
}

void TkvyAppLauncher::LoadApplications() {
    ClearApplications();
    TIniFile ini(FFileName);
    for (int n = 1;; ++n) {
        const std::string section = ini.ReadString(kApps, std::to_string(n), "");
        if (section.empty()) break;
        auto app = std::make_unique<TAppContainer>();
        app->Number = n;
        app->Description = ini.ReadString(section, "Description", "");
        app->ExeName = ini.ReadString(section, "ExeName", "");
        app->Parameters = ini.ReadString(section, "Parameters", "");
        app->Static = ini.ReadBool(section, "Static", false);
        if (!app->ExeName.empty()) Append(std::move(app));
    }
}

void TkvyAppLauncher::SaveApplication(TAppContainer* Container) {
    TIniFile ini(FFileName);
    const std::string key = std::to_string(Container->Number);
    std::string section = ini.ReadString(kApps, key, "");
    if (section.empty()) {
        section = Container->Description;
        ini.WriteString(kApps, key, section);
    }
    WriteSection(ini, section, *Container);
}

void TkvyAppLauncher::DeleteApplication(TAppContainer* Container) {
    TIniFile ini(FFileName);
    const std::string section = ini.ReadString(kApps, std::to_string(Container->Number), "");
    if (section.empty()) return;
    ini.EraseSection(section);
    // The chain of numbers as loading walks it; every other entry keeps its section and its
    // order, and the listed containers learn their new numbers.
    std::vector<std::string> chain;
    for (int n = 1;; ++n) {
        const std::string s = ini.ReadString(kApps, std::to_string(n), "");
        if (s.empty()) break;
        chain.push_back(s);
    }
    std::vector<std::string> kept;
    std::vector<int> newNumber(chain.size() + 1, 0);
    for (size_t i = 0; i < chain.size(); ++i) {
        if (static_cast<int>(i) + 1 == Container->Number) continue;
        kept.push_back(chain[i]);
        newNumber[i + 1] = static_cast<int>(kept.size());
    }
    for (size_t i = 0; i < chain.size(); ++i) ini.DeleteKey(kApps, std::to_string(i + 1));
    for (size_t i = 0; i < kept.size(); ++i) ini.WriteString(kApps, std::to_string(i + 1), kept[i]);
    for (TEntry& e : FItems)
        if (e.App->Number >= 1 && e.App->Number < static_cast<int>(newNumber.size()) && e.App.get() != Container)
            e.App->Number = newNumber[static_cast<size_t>(e.App->Number)];
}

void TkvyAppLauncher::RenameApplication(const std::string& OldDescription, TAppContainer* Container) {
    TIniFile ini(FFileName);
    const std::string key = std::to_string(Container->Number);
    const std::string section = ini.ReadString(kApps, key, "");
    if (section.empty() || !ini.SectionExists(section)) {
        TAppLauncher::RenameApplication(OldDescription, Container);
        throw EAppLauncherError("Application tool not found for update.");
    }
    // The section is named after the description: a description that another entry's
    // section already has would make both entries one, and the other tool would be lost.
    // The entry keeps its old description, in the file and in memory.
    const int listed = IndexOf(Container->Description);
    bool taken = listed >= 0 && GetApplication(listed) != Container;
    for (int n = 1; !taken; ++n) {
        const std::string other = ini.ReadString(kApps, std::to_string(n), "");
        if (other.empty()) break;
        taken = n != Container->Number && SameText(other, Container->Description);
    }
    if (taken) {
        const std::string wanted = Container->Description;
        Container->Description = OldDescription;
        throw EAppLauncherError("Application tool \"" + wanted + "\" already exists; \"" + OldDescription +
                                "\" keeps its description.");
    }
    TAppLauncher::RenameApplication(OldDescription, Container);
    ini.EraseSection(section);
    ini.WriteString(kApps, key, Container->Description);
    WriteSection(ini, Container->Description, *Container);
}
