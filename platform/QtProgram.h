#pragma once
// Names a running program for the desktop, once, right after its QApplication is made: the
// display name that titles every message box (and follows a window's own caption in the
// title bar), the window icon, and the desktop entry the session matches its windows with.
#include <QIcon>
#include <QList>
#include <QPair>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <string>

class QFileDialog;
class QWidget;

// DesktopId is the name of the program's desktop entry without ".desktop"
// ("com.kelvary.ledrow"); its icons are compiled into the program under
// ":/icons/<DesktopId>-<size>.png" (tess_program_icon in cmake/TessInstall.cmake).
void StartQtProgram(const std::string& DisplayName, const std::string& DesktopId);

// An icon drawn from square image files, each given with its side in pixels. A file is read
// and decoded only when a size it serves is first asked for (the nearest side not smaller,
// else the largest, scaled down to fit), so that naming the window icon at start decodes
// nothing. Files that are missing or unreadable give empty pixmaps.
QIcon IconOfFiles(QList<QPair<int, QString>> SizedFiles);

// The room a window has on the screen it opens on (its parent's, else the primary screen):
// the screen's available area less an allowance for the window manager's frame, which is not
// known before the window is first shown. An empty size when there is no screen.
QSize ScreenRoom(const QWidget* Window);

// Sizes a top-level window about to be shown to Wanted, cut to ScreenRoom where that is
// smaller (never below the window's minimum size), and centres it on that screen, so that it
// opens whole, title bar and buttons on the screen.
void PlaceOnScreen(QWidget& Window, QSize Wanted);

// Where the window of copy Slot of a program goes when the first copy's window stands at
// Placed in the screen's available Area: Slot steps of Step down and to the right, starting
// over at Placed when the next step would leave the area (none fits: Placed).
QPoint CascadedPosition(const QRect& Area, const QRect& Placed, int Slot, int Step);

// Qt's own file dialog shows its columns (size, kind, date modified) whole: each as wide as its
// widest entry, the name column taking the rest, and the dialog widened (within the screen) to
// leave the names room. A desktop's own dialog sizes itself and is left alone.
void ShowFileColumnsWhole(QFileDialog& Dialog);
