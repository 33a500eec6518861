/*
 * Fits a Qt program to the desktop. StartQtProgram names it and builds its window icon from the
 * sized PNG resources through IconOfFiles, whose engine decodes each file only when a size first
 * needs it. ScreenRoom gives the usable screen area less a frame allowance; PlaceOnScreen and the
 * file dialog's column keeper both keep windows within it. CascadedPosition offsets the windows of
 * further copies, and ShowFileColumnsWhole sets the columns of Qt's own file dialog and hands the
 * dialog's widening to a keeper object it owns.
 */
#include "platform/QtProgram.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QTimer>
#include <QTreeView>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <map>

#include "platform/ProgramOptions.h"

namespace {

// The files of one icon by their sides; a file's pixmap is kept once it was decoded.
class TFileIconEngine final : public QIconEngine {
public:
    // Sorting by side, smallest first, lets Pick take the first file that is large enough.
    explicit TFileIconEngine(QList<QPair<int, QString>> Files) : FFiles(std::move(Files)) {
        std::sort(FFiles.begin(), FFiles.end(),
                  [](const QPair<int, QString>& A, const QPair<int, QString>& B) { return A.first < B.first; });
    }

    QPixmap pixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
        (void)State;
        const int index = Pick(Size);
        if (index < 0) return {};
        auto kept = FDecoded.find(index);
        // A file that fails to decode is kept as a null pixmap too, so it is not read again on the
        // next request.
        if (kept == FDecoded.end()) kept = FDecoded.emplace(index, QPixmap(FFiles.at(index).second)).first;
        QPixmap result = kept->second;
        if (result.isNull()) return result;
        // Images are only scaled down, never up: a 16-pixel file asked for at 24 is returned at
        // 16.
        if (result.width() > Size.width() || result.height() > Size.height())
            result = result.scaled(Size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (Mode != QIcon::Normal) {
            if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
                QStyleOption option;
                option.palette = QApplication::palette();
                // Disabled, active and selected modes get the style's own treatment of the normal
                // pixmap.
                result = app->style()->generatedIconPixmap(Mode, result, &option);
            }
        }
        return result;
    }

    void paint(QPainter* Painter, const QRect& Rect, QIcon::Mode Mode, QIcon::State State) override {
        const qreal ratio = Painter->device() ? Painter->device()->devicePixelRatioF() : 1.0;
        // The pixmap is asked for in device pixels: a 16x16 rectangle on a display with ratio 2
        // asks for 32x32.
        Painter->drawPixmap(Rect, pixmap(Rect.size() * ratio, Mode, State));
    }

    // Known from the files' sides without decoding any of them.
    QSize actualSize(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
        (void)Mode;
        (void)State;
        const int index = Pick(Size);
        if (index < 0) return {};
        const int side = FFiles.at(index).first;
        // With files of sides 16 and 32, a request for 24x24 picks 32 and reports 24x24; one for
        // 48x48 picks 32 and reports 32x32.
        if (side <= Size.width() && side <= Size.height()) return {side, side};
        const int fit = std::min(Size.width(), Size.height());
        return {fit, fit};
    }

    QList<QSize> availableSizes(QIcon::Mode Mode, QIcon::State State) override {
        (void)Mode;
        (void)State;
        QList<QSize> sizes;
        for (const auto& file : FFiles) sizes.append(QSize(file.first, file.first));
        return sizes;
    }

    bool isNull() override { return FFiles.isEmpty(); }
    QString key() const override { return QStringLiteral("TFileIconEngine"); }
    // The copy takes the pixmaps already decoded along with it.
    QIconEngine* clone() const override { return new TFileIconEngine(*this); }

private:
    // The file of the smallest side that covers Size, else the largest; -1 when there is none.
    int Pick(const QSize& Size) const {
        // An empty request size gives -1, so pixmap returns a null pixmap and actualSize an empty
        // size.
        if (FFiles.isEmpty() || Size.isEmpty()) return -1;
        // A 20x40 request wants a side of at least 40.
        const int wanted = std::max(Size.width(), Size.height());
        for (qsizetype i = 0; i < FFiles.size(); ++i)
            if (FFiles.at(i).first >= wanted) return static_cast<int>(i);
        return static_cast<int>(FFiles.size() - 1);
    }

    QList<QPair<int, QString>> FFiles;
    std::map<int, QPixmap> FDecoded;
};

}  // namespace

QIcon IconOfFiles(QList<QPair<int, QString>> SizedFiles) { return QIcon(new TFileIconEngine(std::move(SizedFiles))); }

namespace {

// The screen a window opens on: its parent's, else the primary screen (none without a display).
QScreen* ScreenOf(const QWidget* Window) {
    // A window without a parent, or with none given, opens on the primary screen.
    QScreen* screen = Window && Window->parentWidget() ? Window->parentWidget()->screen() : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}

}  // namespace

