// Stream filters against vectors made by independent implementations (Python's zlib and
// base64, the LZW example of the PDF reference, qpdf through pikepdf) and the filter errors.
#include "pdffill/PDFFilters.h"
#include "pdffill/PDFObjects.h"
#include "pdffill/tests/pdfw_testutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <unistd.h>
#include "tests/TempFolder.h"

namespace {

using pdfwtest::ErrorOf;
using pdfwtest::FromHex;

// Builds a byte string from integer values, each narrowed to a char, so tests can write bytes such
// as 128 or 0xff without escape sequences.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// The tests below expect this zlib stream to inflate to exactly kHelloText.
const std::string kFlateHello =
    FromHex("789cf348cdc9c9d7510870715348cbcc29492d2a5654f020520c005197135d");  // zlib.compress
// The expected inflated text is the 20-character phrase repeated three times, 60 bytes in all.
const std::string kHelloText = [] {
    std::string s;
    for (int i = 0; i < 3; ++i) s += "Hello, PDF filters! ";
    return s;
}();

}  // namespace

// Each listed name maps to one kind, and /A85 is accepted for ASCII85Decode. Other short forms, a
// lower-case spelling and a filter outside the table are refused.
TEST(PDFFilters, FilterNamesMapToKinds) {
    struct Case {
        const char* name;
        TpfDecodeFilter kind;
    } cases[] = {
        {"/ASCIIHexDecode", ftASCIIHexDecode},
        {"/ASCII85Decode", ftASCII85Decode},
        {"/A85", ftASCII85Decode},
        {"/LZWDecode", ftLZWDecode},
        {"/FlateDecode", ftFlateDecode},
        {"/RunLengthDecode", ftRunLengthDecode},
        {"/DCTDecode", ftDCTDecode},
        {"/CCITTFaxDecode", ftCCITTFaxDecode},
    };
    for (const auto& c : cases) EXPECT_EQ(FilterKindOfName(c.name), c.kind) << c.name;
    // The message repeats the refused name exactly, leading slash included.
    for (const char* unknown : {"/AHx", "/Fl", "/flatedecode", "/JBIG2Decode"})
        EXPECT_EQ(ErrorOf<EUnsupportedFilterError>([&] { FilterKindOfName(unknown); }),
                  std::string("Unsupported filter (") + unknown + ")");
}

TEST(PDFFilters, AsciiHexDecodesAndReportsBadBytes) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"41 42 4>", "AB@"},  // odd final digit is followed by 0
        {"4142>", "AB"},
        {"6a6B>", "jk"},               // either letter case
        {"41\t42\r\n43>\r\n", "ABC"},  // blanks inside, line end after the marker
        {"4142", "AB"},                // missing end mark is supplied
        {">", ""},
    };
    // One filter object serves every case, so each DecodeStream call must start from a clean
    // state.
    TpfAsciiHexFilter f;
    for (const auto& c : cases) EXPECT_EQ(f.DecodeStream(c.in), c.out) << c.in;
    // G and x are not hex digits. Form feed is refused here, although the tab, CR and LF in the
    // cases above are skipped.
    for (const char* bad : {"41G2>", "41\f42>", "4x>"})
        EXPECT_EQ(ErrorOf<Exception>([&] { f.DecodeStream(bad); }), "Illeagal character within stream") << bad;
    // Encoding writes upper-case digit pairs with no blanks and appends the > end mark.
    EXPECT_EQ(f.EncodeStream(Bytes({0x00, 0xab, 0x7f})), "00AB7F>");
}

