#pragma once
// Windows-1252 <-> UTF-8 with our own table. Every byte value round-trips: the five bytes
// that Windows-1252 leaves undefined (0x81 0x8D 0x8F 0x90 0x9D) map to the C1 controls
// U+0081 U+008D U+008F U+0090 U+009D and back.
#include <string>
#include <string_view>

std::string Cp1252ToUtf8(std::string_view bytes);
// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);
// Characters without a Windows-1252 byte become '?'; so does each byte of a malformed
// UTF-8 sequence (one '?' per byte that cannot start or continue a valid sequence).
std::string Utf8ToCp1252(std::string_view utf8);
// ASCII letters upper-cased, every other byte as it is: the same answer for UTF-8 and
// Windows-1252 text, which is how field names, tag names and encoding names compare.
std::string UpperAscii(std::string text);
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);
// Text read from a plain text or INI file: as is when valid UTF-8 (a leading byte-order
// mark removed), else taken as Windows-1252.
std::string DecodeTextFile(std::string_view bytes);
