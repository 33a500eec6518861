/*
 * Reads a PDF held in memory, with a read-only byte cursor for positioned access and, on top of
 * it, a lexer and a recursive parser. ParseObject looks at one byte and hands off to the string,
 * name, array and dictionary readers, which call back into ParseObject for their items. A
 * NestingGuard on the shared FDepth counter bounds that recursion. Each "n g obj" header sets the
 * current object number and generation, and the string reader passes these to the decryptor once
 * one is set, so a string is decrypted correctly only after its object's header has been parsed.
 * Stream data are read separately by ReadStreamData with a length from the caller, and it falls
 * back to searching for "endstream" when that length does not land on the keyword.
 */
#include "pdffill/PDFStreamReader.h"

#include "pdffill/PDFFilters.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>

namespace {

// Formats one byte for an error message; a negative value such as EndOfData gives an empty string,
// so errors at the end of the data show nothing between the parentheses.
std::string ByteText(int c) { return c < 0 ? std::string() : pdfmsg::Quote(std::string(1, static_cast<char>(c))); }

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Accepts only digits with no sign and at most 10 of them, so a later std::stoll cannot overflow;
// values above the int32 range are still rejected by the range check in ParseNumberOrReference.
bool IsUnsignedInteger(const std::string& token) {
    if (token.empty() || token.size() > 10) return false;
    return std::all_of(token.begin(), token.end(), [](char c) { return IsDigit(static_cast<unsigned char>(c)); });
}

// Keeps recursion of nested arrays and dictionaries bounded.
class NestingGuard : public TDepthGuard {
public:
    NestingGuard(int& depth, int max)
        : TDepthGuard(depth, max, [] { throw EUnexpectedError("Objects nested too deeply"); }) {}
};

}  // namespace

// ---- byte streams ----

TpfReadOnlyFilter::TpfReadOnlyFilter(std::shared_ptr<const std::string> source) : FSource(std::move(source)) {
    // The null check comes before FData and FSize are taken from the source.
    if (!FSource) throw EInvalidStream("Invalid Stream! Cannot create with null stream");
    FData = FSource->data();
    FSize = FSource->size();
}

// An offset of -1 returns -1 and leaves both the position and the end-of-data flag unchanged.
// Other negative offsets clamp to 0 and offsets past the end clamp to FSize, e.g. Seek(500) on 100
// bytes returns 100. Any real move clears the flag that PeekByte sets.
int64_t TpfReadOnlyFilter::Seek(int64_t offset) {
    if (offset == -1) return -1;
    if (offset < 0) offset = 0;
    FPos = static_cast<uint64_t>(offset) > FSize ? FSize : static_cast<size_t>(offset);
    FEndOfData = false;
    return static_cast<int64_t>(FPos);
}

void TpfReadOnlyFilter::Write(const std::string&) { throw EReadError("A write-only filter cannot read"); }

// Relies on FPos being at most FSize. Near the end fewer than n bytes come back, e.g. n = 7 with 3
// bytes left gives 3, so checks such as PeekBytes(7) != "trailer" fail instead of reading past the
// data.
std::string TpfReadOnlyFilter::PeekBytes(size_t n) const {
    size_t count = std::min(n, FSize - FPos);
    return std::string(FData + FPos, count);
}

// Advances only by the number of bytes actually returned, so the cursor stops at the end of the
// data.
std::string TpfReadOnlyFilter::ReadBytes(size_t n) {
    std::string s = PeekBytes(n);
    FPos += s.size();
    return s;
}

// ---- lexer ----

TpfPDFStreamReader::TpfPDFStreamReader(std::shared_ptr<const std::string> source, int32_t docNumber)
    : TpfRandomAccessFilter(std::move(source)), FDocNumber(docNumber) {}

void TpfPDFStreamReader::SkipWhiteSpace() {
    while (FPos < FSize) {
        unsigned char c = static_cast<unsigned char>(FData[FPos]);
        // A comment runs from % to the next CR or LF; that end-of-line byte is consumed by the
        // white-space branch on the next pass.
        if (c == '%') {
            while (FPos < FSize && FData[FPos] != '\r' && FData[FPos] != '\n') ++FPos;
        } else if (IsWhiteSpace(c)) {
            ++FPos;
        } else {
            break;
        }
    }
}