TEST(PDFFilters, Ascii85MatchesPythonAndReportsErrors) {
    TpfAscii85Filter f;
    // Vectors from base64.a85encode(..., adobe=True) with the "<~" removed.
    struct Case {
        std::string text, encoded;
    } cases[] = {
        {"Man is distinguished", "9jqo^BlbD-BleB1DJ+*+F(f,q~>"},
        {std::string("\0\0\0\0abc", 7), "z@:E^~>"},
        {"", "~>"},
    };
    // Each vector is checked both ways: the z shorthand for four zero bytes must come out of the
    // encoder and go back in, and empty input encodes to the end mark alone.
    for (const auto& c : cases) {
        EXPECT_EQ(f.EncodeStream(c.text), c.encoded);
        EXPECT_EQ(f.DecodeStream(c.encoded), c.text);
    }
    // White space inside the groups and a line end after ~> are ignored when decoding.
    EXPECT_EQ(f.DecodeStream("9jqo^ Blb\nD-BleB1DJ+*+F(f,q~>\r\n"), "Man is distinguished");

    // In order: no end mark, half an end mark, z inside a group, v outside the base-85 range that
    // ends at u, and a final group of one character, which cannot carry a whole byte.
    struct Bad {
        std::string in, message;
    } bad[] = {
        {"9jqo^", "EndOfData marker is wrong"},
        {"9jqo^~", "EndOfData marker is wrong"},
        {"9jz~>", "\"z\" found at inappropriate position"},
        {"9jqo^v~>", "Illeagal character within stream"},
        {"9jqo^B~>", "Single Final Character"},
    };
    for (const auto& b : bad) EXPECT_EQ(ErrorOf<Exception>([&] { f.DecodeStream(b.in); }), b.message) << b.in;
}

TEST(PDFFilters, FlateDecodesZlibDataAndKeepsACutStream) {
    TpfFlateFilter f;
    EXPECT_EQ(f.DecodeStream(kFlateHello), kHelloText);
    // A CR LF left after the zlib data must not cause an error.
    EXPECT_EQ(f.DecodeStream(kFlateHello + "\r\n"), kHelloText);
    // Without its checksum (or cut after the last block) the inflated text is kept.
    EXPECT_EQ(f.DecodeStream(kFlateHello.substr(0, kFlateHello.size() - 4)), kHelloText);
    // Text that is not a zlib stream at all must throw and not return partial output.
    EXPECT_THROW(f.DecodeStream("not zlib data at all"), Exception);
    // One mebibyte of a single byte round-trips at level 9, a far higher ratio than the short
    // sample.
    std::string big(1 << 20, 'x');
    EXPECT_EQ(f.DecodeStream(f.EncodeStream(big, 9)), big);
    // Without a level: zlib's default, never an empty stream.
    EXPECT_EQ(f.DecodeStream(f.EncodeStream(big)), big);
    // The string entry points round-trip as well.
    EXPECT_EQ(f.DecodeString(f.EncodeString(kHelloText)), kHelloText);
}

TEST(PDFFilters, EncodingIsRefusedNotEmptyWhereAFilterCannotEncode) {
    TpfLZWFilter lzw;
    // LZW has no encoder, so both overloads throw instead of returning an empty string.
    EXPECT_THROW(lzw.EncodeStream("abc"), Exception);
    EXPECT_THROW(lzw.EncodeStream("abc", 6), Exception);
    // Filters without levels encode the same at any level.
    EXPECT_EQ(TpfAsciiHexFilter().EncodeStream("\x01", 9), "01>");
}

TEST(PDFFilters, DecodedSizeIsCapped) {
    TpfFlateFilter flate;
    // Four mebibytes of zeros compress to a few kibibytes, so a small input expands far past any
    // cap set below its output size.
    const std::string bomb = flate.EncodeStream(std::string(4 << 20, '\0'), 9);  // ~4 KiB -> 4 MiB
    // The cap is process-wide, so it is saved here and restored below to keep other tests on the
    // default.
    const std::size_t saved = MaxDecodedSize();
    SetMaxDecodedSize(1 << 20);
    EXPECT_THROW(flate.DecodeStream(bomb), EDecodedSizeError);
    TpfRLEFilter rle;
    std::string runs;
    // Each pair (129, 'a') expands to 257 - 129 = 128 bytes. 10000 pairs give 1,280,000 bytes,
    // above the 1,048,576-byte cap.
    for (int i = 0; i < 10000; ++i) runs += Bytes({129, 'a'});  // 128 bytes each
    // 128 is the end-of-data marker.
    runs += Bytes({128});
    EXPECT_THROW(rle.DecodeStream(runs), EDecodedSizeError);
    SetMaxDecodedSize(saved);
    // With the default cap restored, the same runs decode fully to 10000 × 128 bytes.
    EXPECT_EQ(rle.DecodeStream(runs).size(), 1280000u);
    // By default one stream of a form decodes to at most 64 MB, whatever the budget of the file.
    const std::string large = flate.EncodeStream(std::string((64 << 20) + 1, 'x'), 9);
    EXPECT_THROW(flate.DecodeStream(large), EDecodedSizeError);
}

