#pragma once
// The cipher wrapper with Blowfish (crypto type 2), over libgcrypt.
//
// Stored form of type 2 (ours, fixed here so that every writer and reader agrees):
// Blowfish in CBC mode; a random 8-byte IV is put in front of the cipher text; the plain
// text is padded to whole 8-byte blocks as in PKCS#7 (1 to 8 bytes, each holding the pad
// length). Strings are that IV + cipher text as upper-case hexadecimal text (lower case is
// read as well); files and streams hold the same bytes as they are. The key is the hex text
// of 4 to 56 bytes (16 in the suite's key file), or the key text's own bytes when HexKeys
// is off.
#include <memory>

#include "backup/kvyCrypto.h"

class TBlowfishCipher;

class TkvyCryptography_AS : public TkvyCryptography {
public:
    TkvyCryptography_AS();
    ~TkvyCryptography_AS() override;

    bool IsCryptoTypeSupported(int CryptoType) const override { return CryptoType <= 2; }
    // A change of type drops the cipher and clears both keys; type 2 makes a Blowfish cipher.
    void SetCryptoType(int Value) override;
    // A changed key is handed to the cipher; a key that is not valid hex or of a length
    // Blowfish refuses raises.
    void SetKey(const std::string& Value) override;

    // Type 2 needs a key: "No Key specified for encryption" / "No Key specified for
    // decryption". A text that is not a cipher text of this form, or that was made with
    // another key, raises EkvyCrytographyError.
    std::string EncryptStr(const std::string& Data) override;
    std::string DecryptStr(const std::string& Data) override;
    // The destination is written under a temporary name and renamed into place.
    void EncryptFile(const std::string& FileName, const std::string& DestFileName) override;
    void DecryptFile(const std::string& FileName, const std::string& DestFileName) override;
    // The whole stream is read from its start and replaced by the result: the stream is cut
    // to the result's length and left at position 0.
    void EncryptStream(TkvyStream& Stream) override;
    void DecryptStream(TkvyStream& Stream) override;

private:
    TBlowfishCipher& Cipher(bool Encrypt);

    std::unique_ptr<TBlowfishCipher> FCryptographer;
};
