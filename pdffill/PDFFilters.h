#pragma once
// Stream filters: decoding (and for some filters encoding) of PDF stream data,
// plus the PNG row predictors of cross-reference streams.
// Data travel as std::string used as a byte buffer.
#include "pdffill/PDFExceptions.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TpfPDFObject;

// Raised when decoded data would grow past the decoder's size cap.
class EDecodedSizeError : public Exception {
public:
    using Exception::Exception;
};

enum TpfDecodeFilter {
    ftASCIIHexDecode,
    ftASCII85Decode,
    ftFlateDecode,
    ftRunLengthDecode,
    ftLZWDecode,
    ftCCITTFaxDecode,
    ftDCTDecode,
};

// Upper bound on the size of any decoded stream, so a small hostile stream cannot
// exhaust memory. Settable for tools and fuzzing; the default suits real forms.
std::size_t MaxDecodedSize();
void SetMaxDecodedSize(std::size_t bytes);

// What reading one document may cost in all: bytes decoded from its streams and objects
// parsed, over every stream and object stream together, so that a small file of many
// streams that each stay under the size cap cannot make the reader work for minutes or fill
// memory. Sized from the file when a document loads; going past it raises
// EPDFFileCorruptedError ("File is corrupted").
struct TpfDecodeBudget {
    std::size_t BytesLeft = SIZE_MAX;
    std::size_t ObjectsLeft = SIZE_MAX;
    // A budget for a file of FileSize bytes: decoded bytes up to 100 times the file, at least
    // 64 MB and at most 1 GB; parsed objects up to one per byte of the file, at least 2 million.
    void Reset(std::size_t FileSize);
};

// Makes a budget the one that decoding and parsing on this thread draw on, until the scope
// ends (the one before it then holds again). Without a scope nothing is counted.
class TpfDecodeBudgetScope {
public:
    explicit TpfDecodeBudgetScope(TpfDecodeBudget& Budget);
    ~TpfDecodeBudgetScope();
    TpfDecodeBudgetScope(const TpfDecodeBudgetScope&) = delete;
    TpfDecodeBudgetScope& operator=(const TpfDecodeBudgetScope&) = delete;

private:
    TpfDecodeBudget* FPrevious;
};

// Draws on the budget in force: Count parsed objects. Raises EPDFFileCorruptedError when it
// is spent.
void ChargeParsedObjects(std::size_t Count);

class TpfFilter {
public:
    virtual ~TpfFilter() = default;
    // Filters without levels ignore the level; a filter that cannot encode raises Exception.
    virtual std::string EncodeStream(const std::string& data, int level);
    virtual std::string EncodeString(const std::string& data, int level);
    virtual std::string EncodeStream(const std::string& data);
    virtual std::string EncodeString(const std::string& data);
    virtual std::string DecodeStream(const std::string& data) = 0;
    virtual std::string DecodeString(const std::string& data) = 0;
};

class TpfFlateFilter : public TpfFilter {
public:
    std::string EncodeStream(const std::string& data, int level) override;
    std::string EncodeString(const std::string& data, int level) override;
    // At zlib's default level.
    std::string EncodeStream(const std::string& data) override;
    std::string EncodeString(const std::string& data) override;
    std::string DecodeStream(const std::string& data) override;
    std::string DecodeString(const std::string& data) override;
};

class TpfAsciiHexFilter : public TpfFilter {
public:
    using TpfFilter::EncodeStream;
    using TpfFilter::EncodeString;
    std::string EncodeStream(const std::string& data) override;
    std::string EncodeString(const std::string& data) override;
    std::string DecodeStream(const std::string& data) override;
    std::string DecodeString(const std::string& data) override;
};

class TpfAscii85Filter : public TpfFilter {
public:
    using TpfFilter::EncodeStream;
    using TpfFilter::EncodeString;
    std::string EncodeStream(const std::string& data) override;
    std::string EncodeString(const std::string& data) override;
    std::string DecodeStream(const std::string& data) override;
    std::string DecodeString(const std::string& data) override;
};

class TpfRLEFilter : public TpfFilter {
public:
    using TpfFilter::EncodeStream;
    using TpfFilter::EncodeString;
    std::string EncodeStream(const std::string& data) override;
    std::string EncodeString(const std::string& data) override;
    std::string DecodeStream(const std::string& data) override;
    std::string DecodeString(const std::string& data) override;
};

class TpfLZWFilter : public TpfFilter {
public:
    // Decoding only: the writer never produces LZW streams.
    std::string DecodeStream(const std::string& data) override;
    std::string DecodeString(const std::string& data) override;
};

// "/FlateDecode" -> ftFlateDecode; "/A85" is the only abbreviation known.
TpfDecodeFilter FilterKindOfName(const std::string& name);
std::vector<TpfDecodeFilter> FilterKindsOfNames(const std::vector<std::string>& names);
// A name gives one kind, an array one kind per member (each a name); anything else raises
// EUnexpectedFilterObject with the object's kind name.
std::vector<TpfDecodeFilter> FilterKindsOf(const TpfPDFObject* filter);
// The name of an object's kind as the filter errors report it ("Array Object").
std::string PDFObjectKindName(const TpfPDFObject& object);

std::unique_ptr<TpfFilter> CreateFilter(TpfDecodeFilter kind);

std::string DecodeStreamByKind(int kind, const std::string& data);
std::string DecodeStringByKind(int kind, const std::string& data);
// Applies the filters in order; DCTDecode members are skipped.
std::string DecodeStreamWithFilters(const std::string& data, const std::vector<TpfDecodeFilter>& kinds);
// The data decoded by a stream's /Filter value (a name or an array of names, already
// resolved); nothing as filter gives a copy of the data.
std::string DecodeStreamWithFilter(const std::string& data, const TpfPDFObject* filter);

std::string DecodePNGPredictor(const std::string& data, int columns);
