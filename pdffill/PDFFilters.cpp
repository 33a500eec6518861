/*
 * Decodes and encodes PDF stream data with the Flate, ASCIIHex, ASCII85, RunLength and LZW filters
 * and undoes the PNG predictor, while keeping decoded output bounded. Each decoder checks its
 * growing output against DecodeCap, and DecodeStreamByKind then charges the finished result to a
 * per-thread document budget that TpfDecodeBudgetScope installs. A /Filter value is turned into a
 * list of kinds by FilterKindsOf and applied in order by DecodeStreamWithFilters, with DCT and
 * CCITT data passed through unchanged. The per-stream cap is one process-wide atomic, while the
 * budget pointer is thread_local, so documents decoded on different threads draw on separate
 * budgets.
 */
#include "pdffill/PDFFilters.h"

#include "pdffill/PDFObjects.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cctype>
#include <cstdlib>

namespace {

// 64 MB: many times the largest stream of a real form (its XFA packets and fonts), and a stream
// that large already costs several times its size once parsed.
std::atomic<std::size_t> gMaxDecodedSize{std::size_t(64) << 20};
// Null while no TpfDecodeBudgetScope is active on this thread; then only the per-stream cap limits
// decoding and nothing is charged.
thread_local TpfDecodeBudget* tBudget = nullptr;

// The most one decoding may still give: the cap of one stream, or what is left of the
// document's budget when that is less.
std::size_t DecodeCap() {
    // Example: cap 64 MB and 10 MB left in the budget gives 10 MB; with no budget the cap alone is
    // returned.
    const std::size_t cap = gMaxDecodedSize.load();
    return tBudget && tBudget->BytesLeft < cap ? tBudget->BytesLeft : cap;
}

// The budget is tested first, so running past the document's budget reports a corrupted file,
// while a single stream past the global cap reports EDecodedSizeError with the limit in the
// message.
void CheckSize(std::size_t size) {
    if (tBudget && size > tBudget->BytesLeft) throw EPDFFileCorruptedError(pdfmsg::FileCorrupted);
    if (size > gMaxDecodedSize.load())
        throw EDecodedSizeError("Decoded stream exceeds the size limit (" + std::to_string(gMaxDecodedSize.load()) +
                                " bytes)");
}

// A decoding that has finished draws its output on the document's budget.
void ChargeDecoded(std::size_t size) {
    // CheckSize runs before the subtraction so the unsigned BytesLeft cannot wrap below zero.
    if (!tBudget) return;
    CheckSize(size);
    tBudget->BytesLeft -= size;
}

// Trailing end-of-line bytes after the encoded data belong to the file layout, not to the data.
std::string StripTrailingEol(const std::string& data) {
    // Example: "abc\r\n" becomes "abc"; a binary stream whose real last bytes are 0x0A or 0x0D
    // loses them too.
    std::size_t n = data.size();
    while (n > 0 && (data[n - 1] == '\n' || data[n - 1] == '\r')) --n;
    return data.substr(0, n);
}

// Only these four bytes are skipped by the text decoders; any other control byte is rejected as an
// illegal character.
bool IsAsciiBlank(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Accepts upper-case digits only, so callers upper-case first; -1 marks a byte that is not a hex
// digit.
int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char* const kHexDigits = "0123456789ABCDEF";

}  // namespace

// Atomic, so a limit set on one thread is seen by the next load on any other thread.
std::size_t MaxDecodedSize() { return gMaxDecodedSize.load(); }

void SetMaxDecodedSize(std::size_t bytes) { gMaxDecodedSize.store(bytes); }

// BytesLeft is 100 times the file size, at least 64 MB and at most 1 GB: a 100 KB file gets 64 MB,
// a 5 MB file 500 MB, and any file over about 10.7 MB gets 1 GB. Testing against kMaxBytes / 100
// first keeps FileSize * 100 from overflowing. ObjectsLeft is the file size, but never under two
// million.
void TpfDecodeBudget::Reset(std::size_t FileSize) {
    constexpr std::size_t kMinBytes = std::size_t(64) << 20, kMaxBytes = std::size_t(1) << 30;
    BytesLeft = FileSize > kMaxBytes / 100 ? kMaxBytes : std::max(kMinBytes, FileSize * 100);
    ObjectsLeft = std::max<std::size_t>(2000000, FileSize);
}

// The scope saves the previous budget pointer and restores it on exit, so scopes nest; the budget
// must outlive the scope.
TpfDecodeBudgetScope::TpfDecodeBudgetScope(TpfDecodeBudget& Budget) : FPrevious(tBudget) { tBudget = &Budget; }

TpfDecodeBudgetScope::~TpfDecodeBudgetScope() { tBudget = FPrevious; }

// Like ChargeDecoded, a thread without a budget is not limited; a count past what is left throws
// before anything is subtracted.
void ChargeParsedObjects(std::size_t Count) {
    if (!tBudget) return;
    if (Count > tBudget->ObjectsLeft) throw EPDFFileCorruptedError(pdfmsg::FileCorrupted);
    tBudget->ObjectsLeft -= Count;
}

// ---------------------------------------------------------------- base

// A filter without compression levels encodes the same at any level; one that cannot encode
// at all says so instead of answering an empty stream that would be written as the content.
std::string TpfFilter::EncodeStream(const std::string& data, int) { return EncodeStream(data); }
// Both level-taking forms drop the level and call the single-argument form, which throws in the
// base class unless a filter overrides it.
std::string TpfFilter::EncodeString(const std::string& data, int) { return EncodeString(data); }
std::string TpfFilter::EncodeStream(const std::string&) { throw Exception("This filter cannot encode a stream"); }
std::string TpfFilter::EncodeString(const std::string&) { throw Exception("This filter cannot encode a string"); }

// ---------------------------------------------------------------- Flate

namespace {

// A zlib stream that is ended on every way out of the routine that began it.
class TZStream {
public:
    enum TDirection { Deflating, Inflating };
    // Level only matters for deflate. If init fails the constructor throws, the destructor never
    // runs, and no End call is made on an unready stream.
    TZStream(TDirection Direction, int Level) : FDirection(Direction) {
        const int rc = Direction == Deflating ? deflateInit(&FStream, Level) : inflateInit(&FStream);
        if (rc != Z_OK)
            throw Exception(Direction == Deflating ? "Error compressing stream" : "Error decompressing stream");
    }
    ~TZStream() {
        if (FDirection == Deflating)
            deflateEnd(&FStream);
        else
            inflateEnd(&FStream);
    }
    TZStream(const TZStream&) = delete;
    TZStream& operator=(const TZStream&) = delete;
    z_stream* get() { return &FStream; }

private:
    TDirection FDirection;
    // Zero-initialised, so zalloc, zfree and opaque are null and zlib uses its default allocator.
    z_stream FStream{};
};

}  // namespace

// The output buffer is sized by deflateBound, so a single deflate call with Z_FINISH must reach
// Z_STREAM_END; any other result throws after the buffer is trimmed.
std::string TpfFlateFilter::EncodeStream(const std::string& data, int level) {
    TZStream stream(TZStream::Deflating, level);
    z_stream& zs = *stream.get();
    std::string out;
    out.resize(deflateBound(&zs, static_cast<uLong>(data.size())));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    if (rc != Z_STREAM_END) throw Exception("Error compressing stream");
    return out;
}

std::string TpfFlateFilter::EncodeString(const std::string& data, int level) { return EncodeStream(data, level); }

// Without a level, Flate compresses at zlib's default level.
std::string TpfFlateFilter::EncodeStream(const std::string& data) { return EncodeStream(data, Z_DEFAULT_COMPRESSION); }

std::string TpfFlateFilter::EncodeString(const std::string& data) { return EncodeStream(data, Z_DEFAULT_COMPRESSION); }

std::string TpfFlateFilter::DecodeStream(const std::string& encoded) {
    // Stripping trailing line ends can also cut final bytes of the zlib checksum; the loop below
    // keeps the inflated data when input runs out for that reason.
    const std::string data = StripTrailingEol(encoded);
    TZStream stream(TZStream::Inflating, 0);
    z_stream& zs = *stream.get();
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    std::string out;
    // Inflate works in 10 KB pieces so output can be checked against the limits as it grows
    // instead of only at the end.
    std::array<char, 10240> piece;
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef*>(piece.data());
        zs.avail_out = static_cast<uInt>(piece.size());
        int rc = inflate(&zs, Z_NO_FLUSH);
        std::size_t got = piece.size() - zs.avail_out;
        out.append(piece.data(), got);
        // DecodeCap is the smaller of the two limits, so passing it means passing at least one of
        // them and CheckSize throws the matching error.
        if (out.size() > DecodeCap()) CheckSize(out.size());
        // Any bytes after the end of the zlib stream are ignored.
        if (rc == Z_STREAM_END) break;
        // Progress was made, so inflate is called again even if input looks used up, to drain
        // pending output.
        if (rc == Z_OK && got > 0) continue;
        if (rc == Z_OK || rc == Z_BUF_ERROR) {
            // Input used up before the end marker (a cut stream, or a checksum lost to a
            // trimmed line end): keep what was inflated.
            if (zs.avail_in == 0) break;
            // Input remains and output was produced, so inflate can go on; input remaining with no
            // output falls through to the throw.
            if (got > 0) continue;
        }
        // Reached on zlib errors such as Z_DATA_ERROR, and when inflate stalls with input left and
        // nothing produced.
        throw Exception("Error decompressing stream (" + std::string(zs.msg ? zs.msg : "invalid data") + ")");
    }
    return out;
}

