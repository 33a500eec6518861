#pragma once
// The command line every program of the suite answers the same way: --help says what the
// program does, which options it takes and which environment variables it reads; --version
// gives the suite's version; anything else it does not know is refused with the usage. The
// same help text is the source of the program's manual page (cmake/HelpToMan.cmake).
#include <map>
#include <string>
#include <utility>
#include <vector>

struct TProgramHelp {
    std::string Name;         // the program's file name, "ledrow"
    std::string Synopsis;     // what follows the name on the usage line, "[--agency <folder>]"
    std::string Summary;      // one line: what the program is
    std::string Description;  // paragraphs separated by blank lines
    // Options besides --help and --version: the option as typed (with "<value>" when it takes
    // one) and what it does.
    std::vector<std::pair<std::string, std::string>> Options;
    std::vector<std::pair<std::string, std::string>> Environment;
};

// The suite's version, "1.0.0".
std::string SuiteVersion();

// "<name> (Tessarin) <version>".
std::string VersionText(const std::string& Name);

// "Usage: <name> <synopsis>\n".
std::string UsageText(const TProgramHelp& Help);

// The whole help text, ending with a newline.
std::string HelpText(const TProgramHelp& Help);

// The environment variables that place the agency and the user's folders, which every
// program reads.
std::vector<std::pair<std::string, std::string>> FolderEnvironment();
// The environment variables of the desktop session that every windowed program reads.
std::vector<std::pair<std::string, std::string>> DisplayEnvironment();

struct TProgramCommandLine {
    // An exit status when the program should end now (help or version printed: 0; an option
    // refused: 2), else -1.
    int ExitStatus = -1;
    // The options given, by their name ("--agency"), with their value ("" when they take none).
    std::map<std::string, std::string> Values;
    // Arguments that are not options, in order (only when AllowArguments).
    std::vector<std::string> Arguments;
};

// Reads argv against Help's options; prints help or version to standard output, a refusal
// with the usage to standard error.
TProgramCommandLine ParseProgramCommandLine(const TProgramHelp& Help, int argc, char** argv,
                                            bool AllowArguments = false);

// Why Folder cannot be opened as a folder, in words for a message that begins with it:
// "does not exist", "is a file, not a folder", or "cannot exist: <path> is a file, not a
// folder" when a folder above it is a file. Empty when it is a folder.
std::string WhyNotAFolder(const std::string& Folder);
