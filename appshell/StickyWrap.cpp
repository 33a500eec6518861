/*
 * Keeps one file-level pointer to the latest wrapper made; destruction clears it only if it still
 * points here, then stops and unloads the library only when one was loaded.
 */
#include "appshell/StickyWrap.h"

#include <exception>

#include "foundation/WinUIGen.h"

namespace {
TkvyStickyNotes* gInstance = nullptr;
}

TkvyStickyNotes::TkvyStickyNotes(const std::string& PreferencesKey) : FPreferencesKey(PreferencesKey) {
    gInstance = this;
}

TkvyStickyNotes::~TkvyStickyNotes() {
    if (gInstance == this) gInstance = nullptr;
    if (!FLoaded) return;
    try {
        if (FStop) FStop();
    } catch (const std::exception& e) {
        // Showing the error can itself throw; that throw is dropped so nothing leaves the
        // destructor.
        try {
            ShowErrorMessage(std::string("StickyNotePortal: ") + e.what());
        } catch (...) {}
    }
    FStop = nullptr;
    FLibrary.Free();
    FLoaded = false;
}

TkvyStickyNotes* TkvyStickyNotes::Instance() { return gInstance; }
