/*
 * Implements crypto type 2 of the cryptography interface as Blowfish-CBC through libgcrypt, and
 * hands every lower type to the base class. SetCryptoType creates a TBlowfishCipher for type 2,
 * and SetKey then gives it the key, decoded from hex when FHexKeys is set. Both calls must come
 * before any type-2 encrypt or decrypt, because Cipher raises without them. Strings travel as hex
 * text, files are read whole and written through a replacement file, and streams are read from
 * their start and overwritten. Every failure surfaces as EkvyCrytographyError.
 */
#include "backup/kvyCryptoAS.h"

#include <cctype>
#include <vector>

#include <gcrypt.h>

#include "foundation/KVY_General.h"
#include "platform/HeldFile.h"
#include "platform/AgencyFiles.h"
#include "platform/FileWrite.h"
#include "platform/Paths.h"

namespace {

// Blowfish block size in bytes; it is also the IV length and the largest pad.
constexpr size_t kBlock = 8;

// Turns any non-zero libgcrypt code into EkvyCrytographyError, prefixed with what was being
// attempted.
void Check(gcry_error_t error, const char* what) {
    if (error) throw EkvyCrytographyError(std::string(what) + ": " + gcry_strerror(error));
}

// Each byte becomes two upper-case digits, high nibble first: byte 0x3C gives "3C".
std::string ToHex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Odd length or any non-hex digit fails, and *bytes may then hold a partial result. For example,
// "3cA0" gives the bytes 0x3C and 0xA0.
bool FromHex(const std::string& hex, std::string* bytes) {
    if (hex.size() % 2 != 0) return false;
    bytes->clear();
    bytes->reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexValue(hex[i]);
        const int lo = HexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes->push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

// Reads the whole file into memory; if SafeOpenFile refuses the open, this raises with its reason.
std::string ReadWholeFile(const std::string& FileName) {
    // No link, pipe or device is read: /dev/zero would never end.
    std::string error;
    const TOwnedFd fd(SafeOpenFile(LocatePath(FileName), kOpenRead, &error));
    if (!fd.Valid()) throw EkvyCrytographyError(error);
    TkvyFileStream stream(fd.Get());
    return stream.Read(INT64_MAX);
}

// A failed open, write or commit raises with the file's name.
void WriteWholeFile(const std::string& FileName, const std::string& Bytes) {
    TFileReplacement file(NormalizePath(FileName));
    if (!file.IsOpen() || !file.Write(Bytes) || !file.Commit())
        throw EkvyCrytographyError("Cannot write file " + FileName);
}

}  // namespace

// Blowfish-CBC over libgcrypt in the stored form described in the header.
class TBlowfishCipher {
public:
    TBlowfishCipher() {
        EnsureGcryptInitialized();
        Check(gcry_cipher_open(&FHandle, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_CBC, 0), "Blowfish not available");
        // The library refuses about one key in ten thousand as "weak" (its key schedule repeats an
        // S-box entry), which weakens nothing against the full cipher; the same key made at random
        // for an agency, or stored by another program, must encipher as every other tool does.
        Check(gcry_cipher_ctl(FHandle, GCRYCTL_SET_ALLOW_WEAK_KEY, nullptr, 1), "Blowfish settings refused");
    }
    ~TBlowfishCipher() { gcry_cipher_close(FHandle); }
    TBlowfishCipher(const TBlowfishCipher&) = delete;
    TBlowfishCipher& operator=(const TBlowfishCipher&) = delete;

    void SetKey(const std::string& Key) {
        // Blowfish takes 4 to 56 key bytes; the suite's 32-digit key decodes to 16.
        if (Key.size() < 4 || Key.size() > 56)
            throw EkvyCrytographyError("The Blowfish key must be 4 to 56 bytes long");
        const gcry_error_t err = gcry_cipher_setkey(FHandle, Key.data(), Key.size());
        // With weak keys allowed the key is taken and the library still says it was weak.
        if (gcry_err_code(err) != GPG_ERR_WEAK_KEY) Check(err, "Blowfish key refused");
        // Set only after the library accepted the key.
        FHasKey = true;
    }
    bool HasKey() const { return FHasKey; }

    std::string Encrypt(const std::string& Plain) {
        // Always 1 to 8 pad bytes: 13 bytes get a pad of 3 (16 in all), and 16 bytes get a whole
        // extra block of 8.
        const size_t pad = kBlock - Plain.size() % kBlock;
        // Layout is IV, plain text, pad; 13 plain bytes make 8 + 13 + 3 = 24.
        std::string out(kBlock + Plain.size() + pad, '\0');
        // A fresh random IV fills the first block and is stored in the clear.
        gcry_create_nonce(out.data(), kBlock);
        out.replace(kBlock, Plain.size(), Plain);
        for (size_t i = 0; i < pad; ++i) out[kBlock + Plain.size() + i] = static_cast<char>(pad);
        Check(gcry_cipher_setiv(FHandle, out.data(), kBlock), "Blowfish IV refused");
        // Only the bytes after the IV are enciphered, in place, and the IV must be set before this
        // call.
        Check(gcry_cipher_encrypt(FHandle, out.data() + kBlock, out.size() - kBlock, nullptr, 0), "Blowfish failed");
        return out;
    }

