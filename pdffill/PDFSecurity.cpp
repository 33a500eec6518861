/*
 * Implements the RC4-based standard security handler for reading and writing encrypted PDFs, with
 * libgcrypt supplying MD5, RC4 and random bytes. The pdfcrypt helpers derive the owner value, the
 * file key, the user value and a per-object key from passwords, the file identifier and the
 * permission flags. TpfPDFDecrypt reads an encryption dictionary, tests a password as owner and
 * then as user, and on success keeps the file key that every later Crypt call needs.
 * TpfPDFEncryption takes settings, derives fresh values with a random file identifier, and builds
 * the /Encrypt dictionary and /ID array the writer stores. Both share TpfBasePDFCrypt's Crypt,
 * since RC4 encryption and decryption are the same operation.
 */
#include "pdffill/PDFSecurity.h"

#include "pdffill/PDFObjects.h"

#include <gcrypt.h>

#include <mutex>

namespace {

// Runs at most once per process; it finishes libgcrypt setup only when no other code has already
// done so, and every entry point that hashes, ciphers or draws random bytes calls it first.
void EnsureGcrypt() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            gcry_check_version(nullptr);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
    });
}

std::string Unsupported(const std::string& what) { return "Unsupported encryption (" + pdfmsg::Quote(what) + ")"; }

// An integer or 64-bit integer value, found directly in the dictionary.
bool IntegerOf(const TpfPDFObject* object, int64_t* value) {
    if (!object) return false;
    if (const auto* i = object->As<TpfPDFIntegerObject>()) {
        *value = i->Value;
        return true;
    }
    if (const auto* i64 = object->As<TpfPDFInt64Object>()) {
        *value = i64->Value;
        return true;
    }
    return false;
}

// Little-endian bytes of the flags as the key derivation hashes them; for example, -4 gives FC FF
// FF FF.
std::string LE32(int32_t p) {
    const auto u = static_cast<uint32_t>(p);
    std::string out(4, '\0');
    for (int k = 0; k < 4; ++k) out[k] = static_cast<char>((u >> (8 * k)) & 0xFF);
    return out;
}

// Each key byte XORed with the same value; with value 0 the key comes back unchanged, which
// RecoverUserPassword relies on.
std::string XorKey(const std::string& key, int value) {
    std::string out = key;
    for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) ^ value);
    return out;
}

// Owner key of the standard's algorithm 3, steps a to d.
std::string OwnerKey(const std::string& ownerPassword, int revision, int keyLength) {
    // MD5 yields 16 bytes, so keyLength must not exceed 16 (5 for revision 2, up to 16 for
    // revision 3); revision 3 hashes the whole digest 50 more times before truncating.
    std::string digest = pdfcrypt::MD5(pdfcrypt::PadPassword(ownerPassword));
    if (revision >= 3)
        for (int i = 0; i < 50; ++i) digest = pdfcrypt::MD5(digest);
    return digest.substr(0, keyLength);
}

}  // namespace