std::string TpfFlateFilter::DecodeString(const std::string& data) { return DecodeStream(data); }

// ---------------------------------------------------------------- ASCIIHex

std::string TpfAsciiHexFilter::EncodeStream(const std::string& data) {
    // Two upper-case digits per byte, then the '>' end marker: "A\n" encodes as "410A>".
    std::string out;
    out.reserve(data.size() * 2 + 1);
    for (unsigned char c : data) {
        out += kHexDigits[c >> 4];
        out += kHexDigits[c & 15];
    }
    out += '>';
    return out;
}

std::string TpfAsciiHexFilter::EncodeString(const std::string& data) { return EncodeStream(data); }

std::string TpfAsciiHexFilter::DecodeStream(const std::string& encoded) {
    std::string data = StripTrailingEol(encoded);
    // A missing end marker is supplied, so unterminated data is accepted; everything after the
    // first '>' is ignored.
    if (data.empty() || data.back() != '>') data += '>';
    std::string out;
    out.reserve(data.size() / 2);
    int high = -1;
    for (unsigned char raw : data) {
        if (raw == '>') break;
        // Upper-casing lets lower-case digits through HexValue.
        unsigned char c = static_cast<unsigned char>(std::toupper(raw));
        if (IsAsciiBlank(c)) continue;
        int v = HexValue(c);
        if (v < 0) throw Exception("Illeagal character within stream");
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>(high * 16 + v);
            high = -1;
        }
    }
    // An odd digit count keeps the last digit as a high nibble: "41A>" gives 'A' then 0xA0.
    if (high >= 0) out += static_cast<char>(high * 16);
    return out;
}

