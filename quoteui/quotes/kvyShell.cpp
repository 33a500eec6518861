/*
 * Writes desktop launcher files. It builds the Exec value by quoting each argument as the Desktop
 * Entry format asks, escapes every value for the file, and writes the file with its mode set
 * before it is committed. Name checks keep the file inside the user's desktop folder.
 */
#include "quoteui/quotes/kvyShell.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/FileWrite.h"
#include "platform/FixedFolders.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace kvyShell {

namespace {

// An argument holding one of these must be quoted in an Exec value.
bool NeedsQuotes(const std::string& Arg) {
    // An empty argument must be quoted so it survives as "" instead of vanishing.
    if (Arg.empty()) return true;
    for (char c : Arg)
        if (std::strchr(" \t\n\"'\\><~|&;$*?#()`=", c)) return true;
    return false;
}

// The argument a b$c becomes "a b\$c", and 50% becomes 50%%: it is left unquoted because '%' is
// not in the list, then the percent is doubled.
std::string QuoteArgument(const std::string& Arg) {
    std::string out;
    if (!NeedsQuotes(Arg)) {
        out = Arg;
    } else {
        out = "\"";
        for (char c : Arg) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    // A literal percent sign is doubled: a single one starts a field code.
    std::string escaped;
    for (char c : out) {
        escaped += c;
        if (c == '%') escaped += '%';
    }
    return escaped;
}

std::string FolderOf(const std::string& Path) {
    size_t slash = Path.find_last_of('/');
    // "/usr/bin/app" gives "/usr/bin", "/app" gives "/", and "app" gives "".
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : Path.substr(0, slash);
}

}  // namespace

std::string DesktopFolder() { return ::DesktopFolder(); }

bool IsValidShortcutName(const std::string& Name) {
    if (Name.empty() || Name == "." || Name == "..") return false;
    // Reading the bytes as unsigned lets UTF-8 bytes of 0x80 and above pass while ASCII control
    // bytes and DEL are refused.
    for (unsigned char c : Name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    return true;
}

std::string ShortcutFileName(const std::string& Name) {
    if (!IsValidShortcutName(Name)) throw EShortcutError("\"" + Name + "\" is not a valid shortcut name");
    std::string folder = DesktopFolder();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + Name + ".desktop";
}

bool ShortcutExists(const std::string& Name) {
    // An invalid name reports false here instead of throwing as ShortcutFileName does.
    if (!IsValidShortcutName(Name)) return false;
    return FileExists(ShortcutFileName(Name));
}

std::string DesktopExecLine(const std::string& Target, const std::string& Params) {
    std::string line = QuoteArgument(Target);
    // Each argument from SplitCommandLine is quoted on its own; an empty Params leaves the program
    // alone on the line.
    if (!Params.empty())
        for (const std::string& arg : SplitCommandLine(Params)) line += " " + QuoteArgument(arg);
    return line;
}

// This runs after the quoting, so the \$ of the Exec value is written to the file as \\$.
std::string EscapeDesktopValue(const std::string& Value) {
    std::string out;
    for (char c : Value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

void CreateShortcut(const std::string& Target, const std::string& Params, const std::string& Name) {
    std::string fileName = ShortcutFileName(Name);
    std::string content =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Version=1.0\n"
        "Name=" +
        EscapeDesktopValue(Name) +
        "\n"
        "Exec=" +
        EscapeDesktopValue(DesktopExecLine(Target, Params)) + "\n";
    std::string folder = FolderOf(Target);
    // A Target without any slash gets no Path key.
    if (!folder.empty()) content += "Path=" + EscapeDesktopValue(folder) + "\n";
    content += "Terminal=false\n";
    TFileReplacement file(fileName);
    // Desktops start a launcher on the desktop only when it is executable; nobody but its owner
    // may change what it starts, whatever the umask or the file it replaces.
    bool ok = file.IsOpen() && file.Write(content) && ::fchmod(file.Fd(), kShortcutMode) == 0 && file.Commit();
    if (!ok) throw EShortcutError("Cannot write the shortcut " + fileName + ": " + std::strerror(errno));
}

}  // namespace kvyShell
