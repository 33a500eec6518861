/*
 * General services over the platform layer and libgcrypt. Texts with %NAME% are expanded by an
 * exact environment lookup, then a case-blind scan, then fixed folders for Windows names.
 * Scrambling shares one state, the key folder and a per-path key cache, both guarded by gKeyMutex.
 * SetCryptogramKeyFolder (or the key-file variable) must come first; AgencyKey then reads, waits
 * for or exclusively creates the key file and caches the key. Scramble and Unscramble each build a
 * fresh AES-256-GCM cipher over a blob of nonce, text and tag, carried as base64url behind the
 * type digit.
 */
#include "foundation/KVY_General.h"

#include <gcrypt.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <vector>

#include "platform/AgencyFiles.h"
#include "platform/FileWrite.h"
#include "platform/FixedFolders.h"
#include "platform/HeldFile.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/SystemInfo.h"
#include "platform/VersionInfo.h"
#include "platform/WaitUntil.h"

extern char** environ;

const char* const VersionKeyNames[10] = {"CompanyName",    "FileDescription", "FileVersion",      "InternalName",
                                         "LegalCopyright", "LegalTradeMarks", "OriginalFilename", "ProductName",
                                         "ProductVersion", "Comments"};

std::string GetVersionInfoString(const std::string& filePath, int keyIndex) {
    // Only indices 0-9 exist in VersionKeyNames; any other index answers "" without touching the
    // file.
    if (keyIndex < 0 || keyIndex > 9) return std::string();
    return ReadVersionString(LocatePath(filePath), VersionKeyNames[keyIndex]);
}

// ---------------------------------------------------------------------------------------
// Environment variables

namespace {

std::string WithoutTrailingSlash(std::string path) {
    // The size test keeps a lone "/" so the root folder never becomes an empty value.
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool LookupEnvironment(const std::string& name, std::string* value) {
    // An empty name (from "%%") finds nothing, so ExpandEnvVars keeps the "%%" as written.
    if (name.empty()) return false;
    if (const char* exact = std::getenv(name.c_str())) {
        *value = exact;
        return true;
    }
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        // The scan only matters for a name that differs in case; the length is compared before the
        // letters, so an entry "TEMPDIR=..." never answers for "TEMP".
        if (!equals || static_cast<size_t>(equals - *entry) != name.size()) continue;
        if (strncasecmp(*entry, name.c_str(), name.size()) == 0) {
            *value = equals + 1;
            return true;
        }
    }
    // The Windows variables that old settings files use, answered from our fixed places.
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "TEMP" || upper == "TMP")
        *value = WithoutTrailingSlash(TempFolder());
    else if (upper == "APPDATA")
        *value = WithoutTrailingSlash(AppDataFolder());
    else if (upper == "USERPROFILE")
        *value = std::getenv("HOME") ? std::getenv("HOME") : "";
    else if (upper == "WINDIR" || upper == "SYSTEMROOT")
        *value = WithoutTrailingSlash(WindowsFolder());
    else if (upper == "USERNAME")
        *value = UserName();
    else if (upper == "COMPUTERNAME")
        *value = MachineName();
    else if (upper == "USERDOMAIN")
        *value = UserDomain();
    else
        return false;
    return true;
}

}  // namespace

std::string ExpandEnvVars(const std::string& text) {
    if (text.find('%') == std::string::npos) return text;
    std::string result;
    std::string collected;  // from the opening '%' on
    bool inName = false;
    for (char c : text) {
        if (!inName) {
            if (c == '%') {
                inName = true;
                collected = "%";
            } else {
                result += c;
            }
            continue;
        }
        collected += c;
        if (c == '%') {
            std::string value;
            // collected is "%NAME%" here, so dropping its first and last characters leaves the
            // name; an unknown "%NAME%" is appended unchanged.
            const std::string name = collected.substr(1, collected.size() - 2);
            result += LookupEnvironment(name, &value) ? value : collected;
            inName = false;
        }
    }
    return result;  // an unclosed name is dropped
}

// ---------------------------------------------------------------------------------------
// Files and folders

bool CopyFileOverwrite(const std::string& source, const std::string& target) {
    const std::string from = LocatePath(source);
    const std::string to = LocatePath(target);
    struct stat st {};
    struct stat targetStat {};
    // lstat on both sides finds one regular file reached under two names (two paths or a hard
    // link) and reports success without copying it onto itself.
    if (::lstat(from.c_str(), &st) == 0 && ::lstat(to.c_str(), &targetStat) == 0 && S_ISREG(st.st_mode) &&
        targetStat.st_dev == st.st_dev && targetStat.st_ino == st.st_ino)
        return true;  // the same file
    // Neither side is reached through a link, and the copy never has more readers than the source.
    return SafeCopyFile(from, to, TCopyMode::Overwrite, nullptr);
}

