/*
 * Reports a usable display when DisplayProblem returns nothing, and builds the no-display message
 * around that same problem text. Wraps the message service so that error boxes are counted while
 * every call still goes to the service that was installed before.
 */
#include "appshell/TsProgramRun.h"

#include "platform/Display.h"

bool HaveDisplay() { return DisplayProblem().empty(); }

std::string NoDisplayMessage(const std::string& Program) {
    return Program + " needs a display, and " + DisplayProblem() +
           ": run it in a desktop session (DISPLAY or WAYLAND_DISPLAY naming a display that is running), or set "
           "QT_QPA_PLATFORM (for example QT_QPA_PLATFORM=xcb with an X server such as Xvfb, or "
           "QT_QPA_PLATFORM=offscreen to run without showing anything). Nothing was changed.";
}

// FInner is bound to the current service before SetMessageService(this) replaces it, so forwarding
// reaches the earlier service and never loops back into this one.
TFailureTally::TFailureTally() : FInner(MessageService()) { SetMessageService(this); }

TFailureTally::~TFailureTally() { SetMessageService(nullptr); }

void TFailureTally::ShowMessage(TMsgDlgType kind, const std::string& text) {
    if (kind == TMsgDlgType::mtError) ++FFailures;
    FInner.ShowMessage(kind, text);
}

bool TFailureTally::AskYesNo(const std::string& text) { return FInner.AskYesNo(text); }

TScreenCursor TFailureTally::Cursor() const { return FInner.Cursor(); }

void TFailureTally::SetCursor(TScreenCursor cursor) { FInner.SetCursor(cursor); }
