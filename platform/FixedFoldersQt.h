#pragma once
// The user's folders as the desktop names them (Qt reads the XDG user directories from
// user-dirs.dirs), for programs that link Qt.
#include <string>

// TESS_DOCUMENTS_DIR when set, else the desktop's documents folder ($HOME/Documents when the
// desktop names none); ends with '/'. The folder may not exist yet.
std::string UserDocumentsFolder();