std::string GetAppDataFolder() { return AppDataFolder(); }

std::string GetCompanyAppDataFolder() {
    const std::string folder = GetAppDataFolder() + "Kelvary Software/";
    // Runs on every call and creates missing parents; the folder name is returned whatever
    // ForceDirectories answers.
    ForceDirectories(folder);
    return folder;
}

// ---------------------------------------------------------------------------------------
// Cryptogram

void EnsureGcryptInitialized() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A host program that already finished its own libgcrypt set-up keeps it; otherwise
        // gcry_check_version runs before the other controls, as libgcrypt requires, and secure
        // memory is turned off before initialisation is declared finished.
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            gcry_check_version(nullptr);
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
    });
}

namespace {

// AES-256 takes a 32-byte key; GCM uses a 12-byte nonce and a 16-byte tag, and a scrambled blob is
// nonce, cipher text and tag in that order.
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
using TKey = std::array<unsigned char, kKeySize>;

// Guards gKeyFolder and gKeyCache; the cache is keyed by the key file's path, so keys of different
// folders never mix.
std::mutex gKeyMutex;
std::string gKeyFolder;
std::map<std::string, TKey> gKeyCache;  // key file -> key

std::string ToHex(const unsigned char* data, size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        hex += digits[data[i] >> 4];
        hex += digits[data[i] & 15];
    }
    return hex;
}

bool FromHex(const std::string& hex, TKey* key) {
    // Exactly 64 hex digits are needed; lower-case digits are accepted through the toupper below.
    if (hex.size() != 2 * kKeySize) return false;
    for (size_t i = 0; i < kKeySize; ++i) {
        unsigned value = 0;
        for (size_t j = 0; j < 2; ++j) {
            const char c = hex[2 * i + j];
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
            value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                           ? c - '0'
                                                           : (std::toupper(c) - 'A' + 10));
        }
        (*key)[i] = static_cast<unsigned char>(value);
    }
    return true;
}

std::string KeyFilePath() {
    // The variable takes precedence over the registered folder and needs neither it nor the lock.
    if (const char* file = std::getenv("TESS_CRYPTOGRAM_KEY_FILE"); file && *file) return LocatePath(file);
    std::lock_guard<std::mutex> lock(gKeyMutex);
    if (gKeyFolder.empty()) throw ECryptogramError("No agency data folder is set for the cryptogram key");
    return ResolveExistingPath(IncludeTrailingPathDelimiter(gKeyFolder) + kCryptogramKeyFileName);
}

// Reads the key file; false when it does not exist. A file that exists but holds no
// valid key raises: replacing it would make every stored text unreadable.
bool ReadKeyFile(const std::string& path, TKey* key) {
    if (!FileExists(path)) return false;
    // A key this account made when keys still took the tables' mode loses what others could read.
    if (const TOwnedFd fd = OpenPlainForReading(path); fd.Valid()) {
        struct stat st {};
        // The uid test limits the change to files this account owns; the mask keeps the owner and
        // group bits and drops the bits for others.
        if (::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == EffectiveUserId() && (st.st_mode & 07))
            (void)ChangeHeldMode(fd.Get(), st.st_mode & 07770);
    }
    // A key file being written by another workstation may be empty for a moment.
    const auto tryRead = [&] { return FromHex(TIniFile(path).ReadString("Cryptogram", "Key", ""), key); };
    // Three reads spaced 50 ms apart; a missing or malformed Key entry counts as a failed try.
    if (WaitTries(3, std::chrono::milliseconds(50), tryRead)) return true;
    throw ECryptogramError("The cryptogram key file " + path + " is damaged");
}

