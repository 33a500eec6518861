/*
 * Keeps the archive passwords of a data root enciphered with a per-root Blowfish key.
 * TSecureDataKeyHolder finds, checks and creates that key file. WriteArchivePasswords gets or
 * creates the key, builds the enciphered XML through BuildSecurityValue and stores it in the
 * maintenance settings. TPasswordsHolder::Load reverses this through TPasswordsLoader_File, which
 * deciphers, parses and adds each non-empty password, and FindArchivePassword then tries them
 * newest first. Plain XML and password copies are zeroed with Wipe once used.
 */
#include "backup/kvyPasswords.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include <gcrypt.h>

#include "backup/TSMaint_PrefsU.h"
#include "backup/kvyCryptoAS.h"
#include "foundation/GenRoutines.h"
#include "foundation/KVY_SettingsObj.h"
#include "foundation/kvyXMLDoc.h"
#include "platform/HeldFile.h"
#include "platform/AgencyFiles.h"
#include "platform/FileWrite.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/SystemInfo.h"

namespace {

// A key is 16 random bytes, stored as 32 hex digits.
constexpr size_t kKeyBytes = 16;

// Only exactly 32 hex digits, in either case, pass; anything else reads as no key.
bool IsHexKey(const std::string& Text) {
    if (Text.size() != 2 * kKeyBytes) return false;
    for (char c : Text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Zeros are written through a volatile pointer so the stores are not dropped, then the string is
// emptied; copies made elsewhere are not reached.
void Wipe(std::string& Text) {
    volatile char* p = Text.data();
    for (size_t i = 0; i < Text.size(); ++i) p[i] = 0;
    Text.clear();
}

// For example, group "QuotesBackup" gives "Passwords/QuotesBackup/".
std::string GroupPath(const std::string& Group) { return "Passwords/" + Group + "/"; }

}  // namespace

// ---------------------------------------------------------------- key file

std::string TSecureDataKeyHolder::KeyFileName(const std::string& RootPath) {
    return MaintRootPath(RootPath) + kSecurityKeyFileName;
}

namespace {

// The key file is shared by the accounts of the data folder's group: owner read-write, group
// read, nothing for others. A file this account owns with a narrower mode (made before the
// key was shared) is widened to that.
void ShareKeyFile(int Fd, const std::string& RootPath) {
    struct stat folder {};
    if (::stat(MaintRootPath(RootPath).c_str(), &folder) == 0) {
        if (!ChangeHeldGroup(Fd, folder.st_gid)) {
            // not a member of the folder's group: the file keeps this account's group
        }
    }
    if (!ChangeHeldMode(Fd, 0640)) {
        // another account's file: left as it is
    }
}

void ShareOwnKeyFile(const std::string& Path, const std::string& RootPath) {
    struct stat st {};
    // Only a regular file owned by this account is touched, checked with lstat so a link is not
    // followed.
    if (::lstat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != EffectiveUserId()) return;
    // A file already at 0640 needs nothing, so a normal read costs one lstat.
    if ((st.st_mode & 07777) == 0640) return;
    const TOwnedFd fd(SafeOpenFile(Path, kOpenRead, nullptr));
    if (fd.Valid()) ShareKeyFile(fd.Get(), RootPath);
}

}  // namespace

TKeyFileState TSecureDataKeyHolder::KeyFileState(const std::string& RootPath, std::string* Why) {
    const std::string path = LocatePath(KeyFileName(RootPath));
    if (!FileExists(path)) return TKeyFileState::kfMissing;
    ssize_t n = 0;
    int err = 0;
    {
        std::string error;
        const TOwnedFd fd(SafeOpenFile(path, kOpenRead, &error));
        if (!fd.Valid()) {
            if (Why) *Why = error;
            return TKeyFileState::kfUnreadable;
        }
        char byte;
        // Reading one byte proves the file is readable; a refused open or a failed read gives
        // kfUnreadable with the reason.
        n = ReadHeld(fd.Get(), &byte, 1);
        // errno is saved here, before the descriptor closes at the end of the block and could
        // change it.
        err = errno;
    }
    if (n < 0) {
        if (Why) *Why = std::strerror(err);
        return TKeyFileState::kfUnreadable;
    }
    // A readable file without a 32-digit key under Security/Key counts as invalid.
    return GetKey(RootPath).empty() ? TKeyFileState::kfInvalid : TKeyFileState::kfValid;
}

std::string TSecureDataKeyHolder::GetKey(const std::string& RootPath) {
    const std::string path = LocatePath(KeyFileName(RootPath));
    if (!FileExists(path)) return "";
    // Reading also widens this account's own key file when its mode is narrower.
    ShareOwnKeyFile(path, RootPath);
    TIniFile ini(path);
    const std::string key = ini.ReadString("Security", "Key", "");
    return IsHexKey(key) ? key : std::string();
}

std::string TSecureDataKeyHolder::CreateKey(const std::string& RootPath) {
    const std::string path = KeyFileName(RootPath);
    // An existing file is never overwritten; if it holds no valid key, this raises.
    if (FileExists(LocatePath(path))) {
        std::string key = GetKey(RootPath);
        if (key.empty()) throw EPasswordsError("The key file " + path + " holds no valid key");
        return key;
    }
    TkvyCryptography_AS init;
    init.SetCryptoType(2);  // brings libgcrypt up
    unsigned char raw[kKeyBytes];
    // Strongest randomness for the key; the 16 bytes become 32 upper-case digits below.
    gcry_randomize(raw, sizeof raw, GCRY_VERY_STRONG_RANDOM);
    static const char digits[] = "0123456789ABCDEF";
    std::string key;
    for (unsigned char b : raw) {
        key += digits[b >> 4];
        key += digits[b & 15];
    }
    // Made whole under another name and linked into place: nobody reads a key half-written,
    // and a run killed part-way leaves no damaged key file behind.
    std::string why;
    // The file is created 0600, and the callback then sets the folder's group and mode 0640
    // through its descriptor.
    const bool made = SafeCreateNewFile(path, "[Security]\r\nKey=" + key + "\r\n", &why, 0600, [&](int Fd) {
        ShareKeyFile(Fd, RootPath);
        return true;
    });
    if (!made) {
        // Made by another process meanwhile; something that is no file (a link) is not read.
        if (errno == EEXIST && FileExists(LocatePath(path))) return CreateKey(RootPath);
        throw EPasswordsError("Cannot create the key file " + path + ": " + why);
    }
    return key;
}

// ---------------------------------------------------------------- holder

TPasswordsHolder::~TPasswordsHolder() { Clear(); }

void TPasswordsHolder::Clear() {
    // Every stored password and the active one are zeroed, not just dropped.
    for (std::string& p : FPasswords) Wipe(p);
    FPasswords.clear();
    Wipe(FActivePassword);
}

void TPasswordsHolder::Add(const std::string& sValue) {
    // Empty entries are kept so indexes follow load order, but they never become active.
    FPasswords.push_back(sValue);
    if (!sValue.empty()) FActivePassword = sValue;
}

const std::string& TPasswordsHolder::GetPassword(int idx) const {
    if (idx < 0 || idx >= GetPasswords_Count()) throw EPasswordsError("Invalid Pwds count");
    return FPasswords[static_cast<size_t>(idx)];
}

bool TPasswordsHolder::Load(const std::string& sFilePath, const std::string& sGroup) {
    // Old passwords are wiped even if the load fails, which leaves an empty holder with NoInfo
    // set.
    Clear();
    TPasswordsLoader_File loader;
    const bool loaded = loader.Read(this, sFilePath, sGroup);
    FNoInfo = !loaded;
    return loaded;
}

// ---------------------------------------------------------------- loader

bool TPasswordsLoader_File::Read(TPasswordsHolder* oPasswordsHolder, const std::string& sFilePath,
                                 const std::string& sGroup) {
    std::string value = OpenMaintSettings(sFilePath)->ReadString("KVYSettings", "Security");
    const std::string key = TSecureDataKeyHolder::GetKey(sFilePath);
    // Without the enciphered value or the key there are no passwords.
    if (value.empty() || key.empty()) return false;
    std::string xml;
    try {
        TkvyCryptography_AS cipher;
        cipher.SetCryptoType(2);
        cipher.SetKey(key);
        xml = cipher.DecryptStr(value);
    } catch (const EkvyCrytographyError&) {
        return false;
    }
    TkvyXMLDocument doc;
    try {
        doc.StringToDOM(xml);
    } catch (const Exception&) {
        // The plain XML is wiped on both paths once the DOM holds it.
        Wipe(xml);
        return false;
    }
    Wipe(xml);
    const std::string path = GroupPath(sGroup);
    const std::string capacityText = Trim(doc.ReadField(path + "Capacity"));
    // Capacity must be integer text; a missing or non-numeric value rejects the whole group.
    if (capacityText.empty() || !IsIntegerText(capacityText)) return false;
    int capacity = 0;
    try {
        capacity = StrToIntOrZero(capacityText);
    } catch (const EConvertError&) {
        return false;
    }
    int added = 0;
    // Missing and empty PD_ entries are skipped, so capacity 3 with only PD_2 set loads one
    // password.
    for (int i = 0; i < capacity; ++i) {
        TkvyXMLNode* node = doc.GetElement(path + "PD_" + std::to_string(i));
        if (!node) continue;
        std::string password = node->TextContent();
        doc.ReleaseNode(node);
        if (password.empty()) continue;
        oPasswordsHolder->Add(password);
        // The local copy is wiped once the holder keeps its own.
        Wipe(password);
        ++added;
    }
    // Loading zero passwords counts as failure.
    return added > 0;
}

bool FindArchivePassword(const TPasswordsHolder& Holder, const std::function<bool(const std::string&)>& Opens,
                         std::string* Password) {
    // Newest first, skipping empty entries; the first candidate Opens accepts is returned.
    for (int i = Holder.GetPasswords_Count() - 1; i >= 0; --i) {
        const std::string& candidate = Holder.GetPassword(i);
        if (candidate.empty()) continue;
        if (Opens(candidate)) {
            *Password = candidate;
            return true;
        }
    }
    return false;
}

std::string BuildSecurityValue(const std::vector<std::string>& Passwords, const std::string& Group,
                               const std::string& HexKey) {
    TkvyXMLDocument doc;
    // The root starts empty, and WriteField adds Capacity and PD_0 onward under the group path.
    doc.StringToDOM("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Passwords>\r\n</Passwords>\r\n");
    const std::string path = GroupPath(Group);
    // Capacity counts every entry, empty ones too; the loader skips the empty ones later.
    doc.WriteField(path + "Capacity", std::to_string(Passwords.size()));
    for (size_t i = 0; i < Passwords.size(); ++i) doc.WriteField(path + "PD_" + std::to_string(i), Passwords[i]);
    std::string xml = doc.DOMToString();
    TkvyCryptography_AS cipher;
    cipher.SetCryptoType(2);
    // A key that SetKey rejects raises here, before anything is enciphered.
    cipher.SetKey(HexKey);
    // Gives the hex text that the loader's DecryptStr reads back.
    std::string value = cipher.EncryptStr(xml);
    Wipe(xml);
    return value;
}

void WriteArchivePasswords(const std::string& RootPath, const std::string& Group,
                           const std::vector<std::string>& Passwords) {
    bool any = false;
    // At least one non-empty password is needed, though empty ones are still stored.
    for (const std::string& p : Passwords) any = any || !p.empty();
    if (!any) throw EPasswordsError("No password given");
    // The key is got or created first, so the value is enciphered with the key now in the key
    // file.
    const std::string key = TSecureDataKeyHolder::CreateKey(RootPath);
    auto settings = OpenMaintSettings(RootPath);
    settings->WriteString("KVYSettings", "Security", BuildSecurityValue(Passwords, Group, key), ssApplication);
    settings->UpdateFile();
}
