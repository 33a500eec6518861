/*
 * Turns a QTextDocument into an RTF string in one pass over its blocks and fragments. Each block
 * becomes an RTF paragraph with its alignment. Each fragment becomes a group that opens with its
 * character controls and then holds its escaped text. Font families and colours get their numbers
 * in a TRtfTables as they are first met. The body is therefore built before the header that lists
 * those tables, and the two are joined at the end.
 */
#include "sticky/RtfWriter.h"

#include "platform/CodePage.h"

#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Gives font families and colours their RTF table numbers. Each value gets a number the first time
// it is asked for, and later lookups are linear scans over the values met so far.
class TRtfTables {
public:
    // Font numbers start at 0: the first family asked for is \f0, and a repeated family gets its
    // earlier number back.
    int FontIndex(const QString& Family) {
        for (size_t i = 0; i < FFonts.size(); ++i)
            if (FFonts[i] == Family) return static_cast<int>(i);
        FFonts.push_back(Family);
        return static_cast<int>(FFonts.size() - 1);
    }
    // 0 is the reader's automatic colour.
    int ColorIndex(const QColor& Color) {
        // Colours compare by their RGB value. The first new colour gets 1 and the second gets 2,
        // which is the order they are written into \colortbl after its empty entry 0.
        const QRgb rgb = Color.rgb();
        for (size_t i = 0; i < FColors.size(); ++i)
            if (FColors[i] == rgb) return static_cast<int>(i + 1);
        FColors.push_back(rgb);
        return static_cast<int>(FColors.size());
    }
    const std::vector<QString>& Fonts() const { return FFonts; }
    const std::vector<QRgb>& Colors() const { return FColors; }

private:
    std::vector<QString> FFonts;
    std::vector<QRgb> FColors;
};

// Appends Text as RTF body text one Unicode code point at a time, so characters outside the BMP
// arrive whole. RTF's special characters are escaped, tabs and breaks become control words, and
// only printable ASCII goes out as itself.
void AppendEscaped(std::string& Out, const QString& Text) {
    const std::u32string chars = Text.toStdU32String();
    for (char32_t c : chars) {
        switch (c) {
            case U'\\':
                Out += "\\\\";
                break;
            case U'{':
                Out += "\\{";
                break;
            case U'}':
                Out += "\\}";
                break;
            case U'\t':
                Out += "\\tab ";
                break;
            case 0x2028:
            case U'\n':
                Out += "\\line ";
                break;  // a line break inside a paragraph
            case 0x2029:
                Out += "\\par ";
                break;
            // A carriage return is dropped, so a \r\n pair gives a single \line.
            case U'\r':
                break;
            default:
                if (c >= 0x20 && c < 0x80) {
                    Out += static_cast<char>(c);
                } else if (c < 0x20) {
                    // Other control characters have no meaning in a note.
                } else {
                    // \uN takes a signed 16-bit number (characters beyond it go as a surrogate
                    // pair), followed by the Windows-1252 byte for readers without Unicode ('?'
                    // where there is none), written as a hex escape so that no reader can take
                    // it for part of the text after it.
                    std::string utf8;
                    AppendUtf8(utf8, c);
                    const std::string ansi = Utf8ToCp1252(utf8);
                    // A conversion that gives anything but exactly one byte, including an empty
                    // result, falls back to '?'.
                    const unsigned char fallback = ansi.size() == 1 ? static_cast<unsigned char>(ansi[0]) : '?';
                    auto unit = [&Out](unsigned u, unsigned char f) {
                        static const char hex[] = "0123456789abcdef";
                        // The code unit is read as signed: 0xE9 stays 233, while 0xFFFD becomes
                        // -3.
                        Out += "\\u" + std::to_string(static_cast<int16_t>(static_cast<uint16_t>(u))) + "\\'";
                        Out += hex[f >> 4];
                        Out += hex[f & 15];
                    };
                    if (c > 0xFFFF) {
                        const unsigned v = static_cast<unsigned>(c) - 0x10000;
                        unit(0xD800 + (v >> 10), '?');
                        unit(0xDC00 + (v & 0x3FF), '?');
                    } else {
                        unit(static_cast<unsigned>(c), fallback);
                    }
                }
        }
    }
}