std::string TpfAsciiHexFilter::DecodeString(const std::string& data) { return DecodeStream(data); }

// ---------------------------------------------------------------- ASCII85

std::string TpfAscii85Filter::EncodeStream(const std::string& data) {
    // Each four input bytes become five base-85 digits starting at '!', and an all-zero group
    // becomes the single letter 'z'.
    std::string out;
    out.reserve(data.size() * 5 / 4 + 8);
    std::size_t i = 0;
    // Digits are computed least significant first into the back of the group, so the first chars
    // characters are the most significant ones.
    auto emit = [&out](std::uint32_t v, std::size_t chars) {
        char group[5];
        for (int k = 4; k >= 0; --k) {
            group[k] = static_cast<char>('!' + v % 85);
            v /= 85;
        }
        out.append(group, chars);
    };
    for (; i + 4 <= data.size(); i += 4) {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(data[i + k]);
        if (v == 0)
            out += 'z';
        else
            emit(v, 5);
    }
    // A final group of n bytes is zero-padded to four and written with n + 1 digits, which is
    // enough for the decoder to recover n bytes.
    std::size_t rest = data.size() - i;
    if (rest > 0) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) v = (v << 8) | (k < rest ? static_cast<unsigned char>(data[i + k]) : 0u);
        emit(v, rest + 1);
    }
    out += "~>";
    return out;
}

