#pragma once
// The one window of the table maintenance program, "Database Maintenance Utility": two tabs
// ("Database Maintenance" with the maintenance task and the removal of the older copies that
// restores kept, "Fix Errors" with the removal of duplicate quote rows), the task check boxes, Run and Cancel, and a status bar that shows
// the step the Run is at. The work itself is in GostrelTasks.
#include <functional>
#include <memory>

#include <QWidget>

#include "maintenance/GostrelTasks.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QStatusBar;
class QTabBar;
class TWindowSlot;

class TfrmGostrel : public QWidget, public gostrel::IGostrelView {
public:
    // The window's caption, which names the program on the desktop and titles its boxes.
    static constexpr const char* Caption = "Database Maintenance Utility";

    explicit TfrmGostrel(gostrel::TGostrelAppFactory MakeApp = gostrel::ProductAppFactory(), QWidget* Parent = nullptr);
    ~TfrmGostrel() override;

    // The handlers of the window's events.
    void FormCreate();
    void TabSet1Change(int NewTab);
    void btnRunClick();
    void btnCancelClick() { close(); }

    // ---- IGostrelView
    void SetLabel(const std::string& Text) override;
    std::string Status() const override;
    void SetRunEnabled(bool Enabled) override;
    void ProcessMessages() override;
    bool SelectBackupFolder(const std::string& Default, std::string& Folder) override;

    // The folder dialog of the backup; a test may put its own answer in its place.
    std::function<bool(const std::string& Default, std::string& Folder)> OnSelectBackupFolder;

    gostrel::TGostrel& Tasks() { return *FTasks; }

protected:
    void closeEvent(QCloseEvent* Event) override;
    // Escape cancels, as in any dialog.
    void keyPressEvent(QKeyEvent* Event) override;

private:
    std::unique_ptr<gostrel::TGostrel> FTasks;
    // Which copy of the program's window this is: where the window opens.
    std::unique_ptr<TWindowSlot> FSlot;
    QTabBar* FTabSet1;
    QLabel* FLblWarning;
    QLabel* FLblDataFolder;
    QCheckBox* FcbGostrel;
    QLabel* FLblGostrel;
    QCheckBox* FcbFixQuoteTable;
    QLabel* FLblFixQuoteTable;
    QCheckBox* FcbRestoreQuotes;
    QLabel* FLblRestoreQuotes;
    QCheckBox* FcbRemoveKeptCopies;
    QLabel* FLblRemoveKeptCopies;
    QPushButton* FbtnRun;
    QPushButton* FbtnCancel;
    QStatusBar* FStatusBar1;
    QLabel* FStatusPanel;
    bool FRunning = false;
    bool FDataPathInvalid = false;
};