// Leading white space is not skipped here, so callers position first. The first byte is always
// taken, so a delimiter such as '[' or '/' forms a one-byte token rather than an empty one.
// Trailing white space and comments are skipped afterwards, which leaves FPos on the next token.
std::string TpfPDFStreamReader::ReadToken() {
    size_t begin = FPos;
    if (FPos < FSize) ++FPos;  // the first byte whatever it is
    while (FPos < FSize && !IsTokenEnd(static_cast<unsigned char>(FData[FPos]))) ++FPos;
    std::string token(FData + begin, FPos - begin);
    SkipWhiteSpace();
    return token;
}

// The leading white space is really consumed, but the token is only looked at. It ends by
// IsWordEnd, under which a NUL byte does not end the word, unlike in ReadToken.
std::string TpfPDFStreamReader::PeekToken() {
    SkipWhiteSpace();
    size_t begin = FPos;
    size_t p = FPos;
    while (p < FSize && !IsWordEnd(static_cast<unsigned char>(FData[p]))) ++p;
    return std::string(FData + begin, p - begin);
}

TpfPDFVersion TpfPDFStreamReader::ReadHeader() {
    Seek(0);
    std::string token = ReadToken();
    // For "%PDF-1.4" the first seven bytes match. A shorter token such as "%PDF-1" compares
    // unequal and is rejected here.
    if (token.compare(0, 7, "%PDF-1.") != 0 || token.size() < 7)
        throw EInvalidHeader(pdfmsg::Fmt("Invalid PDF Header (%s)", pdfmsg::Quote(token.substr(0, 7))));
    // Only the byte after "1." is checked: "%PDF-1.4" gives pvPDF14, whose value is 4, while
    // "%PDF-1.7" raises EUnsupportedVersion. Any bytes after that digit are not looked at.
    if (token.size() < 8 || token[7] < '0' || token[7] > '6')
        throw EUnsupportedVersion(pdfmsg::Fmt("Unsupported PDF Version (%s)", pdfmsg::Quote(token)));
    return static_cast<TpfPDFVersion>(token[7] - '0');
}

int64_t TpfPDFStreamReader::FindStartXRef() {
    static const char kWord[] = "startxref";
    const size_t n = sizeof kWord - 1;
    if (FSize < n) throw Exception("Invalid PDF File");
    // Starts at the last offset where the nine bytes fit and walks backward, so the first match is
    // the last occurrence. The match ignores case because each data byte is lowered before it is
    // compared with the lower-case keyword.
    for (size_t p = FSize - n + 1; p-- > 0;) {
        bool match = true;
        for (size_t i = 0; i < n && match; ++i)
            match = std::tolower(static_cast<unsigned char>(FData[p + i])) == kWord[i];
        if (!match) continue;
        // A whole word: no letter or digit right before or after it.
        if (p > 0 && std::isalnum(static_cast<unsigned char>(FData[p - 1]))) continue;
        if (p + n < FSize && std::isalnum(static_cast<unsigned char>(FData[p + n]))) continue;
        // Every non-digit byte after the keyword is skipped, whether it is white space or not, up
        // to the first digit.
        size_t q = p + n;
        while (q < FSize && !IsDigit(static_cast<unsigned char>(FData[q]))) ++q;
        int64_t offset = 0;
        size_t digits = 0;
        while (q < FSize && IsDigit(static_cast<unsigned char>(FData[q]))) {
            // Stops before offset * 10 plus one more digit could pass the int64 maximum.
            if (offset > std::numeric_limits<int64_t>::max() / 10 - 10)
                throw EOffsetError("Error reading document. Unable to read offset");
            offset = offset * 10 + (FData[q] - '0');
            ++q;
            ++digits;
        }
        // A startxref followed by no digits raises here; no earlier occurrence is tried.
        if (digits == 0) throw EOffsetError("Error reading document. Unable to read offset");
        FPos = q;
        return offset;
    }
    throw Exception("Invalid PDF File");
}

