/*
 * Checks the conversion between Windows-1252 bytes and UTF-8 text in both directions. It checks
 * that every byte survives a round trip and that the defined bytes match an external codec run as
 * a child process. It also checks how malformed or unmappable UTF-8 turns into '?' marks, and how
 * DecodeTextFile turns file contents into UTF-8.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/CodePage.h"
#include "tests/support/RunTool.h"

TEST(PlatformCodePage, EveryByteRoundTrips) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    const std::string utf8 = Cp1252ToUtf8(all);
    EXPECT_TRUE(IsValidUtf8(utf8));
    EXPECT_EQ(Utf8ToCp1252(utf8), all);
    // 0x81 has no character of its own, yet it still round-trips: it passes through as the code
    // point of the same value, U+0081.
    EXPECT_EQ(Cp1252ToUtf8("\x80\x81\x9F\xE9"), "\u20AC\u0081\u0178\u00E9");
}

// The defined bytes agree with an independent codec (Python's cp1252; the five undefined
// bytes are ours alone, checked above).
TEST(PlatformCodePage, AgreesWithPythonCodec) {
    const TToolRun run = RunTool({"/usr/bin/python3", "-c",
                                  "import sys; sys.stdout.buffer.write(bytes(b for b in range(256) "
                                  "if b not in (0x81,0x8D,0x8F,0x90,0x9D)).decode('cp1252').encode('utf-8'))"});
    // Stops the test if the interpreter could not run, and prints whatever it wrote.
    ASSERT_TRUE(run.Ok()) << run.Output;
    const std::string& expected = run.Output;
    std::string defined;
    // Leaves out the same five bytes the script skips, so both sides cover the same 251 bytes in
    // the same order.
    for (int b = 0; b < 256; ++b)
        if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D) defined += static_cast<char>(b);
    EXPECT_EQ(Cp1252ToUtf8(defined), expected);
}

TEST(PlatformCodePage, InvalidAndUnmappableInput) {
    struct Case {
        std::string utf8;
        bool valid;
        std::string cp1252;
    } cases[] = {
        {"plain", true, "plain"},
        {"\u4E2D", true, "?"},  // no Windows-1252 byte
        {"\U0001F600x", true, "?x"},
        {"\xC3", false, "?"},                 // truncated
        {"\xC0\x80", false, "??"},            // overlong
        {"\xED\xA0\x80", false, "???"},       // surrogate
        {"\xF4\x90\x80\x80", false, "????"},  // above U+10FFFF
        {"a\xFF"
         "b",
         false, "a?b"},
        // Past long runs of ASCII, which are read a word at a time.
        {"Quote.DBF, Client\xC3\xA9 and the rest", true, "Quote.DBF, Client\xE9 and the rest"},
        {"abcdefghijklmnop\xC3", false, "abcdefghijklmnop?"},
        {"abcdefgh\xC3\xA9ijklmnop\xFFqrstuvwx", false, "abcdefgh\xE9ijklmnop?qrstuvwx"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidUtf8(c.utf8), c.valid) << c.cp1252;
        EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252);
    }
    // A leading byte-order mark is dropped and valid UTF-8 is kept as it is.
    EXPECT_EQ(DecodeTextFile("\xEF\xBB\xBF"
                             "Caf\xC3\xA9"),
              "Caf\xC3\xA9");
    // Text that is not valid UTF-8 is read as Windows-1252, so the single byte 0xE9 becomes the
    // two bytes C3 A9.
    EXPECT_EQ(DecodeTextFile("Caf\xE9"), "Caf\xC3\xA9");
}
