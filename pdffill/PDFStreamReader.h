#pragma once
// The lexer and parser: turns the bytes of a PDF file, or of a decoded object stream, into
// objects. The bytes are held in memory; the reader works by position with look-ahead.
#include "pdffill/PDFCrypt.h"
#include "pdffill/PDFObjects.h"

#include <cstdint>
#include <memory>
#include <string>

enum TpfPDFVersion : uint8_t { pvPDF10, pvPDF11, pvPDF12, pvPDF13, pvPDF14, pvPDF15, pvPDF16 };

// A read-only byte stream over a source given at creation (none: EInvalidStream).
class TpfReadOnlyFilter {
public:
    static constexpr int EndOfData = -1;

    explicit TpfReadOnlyFilter(std::shared_ptr<const std::string> source);
    virtual ~TpfReadOnlyFilter() = default;

    int64_t Size() const { return static_cast<int64_t>(FSize); }
    int64_t Position() const { return static_cast<int64_t>(FPos); }
    // Moves to an offset (clamped to the data); -1 does not move and returns -1.
    int64_t Seek(int64_t offset);
    // Writing is refused: "A write-only filter cannot read" (the class library's text).
    void Write(const std::string& bytes);

    int ReadByte() { return FPos < FSize ? static_cast<unsigned char>(FData[FPos++]) : EndOfData; }
    // The next byte without consuming it; EndOfData (and the end-of-data flag) at the end.
    int PeekByte() {
        if (FPos >= FSize) {
            FEndOfData = true;
            return EndOfData;
        }
        if (FPos + 1 >= FSize) FEndOfData = true;
        return static_cast<unsigned char>(FData[FPos]);
    }
    void StepBack() {
        if (FPos > 0) --FPos;
    }
    std::string PeekBytes(size_t n) const;
    std::string ReadBytes(size_t n);
    void Skip(size_t n) { FPos = FPos + n > FSize ? FSize : FPos + n; }
    bool AtEnd() const { return FPos >= FSize; }
    bool EndOfDataFlag() const { return FEndOfData; }

protected:
    std::shared_ptr<const std::string> FSource;
    const char* FData = nullptr;
    size_t FSize = 0;
    size_t FPos = 0;
    bool FEndOfData = false;
};

class TpfRandomAccessFilter : public TpfReadOnlyFilter {
public:
    using TpfReadOnlyFilter::TpfReadOnlyFilter;
};

class TpfPDFStreamReader : public TpfRandomAccessFilter {
public:
    TpfPDFStreamReader(std::shared_ptr<const std::string> source, int32_t docNumber);

    int32_t DocNumber() const { return FDocNumber; }
    // Not owned; strings and stream data are decrypted as they are read once it is set.
    void SetDecryptor(TpfPDFCryptor* decryptor) { FDecryptor = decryptor; }
    TpfPDFCryptor* Decryptor() const { return FDecryptor; }
    // The object being parsed (set by each object header); -1 when none.
    int32_t CurrentObjNumber() const { return FObjNumber; }
    uint16_t CurrentGeneration() const { return FGeneration; }
    void SetCurrentObject(int32_t objNumber, uint16_t generation) {
        FObjNumber = objNumber;
        FGeneration = generation;
    }

    // "%PDF-1." and a minor version 0 to 6.
    TpfPDFVersion ReadHeader();
    // The offset after the last "startxref" of the data.
    int64_t FindStartXRef();
    // From the current position: the first "trailer" and its dictionary.
    std::unique_ptr<TpfPDFDictObject> ReadTrailer();
    // One object, or nullptr at the end of an enclosing array or dictionary (or of the data).
    TpfPDFObjectPtr ParseObject();
    // The data of a stream whose dictionary was just parsed.
    std::string ReadStreamData(int64_t length, int32_t objNumber, uint16_t generation);

    void SkipWhiteSpace();
    std::string ReadToken();
    std::string PeekToken();
    std::unique_ptr<TpfPDFStringObject> ReadString();
    std::unique_ptr<TpfPDFNameObject> ReadName();
    std::unique_ptr<TpfPDFArrayObject> ReadArray();
    std::unique_ptr<TpfPDFDictObject> ReadDictionary();

    static bool IsWhiteSpace(int c) { return c == 0 || c == 9 || c == 10 || c == 13 || c == 32; }
    static bool IsTokenEnd(int c) {
        return IsWhiteSpace(c) || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' || c == ']';
    }
    static bool IsWordEnd(int c) { return c != 0 && IsTokenEnd(c); }

    // Objects nested deeper than this are refused instead of exhausting the stack.
    static constexpr int MaxNesting = 200;

private:
    TpfPDFObjectPtr ParseNumberOrReference();
    TpfPDFObjectPtr NumberFromToken(const std::string& token);
    void DecryptBytes(std::string& bytes, bool stream, int32_t objNumber, uint16_t generation);

    int32_t FDocNumber;
    TpfPDFCryptor* FDecryptor = nullptr;
    int32_t FObjNumber = -1;
    uint16_t FGeneration = 0;
    int FDepth = 0;
};

// Resolves the escapes of a literal string's collected bytes.
std::string PDFUnescapeLiteral(const std::string& raw);
