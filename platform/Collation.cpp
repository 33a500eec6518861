#include "platform/Collation.h"

#include <dlfcn.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/uvernum.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// ICU's libraries are loaded when a name is first collated or folded beyond ASCII, not with the
// program: a run that orders no names (a report sorted by date, a program showing no list) never
// needs them, and loading them is a good part of a short program's start. Without them (not
// installed) names compare and fold as their ASCII letters do, as when no collator opens.
// The names are ICU's own, with the version suffix its headers give them (ucol_open_72).
#define TESS_ICU_STRING(Name) #Name
#define TESS_ICU_SYMBOL(Name) TESS_ICU_STRING(Name)

struct TIcu {
    decltype(&ucol_open) Open = nullptr;
    decltype(&ucol_setStrength) SetStrength = nullptr;
    decltype(&ucol_close) Close = nullptr;
    decltype(&ucol_strcollUTF8) CollUtf8 = nullptr;
    decltype(&ucol_getSortKey) GetSortKey = nullptr;
    decltype(&u_strFromUTF8WithSub) FromUtf8 = nullptr;
    decltype(&u_strToUTF8) ToUtf8 = nullptr;
    decltype(&unorm2_getNFDInstance) NfdInstance = nullptr;
    decltype(&unorm2_normalize) Normalize = nullptr;
    decltype(&u_charType) CharType = nullptr;
    decltype(&u_strToUpper) ToUpper = nullptr;
    bool Loaded = false;

    TIcu() {
        const std::string version = std::to_string(U_ICU_VERSION_MAJOR_NUM);
        void* uc = ::dlopen(("libicuuc.so." + version).c_str(), RTLD_NOW | RTLD_LOCAL);
        void* i18n = uc ? ::dlopen(("libicui18n.so." + version).c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (!uc || !i18n) return;
        // Kept loaded for the process: the collator made from them lives until it ends.
        auto bind = [](void* Library, auto& Pointer, const char* Name) {
            Pointer = reinterpret_cast<std::remove_reference_t<decltype(Pointer)>>(::dlsym(Library, Name));
            return Pointer != nullptr;
        };
        Loaded = bind(i18n, Open, TESS_ICU_SYMBOL(ucol_open)) &&
                 bind(i18n, SetStrength, TESS_ICU_SYMBOL(ucol_setStrength)) &&
                 bind(i18n, Close, TESS_ICU_SYMBOL(ucol_close)) &&
                 bind(i18n, CollUtf8, TESS_ICU_SYMBOL(ucol_strcollUTF8)) &&
                 bind(i18n, GetSortKey, TESS_ICU_SYMBOL(ucol_getSortKey)) &&
                 bind(uc, FromUtf8, TESS_ICU_SYMBOL(u_strFromUTF8WithSub)) &&
                 bind(uc, ToUtf8, TESS_ICU_SYMBOL(u_strToUTF8)) &&
                 bind(uc, NfdInstance, TESS_ICU_SYMBOL(unorm2_getNFDInstance)) &&
                 bind(uc, Normalize, TESS_ICU_SYMBOL(unorm2_normalize)) &&
                 bind(uc, CharType, TESS_ICU_SYMBOL(u_charType)) && bind(uc, ToUpper, TESS_ICU_SYMBOL(u_strToUpper));
    }
};

// Loaded once, on first use.
const TIcu& Icu() {
    static const TIcu icu;
    return icu;
}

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
        const TIcu& icu = Icu();
        if (!icu.Loaded) return;
        UErrorCode status = U_ZERO_ERROR;
        C = icu.Open(CollationLocale().c_str(), &status);
        if (U_FAILURE(status) || !C) {
            status = U_ZERO_ERROR;
            C = icu.Open("en_US", &status);
        }
        if (C) {
            status = U_ZERO_ERROR;
            icu.SetStrength(C, UCOL_SECONDARY);  // accents count, case does not
        }
    }
    ~TCollator() {
        if (C) Icu().Close(C);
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
    Icu().FromUtf8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length, S.data(),
                   static_cast<int32_t>(S.size()), 0xFFFD, nullptr, &status);
    out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    return out;
}

std::string Utf8(const std::u16string& S) {
    std::string out(S.size() * 3 + 1, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    Icu().ToUtf8(out.data(), static_cast<int32_t>(out.size()), &length, reinterpret_cast<const UChar*>(S.data()),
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
    const UCollationResult r =
        Icu().CollUtf8(c, A.data(), static_cast<int32_t>(A.size()), B.data(), static_cast<int32_t>(B.size()), &status);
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
        int32_t n = Icu().GetSortKey(c, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                                     bytes.data(), static_cast<int32_t>(bytes.size()));
        if (n > static_cast<int32_t>(bytes.size())) {
            bytes.resize(static_cast<size_t>(n));
            n = Icu().GetSortKey(c, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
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
    const TIcu* icu = Ascii(Name) ? nullptr : &Icu();
    if (!icu || !icu->Loaded) {
        std::string out = Name;
        for (char& ch : out)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfd = icu->NfdInstance(&status);
    const std::u16string text = Utf16(Name);
    std::u16string decomposed(text.size() * 4 + 4, u'\0');
    int32_t n = 0;
    if (U_SUCCESS(status))
        n = icu->Normalize(nfd, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                           reinterpret_cast<UChar*>(decomposed.data()), static_cast<int32_t>(decomposed.size()),
                           &status);
    if (U_FAILURE(status)) {
        decomposed = text;
    } else {
        decomposed.resize(static_cast<size_t>(n));
    }
    std::u16string bare;
    for (char16_t ch : decomposed)
        if (icu->CharType(ch) != U_NON_SPACING_MARK) bare += ch;
    std::u16string upper(bare.size() * 3 + 4, u'\0');
    status = U_ZERO_ERROR;
    const int32_t m =
        icu->ToUpper(reinterpret_cast<UChar*>(upper.data()), static_cast<int32_t>(upper.size()),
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
