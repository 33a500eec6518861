#pragma once
// Where the report writer works: the report definitions shipped beside the program, the
// suite's one agency (its data and quote folders as every program of the suite finds them),
// and the user's own reports in the user's data folder.
#include <string>

#include "reports/LdrDefs.h"

// The report writer's name on the desktop: the caption of its main window, which titles its
// message boxes too.
inline constexpr const char* LedrowDisplayName = "Tessarin / Meridal Report Center";

// Agency: a folder given on the command line, which then holds Data/ and Data/Quotes/; empty
// for the suite's agency, whose data folder may be moved by the preferences of "Tessar.Ini".
TLdrFolders LedrowFolders(const std::string& Agency);

// Empty when the folders can be worked on; else a message that names the folder or file that
// is missing and what to do about it.
std::string CheckLedrowFolders(const TLdrFolders& Folders);
