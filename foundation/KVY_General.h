#pragma once
// General helpers: version strings, environment variables in texts, copying a file, the
// user's application-data folders and the scrambling of stored social security numbers.
#include <string>
#include <sys/types.h>

#include "platform/Exceptions.h"

// The keys of a version block, by index 0-9 ("CompanyName" ... "Comments").
extern const char* const VersionKeyNames[10];

// The version-block string of key index 0-9 of a file of ours; "" on any failure.
std::string GetVersionInfoString(const std::string& filePath, int keyIndex);

// Replaces every %NAME% by the environment variable's value (names ignore case). A
// name that is not set stays as written, "%%" stays, and an opening "%" that is never
// closed drops the rest of the text. TEMP, TMP, APPDATA, USERPROFILE, WINDIR, SYSTEMROOT,
// USERNAME, COMPUTERNAME and USERDOMAIN fall back to the system's fixed places when unset.
std::string ExpandEnvVars(const std::string& text);

// Copies source over target through a temporary file beside the target, so the target is
// either the old file or the complete copy. Keeps the source's permissions and time of last
// change. False when the copy failed.
bool CopyFileOverwrite(const std::string& source, const std::string& target);

// The user's roaming application-data folder, with a trailing '/'.
std::string GetAppDataFolder();
// GetAppDataFolder() + "Kelvary Software/", created when missing.
std::string GetCompanyAppDataFolder();

// Scrambling of sensitive texts (social security numbers).
class ECryptogramError : public Exception {
public:
    using Exception::Exception;
};

// The one cryptogram type in use: AES-256-GCM with a random nonce per call.
inline constexpr int kCryptogramAesGcm = 4;

// Scrambles (scramble true) or unscrambles a text. Scrambling gives a different text on
// every call, made of characters within minChar..maxChar (the alphabet used needs 45..122),
// beginning with the type digit; unscrambling reads the type from the text. An unknown type
// raises "Cryptogram type %d not supported"; a text that is damaged or was scrambled with
// another key raises ECryptogramError. The empty text stays empty both ways. Needs the
// agency's key (see SetCryptogramKeyFolder).
std::string CryptogramText(const std::string& text, bool scramble, int cryptType = kCryptogramAesGcm, int minChar = 32,
                           int maxChar = 255);
// CryptogramText in the scrambling direction with the fixed arguments.
std::string ScrambleText(const std::string& text);
// CryptogramText in the unscrambling direction with the same fixed arguments.
std::string UnscrambleText(const std::string& text);

// The key lives in "Cryptogram.key" (an INI file, section "Cryptogram", key "Key", 64 hex
// digits) in the agency data folder, so every workstation reads the same key. The code that
// opens the data folder registers it here; the first scrambling without a key file creates
// one (exclusively, mode 0600). TESS_CRYPTOGRAM_KEY_FILE names a key file that takes
// precedence (tests, CI). Without either, scrambling raises ECryptogramError.
void SetCryptogramKeyFolder(const std::string& dataFolder);
std::string CryptogramKeyFolder();
// Creates the agency's key file when there is none yet, with the permission bits Mode (read and
// write bits only) and the group Group (-1: the process's; a group the user is not in is left
// alone). Both are given to the file before it appears under its name, so nothing put in its
// place meanwhile is ever changed. An existing key is only read.
void CreateCryptogramKey(mode_t Mode, gid_t Group);
// Forgets the keys read so far: a key file that was replaced (a folder copied over another)
// is read afresh.
void ForgetCryptogramKeys();
inline constexpr const char* kCryptogramKeyFileName = "Cryptogram.key";

// Makes libgcrypt ready for use, once per process, unless the host program already did:
// secure memory off, initialisation finished. Code of ours calls it before any gcrypt use.
void EnsureGcryptInitialized();
