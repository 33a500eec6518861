#pragma once
// The one guard around the work of every export of the suite's libraries. Whatever the work
// throws stays inside the library: it is shown in the library's own error box, with the
// library's own prefix, and the export gives its neutral result. The guard never throws,
// not even when the box itself fails; the text then goes to standard error.
#include <exception>
#include <string>
#include <utility>

// How one library reports a failed export.
struct TExportErrorBox {
    const char* Prefix;                     // put before the message, e.g. "Dremmet.DLL Error: "
    const char* UnknownError;               // the message for a throw that is not a std::exception
    void (*Show)(const std::string& Text);  // the library's box; it may throw
};

// Shows Box.Prefix + Message in the library's box, or writes it to standard error when the
// box cannot be shown.
void ReportExportError(const TExportErrorBox& Box, const char* Message) noexcept;

// Runs Work and gives its result; any failure is reported through Box and gives Neutral.
template <class R, class F>
R GuardExport(const TExportErrorBox& Box, R Neutral, F&& Work) noexcept {
    try {
        return std::forward<F>(Work)();
    } catch (const std::exception& e) {
        ReportExportError(Box, e.what());
    } catch (...) {
        ReportExportError(Box, Box.UnknownError);
    }
    return Neutral;
}

// The same for an export without a result.
template <class F>
void GuardExportVoid(const TExportErrorBox& Box, F&& Work) noexcept {
    try {
        std::forward<F>(Work)();
    } catch (const std::exception& e) {
        ReportExportError(Box, e.what());
    } catch (...) {
        ReportExportError(Box, Box.UnknownError);
    }
}
