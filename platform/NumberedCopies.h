#pragma once
// The numbered copies a program keeps of an agency's folder beside it: Stem, Stem_2, Stem_3 ...
// (a restore's "Quotes_old", a conversion's "QuotesBackup"). One rule names the next one, so that
// the highest number is always the newest copy whatever was removed in between by hand, and
// the first name is never made again once any copy is there.
#include <string>
#include <vector>

// 1 for Stem, n for Stem_<n> (n from 2, decimal without a leading zero, below 10^9), 0 for any
// other name; letter case ignored.
int NumberedCopyNumber(const std::string& Stem, const std::string& Name);

// The copies of Stem in Folder: real folders only (a link or a file named like a copy is none),
// by their numbers, lowest first. False with *Error when Folder cannot be listed; a missing
// Folder holds none.
struct TNumberedCopy {
    std::string Name;
    int Number = 0;
};
bool ListNumberedCopies(const std::string& Folder, const std::string& Stem, std::vector<TNumberedCopy>* Copies,
                        std::string* Error);

// The name of the next copy of Stem in Folder: Stem when no entry carries a copy's name, else
// Stem_<n> with n one above the highest such name present. A link or a file named like a copy
// is no copy, but its number is passed over, so the next name is always free. "" with *Error
// when Folder cannot be listed; Stem when Folder is missing.
std::string NextNumberedCopyName(const std::string& Folder, const std::string& Stem, std::string* Error);