std::string TpfAscii85Filter::EncodeString(const std::string& data) { return EncodeStream(data); }

std::string TpfAscii85Filter::DecodeStream(const std::string& encoded) {
    const std::string data = StripTrailingEol(encoded);
    // The "~>" marker must end the data once trailing line ends are removed; without it nothing is
    // decoded.
    if (data.size() < 2 || data.compare(data.size() - 2, 2, "~>") != 0) throw Exception("EndOfData marker is wrong");
    std::string out;
    out.reserve(data.size() * 4 / 5 + 4);
    // 64 bits because five digits can reach 85^5 - 1, above 2^32; the check in flush rejects such
    // groups.
    std::uint64_t value = 0;
    int count = 0;
    auto flush = [&](int chars) {
        // A short group is padded with the highest digit and keeps chars - 1 bytes.
        for (int k = chars; k < 5; ++k) value = value * 85 + 84;
        if (value > 0xFFFFFFFFull) throw Exception("Illeagal character within stream");
        for (int k = 0; k < chars - 1; ++k) out += static_cast<char>((value >> (24 - 8 * k)) & 0xFF);
        value = 0;
        count = 0;
    };
    for (std::size_t i = 0; i < data.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        // Decoding stops at the first "~>", even one before the end of the data.
        if (c == '~' && i + 1 < data.size() && data[i + 1] == '>') break;
        if (IsAsciiBlank(c)) continue;
        if (c == 'z') {
            // 'z' is allowed only between groups, never inside a partly read one.
            if (count != 0) throw Exception("\"z\" found at inappropriate position");
            out.append(4, '\0');
        } else {
            if (c < '!' || c > 'u') throw Exception("Illeagal character within stream");
            value = value * 85 + (c - '!');
            if (++count == 5) flush(5);
        }
        if (out.size() > DecodeCap()) CheckSize(out.size());
    }
    // One leftover digit cannot encode a whole byte, so it is rejected rather than dropped.
    if (count == 1) throw Exception("Single Final Character");
    if (count > 1) flush(count);
    return out;
}

std::string TpfAscii85Filter::DecodeString(const std::string& data) { return DecodeStream(data); }

// ---------------------------------------------------------------- RunLength

std::string TpfRLEFilter::EncodeStream(const std::string& data) {
    std::string out;
    std::size_t i = 0;
    const std::size_t n = data.size();
    // Runs of 2 to 128 equal bytes become the count byte 257 - run then the byte; other bytes go
    // out as literal runs of up to 128, headed by length - 1. Example: "aaab" encodes as 0xFE 'a'
    // 0x00 'b' then the 0x80 end marker.
    while (i < n) {
        std::size_t run = 1;
        while (i + run < n && run < 128 && data[i + run] == data[i]) ++run;
        if (run >= 2) {
            out += static_cast<char>(257 - run);
            out += data[i];
            i += run;
            continue;
        }
        // Literal run: up to the next pair of equal bytes.
        std::size_t start = i;
        std::size_t len = 0;
        while (i < n && len < 128) {
            // A literal run stops before the first pair of equal bytes so the next pass can encode
            // that pair as a repeat.
            if (i + 1 < n && data[i + 1] == data[i]) break;
            ++i;
            ++len;
        }
        out += static_cast<char>(len - 1);
        out.append(data, start, len);
    }
    out += static_cast<char>(128);
    return out;
}

std::string TpfRLEFilter::EncodeString(const std::string& data) { return EncodeStream(data); }

