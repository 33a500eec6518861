/*
 * Drives the PDF stream reader over in-memory byte strings and checks what it returns, or which
 * exception type and message it throws, for headers, the startxref offset, each object kind,
 * trailers, stream data, decryption and the basic filter calls. Reader builds a reader bound to
 * document number 101, and Parse reads a single object from it. MessageOf turns an exception of a
 * chosen type into its message, so tables of cases can compare messages directly. A reader keeps
 * its position between calls, so a second ParseObject reads the next object. ReadStreamData is
 * called after ParseObject has consumed the object header and dictionary in front of the stream.
 */
#include "pdffill/PDFStreamReader.h"

#include <gtest/gtest.h>

namespace {

TpfPDFStreamReader Reader(const std::string& bytes) {
    return TpfPDFStreamReader(std::make_shared<const std::string>(bytes), 101);
}

TpfPDFObjectPtr Parse(const std::string& bytes) {
    auto r = Reader(bytes);
    return r.ParseObject();
}

template <class E>
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(PDFStreamReader, HeaderVersions) {
    // Minor versions 0 through 6 are compared against TpfPDFVersion by a cast, so the enum must
    // list 1.0 to 1.6 in order starting at 0.
    for (int minor = 0; minor <= 6; ++minor) {
        auto r = Reader("%PDF-1." + std::to_string(minor) + "\r\n%\xE2\xE3\xCF\xD3\n");
        EXPECT_EQ(r.ReadHeader(), static_cast<TpfPDFVersion>(minor));
    }
    struct Case {
        std::string bytes;
        std::string message;
    };
    // These headers are read as far as the minor digit before being refused. The message quotes
    // the whole token, including a non-digit such as x.
    const Case refused[] = {
        {"%PDF-1.7\n", "Unsupported PDF Version (%PDF-1.7)"},
        {"%PDF-1.x\n", "Unsupported PDF Version (%PDF-1.x)"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(MessageOf<EUnsupportedVersion>([&] { Reader(c.bytes).ReadHeader(); }), c.message);
    // Invalid headers stop earlier, and the message quotes only what was read. For example,
    // "%PDF-2.0" stops after "%PDF-2.", and empty input quotes nothing.
    const Case invalid[] = {
        {"  %PDF-1.4\n", "Invalid PDF Header ( )"},  // the first token is the blank
        {"%PDF-2.0\n", "Invalid PDF Header (%PDF-2.)"},
        {"", "Invalid PDF Header ()"},
    };
    for (const auto& c : invalid)
        EXPECT_EQ(MessageOf<EInvalidHeader>([&] { Reader(c.bytes).ReadHeader(); }), c.message) << c.bytes;
}

TEST(PDFStreamReader, FindStartXRef) {
    // With two startxref keywords the later one decides, giving 1234 and not 10. The CR LF and
    // blanks in front of the number are skipped.
    EXPECT_EQ(Reader("startxref\n10\n%%EOF\nstartxref\r\n  1234\r\n%%EOF").FindStartXRef(), 1234);
    // The keyword is matched regardless of case.
    EXPECT_EQ(Reader("xx\nSTARTXREF\n77\n%%EOF").FindStartXRef(), 77);
    // "mystartxrefs" contains the keyword but is not a whole word, so the number after the first
    // keyword, 5, is returned.
    EXPECT_EQ(Reader("startxref 5 mystartxrefs 9").FindStartXRef(), 5);  // whole words only
    EXPECT_EQ(MessageOf<Exception>([] { Reader("%PDF-1.4 no keyword").FindStartXRef(); }), "Invalid PDF File");
    // A keyword with no number after it raises EOffsetError, not the generic message seen when the
    // keyword is missing.
    EXPECT_THROW(Reader("startxref\n%%EOF").FindStartXRef(), EOffsetError);
}

TEST(PDFStreamReader, LiteralAndHexStrings) {
    struct Case {
        std::string input;
        std::string stored;
        bool hex;
    };
    // A literal string is stored with its outer parentheses and its escapes resolved, while a
    // hexadecimal one keeps its digits and blanks as written. For example, "\0053" takes only the
    // three digits 005 as byte 5, and the 3 stays a character. "\777" is 511, and keeping the low
    // 8 bits gives 0xFF.
    const Case cases[] = {
        {"(a(b)c)", "(a(b)c)", false},                     // balanced inner parentheses
        {"(a\\)b)", "(a)b)", false},                       // escaped closing parenthesis
        {"(\\101\\60x)", "(A0x)", false},                  // octal escapes of one to three digits
        {"(\\0053)", std::string("(\x05") + "3)", false},  // three digits at most
        {"(\\777)", "(\xFF)", false},                      // low 8 bits kept
        {"(\\n\\r\\t\\b\\f\\\\)", "(\n\r\t\b\f\\)", false},
        {"(\\q)", "(\\q)", false},                  // unknown escape keeps its backslash
        {"(ab\\\r\ncd\\\nef)", "(abcdef)", false},  // line continuations dropped
        {"()", "()", false},
        {"<48 65 6C>", "<48 65 6C>", true},  // hexadecimal kept as digits
        {"<>", "<>", true},
    };
    for (const auto& c : cases) {
        auto o = Parse(c.input);
        ASSERT_TRUE(o) << c.input;
        auto* s = o->As<TpfPDFStringObject>();
        ASSERT_TRUE(s) << c.input;
        EXPECT_EQ(s->Value(), c.stored) << c.input;
        EXPECT_EQ(s->IsHex(), c.hex) << c.input;
    }
    // Input that ends before the closing parenthesis or angle bracket raises EStringReadError.
    EXPECT_THROW(Parse("(never closed"), EStringReadError);
    EXPECT_THROW(Parse("<4142"), EStringReadError);
}

TEST(PDFStreamReader, NamesStayUndecoded) {
    // The #20 in a name is kept as written. ParseObject stops right after each name, so the second
    // call reads /Next.
    auto r = Reader("/A#20B/Next [/X]");
    EXPECT_EQ(r.ParseObject()->TextForm(), "/A#20B");
    EXPECT_EQ(r.ParseObject()->TextForm(), "/Next");
    // Input that does not start with a slash cannot be read as a name.
    EXPECT_THROW(Reader("x").ReadName(), ENameReadError);
}

TEST(PDFStreamReader, NumbersReferencesAndIndirectObjects) {
    struct Case {
        std::string input;
        TpfPDFObjectKind kind;
        std::string text;
    };
    // Integers outside the 32-bit range become otInt64. Reals are printed with ten decimals. A
    // second decimal point turns the token into a string, which is then printed in parentheses.
    const Case cases[] = {
        {"12 0 R", otIndirectReference, ""},
        {"42", otInteger, "42"},
        {"-17", otInteger, "-17"},
        {"+5", otInteger, "5"},
        {"2147483648", otInt64, "2147483648"},
        {"-2147483649", otInt64, "-2147483649"},
        {"3.25", otReal, "3.2500000000"},
        {"-.5", otReal, "-0.5000000000"},
        {"4.", otReal, "4.0000000000"},
        {"1.2.3", otString, "(1.2.3)"},
        {"true", otBoolean, "true"},
        {"false", otBoolean, "false"},
        {"null", otNull, ""},
    };
    for (const auto& c : cases) {
        auto o = Parse(c.input);
        ASSERT_TRUE(o) << c.input;
        EXPECT_EQ(o->Kind(), c.kind) << c.input;
        EXPECT_EQ(o->TextForm(), c.text) << c.input;
    }
    // The generation number is kept as parsed, and the document number comes from the reader.
    auto ref = Parse("12 3 R");
    EXPECT_EQ(ref->As<TpfPDFIndirectReference>()->ObjNumber, 12);
    EXPECT_EQ(ref->As<TpfPDFIndirectReference>()->Generation, 3);
    EXPECT_EQ(ref->As<TpfPDFIndirectReference>()->DocNumber, 101);

    // A lower-case r is no reference: the first number stands alone.
    auto r = Reader("12 0 r");
    EXPECT_EQ(r.ParseObject()->TextForm(), "12");
    EXPECT_EQ(r.ParseObject()->TextForm(), "0");

    // The obj keyword is matched regardless of case, and its value is parsed up to endobj.
    for (std::string keyword : {"obj", "OBJ", "Obj"}) {
        auto ind = Parse("7 0 " + keyword + " << /A 1 >> endobj");
        ASSERT_TRUE(ind && ind->Is(otIndirectObject)) << keyword;
        auto* io = ind->As<TpfPDFIndirectObject>();
        EXPECT_EQ(io->ObjNumber, 7);
        EXPECT_TRUE(io->Value()->Is(otDictionary));
    }
    // An object with nothing between obj and endobj holds a null value.
    EXPECT_TRUE(Parse("7 0 obj endobj")->As<TpfPDFIndirectObject>()->Value()->Is(otNull));

    // An unknown bare word is reported as an invalid integer, quoting the word.
    EXPECT_EQ(MessageOf<Exception>([] { Parse("abc"); }), "'abc' is not a valid integer value");
    EXPECT_THROW(Parse("tru"), EBooleanError);
    EXPECT_THROW(Parse("nul"), ENullObjectError);
}

TEST(PDFStreamReader, ArraysAndDictionaries) {
    // No separators are needed between elements. "2 0 R" counts as one element, which gives seven,
    // and "/N(s)" splits at the parenthesis.
    auto a = Parse("[1 2 0 R/N(s)<41>[true]<</K null>>]");
    auto* arr = a->As<TpfPDFArrayObject>();
    ASSERT_TRUE(arr);
    ASSERT_EQ(arr->Count(), 7);
    EXPECT_TRUE(arr->Get(1)->Is(otIndirectReference));
    EXPECT_EQ(arr->Get(2)->TextForm(), "/N");
    EXPECT_TRUE(arr->Get(5)->Is(otArray));
    EXPECT_TRUE(arr->Get(6)->Is(otDictionary));

    // Duplicate keys are all kept, giving a count of 3. The % comment is skipped up to the end of
    // its line.
    auto d = Parse("<< /Type /Page /Type /Pages % comment\n /Kids [ ] >>");
    auto* dict = d->As<TpfPDFDictObject>();
    ASSERT_TRUE(dict);
    EXPECT_EQ(dict->Count(), 3);
    EXPECT_EQ(dict->Lookup("/Type")->TextForm(), "/Page");  // lookups see the first

    EXPECT_THROW(Parse("[1 2"), EArrayReadError);
    EXPECT_THROW(Parse("<< /A 1"), EDictionaryReadError);
    EXPECT_THROW(Parse("<< 5 6 >>"), ENameReadError);
    // Deep nesting ends with an error, not with an exhausted stack.
    EXPECT_THROW(Parse(std::string(100000, '[')), EUnexpectedError);
    std::string dicts;
    for (int i = 0; i < 100000; ++i) dicts += "<</A ";
    EXPECT_THROW(Parse(dicts), EUnexpectedError);
    std::string headers;
    for (int i = 0; i < 100000; ++i) headers += "1 0 obj ";
    EXPECT_THROW(Parse(headers), EUnexpectedError);
}

TEST(PDFStreamReader, TrailerIsTheFirstDictionaryAfterTheKeyword) {
    // ReadTrailer scans past the xref table to the trailer keyword and returns the dictionary that
    // follows it.
    auto r = Reader("xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 /Root 1 0 R >>\nstartxref\n0\n%%EOF");
    auto trailer = r.ReadTrailer();
    EXPECT_TRUE(trailer->Lookup("/Root")->Is(otIndirectReference));
    // A truncated keyword, or an array after the keyword, raises ETrailerError.
    EXPECT_THROW(Reader("xref\n0 0\ntrail").ReadTrailer(), ETrailerError);
    EXPECT_THROW(Reader("trailer [1]").ReadTrailer(), ETrailerError);
}

// ParseObject consumes "1 0 obj << >>" and leaves the reader at the stream keyword. The data is
// then read for object 1, generation 0.
std::string StreamDataWithLength(const std::string& body, int64_t length) {
    auto r = Reader("1 0 obj << >> " + body);
    r.ParseObject();
    return r.ReadStreamData(length, 1, 0);
}

TEST(PDFStreamReader, StreamDataByLengthWithFallback) {
    // When the stated length does not end at endstream, whether too long, too short or far past
    // the input, the reader falls back to the next endstream. The CR LF before it is never part of
    // the data.
    const std::string body = "stream\r\n0123456789\r\nendstream\r\nendobj";
    EXPECT_EQ(StreamDataWithLength(body, 10), "0123456789");
    EXPECT_EQ(StreamDataWithLength(body, 20), "0123456789");  // 10 bytes too long
    EXPECT_EQ(StreamDataWithLength(body, 4), "0123456789");   // too short: the next endstream
    EXPECT_EQ(StreamDataWithLength(body, 1000000), "0123456789");
    EXPECT_EQ(StreamDataWithLength("stream\nendstream endobj", 0), "");
    EXPECT_EQ(StreamDataWithLength("stream\nendstream endobj", 1), "");
    // A missing endstream raises EEndStreamError, and a misspelled stream keyword raises
    // EStreamReadError.
    EXPECT_THROW(StreamDataWithLength("stream\n0123456789 endobj", 10), EEndStreamError);
    EXPECT_THROW(StreamDataWithLength("strem\n0 endstream", 1), EStreamReadError);
}

// Adds the object number to every byte, so a test can see which number decrypted what.
class ShiftCryptor : public TpfPDFCryptor {
public:
    // Strings are shifted up and streams down, so a result shows both the object number used and
    // which of the two calls ran.
    void DecryptString(std::string& bytes, int32_t objNumber, uint16_t) override {
        for (char& c : bytes) c = static_cast<char>(c + objNumber);
    }
    void DecryptStream(std::string& bytes, int32_t objNumber, uint16_t) override {
        for (char& c : bytes) c = static_cast<char>(c - objNumber);
    }
};

TEST(PDFStreamReader, DecryptsStringsAndStreamsWithTheirObjectNumber) {
    ShiftCryptor cryptor;
    // In object 4, (ab) becomes (ef) with each byte plus 4, and the stream data efg becomes abc
    // with each byte minus 4. The empty string stays empty.
    auto r = Reader("4 0 obj << /S (ab) /H <6162> /E () >> stream\nefg\nendstream endobj");
    r.SetDecryptor(&cryptor);
    auto obj = r.ParseObject();
    auto* stream = obj->As<TpfPDFIndirectObject>()->Value()->As<TpfPDFStreamObject>();
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->Dictionary().Lookup("/S")->TextForm(), "(ef)");
    auto* h = stream->Dictionary().Lookup("/H")->As<TpfPDFStringObject>();
    // The hexadecimal /H decrypts to the same bytes as /S.
    EXPECT_FALSE(h->IsHex());  // a decrypted hexadecimal string becomes literal
    EXPECT_EQ(h->Value(), "(ef)");
    EXPECT_EQ(stream->Dictionary().Lookup("/E")->TextForm(), "()");
    EXPECT_EQ(r.ReadStreamData(3, 4, 0), "abc");

    auto loose = Reader("(ab)");
    loose.SetDecryptor(&cryptor);
    // A string outside any indirect object has no object number to decrypt with, so
    // EInvalidObjectNo is thrown.
    EXPECT_THROW(loose.ParseObject(), EInvalidObjectNo);
}

TEST(PDFStreamReader, FilterBasics) {
    EXPECT_THROW(TpfReadOnlyFilter(nullptr), EInvalidStream);
    auto r = Reader("abc");
    // A negative seek is refused: it returns -1 and leaves the position at 0.
    EXPECT_EQ(r.Seek(-1), -1);
    EXPECT_EQ(r.Position(), 0);
    EXPECT_THROW(r.Write("x"), EReadError);
    // PeekBytes returns only the three bytes there are and does not move the position, so
    // ReadBytes still starts at a.
    EXPECT_EQ(r.PeekBytes(10), "abc");
    EXPECT_EQ(r.ReadBytes(2), "ab");
    EXPECT_EQ(r.PeekByte(), 'c');
    EXPECT_TRUE(r.EndOfDataFlag());
}

}  // namespace