// Creates the key file exclusively: when two workstations race, the first file wins and
// the other one reads it.
// Mode and Group (-1: the process's) are given on the descriptor before the file has its
// name, so a link renamed into its place in the meantime is never followed.
void CreateKeyFile(const std::string& path, TKey* key, mode_t Mode = 0600, gid_t Group = static_cast<gid_t>(-1)) {
    // The key is drawn before the race is known; when another file wins, ReadKeyFile overwrites it
    // with the winner's key.
    gcry_randomize(key->data(), key->size(), GCRY_VERY_STRONG_RANDOM);
    const std::string content = "[Cryptogram]\nKey=" + ToHex(key->data(), key->size()) + "\n";
    std::string why;
    // The content is the INI text ReadKeyFile parses. EPERM from the group change is tolerated, so
    // a group the user may not give leaves the file in the process's group.
    const bool made = SafeCreateNewFile(path, content, &why, Mode, [&](int Fd) {
        return ChangeHeldMode(Fd, Mode) &&
               (Group == static_cast<gid_t>(-1) || ChangeHeldGroup(Fd, Group) || errno == EPERM);
    });
    if (made) return;
    // EEXIST means another process or workstation created the file first, and its key is used
    // instead of the one just drawn.
    if (errno == EEXIST) {
        if (!ReadKeyFile(path, key)) throw ECryptogramError("Unable to read the cryptogram key file " + path);
        return;
    }
    throw ECryptogramError("Unable to create the cryptogram key file " + path + ": " + why);
}

TKey AgencyKey(bool createWhenMissing, mode_t Mode = 0600, gid_t Group = static_cast<gid_t>(-1)) {
    EnsureGcryptInitialized();
    const std::string path = KeyFilePath();
    // KeyFilePath takes gKeyMutex itself, so it runs before this lock; std::mutex is not
    // recursive.
    std::lock_guard<std::mutex> lock(gKeyMutex);
    // The lock stays held while the file is read or created, so threads of this process make at
    // most one key per path.
    if (auto it = gKeyCache.find(path); it != gKeyCache.end()) return it->second;
    TKey key{};
    if (!ReadKeyFile(path, &key)) {
        // Unscrambling asks with false: a missing key raises instead of making a fresh key that
        // could not open texts already stored.
        if (!createWhenMissing) throw ECryptogramError("The cryptogram key file " + path + " does not exist");
        CreateKeyFile(path, &key, Mode, Group);
    }
    gKeyCache[path] = key;
    return key;
}

// The base64url alphabet spans '-' (45) to 'z' (122), the range CryptogramText insists on.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string Encode64(const std::vector<unsigned char>& data) {
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (unsigned char byte : data) {
        // Pending bits are taken six at a time, most significant first; at most 13 are pending, so
        // high bits lost from the unsigned buffer never matter.
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += kAlphabet[(buffer >> bits) & 63];
        }
    }
    // Leftover bits are padded with zeros on the right and no '=' is added: one byte gives two
    // characters, three bytes give four.
    if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 63];
    return out;
}

bool Decode64(const std::string& text, std::vector<unsigned char>* data) {
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        const char* at = std::strchr(kAlphabet, c);
        // strchr would match the string's terminator for '\0', hence the explicit test.
        if (c == '\0' || !at) return false;
        buffer = (buffer << 6) | static_cast<unsigned>(at - kAlphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            data->push_back(static_cast<unsigned char>((buffer >> bits) & 0xFF));
        }
    }
    // Example: two characters give 12 bits, that is one byte and four spare bits; a single
    // character leaves six and fails.
    return bits < 6;  // a lone trailing character cannot be produced
}

void Check(gcry_error_t error, const char* what) {
    if (error) throw ECryptogramError(std::string(what) + ": " + gcry_strerror(error));
}

class TCipher {
public:
    explicit TCipher(const TKey& key) {
        Check(gcry_cipher_open(&fHandle, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_GCM, 0), "Cipher not available");
        Check(gcry_cipher_setkey(fHandle, key.data(), key.size()), "Cipher key refused");
    }
    ~TCipher() { gcry_cipher_close(fHandle); }
    TCipher(const TCipher&) = delete;
    TCipher& operator=(const TCipher&) = delete;
    gcry_cipher_hd_t Handle() const { return fHandle; }

private:
    gcry_cipher_hd_t fHandle = nullptr;
};

std::string TypeError(int type) { return "Cryptogram type " + std::to_string(type) + " not supported"; }

