#pragma once
// The fixed places the suite reads and writes: each answer ends with '/', each can be moved
// by an environment variable (read on every call, so tests can point them into a temporary
// folder), and the defaults follow the XDG base directories. docs/fixed-folders.md lists them.
#include <string>

// The agency's "c:\KVRate\" folder. TESS_KVRATE_DIR, else $XDG_DATA_HOME/tessarin/KVRate/.
std::string KVRateFolder();
// Where bare INI names such as "Tessar.Ini" live. TESS_WINDOWS_DIR, else $XDG_CONFIG_HOME/tessarin/.
std::string WindowsFolder();
// The user's roaming application data. TESS_APPDATA_DIR, else $XDG_CONFIG_HOME/.
std::string AppDataFolder();
// What a user of the suite keeps for himself (his own reports): $XDG_DATA_HOME/tessarin/.
std::string UserDataFolder();
// TESS_DOCUMENTS_DIR, else $XDG_DOCUMENTS_DIR, else $HOME/Documents/. Programs with a user
// interface ask UserDocumentsFolder() (FixedFoldersQt.h), which reads the desktop's
// user-dirs.dirs.
std::string DocumentsFolder();
// TESS_DESKTOP_DIR, else $XDG_DESKTOP_DIR, else $HOME/Desktop/.
std::string DesktopFolder();
// TESS_TEMP_DIR, else $TMPDIR, else /tmp/.
std::string TempFolder();
// The folder of the running program (from /proc/self/exe). TESS_PROGRAM_DIR overrides it.
std::string ProgramFolder();
// The full file name of the running program (/proc/self/exe resolved).
std::string ProgramFile();

// The folder a drive letter's root stands for, with a trailing '/'. Drive X: maps to the
// folder in TESS_DRIVE_X (the letter upper-cased). Without that variable, C: maps to the
// parent of KVRateFolder() (so "c:\KVRate\" is KVRateFolder() under the default layout) and
// any other drive to $XDG_DATA_HOME/tessarin/drives/<letter>/. A non-letter gives "".
std::string DriveRootFolder(char driveLetter);