TEST(PDFFilters, RunLengthDecodesAndReportsErrors) {
    TpfRLEFilter f;
    // Length byte 2 copies the next 3 bytes literally, 254 repeats the next byte 257 - 254 = 3
    // times, and 128 ends the data.
    EXPECT_EQ(f.DecodeStream(Bytes({2, 'a', 'b', 'c', 254, 'z', 128})), "abczzz");
    // 129 repeats 'q' 128 times, the longest possible run, and the CR LF after the marker is
    // accepted.
    EXPECT_EQ(f.DecodeStream(Bytes({129, 'q', 128, '\r', '\n'})), std::string(128, 'q'));
    // The cases are: a complete run with no marker, empty input, further runs after a 128 marker,
    // a literal run that announces 6 bytes but has 2, and a repeat run whose byte is missing.
    struct Bad {
        std::string in, message;
    } bad[] = {
        {Bytes({2, 'a', 'b', 'c'}), "EndOfData Marker is wrong"},
        {"", "EndOfData Marker is wrong"},
        {Bytes({0, 'a', 128, 0, 'b', 128}), "Premature EndOfData Marker found"},
        {Bytes({5, 'a', 'b', 128}), "Unexpected EndOfFile found"},
        {Bytes({200, 128}), "Unexpected EndOfFile found"},
    };
    for (const auto& b : bad) EXPECT_EQ(ErrorOf<Exception>([&] { f.DecodeStream(b.in); }), b.message);

    // A fixed seed keeps the random rounds the same on every run.
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::string data;
        int n = static_cast<int>(rng() % 600);
        // About a third of the bytes are 'r' and the rest are a to d, so the data mixes short
        // repeats with literal stretches; n may be 0.
        for (int i = 0; i < n; ++i) data += static_cast<char>(rng() % 3 == 0 ? 'r' : 'a' + rng() % 4);
        // Round 0 uses 300 equal bytes, more than the 128-byte maximum run, so the encoder must
        // split the run.
        if (round == 0) data = std::string(300, 'x');
        std::string enc = f.EncodeStream(data);
        // The encoder ends its output with the 128 marker, including when the data is empty.
        EXPECT_EQ(static_cast<unsigned char>(enc.back()), 128u);
        EXPECT_EQ(f.DecodeStream(enc), data);
    }
}

TEST(PDFFilters, LzwDecodesTheReferenceExample) {
    TpfLZWFilter f;
    // Decoding must reproduce the reference example byte for byte.
    EXPECT_EQ(f.DecodeStream(FromHex("800b6050220c0c8501")), "-----A---B");
    // A code beyond the table is refused instead of read out of bounds.
    EXPECT_THROW(f.DecodeStream(FromHex("8000ffff")), Exception);
}

