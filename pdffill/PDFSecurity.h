#pragma once
// The standard security handler, revisions 2 and 3: RC4 with 40-bit to 128-bit keys and MD5.
// A decryptor checks a password against an input's /Encrypt dictionary and decrypts the
// strings and streams the reader meets; an encryptor encrypts a save again.
#include "pdffill/PDFCrypt.h"
#include "pdffill/PDFExceptions.h"

#include <cstdint>
#include <memory>
#include <string>

class TpfPDFArrayObject;
class TpfPDFDictObject;

namespace pdfcrypt {
// The standard's 32-byte padding string.
extern const std::string kPadding;

std::string MD5(const std::string& bytes);
// RC4 is its own inverse. A key of length 0 or above 256 raises "RC4: Invalid key length".
std::string RC4(const std::string& key, const std::string& bytes);
// Cut to 32 bytes and filled up to 32 with the padding string.
std::string PadPassword(const std::string& password);
// Cryptographically strong random bytes.
std::string RandomBytes(std::size_t count);
std::string ToHex(const std::string& bytes);  // upper case

// The standard's algorithms. revision is 2 or 3; keyLength in bytes (5 for revision 2).
std::string ComputeOwnerValue(const std::string& ownerPassword, const std::string& userPassword, int revision,
                              int keyLength);
std::string ComputeFileKey(const std::string& userPassword, const std::string& ownerValue, int32_t p,
                           const std::string& fileId, int revision, int keyLength);
std::string ComputeUserValue(const std::string& fileKey, const std::string& fileId, int revision);
// The user password hidden in /O, recovered with the owner password (still padded, 32 bytes).
std::string RecoverUserPassword(const std::string& ownerPassword, const std::string& ownerValue, int revision,
                                int keyLength);
// The RC4 key of one object's strings and streams.
std::string ObjectKey(const std::string& fileKey, int32_t objNumber, uint16_t generation);

// /P bits to permissions: print 3, modify 4, copy 5, annotate 6; from revision 3 on also
// form fill 9, accessibility 10, assembly 11, high-resolution print 12.
TpfUserPermissions PermissionsFromFlags(int32_t p, int revision);
// Permissions to /P: every bit set but the permission bits, then one bit per permission
// granted (high-resolution print only together with print).
int32_t FlagsFromPermissions(TpfUserPermissions permissions, TpfPDFEncryptionLevel level);
}  // namespace pdfcrypt

// What both directions share: the level, /O, /U, /P, the file identifier and the file key.
class TpfBasePDFCrypt : public TpfPDFCryptor {
public:
    void DecryptString(std::string& bytes, int32_t objNumber, uint16_t generation) override;
    void DecryptStream(std::string& bytes, int32_t objNumber, uint16_t generation) override;
    void EncryptString(std::string& bytes, int32_t objNumber, uint16_t generation = 0);
    void EncryptStream(std::string& bytes, int32_t objNumber, uint16_t generation = 0);

    TpfPDFEncryptionLevel Level() const { return FRevision >= 3 ? el128bit : el40bit; }
    int Revision() const { return FRevision; }
    int KeyLength() const { return FKeyLength; }
    const std::string& OwnerValue() const { return FOwnerValue; }
    const std::string& UserValue() const { return FUserValue; }
    int32_t P() const { return FP; }
    TpfUserPermissions Permissions() const { return FPermissions; }
    const std::string& FileID() const { return FFileID; }
    const std::string& FileKey() const { return FFileKey; }

protected:
    void Crypt(std::string& bytes, int32_t objNumber, uint16_t generation) const;

    int FRevision = 2;
    int FKeyLength = 5;
    std::string FOwnerValue;
    std::string FUserValue;
    int32_t FP = 0;
    TpfUserPermissions FPermissions = 0;
    std::string FFileID;
    std::string FFileKey;
};

// The decryptor of an input file.
class TpfPDFDecrypt : public TpfBasePDFCrypt {
public:
    // From the resolved /Encrypt dictionary and the trailer's /ID array (may be null).
    // Raises "Invalid FileId.", "Invalid Owner Key.", "Invalid User Key.", EInvalidPermission,
    // and EUnsupportedEncryption for a dictionary this handler cannot decrypt.
    static std::unique_ptr<TpfPDFDecrypt> FromDictionary(const TpfPDFDictObject& encrypt, const TpfPDFArrayObject* id);
    TpfPDFDecrypt(int revision, int keyLength, std::string ownerValue, std::string userValue, int32_t p,
                  std::string fileId);

    // Tries the password as owner, then as user; fills the settings for the next save.
    // A wrong password is no error: false comes back and the settings are left alone.
    bool Authenticate(TpfPDFEncryptionSettings& settings, const std::string& password);
    // On success the file key is set; the owner check also gives the user password.
    bool CheckOwnerPassword(const std::string& password, std::string* userPassword = nullptr);
    bool CheckUserPassword(const std::string& password);
    bool IsOwner() const { return FIsOwner; }

private:
    bool FIsOwner = false;
};

// The encryptor of a save, from the document's encryption settings: a fresh random file
// identifier, /O from the owner password (the user password when that is empty), /U and /P.
class TpfPDFEncryption : public TpfBasePDFCrypt {
public:
    explicit TpfPDFEncryption(const TpfPDFEncryptionSettings& settings);
    // << /Filter /Standard /O <hex> /U <hex> /P n /V 2 /R 3 /Length 128 >> (/V 1 /R 2 /Length 40).
    std::unique_ptr<TpfPDFDictObject> BuildEncryptDictionary() const;
    // The trailer's /ID: the file identifier twice, as hexadecimal strings.
    std::unique_ptr<TpfPDFArrayObject> BuildIDArray() const;
};

// The security part of opening an encrypted document: builds the decryptor from the
// trailer's /Encrypt and /ID, marks the settings enabled with the level and permissions
// found, then authenticates the password. The decryptor comes back whether or not the
// password was accepted (accepted tells which); the caller hands it to its reader.
std::unique_ptr<TpfPDFDecrypt> PDFInitDecryption(const TpfPDFDictObject& encrypt, const TpfPDFArrayObject* id,
                                                 TpfPDFEncryptionSettings& settings, const std::string& password,
                                                 bool* accepted);
