#pragma once
// Error classes of the PDF side. Each carries the fixed English message the caller sees;
// the helpers below build the messages that take an argument.
#include "platform/Exceptions.h"

#include <cstdint>
#include <string>

#define PF_DECLARE_EXCEPTION(name, base) \
    class name : public base {           \
    public:                              \
        using base::base;                \
    };

// Object model and store.
PF_DECLARE_EXCEPTION(EInvalidID, Exception)        // "Invalid unique ID (%d)"
PF_DECLARE_EXCEPTION(EInvalidIndex, Exception)     // "Index Out Of Bounds!"
PF_DECLARE_EXCEPTION(ENullObjectError, Exception)  // "Expected PDF null object"

// Byte streams of the class library.
PF_DECLARE_EXCEPTION(EInvalidStream, Exception)  // "Invalid Stream! Cannot create with null stream"
PF_DECLARE_EXCEPTION(EReadError, Exception)      // "A write-only filter cannot read"

// Lexer, parser and stream reader.
PF_DECLARE_EXCEPTION(EUnexpectedError, Exception)
PF_DECLARE_EXCEPTION(ETrailerError, Exception)         // "Error reading PDF trailer"
PF_DECLARE_EXCEPTION(EStringReadError, Exception)      // "Error reading PDF string (%s)"
PF_DECLARE_EXCEPTION(EArrayReadError, Exception)       // "Error reading PDF array (%s)"
PF_DECLARE_EXCEPTION(ENameReadError, Exception)        // "Error reading PDF name string (%s)"
PF_DECLARE_EXCEPTION(EDictionaryReadError, Exception)  // "Error reading PDF dictionary (%s)"
PF_DECLARE_EXCEPTION(EStreamReadError, Exception)      // "Error reading PDF stream"
PF_DECLARE_EXCEPTION(EInvalidObjectNo, Exception)      // "Invalid object number"
PF_DECLARE_EXCEPTION(EEndStreamError, Exception)       // "Expected PDF endstream"
PF_DECLARE_EXCEPTION(EBooleanError, Exception)         // "Expected boolean (%s) object"
PF_DECLARE_EXCEPTION(EOffsetError, Exception)          // "Error reading document. Unable to read offset"
PF_DECLARE_EXCEPTION(EInvalidHeader, Exception)        // "Invalid PDF Header (%s)"
PF_DECLARE_EXCEPTION(EUnsupportedVersion, Exception)   // "Unsupported PDF Version (%s)"
PF_DECLARE_EXCEPTION(EInvalidPermission, Exception)    // "Invalid permission in encryption dictionary"

// Stream filters.
PF_DECLARE_EXCEPTION(EUnsupportedFilterError, Exception)  // "Unsupported filter (%s)" / "Unsupported filter"
PF_DECLARE_EXCEPTION(EUnexpectedFilterObject, Exception)  // "Unexpected filter object, found (%s)"
PF_DECLARE_EXCEPTION(EImproperPNGAlgorithm, Exception)    // "Improper PNG algorithm tag in stream"

// Document.
PF_DECLARE_EXCEPTION(EPDFException, Exception)
PF_DECLARE_EXCEPTION(ECrossReferenceError, EPDFException)
PF_DECLARE_EXCEPTION(EPDFFileCorruptedError, EPDFException)  // "File is corrupted"
// One class serves both the store and the document: the message is the same
// ("Unexpected PDF object encountered"), and C++ cannot hold two classes of one name.
PF_DECLARE_EXCEPTION(EUnexpectedObjectError, EPDFException)
PF_DECLARE_EXCEPTION(EAcroFormError, EPDFException)
PF_DECLARE_EXCEPTION(EInvalidFieldValue, EAcroFormError)
PF_DECLARE_EXCEPTION(ENoAcroFields, EAcroFormError)
PF_DECLARE_EXCEPTION(EFieldNotFound, EAcroFormError)
PF_DECLARE_EXCEPTION(EInvalidPageError, EPDFException)
PF_DECLARE_EXCEPTION(EFileNotFound, Exception)  // file name + " " + "File Not Found"
// A security dictionary the standard handler cannot decrypt (another filter, /V, /R or AES).
PF_DECLARE_EXCEPTION(EUnsupportedEncryption, EPDFException)

#undef PF_DECLARE_EXCEPTION

namespace pdfmsg {
inline const char* const UnexpectedObject = "Unexpected PDF object encountered";
inline const char* const UnexpectedError = "Unexpected Error";
inline const char* const FileCorrupted = "File is corrupted";
inline const char* const NullObject = "Expected PDF null object";
inline const char* const IndexOutOfBounds = "Index Out Of Bounds!";

// "%s" and "%d" replaced by the argument (the first occurrence only).
inline std::string Fmt(const std::string& pattern, const std::string& arg) {
    std::string::size_type p = pattern.find("%s");
    if (p == std::string::npos) p = pattern.find("%d");
    if (p == std::string::npos) return pattern;
    return pattern.substr(0, p) + arg + pattern.substr(p + 2);
}
inline std::string Fmt(const std::string& pattern, int64_t arg) { return Fmt(pattern, std::to_string(arg)); }

// Bytes of a file quoted in a message: printable ASCII as it is, every other byte as \xNN, so
// the message stays readable text (and valid UTF-8) whatever the file held; long runs are cut.
inline std::string Quote(const std::string& bytes, size_t limit = 40) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == limit) {
            out += "...";
            break;
        }
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}
}  // namespace pdfmsg

// Keeps a recursion over file content bounded: counts one level for its lifetime and, when
// the count would pass Max, calls RaiseTooDeep (which throws the caller's own error).
class TDepthGuard {
public:
    template <class RaiseTooDeep>
    TDepthGuard(int& Depth, int Max, RaiseTooDeep Raise) : FDepth(Depth) {
        if (FDepth >= Max) Raise();
        ++FDepth;
    }
    ~TDepthGuard() { --FDepth; }
    TDepthGuard(const TDepthGuard&) = delete;
    TDepthGuard& operator=(const TDepthGuard&) = delete;

private:
    int& FDepth;
};
