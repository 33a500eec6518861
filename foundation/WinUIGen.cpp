/*
 * Wraps the platform's message service for OK boxes and Yes/No questions, and turns program starts
 * and document opens into shell-style integer codes. RunShellExecute sorts its input into URL,
 * bare program name, folder, executable or other file, and passes each to StartProcess or
 * OpenDocument. ShellCodeOf then maps the process result to a code. GetFileVersionString maps an
 * index 0-9 onto VersionInfoKeys and reads that string from the located file.
 */
#include "foundation/WinUIGen.h"

#include <cerrno>
#include <sys/stat.h>

#include "platform/AgencyFiles.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/VersionInfo.h"

// The order matters: GetFileVersionString indexes this table directly, so index 2 reads
// "FileVersion" and index 9 reads "Comments".
const char* const VersionInfoKeys[10] = {"CompanyName",    "FileDescription", "FileVersion",      "InternalName",
                                         "LegalCopyright", "LegalTradeMarks", "OriginalFilename", "ProductName",
                                         "ProductVersion", "Comments"};

namespace {

// Each "&" is doubled so that it shows as typed; "A & B" becomes "A && B". The extra 4 reserved
// bytes only cover a few ampersands before a reallocation.
std::string DoubleAmpersands(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 4);
    for (char c : text) {
        out += c;
        if (c == '&') out += '&';
    }
    return out;
}

constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_PNF = 3;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_OOM = 8;
constexpr int SE_ERR_NOASSOC = 31;
constexpr int kShellSuccess = 42;

// A started process maps to 42, above the 32 that callers test for success. Otherwise the errno of
// the failed start picks a failure code, and any errno not listed falls to 31.
int ShellCodeOf(const TProcessResult& result) {
    if (result.started) return kShellSuccess;
    switch (result.errorCode) {
        case ENOENT:
            return SE_ERR_FNF;
        case ENOTDIR:
            return SE_ERR_PNF;
        case EACCES:
        case EPERM:
            return SE_ERR_ACCESSDENIED;
        case ENOMEM:
            return SE_ERR_OOM;
        default:
            return SE_ERR_NOASSOC;
    }
}

// Text containing "://" anywhere, or starting with "mailto:", goes straight to the desktop opener
// with no path checks.
bool IsUrl(const std::string& text) { return text.find("://") != std::string::npos || text.rfind("mailto:", 0) == 0; }

}  // namespace

void ShowMessageBox(const std::string& text, TMsgDlgType kind) {
    TCursorScope cursor(TScreenCursor::crDefault);
    MessageService().ShowMessage(kind, DoubleAmpersands(text));
}

void ShowInfoMessage(const std::string& text) { ShowMessageBox(text, TMsgDlgType::mtInformation); }
void ShowWarningMessage(const std::string& text) { ShowMessageBox(text, TMsgDlgType::mtWarning); }
void ShowErrorMessage(const std::string& text) { ShowMessageBox(text, TMsgDlgType::mtError); }

void ShowExceptionMessage(const std::string& text, const std::string& hint, const std::exception& error) {
    std::string message = text + "\r\n\r\n (" + error.what() + ")";
    if (!hint.empty()) message += "\r\n\r\n" + hint;
    ShowErrorMessage(message);
}

bool ConfirmYesNo(const std::string& text) {
    TCursorScope cursor(TScreenCursor::crDefault);
    return MessageService().AskYesNo(DoubleAmpersands(text));
}

void ShowBusyCursor() { MessageService().SetBusyCursor(); }
void ShowDefaultCursor() { MessageService().SetDefaultCursor(); }

int RunShellExecute(const std::string& file, const std::string& parameters, const std::string& folder,
                    int /*showCommand*/) {
    if (file.empty()) return SE_ERR_FNF;
    if (IsUrl(file)) return ShellCodeOf(OpenDocument(file));
    const std::string workDir = folder.empty() ? std::string() : LocatePath(folder);
    if (!workDir.empty() && !DirectoryExists(workDir)) return SE_ERR_PNF;

    const std::string normal = NormalizePath(file);
    // With no slash and nothing of that name in the current folder, the name is taken as a program
    // to look up, and the parameters are split into arguments.
    if (normal.find('/') == std::string::npos && !FileExists(normal) && !DirectoryExists(normal)) {
        // A bare program name, searched on the PATH.
        return ShellCodeOf(StartProcess(normal, SplitCommandLine(parameters), workDir));
    }
    const std::string path = ResolveExistingPath(normal);
    if (DirectoryExists(path)) return ShellCodeOf(OpenDocument(path));
    // A missing file whose folder exists, or that has no folder part, is file not found (2). A
    // missing folder gives path not found (3).
    if (!FileExists(path))
        return DirectoryExists(ExtractFilePath(path)) || ExtractFilePath(path).empty() ? SE_ERR_FNF : SE_ERR_PNF;
    if (MayAccess(path, TAccess::Execute)) {
        // A program that another account could have put or changed there (the shared agency
        // folder) would run as this user: it is neither started nor handed to the opener.
        if (!OnlyUserCanChange(path, nullptr)) return SE_ERR_ACCESSDENIED;
        // A name without a slash gets "./" so that the file found here is run, rather than a
        // same-named program looked up elsewhere.
        const std::string program = path.find('/') == std::string::npos ? "./" + path : path;
        return ShellCodeOf(StartProcess(program, SplitCommandLine(parameters), workDir));
    }
    return ShellCodeOf(OpenDocument(path));
}

std::string GetFileVersionString(const std::string& filePath, int keyIndex) {
    if (keyIndex < 0 || keyIndex > 9) return std::string();
    return ReadVersionString(LocatePath(filePath), VersionInfoKeys[keyIndex]);
}
