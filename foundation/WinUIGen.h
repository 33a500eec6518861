#pragma once
// Message boxes, questions and the screen cursor through the platform's message service,
// starting programs and documents, and the version strings of the suite's binaries.
// The control helpers that work on Qt widgets are in foundation/WinUIGenQt.h.
#include <exception>
#include <string>

#include "platform/MessageService.h"

// The keys of a version block, by index 0-9 ("CompanyName" ... "Comments").
extern const char* const VersionInfoKeys[10];

// Modal box with one OK button. Shows the default cursor while the box is up and puts the
// previous cursor back afterwards, also when the box fails; every "&" of the text is
// doubled so that it shows as typed.
void ShowMessageBox(const std::string& text, TMsgDlgType kind);
void ShowInfoMessage(const std::string& text);
void ShowWarningMessage(const std::string& text);
void ShowErrorMessage(const std::string& text);
// Error box: text, CR LF CR LF, " (", the exception's message, ")"; then, when hint is not
// empty, CR LF CR LF and the hint.
void ShowExceptionMessage(const std::string& text, const std::string& hint, const std::exception& error);
// Yes/No question with the same cursor and "&" handling; true for Yes.
bool ConfirmYesNo(const std::string& text);

void ShowBusyCursor();
void ShowDefaultCursor();

// Show commands of the shell call; kept for the callers' sake (a started program decides
// its own window state here).
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMAXIMIZED = 3;

// Starts a program with the parameters (split into an argument list, never given to a
// shell) in folder, or opens a document, folder or URL with the desktop's opener. A path
// read from a file is normalised first. A program that another account could change (see
// OnlyUserCanChange) is refused with 5. Returns the shell's code: above 32 on success;
// 2 file not found, 3 path not found, 5 access denied, 8 out of memory, 31 no way to open.
int RunShellExecute(const std::string& file, const std::string& parameters, const std::string& folder, int showCommand);

// The version-block string of key index 0-9 of a file of ours; "" when the file has no
// block, lacks the key, or the index is out of range.
std::string GetFileVersionString(const std::string& filePath, int keyIndex);
