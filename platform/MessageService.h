#pragma once
// The one place where the suite talks to the user outside its forms: modal message boxes,
// Yes/No questions and the screen cursor. A GUI program installs the Qt service
// (RegisterQtMessageService in platform/QtMessageService.h); without it, or without a
// QApplication, messages go to standard error and questions get their default answer (No).
#include <deque>
#include <string>
#include <vector>

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };
enum class TScreenCursor { crDefault, crHourGlass };

const char* MsgDlgTypeName(TMsgDlgType kind);  // "Warning", "Error", "Information", "Confirmation"

class IMessageService {
public:
    virtual ~IMessageService() = default;
    // A modal box with one OK button. The text is read as the Windows dialog read it:
    // "&&" shows one "&" (a single "&" marks no accelerator in a box and is dropped).
    virtual void ShowMessage(TMsgDlgType kind, const std::string& text) = 0;
    // A confirmation box with Yes and No; true for Yes.
    virtual bool AskYesNo(const std::string& text) = 0;
    virtual TScreenCursor Cursor() const = 0;
    virtual void SetCursor(TScreenCursor cursor) = 0;

    void SetBusyCursor() { SetCursor(TScreenCursor::crHourGlass); }
    void SetDefaultCursor() { SetCursor(TScreenCursor::crDefault); }
    bool IsBusyCursor() const { return Cursor() == TScreenCursor::crHourGlass; }
};

// The text as a Windows dialog shows it: "&&" becomes "&", a lone "&" disappears, and
// CR LF is one line break ("\n").
std::string DialogDisplayText(const std::string& text);

// Writes "<Kind>: <text>" to standard error; questions are answered No.
class TConsoleMessageService : public IMessageService {
public:
    void ShowMessage(TMsgDlgType kind, const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    TScreenCursor Cursor() const override { return fCursor; }
    void SetCursor(TScreenCursor cursor) override { fCursor = cursor; }

private:
    TScreenCursor fCursor = TScreenCursor::crDefault;
};

// For tests: records every box and cursor change and answers questions from a queue
// (No when the queue is empty).
class TRecordingMessageService : public IMessageService {
public:
    struct TEntry {
        TMsgDlgType kind;
        std::string text;  // as passed in (before "&&" handling)
        TScreenCursor cursorWhileShown;
    };
    void ShowMessage(TMsgDlgType kind, const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    TScreenCursor Cursor() const override { return fCursor; }
    void SetCursor(TScreenCursor cursor) override;

    std::vector<TEntry> entries;
    std::deque<bool> answers;
    std::vector<TScreenCursor> cursorChanges;
    bool throwOnShow = false;  // makes the next box fail, to test clean-up paths

private:
    TScreenCursor fCursor = TScreenCursor::crDefault;
};

// The installed service: the one set by SetMessageService, else the GUI one when
// registered and a QApplication exists, else the console one.
IMessageService& MessageService();
// Installs a service (not owned; nullptr goes back to the automatic choice).
void SetMessageService(IMessageService* service);

// Shows a cursor while the object lives (the busy cursor over a step, the default one over a
// box), then puts back the cursor shown before, also when the work in between fails.
class TCursorScope {
public:
    explicit TCursorScope(TScreenCursor cursor) : fService(MessageService()), fSaved(fService.Cursor()) {
        fService.SetCursor(cursor);
    }
    ~TCursorScope() { fService.SetCursor(fSaved); }
    TCursorScope(const TCursorScope&) = delete;
    TCursorScope& operator=(const TCursorScope&) = delete;

private:
    IMessageService& fService;
    TScreenCursor fSaved;
};
// Used by the Qt layer to offer its service: the factory answers nullptr when no
// QApplication exists.
void SetGuiMessageServiceFactory(IMessageService* (*factory)());
