// The standard security handler against files encrypted by qpdf (keys, /O, /U and
// permissions must agree with what qpdf computed), the refusal of dictionaries it cannot
// decrypt, the /P arithmetic and the encryption settings' lock.
#include "pdffill/PDFObjects.h"
#include "pdffill/PDFSecurity.h"
#include "pdfw_testutil.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace pdfwtest;
using namespace pdfcrypt;

namespace {

// ORs each permission's flag into one set. An empty list gives 0, meaning no permissions.
TpfUserPermissions Perms(std::initializer_list<TpfUserPermissionsType> list) {
    TpfUserPermissions set = 0;
    for (auto p : list) set |= pfPermission(p);
    return set;
}

// One fixture row: passwords and the values /O, /U, /ID and the file key, all as raw bytes, plus
// the revision, key length in bits and /P.
struct QpdfCase {
    std::string name, user, owner;
    int revision = 0, length = 0;
    int32_t p = 0;
    std::string o, u, id, key;
};

// Each line of params.txt holds ten whitespace-separated fields in the order read below. The
// passwords, /O, /U, /ID and the key are hex.
std::vector<QpdfCase> LoadQpdfCases(const TempDir& dir) {
    std::vector<QpdfCase> cases;
    std::istringstream in(ReadFile(dir / "params.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        QpdfCase c;
        std::string user, owner, o, u, id, key;
        fields >> c.name >> user >> owner >> c.revision >> c.length >> c.p >> o >> u >> id >> key;
        // A "-" marks an empty password, since an empty field cannot be read with >>.
        c.user = user == "-" ? "" : FromHex(user);
        c.owner = owner == "-" ? "" : FromHex(owner);
        c.o = FromHex(o);
        c.u = FromHex(u);
        c.id = FromHex(id);
        c.key = FromHex(key);
        cases.push_back(c);
    }
    return cases;
}

// Builds a standard-handler dictionary from a fixture. /V is 1 for revision 2 and 2 otherwise, and
// /O and /U are stored in different string forms on purpose.
std::unique_ptr<TpfPDFDictObject> EncryptDict(const QpdfCase& c) {
    auto d = std::make_unique<TpfPDFDictObject>();
    d->AddObject("/Filter", std::make_unique<TpfPDFNameObject>("/Standard"));
    d->AddInteger("/V", c.revision == 2 ? 1 : 2);
    d->AddInteger("/R", c.revision);
    d->AddInteger("/Length", c.length);
    d->AddObject("/O", std::make_unique<TpfPDFStringObject>("<" + ToHex(c.o) + ">", true));
    d->AddObject("/U", TpfPDFStringObject::Literal(c.u));  // either string form carries the bytes
    d->AddInteger("/P", c.p);
    return d;
}

// The same identifier fills both /ID entries. Only the bytes matter to the key computation tested
// here.
std::unique_ptr<TpfPDFArrayObject> IdArray(const std::string& id) {
    auto a = std::make_unique<TpfPDFArrayObject>();
    a->Add(std::make_unique<TpfPDFStringObject>("<" + ToHex(id) + ">", true));
    a->Add(std::make_unique<TpfPDFStringObject>("<" + ToHex(id) + ">", true));
    return a;
}

}  // namespace

TEST(PDFSecurity, PrimitivesMatchPublishedVectors) {
    EXPECT_EQ(ToHex(MD5("")), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(ToHex(RC4("Secret", "Attack at dawn")), "459448701A190F4FA514250A38D4");
    EXPECT_EQ(RC4("Secret", RC4("Secret", "round trip")), "round trip");
    // A key that is empty or 257 bytes long is rejected with this message.
    EXPECT_EQ(ErrorOf<Exception>([] { RC4("", "x"); }), "RC4: Invalid key length");
    EXPECT_EQ(ErrorOf<Exception>([] { RC4(std::string(257, 'k'), "x"); }), "RC4: Invalid key length");
    EXPECT_EQ(PadPassword(""), kPadding);
    // Padding fills to exactly 32 bytes: two password bytes plus the first 30 of kPadding. A
    // 40-byte password is cut to 32.
    EXPECT_EQ(PadPassword("ab"), "ab" + kPadding.substr(0, 30));
    EXPECT_EQ(PadPassword(std::string(40, 'x')), std::string(32, 'x'));
    // The per-object key is the file key plus 5 bytes, capped at 16: a 5-byte key gives 10, and a
    // 16-byte key stays 16.
    EXPECT_EQ(ObjectKey(std::string(5, 'k'), 12, 0).size(), 10u);
    EXPECT_EQ(ObjectKey(std::string(16, 'k'), 12, 0).size(), 16u);
    EXPECT_NE(RandomBytes(16), RandomBytes(16));
}

TEST(PDFSecurity, KeysAgreeWithQpdf) {
    TempDir dir;
    MakeFixtures("encparams", dir);
    const std::map<std::string, TpfUserPermissions> permissions = {
        {"r2-empty-user", Perms({AllowModify, AllowCopy, AllowAnnotation})},
        {"r2-both", Perms({AllowPrint, AllowAnnotation})},
        {"r3-empty-user",
         Perms({AllowPrint, AllowModify, AllowCopy, AllowAnnotation, AllowAccessibility, AllowDocAssembly})},
        {"r3-both", Perms({AllowPrint, AllowModify, AllowCopy, AllowFormFill, AllowAccessibility, AllowHighResPrint})},
        {"r3-long-pw", pfAllPermissions},
    };
    const auto cases = LoadQpdfCases(dir);
    // Each fixture row must have an expected permission set, and none may be left unchecked.
    ASSERT_EQ(cases.size(), permissions.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Revision 2 always uses a 5-byte key. Otherwise the key is the bit length over 8, for
        // example 128 / 8 = 16 bytes.
        const int n = c.revision == 2 ? 5 : c.length / 8;
        // Our algorithms give the values qpdf wrote.
        EXPECT_EQ(ToHex(ComputeOwnerValue(c.owner, c.user, c.revision, n)), ToHex(c.o));
        const std::string key = ComputeFileKey(c.user, c.o, c.p, c.id, c.revision, n);
        EXPECT_EQ(ToHex(key), ToHex(c.key));
        // At revision 3 only the first 16 bytes of /U are computed, and the rest is arbitrary
        // padding, so only those 16 are compared.
        const std::size_t compared = c.revision == 2 ? 32 : 16;
        EXPECT_EQ(ToHex(ComputeUserValue(key, c.id, c.revision).substr(0, compared)), ToHex(c.u.substr(0, compared)));

        auto d = TpfPDFDecrypt::FromDictionary(*EncryptDict(c), IdArray(c.id).get());
        EXPECT_EQ(d->Permissions(), permissions.at(c.name));
        EXPECT_EQ(d->Level(), c.revision == 2 ? el40bit : el128bit);
        EXPECT_FALSE(d->CheckUserPassword("not the password"));
        EXPECT_FALSE(d->CheckOwnerPassword("not the password"));
        std::string recovered;
        // The owner password recovers the padded user password, which is why only its first 32
        // bytes are expected. It also sets the file key.
        ASSERT_TRUE(d->CheckOwnerPassword(c.owner, &recovered));
        EXPECT_EQ(recovered, c.user.substr(0, 32));
        EXPECT_EQ(ToHex(d->FileKey()), ToHex(c.key));
        // The user password must yield the same file key as the owner path.
        ASSERT_TRUE(d->CheckUserPassword(c.user));
        EXPECT_EQ(ToHex(d->FileKey()), ToHex(c.key));
    }
}

TEST(PDFSecurity, AuthenticateFillsTheSettingsOfTheCopy) {
    TempDir dir;
    MakeFixtures("encparams", dir);
    for (const auto& c : LoadQpdfCases(dir)) {
        if (c.name != "r3-both") continue;
        // As user: a new random owner password, the file's permissions, settings locked.
        TpfPDFEncryptionSettings asUser;
        bool accepted = false;
        // A wrong password reports accepted as false.
        PDFInitDecryption(*EncryptDict(c), IdArray(c.id).get(), asUser, "wrong", &accepted);
        EXPECT_FALSE(accepted);
        auto d = PDFInitDecryption(*EncryptDict(c), IdArray(c.id).get(), asUser, c.user, &accepted);
        ASSERT_TRUE(accepted);
        EXPECT_FALSE(d->IsOwner());
        EXPECT_TRUE(asUser.Enabled());
        EXPECT_EQ(asUser.Level(), el128bit);
        EXPECT_EQ(asUser.UserPassword(), c.user);
        EXPECT_EQ(asUser.OwnerPassword(), "");  // hidden while locked
        // When opened as user, a random 32-byte owner password is stored for the copy, because the
        // real one is unknown.
        EXPECT_EQ(asUser.StoredOwnerPassword().size(), 32u);
        EXPECT_NE(asUser.StoredOwnerPassword(), c.owner);
        EXPECT_EQ(asUser.UserPermissions(), d->Permissions());
        // While settings are locked, changing them throws with this message.
        EXPECT_EQ(ErrorOf<Exception>([&] { asUser.SetEnabled(false); }), "User cannot change encryption settings");

        // As owner: both passwords known, and the file's permissions are kept for the copy.
        TpfPDFEncryptionSettings asOwner;
        auto o = PDFInitDecryption(*EncryptDict(c), IdArray(c.id).get(), asOwner, c.owner, &accepted);
        ASSERT_TRUE(accepted);
        EXPECT_TRUE(o->IsOwner());
        EXPECT_EQ(asOwner.OwnerPassword(), c.owner);
        EXPECT_EQ(asOwner.UserPassword(), c.user);
        EXPECT_EQ(asOwner.UserPermissions(), o->Permissions());
        // An owner may change the settings, so this must not throw.
        EXPECT_NO_THROW(asOwner.SetEnabled(true));
    }
}

TEST(PDFSecurity, RefusesDictionariesItCannotDecrypt) {
    // Fixed dummy /O, /U and /ID bytes: each case fails on the dictionary before any password is
    // checked.
    QpdfCase c;
    c.revision = 3;
    c.length = 128;
    c.p = -4;
    c.o = std::string(32, 'o');
    c.u = std::string(32, 'u');
    c.id = std::string(16, 'i');
    struct Bad {
        const char* what;
        std::function<void(TpfPDFDictObject&)> change;
        std::string message;
    } bad[] = {
        {"public key",
         [](TpfPDFDictObject& d) { d.Set("/Filter", std::make_unique<TpfPDFNameObject>("/Adobe.PubSec")); },
         "Unsupported encryption (/Filter /Adobe.PubSec)"},
        {"AES", [](TpfPDFDictObject& d) { d.SetInteger("/V", 4); }, "Unsupported encryption (/V 4)"},
        {"revision 4", [](TpfPDFDictObject& d) { d.SetInteger("/R", 4); }, "Unsupported encryption (/R 4)"},
        {"revision 6", [](TpfPDFDictObject& d) { d.SetInteger("/R", 6); }, "Unsupported encryption (/R 6)"},
        {"odd length", [](TpfPDFDictObject& d) { d.SetInteger("/Length", 60); }, "Unsupported encryption (/Length 60)"},
    };
    // Each case changes one entry of an otherwise valid dictionary, and the message names the
    // entry and its value.
    for (const auto& b : bad) {
        auto d = EncryptDict(c);
        b.change(*d);
        EXPECT_EQ(ErrorOf<EUnsupportedEncryption>([&] { TpfPDFDecrypt::FromDictionary(*d, IdArray(c.id).get()); }),
                  b.message)
            << b.what;
    }
    struct Malformed {
        const char* what;
        std::function<void(TpfPDFDictObject&)> change;
        std::string message;
    } malformed[] = {
        {"no /O", [](TpfPDFDictObject& d) { d.Remove("/O"); }, "Invalid Owner Key."},
        {"no /U", [](TpfPDFDictObject& d) { d.Remove("/U"); }, "Invalid User Key."},
        {"/P a name", [](TpfPDFDictObject& d) { d.Set("/P", std::make_unique<TpfPDFNameObject>("/All")); },
         "Invalid permission in encryption dictionary"},
        {"no /P", [](TpfPDFDictObject& d) { d.Remove("/P"); }, "Invalid permission in encryption dictionary"},
    };
    // A missing or mistyped /O, /U or /P raises a plain Exception rather than
    // EUnsupportedEncryption.
    for (const auto& m : malformed) {
        auto d = EncryptDict(c);
        m.change(*d);
        EXPECT_EQ(ErrorOf<Exception>([&] { TpfPDFDecrypt::FromDictionary(*d, IdArray(c.id).get()); }), m.message)
            << m.what;
    }
    // An identifier of the wrong length, here five bytes, is refused.
    EXPECT_EQ(ErrorOf<Exception>([&] { TpfPDFDecrypt::FromDictionary(*EncryptDict(c), IdArray("short").get()); }),
              "Invalid FileId.");
    // Without /ID the identifier is left out of the key; /Length 56 is a 7-byte key at 128-bit level.
    auto d = EncryptDict(c);
    d->SetInteger("/Length", 56);
    auto decrypt = TpfPDFDecrypt::FromDictionary(*d, nullptr);
    // The key length is /Length divided by 8: 56 / 8 = 7 bytes, and the level stays 128-bit
    // because the revision is 3.
    EXPECT_EQ(decrypt->KeyLength(), 7);
    EXPECT_EQ(decrypt->Level(), el128bit);
    EXPECT_EQ(decrypt->FileID(), "");
}

TEST(PDFSecurity, PermissionFlagsBothWays) {
    const TpfUserPermissions all = pfAllPermissions;
    struct Case {
        TpfUserPermissions set;
        TpfPDFEncryptionLevel level;
        int32_t p;
    } cases[] = {
        {all, el40bit, -4},
        {all, el128bit, -4},
        {0, el40bit, -64},
        {0, el128bit, -3904},
        {Perms({AllowPrint}), el128bit, -3900},
        {Perms({AllowHighResPrint}), el128bit, -3904},  // high resolution needs print
        {Perms({AllowPrint, AllowHighResPrint}), el128bit, -1852},
        {Perms({AllowFormFill, AllowCopy}), el40bit, -48},  // 40-bit keeps bits 9-12 set
    };
    // As an example, -3904 is 0xFFFFF0C0, which clears bits 1–6 and 9–12. -3900 adds 4, which is
    // bit 3 (print). -1852 adds 0x800 more, bit 12. At 40-bit, -48 is 0xFFFFFFD0.
    for (const auto& c : cases)
        EXPECT_EQ(FlagsFromPermissions(c.set, c.level), c.p) << int(c.set) << " " << int(c.level);
    // Revision 2 reads only four permissions from -4, while revision 3 reads all of them.
    EXPECT_EQ(PermissionsFromFlags(-4, 2), Perms({AllowPrint, AllowModify, AllowCopy, AllowAnnotation}));
    EXPECT_EQ(PermissionsFromFlags(-4, 3), all);
    EXPECT_EQ(PermissionsFromFlags(-3904, 3), 0);

    // /P above 65535 counts as negative; a small positive /P keeps its upper half clear.
    QpdfCase c;
    c.revision = 3;
    c.length = 128;
    c.o = std::string(32, 'o');
    c.u = std::string(32, 'u');
    auto d = EncryptDict(c);
    // 4294967292 is 2^32 − 4, so read as a 32-bit value it becomes -4.
    d->Set("/P", std::make_unique<TpfPDFInt64Object>(4294967292LL));
    EXPECT_EQ(TpfPDFDecrypt::FromDictionary(*d, nullptr)->P(), -4);
    d->SetInteger("/P", 65532);
    EXPECT_EQ(TpfPDFDecrypt::FromDictionary(*d, nullptr)->P(), 65532);
}

TEST(PDFSecurity, EncryptorRoundTripsThroughTheDecryptor) {
    for (auto level : {el40bit, el128bit}) {
        TpfPDFEncryptionSettings settings;
        settings.SetEnabled(true);
        settings.SetLevel(level);
        settings.SetUserPassword("");
        settings.SetOwnerPassword("secret owner");
        settings.SetUserPermissions(Perms({AllowPrint, AllowFormFill}));
        TpfPDFEncryption enc(settings);
        TpfPDFEncryption other(settings);
        // Each encryptor draws its own identifier, so two built from the same settings differ.
        EXPECT_NE(enc.FileID(), other.FileID());  // a fresh identifier per encryptor

        auto dict = enc.BuildEncryptDictionary();
        auto ids = enc.BuildIDArray();
        auto r = dict->Lookup("/R")->As<TpfPDFIntegerObject>();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->Value, level == el40bit ? 2 : 3);
        EXPECT_EQ(dict->Lookup("/Length")->As<TpfPDFIntegerObject>()->Value, level == el40bit ? 40 : 128);
        EXPECT_EQ(dict->Lookup("/V")->As<TpfPDFIntegerObject>()->Value, level == el40bit ? 1 : 2);

        auto dec = TpfPDFDecrypt::FromDictionary(*dict, ids.get());
        ASSERT_TRUE(dec->CheckUserPassword(""));
        ASSERT_TRUE(dec->CheckOwnerPassword("secret owner"));
        EXPECT_EQ(dec->FileKey(), enc.FileKey());
        // Permissions that the level cannot express are lost, so the expected set is the requested
        // set masked by what /P decodes back to at that revision.
        EXPECT_EQ(dec->Permissions(), settings.UserPermissions() & PermissionsFromFlags(enc.P(), dec->Revision()));

        std::string text = "form value";
        // Encrypting and decrypting with the same object number (7) and generation (0) must
        // restore the text.
        enc.EncryptString(text, 7);
        EXPECT_NE(text, "form value");
        dec->DecryptString(text, 7, 0);
        EXPECT_EQ(text, "form value");
    }
}