std::string TpfRLEFilter::DecodeStream(const std::string& encoded) {
    const std::string data = StripTrailingEol(encoded);
    // The last byte after trimming line ends must be the 128 end marker; a 128 anywhere earlier is
    // reported as premature.
    if (data.empty() || static_cast<unsigned char>(data.back()) != 128) throw Exception("EndOfData Marker is wrong");
    const std::size_t end = data.size() - 1;
    std::string out;
    std::size_t i = 0;
    while (i < end) {
        unsigned len = static_cast<unsigned char>(data[i++]);
        if (len < 128) {
            // A literal header n promises n + 1 bytes, all of which must lie before the end
            // marker.
            if (i + len + 1 > end) throw Exception("Unexpected EndOfFile found");
            out.append(data, i, len + 1);
            i += len + 1;
        } else if (len > 128) {
            if (i >= end) throw Exception("Unexpected EndOfFile found");
            // A header h above 128 repeats the next byte 257 - h times, from 2 to 128 copies.
            out.append(257 - len, data[i++]);
        } else {
            throw Exception("Premature EndOfData Marker found");
        }
        if (out.size() > DecodeCap()) CheckSize(out.size());
    }
    return out;
}

std::string TpfRLEFilter::DecodeString(const std::string& data) { return DecodeStream(data); }

// ---------------------------------------------------------------- LZW

std::string TpfLZWFilter::DecodeStream(const std::string& encoded) {
    const std::string data = StripTrailingEol(encoded);
    // Codes 256 and 257 are clear and end of data, and the table holds at most 4096 entries, so
    // codes never need more than 12 bits.
    constexpr int kClear = 256, kEod = 257, kMax = 4096;
    // Table entries as (prefix code, last byte, length): strings are rebuilt by walking back.
    std::vector<int> prefix(kMax, -1);
    std::vector<unsigned char> last(kMax, 0);
    std::vector<int> length(kMax, 1);
    for (int k = 0; k < 256; ++k) last[k] = static_cast<unsigned char>(k);
    int size = 258;
    int width = 9;
    int prev = -1;
    std::string out;
    std::string scratch;

    // Walks back to the root to find a string's first byte without building the string.
    auto firstByte = [&](int code) {
        while (prefix[code] >= 0) code = prefix[code];
        return last[code];
    };
    // Lengths are stored, so the string is filled from its end backwards in one pass and appended
    // whole.
    auto append = [&](int code) {
        scratch.assign(length[code], '\0');
        for (int k = length[code] - 1; k >= 0; --k) {
            scratch[k] = static_cast<char>(last[code]);
            code = prefix[code];
        }
        out += scratch;
    };

    std::uint32_t bits = 0;
    int nbits = 0;
    std::size_t pos = 0;
    for (;;) {
        // Bits are taken most significant first; the buffer never holds more than 19 bits, so 32
        // bits suffice.
        while (nbits < width && pos < data.size()) {
            bits = (bits << 8) | static_cast<unsigned char>(data[pos++]);
            nbits += 8;
        }
        // Data that ends without the end-of-data code returns what was decoded so far.
        if (nbits < width) break;
        int code = static_cast<int>((bits >> (nbits - width)) & ((1u << width) - 1));
        nbits -= width;
        bits &= (1u << nbits) - 1;
        if (code == kClear) {
            size = 258;
            width = 9;
            prev = -1;
            continue;
        }
        if (code == kEod) break;
        // After a clear, or at the start, the first code must be a single byte and adds no table
        // entry.
        if (prev < 0) {
            if (code >= 256) throw Exception("Invalid code within LZW stream");
            append(code);
            prev = code;
            continue;
        }
        // A code equal to size is the case where the new string is prev plus its own first byte;
        // codes above size cannot be decoded.
        if (code > size || (code == size && size >= kMax)) throw Exception("Invalid code within LZW stream");
        unsigned char first = code < size ? firstByte(code) : firstByte(prev);
        // A full table gets no new entries; later codes are still read at 12 bits until a clear.
        if (size < kMax) {
            prefix[size] = prev;
            last[size] = first;
            length[size] = length[prev] + 1;
            ++size;
        }
        append(code);
        prev = code;
        // The width grows when size reaches 511, 1023 and 2047, one code before the table would
        // need the wider code.
        if (size >= 2047)
            width = 12;
        else if (size >= 1023)
            width = 11;
        else if (size >= 511)
            width = 10;
        if (out.size() > DecodeCap()) CheckSize(out.size());
    }
    return out;
}

std::string TpfLZWFilter::DecodeString(const std::string& data) { return DecodeStream(data); }

// ---------------------------------------------------------------- kinds

