#pragma once
// Writes a rich-text document as RTF: paragraphs, line breaks and tabs, font family and
// size, bold, italic, underline, strike-out and text colour. Text outside ASCII is written
// as Unicode escapes with a '?' for readers that do not know them.
#include <string>

class QTextDocument;

std::string DocumentToRtf(const QTextDocument& Document);
