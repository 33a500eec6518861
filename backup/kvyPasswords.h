#pragma once
// The archive passwords of a data root. They are kept Blowfish-enciphered (kvyCryptoAS.h)
// in the value "Security" of the maintenance settings (TSMaint_PrefsU.h); the deciphered
// text is an XML document holding, per password group, "Passwords/<group>/Capacity" and
// "Passwords/<group>/PD_0" ... "PD_<Capacity - 1>". The Blowfish key is not part of the
// program: it lives in the key file root + "TSMaint.key" (section "Security", key "Key",
// 32 hex digits), created by the tool that sets the passwords, readable by its owner and by
// the data folder's group (the accounts that share the data folder), never by others.
// No password is ever logged or shown.
#include <functional>
#include <string>
#include <vector>

#include "platform/Exceptions.h"

inline constexpr const char* kQuotesBackupGroup = "QuotesBackup";
inline constexpr const char* kSecurityKeyFileName = "TSMaint.key";

enum class TKeyFileState { kfMissing, kfUnreadable, kfInvalid, kfValid };

// The Blowfish key of the data root as hex text; "" when the key file is missing or holds
// no valid key.
class TSecureDataKeyHolder {
public:
    static std::string GetKey(const std::string& RootPath);
    // Whether the root's key file is there and readable by this account; *Why (when given)
    // gets the system's reason for an unreadable file.
    static TKeyFileState KeyFileState(const std::string& RootPath, std::string* Why = nullptr);
    // The key file's name for the root.
    static std::string KeyFileName(const std::string& RootPath);
    // Answers the existing key, or creates the key file (exclusively, mode 0640, group of the
    // data folder) with a new random key. Raises when the file cannot be made or exists without a valid key.
    static std::string CreateKey(const std::string& RootPath);
};

class EPasswordsError : public Exception {
public:
    using Exception::Exception;
};

class TPasswordsHolder {
public:
    TPasswordsHolder() = default;
    ~TPasswordsHolder();  // overwrites the passwords before their memory goes
    TPasswordsHolder(const TPasswordsHolder&) = delete;
    TPasswordsHolder& operator=(const TPasswordsHolder&) = delete;

    // Appends the password; a non-empty one becomes the active password.
    void Add(const std::string& sValue);
    int GetPasswords_Count() const { return static_cast<int>(FPasswords.size()); }
    // In load order; raises EPasswordsError "Invalid Pwds count" outside the list.
    const std::string& GetPassword(int idx) const;
    // The last non-empty password loaded: the one new archives are made with.
    const std::string& ActivePassword() const { return FActivePassword; }
    bool NoInfo() const { return FNoInfo; }
    // Empties the list and loads the group from the settings of the root folder; true when
    // at least one password was loaded.
    bool Load(const std::string& sFilePath, const std::string& sGroup);
    void Clear();

private:
    std::vector<std::string> FPasswords;
    std::string FActivePassword;
    bool FNoInfo = false;
};

class TPasswordsLoader {
public:
    virtual ~TPasswordsLoader() = default;
    virtual bool Read(TPasswordsHolder* oPasswordsHolder, const std::string& sFilePath, const std::string& sGroup) = 0;
};

// Reads the "Security" value of the maintenance settings of sFilePath. False (nothing
// added) when the key file, the value or the capacity is missing, when the value does not
// decipher to XML, or when every entry is empty.
class TPasswordsLoader_File : public TPasswordsLoader {
public:
    bool Read(TPasswordsHolder* oPasswordsHolder, const std::string& sFilePath, const std::string& sGroup) override;
};

// Tries the stored passwords from the last loaded to the first; Opens answers whether a
// password opens the archive (the callers test the entry "Client.dbf"). The first that does
// is put in *Password and the answer is true; none gives false.
bool FindArchivePassword(const TPasswordsHolder& Holder, const std::function<bool(const std::string&)>& Opens,
                         std::string* Password);

// The "Security" text for the passwords of one group (oldest first, the last is active),
// enciphered with the hex key.
std::string BuildSecurityValue(const std::vector<std::string>& Passwords, const std::string& Group,
                               const std::string& HexKey);

// Writes the passwords of the group as the "Security" value of the root's maintenance
// settings, creating the key file when it is missing. Raises EPasswordsError when the list
// holds no password.
void WriteArchivePasswords(const std::string& RootPath, const std::string& Group,
                           const std::vector<std::string>& Passwords);