QSize ScreenRoom(const QWidget* Window) {
    QScreen* screen = ScreenOf(Window);
    if (!screen) return {};
    // A title bar and borders of the common window managers at today's scale.
    const int frame = Window ? Window->fontMetrics().height() : 16;
    return screen->availableGeometry().size() - QSize(frame, 3 * frame);
}

void PlaceOnScreen(QWidget& Window, QSize Wanted) {
    const QSize room = ScreenRoom(&Window);
    if (room.isEmpty()) {
        Window.resize(Wanted);
        return;
    }
    // The minimum size hint wins over the room, so a window can still come out larger than the
    // screen allows.
    Window.resize(Wanted.boundedTo(room).expandedTo(Window.minimumSizeHint()));
    const QRect area = ScreenOf(&Window)->availableGeometry();
    QRect placed(QPoint(0, 0), Window.size());
    placed.moveCenter(area.center());
    // The title bar is above the window's own area: keep it on the screen.
    placed.moveTop(std::max(placed.top(), area.top() + (area.height() - room.height()) / 2));
    Window.move(placed.topLeft());
}

QPoint CascadedPosition(const QRect& Area, const QRect& Placed, int Slot, int Step) {
    if (Slot <= 0 || Step <= 0) return Placed.topLeft();
    // The smaller of the right and bottom slack decides how many steps fit.
    const int room = std::min(Area.right() - Placed.right(), Area.bottom() - Placed.bottom());
    const int fit = std::max(0, room / Step);
    // With a slack of 400 and a step of 30, 13 steps fit, so slot 20 lands at 20 % 14 = 6 steps,
    // 180 pixels down and right.
    return Placed.topLeft() + QPoint(Step, Step) * (Slot % (fit + 1));
}

namespace {

// Widens a file dialog once its columns know their widths: when it is shown and whenever a
// column changes its width (a folder's entries came in).
class TFileColumnsKeeper : public QObject {
public:
    // Parented to the dialog, the keeper is deleted with it.
    TFileColumnsKeeper(QFileDialog& Dialog, QTreeView& View) : QObject(&Dialog), FDialog(Dialog), FView(View) {
        Dialog.installEventFilter(this);
        connect(View.header(), &QHeaderView::sectionResized, this, [this] { Later(); });
    }
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Watched == &FDialog && Event->type() == QEvent::Show) Later();
        // The filter only watches; every event still reaches the dialog.
        return false;
    }

private:
    void Later() {
        // Many column resizes in one pass of the event loop give a single Widen, run after the
        // loop takes control again and the widths have settled.
        if (FPending) return;
        FPending = true;
        QTimer::singleShot(0, this, [this] {
            FPending = false;
            Widen();
        });
    }
    void Widen() {
        const QHeaderView* header = FView.header();
        int others = 0;
        for (int c = 1; c < header->count(); ++c)
            if (!header->isSectionHidden(c)) others += header->sectionSize(c);
        // The name column is given room for 24 letters of this font.
        const int names = FView.fontMetrics().horizontalAdvance(QString(24, QChar('n')));
        // With other columns of 300 pixels, names of 180 and a viewport of 400, the dialog needs
        // 80 pixels more.
        const int missing = others + names - FView.viewport()->width();
        if (missing <= 0 || !FDialog.isVisible()) return;
        int width = FDialog.width() + missing;
        const QSize room = ScreenRoom(&FDialog);
        if (!room.isEmpty()) width = std::min(width, room.width());
        // The dialog only ever grows, up to the width of the room.
        if (width > FDialog.width()) FDialog.resize(width, FDialog.height());
    }
    QFileDialog& FDialog;
    QTreeView& FView;
    bool FPending = false;
};

}  // namespace

void ShowFileColumnsWhole(QFileDialog& Dialog) {
    // A dialog without a tree view of that name is left as it is.
    auto* view = Dialog.findChild<QTreeView*>("treeView");
    if (!view) return;
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // The name column stretches into what the others, sized to their contents, leave.
    for (int c = 1; c < header->count(); ++c) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    new TFileColumnsKeeper(Dialog, *view);
}

void StartQtProgram(const std::string& DisplayName, const std::string& DesktopId) {
    QGuiApplication::setApplicationDisplayName(QString::fromStdString(DisplayName));
    QCoreApplication::setApplicationVersion(QString::fromStdString(SuiteVersion()));
    QGuiApplication::setDesktopFileName(QString::fromStdString(DesktopId));
    QList<QPair<int, QString>> files;
    // Sides whose resource file is absent are skipped; with none found, the window icon is left
    // unset.
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString file = QString(":/icons/%1-%2.png").arg(QString::fromStdString(DesktopId)).arg(size);
        if (QFile::exists(file)) files.append({size, file});
    }
    if (!files.isEmpty()) QApplication::setWindowIcon(IconOfFiles(std::move(files)));
}
