/*
 * Provides two byte streams and the base cipher wrapper. The memory stream keeps its own cursor
 * over a string. The file stream uses the descriptor's own position and raises
 * EkvyCrytographyError with the system error text on failure. The base wrapper handles only type 1
 * string scrambling and raises for files and streams, leaving those to overriding classes.
 */
#include "backup/kvyCrypto.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "foundation/KVY_General.h"
#include "platform/FileWrite.h"
#include "platform/HeldFile.h"

// ---------------------------------------------------------------- streams

void TkvyMemoryStream::Seek(int64_t Position) { FPosition = std::max<int64_t>(0, Position); }

// substr clips to the bytes left: with size 10, position 8 and Count 5, it returns 2 bytes and the
// position becomes 10.
std::string TkvyMemoryStream::Read(int64_t Count) {
    if (FPosition >= Size() || Count <= 0) return {};
    std::string bytes = FBytes.substr(static_cast<size_t>(FPosition), static_cast<size_t>(Count));
    FPosition += static_cast<int64_t>(bytes.size());
    return bytes;
}

// Seek allows a position past the end, so the gap is first padded with zeros: with size 4,
// position 6 and "ab", the size becomes 8 and bytes 4–5 are zero.
void TkvyMemoryStream::Write(const std::string& Bytes) {
    const size_t at = static_cast<size_t>(FPosition);
    if (FBytes.size() < at + Bytes.size()) FBytes.resize(at + Bytes.size(), '\0');
    FBytes.replace(at, Bytes.size(), Bytes);
    FPosition += static_cast<int64_t>(Bytes.size());
}

// A negative size counts as 0; the position is clamped so it never points past the new end.
void TkvyMemoryStream::SetSize(int64_t Size) {
    FBytes.resize(static_cast<size_t>(std::max<int64_t>(0, Size)), '\0');
    FPosition = std::min(FPosition, this->Size());
}

namespace {
// Reads errno, so it must follow the failing call directly.
[[noreturn]] void StreamError(const char* what) {
    throw EkvyCrytographyError(std::string(what) + ": " + std::strerror(errno));
}
}  // namespace

int64_t TkvyFileStream::Size() const {
    struct stat st {};
    if (::fstat(FFd, &st) != 0) StreamError("Cannot read the stream size");
    return st.st_size;
}

int64_t TkvyFileStream::Position() const {
    const int64_t at = SeekHeld(FFd, 0, SEEK_CUR);
    if (at < 0) StreamError("Cannot read the stream position");
    return at;
}

void TkvyFileStream::Seek(int64_t Position) {
    if (SeekHeld(FFd, Position, SEEK_SET) < 0) StreamError("Cannot seek in the stream");
}

// Reads in 64 KiB chunks until Count bytes are read or end of file; interrupted reads retry, so a
// short result means end of file.
std::string TkvyFileStream::Read(int64_t Count) {
    std::string bytes;
    char buffer[65536];
    while (Count > 0) {
        const ssize_t n = ReadHeld(FFd, buffer, static_cast<size_t>(std::min<int64_t>(Count, sizeof buffer)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) StreamError("Cannot read the stream");
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
        Count -= n;
    }
    return bytes;
}

void TkvyFileStream::Write(const std::string& Bytes) {
    if (!WriteAll(FFd, Bytes)) StreamError("Cannot write the stream");
}

// Sets errno for a negative size so the raised message carries a reason.
void TkvyFileStream::SetSize(int64_t Size) {
    if (Size < 0) errno = EINVAL;
    if (Size < 0 || !ResizeHeld(FFd, static_cast<uint64_t>(Size))) StreamError("Cannot set the stream size");
}

// ---------------------------------------------------------------- base wrapper

void TkvyCryptography::SetCryptoType(int Value) {
    // The support check is virtual: here any type below 2 passes, including 0 and negatives. The
    // type is stored only after the check.
    if (!IsCryptoTypeSupported(Value))
        throw EkvyCrytographyError("Crypto type " + std::to_string(Value) + " is not supported by this class");
    FCryptoType = Value;
}

// Type 0 passes SetCryptoType but fails here.
std::string TkvyCryptography::EncryptStr(const std::string& Data) {
    if (FCryptoType != 1) throw EkvyCrytographyError("Cryptography type not supported by this class");
    return ScrambleText(Data);
}

std::string TkvyCryptography::DecryptStr(const std::string& Data) {
    if (FCryptoType != 1) throw EkvyCrytographyError("Cryptography type not supported by this class");
    return UnscrambleText(Data);
}

void TkvyCryptography::EncryptFile(const std::string&, const std::string&) {
    throw EkvyCrytographyError("Encrypt File not supported by this class");
}

void TkvyCryptography::DecryptFile(const std::string&, const std::string&) {
    throw EkvyCrytographyError("Decrypt File not supported by this class");
}

void TkvyCryptography::EncryptStream(TkvyStream&) {
    throw EkvyCrytographyError("Encrypt to Stream not supported by this class");
}

void TkvyCryptography::DecryptStream(TkvyStream&) {
    throw EkvyCrytographyError("Decrypt from Stream not supported by this class");
}
