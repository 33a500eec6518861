#pragma once
// Names a running program for the desktop, once, right after its QApplication is made: the
// display name that titles every message box (and follows a window's own caption in the
// title bar), the window icon, and the desktop entry the session matches its windows with.
#include <string>

// DesktopId is the name of the program's desktop entry without ".desktop"
// ("com.kelvary.Ledrow"); its icons are compiled into the program under
// ":/icons/<DesktopId>-<size>.png" (tess_program_icon in cmake/TessInstall.cmake).
void StartQtProgram(const std::string& DisplayName, const std::string& DesktopId);
