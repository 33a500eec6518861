#pragma once
// Small routines on a printer page: fonts, line steps that start a new page near the
// bottom, and horizontal rules. Coordinates are printer pixels from the paper's corner.
class QPainter;
class QPrinter;

void PrinterNormalFont(QPainter& Canvas);
void PrinterBoldFont(QPainter& Canvas);
// n lines of the current font: n x (the height of "M" + 8) pixels.
int PrinterLineHeight(QPainter& Canvas, int n);
// Moves Y down n lines. When that passes the last line of the page (the page height less
// half an inch less one line) a new page starts and Y becomes m lines from its top.
void PrinterNextLine(QPrinter& Printer, QPainter& Canvas, int n, int& Y, int m);
// A line from X1 to X2 at Y with the current pen.
void PrinterHorizontalRule(QPainter& Canvas, int X1, int X2, int Y);
// Writes Text with its top left corner at (X, Y).
void PrinterTextOut(QPainter& Canvas, int X, int Y, const char* Text);
