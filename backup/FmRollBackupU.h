#pragma once
// The progress windows of the backups and restores: a small borderless window with a
// gradient panel and the progress bar "ProgressBar". Shown modally; its one-shot timer
// "Timer_Start" (40 ms) starts the work once the window is up, and the work closes it.
#include <exception>
#include <functional>
#include <string>

#include <QDialog>

#include "backup/BackupWorkU.h"

class QFrame;
class QProgressBar;
class QTimer;

class TFmWorkWindow : public QDialog, public IWorkWindow {
public:
    explicit TFmWorkWindow(const QString& Name, const QString& Caption, QWidget* Parent = nullptr);

    void SetCaption(const std::string& Caption) override;
    void SetRange(int Total) override;
    void SetPosition(int Done) override;
    int Position() const override;
    int Max() const override;
    void RunModal(const std::function<void()>& Work) override;

    // True once the work ran and closed the window.
    bool WorkDone() const { return FWorkDone; }

protected:
    void showEvent(QShowEvent* Event) override;
    void reject() override;  // Escape does not stop the work

private:
    void Timer_StartTimer();

    QFrame* FPanel;
    QProgressBar* FProgressBar;
    QTimer* FTimer_Start;
    std::function<void()> FWork;
    std::exception_ptr FError;
    bool FWorkDone = false;
    bool FRunning = false;
};

// The backup window ("Automatic Backup", "Backup" or the pocket title).
class TFmRollBackup : public TFmWorkWindow {
public:
    explicit TFmRollBackup(QWidget* Parent = nullptr);
};

// The restore window ("Restore Backup" until the archive's date is known).
class TFmRestoreBackup : public TFmWorkWindow {
public:
    explicit TFmRestoreBackup(QWidget* Parent = nullptr);
};
