#pragma once
// Desktop shortcuts: a Desktop Entry file ("<name>.desktop") in the user's desktop folder
// that starts a program with its arguments in the program's own folder.
#include <string>
#include <sys/types.h>

#include "platform/Exceptions.h"

class EShortcutError : public Exception {
public:
    using Exception::Exception;
};

namespace kvyShell {

// The mode of a shortcut file: executable, as desktops require of a launcher they start, and
// writable by its owner alone.
inline constexpr mode_t kShortcutMode = 0755;

// The user's desktop folder, with a trailing '/'.
std::string DesktopFolder();
// True when Name can be a file name inside the desktop folder: not empty, no path
// separator, not "." or "..", no control character.
bool IsValidShortcutName(const std::string& Name);
// DesktopFolder + Name + ".desktop"; EShortcutError for a name that would leave the folder.
std::string ShortcutFileName(const std::string& Name);
bool ShortcutExists(const std::string& Name);
// Writes the shortcut (replacing one of that name): Target started with the arguments of
// Params (split as a command line), working folder the folder of Target; mode kShortcutMode.
// The caller takes Target and Params only from a place no other account can change. EShortcutError
// when the name is refused or the file cannot be written.
void CreateShortcut(const std::string& Target, const std::string& Params, const std::string& Name);

// The parts of the file, for tests: the Exec value (quoted as the Desktop Entry format
// requires, before the file's own escaping) and a string value escaped for the file.
std::string DesktopExecLine(const std::string& Target, const std::string& Params);
std::string EscapeDesktopValue(const std::string& Value);

}  // namespace kvyShell