TpfDecodeFilter FilterKindOfName(const std::string& name) {
    static const struct {
        const char* name;
        TpfDecodeFilter kind;
    } kNames[] = {
        {"/ASCIIHexDecode", ftASCIIHexDecode},
        {"/ASCII85Decode", ftASCII85Decode},
        {"/LZWDecode", ftLZWDecode},
        {"/FlateDecode", ftFlateDecode},
        {"/RunLengthDecode", ftRunLengthDecode},
        {"/DCTDecode", ftDCTDecode},
        {"/CCITTFaxDecode", ftCCITTFaxDecode},
        {"/A85", ftASCII85Decode},
    };
    for (const auto& entry : kNames)
        if (name == entry.name) return entry.kind;
    throw EUnsupportedFilterError("Unsupported filter (" + pdfmsg::Quote(name) + ")");
}

// Maps in order and throws on the first unknown name, so no partial list is returned.
std::vector<TpfDecodeFilter> FilterKindsOfNames(const std::vector<std::string>& names) {
    std::vector<TpfDecodeFilter> kinds;
    kinds.reserve(names.size());
    for (const auto& name : names) kinds.push_back(FilterKindOfName(name));
    return kinds;
}

// Gives the kind label used in filter error messages.
std::string PDFObjectKindName(const TpfPDFObject& object) {
    switch (object.Kind()) {
        case otBoolean:
            return "Boolean Object";
        case otInteger:
            return "Integer Object";
        case otInt64:
            return "Int64 Object";
        case otReal:
            return "Real Object";
        case otString:
            return "String Object";
        case otName:
            return "Name Object";
        case otArray:
            return "Array Object";
        case otDictionary:
            return "Dictionary Object";
        case otStream:
            return "Stream Object";
        case otNull:
            return "Null Object";
        case otIndirectReference:
            return "IndirectReference Object";
        case otIndirectObject:
            return "Indirect Object";
    }
    return "Unknown Object";
}

// A name yields one kind and an array its kinds in order, an empty array giving an empty list; a
// null filter, a non-name member or any other object kind throws with the found kind in the
// message.
std::vector<TpfDecodeFilter> FilterKindsOf(const TpfPDFObject* filter) {
    if (filter) {
        if (const auto* name = filter->As<TpfPDFNameObject>()) return {FilterKindOfName(name->Value())};
        if (const auto* array = filter->As<TpfPDFArrayObject>()) {
            std::vector<TpfDecodeFilter> kinds;
            for (int i = 0; i < array->Count(); ++i) {
                const TpfPDFObject* member = array->Get(i);
                const auto* memberName = member ? member->As<TpfPDFNameObject>() : nullptr;
                if (!memberName)
                    throw EUnexpectedFilterObject("Unexpected filter object, found (" +
                                                  (member ? PDFObjectKindName(*member) : std::string("Null Object")) +
                                                  ")");
                kinds.push_back(FilterKindOfName(memberName->Value()));
            }
            return kinds;
        }
    }
    throw EUnexpectedFilterObject("Unexpected filter object, found (" +
                                  (filter ? PDFObjectKindName(*filter) : std::string("Null Object")) + ")");
}

// DCT and CCITT have no filter object here, so those kinds yield nullptr.
std::unique_ptr<TpfFilter> CreateFilter(TpfDecodeFilter kind) {
    switch (kind) {
        case ftASCIIHexDecode:
            return std::make_unique<TpfAsciiHexFilter>();
        case ftASCII85Decode:
            return std::make_unique<TpfAscii85Filter>();
        case ftFlateDecode:
            return std::make_unique<TpfFlateFilter>();
        case ftRunLengthDecode:
            return std::make_unique<TpfRLEFilter>();
        case ftLZWDecode:
            return std::make_unique<TpfLZWFilter>();
        default:
            return nullptr;
    }
}

