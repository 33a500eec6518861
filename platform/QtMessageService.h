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
