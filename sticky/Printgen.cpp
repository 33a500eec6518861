/*
 * Printer page helpers: font switches, line steps in the current font's height that start a new
 * page near the bottom, rules, and text placed by its top edge.
 */
#include "sticky/Printgen.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <QString>

void PrinterNormalFont(QPainter& Canvas) {
    QFont f = Canvas.font();
    f.setBold(false);
    f.setItalic(false);
    f.setUnderline(false);
    Canvas.setFont(f);
}

void PrinterBoldFont(QPainter& Canvas) {
    QFont f = Canvas.font();
    f.setBold(true);
    Canvas.setFont(f);
}

int PrinterLineHeight(QPainter& Canvas, int n) {
    const QFontMetrics fm(Canvas.font(), Canvas.device());
    // The 8 pixels add spacing between lines on top of the font height.
    return n * (fm.height() + 8);
}

void PrinterNextLine(QPrinter& Printer, QPainter& Canvas, int n, int& Y, int m) {
    Y += PrinterLineHeight(Canvas, n);
    // At 600 dpi on a 6600-pixel page, the last usable Y is 6300 less one line.
    const int limit = Canvas.device()->height() - Printer.resolution() / 2 - PrinterLineHeight(Canvas, 1);
    if (Y > limit) {
        Printer.newPage();
        Y = PrinterLineHeight(Canvas, m);
    }
}

void PrinterHorizontalRule(QPainter& Canvas, int X1, int X2, int Y) { Canvas.drawLine(X1, Y, X2, Y); }

void PrinterTextOut(QPainter& Canvas, int X, int Y, const char* Text) {
    const QFontMetrics fm(Canvas.font(), Canvas.device());
    // drawText places text by its baseline, so adding the ascent puts the text's top at Y.
    Canvas.drawText(QPoint(X, Y + fm.ascent()), QString::fromUtf8(Text));
}
