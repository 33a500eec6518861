#pragma once
// The cipher wrapper of the maintenance code. Crypto types: 1 = the suite's text scrambling
// (strings only, foundation/KVY_General.h); 2 = Blowfish (strings, files and streams, in
// TkvyCryptography_AS). Type 0 is accepted but serves no operation.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Exceptions.h"

class EkvyCrytographyError : public Exception {
public:
    using Exception::Exception;
};

// A seekable byte stream that a cipher reads whole and writes back from its start.
class TkvyStream {
public:
    virtual ~TkvyStream() = default;
    virtual int64_t Size() const = 0;
    virtual int64_t Position() const = 0;
    virtual void Seek(int64_t Position) = 0;
    // Reads up to Count bytes at the position and moves past them; answers the bytes read.
    virtual std::string Read(int64_t Count) = 0;
    virtual void Write(const std::string& Bytes) = 0;
    // Cuts (or extends with zeros) the stream to Size bytes.
    virtual void SetSize(int64_t Size) = 0;
};

// A stream in memory.
class TkvyMemoryStream : public TkvyStream {
public:
    explicit TkvyMemoryStream(std::string Bytes = "") : FBytes(std::move(Bytes)) {}
    int64_t Size() const override { return static_cast<int64_t>(FBytes.size()); }
    int64_t Position() const override { return FPosition; }
    void Seek(int64_t Position) override;
    std::string Read(int64_t Count) override;
    void Write(const std::string& Bytes) override;
    void SetSize(int64_t Size) override;
    const std::string& Bytes() const { return FBytes; }

private:
    std::string FBytes;
    int64_t FPosition = 0;
};

// A stream over an open file (not owned; the caller closes the descriptor).
class TkvyFileStream : public TkvyStream {
public:
    explicit TkvyFileStream(int Fd) : FFd(Fd) {}
    int64_t Size() const override;
    int64_t Position() const override;
    void Seek(int64_t Position) override;
    std::string Read(int64_t Count) override;
    void Write(const std::string& Bytes) override;
    void SetSize(int64_t Size) override;

private:
    int FFd;
};

class TkvyCryptography {
public:
    TkvyCryptography() = default;
    virtual ~TkvyCryptography() = default;
    TkvyCryptography(const TkvyCryptography&) = delete;
    TkvyCryptography& operator=(const TkvyCryptography&) = delete;

    // A new Blowfish-capable wrapper (TkvyCryptography_AS).
    static std::unique_ptr<TkvyCryptography> CreateCryptographer();

    virtual bool IsCryptoTypeSupported(int CryptoType) const { return CryptoType < 2; }
    int CryptoType() const { return FCryptoType; }
    // Raises "Crypto type %d is not supported by this class".
    virtual void SetCryptoType(int Value);
    const std::string& Key() const { return FKey; }
    virtual void SetKey(const std::string& Value) { FKey = Value; }
    const std::string& PrivateKey() const { return FPrivateKey; }
    virtual void SetPrivateKey(const std::string& Value) { FPrivateKey = Value; }
    // Keys are given as hexadecimal text (the default) or as their own bytes.
    bool HexKeys() const { return FHexKeys; }
    void SetHexKeys(bool Value) { FHexKeys = Value; }

    // Type 1 scrambles / unscrambles; any other type raises "Cryptography type not
    // supported by this class".
    virtual std::string EncryptStr(const std::string& Data);
    virtual std::string DecryptStr(const std::string& Data);
    // Raise "Encrypt File not supported by this class" / "Decrypt File not supported by this class".
    virtual void EncryptFile(const std::string& FileName, const std::string& DestFileName);
    virtual void DecryptFile(const std::string& FileName, const std::string& DestFileName);
    // Raise "Encrypt to Stream not supported by this class" / "Decrypt from Stream not
    // supported by this class".
    virtual void EncryptStream(TkvyStream& Stream);
    virtual void DecryptStream(TkvyStream& Stream);

protected:
    int FCryptoType = 0;
    std::string FKey;
    std::string FPrivateKey;
    bool FHexKeys = true;
};
