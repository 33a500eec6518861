/*
 * Builds usage, help and version texts from a TProgramHelp and parses argv against its option
 * table. The first string of each option row is its name, optionally followed by a space and a
 * value placeholder; that space alone marks an option as taking a value. ParseProgramCommandLine
 * sets ExitStatus to 0 after printing help or the version, or to 2 after a complaint. Otherwise it
 * fills Values and Arguments and leaves ExitStatus as the struct sets it. WhyNotAFolder explains
 * in words why a path cannot serve as a folder. The build must define the suite's version.
 */
#include "platform/ProgramOptions.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/Paths.h"

#ifndef TESS_SUITE_VERSION
#error "TESS_SUITE_VERSION must be defined by the build"
#endif

namespace {

// The option's name without its value placeholder: "--agency <folder>" gives "--agency".
std::string OptionName(const std::string& Option) { return Option.substr(0, Option.find(' ')); }

// "--agency <folder>" takes a value; a name without a placeholder is a flag.
bool TakesValue(const std::string& Option) { return Option.find(' ') != std::string::npos; }

void AppendTable(std::string& Text, const std::vector<std::pair<std::string, std::string>>& Rows) {
    size_t width = 0;
    for (const auto& [name, _] : Rows) width = std::max(width, name.size());
    // Names are padded to the longest plus two blanks. With "--help" (6) and "--version" (9), they
    // get 5 and 2 blanks before their text.
    for (const auto& [name, what] : Rows) Text += "  " + name + std::string(width - name.size() + 2, ' ') + what + "\n";
}

}  // namespace

std::string UsageText(const TProgramHelp& Help) {
    // An empty Synopsis leaves no trailing blank after the name.
    return "Usage: " + Help.Name + (Help.Synopsis.empty() ? "" : " " + Help.Synopsis) + "\n";
}

std::string SuiteVersion() { return TESS_SUITE_VERSION; }

std::string VersionText(const std::string& Name) { return Name + " (Tessarin) " + SuiteVersion(); }

std::string HelpText(const TProgramHelp& Help) {
    std::string text = UsageText(Help);
    text += Help.Name + " - " + Help.Summary + "\n\n";
    text += Help.Description;
    // Keeps the blank line before "Options:" even when Description lacks a final newline.
    if (!text.empty() && text.back() != '\n') text += "\n";
    std::vector<std::pair<std::string, std::string>> options = Help.Options;
    // --help and --version are always listed last. The parser handles them before looking anything
    // up in Help.Options.
    options.emplace_back("--help", "show this text and end");
    options.emplace_back("--version", "show the suite's version and end");
    text += "\nOptions:\n";
    AppendTable(text, options);
    if (!Help.Environment.empty()) {
        text += "\nEnvironment:\n";
        AppendTable(text, Help.Environment);
    }
    return text;
}

std::vector<std::pair<std::string, std::string>> FolderEnvironment() {
    return {
        {"TESS_KVRATE_DIR", "the agency folder (default $XDG_DATA_HOME/tessarin/KVRate/)"},
        {"TESS_WINDOWS_DIR",
         "the folder of the suite's settings files such as Tessar.Ini (default "
         "$XDG_CONFIG_HOME/tessarin/)"},
        {"TESS_APPDATA_DIR", "the user's own settings (default $XDG_CONFIG_HOME/)"},
        {"TESS_DRIVE_<X>", "the folder a drive letter X: in a stored path stands for"},
        {"TESS_TEMP_DIR", "the temporary folder (default $TMPDIR, else /tmp/)"},
        {"XDG_DATA_HOME", "default ~/.local/share"},
        {"XDG_CONFIG_HOME", "default ~/.config"},
    };
}

std::vector<std::pair<std::string, std::string>> DisplayEnvironment() {
    return {
        {"DISPLAY, WAYLAND_DISPLAY", "the desktop session's display"},
        {"QT_QPA_PLATFORM", "Qt's window system (xcb, wayland; offscreen shows nothing)"},
        {"QT_SCALE_FACTOR", "scales the windows (for example 1.5)"},
    };
}

TProgramCommandLine ParseProgramCommandLine(const TProgramHelp& Help, int argc, char** argv, bool AllowArguments) {
    TProgramCommandLine line;
    // Writes the reason, the usage line and a hint to standard error, then returns a copy of line
    // with ExitStatus 2. Values gathered so far are in that copy too.
    auto refuse = [&](const std::string& Why) {
        std::fprintf(stderr, "%s: %s\n%sTry '%s --help' for more.\n", Help.Name.c_str(), Why.c_str(),
                     UsageText(Help).c_str(), Help.Name.c_str());
        line.ExitStatus = 2;
        return line;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The first --help, -h or --version ends parsing at once, and whatever follows it is not
        // checked.
        if (arg == "--help" || arg == "-h") {
            std::fputs(HelpText(Help).c_str(), stdout);
            line.ExitStatus = 0;
            return line;
        }
        if (arg == "--version") {
            std::printf("%s\n", VersionText(Help.Name).c_str());
            line.ExitStatus = 0;
            return line;
        }
        // An empty word, "-" and any word not starting with '-' are plain arguments. Any other
        // word starting with '-', such as "-x", must be in the table.
        if (arg.empty() || arg[0] != '-' || arg == "-") {
            if (!AllowArguments) return refuse("unexpected argument '" + arg + "'");
            line.Arguments.push_back(arg);
            continue;
        }
        // "--name=value" or "--name value".
        const size_t eq = arg.find('=');
        // Without '=', eq is npos and the whole word is the name.
        const std::string name = arg.substr(0, eq);
        const auto known = std::find_if(Help.Options.begin(), Help.Options.end(),
                                        [&](const auto& Option) { return OptionName(Option.first) == name; });
        if (known == Help.Options.end()) return refuse("unknown option '" + name + "'");
        if (!TakesValue(known->first)) {
            if (eq != std::string::npos) return refuse("option '" + name + "' takes no value");
            // A flag is stored with an empty value. Giving an option again overwrites its earlier
            // value.
            line.Values[name] = "";
        } else if (eq != std::string::npos) {
            line.Values[name] = arg.substr(eq + 1);
        } else if (i + 1 < argc) {
            // The next word is taken as the value even when it starts with '-'.
            line.Values[name] = argv[++i];
        } else {
            return refuse("option '" + name + "' needs a value");
        }
    }
    return line;
}

std::string WhyNotAFolder(const std::string& Folder) {
    namespace fs = std::filesystem;
    // Uses the disk's spelling of an existing path. Trailing '/' are then removed, but a lone "/"
    // stays.
    std::string located = LocatePath(Folder);
    while (located.size() > 1 && located.back() == '/') located.pop_back();
    const fs::path path(located);
    std::error_code ec;
    // An error from status is not reported; it ends up as "does not exist" or as a reason found
    // higher up.
    const fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status)) return "";
    if (fs::exists(status)) return "is a file, not a folder";
    // Walks up until a folder is found, stopping at the root or at an empty parent for a relative
    // path. "/data/notes.txt/agency" with notes.txt a file answers "cannot exist: /data/notes.txt
    // is a file, not a folder".
    for (fs::path above = path.parent_path(); !above.empty() && above != above.parent_path();
         above = above.parent_path()) {
        const fs::file_status s = fs::status(above, ec);
        if (fs::is_directory(s)) break;
        if (fs::exists(s)) return "cannot exist: " + above.string() + " is a file, not a folder";
    }
    return "does not exist";
}