// Scans from the current position to the next 't'. A 't' from any other word stops the scan, and
// the PeekBytes check then raises, so the caller must place the reader where no other 't' comes
// before the keyword.
std::unique_ptr<TpfPDFDictObject> TpfPDFStreamReader::ReadTrailer() {
    while (FPos < FSize && FData[FPos] != 't') ++FPos;
    if (PeekBytes(7) != "trailer") throw ETrailerError("Error reading PDF trailer");
    FPos += 7;
    TpfPDFObjectPtr object = ParseObject();
    if (!object || !object->Is(otDictionary)) throw ETrailerError("Error reading PDF trailer");
    // The type was checked just above, so the static_cast is valid and ownership moves into the
    // returned pointer.
    return std::unique_ptr<TpfPDFDictObject>(static_cast<TpfPDFDictObject*>(object.release()));
}

// ---- parser ----

TpfPDFObjectPtr TpfPDFStreamReader::ParseObject() {
    ChargeParsedObjects(1);
    SkipWhiteSpace();
    // The byte is only peeked. 't', 'f' and 'n' must spell true, false or null, or an error is
    // raised. Every byte not listed, including digits, signs and '.', goes to number parsing.
    int c = PeekByte();
    switch (c) {
        case EndOfData:
            return nullptr;
        case 't':
            if (PeekBytes(4) != "true") throw EBooleanError("Expected boolean (true) object");
            FPos += 4;
            return std::make_unique<TpfPDFBooleanObject>(true);
        case 'f':
            if (PeekBytes(5) != "false") throw EBooleanError("Expected boolean (false) object");
            FPos += 5;
            return std::make_unique<TpfPDFBooleanObject>(false);
        case 'n':
            if (PeekBytes(4) != "null") throw ENullObjectError(pdfmsg::NullObject);
            FPos += 4;
            return std::make_unique<TpfPDFNullObject>();
        case '[':
            return ReadArray();
        case '<':
            // "<<" starts a dictionary, and a single '<' starts a hexadecimal string.
            if (PeekBytes(2) == "<<") return ReadDictionary();
            return ReadString();
        case '(':
            return ReadString();
        case '/':
            return ReadName();
        case ']':
        case '>':
        case ')':
        case '}':
            // A closing byte is not consumed. The nullptr tells ReadArray or ReadDictionary that
            // the container has ended.
            return nullptr;
        default:
            return ParseNumberOrReference();
    }
}

// Reads up to three tokens: "12 0 R" becomes a reference and "12 0 obj" an indirect object.
// Otherwise the reader rewinds to just after the first token, so in "[1 2 3]" the tokens "2" and
// "3" are read again later as their own objects, and 1 comes back here as an integer.
TpfPDFObjectPtr TpfPDFStreamReader::ParseNumberOrReference() {
    std::string first = ReadToken();
    size_t afterFirst = FPos;
    if (IsUnsignedInteger(first)) {
        std::string second = ReadToken();
        if (IsUnsignedInteger(second)) {
            std::string third = ReadToken();
            int64_t num = std::stoll(first);
            int64_t gen = std::stoll(second);
            bool inRange = num <= std::numeric_limits<int32_t>::max() && gen <= 65535;
            if (third == "R" && inRange)
                return std::make_unique<TpfPDFIndirectReference>(FDocNumber, static_cast<int32_t>(num),
                                                                 static_cast<uint16_t>(gen));
            std::string lower = third;
            // "obj" matches in any case, whereas "R" must be upper case.
            for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (lower == "obj" && inRange) {
                NestingGuard guard(FDepth, MaxNesting);  // "1 0 obj 1 0 obj ..." nests too
                // Set before the value is parsed so that strings inside it are decrypted with this
                // object's number and generation; they stay set after return.
                FObjNumber = static_cast<int32_t>(num);
                FGeneration = static_cast<uint16_t>(gen);
                TpfPDFObjectPtr value;
                // An empty "n g obj endobj" gives a null object.
                if (PeekToken() != "endobj") value = ParseObject();
                if (!value) value = std::make_unique<TpfPDFNullObject>();
                // "stream" and "endobj" are only peeked, never consumed here. The stream's data
                // are left for ReadStreamData, which needs the resolved /Length.
                if (PeekToken() == "stream") {
                    if (!value->Is(otDictionary)) throw EStreamReadError("Error reading PDF stream");
                    std::unique_ptr<TpfPDFDictObject> dict(static_cast<TpfPDFDictObject*>(value.release()));
                    value = std::make_unique<TpfPDFStreamObject>(std::move(dict));
                }
                return std::make_unique<TpfPDFIndirectObject>(FDocNumber, FObjNumber, FGeneration, std::move(value));
            }
        }
    }
    // Rewinds so that the second and third tokens are read again by the caller.
    FPos = afterFirst;
    return NumberFromToken(first);
}

