#pragma once
// The sticky-notes wrapper that the product's application object owns. The programs never
// load the notes library, so only its unloading half is here: destroying a wrapper that
// loaded nothing does nothing.
#include <string>

#include "platform/DynLib.h"

class TkvyStickyNotes {
public:
    // Stores the preferences key and becomes the process-wide instance.
    explicit TkvyStickyNotes(const std::string& PreferencesKey);
    // When the library was loaded: calls its stop routine, frees it and clears the routine;
    // a failure is shown as "StickyNotePortal: %s".
    virtual ~TkvyStickyNotes();
    TkvyStickyNotes(const TkvyStickyNotes&) = delete;
    TkvyStickyNotes& operator=(const TkvyStickyNotes&) = delete;

    // The process-wide instance (the latest one made and not yet destroyed), or nullptr.
    static TkvyStickyNotes* Instance();

    const std::string& PreferencesKey() const { return FPreferencesKey; }
    bool Loaded() const { return FLoaded; }

protected:
    using TStopProc = void (*)();

    std::string FPreferencesKey;
    bool FLoaded = false;
    TDynLib FLibrary;
    TStopProc FStop = nullptr;
};
