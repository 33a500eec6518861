#pragma once
// Small helpers shared by the backup library and the insurance message model: fixed
// folders with their trailing separator, making sure a file's folder exists, numeric text,
// rounding of amounts and the dates of XML messages.
#include <cstdint>
#include <string>

#include "platform/Exceptions.h"

// The folder where bare INI names live (platform WindowsFolder), ending with '/'.
std::string GetWindowsFolder();

// The system's temporary folder in its canonical form (links and "." / ".." resolved when
// it exists), or DefaultFolder when the system names none; ending with '/'.
std::string GetTempFolderOr(const std::string& DefaultFolder);

// Makes sure that the folder of Path exists. Path names a folder when it ends with a
// separator or its last component has no "."; otherwise it names a file and its folder part
// is meant. True when the folder exists. A missing folder is created with its parents after
// the question "Directory %s does not exist. Create it?" (No gives false); when it cannot be
// created the warning "Directory %s could not be created." follows and the answer is false.
// Silent skips both boxes and creates the folder without asking.
bool EnsureFolderOf(const std::string& Path, bool Silent);

// True for a non-empty text of digits with at most one "." and an optional "-" in the first
// position.
bool IsNumericString(const std::string& Text);

// Rounds to the nearest integer with halves going away from zero. 0.0001 is added to the
// magnitude first, so values a hair below a half (2.49995) round up as well.
int64_t RoundHalfAwayFromZero(double Value);

class EXMLDateError : public Exception {
public:
    using Exception::Exception;
};

// Splits "CCYY-MM-DD" (optionally followed by "T" and a time) into its year, month and day
// texts. Raises EXMLDateError "Invalid XML Date length for %s" or "Invalid XML Date format
// for %s".
void SplitXMLDate(const std::string& XMLDate, std::string* Year, std::string* Month, std::string* Day);

// "MM/DD/CCYY" of an XML date; the errors of SplitXMLDate.
std::string XMLDateToDisplayDate(const std::string& XMLDate);
