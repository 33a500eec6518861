#include "platform/Collation.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The locale whose collation names follow: the one the environment sets for collation.
std::string CollationLocale() {
    std::string name;
    for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            name = v;
            break;
        }
    }
    // "fr_FR.UTF-8@euro" -> "fr_FR"
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return "en_US";
    return name;
}

struct TCollator {
    UCollator* C = nullptr;
    TCollator() {
        UErrorCode status = U_ZERO_ERROR;
        C = ucol_open(CollationLocale().c_str(), &status);
        if (U_FAILURE(status) || !C) {
            status = U_ZERO_ERROR;
            C = ucol_open("en_US", &status);
        }
        if (C) {
            status = U_ZERO_ERROR;
            ucol_setStrength(C, UCOL_SECONDARY);  // accents count, case does not
        }
    }
    ~TCollator() {
        if (C) ucol_close(C);
    }
    TCollator(const TCollator&) = delete;
    TCollator& operator=(const TCollator&) = delete;
};

// One for the process, made on first use and closed when the module unloads. (A thread-local
// one would keep a library that uses it from ever unloading.) The suite's code compares names on
// its one GUI thread.
UCollator* Collator() {
    static TCollator collator;
    return collator.C;
}

std::u16string Utf16(const std::string& S) {
    std::u16string out(S.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length, S.data(),
                         static_cast<int32_t>(S.size()), 0xFFFD, nullptr, &status);
    out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    return out;
}

std::string Utf8(const std::u16string& S) {
    std::string out(S.size() * 3 + 1, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, reinterpret_cast<const UChar*>(S.data()),
                static_cast<int32_t>(S.size()), &status);
    out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    return out;
}

bool Ascii(const std::string& S) {
    for (unsigned char c : S)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

int CollateNames(const std::string& A, const std::string& B) {
    UCollator* c = Collator();
    if (!c) {
        const int r = FoldName(A).compare(FoldName(B));
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = ucol_strcollUTF8(c, A.data(), static_cast<int32_t>(A.size()), B.data(),
                                                static_cast<int32_t>(B.size()), &status);
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

int CompareNames(const std::string& A, const std::string& B) {
    if (const int c = CollateNames(A, B)) return c;
    const int r = A.compare(B);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

std::string NameSortKey(const std::string& Name) { return NameCollationKey(Name) + Name; }

std::string NameCollationKey(const std::string& Name) {
    std::string key;
    if (UCollator* c = Collator()) {
        const std::u16string text = Utf16(Name);
        std::vector<uint8_t> bytes(text.size() * 4 + 16);
        int32_t n = ucol_getSortKey(c, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                                    bytes.data(), static_cast<int32_t>(bytes.size()));
        if (n > static_cast<int32_t>(bytes.size())) {
            bytes.resize(static_cast<size_t>(n));
            n = ucol_getSortKey(c, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                                bytes.data(), static_cast<int32_t>(bytes.size()));
        }
        // The key ends in its one zero byte, so a key that is a prefix of another sorts first.
        key.assign(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(n));
    } else {
        key = FoldName(Name);
        key += '\0';
    }
    return key;
}

std::string FoldName(const std::string& Name) {
    if (Ascii(Name)) {
        std::string out = Name;
        for (char& ch : out)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
    const std::u16string text = Utf16(Name);
    std::u16string decomposed(text.size() * 4 + 4, u'\0');
    int32_t n = 0;
    if (U_SUCCESS(status))
        n = unorm2_normalize(nfd, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                             reinterpret_cast<UChar*>(decomposed.data()), static_cast<int32_t>(decomposed.size()),
                             &status);
    if (U_FAILURE(status)) {
        decomposed = text;
    } else {
        decomposed.resize(static_cast<size_t>(n));
    }
    std::u16string bare;
    for (char16_t ch : decomposed)
        if (u_charType(ch) != U_NON_SPACING_MARK) bare += ch;
    std::u16string upper(bare.size() * 3 + 4, u'\0');
    status = U_ZERO_ERROR;
    const int32_t m =
        u_strToUpper(reinterpret_cast<UChar*>(upper.data()), static_cast<int32_t>(upper.size()),
                     reinterpret_cast<const UChar*>(bare.data()), static_cast<int32_t>(bare.size()), "", &status);
    if (U_FAILURE(status)) return Utf8(bare);
    upper.resize(static_cast<size_t>(m));
    return Utf8(upper);
}

bool NameBeginsWith(const std::string& Name, const std::string& Prefix) {
    const std::string name = FoldName(Name);
    const std::string prefix = FoldName(Prefix);
    return name.compare(0, prefix.size(), prefix) == 0 && name.size() >= prefix.size();
}
