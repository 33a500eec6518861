/*
 * Loads libLedrowPrint.so from Folder, binds its LedrowPrint export and hands it a job built from
 * the caller's print function, document name and proposed file. The short overload passes both
 * strings empty.
 */
#include "reports/ui/PrintWindow.h"

#include "platform/DynLib.h"
#include "platform/MessageService.h"
#include "reports/ui/LedrowPrintExports.h"
#include "reports/ui/WriterModule.h"

bool PrintReport(const std::function<bool(QPagedPaintDevice&)>& Print, QWidget* Parent, const std::string& Folder) {
    return PrintReport(Print, std::string(), std::string(), Parent, Folder);
}

bool PrintReport(const std::function<bool(QPagedPaintDevice&)>& Print, const std::string& DocumentName,
                 const std::string& OutputFile, QWidget* Parent, const std::string& Folder) {
    // Loaded on each print and never unmapped (the module is built to stay): after the first
    // print this costs a look-up.
    TDynLib module;
    TLedrowPrintProc print = nullptr;
    if (!LoadWriterModule(module, kLedrowPrintFile, {{"LedrowPrint", ProcTarget(print)}},
                          "The report cannot be printed: the print module could not be loaded", Folder))
        return false;
    const TPrintJob job{Print, DocumentName, OutputFile};
    // A cancelled dialog answers true, just like a finished print; only poFailed reaches the error
    // message below.
    if (print(job, Parent) != poFailed) return true;
    MessageService().ShowMessage(TMsgDlgType::mtError, "The report could not be printed");
    return false;
}