std::string DecodeStreamByKind(int kind, const std::string& data) {
    // Kinds outside ftASCIIHexDecode to ftDCTDecode are rejected before any filter is made.
    if (kind < ftASCIIHexDecode || kind > ftDCTDecode) throw EUnsupportedFilterError("Unsupported filter");
    // Image data in DCT or CCITT form is returned as it is and not charged to the budget.
    if (kind == ftCCITTFaxDecode || kind == ftDCTDecode) return data;
    std::string decoded = CreateFilter(static_cast<TpfDecodeFilter>(kind))->DecodeStream(data);
    // The whole decoded result is charged once decoding has finished; the checks inside the
    // decoder only stop runaway growth.
    ChargeDecoded(decoded.size());
    return decoded;
}

// CCITT is rejected for strings, DCT is returned unchanged, and decoded strings are not charged to
// the document budget.
std::string DecodeStringByKind(int kind, const std::string& data) {
    if (kind < ftASCIIHexDecode || kind > ftDCTDecode || kind == ftCCITTFaxDecode)
        throw EUnsupportedFilterError("Unsupported filter");
    if (kind == ftDCTDecode) return data;
    return CreateFilter(static_cast<TpfDecodeFilter>(kind))->DecodeString(data);
}

std::string DecodeStreamWithFilters(const std::string& data, const std::vector<TpfDecodeFilter>& kinds) {
    std::string current = data;
    // Each filter decodes the previous one's output, so [ASCII85, Flate] undoes ASCII85 first;
    // every stage's output is charged, intermediate ones included.
    for (TpfDecodeFilter kind : kinds) {
        if (kind == ftDCTDecode) continue;
        current = DecodeStreamByKind(kind, current);
    }
    return current;
}

// ---------------------------------------------------------------- PNG predictor

std::string DecodePNGPredictor(const std::string& data, int columns) {
    // Treats each row as one tag byte then columns data bytes, one byte per pixel, since left is
    // simply the previous byte; columns below 1 count as 1.
    if (columns < 1) columns = 1;
    const std::size_t cols = static_cast<std::size_t>(columns);
    const std::size_t rowSize = cols + 1;
    std::string out;
    out.reserve(data.size());
    // The row above the first row is taken as all zeros.
    std::vector<unsigned char> prior(cols, 0), row(cols, 0);
    for (std::size_t start = 0; start < data.size(); start += rowSize) {
        const unsigned type = static_cast<unsigned char>(data[start]);
        for (std::size_t k = 0; k < cols; ++k) {
            std::size_t at = start + 1 + k;
            // A short last row is padded with zeros, so the output is always a whole number of
            // rows.
            unsigned raw = at < data.size() ? static_cast<unsigned char>(data[at]) : 0u;
            unsigned left = k > 0 ? row[k - 1] : 0u;
            unsigned up = prior[k];
            unsigned upLeft = k > 0 ? prior[k - 1] : 0u;
            unsigned value;
            switch (type) {
                case 0:
                    value = raw;
                    break;
                case 1:
                    value = raw + left;
                    break;
                case 2:
                    value = raw + up;
                    break;
                case 3:
                    // The average is rounded down, as integer division gives.
                    value = raw + (left + up) / 2;
                    break;
                case 4: {
                    int p = static_cast<int>(left) + static_cast<int>(up) - static_cast<int>(upLeft);
                    int pa = std::abs(p - static_cast<int>(left));
                    int pb = std::abs(p - static_cast<int>(up));
                    int pc = std::abs(p - static_cast<int>(upLeft));
                    // Ties go to left, then up, then upLeft. Example: left 10, up 20, upLeft 5
                    // gives p 25, distances 15, 5 and 20, so up is chosen.
                    unsigned pred = (pa <= pb && pa <= pc) ? left : (pb <= pc ? up : upLeft);
                    value = raw + pred;
                    break;
                }
                default:
                    throw EImproperPNGAlgorithm("Improper PNG algorithm tag in stream");
            }
            // Sums wrap modulo 256 when stored as a byte.
            row[k] = static_cast<unsigned char>(value & 0xFF);
        }
        out.append(reinterpret_cast<const char*>(row.data()), cols);
        prior.swap(row);
    }
    return out;
}

std::string DecodeStreamWithFilter(const std::string& data, const TpfPDFObject* filter) {
    // A stream without a /Filter entry is returned unchanged.
    if (!filter) return data;
    return DecodeStreamWithFilters(data, FilterKindsOf(filter));
}
