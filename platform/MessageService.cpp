/*
 * Decides which message service the program talks through, and provides two of its own. The
 * console one writes each message to standard error and answers every question No. The recording
 * one keeps each message with the cursor current at the time, and answers questions from a queue.
 * MessageService prefers an installed service, then whatever the GUI factory returns, then a
 * static console service.
 */
#include "platform/MessageService.h"

#include <iostream>
#include <stdexcept>

namespace {

IMessageService* gInstalled = nullptr;
// When nothing is installed, MessageService calls this factory again on every call; a null result
// falls through to the console service.
IMessageService* (*gGuiFactory)() = nullptr;

}  // namespace

const char* MsgDlgTypeName(TMsgDlgType kind) {
    switch (kind) {
        case TMsgDlgType::mtWarning:
            return "Warning";
        case TMsgDlgType::mtError:
            return "Error";
        case TMsgDlgType::mtInformation:
            return "Information";
        case TMsgDlgType::mtConfirmation:
            return "Confirmation";
    }
    return "Message";
}

// Drops the CR of each CR LF pair, removes a lone '&' and turns '&&' into one '&': "Save &&
// E&xit\r\n" shows as "Save & Exit\n".
std::string DialogDisplayText(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;  // CR LF is one line break
        } else if (text[i] != '&') {
            shown += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '&') {
            shown += '&';
            ++i;
        }
    }
    return shown;
}

void TConsoleMessageService::ShowMessage(TMsgDlgType kind, const std::string& text) {
    std::cerr << MsgDlgTypeName(kind) << ": " << DialogDisplayText(text) << std::endl;
}

bool TConsoleMessageService::AskYesNo(const std::string& text) {
    std::cerr << MsgDlgTypeName(TMsgDlgType::mtConfirmation) << ": " << DialogDisplayText(text) << " [answered No]"
              << std::endl;
    return false;
}

void TRecordingMessageService::ShowMessage(TMsgDlgType kind, const std::string& text) {
    // throwOnShow fails a single show only, since it is reset before the throw.
    if (throwOnShow) {
        throwOnShow = false;
        throw std::runtime_error("message box failed");
    }
    entries.push_back({kind, text, fCursor});
}

bool TRecordingMessageService::AskYesNo(const std::string& text) {
    // The question is recorded as a confirmation first, so it appears among the entries even when
    // the empty queue makes the answer false.
    ShowMessage(TMsgDlgType::mtConfirmation, text);
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

void TRecordingMessageService::SetCursor(TScreenCursor cursor) {
    fCursor = cursor;
    cursorChanges.push_back(cursor);
}

IMessageService& MessageService() {
    if (gInstalled) return *gInstalled;
    if (gGuiFactory) {
        if (IMessageService* gui = gGuiFactory()) return *gui;
    }
    static TConsoleMessageService console;
    return console;
}

void SetMessageService(IMessageService* service) { gInstalled = service; }

void SetGuiMessageServiceFactory(IMessageService* (*factory)()) { gGuiFactory = factory; }
