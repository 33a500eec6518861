#pragma once
// Advance widths and vertical metrics of the standard fonts, built in so that the text laid
// out in a field's appearance does not depend on the fonts installed on the machine.
#include <string>

struct TpfStandardFontMetrics {
    const char* Face;              // "Helvetica", "Times", "Courier"
    const unsigned short* Widths;  // per Windows-1252 byte, in thousandths of the size
    double Ascent;                 // above the baseline, in thousandths of the size
    double Descent;                // below the baseline (positive), in thousandths of the size
};

// The metrics for a face (the base font name up to its first "," or "-": "Helvetica",
// "Arial", "Times", "TimesNewRoman", "Courier" ...). Faces we do not know measure as
// Helvetica, the font a form's default appearance nearly always names.
const TpfStandardFontMetrics& StandardFontMetrics(const std::string& face, bool bold, bool italic);

// Width in points of Windows-1252 text at a size.
double StandardTextWidth(const TpfStandardFontMetrics& metrics, const std::string& cp1252Text, double size);
// Line height and descent in points at a size.
double StandardTextHeight(const TpfStandardFontMetrics& metrics, double size);
double StandardTextDescent(const TpfStandardFontMetrics& metrics, double size);
