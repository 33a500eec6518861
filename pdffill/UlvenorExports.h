#pragma once
// The exports of the library Ulvenor, declared once for the library and every host that
// binds it (load libUlvenor.so, look up "StuffPDFFields").
#include "platform/Export.h"

#include <stdexcept>
#include <string>
#include <vector>

// The one error that leaves StuffPDFFields: every failure but a failed save (which shows its
// own box) reaches the host as this error. what() is the failure's message ("Field
// corresponding to index (7) does not exist.", "'x' is not a valid integer value" ...);
// ClassName() names the kind of failure ("EFieldNotFound", "EConvertError" ...).
// It derives from the standard exception base, so a host can always catch it as
// std::runtime_error or std::exception.
class EUlvenorError : public std::runtime_error {
public:
    EUlvenorError(const std::string& className, const std::string& message)
        : std::runtime_error(message), FClassName(className) {}
    const std::string& ClassName() const noexcept { return FClassName; }

private:
    std::string FClassName;
};

extern "C" {

// Fills the form fields of the PDF file inputFile by their position and writes the result
// under outputFile (".pdf" appended when its extension is another), then opens it in the
// desktop's PDF viewer. Each field line is "N=value": N the field's 0-based position in the
// form written in decimal, value its new text (UTF-8). Every listed field is made editable;
// a text field also takes the value. The caller keeps the lines. Throws EUlvenorError.
TESS_EXPORT void TESS_STDCALL StuffPDFFields(const std::string& inputFile, const std::string& outputFile,
                                             const std::vector<std::string>& fieldLines);

}  // extern "C"

// The export's type, for binding by name.
using TStuffPDFFieldsProc = void(TESS_STDCALL*)(const std::string&, const std::string&,
                                                const std::vector<std::string>&);
inline constexpr const char* kUlvenorExports[] = {"StuffPDFFields"};