namespace {

// A plain LZW encoder with early change, to produce long streams for qpdf to judge.
std::string LzwEncode(const std::string& data) {
    std::string out;
    // acc holds the bits not yet written and nacc counts them. Codes are packed most significant
    // bit first.
    std::uint32_t acc = 0;
    int nacc = 0;
    auto put = [&](int code, int width) {
        acc = (acc << width) | static_cast<std::uint32_t>(code);
        nacc += width;
        while (nacc >= 8) {
            out += static_cast<char>((acc >> (nacc - 8)) & 0xFF);
            nacc -= 8;
        }
        // Only the leftover bits are kept, fewer than 8, so acc stays small even with 12-bit
        // codes.
        acc &= (1u << nacc) - 1;
    };
    // The table maps each known string to its code. 256 (clear) and 257 (end of data) are never
    // entered.
    std::map<std::string, int> table;
    auto reset = [&] {
        table.clear();
        for (int i = 0; i < 256; ++i) table[std::string(1, static_cast<char>(i))] = i;
    };
    reset();
    // New entries start at 258, after the 256 single bytes and the two control codes.
    int next = 258, width = 9;
    // The stream opens with a clear code.
    put(256, width);
    std::string w;
    for (char c : data) {
        std::string wc = w + c;
        if (table.count(wc)) {
            w = wc;
            continue;
        }
        // The longest known prefix is written before its one-byte extension is added to the table.
        put(table[w], width);
        table[wc] = next++;
        // Once next reaches 4095, the clear code is written at the current width and the table
        // restarts at 9 bits. Otherwise the width grows once next + 1 exceeds 1 << width, for
        // example to 10 bits when next reaches 512.
        if (next + 1 >= 4096) {
            put(256, width);
            reset();
            next = 258;
            width = 9;
        } else if (next + 1 > (1 << width)) {
            ++width;
        }
        // The next match starts from the byte that did not fit.
        w = std::string(1, c);
    }
    // Flushes the last pending string; it is empty only when the data was empty.
    if (!w.empty()) put(table[w], width);
    put(257, width);
    // Pads with zero bits up to the next byte boundary.
    if (nacc > 0) put(0, 8 - nacc);
    return out;
}

std::string ReadFile(const std::string& path) { return ReadTestFile(path); }

}  // namespace

TEST(PDFFilters, LzwAgreesWithQpdfAcrossCodeWidths) {
    std::mt19937 rng(11);
    std::string data;
    // Seven letters over 60000 bytes fill the table through every width and past its 4096-code
    // limit.
    for (int i = 0; i < 60000; ++i)  // long enough for 12-bit codes and table resets
        data += static_cast<char>('a' + rng() % 7);
    const std::string encoded = LzwEncode(data);

    pdfwtest::TempDir dir;
    const std::string in = dir / "lzw.bin", out = dir / "plain.bin";
    // The temporary stream flushes and closes at the end of this statement, before Python reads
    // the file.
    std::ofstream(in, std::ios::binary) << encoded;
    int rc = 0;
    // pikepdf wraps the encoded bytes in a stream with /Filter /LZWDecode and writes the decoded
    // result to out. rc receives the exit status.
    const std::string said =
        pdfwtest::Tool({"/usr/bin/python3", "-c",
                        "import pikepdf,sys;"
                        "p=pikepdf.new();s=pikepdf.Stream(p,open(sys.argv[1],'rb').read());"
                        "s.Filter=pikepdf.Name.LZWDecode;open(sys.argv[2],'wb').write(s.read_bytes())",
                        in, out},
                       &rc, true);
    ASSERT_EQ(rc, 0) << said;
    // The encoder is checked against qpdf first, then the filter against the same bytes, so a
    // failure shows which side disagrees.
    EXPECT_EQ(ReadFile(out), data) << "qpdf reads the test encoder differently";
    TpfLZWFilter f;
    EXPECT_EQ(f.DecodeStream(encoded), data);
}

