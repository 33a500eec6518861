#include "platform/ExportGuard.h"

#include <cstdio>

void ReportExportError(const TExportErrorBox& Box, const char* Message) noexcept {
    const char* prefix = Box.Prefix ? Box.Prefix : "";
    const char* message = Message ? Message : "";
    if (Box.Show) {
        try {
            Box.Show(std::string(prefix) + message);
            return;
        } catch (...) {
            // The box could not be shown (no memory, no screen, a failing service): the text
            // must still reach someone, and nothing may leave the export.
        }
    }
    std::fputs(prefix, stderr);
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}
