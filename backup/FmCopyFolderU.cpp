/*
 * Shows a small modeless window whose bar steps once per copied file, and copies a folder tree
 * either behind it or plainly. CopyFolderWithProgress sets the busy cursor, and a local guard puts
 * the previous cursor back on every exit, including a throw. When progress is not wanted or no
 * QApplication runs, it calls ::CopyFolder directly. Otherwise TFmCopyFolder::CopyFolder sizes the
 * bar, shows the window and passes itself as the IProgress of CopyFolderWithCallback.
 */
#include "backup/FmCopyFolderU.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "backup/TSMaint_FilesU.h"
#include "platform/MessageService.h"

TFmCopyFolder::TFmCopyFolder(const QString& Caption, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("FmCopyFolder");
    setWindowTitle(Caption.isEmpty() ? QStringLiteral("Copy Folder") : Caption);
    // The same 323x51 as the panel's geometry, so the panel fills the fixed window.
    setFixedSize(323, 51);
    FPnlBase = new QFrame(this);
    FPnlBase->setObjectName("PnlBase");
    FPnlBase->setGeometry(0, 0, 323, 51);
    FPnlBase->setFrameShape(QFrame::StyledPanel);
    FPnlBase->setAutoFillBackground(true);
    QPalette panel = FPnlBase->palette();
    panel.setColor(QPalette::Window, QColor(231, 236, 250));
    FPnlBase->setPalette(panel);
    FProgressBar = new QProgressBar(FPnlBase);
    FProgressBar->setObjectName("ProgressBar");
    FProgressBar->setGeometry(12, 15, 299, 21);
    FProgressBar->setRange(0, 100);
    FProgressBar->setValue(0);
    FProgressBar->setTextVisible(false);
    // Centred on the main window when there is one, else on the screen.
    if (QWidget* main = Parent ? Parent->window() : QApplication::activeWindow())
        move(main->frameGeometry().center() - QPoint(width() / 2, height() / 2));
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TFmCopyFolder::Step() {
    // Wraps instead of stopping. For example, with range 0..3, successive steps give 1, 2, 3, then
    // back to 0.
    if (FProgressBar->value() >= FProgressBar->maximum())
        FProgressBar->setValue(FProgressBar->minimum());
    else
        FProgressBar->setValue(FProgressBar->value() + 1);
}

void TFmCopyFolder::SetCaption(const std::string& Caption) { setWindowTitle(QString::fromStdString(Caption)); }

void TFmCopyFolder::SetRange(int Total) {
    FProgressBar->setRange(0, Total);
    FProgressBar->setValue(0);
}

void TFmCopyFolder::SetPosition(int Done) { FProgressBar->setValue(Done); }

int TFmCopyFolder::Position() const { return FProgressBar->value(); }

int TFmCopyFolder::Max() const { return FProgressBar->maximum(); }

void TFmCopyFolder::ProcessMessages() {
    FProgressBar->repaint();
    QApplication::processEvents();
}

void TFmCopyFolder::CopyFolder(const std::string& Source, const std::string& Target) {
    // CountFiles can exceed an int, while the bar's range is int, so the count is capped at
    // INT32_MAX.
    SetRange(static_cast<int>(std::min<int64_t>(CountFiles(Source), INT32_MAX)));
    show();
    // Lets the shown window paint before the copy keeps the thread busy.
    QApplication::processEvents();
    CopyFolderWithCallback(Source, Target, this);
}

void CopyFolderWithProgress(const std::string& Source, const std::string& Target, const std::string& Caption,
                            bool ShowProgress) {
    IMessageService& service = MessageService();
    const TScreenCursor previous = service.Cursor();
    service.SetBusyCursor();
    // The cursor is restored in a destructor, so an exception from the copy still puts it back.
    struct TRestore {
        IMessageService& Service;
        TScreenCursor Cursor;
        ~TRestore() { Service.SetCursor(Cursor); }
    } restore{service, previous};
    // qobject_cast answers null for a QCoreApplication-only host or no application object, so a
    // console run copies without a window.
    if (!ShowProgress || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        ::CopyFolder(Source, Target);
        return;
    }
    // The window is parented to the active window, and unique_ptr frees it on every exit path.
    auto window = std::make_unique<TFmCopyFolder>(QString::fromStdString(Caption), QApplication::activeWindow());
    try {
        window->CopyFolder(Source, Target);
    } catch (...) {
        window->close();
        throw;
    }
    window->close();
}