TpfPDFObjectPtr TpfPDFStreamReader::NumberFromToken(const std::string& token) {
    const char* b = token.data();
    const char* e = b + token.size();
    const char* digits = b;
    // std::from_chars rejects '+', so it is skipped. The digits < e checks below then reject a
    // token that is only "+".
    if (digits < e && *digits == '+') ++digits;  // the class library's conversions accept a plus sign
    // A token containing '.' must parse completely in fixed notation, e.g. "-3.5". Otherwise, as
    // with "1.2.3", the token's text becomes a literal string instead of raising an error.
    if (token.find('.') != std::string::npos) {
        double v = 0;
        auto r = std::from_chars(digits, e, v, std::chars_format::fixed);
        if (r.ec == std::errc() && r.ptr == e && digits < e) return std::make_unique<TpfPDFRealObject>(v);
        return TpfPDFStringObject::Literal(token);
    }
    // Tries int32 first: "2147483648" is out of range there and becomes an Int64 object. A token
    // that fits neither type, or has trailing bytes such as "12abc", raises an error.
    int32_t v32 = 0;
    auto r32 = std::from_chars(digits, e, v32);
    if (r32.ec == std::errc() && r32.ptr == e && digits < e) return std::make_unique<TpfPDFIntegerObject>(v32);
    int64_t v64 = 0;
    auto r64 = std::from_chars(digits, e, v64);
    if (r64.ec == std::errc() && r64.ptr == e && digits < e) return std::make_unique<TpfPDFInt64Object>(v64);
    throw Exception(pdfmsg::Fmt("'%s' is not a valid integer value", pdfmsg::Quote(token)));
}

// Receives the bytes between the parentheses after ReadString has already dropped line
// continuations. A backslash as the very last byte is kept as it is.
std::string PDFUnescapeLiteral(const std::string& raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c != '\\' || i + 1 >= raw.size()) {
            out.push_back(c);
            continue;
        }
        char n = raw[i + 1];
        switch (n) {
            case 'n':
                out.push_back('\n');
                ++i;
                break;
            case 'r':
                out.push_back('\r');
                ++i;
                break;
            case 't':
                out.push_back('\t');
                ++i;
                break;
            case 'b':
                out.push_back('\b');
                ++i;
                break;
            case 'f':
                out.push_back('\f');
                ++i;
                break;
            case '(':
            case ')':
            case '\\':
                out.push_back(n);
                ++i;
                break;
            default:
                // Takes up to three octal digits: "\101" gives 65 and "\777" gives 511 & 0xFF =
                // 255. i is set to the last digit used, so the loop's ++i moves past it.
                if (n >= '0' && n <= '7') {
                    int v = 0;
                    size_t j = i + 1;
                    for (int k = 0; k < 3 && j < raw.size() && raw[j] >= '0' && raw[j] <= '7'; ++k, ++j)
                        v = v * 8 + (raw[j] - '0');
                    out.push_back(static_cast<char>(v & 0xFF));
                    i = j - 1;
                } else {
                    out.push_back(c);  // an unknown escape keeps its backslash
                }
        }
    }
    return out;
}

