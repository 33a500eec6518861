#pragma once
// Printing a report: the print dialog and the printer live in the program's print module.
#include <functional>
#include <string>

class QPagedPaintDevice;
class QWidget;

// Asks for a printer over Parent through libLedrowPrint.so from Folder (by default the
// program's own folder, where the build and the install put it) and prints through Print onto
// it. Answers true when the report was printed or the user cancelled; when the module cannot
// be loaded or printing failed, says so in an error message and answers false.
bool PrintReport(const std::function<bool(QPagedPaintDevice&)>& Print, QWidget* Parent,
                 const std::string& Folder = std::string());
// The same with the document's name (the printed PDF's title) and the file proposed for
// printing to a file.
bool PrintReport(const std::function<bool(QPagedPaintDevice&)>& Print, const std::string& DocumentName,
                 const std::string& OutputFile, QWidget* Parent, const std::string& Folder = std::string());
