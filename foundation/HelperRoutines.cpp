/*
 * Thin helpers over the platform layer. They cover folder lookups ending with a separator, a
 * folder check that may ask the user before creating anything, a character-by-character test of
 * numeric text, rounding with halves away from zero, and XML dates split by fixed positions. Only
 * XMLDateToDisplayDate relies on another function here (SplitXMLDate); the rest stand alone.
 */
#include "foundation/HelperRoutines.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "foundation/WinUIGen.h"
#include "platform/FixedFolders.h"
#include "platform/Paths.h"

std::string GetWindowsFolder() { return IncludeTrailingPathDelimiter(WindowsFolder()); }

std::string GetTempFolderOr(const std::string& DefaultFolder) {
    std::string folder = TempFolder();
    if (folder.empty()) return IncludeTrailingPathDelimiter(DefaultFolder);
    // realpath allocates its answer with malloc, hence the free; when it fails (for example on a
    // missing folder) the name is kept as the system gave it.
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
        folder = real;
        std::free(real);
    }
    return IncludeTrailingPathDelimiter(folder);
}

bool EnsureFolderOf(const std::string& Path, bool Silent) {
    const std::string path = NormalizePath(Path);
    const std::string name = ExtractFileName(path);
    // Example: "/data/in.txt" checks "/data/", while "/data/archive" (no dot in the last
    // component) and "/data/" (empty name) are checked as they stand.
    const std::string folder = (name.empty() || name.find('.') == std::string::npos) ? path : ExtractFilePath(path);
    if (folder.empty() || DirectoryExists(LocatePath(folder))) return true;
    if (!Silent && !ConfirmYesNo("Directory " + folder + " does not exist. Create it?")) return false;
    if (ForceDirectories(folder)) return true;
    if (!Silent) ShowWarningMessage("Directory " + folder + " could not be created.");
    return false;
}

bool IsNumericString(const std::string& Text) {
    if (Text.empty()) return false;
    int dots = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c >= '0' && c <= '9') continue;
        // ++dots counts the dot even on the failing test, so "1.2.3" stops at its second dot,
        // while "-12.5" passes.
        if (c == '.' && ++dots <= 1) continue;
        if (c == '-' && i == 0) continue;
        return false;
    }
    return true;
}

int64_t RoundHalfAwayFromZero(double Value) {
    // nearbyint rounds an exact half to even under the default rounding mode; the added
    // ten-thousandth lifts every half (and values just below one) above it.
    const double magnitude = std::nearbyint(std::fabs(Value) + 0.0001);
    // Example: 2.5 becomes 2.5001 and nearbyint gives 3, so -2.5 comes back as -3; 2.4 becomes
    // 2.4001 and stays 2.
    const int64_t rounded = static_cast<int64_t>(magnitude);
    return Value < 0 ? -rounded : rounded;
}

void SplitXMLDate(const std::string& XMLDate, std::string* Year, std::string* Month, std::string* Day) {
    std::string date = XMLDate;
    if (date.size() > 10 && date[10] == 'T') date.resize(10);
    if (date.size() != 10) throw EXMLDateError("Invalid XML Date length for " + XMLDate);
    if (date[4] != '-' || date[7] != '-') throw EXMLDateError("Invalid XML Date format for " + XMLDate);
    *Year = date.substr(0, 4);
    *Month = date.substr(5, 2);
    *Day = date.substr(8, 2);
}

std::string XMLDateToDisplayDate(const std::string& XMLDate) {
    std::string year, month, day;
    SplitXMLDate(XMLDate, &year, &month, &day);
    return month + "/" + day + "/" + year;
}
