#pragma once
// What the conversion and maintenance programs do around their work: make sure there is a
// display before Qt needs one, and learn whether a failure was reported, so the process can
// end with a status that says so.
#include <string>

#include "platform/MessageService.h"

// True when a window can be shown: the display DISPLAY or WAYLAND_DISPLAY names can be opened,
// or QT_QPA_PLATFORM names a platform that needs none (or names one whose display opens).
bool HaveDisplay();
// What to tell a user who started Program without a display (or with one that cannot be
// opened), saying which.
std::string NoDisplayMessage(const std::string& Program);

// Passes every box on to the service that would show it otherwise and counts the error
// boxes: every failure of the programs' steps is reported as one.
class TFailureTally : public IMessageService {
public:
    // Installs itself over the service in place now (make it once the QApplication exists
    // and the Qt service is registered).
    TFailureTally();
    ~TFailureTally() override;  // puts the automatic choice back
    TFailureTally(const TFailureTally&) = delete;
    TFailureTally& operator=(const TFailureTally&) = delete;

    void ShowMessage(TMsgDlgType kind, const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    TScreenCursor Cursor() const override;
    void SetCursor(TScreenCursor cursor) override;

    int Failures() const { return FFailures; }

private:
    IMessageService& FInner;
    int FFailures = 0;
};