TEST(PDFFilters, PngPredictorRowsOfEveryType) {
    // Three columns: each row is a type byte and 3 bytes, predicted from the left neighbour and
    // the decoded row above.
    const std::string data = Bytes({0, 1,    2, 3,    // None
                                    1, 1,    1, 1,    // Sub
                                    2, 1,    1, 1,    // Up
                                    3, 2,    2, 2,    // Average
                                    4, 1,    1, 1,    // Paeth
                                    2, 0xff, 0, 0});  // Up wraps around
    // Sub 1,1,1 gives 1,2,3. Up then gives 2,3,4. Average gives 2+0+4/2=... that is 3, then
    // 2+(3+3)/2=5 and 2+(5+4)/2=6. Paeth over 3,5,6 picks 3,5,6, giving 4,6,7. Up adds 255+4,
    // which wraps to 3.
    EXPECT_EQ(DecodePNGPredictor(data, 3), Bytes({1, 2, 3, 1, 2, 3, 2, 3, 4, 3, 5, 6, 4, 6, 7, 3, 6, 7}));
    // A short last row is decoded as a whole row.
    EXPECT_EQ(DecodePNGPredictor(Bytes({0, 9, 9, 9, 2, 1}), 3), Bytes({9, 9, 9, 10, 9, 9}));
    // Cross-reference rows of 4 columns, all Up.
    EXPECT_EQ(DecodePNGPredictor(Bytes({2, 1, 0, 16, 0, 2, 0, 0, 1, 0}), 4), Bytes({1, 0, 16, 0, 1, 0, 17, 0}));
    // Row type 5 is outside the PNG range 0 to 4.
    EXPECT_THROW(DecodePNGPredictor(Bytes({5, 1, 2, 3}), 3), EImproperPNGAlgorithm);
}

TEST(PDFFilters, FilterChainsByKindAndByObject) {
    const std::string a85 = TpfAscii85Filter().EncodeStream(kFlateHello);
    // Kinds apply in list order: ASCII85 first, then Flate on its output.
    EXPECT_EQ(DecodeStreamWithFilters(a85, {ftASCII85Decode, ftFlateDecode}), kHelloText);
    // Image data stay encoded; unknown kinds are refused.
    const std::string jpeg = Bytes({0xff, 0xd8, 0xff, 0x0a});
    // DCT and CCITT data pass through the stream decoders unchanged. The string decoder keeps DCT
    // but refuses CCITT, and kind 7 is refused outright.
    EXPECT_EQ(DecodeStreamWithFilters(jpeg, {ftDCTDecode}), jpeg);
    EXPECT_EQ(DecodeStreamByKind(ftCCITTFaxDecode, jpeg), jpeg);
    EXPECT_EQ(DecodeStringByKind(ftDCTDecode, jpeg), jpeg);
    EXPECT_EQ(ErrorOf<EUnsupportedFilterError>([&] { DecodeStringByKind(ftCCITTFaxDecode, jpeg); }),
              "Unsupported filter");
    EXPECT_EQ(ErrorOf<EUnsupportedFilterError>([&] { DecodeStreamByKind(7, jpeg); }), "Unsupported filter");

    TpfPDFArrayObject chain;
    chain.Add(std::make_unique<TpfPDFNameObject>("/A85"));
    chain.Add(std::make_unique<TpfPDFNameObject>("/FlateDecode"));
    // Names in a filter array go through the same name mapping, so /A85 is accepted here.
    EXPECT_EQ(DecodeStreamWithFilter(a85, &chain), kHelloText);
    TpfPDFNameObject one("/FlateDecode");
    EXPECT_EQ(DecodeStreamWithFilter(kFlateHello, &one), kHelloText);
    // A null filter object means no filter, and the bytes come back as given.
    EXPECT_EQ(DecodeStreamWithFilter("raw", nullptr), "raw");
    TpfPDFIntegerObject notAFilter(3);
    EXPECT_EQ(ErrorOf<EUnexpectedFilterObject>([&] { FilterKindsOf(&notAFilter); }),
              "Unexpected filter object, found (Integer Object)");
    // One dictionary inside an otherwise valid array makes the whole array fail, and the message
    // names the type found.
    chain.Add(std::make_unique<TpfPDFDictObject>());
    EXPECT_EQ(ErrorOf<EUnexpectedFilterObject>([&] { FilterKindsOf(&chain); }),
              "Unexpected filter object, found (Dictionary Object)");
}
