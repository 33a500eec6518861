// set-archive-passwords: sets the archive passwords of an agency's data folder.
//
//   set-archive-passwords <data folder>
//
// Reads the passwords from standard input, one per line, oldest first; the last one is the
// password new backups are made with, the older ones still open older archives. Empty lines
// are skipped. The list is written enciphered as the "Security" value of the folder's
// maintenance settings (TSMainta.xml); the key file TSMaint.key (owner-only) is created
// beside it when missing. Nothing read is ever echoed, printed or logged.
#include <termios.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "backup/kvyPasswords.h"
#include "platform/Paths.h"
#include "platform/ProgramOptions.h"
#include "platform/SystemInfo.h"

namespace {

constexpr int kStdin = 0;  // the standard input's descriptor

// Turns the terminal's echo off while the passwords are typed.
class TNoEcho {
public:
    TNoEcho() {
        if (!IsTerminal(kStdin) || ::tcgetattr(kStdin, &FSaved) != 0) return;
        termios quiet = FSaved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        FActive = ::tcsetattr(kStdin, TCSAFLUSH, &quiet) == 0;
    }
    ~TNoEcho() {
        if (FActive) ::tcsetattr(kStdin, TCSAFLUSH, &FSaved);
    }

private:
    termios FSaved{};
    bool FActive = false;
};

}  // namespace

int main(int argc, char** argv) {
    TProgramHelp help;
    help.Name = "set-archive-passwords";
    help.Synopsis = "<data folder>";
    help.Summary = "stores the archive passwords of a Tessarin agency's backups";
    help.Description =
        "Reads the archive passwords from standard input, one per line, oldest first, without echoing\n"
        "them; the last one is used for new backups, the older ones still open older archives. They are\n"
        "stored enciphered as the \"Security\" value of <data folder>/TSMainta.xml; the owner-only key\n"
        "file <data folder>/TSMaint.key is made when it is missing. Every account that makes backups\n"
        "or restores them must be able to read that key file.\n";
    const TProgramCommandLine line = ParseProgramCommandLine(help, argc, argv, true);
    if (line.ExitStatus >= 0) return line.ExitStatus;
    if (line.Arguments.size() != 1) {
        std::cerr << "set-archive-passwords: name one data folder\n" << UsageText(help);
        return 2;
    }
    const std::string root = LocatePath(NormalizePath(line.Arguments[0]));
    if (const std::string why = WhyNotAFolder(root); !why.empty()) {
        std::cerr << "set-archive-passwords: the data folder " << line.Arguments[0] << " " << why << "\n";
        return 1;
    }
    std::vector<std::string> passwords;
    {
        TNoEcho quiet;
        if (IsTerminal(kStdin)) std::cerr << "Archive passwords, oldest first, one per line; end with Ctrl-D:\n";
        std::string line;
        while (std::getline(std::cin, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) passwords.push_back(line);
        }
    }
    if (passwords.empty()) {
        std::cerr << "set-archive-passwords: no password given; nothing was changed\n";
        return 1;
    }
    try {
        WriteArchivePasswords(root, kQuotesBackupGroup, passwords);
    } catch (const std::exception& e) {
        std::cerr << "set-archive-passwords: " << e.what() << "\n";
        return 1;
    }
    std::cerr << "set-archive-passwords: " << passwords.size() << " password(s) stored for " << root << "\n";
    for (std::string& p : passwords) p.assign(p.size(), '\0');
    return 0;
}
