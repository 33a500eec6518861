#pragma once
// The object behind the exports of libSticky.so: one per process while the library is
// started, holding the application object (its data folder and the process-wide table
// database; its folders come from the host program's folder and the host's preferences)
// and the notes manager, and handing populated notes to the host's callback.
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

#include "appinfo/Kvyapp.h"
#include "sticky/StickyExports.h"
#include "sticky/StickyNoteUI.h"

class TkvyStickyDll {
public:
    // AppHandle: the host's window (may be none); sUserPrefKey: the host's preferences INI
    // (empty: the application object's own folders).
    TkvyStickyDll(QWidget* AppHandle, const std::string& sUserPrefKey);
    TkvyStickyDll(const TkvyStickyDll&) = delete;
    TkvyStickyDll& operator=(const TkvyStickyDll&) = delete;
    // Closes the note windows (storing their changes) before it frees the notes.
    ~TkvyStickyDll();

    TkvyNotesManager& Stickies() { return *FStickies; }
    const TKVYApp& AppInfo() const { return *FAppInfo; }

    void DoStickyPopulate(TStickyPopulateProc APopulate, int32_t LinkID, int32_t OwnerID);
    void DoStickyPopulateNoteByID(TStickyPopulateProc APopulate, int32_t NoteID);

private:
    void PassNoteToHost(int32_t NoteKey, const std::string& NoteText);

    QPointer<QWidget> FAppHandle;
    TAppInfoPtr<TKVYApp> FAppInfo;
    std::unique_ptr<TkvyNotesManager> FStickies;
    TStickyPopulateProc FPopulateProc = nullptr;
};
