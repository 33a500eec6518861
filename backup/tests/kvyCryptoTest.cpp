/*
 * Tests TkvyCryptography_AS in Blowfish mode (type 2) for strings, files and streams, checks its
 * output against openssl's Blowfish-CBC when the legacy provider is present, checks the exact
 * error texts, and checks type 1 with a key file named by an environment variable. The form
 * checked is an 8-byte IV followed by CBC blocks of padded text, written as upper-case hex for
 * strings. The helpers convert between hex and bytes and run openssl with a raw key and IV.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "backup/kvyCryptoAS.h"
#include "backup/tests/BackupTestUtil.h"
#include "tests/TempFolder.h"

using backuptest::ReadAll;
using backuptest::Tool;
using backuptest::WriteFile;

namespace {

// 32 hex digits, read as a 16-byte key while hex keys are on.
const std::string kKey = "00112233445566778899AABBCCDDEEFF";

// Returns what() of any Exception thrown, or "" when none is thrown; other exception types pass
// through.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

// The type is set before the key because changing the type drops the key, as a test below shows.
std::unique_ptr<TkvyCryptography_AS> Blowfish(const std::string& key = kKey) {
    auto c = std::make_unique<TkvyCryptography_AS>();
    c->SetCryptoType(2);
    c->SetKey(key);
    return c;
}

std::string HexToBytes(const std::string& hex) {
    std::string bytes;
    // Reads two digits at a time, so a final odd digit is dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

std::string BytesToHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// Enciphers empty input as a probe; a nonzero exit means this openssl cannot do Blowfish-CBC, and
// the interop checks are skipped.
bool OpenSslHasBlowfish() {
    return Tool({"openssl", "enc", "-bf-cbc", "-provider", "legacy", "-provider", "default", "-K", "00", "-iv", "00",
                 "-in", "/dev/null"},
                nullptr, TToolOptions().WithStderr()) == 0;
}

// openssl's Blowfish-CBC (legacy provider) over a file: -d deciphers.
int OpenSsl(bool decipher, const std::string& key, const std::string& ivHex, const std::string& in,
            const std::string& out) {
    // -K and -iv pass the raw key and IV as hex, so openssl derives no key from a password and
    // uses exactly what it is given.
    std::vector<std::string> argv{"openssl", "enc"};
    if (decipher) argv.push_back("-d");
    for (const std::string& a : {std::string("-bf-cbc"), std::string("-provider"), std::string("legacy"),
                                 std::string("-provider"), std::string("default"), std::string("-K"), key,
                                 std::string("-iv"), ivHex, std::string("-in"), in, std::string("-out"), out})
        argv.push_back(a);
    return Tool(argv, nullptr, TToolOptions().WithStderr());
}

}  // namespace

TEST(KvyCrypto, StringsRoundTripInTheStatedForm) {
    auto c = Blowfish();
    const std::string samples[] = {
        "", "a", "1234567", "12345678", "123456789", std::string("bin\0ary\xff", 8), std::string(1000, 'q')};
    for (const std::string& plain : samples) {
        const std::string hex = c->EncryptStr(plain);
        // IV + whole blocks of padded text, upper-case hexadecimal.
        EXPECT_EQ(hex.size(), 2 * (8 + (plain.size() / 8 + 1) * 8)) << plain.size();
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        EXPECT_EQ(c->DecryptStr(hex), plain);
        EXPECT_NE(c->EncryptStr(plain), hex);  // a fresh IV every time
    }
    // Lower-case hex and line breaks are read as well.
    std::string hex = c->EncryptStr("lower case");
    for (char& ch : hex) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // A CR LF pair inside the text is skipped while reading.
    EXPECT_EQ(c->DecryptStr(hex.substr(0, 10) + "\r\n" + hex.substr(10)), "lower case");
    // The key's own bytes when hex keys are off.
    TkvyCryptography_AS raw;
    raw.SetHexKeys(false);
    raw.SetCryptoType(2);
    // With hex keys off, these 14 characters are the key bytes as they stand.
    raw.SetKey("plain text key");
    EXPECT_EQ(raw.DecryptStr(raw.EncryptStr("x")), "x");
}

TEST(KvyCrypto, AnIndependentImplementationReadsAndWritesOurForm) {
    if (!OpenSslHasBlowfish()) GTEST_SKIP() << "openssl has no Blowfish here";
    TTestTempFolder tmp("kvycrypto.");
    const std::string dir = tmp.Path() + "/";
    auto c = Blowfish();
    const std::string plain = "<Passwords><QuotesBackup><Capacity>1</Capacity></QuotesBackup></Passwords> & more";

    // Ours -> openssl.
    const std::string ours = HexToBytes(c->EncryptStr(plain));
    WriteFile(dir + "ours.bin", ours.substr(8));
    ASSERT_EQ(OpenSsl(true, kKey, BytesToHex(ours.substr(0, 8)), dir + "ours.bin", dir + "ours.txt"), 0);
    EXPECT_EQ(ReadAll(dir + "ours.txt"), plain);

    // openssl -> ours.
    WriteFile(dir + "plain.txt", plain);
    const std::string iv = "0102030405060708";
    ASSERT_EQ(OpenSsl(false, kKey, iv, dir + "plain.txt", dir + "theirs.bin"), 0);
    // The IV given to openssl, followed by its output in hex, is exactly the string form
    // DecryptStr expects.
    EXPECT_EQ(c->DecryptStr(iv + BytesToHex(ReadAll(dir + "theirs.bin"))), plain);

    // A file enciphered by us is the IV followed by what openssl deciphers.
    WriteFile(dir + "data.dbf", std::string(5000, 'd') + "tail");
    c->EncryptFile(dir + "data.dbf", dir + "data.enc");
    const std::string file = ReadAll(dir + "data.enc");
    WriteFile(dir + "data.body", file.substr(8));
    ASSERT_EQ(OpenSsl(true, kKey, BytesToHex(file.substr(0, 8)), dir + "data.body", dir + "data.out"), 0);
    EXPECT_EQ(ReadAll(dir + "data.out"), ReadAll(dir + "data.dbf"));
    c->DecryptFile(dir + "data.enc", dir + "data.back");
    EXPECT_EQ(ReadAll(dir + "data.back"), ReadAll(dir + "data.dbf"));
}

// About one key in ten thousand gives Blowfish's key schedule a repeated S-box entry, which the
// cipher library calls a weak key and refuses by default. It is no weakness of the full cipher,
// and a key made at random (an agency's key file) or stored by another program must still work:
// such a key used to fail every backup password read and write of that agency.
TEST(KvyCrypto, AKeyTheLibraryCallsWeakStillEnciphersAsOthersDo) {
    // The 16 characters become 32 hex digits, the same form as kKey.
    const std::string weak = BytesToHex("weak000000010361");
    auto c = Blowfish(weak);
    const std::string plain = "<Passwords><QuotesBackup><Capacity>1</Capacity></QuotesBackup></Passwords>";
    const std::string ours = c->EncryptStr(plain);
    EXPECT_EQ(Blowfish(weak)->DecryptStr(ours), plain);

    // The round trip above runs without openssl; only the cross-check needs it.
    if (!OpenSslHasBlowfish()) GTEST_SKIP() << "openssl has no Blowfish here";
    TTestTempFolder tmp("kvycrypto.");
    const std::string dir = tmp.Path() + "/";
    const std::string bytes = HexToBytes(ours);
    WriteFile(dir + "weak.bin", bytes.substr(8));
    ASSERT_EQ(OpenSsl(true, weak, BytesToHex(bytes.substr(0, 8)), dir + "weak.bin", dir + "weak.txt"), 0);
    EXPECT_EQ(ReadAll(dir + "weak.txt"), plain);
}

TEST(KvyCrypto, StreamsAreRewrittenFromTheStartAndCut) {
    auto c = Blowfish();
    TkvyMemoryStream memory(std::string(100, 'm'));
    // The position is left at 40 on purpose: EncryptStream still enciphers from the start.
    memory.Seek(40);
    c->EncryptStream(memory);
    // 100 bytes pad to 104 (12 whole blocks of 8 plus 4 bytes of padding), and with the IV that
    // gives 112; the position returns to 0.
    EXPECT_EQ(memory.Size(), 8 + 104);
    EXPECT_EQ(memory.Position(), 0);
    c->DecryptStream(memory);
    EXPECT_EQ(memory.Bytes(), std::string(100, 'm'));  // cut back to the plain length
    EXPECT_EQ(memory.Position(), 0);

    TTestTempFolder tmp("kvycrypto.");
    const std::string path = tmp.Path() + "/stream.bin";
    WriteFile(path, std::string(100, 's'));
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    TkvyFileStream file(fd);
    c->EncryptStream(file);
    // The file grows to the same 112 bytes through its descriptor.
    EXPECT_EQ(ReadAll(path).size(), 112u);
    c->DecryptStream(file);
    EXPECT_EQ(file.Position(), 0);
    ::close(fd);
    // Deciphering truncates the file back to 100 bytes.
    EXPECT_EQ(ReadAll(path), std::string(100, 's'));  // no enciphered tail left behind
}

TEST(KvyCrypto, ErrorsOfTypesKeysAndData) {
    TkvyCryptography base;
    TkvyCryptography_AS as;
    TkvyMemoryStream stream("x");
    struct {
        std::function<void()> action;
        // The cases run in array order and share base, as and stream: the type 2 set in one case
        // holds for the keyless DecryptStr and EncryptStream after it.
        const char* message;
    } cases[] = {
        {[&] { base.SetCryptoType(2); }, "Crypto type 2 is not supported by this class"},
        {[&] { as.SetCryptoType(3); }, "Crypto type 3 is not supported by this class"},
        {[&] { base.EncryptStr("x"); }, "Cryptography type not supported by this class"},
        {[&] { base.DecryptStr("x"); }, "Cryptography type not supported by this class"},
        {[&] { base.EncryptFile("a", "b"); }, "Encrypt File not supported by this class"},
        {[&] { base.DecryptFile("a", "b"); }, "Decrypt File not supported by this class"},
        {[&] { base.EncryptStream(stream); }, "Encrypt to Stream not supported by this class"},
        {[&] { base.DecryptStream(stream); }, "Decrypt from Stream not supported by this class"},
        {[&] {
             as.SetCryptoType(2);
             as.EncryptStr("x");
         },
         "No Key specified for encryption"},
        {[&] { as.DecryptStr("00"); }, "No Key specified for decryption"},
        {[&] { as.EncryptStream(stream); }, "No Key specified for encryption"},
        {[&] { as.SetKey("not hex!"); }, "The key is not hexadecimal text"},
        {[&] { as.SetKey("0011"); }, "The Blowfish key must be 4 to 56 bytes long"},
        {[&] { Blowfish()->DecryptStr("XYZ"); }, "The text is not a hexadecimal cipher text"},
        {[&] { Blowfish()->DecryptStr("0011223344556677"); }, "The data is not a Blowfish cipher text"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.action), c.message);

    // A change of type drops the key.
    auto c = Blowfish();
    // Any change of type clears the key, so type 2 then needs a new SetKey.
    c->SetCryptoType(0);
    EXPECT_EQ(c->Key(), "");
    c->SetCryptoType(2);
    EXPECT_EQ(ErrorOf([&] { c->EncryptStr("x"); }), "No Key specified for encryption");

    // Another key never yields the plain text back.
    const std::string hex = Blowfish()->EncryptStr("secret text of some length");
    std::string other;
    // A wrong key either fails the padding check and throws, or yields other bytes; either result
    // passes.
    try {
        other = Blowfish("FFEEDDCCBBAA99887766554433221100")->DecryptStr(hex);
    } catch (const EkvyCrytographyError&) {
        other = "refused";
    }
    EXPECT_NE(other, "secret text of some length");
}

TEST(KvyCrypto, TypeOneScramblesThroughTheAgencyKey) {
    TTestTempFolder tmp("kvycrypto.");
    ::setenv("TESS_CRYPTOGRAM_KEY_FILE", (tmp.Path() + "/Cryptogram.key").c_str(), 1);
    auto c = TkvyCryptography::CreateCryptographer();
    ASSERT_NE(dynamic_cast<TkvyCryptography_AS*>(c.get()), nullptr);
    c->SetCryptoType(1);
    const std::string scrambled = c->EncryptStr("123-45-6789");
    EXPECT_NE(scrambled, "123-45-6789");
    EXPECT_EQ(c->DecryptStr(scrambled), "123-45-6789");
    // Type 1 handles strings only; file operations give the base class's error.
    EXPECT_EQ(ErrorOf([&] { c->EncryptFile("a", "b"); }), "Encrypt File not supported by this class");
    ::unsetenv("TESS_CRYPTOGRAM_KEY_FILE");
}
