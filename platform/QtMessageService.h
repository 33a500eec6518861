#pragma once
// The Qt message service (library platform_qt). A GUI program or library calls
// RegisterQtMessageService() once; MessageService() then answers the Qt service whenever a
// QApplication exists.
#include "platform/MessageService.h"

class TQtMessageService : public IMessageService {
public:
    void ShowMessage(TMsgDlgType kind, const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    TScreenCursor Cursor() const override;
    void SetCursor(TScreenCursor cursor) override;
};

void RegisterQtMessageService();

// The text a box shows for a message: an engine's error code (" - error code: -60") is left
// out where a cause in words follows it, as it tells a user nothing more; the box writes the
// whole message, code and all, to standard error (the session's log) for whoever looks into it.
std::string BoxTextOf(const std::string& text);

// A box's words: a library's failure tag in front of a message ("Dremmet.DLL Error: The disk
// holding ... is full.") goes to the box's caption after the program's name, so that the text
// starts with what happened; any other message is the text as it is.
struct TBoxWords {
    std::string Source;  // "Dremmet.DLL Error", or empty
    std::string Text;
};
TBoxWords BoxWordsOf(const std::string& text);