// The depth counts unescaped repeats of the opening byte, so "(a(b)c)" ends at the final ')'.
// Escaped pairs are copied with their backslash, are not counted, and are resolved later by
// PDFUnescapeLiteral.
std::unique_ptr<TpfPDFStringObject> TpfPDFStreamReader::ReadString() {
    SkipWhiteSpace();
    int open = ReadByte();
    if (open != '(' && open != '<')
        throw EStringReadError(pdfmsg::Fmt("Error reading PDF string (%s)", ByteText(open)));
    const char close = open == '(' ? ')' : '>';
    std::string raw;
    int depth = 1;
    for (;;) {
        // Running out of data before the matching closing byte raises an error.
        if (FPos >= FSize) throw EStringReadError(pdfmsg::Fmt("Error reading PDF string (%s)", ByteText(open)));
        char c = FData[FPos++];
        if (c == '\\') {
            // A backslash at the very end of the data is dropped, and the next pass then raises
            // for the missing close.
            if (FPos >= FSize) continue;
            char n = FData[FPos];
            if (n == '\r') {  // a line continuation is dropped with its end of line
                ++FPos;
                if (FPos < FSize && FData[FPos] == '\n') ++FPos;
            } else if (n == '\n') {
                ++FPos;
            } else {
                raw.push_back(c);
                raw.push_back(n);
                ++FPos;
            }
            continue;
        }
        if (c == static_cast<char>(open)) {
            ++depth;
        } else if (c == close) {
            if (--depth == 0) break;
        }
        raw.push_back(c);
    }
    bool hex = open == '<';
    std::string text = hex ? raw : PDFUnescapeLiteral(raw);
    // With a decryptor set, a hex string is converted to bytes first, decrypted with the current
    // object's number and generation, and stored as a literal. Empty strings are left undecrypted.
    if (FDecryptor && !text.empty()) {
        if (hex) {
            text = PDFHexToBytes(text);
            hex = false;
        }
        DecryptBytes(text, false, FObjNumber, FGeneration);
    }
    // The stored text keeps its delimiters: "<...>" with the hex flag, or "(...)" without it.
    if (hex) return std::make_unique<TpfPDFStringObject>("<" + text + ">", true);
    return std::make_unique<TpfPDFStringObject>("(" + text + ")", false);
}

std::unique_ptr<TpfPDFNameObject> TpfPDFStreamReader::ReadName() {
    SkipWhiteSpace();
    int c = PeekByte();
    if (c != '/') throw ENameReadError(pdfmsg::Fmt("Error reading PDF name string (%s)", ByteText(c)));
    // The name's text keeps the leading slash and runs to the next delimiter or white space. A
    // single white-space byte after it is also consumed.
    size_t begin = FPos++;
    while (FPos < FSize && !IsWordEnd(static_cast<unsigned char>(FData[FPos]))) ++FPos;
    auto name = std::make_unique<TpfPDFNameObject>(std::string(FData + begin, FPos - begin));
    if (FPos < FSize && IsWhiteSpace(static_cast<unsigned char>(FData[FPos]))) ++FPos;
    return name;
}

std::unique_ptr<TpfPDFArrayObject> TpfPDFStreamReader::ReadArray() {
    NestingGuard guard(FDepth, MaxNesting);
    SkipWhiteSpace();
    int c = ReadByte();
    if (c != '[') throw EArrayReadError(pdfmsg::Fmt("Error reading PDF array (%s)", ByteText(c)));
    auto array = std::make_unique<TpfPDFArrayObject>();
    for (;;) {
        SkipWhiteSpace();
        c = PeekByte();
        // Reaching the end of the data inside an array raises an error.
        if (c == EndOfData) throw EArrayReadError("Error reading PDF array ()");
        if (c == ']') break;
        TpfPDFObjectPtr item = ParseObject();
        // A nullptr from any other closing byte, such as ')' or '>', also ends the array, and the
        // ++FPos below steps over that byte, whatever it is.
        if (!item) break;
        array->Add(std::move(item));
    }
    ++FPos;  // the "]"
    return array;
}

