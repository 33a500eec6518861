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

namespace {
// The [Apps] sections in number order, as loading walks them.
std::vector<std::string> AppsChain(const TIniFile& Ini) {
    std::vector<std::string> chain;
    for (int n = 1;; ++n) {
        std::string s = Ini.ReadString(kApps, std::to_string(n), "");
        if (s.empty()) break;
        chain.push_back(std::move(s));
    }
    return chain;
}

// The number whose [Apps] value names Section (ignoring letter case); 0 when none.
int NumberOfSection(const TIniFile& Ini, const std::string& Section) {
    if (Section.empty()) return 0;
    const std::vector<std::string> chain = AppsChain(Ini);
    for (size_t i = 0; i < chain.size(); ++i)
        if (SameText(chain[i], Section)) return static_cast<int>(i) + 1;
    return 0;
}

// The number of the container's entry in the file as it is now: by its section, else (an
// entry never loaded or saved) by its number; 0 when the file does not hold it.
int CurrentNumber(const TIniFile& Ini, const TAppContainer& App) {
    if (!App.Section.empty()) return NumberOfSection(Ini, App.Section);
    return Ini.ReadString(kApps, std::to_string(App.Number), "").empty() ? 0 : App.Number;
}

int FirstFreeNumber(const TIniFile& Ini) {
    int n = 1;
    while (!Ini.ReadString(kApps, std::to_string(n), "").empty()) ++n;
    return n;
}
}  // namespace

TkvyAppLauncher::TkvyAppLauncher(const std::string& FileName) : FFileName(FileName) { LoadApplications(); }

std::string TkvyAppLauncher::ReadAppSection(int Number) const {
    return TIniFile(FFileName).ReadString(kApps, std::to_string(Number), "");
}

int TkvyAppLauncher::GetNextAppNumber() { return FirstFreeNumber(TIniFile(FFileName)); }

void TkvyAppLauncher::LoadApplications() {
    ClearApplications();
    TIniFile ini(FFileName);
    for (int n = 1;; ++n) {
        const std::string section = ini.ReadString(kApps, std::to_string(n), "");
        if (section.empty()) break;
        auto app = std::make_unique<TAppContainer>();
        app->Number = n;
        app->Section = section;
        app->Description = ini.ReadString(section, "Description", "");
        app->ExeName = ini.ReadString(section, "ExeName", "");
        app->Parameters = ini.ReadString(section, "Parameters", "");
        app->Static = ini.ReadBool(section, "Static", false);
        // Two numbers naming one section (its name in other letter case) are one entry.
        if (!app->ExeName.empty() && IndexOf(app->Description) < 0) Append(std::move(app));
    }
}

void TkvyAppLauncher::SaveApplication(TAppContainer* Container) {
    TIniFile ini(FFileName);
    ini.Update([&] {
        // An entry of the file is known by its section; a container without one is new, and
        // the number it was given may have been taken by another program meanwhile.
        int number = NumberOfSection(ini, Container->Section);
        std::string section = number > 0 ? ini.ReadString(kApps, std::to_string(number), "") : std::string();
        if (number == 0) {
            // A new entry. A tool of this description that another program listed meanwhile
            // is this tool: its entry is written, not a second one.
            number = NumberOfSection(ini, Container->Description);
            section = number > 0 ? ini.ReadString(kApps, std::to_string(number), "") : std::string();
        }
        if (number == 0) {
            number = ini.ReadString(kApps, std::to_string(Container->Number), "").empty() && Container->Number > 0
                         ? Container->Number
                         : FirstFreeNumber(ini);
            section = Container->Description;
            ini.WriteString(kApps, std::to_string(number), section);
        }
        WriteSection(ini, section, *Container);
        Container->Number = number;
        Container->Section = section;
    });
}

void TkvyAppLauncher::DeleteApplication(TAppContainer* Container) {
    TIniFile ini(FFileName);
    ini.Update([&] {
        const int number = CurrentNumber(ini, *Container);
        if (number == 0) return;  // not in the file (any more)
        std::vector<std::string> chain = AppsChain(ini);
        const std::string section = chain[static_cast<size_t>(number) - 1];
        ini.EraseSection(section);
        // Every other entry keeps its section and its order; the gap closes. Numbers naming
        // the same section in other letter case go with it.
        for (size_t i = 0; i < chain.size(); ++i) ini.DeleteKey(kApps, std::to_string(i + 1));
        std::erase_if(chain, [&](const std::string& s) { return SameText(s, section); });
        for (size_t i = 0; i < chain.size(); ++i) ini.WriteString(kApps, std::to_string(i + 1), chain[i]);
        // The listed entries learn their numbers in the file as it now is.
        for (TEntry& e : FItems) {
            if (e.App.get() == Container) continue;
            for (size_t i = 0; i < chain.size(); ++i)
                if (!e.App->Section.empty() && SameText(chain[i], e.App->Section))
                    e.App->Number = static_cast<int>(i) + 1;
        }
    });
}

void TkvyAppLauncher::RenameApplication(const std::string& OldDescription, TAppContainer* Container) {
    TIniFile ini(FFileName);
    ini.Update([&] {
        const int number = CurrentNumber(ini, *Container);
        const std::string section = number > 0 ? ini.ReadString(kApps, std::to_string(number), "") : std::string();
        if (section.empty() || !ini.SectionExists(section)) {
            TAppLauncher::RenameApplication(OldDescription, Container);
            throw EAppLauncherError("Application tool not found for update.");
        }
        // The section is named after the description: a description that another entry's
        // section already has would make both entries one, and the other tool would be lost.
        // The entry keeps its old description, in the file and in memory.
        const int listed = IndexOf(Container->Description);
        bool taken = listed >= 0 && GetApplication(listed) != Container;
        const int other = NumberOfSection(ini, Container->Description);
        taken = taken || (other > 0 && other != number);
        if (taken) {
            const std::string wanted = Container->Description;
            Container->Description = OldDescription;
            throw EAppLauncherError("Application tool \"" + wanted + "\" already exists; \"" + OldDescription +
                                    "\" keeps its description.");
        }
        TAppLauncher::RenameApplication(OldDescription, Container);
        ini.EraseSection(section);
        ini.WriteString(kApps, std::to_string(number), Container->Description);
        WriteSection(ini, Container->Description, *Container);
        Container->Number = number;
        Container->Section = Container->Description;
    });
}