namespace pdfcrypt {

// The 32 bytes appended to short passwords and used as plaintext for the user value.
const std::string kPadding(
    "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
    "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
    32);

std::string MD5(const std::string& bytes) {
    EnsureGcrypt();
    std::string out(16, '\0');
    gcry_md_hash_buffer(GCRY_MD_MD5, out.data(), bytes.data(), bytes.size());
    return out;
}

std::string RC4(const std::string& key, const std::string& bytes) {
    // RC4 keys must be 1 to 256 bytes, so an empty file key cannot be used here.
    if (key.empty() || key.size() > 256) throw Exception("RC4: Invalid key length");
    EnsureGcrypt();
    gcry_cipher_hd_t hd = nullptr;
    if (gcry_cipher_open(&hd, GCRY_CIPHER_ARCFOUR, GCRY_CIPHER_MODE_STREAM, 0) != 0)
        throw Exception("RC4: cipher not available");
    std::string out = bytes;
    gcry_error_t err = gcry_cipher_setkey(hd, key.data(), key.size());
    // Empty input is returned as it is without running the cipher.
    if (!err && !out.empty()) err = gcry_cipher_encrypt(hd, out.data(), out.size(), nullptr, 0);
    gcry_cipher_close(hd);
    if (err) throw Exception("RC4: Invalid key length");
    return out;
}

std::string PadPassword(const std::string& password) {
    // Passwords longer than 32 bytes are cut; shorter ones are filled from the padding, so the
    // result is always 32 bytes.
    std::string out = password.substr(0, 32);
    out += kPadding.substr(0, 32 - out.size());
    return out;
}

std::string RandomBytes(std::size_t count) {
    EnsureGcrypt();
    std::string out(count, '\0');
    if (count) gcry_randomize(out.data(), count, GCRY_STRONG_RANDOM);
    return out;
}

std::string ToHex(const std::string& bytes) {
    static const char* const digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string ComputeOwnerValue(const std::string& ownerPassword, const std::string& userPassword, int revision,
                              int keyLength) {
    // An empty owner password falls back to the user password for the key.
    const std::string key = OwnerKey(ownerPassword.empty() ? userPassword : ownerPassword, revision, keyLength);
    std::string value = RC4(key, PadPassword(userPassword));
    if (revision >= 3)
        for (int i = 1; i <= 19; ++i) value = RC4(XorKey(key, i), value);
    return value;
}

std::string ComputeFileKey(const std::string& userPassword, const std::string& ownerValue, int32_t p,
                           const std::string& fileId, int revision, int keyLength) {
    // The hashed input is padded password, owner value, flags and file identifier, in that order;
    // CheckUserPassword must pass the same owner value and flags as the file stores.
    std::string digest = MD5(PadPassword(userPassword) + ownerValue + LE32(p) + fileId);
    if (revision >= 3)
        for (int i = 0; i < 50; ++i) digest = MD5(digest.substr(0, keyLength));
    return digest.substr(0, keyLength);
}

std::string ComputeUserValue(const std::string& fileKey, const std::string& fileId, int revision) {
    // Revision 2 gives 32 bytes; revision 3 gives 16 cipher bytes plus 16 zero bytes, of which
    // only the first 16 are compared when checking.
    if (revision < 3) return RC4(fileKey, kPadding);
    std::string value = RC4(fileKey, MD5(kPadding + fileId));
    for (int i = 1; i <= 19; ++i) value = RC4(XorKey(fileKey, i), value);
    return value + std::string(16, '\0');
}

std::string RecoverUserPassword(const std::string& ownerPassword, const std::string& ownerValue, int revision,
                                int keyLength) {
    const std::string key = OwnerKey(ownerPassword, revision, keyLength);
    std::string value = ownerValue;
    if (revision >= 3) {
        // Reverse of ComputeOwnerValue: XOR values 19 to 1, then 0 (the plain key), turning the
        // owner value back into the padded user password.
        for (int i = 19; i >= 0; --i) value = RC4(XorKey(key, i), value);
    } else {
        value = RC4(key, value);
    }
    return value;
}

std::string ObjectKey(const std::string& fileKey, int32_t objNumber, uint16_t generation) {
    // Only the low three bytes of the object number and two bytes of the generation join the seed.
    const auto n = static_cast<uint32_t>(objNumber);
    std::string seed = fileKey;
    seed += static_cast<char>(n & 0xFF);
    seed += static_cast<char>((n >> 8) & 0xFF);
    seed += static_cast<char>((n >> 16) & 0xFF);
    seed += static_cast<char>(generation & 0xFF);
    seed += static_cast<char>((generation >> 8) & 0xFF);
    // The per-object key is the file key length plus 5, capped at 16: a 5-byte file key gives 10
    // bytes, a 16-byte key gives 16.
    const std::size_t length = std::min<std::size_t>(fileKey.size() + 5, 16);
    return MD5(seed).substr(0, length);
}

TpfUserPermissions PermissionsFromFlags(int32_t p, int revision) {
    const auto bits = static_cast<uint32_t>(p);
    // Bits are counted from 1, so bit(3) tests mask 4.
    auto bit = [bits](int n) { return (bits >> (n - 1)) & 1u; };
    TpfUserPermissions set = 0;
    if (bit(3)) set |= pfPermission(AllowPrint);
    if (bit(4)) set |= pfPermission(AllowModify);
    if (bit(5)) set |= pfPermission(AllowCopy);
    if (bit(6)) set |= pfPermission(AllowAnnotation);
    // Bits 9 to 12 mean something only for revision 3 and are ignored for revision 2.
    if (revision >= 3) {
        if (bit(9)) set |= pfPermission(AllowFormFill);
        if (bit(10)) set |= pfPermission(AllowAccessibility);
        if (bit(11)) set |= pfPermission(AllowDocAssembly);
        if (bit(12)) set |= pfPermission(AllowHighResPrint);
    }
    return set;
}

int32_t FlagsFromPermissions(TpfUserPermissions permissions, TpfPDFEncryptionLevel level) {
    auto has = [permissions](TpfUserPermissionsType t) { return (permissions & pfPermission(t)) != 0; };
    // All unused high bits stay set. Example: 40-bit with only AllowPrint gives 0xFFFFFFC4, i.e.
    // -60; 128-bit with AllowPrint and AllowHighResPrint gives 0xFFFFF8C4, i.e. -1852.
    uint32_t bits = ~uint32_t(0x3F);                  // bits 1 to 6 clear
    if (level == el128bit) bits &= ~uint32_t(0xF00);  // and bits 9 to 12
    if (has(AllowPrint)) bits |= 1u << 2;
    if (has(AllowModify)) bits |= 1u << 3;
    if (has(AllowCopy)) bits |= 1u << 4;
    if (has(AllowAnnotation)) bits |= 1u << 5;
    if (level == el128bit) {
        if (has(AllowFormFill)) bits |= 1u << 8;
        if (has(AllowAccessibility)) bits |= 1u << 9;
        if (has(AllowDocAssembly)) bits |= 1u << 10;
        // High-resolution printing is granted only together with printing.
        if (has(AllowHighResPrint) && has(AllowPrint)) bits |= 1u << 11;
    }
    return static_cast<int32_t>(bits);
}

}  // namespace pdfcrypt

// ---------------------------------------------------------------- base

void TpfBasePDFCrypt::Crypt(std::string& bytes, int32_t objNumber, uint16_t generation) const {
    // Empty strings and streams stay empty; otherwise the data is RC4-processed with the key of
    // the object that holds it, so the file key must be set by a successful password check or by
    // the encryption constructor first.
    if (bytes.empty()) return;
    bytes = pdfcrypt::RC4(pdfcrypt::ObjectKey(FFileKey, objNumber, generation), bytes);
}

void TpfBasePDFCrypt::DecryptString(std::string& bytes, int32_t objNumber, uint16_t generation) {
    Crypt(bytes, objNumber, generation);
}

void TpfBasePDFCrypt::DecryptStream(std::string& bytes, int32_t objNumber, uint16_t generation) {
    Crypt(bytes, objNumber, generation);
}

void TpfBasePDFCrypt::EncryptString(std::string& bytes, int32_t objNumber, uint16_t generation) {
    Crypt(bytes, objNumber, generation);
}

void TpfBasePDFCrypt::EncryptStream(std::string& bytes, int32_t objNumber, uint16_t generation) {
    Crypt(bytes, objNumber, generation);
}

// ---------------------------------------------------------------- decryption

TpfPDFDecrypt::TpfPDFDecrypt(int revision, int keyLength, std::string ownerValue, std::string userValue, int32_t p,
                             std::string fileId) {
    FRevision = revision;
    FKeyLength = keyLength;
    FOwnerValue = std::move(ownerValue);
    FUserValue = std::move(userValue);
    FP = p;
    FFileID = std::move(fileId);
    // Permissions are derived once from the stored flags; revision decides whether bits 9 to 12
    // count.
    FPermissions = pdfcrypt::PermissionsFromFlags(FP, FRevision);
}

std::unique_ptr<TpfPDFDecrypt> TpfPDFDecrypt::FromDictionary(const TpfPDFDictObject& encrypt,
                                                             const TpfPDFArrayObject* id) {
    // Only the standard handler with RC4 (/V 1 or 2, /R 2 or 3) is understood; anything
    // else would "decrypt" into garbage, so it is refused.
    if (const TpfPDFObject* filter = encrypt.Lookup("/Filter")) {
        const auto* name = filter->As<TpfPDFNameObject>();
        if (!name || name->Value() != "/Standard")
            throw EUnsupportedEncryption(Unsupported("/Filter " + (name ? name->Value() : std::string("?"))));
    }
    // Missing /V means 1; missing /Length means 40 bits, and a missing /R is then inferred as 2
    // for 40 bits and 3 for anything else.
    int64_t v = 1;
    if (const TpfPDFObject* vObject = encrypt.Lookup("/V")) {
        if (!IntegerOf(vObject, &v) || (v != 1 && v != 2))
            throw EUnsupportedEncryption(Unsupported("/V " + (IntegerOf(vObject, &v) ? std::to_string(v) : "?")));
    }
    int64_t length = 40;
    if (const TpfPDFObject* lengthObject = encrypt.Lookup("/Length"))
        if (!IntegerOf(lengthObject, &length)) throw EUnsupportedEncryption(Unsupported("/Length ?"));
    int64_t r = length == 40 ? 2 : 3;
    if (const TpfPDFObject* rObject = encrypt.Lookup("/R")) {
        if (!IntegerOf(rObject, &r) || (r != 2 && r != 3))
            throw EUnsupportedEncryption(Unsupported("/R " + (IntegerOf(rObject, &r) ? std::to_string(r) : "?")));
    }
    int keyLength = 5;
    // Revision 2 always uses a 5-byte key whatever /Length says; revision 3 takes /Length in bits,
    // e.g. 128 gives 16 bytes.
    if (r == 3) {
        if (length < 40 || length > 128 || length % 8 != 0)
            throw EUnsupportedEncryption(Unsupported("/Length " + std::to_string(length)));
        keyLength = static_cast<int>(length / 8);
    }

    std::string fileId;
    // Only the first /ID entry is used and it must hold 16 bytes; without an /ID array the
    // identifier stays empty.
    if (id && id->Count() > 0) {
        const TpfPDFObject* first = id->Get(0);
        const auto* s = first ? first->As<TpfPDFStringObject>() : nullptr;
        if (!s || s->Bytes().size() != 16) throw Exception("Invalid FileId.");
        fileId = s->Bytes();
    }

    // /O and /U must be strings; only their first 32 bytes are kept.
    auto keyOf = [&encrypt](const char* key, const char* message) {
        const TpfPDFObject* object = encrypt.Lookup(key);
        const auto* s = object ? object->As<TpfPDFStringObject>() : nullptr;
        if (!s) throw Exception(message);
        return s->Bytes().substr(0, 32);
    };
    std::string ownerValue = keyOf("/O", "Invalid Owner Key.");
    std::string userValue = keyOf("/U", "Invalid User Key.");

    int64_t pValue = 0;
    if (!IntegerOf(encrypt.Lookup("/P"), &pValue))
        throw EInvalidPermission("Invalid permission in encryption dictionary");
    // The low 16 bits are kept and, for a value outside 0 to 65535, the upper 16 bits are set: -4
    // stays 0xFFFFFFFC, while 70000 becomes 0xFFFF1170.
    uint32_t p = static_cast<uint32_t>(pValue) & 0xFFFFu;
    if (pValue < 0 || pValue > 65535) p |= 0xFFFF0000u;

    return std::make_unique<TpfPDFDecrypt>(static_cast<int>(r), keyLength, std::move(ownerValue), std::move(userValue),
                                           static_cast<int32_t>(p), std::move(fileId));
}

bool TpfPDFDecrypt::CheckUserPassword(const std::string& password) {
    // The key is derived from the stored owner value and flags, so a password matches only if the
    // whole derivation reproduces /U.
    const std::string key = pdfcrypt::ComputeFileKey(password, FOwnerValue, FP, FFileID, FRevision, FKeyLength);
    const std::string expected = pdfcrypt::ComputeUserValue(key, FFileID, FRevision);
    const std::size_t compared = FRevision >= 3 ? 16 : 32;
    if (FUserValue.size() < compared || expected.compare(0, compared, FUserValue, 0, compared) != 0) return false;
    // The file key is stored only after a match, so a failed check leaves any earlier key in
    // place.
    FFileKey = key;
    return true;
}

bool TpfPDFDecrypt::CheckOwnerPassword(const std::string& password, std::string* userPassword) {
    // For the owner check, the owner password decrypts /O to a candidate padded user password,
    // which must then pass the user check.
    const std::string padded = pdfcrypt::RecoverUserPassword(password, FOwnerValue, FRevision, FKeyLength);
    if (!CheckUserPassword(padded)) return false;
    if (userPassword) {
        // The password ends where the padding string begins.
        std::size_t end = padded.find(pdfcrypt::kPadding.substr(0, 2));
        *userPassword = padded.substr(0, end);
    }
    return true;
}

bool TpfPDFDecrypt::Authenticate(TpfPDFEncryptionSettings& settings, const std::string& password) {
    std::string userPassword;
    // The owner password is tried first, so a password valid as both is treated as the owner's.
    if (CheckOwnerPassword(password, &userPassword)) {
        FIsOwner = true;
        settings.SetChangeable(true);
        settings.SetEnabled(true);
        settings.SetOwnerPassword(password);
        settings.SetUserPassword(userPassword);
        // The copy keeps the restrictions the file carries: opening as owner allows editing,
        // it does not lift the limits set for readers of the file.
        settings.SetUserPermissions(FPermissions);
        settings.SetLevel(Level());
        return true;
    }
    if (!CheckUserPassword(password)) return false;
    FIsOwner = false;
    settings.SetChangeable(true);
    settings.SetEnabled(true);
    settings.SetUserPassword(password);
    // The reader of the file never learns the owner password: the copy gets a new one.
    settings.SetOwnerPassword(pdfcrypt::ToHex(pdfcrypt::RandomBytes(16)));
    settings.SetUserPermissions(FPermissions);
    settings.SetLevel(Level());
    // Switched off at the end so the settings filled in above stay as they are for a reader who
    // opened with the user password.
    settings.SetChangeable(false);
    return true;
}

std::unique_ptr<TpfPDFDecrypt> PDFInitDecryption(const TpfPDFDictObject& encrypt, const TpfPDFArrayObject* id,
                                                 TpfPDFEncryptionSettings& settings, const std::string& password,
                                                 bool* accepted) {
    // Unsupported or malformed dictionaries throw here, before settings are touched.
    auto decryptor = TpfPDFDecrypt::FromDictionary(encrypt, id);
    settings.SetChangeable(true);
    settings.SetEnabled(true);
    // Level and permissions are set before authenticating, so the settings carry them even when
    // the password is rejected; accepted reports the outcome while the decryptor is returned
    // either way.
    settings.SetLevel(decryptor->Level());
    settings.SetUserPermissions(decryptor->Permissions());
    const bool ok = decryptor->Authenticate(settings, password);
    if (accepted) *accepted = ok;
    return decryptor;
}

// ---------------------------------------------------------------- encryption

TpfPDFEncryption::TpfPDFEncryption(const TpfPDFEncryptionSettings& settings) {
    const bool strong = settings.Level() == el128bit;
    // 128-bit uses revision 3 with a 16-byte key; any other level uses revision 2 with a 5-byte
    // key.
    FRevision = strong ? 3 : 2;
    FKeyLength = strong ? 16 : 5;
    FPermissions = settings.UserPermissions();
    FP = pdfcrypt::FlagsFromPermissions(FPermissions, settings.Level());
    // A new random identifier each time, so the derived values differ between writes even with the
    // same passwords.
    FFileID = pdfcrypt::RandomBytes(16);
    const std::string& user = settings.UserPassword();
    // The order matters: the file key depends on the owner value, and the user value on the file
    // key.
    FOwnerValue = pdfcrypt::ComputeOwnerValue(settings.StoredOwnerPassword(), user, FRevision, FKeyLength);
    FFileKey = pdfcrypt::ComputeFileKey(user, FOwnerValue, FP, FFileID, FRevision, FKeyLength);
    FUserValue = pdfcrypt::ComputeUserValue(FFileKey, FFileID, FRevision);
}

std::unique_ptr<TpfPDFDictObject> TpfPDFEncryption::BuildEncryptDictionary() const {
    auto dict = std::make_unique<TpfPDFDictObject>();
    dict->AddObject("/Filter", std::make_unique<TpfPDFNameObject>("/Standard"));
    dict->AddObject("/O", std::make_unique<TpfPDFStringObject>("<" + pdfcrypt::ToHex(FOwnerValue) + ">", true));
    dict->AddObject("/U", std::make_unique<TpfPDFStringObject>("<" + pdfcrypt::ToHex(FUserValue) + ">", true));
    dict->AddInteger("/P", FP);
    // /V, /R and /Length are chosen so that FromDictionary accepts the result: V 1, R 2 with 40
    // bits, or V 2, R 3 with 128 bits.
    dict->AddInteger("/V", FRevision >= 3 ? 2 : 1);
    dict->AddInteger("/R", FRevision);
    dict->AddInteger("/Length", FRevision >= 3 ? 128 : 40);
    return dict;
}

std::unique_ptr<TpfPDFArrayObject> TpfPDFEncryption::BuildIDArray() const {
    auto array = std::make_unique<TpfPDFArrayObject>();
    // Both /ID entries hold the same identifier; only the first takes part in key derivation.
    for (int i = 0; i < 2; ++i)
        array->Add(std::make_unique<TpfPDFStringObject>("<" + pdfcrypt::ToHex(FFileID) + ">", true));
    return array;
}
