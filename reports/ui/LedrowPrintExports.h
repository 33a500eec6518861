#pragma once
// The exports of the report writer's print module, libLedrowPrint.so beside the program: the
// print dialog and the printer, loaded the first time a report is printed (PrintWindow.h) so
// that the program starts without the print support library.
#include <functional>
#include <string>

#include "platform/Export.h"

class QPagedPaintDevice;
class QWidget;

// What to print onto the printer the user chose: answers false when printing failed.
struct TPrintJob {
    std::function<bool(QPagedPaintDevice&)> Print;
    // The document's name: the title of a printed PDF and the print queue's name for the job.
    std::string DocumentName;
    // The file proposed when printing to a file (empty: the print dialog's own proposal).
    std::string OutputFile;
};

// What LedrowPrint answers.
enum TPrintOutcome : int { poCancelled = 0, poPrinted = 1, poFailed = 2 };

extern "C" {

// Asks for a printer in the modal print dialog over Parent and, once one is chosen, prints
// Job onto it.
TESS_EXPORT int LedrowPrint(const TPrintJob& Job, QWidget* Parent);

}  // extern "C"

using TLedrowPrintProc = int (*)(const TPrintJob&, QWidget*);
inline constexpr const char* kLedrowPrintFile = "libLedrowPrint.so";
inline constexpr const char* kLedrowPrintExports[] = {"LedrowPrint"};
