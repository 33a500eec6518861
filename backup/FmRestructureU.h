#pragma once
// The restructure's progress window: a small frameless-looking window with a line of text
// and a bar, shown (not modal) while tables are checked and rebuilt.
#include <memory>
#include <string>

#include <QDialog>

#include "backup/Restructure.h"

class QFrame;
class QLabel;
class QProgressBar;

class TFmRestructure : public QDialog, public IRestructureProgress {
public:
    explicit TFmRestructure(QWidget* Parent = nullptr);

    void SetCaption(const std::string& Caption) override;
    void SetLabel(const std::string& Text) override;
    void SetRange(int Total) override;
    void SetPosition(int Position) override;
    int Position() const override;
    int Max() const override;
    void Step() override;
    void ProcessMessages() override;

private:
    QFrame* FPnlBase;
    QProgressBar* FProgressBar;
    QLabel* FLblInfo;
};

// The window, shown and centred on the active window (or the screen), when Show is set and
// a QApplication exists; nullptr otherwise.
std::unique_ptr<IRestructureProgress> MakeRestructureWindow(bool Show);
