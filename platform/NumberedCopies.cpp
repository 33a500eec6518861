/*
 * Recognises the numbered copies Stem, Stem_2, Stem_3 ... among a folder's entries and picks the
 * name for the next one. NumberedCopyNumber reads one entry name. ListNumberedCopies and
 * NextNumberedCopyName both answer a missing folder first, then list it through SafeListFolder and
 * pass each entry name to NumberedCopyNumber. The list keeps only folders and sorts them by
 * number; the next name comes from the highest number among all entries.
 */
#include "platform/NumberedCopies.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/AgencyFiles.h"
#include "platform/Paths.h"

namespace {

// Folds only ASCII 'A'..'Z', whatever the locale, so every process matches names the same way.
char Lower(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

bool SameTextAscii(const std::string& A, const std::string& B) {
    return A.size() == B.size() &&
           std::equal(A.begin(), A.end(), B.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

}  // namespace

int NumberedCopyNumber(const std::string& Stem, const std::string& Name) {
    // An empty Stem answers 0 for every name. The prefix is compared ignoring case, so "QUOTES_12"
    // against "Quotes" goes on with rest "_12".
    if (Stem.empty() || Name.size() < Stem.size() || !SameTextAscii(Name.substr(0, Stem.size()), Stem)) return 0;
    if (Name.size() == Stem.size()) return 1;
    const std::string rest = Name.substr(Stem.size());
    // The rest must be '_' followed by 1 to 9 digits with no leading zero. "_02" gives 0, and so
    // does "_" alone. At most 9 digits always fit in a long, so stol cannot overflow.
    if (rest.size() < 2 || rest.size() > 10 || rest[0] != '_' || rest[1] == '0') return 0;
    if (rest.find_first_not_of("0123456789", 1) != std::string::npos) return 0;
    const long n = std::stol(rest.substr(1));
    // "_1" gives 0 because only Stem itself counts as copy 1.
    return n >= 2 && n < 1000000000 ? static_cast<int>(n) : 0;
}

bool ListNumberedCopies(const std::string& Folder, const std::string& Stem, std::vector<TNumberedCopy>* Copies,
                        std::string* Error) {
    Copies->clear();
    const std::string folder = IncludeTrailingPathDelimiter(NormalizePath(Folder));
    struct stat st {};
    // Only ENOENT means "no copies". Any other lstat failure falls through to SafeListFolder,
    // which reports it in *Error.
    if (::lstat(ExcludeTrailingPathDelimiter(folder).c_str(), &st) != 0 && errno == ENOENT) return true;
    std::vector<TAgencyEntry> entries;
    if (!SafeListFolder(folder, &entries, Error)) return false;
    for (const TAgencyEntry& e : entries) {
        const int n = NumberedCopyNumber(Stem, e.Name);
        // A name that qualifies still counts only when its listed mode is a folder.
        if (n > 0 && S_ISDIR(e.Stat.st_mode)) Copies->push_back({e.Name, n});
    }
    std::sort(Copies->begin(), Copies->end(),
              [](const TNumberedCopy& A, const TNumberedCopy& B) { return A.Number < B.Number; });
    return true;
}

std::string NextNumberedCopyName(const std::string& Folder, const std::string& Stem, std::string* Error) {
    const std::string folder = IncludeTrailingPathDelimiter(NormalizePath(Folder));
    struct stat st {};
    if (::lstat(ExcludeTrailingPathDelimiter(folder).c_str(), &st) != 0 && errno == ENOENT) return Stem;
    std::vector<TAgencyEntry> entries;
    if (!SafeListFolder(folder, &entries, Error)) return "";
    // Every name counts, a link's or a file's too: the next name is then free, and above every
    // real copy.
    int highest = 0;
    // Links and files are not filtered out here, so their numbers are skipped as well.
    for (const TAgencyEntry& e : entries) highest = std::max(highest, NumberedCopyNumber(Stem, e.Name));
    // With only "Quotes" present, highest is 1 and the answer is "Quotes_2". With "Quotes" and
    // "quotes_7", the answer is "Quotes_8". The Stem's own spelling is used, not the disk's.
    return highest == 0 ? Stem : Stem + "_" + std::to_string(highest + 1);
}
