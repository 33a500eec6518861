#pragma once
// Names in the order people expect: the collation of the user's locale (an accented letter
// sorts with its letter, Émile with the E's), case ignored, and equal names ordered by their
// exact text so that every sort is a true order and comes out the same each time. A C or
// POSIX locale, which would sort by code point (every accented name after Z), uses English.
//
// One routine per kind of list: names compare with CompareNames (or through NameSortKey when
// a list sorts many times), typed searches match with FoldName.
#include <string>

// -1, 0 or 1 by the locale's collation ignoring case: 0 for "Smith" and "SMITH".
int CollateNames(const std::string& A, const std::string& B);
// CollateNames, then the exact text: 0 only for the same text.
int CompareNames(const std::string& A, const std::string& B);
// Bytes that compare (as plain bytes) as CollateNames compares the names: equal for names
// that differ only in case.
std::string NameCollationKey(const std::string& Name);
// Bytes that compare (as plain bytes) as CompareNames compares the names.
std::string NameSortKey(const std::string& Name);
// The name as a typed search compares it: upper case, accents taken off ("ÉMILE" -> "EMILE").
std::string FoldName(const std::string& Name);
// Whether Name begins with the typed Prefix, by their folded forms.
bool NameBeginsWith(const std::string& Name, const std::string& Prefix);