std::unique_ptr<TpfPDFDictObject> TpfPDFStreamReader::ReadDictionary() {
    NestingGuard guard(FDepth, MaxNesting);
    SkipWhiteSpace();
    for (int i = 0; i < 2; ++i) {
        int c = ReadByte();
        if (c != '<') throw EDictionaryReadError(pdfmsg::Fmt("Error reading PDF dictionary (%s)", ByteText(c)));
    }
    auto dict = std::make_unique<TpfPDFDictObject>();
    for (;;) {
        SkipWhiteSpace();
        int c = PeekByte();
        if (c == EndOfData) throw EDictionaryReadError("Error reading PDF dictionary ()");
        if (c == '>') {
            Skip(2);
            break;
        }
        // A non-name where a key belongs raises an error from ReadName.
        std::unique_ptr<TpfPDFNameObject> key = ReadName();
        TpfPDFObjectPtr value = ParseObject();
        // A key without a value before the closing bytes, e.g. "<< /A >>", is dropped from the
        // dictionary.
        if (value) dict->AddObject(key->Value(), std::move(value));
    }
    return dict;
}

void TpfPDFStreamReader::DecryptBytes(std::string& bytes, bool stream, int32_t objNumber, uint16_t generation) {
    // FObjNumber starts at -1 until an object header has been parsed, so a negative number means
    // there is no object to derive a key from.
    if (objNumber < 0) throw EInvalidObjectNo("Invalid object number");
    if (stream) {
        FDecryptor->DecryptStream(bytes, objNumber, generation);
    } else {
        FDecryptor->DecryptString(bytes, objNumber, generation);
    }
}

// Expects the reader to sit just after the stream dictionary. A length of zero or less skips all
// white space after the keyword and returns empty data. Otherwise spaces and tabs, then one CR, LF
// or CRLF, are skipped, and the data start there.
std::string TpfPDFStreamReader::ReadStreamData(int64_t length, int32_t objNumber, uint16_t generation) {
    static const char kEnd[] = "endstream";
    const size_t endLen = sizeof kEnd - 1;
    SkipWhiteSpace();
    if (PeekBytes(6) != "stream") throw EStreamReadError("Error reading PDF stream");
    FPos += 6;
    std::string data;
    if (length <= 0) {
        SkipWhiteSpace();
    } else {
        while (FPos < FSize && (FData[FPos] == ' ' || FData[FPos] == '\t')) ++FPos;
        if (FPos < FSize && FData[FPos] == '\r') ++FPos;
        if (FPos < FSize && FData[FPos] == '\n') ++FPos;
        const size_t start = FPos;
        auto at = [&](size_t p) { return p + endLen <= FSize && std::memcmp(FData + p, kEnd, endLen) == 0; };
        // The end is clamped to the data. For example, start 1000 and length 50 give an end of
        // 1050, and the length is trusted if, after white space, the reader sits on "endstream".
        size_t end = static_cast<uint64_t>(length) > FSize - start ? FSize : start + static_cast<size_t>(length);
        Seek(static_cast<int64_t>(end));
        SkipWhiteSpace();
        if (!at(FPos)) {
            // The /Length is wrong: the data end where the nearest "endstream" begins.
            size_t found = std::string::npos;
            // Searches backward from the claimed end for the nearest keyword inside the data. Only
            // when none is found does it search forward, past the claimed end.
            for (size_t p = end; p-- > start;)
                if (at(p)) {
                    found = p;
                    break;
                }
            if (found == std::string::npos) {
                const char* hit = static_cast<const char*>(
                    end + 1 < FSize ? memmem(FData + end + 1, FSize - end - 1, kEnd, endLen) : nullptr);
                if (!hit) throw EEndStreamError("Expected PDF endstream");
                found = static_cast<size_t>(hit - FData);
            }
            end = found;
            // The end of line before the keyword belongs to the keyword, not to the data.
            if (end > start && FData[end - 1] == '\n') --end;
            // Together with the LF check above, this removes a CRLF, a lone LF or a lone CR before
            // the keyword.
            if (end > start && FData[end - 1] == '\r') --end;
        }
        data.assign(FData + start, end - start);
        FPos = end;
        // Decrypted with the object number and generation the caller passed in, not with the
        // reader's current object.
        if (FDecryptor && !data.empty()) DecryptBytes(data, true, objNumber, generation);
    }
    SkipWhiteSpace();
    // "endstream" must follow after white space. FPos ends just past it, and any "endobj" is left
    // for the caller.
    if (PeekBytes(endLen) != kEnd) throw EEndStreamError("Expected PDF endstream");
    FPos += endLen;
    return data;
}
