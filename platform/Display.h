#pragma once
// Whether a window can be shown, learnt before Qt loads its platform plugin: a display that
// is named but cannot be opened makes that plugin end the process, with no word a user could
// act on.
#include <string>

// Empty when the display the window system would use can be opened (or QT_QPA_PLATFORM names
// a platform that needs none, such as offscreen); otherwise why not, in words: no display
// set, or the one named cannot be opened and why.
std::string DisplayProblem();
