#include <QDialog>
#include <QPrintDialog>
#include <QPrinter>

#include "reports/ui/LedrowPrintExports.h"

int LedrowPrint(const TPrintJob& Job, QWidget* Parent) {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, Parent);
    if (dialog.exec() != QDialog::Accepted) return poCancelled;
    return Job.Print(printer) ? poPrinted : poFailed;
}
