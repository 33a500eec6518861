#include <QDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "reports/ui/LedrowPrintExports.h"

int LedrowPrint(const TPrintJob& Job, QWidget* Parent) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QString::fromStdString(Job.DocumentName));
    // A file named beforehand makes the dialog print to it: only where no printer is
    // installed, so that a printer still comes first where there is one.
    if (!Job.OutputFile.empty() && QPrinterInfo::availablePrinterNames().isEmpty())
        printer.setOutputFileName(QString::fromStdString(Job.OutputFile));
    QPrintDialog dialog(&printer, Parent);
    if (dialog.exec() != QDialog::Accepted) return poCancelled;
    return Job.Print(printer) ? poPrinted : poFailed;
}
