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
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "backup/kvyPasswords.h"
#include "platform/Paths.h"

namespace {

// Turns the terminal's echo off while the passwords are typed.
class TNoEcho {
public:
    TNoEcho() {
        if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &FSaved) != 0) return;
        termios quiet = FSaved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        FActive = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~TNoEcho() {
        if (FActive) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &FSaved);
    }

private:
    termios FSaved{};
    bool FActive = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
        std::cerr << "Usage: set-archive-passwords <data folder>\n"
                     "Reads the archive passwords from standard input, one per line, oldest first;\n"
                     "the last one is used for new backups.\n";
        return 2;
    }
    const std::string root = LocatePath(NormalizePath(argv[1]));
    if (!DirectoryExists(root)) {
        std::cerr << "set-archive-passwords: the data folder " << argv[1] << " does not exist\n";
        return 1;
    }
    std::vector<std::string> passwords;
    {
        TNoEcho quiet;
        if (::isatty(STDIN_FILENO)) std::cerr << "Archive passwords, oldest first, one per line; end with Ctrl-D:\n";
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
