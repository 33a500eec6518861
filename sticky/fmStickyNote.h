#pragma once
// The window of one open note: a small stay-on-top tool window with a rich-text editor, the
// link description at the top, the last change and the author in the status bar, and a
// menu for the note's colour, a date and time stamp, Save As, Delete, Print and Close.
// The window works on the note object the notes manager keeps and reports closing and
// deleting back through two callbacks. It frees itself once it has closed.
#include <QColor>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

#include "sticky/kvyNotes.h"

class QAction;
class QCloseEvent;
class QLabel;
class QMenu;
class QPrinter;
class QStatusBar;
class QTextCharFormat;
class QTextEdit;
class QToolButton;
class QFrame;

// Called while the window closes, with the note and whether it changed. An error it raises
// keeps the window open with its text.
using TStickyCloseEvent = std::function<void(TStickyNote* Note, bool Modified)>;
// Called by "Delete" with the note's key before the window closes; an error keeps it open.
using TStickyDeleteEvent = std::function<void(int32_t NoteKey)>;

struct TNoteColorEntry {
    const char* Caption;
    int32_t Value;  // a Windows colour value: red in the low byte, blue in the high byte
};
// The colours of the "Note Color" menu, in menu order.
extern const TNoteColorEntry kNoteColors[9];
QColor WindowsColorToQColor(int32_t Value);

class TStickyNoteForm : public QWidget {
    Q_OBJECT
public:
    explicit TStickyNoteForm(QWidget* Owner);
    ~TStickyNoteForm() override;

    TStickyNote* Sticky() const { return FSticky; }
    void SetSticky(TStickyNote* Note);
    void SetCallbacks(TStickyDeleteEvent OnDelete, TStickyCloseEvent OnClose);
    bool IsModified() const { return FModified; }
    void SetModified(bool Value);

    // Shows the note: link description, text, status panels, colour; not modified.
    void LoadNote();
    // The note text := the editor's text, the note's change time := now.
    void StoreNoteText();
    // Takes a new colour: marks the note modified when it differs from the note's colour.
    void SetNoteColor(int32_t Value);
    void ApplyNoteColor();
    void InsertDateTimeStamp();
    void SetLinkDescription(const std::string& Text);

    // Writes the editor's content to FileName: plain text for a ".txt" name, RTF for any
    // other. Raises Exception when the file cannot be written (an existing file stays).
    void SaveToFile(const std::string& FileName);
    // The step after the Save As dialog: asks before overwriting an existing FileName, then
    // saves; false when the user kept the existing file.
    bool SaveAsFile(const std::string& FileName);
    // Prints the note with its header on Printer (already set up).
    void PrintTo(QPrinter& Printer);
    // Closes without storing unsaved edits (the note was deleted).
    void CloseDiscarding();
    // Closes as the user would; false when the close was refused (the save failed).
    bool CloseNormally();

public slots:
    void SaveAsClicked();
    void DeleteClicked();
    void PrintClicked();

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    void BuildMenu();
    void ToggleStyle(int Which);
    void ChooseFont();
    void ApplyToCurrentAttributes(const QTextCharFormat& Format);
    void UpdateStyleActions();
    void EditorChanged();
    // Runs a command of the window; an error it raises is shown and the window stays.
    void Guarded(const std::function<void()>& Command);
    // Writes the header on the first page; answers where the text starts (printer pixels).
    int PrintHeader(QPrinter& Printer, QPainter& Canvas, const QRect& PageRect);

    TStickyNote* FSticky = nullptr;
    bool FModified = false;
    bool FColorChanged = false;
    bool FLoading = false;
    TStickyCloseEvent FOnStickyClose;
    TStickyDeleteEvent FOnStickyDelete;

    QFrame* FPanel1 = nullptr;
    QToolButton* FBtnOptions = nullptr;
    QLabel* FLblLinkDesc = nullptr;
    QTextEdit* FRichEdit = nullptr;
    QStatusBar* FStatusBar = nullptr;
    QLabel* FStatusPanels[2] = {nullptr, nullptr};
    QMenu* FPopOptions = nullptr;
    QAction* FActBold = nullptr;
    QAction* FActItalic = nullptr;
    QAction* FActUnderline = nullptr;
};

// Creates the window of Note (owned by Owner, none for a free window), ties the note and
// the window to each other, stores the callbacks, takes Caption when it is not empty, loads
// the note and shows the window (modeless).
TStickyNoteForm* ShowStickyNoteWindow(TStickyNote* Note, const std::string& Caption, QWidget* Owner,
                                      TStickyDeleteEvent DeleteCallback, TStickyCloseEvent CloseCallback);
