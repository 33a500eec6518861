#pragma once
// What the reader, the document and the writer need from the standard security handler.
// The handler's unit implements TpfPDFCryptor (its decryptor and encryptor) and the
// document's InitDecryption; the document keeps the settings below.
#include <cstdint>
#include <string>

// Encrypts or decrypts the strings and stream data of one object (RC4 is symmetric).
class TpfPDFCryptor {
public:
    virtual ~TpfPDFCryptor() = default;
    virtual void DecryptString(std::string& bytes, int32_t objNumber, uint16_t generation) = 0;
    virtual void DecryptStream(std::string& bytes, int32_t objNumber, uint16_t generation) = 0;
};

enum TpfPDFEncryptionLevel : uint8_t { el40bit, el128bit };

enum TpfUserPermissionsType : uint8_t {
    AllowCopy,
    AllowModify,
    AllowPrint,
    AllowAnnotation,
    AllowFormFill,
    AllowAccessibility,
    AllowDocAssembly,
    AllowHighResPrint,
};

// A set of TpfUserPermissionsType, one bit per member.
using TpfUserPermissions = uint8_t;
constexpr TpfUserPermissions pfPermission(TpfUserPermissionsType p) { return static_cast<TpfUserPermissions>(1u << p); }
constexpr TpfUserPermissions pfAllPermissions = 0xFF;

// The encryption of the next save. While the changeable flag is off (a document opened with
// its user password), every setter raises "User cannot change encryption settings" and the
// owner password reads as empty.
class TpfPDFEncryptionSettings {
public:
    bool Enabled() const { return FEnabled; }
    TpfPDFEncryptionLevel Level() const { return FLevel; }
    std::string OwnerPassword() const { return FChangeable ? FOwnerPassword : std::string(); }
    const std::string& UserPassword() const { return FUserPassword; }
    TpfUserPermissions UserPermissions() const { return FPermissions; }
    bool Changeable() const { return FChangeable; }

    void SetEnabled(bool v) {
        Check();
        FEnabled = v;
    }
    void SetLevel(TpfPDFEncryptionLevel v) {
        Check();
        FLevel = v;
    }
    void SetOwnerPassword(const std::string& v) {
        Check();
        FOwnerPassword = v;
    }
    void SetUserPassword(const std::string& v) {
        Check();
        FUserPassword = v;
    }
    void SetUserPermissions(TpfUserPermissions v) {
        Check();
        FPermissions = v;
    }
    void SetChangeable(bool v) { FChangeable = v; }
    // The owner password whatever the flag says: the security handler needs it to encrypt.
    const std::string& StoredOwnerPassword() const { return FOwnerPassword; }

private:
    void Check() const;

    bool FEnabled = false;
    TpfPDFEncryptionLevel FLevel = el128bit;
    std::string FOwnerPassword;
    std::string FUserPassword;
    TpfUserPermissions FPermissions = pfAllPermissions;
    bool FChangeable = true;
};