    std::string Decrypt(const std::string& Data) {
        // Needs the IV plus at least one block, in whole blocks: 16, 24, 32 ... bytes.
        if (Data.size() < 2 * kBlock || Data.size() % kBlock != 0)
            throw EkvyCrytographyError("The data is not a Blowfish cipher text");
        std::string plain = Data.substr(kBlock);
        Check(gcry_cipher_setiv(FHandle, Data.data(), kBlock), "Blowfish IV refused");
        Check(gcry_cipher_decrypt(FHandle, plain.data(), plain.size(), nullptr, 0), "Blowfish failed");
        // The last byte gives the pad length, and each of those bytes must equal it; any mismatch
        // raises instead of returning wrong text.
        const size_t pad = static_cast<unsigned char>(plain.back());
        bool ok = pad >= 1 && pad <= kBlock;
        for (size_t i = 0; ok && i < pad; ++i) ok = static_cast<unsigned char>(plain[plain.size() - 1 - i]) == pad;
        if (!ok)
            throw EkvyCrytographyError("The data cannot be deciphered: it is damaged or was made with another key");
        plain.resize(plain.size() - pad);
        return plain;
    }

private:
    gcry_cipher_hd_t FHandle = nullptr;
    bool FHasKey = false;
};

std::unique_ptr<TkvyCryptography> TkvyCryptography::CreateCryptographer() {
    return std::make_unique<TkvyCryptography_AS>();
}

TkvyCryptography_AS::TkvyCryptography_AS() = default;
TkvyCryptography_AS::~TkvyCryptography_AS() = default;

void TkvyCryptography_AS::SetCryptoType(int Value) {
    if (!IsCryptoTypeSupported(Value))
        throw EkvyCrytographyError("Crypto type " + std::to_string(Value) + " is not supported by this class");
    // The same type keeps the cipher and keys. Any change drops the cipher and both keys, so
    // SetKey must follow.
    if (Value == FCryptoType) return;
    FCryptographer.reset();
    FKey.clear();
    FPrivateKey.clear();
    FCryptoType = Value;
    // Only type 2 owns a cipher; lower types leave FCryptographer empty and fall through to the
    // base class.
    if (Value == 2) FCryptographer = std::make_unique<TBlowfishCipher>();
}

void TkvyCryptography_AS::SetKey(const std::string& Value) {
    // The key is compared as given, so an unchanged text is not set again.
    if (Value == FKey) return;
    // With no cipher, or with an empty key, only FKey is stored; an empty FKey later makes Cipher
    // raise.
    if (FCryptographer && !Value.empty()) {
        std::string key = Value;
        // Bad hex raises before the cipher or FKey change.
        if (FHexKeys && !FromHex(Value, &key)) throw EkvyCrytographyError("The key is not hexadecimal text");
        FCryptographer->SetKey(key);
    }
    FKey = Value;
}

// Shared guard for every type-2 operation; the flag only chooses the message.
TBlowfishCipher& TkvyCryptography_AS::Cipher(bool Encrypt) {
    if (!FCryptographer || FKey.empty())
        throw EkvyCrytographyError(Encrypt ? "No Key specified for encryption" : "No Key specified for decryption");
    return *FCryptographer;
}

std::string TkvyCryptography_AS::EncryptStr(const std::string& Data) {
    if (FCryptoType < 2) return TkvyCryptography::EncryptStr(Data);
    // Hex of the IV plus the cipher text: 13 plain bytes give 24 bytes, which is 48 digits.
    return ToHex(Cipher(true).Encrypt(Data));
}

std::string TkvyCryptography_AS::DecryptStr(const std::string& Data) {
    if (FCryptoType < 2) return TkvyCryptography::DecryptStr(Data);
    // Taken before parsing, so a missing key is reported before bad input.
    TBlowfishCipher& cipher = Cipher(false);
    std::string hex;
    // All white space, such as line breaks, is dropped before hex decoding.
    for (char c : Data)
        if (!std::isspace(static_cast<unsigned char>(c))) hex += c;
    std::string bytes;
    if (!FromHex(hex, &bytes)) throw EkvyCrytographyError("The text is not a hexadecimal cipher text");
    return cipher.Decrypt(bytes);
}

void TkvyCryptography_AS::EncryptFile(const std::string& FileName, const std::string& DestFileName) {
    if (FCryptoType < 2) return TkvyCryptography::EncryptFile(FileName, DestFileName);
    TBlowfishCipher& cipher = Cipher(true);
    // The whole source is held in memory twice, as plain text and as result.
    WriteWholeFile(DestFileName, cipher.Encrypt(ReadWholeFile(FileName)));
}

void TkvyCryptography_AS::DecryptFile(const std::string& FileName, const std::string& DestFileName) {
    if (FCryptoType < 2) return TkvyCryptography::DecryptFile(FileName, DestFileName);
    TBlowfishCipher& cipher = Cipher(false);
    WriteWholeFile(DestFileName, cipher.Decrypt(ReadWholeFile(FileName)));
}

namespace {
void ReplaceStream(TkvyStream& Stream, const std::string& Bytes) {
    Stream.Seek(0);
    Stream.Write(Bytes);
    // Decryption shrinks the data by 9 to 16 bytes, and this cut removes the old tail that would
    // otherwise stay.
    Stream.SetSize(static_cast<int64_t>(Bytes.size()));
    Stream.Seek(0);
}
}  // namespace

void TkvyCryptography_AS::EncryptStream(TkvyStream& Stream) {
    if (FCryptoType < 2) return TkvyCryptography::EncryptStream(Stream);
    TBlowfishCipher& cipher = Cipher(true);
    // Reads from position 0 whatever the stream's current position was.
    Stream.Seek(0);
    ReplaceStream(Stream, cipher.Encrypt(Stream.Read(Stream.Size())));
}

void TkvyCryptography_AS::DecryptStream(TkvyStream& Stream) {
    if (FCryptoType < 2) return TkvyCryptography::DecryptStream(Stream);
    TBlowfishCipher& cipher = Cipher(false);
    Stream.Seek(0);
    ReplaceStream(Stream, cipher.Decrypt(Stream.Read(Stream.Size())));
}
