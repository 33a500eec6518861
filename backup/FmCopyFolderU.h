#pragma once
// Copying a folder tree behind a small progress window.
#include <string>

#include <QDialog>

#include "platform/Progress.h"

class QFrame;
class QProgressBar;

// The copy window: panel "PnlBase" and progress bar "ProgressBar", one step per file; the
// bar starts again from 0 when a step finds it full.
class TFmCopyFolder : public QDialog, public IProgress {
public:
    explicit TFmCopyFolder(const QString& Caption, QWidget* Parent = nullptr);
    // Sets the bar to the number of files of Source, shows the window (not modal) and copies
    // the tree, stepping the bar and letting pending events run after each file. Errors of
    // the copy (EFolderCopyError) reach the caller. It has no Cancel button.
    void CopyFolder(const std::string& Source, const std::string& Target);

    void SetCaption(const std::string& Caption) override;
    void SetRange(int Total) override;
    void SetPosition(int Done) override;
    int Position() const override;
    int Max() const override;
    void Step() override;
    // Repaints the bar and lets pending events run.
    void ProcessMessages() override;

private:
    QFrame* FPnlBase;
    QProgressBar* FProgressBar;
};

// With ShowProgress (and a QApplication), copies behind the copy window with the caption,
// which is closed and freed at the end, also after an error; else copies plainly. Shows
// the hour-glass cursor while it works and puts the previous cursor back.
void CopyFolderWithProgress(const std::string& Source, const std::string& Target, const std::string& Caption,
                            bool ShowProgress);