std::string Scramble(const std::string& text) {
    const TKey key = AgencyKey(true);
    // The type digit '4' leads the result and is fed to GCM as authenticated data, so any change
    // to it fails the tag check.
    const char typeChar = static_cast<char>('0' + kCryptogramAesGcm);
    // Example: a nine-character text makes 12 + 9 + 16 = 37 bytes, 296 bits, which encode to 50
    // characters; with the type digit the result has 51.
    std::vector<unsigned char> blob(kNonceSize + text.size() + kTagSize);
    // A fresh nonce on each call is why two scramblings of one text differ.
    gcry_create_nonce(blob.data(), kNonceSize);
    TCipher cipher(key);
    Check(gcry_cipher_setiv(cipher.Handle(), blob.data(), kNonceSize), "Cipher nonce refused");
    Check(gcry_cipher_authenticate(cipher.Handle(), &typeChar, 1), "Cipher failed");
    Check(gcry_cipher_encrypt(cipher.Handle(), blob.data() + kNonceSize, text.size(), text.data(), text.size()),
          "Cipher failed");
    Check(gcry_cipher_gettag(cipher.Handle(), blob.data() + kNonceSize + text.size(), kTagSize), "Cipher failed");
    return typeChar + Encode64(blob);
}

std::string Unscramble(const std::string& scrambled) {
    const char typeChar = scrambled[0];
    // A non-digit type character is reported by its byte value in the error text.
    const int type =
        std::isdigit(static_cast<unsigned char>(typeChar)) ? typeChar - '0' : static_cast<unsigned char>(typeChar);
    if (type != kCryptogramAesGcm) throw ECryptogramError(TypeError(type));
    std::vector<unsigned char> blob;
    // Fewer than 28 bytes cannot hold a nonce and a tag; this is checked before any key is read.
    if (!Decode64(scrambled.substr(1), &blob) || blob.size() < kNonceSize + kTagSize)
        throw ECryptogramError("The scrambled text is damaged");
    const TKey key = AgencyKey(false);
    const size_t length = blob.size() - kNonceSize - kTagSize;
    std::string plain(length, '\0');
    TCipher cipher(key);
    Check(gcry_cipher_setiv(cipher.Handle(), blob.data(), kNonceSize), "Cipher nonce refused");
    Check(gcry_cipher_authenticate(cipher.Handle(), &typeChar, 1), "Cipher failed");
    Check(gcry_cipher_decrypt(cipher.Handle(), plain.data(), length, blob.data() + kNonceSize, length),
          "Cipher failed");
    // The plain text is produced before the tag check but is returned only when the tag matches.
    if (gcry_cipher_checktag(cipher.Handle(), blob.data() + kNonceSize + length, kTagSize) != 0)
        throw ECryptogramError("The scrambled text cannot be unscrambled: it is damaged or was made with another key");
    return plain;
}

}  // namespace

std::string CryptogramText(const std::string& text, bool scramble, int cryptType, int minChar, int maxChar) {
    // Example: the default 32..255 passes, while 48..122 raises because it leaves out '-'.
    if (minChar > '-' || maxChar < 'z')
        throw ECryptogramError("Cryptogram character range " + std::to_string(minChar) + " to " +
                               std::to_string(maxChar) + " is too narrow");
    if (scramble) {
        if (cryptType != kCryptogramAesGcm) throw ECryptogramError(TypeError(cryptType));
        // An empty text never reaches AgencyKey, so scrambling "" works even with no key folder
        // set.
        return text.empty() ? std::string() : Scramble(text);
    }
    // Character fields come back padded with blanks; the scrambled form holds none.
    const size_t end = text.find_last_not_of(' ');
    // Example: "4abc   " is unscrambled as "4abc"; a text of blanks only gives "".
    return end == std::string::npos ? std::string() : Unscramble(text.substr(0, end + 1));
}

std::string ScrambleText(const std::string& text) { return CryptogramText(text, true, kCryptogramAesGcm, 32, 255); }

std::string UnscrambleText(const std::string& text) { return CryptogramText(text, false, kCryptogramAesGcm, 32, 255); }

void SetCryptogramKeyFolder(const std::string& dataFolder) {
    std::lock_guard<std::mutex> lock(gKeyMutex);
    // The cache is left alone: it is keyed by path, so another folder's key is read under its own
    // path.
    gKeyFolder = dataFolder.empty() ? std::string() : LocatePath(dataFolder);
}

void ForgetCryptogramKeys() {
    std::lock_guard<std::mutex> lock(gKeyMutex);
    gKeyCache.clear();
}

// The key unlocks every stored social security number: whatever mode the tables have, the key
// file never has a bit for accounts outside the agency's group.
void CreateCryptogramKey(mode_t Mode, gid_t Group) { AgencyKey(true, Mode & 0660, Group); }

// Returns a copy taken under the lock, since SetCryptogramKeyFolder may change the folder from
// another thread.
std::string CryptogramKeyFolder() {
    std::lock_guard<std::mutex> lock(gKeyMutex);
    return gKeyFolder;
}
