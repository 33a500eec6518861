#pragma once
// Version strings of the suite's binaries. Each program, library and test carries a version
// block (an ELF section ".tessver" of key/value strings, linked in from the object library
// tess_version_block) with the ten keys below.
#include <string>

inline constexpr const char* kVersionKeys[10] = {
    "CompanyName",     "FileDescription",  "FileVersion", "InternalName",   "LegalCopyright",
    "LegalTradeMarks", "OriginalFilename", "ProductName", "ProductVersion", "Comments"};

// The value of key in the version block of file; "" for a file that cannot be read, is
// not a 64-bit little-endian ELF file, has no block, or has no such key. Never throws.
std::string ReadVersionString(const std::string& file, const std::string& key);
