#include "pdffill/UlvenorRoutines.h"

#include "foundation/WinUIGen.h"
#include "pdffill/PDFFormFields.h"
#include "pdffill/PDFWriter.h"
#include "platform/Exceptions.h"

#include <cxxabi.h>
#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

// An input that opens only with a user password: the host has no way to give one.
class EUserPasswordRequired : public EPDFException {
public:
    using EPDFException::EPDFException;
};

// The written copy lost pages or form fields on the way through: the input is damaged in a
// way the reader did not notice, and a copy without them must never pass for the filled form.
class EWrittenCopyIncomplete : public EPDFFileCorruptedError {
public:
    using EPDFFileCorruptedError::EPDFFileCorruptedError;
};

// Reads the written file back and compares its pages and form fields with the loaded document.
void CheckWrittenCopy(const std::string& written, int pages, bool hasFields, int fields) {
    try {
        TpfFormDocument copy;
        copy.ShowSetupDialog = false;
        copy.OnPassword = [](TpfCustomPDFDocument&, std::string& password, bool& continueTrying, int tries) {
            password.clear();
            continueTrying = tries == 0;
        };
        const bool loaded = copy.LoadFromFile(written);
        if (loaded && copy.PageCount() == pages && copy.HasFieldList() == hasFields && copy.FieldCount() == fields)
            return;
    } catch (const std::exception&) {}
    throw EWrittenCopyIncomplete(pdfmsg::FileCorrupted);
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string NameOfLine(const std::string& line) {
    const size_t eq = line.find('=');
    return eq == std::string::npos ? std::string() : line.substr(0, eq);
}

// The value of the first line whose name equals this one, ignoring case.
std::string ValueOfName(const std::vector<std::string>& lines, const std::string& name) {
    for (const std::string& line : lines) {
        const size_t eq = line.find('=');
        const std::string n = eq == std::string::npos ? std::string() : line.substr(0, eq);
        if (SameTextIgnoringCase(n, name)) return eq == std::string::npos ? std::string() : line.substr(eq + 1);
    }
    return std::string();
}

// Decimal integer text, leading blanks and a sign allowed.
int StrToInt(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    const size_t digits = i;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (i == digits || i != text.size() || (negative ? -value < INT_MIN : value > INT_MAX))
        throw EConvertError("'" + text + "' is not a valid integer value");
    return static_cast<int>(negative ? -value : value);
}

bool FileExists(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void Stuff(const std::string& inputFile, const std::string& outputFile, const std::vector<std::string>& lines) {
    if (!FileExists(inputFile)) {
        ShowErrorMessage("The PDF Integration failed because the " + std::string("Input File") + " (" + inputFile +
                         ") was not found");
        return;
    }
    // The name written, opened and named in messages. The save writes a temporary file and
    // renames it over this name, so an existing output survives every failure.
    const std::string outputName = PDFSaveFileName(outputFile);

    auto document = std::make_unique<TpfFormDocument>();
    document->ShowSetupDialog = false;
    document->OpenAfterSave = true;
    document->OnPassword = [&inputFile](TpfCustomPDFDocument&, std::string& password, bool& continueTrying, int tries) {
        if (tries > 0)
            throw EUserPasswordRequired("The PDF file (" + inputFile +
                                        ") is protected by a user password and cannot be filled");
        password.clear();
        continueTrying = true;
    };
    document->LoadFromFile(inputFile);
    const int pages = document->PageCount();
    const bool hasFields = document->HasFieldList();
    const int fields = document->FieldCount();
    document->OnCheckWritten = [pages, hasFields, fields](TpfCustomPDFDocument&, const std::string& written) {
        CheckWrittenCopy(written, pages, hasFields, fields);
    };

    for (const std::string& line : lines) {
        const std::string name = NameOfLine(line);
        const std::string value = ValueOfName(lines, name);
        const int position = StrToInt(name);
        std::unique_ptr<TpfFormField> field = document->GetFormField(position);
        if (!field) continue;
        if (field->Kind == fkText) field->SetFieldText(value);
        field->SetFieldReadOnly(false);
    }

    try {
        document->SaveToFile(outputName, 2);
    } catch (const EWrittenCopyIncomplete&) {
        // Not a file that could not be created: the document itself did not come through.
        throw EPDFFileCorruptedError(pdfmsg::FileCorrupted);
    } catch (...) {
        ShowErrorMessage("The Output File could not be created.  Make sure it's not already open: " + outputName);
    }
}

}  // namespace

std::string UlvenorErrorClassName(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    const size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

extern "C" TESS_EXPORT void TESS_STDCALL StuffPDFFields(const std::string& inputFile, const std::string& outputFile,
                                                        const std::vector<std::string>& fieldLines) {
    try {
        Stuff(inputFile, outputFile, fieldLines);
    } catch (const EUlvenorError&) {
        throw;
    } catch (const std::exception& e) {
        throw EUlvenorError(UlvenorErrorClassName(e), e.what());
    } catch (...) {
        throw EUlvenorError("Exception", "Unknown error");
    }
}