// Builds the controls that open a fragment's group. \plain first resets whatever the previous
// group set. Then come the font number, the size, the flags that are on, and a colour only when
// the format sets a foreground brush. The trailing space ends the last control word before the
// text.
std::string CharFormatControls(const QTextCharFormat& Format, const QFont& DefaultFont, TRtfTables& Tables) {
    // Properties the fragment's format leaves unset come from the document's default font.
    const QFont font = Format.font().resolve(DefaultFont);
    std::string out = "\\plain\\f" + std::to_string(Tables.FontIndex(font.family()));
    double points = font.pointSizeF();
    // A font sized in pixels reports no point size, so it falls back to the default font's size or
    // to 10 pt.
    if (points <= 0) points = DefaultFont.pointSizeF() > 0 ? DefaultFont.pointSizeF() : 10;
    // \fs counts half-points: 10.5 pt gives \fs21, and 11.25 pt (22.5) rounds away from zero to
    // \fs23.
    out += "\\fs" + std::to_string(static_cast<int>(std::lround(points * 2)));
    if (font.bold()) out += "\\b";
    if (font.italic()) out += "\\i";
    if (font.underline()) out += "\\ul";
    if (font.strikeOut()) out += "\\strike";
    if (Format.hasProperty(QTextFormat::ForegroundBrush) && Format.foreground().style() != Qt::NoBrush)
        out += "\\cf" + std::to_string(Tables.ColorIndex(Format.foreground().color()));
    out += ' ';
    return out;
}

}  // namespace

std::string DocumentToRtf(const QTextDocument& Document) {
    TRtfTables tables;
    const QFont defaultFont = Document.defaultFont();
    // Registered before any fragment, so the default family is \f0, as \deff0 in the header
    // declares.
    tables.FontIndex(defaultFont.family());

    std::string body;
    for (QTextBlock block = Document.begin(); block.isValid(); block = block.next()) {
        body += "\\pard";
        // Only the horizontal part of the alignment counts. Left alignment and any other value
        // write no control, which leaves RTF's default left alignment.
        switch (block.blockFormat().alignment() & Qt::AlignHorizontal_Mask) {
            case Qt::AlignHCenter:
                body += "\\qc";
                break;
            case Qt::AlignRight:
                body += "\\qr";
                break;
            case Qt::AlignJustify:
                body += "\\qj";
                break;
            default:
                break;
        }
        body += ' ';
        bool any = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            body += "{" + CharFormatControls(fragment.charFormat(), defaultFont, tables);
            AppendEscaped(body, fragment.text());
            body += "}";
            any = true;
        }
        // An empty block still gets a group with the block's character format, so the empty line
        // keeps its font and size.
        if (!any) body += "{" + CharFormatControls(block.charFormat(), defaultFont, tables) + "}";
        // Every block but the last ends in \par here. The last block's \par is written after the
        // body, so each paragraph ends with exactly one.
        if (block.next().isValid()) body += "\\par\n";
    }

    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    for (size_t i = 0; i < tables.Fonts().size(); ++i) {
        // \fnil marks a font of unknown family. Font names go through the same escaping as the
        // text.
        out += "{\\f" + std::to_string(i) + "\\fnil ";
        AppendEscaped(out, tables.Fonts()[i]);
        out += ";}";
    }
    out += "}\n";
    if (!tables.Colors().empty()) {
        // The semicolon right after \colortbl is the empty entry 0, the reader's automatic colour,
        // so the numbers ColorIndex gave line up from 1.
        out += "{\\colortbl;";
        for (QRgb c : tables.Colors())
            out += "\\red" + std::to_string(qRed(c)) + "\\green" + std::to_string(qGreen(c)) + "\\blue" +
                   std::to_string(qBlue(c)) + ";";
        out += "}\n";
    }
    out += body;
    out += "\\par\n}\n";
    return out;
}
