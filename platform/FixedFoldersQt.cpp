/*
 * Gives the documents folder: TESS_DOCUMENTS_DIR first, then Qt's documents location, else
 * DocumentsFolder(); always ending in '/'.
 */
#include "platform/FixedFoldersQt.h"

#include <QStandardPaths>
#include <cstdlib>

#include "platform/FixedFolders.h"

std::string UserDocumentsFolder() {
    const char* moved = std::getenv("TESS_DOCUMENTS_DIR");
    // A set but empty variable counts as unset.
    if (moved && *moved) return DocumentsFolder();
    std::string folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
    if (folder.empty()) return DocumentsFolder();
    if (folder.back() != '/') folder += '/';
    return folder;
}
