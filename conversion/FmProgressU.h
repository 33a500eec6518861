#pragma once
// The progress forms of the cleanup ("Cleanup Data") and of the conversion ("Move Data to
// new Tessarin"). Quit only sets a flag that the running step reads once per record.
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "conversion/ConversionUI.h"

class TFmProgressBase : public QDialog, public IProgressWindow {
public:
    TFmProgressBase(const QString& Caption, bool WithElapsed, QWidget* Parent = nullptr);

    void ShowWindow() override;
    void CloseWindow() override { close(); }
    void SetCaption(const std::string& Caption) override { setWindowTitle(QString::fromStdString(Caption)); }
    void SetMaximum(int Value) override { FBar->setMaximum(Value); }
    int Max() const override { return FBar->maximum(); }
    void SetPosition(int Value) override {
        FBar->setValue(std::min(Value, FBar->maximum()));
        FPosition = Value;
    }
    int Position() const override { return FPosition; }
    void SetLabel(const std::string& Text) override { FLblProgress->setText(QString::fromStdString(Text)); }
    void SetElapsedText(const std::string& Text) override;
    bool CancelRequested() const override { return FQuit; }
    void ClearQuit() override { FQuit = false; }
    void DisableQuit() override { FBtnQuit->setEnabled(false); }
    void Repaint() override { repaint(); }
    void ProcessMessages() override;
    void ShowSummary(const std::string& Text) override;

    void BtnQuitClick() { FQuit = true; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void reject() override {}  // Escape does not close the window while work runs

private:
    QProgressBar* FBar;
    QLabel* FLblProgress;
    QLabel* FLblTimeElapsed = nullptr;
    QPushButton* FBtnQuit;
    bool FQuit = false;
    bool FClosing = false;
    int FPosition = 0;
};

// Shows Text in an information box captioned Caption that closes by itself after Seconds (the
// time left is shown), so that a run nobody watches still ends. Returns when it is closed.
void ShowTimedSummary(const QString& Caption, const QString& Text, int Seconds);

class TFmProgressCleanup : public TFmProgressBase {
public:
    explicit TFmProgressCleanup(QWidget* Parent = nullptr);
};

class TFmProgressConvert : public TFmProgressBase {
public:
    explicit TFmProgressConvert(QWidget* Parent = nullptr);
};
