#include "backup/kvyZipArchive.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <gcrypt.h>
#include <zip.h>
#include <zlib.h>
#include <libdeflate.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <memory>
#include <set>
#include <system_error>

#include "foundation/KVY_General.h"
#include "platform/AgencyFiles.h"
#include "platform/PathText.h"
#include "platform/Paths.h"
#include "platform/SharedFile.h"
#include "platform/FileWrite.h"
#include "platform/HeldFile.h"
#include "platform/SystemInfo.h"

namespace {

std::string ZipErrorText(zip_t* Zip) { return zip_strerror(Zip); }

struct TFolderEntry {
    std::string Name;  // relative, '/' separators
    std::string Path;  // full path on disk
    bool Folder = false;
};

// Files and folders under Base, parents before their contents, in name order.
void ListFolder(const std::string& Base, const std::string& Folder, const std::string& Prefix,
                std::vector<TFolderEntry>* Entries, std::vector<std::string>* Links) {
    std::vector<TAgencyEntry> items;
    if (!SafeListFolder(Folder, &items, nullptr))
        throw EZipArchiveError("Cannot read the folder " + Folder + ": " + std::strerror(errno));
    for (const TAgencyEntry& item : items) {
        const std::string name = Prefix + item.Name;
        const std::string path = JoinPath(Folder, item.Name);
        if (S_ISLNK(item.Stat.st_mode)) {  // never followed, to a file or a folder
            if (Links) Links->push_back(name);
            continue;
        }
        if (item.IsFolder()) {
            Entries->push_back({name, path, true});
            ListFolder(Base, path, name + "/", Entries, Links);
        } else if (item.IsFile()) {
            Entries->push_back({name, path, false});
        }
    }
}

struct TZipHandle {
    zip_t* Zip = nullptr;
    ~TZipHandle() {
        if (Zip) zip_discard(Zip);
    }
};

// The 22-byte end record of an archive without entries (libzip removes such a file instead
// of writing it).
void WriteEmptyArchive(const std::string& FileName) {
    std::string record("PK\x05\x06", 4);
    record.append(18, '\0');
    TFileReplacement out(FileName);
    if (!out.IsOpen() || !out.Write(record) || !out.Commit())
        throw EZipArchiveError("Cannot write the archive " + FileName + ": " + std::strerror(errno));
}

// The archive libzip writes, as a source over a file this code makes: a temporary file beside
// the archive, created and then renamed into place through the agency-file layer
// (TFileReplacement), so no link on the way to the archive is followed, however late it was put
// there. libzip only writes through it: the archive is always made anew.
class TArchiveSink {
public:
    explicit TArchiveSink(std::string Path) : FPath(std::move(Path)) { zip_error_init(&FError); }
    ~TArchiveSink() { zip_error_fini(&FError); }

    static zip_int64_t Callback(void* State, void* Data, zip_uint64_t Length, zip_source_cmd_t Command) {
        return static_cast<TArchiveSink*>(State)->Run(Data, Length, Command);
    }

private:
    zip_int64_t Fail(int ZipError, int SystemError) {
        zip_error_set(&FError, ZipError, SystemError);
        return -1;
    }

    zip_int64_t Run(void* Data, zip_uint64_t Length, zip_source_cmd_t Command) {
        switch (Command) {
            case ZIP_SOURCE_SUPPORTS:
                return ZIP_SOURCE_SUPPORTS_READABLE | ZIP_SOURCE_SUPPORTS_SEEKABLE | ZIP_SOURCE_SUPPORTS_WRITABLE;
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&FError, Data, Length);
            case ZIP_SOURCE_FREE:
                delete this;
                return 0;
            case ZIP_SOURCE_STAT:  // no earlier archive is read: a new one is written
            case ZIP_SOURCE_OPEN:
                return Fail(ZIP_ER_READ, ENOENT);  // what libzip takes for a missing archive
            case ZIP_SOURCE_CLOSE:
                return 0;
            case ZIP_SOURCE_READ:
            case ZIP_SOURCE_SEEK:
            case ZIP_SOURCE_TELL:
                return Fail(ZIP_ER_INVAL, 0);
            case ZIP_SOURCE_BEGIN_WRITE:
                FOut = std::make_unique<TFileReplacement>(FPath);
                if (!FOut->IsOpen()) {
                    const int e = errno;
                    FOut.reset();
                    return Fail(ZIP_ER_TMPOPEN, e);
                }
                return 0;
            case ZIP_SOURCE_WRITE:
                if (!FOut || !WriteAll(FOut->Fd(), static_cast<const char*>(Data), Length))
                    return Fail(ZIP_ER_WRITE, errno);
                return static_cast<zip_int64_t>(Length);
            case ZIP_SOURCE_SEEK_WRITE: {
                auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, Data, Length, &FError);
                if (!args) return -1;
                if (!FOut || SeekHeld(FOut->Fd(), args->offset, args->whence) < 0) return Fail(ZIP_ER_SEEK, errno);
                return 0;
            }
            case ZIP_SOURCE_TELL_WRITE: {
                const int64_t at = FOut ? SeekHeld(FOut->Fd(), 0, SEEK_CUR) : -1;
                if (at < 0) return Fail(ZIP_ER_TELL, errno);
                return static_cast<zip_int64_t>(at);
            }
            case ZIP_SOURCE_COMMIT_WRITE: {
                const bool made = FOut && FOut->Commit();
                const int e = errno;
                FOut.reset();
                return made ? 0 : Fail(ZIP_ER_RENAME, e);
            }
            case ZIP_SOURCE_ROLLBACK_WRITE:
                FOut.reset();  // the temporary file goes
                return 0;
            case ZIP_SOURCE_REMOVE:
                if (!SafeRemoveFile(FPath, nullptr)) return Fail(ZIP_ER_REMOVE, errno);
                return 0;
            default:
                return Fail(ZIP_ER_OPNOTSUPP, 0);
        }
    }

    std::string FPath;
    zip_error_t FError;
    std::unique_ptr<TFileReplacement> FOut;
};

// Files up to this size are deflated whole in memory by libdeflate, which packs tighter than
// zlib in a fraction of its time; a larger file (no agency table comes near it) is deflated by
// libzip as it streams, so memory stays bounded whatever the folder holds.
constexpr uint64_t kWholeFileDeflateLimit = 128ull << 20;

// One deflater for all the files of an archive (it keeps its tables between files), with the
// buffer each file is read into, kept from file to file so its pages are faulted in once.
struct TDeflater {
    explicit TDeflater(int Level) : Compressor(libdeflate_alloc_compressor(std::clamp(Level, 1, 12))) {}
    ~TDeflater() {
        if (Compressor) libdeflate_free_compressor(Compressor);
    }
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;
    // A buffer of at least Size bytes, its content left as it is.
    char* Input(size_t Size) {
        if (Size > InputSize) {
            InputBuffer = std::make_unique_for_overwrite<char[]>(Size);
            InputSize = Size;
        }
        return InputBuffer.get();
    }
    libdeflate_compressor* Compressor;
    std::unique_ptr<char[]> InputBuffer;
    size_t InputSize = 0;
};

// A file to be archived, as a source that libzip reads from a descriptor the agency-file layer
// opened: a regular file reached without a link, opened only when libzip comes to it (a folder
// of many files never holds them all open). A file within kWholeFileDeflateLimit is handed over
// already deflated: its state then says so (method, both sizes and the CRC), and libzip only
// enciphers what it reads. It is deflated when libzip first asks for its state and its
// deflated bytes are let go once libzip has read them.
class TEntrySource {
public:
    TEntrySource(std::string Path, std::shared_ptr<TDeflater> Deflater)
        : FPath(std::move(Path)), FDeflater(std::move(Deflater)) {
        zip_error_init(&FError);
    }
    ~TEntrySource() { zip_error_fini(&FError); }

    static zip_int64_t Callback(void* State, void* Data, zip_uint64_t Length, zip_source_cmd_t Command) {
        return static_cast<TEntrySource*>(State)->Run(Data, Length, Command);
    }

private:
    zip_int64_t Fail(int ZipError, int SystemError) {
        zip_error_set(&FError, ZipError, SystemError);
        return -1;
    }
    // The file's state, opening it for the look when it is not open.
    bool Stat(struct stat* St) {
        if (FFd.Valid()) return ::fstat(FFd.Get(), St) == 0;
        TOwnedFd fd(SafeOpenFile(FPath, kOpenRead, nullptr));
        return fd.Valid() && ::fstat(fd.Get(), St) == 0;
    }

    // Reads the whole file and deflates it into FDeflated; false (errno set) when it cannot be
    // read. A file that is empty or above the limit is left to libzip (FWhole stays false).
    bool Deflate() {
        TOwnedFd fd(SafeOpenFile(FPath, kOpenRead, nullptr));
        struct stat file {};
        if (!fd.Valid() || ::fstat(fd.Get(), &file) != 0) return false;
        FMtime = file.st_mtime;
        FDecided = true;
        if (file.st_size <= 0 || static_cast<uint64_t>(file.st_size) > kWholeFileDeflateLimit) return true;
        // Neither buffer is cleared first: both are written before they are read.
        const auto size = static_cast<size_t>(file.st_size);
        char* const data = FDeflater->Input(size);
        size_t got = 0;
        while (got < size) {
            const ssize_t n = ReadHeld(fd.Get(), data + got, size - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;  // shorter than its state said: what is there is archived
            got += static_cast<size_t>(n);
        }
        if (got == 0) return true;
        const size_t bound = libdeflate_deflate_compress_bound(FDeflater->Compressor, got);
        FDeflated = std::make_unique_for_overwrite<char[]>(bound);
        const size_t made = libdeflate_deflate_compress(FDeflater->Compressor, data, got, FDeflated.get(), bound);
        if (made == 0) {
            errno = ENOMEM;
            return false;
        }
        FCompSize = made;
        FSize = got;
        FCrc = static_cast<uint32_t>(libdeflate_crc32(0, data, got));
        FWhole = true;
        return true;
    }

    zip_int64_t Run(void* Data, zip_uint64_t Length, zip_source_cmd_t Command) {
        switch (Command) {
            case ZIP_SOURCE_SUPPORTS:
                return ZIP_SOURCE_SUPPORTS_SEEKABLE | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_GET_FILE_ATTRIBUTES);
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&FError, Data, Length);
            case ZIP_SOURCE_FREE:
                delete this;
                return 0;
            case ZIP_SOURCE_OPEN:
                if (!FDecided && !Deflate()) return Fail(ZIP_ER_READ, errno);
                if (FWhole) {
                    // Read a second time (libzip does not, but may): deflated again.
                    if (!FDeflated && (!Deflate() || !FDeflated)) return Fail(ZIP_ER_READ, EIO);
                    FAt = 0;
                    return 0;
                }
                FFd = TOwnedFd(SafeOpenFile(FPath, kOpenRead, nullptr));
                return FFd.Valid() ? 0 : Fail(ZIP_ER_OPEN, errno);
            case ZIP_SOURCE_CLOSE:
                FFd.Reset();
                // Read: the deflated bytes are not needed again.
                FDeflated.reset();
                return 0;
            case ZIP_SOURCE_READ: {
                if (FWhole) {
                    if (!FDeflated) return Fail(ZIP_ER_READ, EBADF);
                    const size_t n = static_cast<size_t>(std::min<uint64_t>(Length, FCompSize - FAt));
                    std::memcpy(Data, FDeflated.get() + FAt, n);
                    FAt += n;
                    return static_cast<zip_int64_t>(n);
                }
                ssize_t n;
                do {
                    n = ReadHeld(FFd.Get(), Data, Length);
                } while (n < 0 && errno == EINTR);
                return n < 0 ? Fail(ZIP_ER_READ, errno) : static_cast<zip_int64_t>(n);
            }
            case ZIP_SOURCE_SEEK: {
                if (FWhole) {
                    const zip_int64_t at = zip_source_seek_compute_offset(FAt, FCompSize, Data, Length, &FError);
                    if (at < 0) return -1;
                    FAt = static_cast<size_t>(at);
                    return 0;
                }
                auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, Data, Length, &FError);
                if (!args) return -1;
                if (SeekHeld(FFd.Get(), args->offset, args->whence) < 0) return Fail(ZIP_ER_SEEK, errno);
                return 0;
            }
            case ZIP_SOURCE_TELL: {
                if (FWhole) return static_cast<zip_int64_t>(FAt);
                const int64_t at = SeekHeld(FFd.Get(), 0, SEEK_CUR);
                return at < 0 ? Fail(ZIP_ER_TELL, errno) : static_cast<zip_int64_t>(at);
            }
            case ZIP_SOURCE_STAT: {
                auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, Data, Length, &FError);
                if (!st) return -1;
                if (!FDecided && !Deflate()) return Fail(ZIP_ER_READ, errno);
                zip_stat_init(st);
                if (FWhole) {
                    st->size = FSize;
                    st->comp_size = FCompSize;
                    st->comp_method = ZIP_CM_DEFLATE;
                    st->crc = FCrc;
                    st->mtime = FMtime;
                    st->valid |=
                        ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME;
                    return sizeof(zip_stat_t);
                }
                struct stat file {};
                if (!Stat(&file)) return Fail(ZIP_ER_READ, errno);
                st->size = static_cast<zip_uint64_t>(file.st_size);
                st->mtime = file.st_mtime;
                st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
                auto* attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, Data, Length, &FError);
                if (!attributes) return -1;
                struct stat file {};
                if (!Stat(&file)) return Fail(ZIP_ER_READ, errno);
                // The file's mode, as a Unix archiver keeps it, with the read-only flag of DOS.
                attributes->valid |= ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES;
                attributes->host_system = ZIP_OPSYS_UNIX;
                attributes->external_file_attributes =
                    (static_cast<zip_uint32_t>(file.st_mode) << 16) | ((file.st_mode & S_IWUSR) ? 0 : 1);
                return 0;
            }
            default:
                return Fail(ZIP_ER_OPNOTSUPP, 0);
        }
    }
    std::string FPath;
    std::shared_ptr<TDeflater> FDeflater;
    zip_error_t FError;
    TOwnedFd FFd;
    bool FDecided = false;              // Deflate ran: FWhole tells which way the file goes
    bool FWhole = false;                // handed over deflated
    std::unique_ptr<char[]> FDeflated;  // FCompSize bytes, while libzip reads them
    size_t FAt = 0;
    uint64_t FSize = 0, FCompSize = 0;
    uint32_t FCrc = 0;
    time_t FMtime = 0;
};

// Opens a new archive that libzip writes through a TArchiveSink.
zip_t* OpenArchiveForWriting(const std::string& FileName, std::string* Why) {
    zip_error_t error;
    zip_error_init(&error);
    auto* sink = new TArchiveSink(FileName);
    zip_source_t* source = zip_source_function_create(TArchiveSink::Callback, sink, &error);
    if (!source) delete sink;
    zip_t* zip = source ? zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
    if (!zip) {
        *Why = zip_error_strerror(&error);
        if (source) zip_source_free(source);  // frees the sink too
    }
    zip_error_fini(&error);
    return zip;
}

bool IsAes(const zip_stat_t& St) {
    return (St.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
           (St.encryption_method == ZIP_EM_AES_128 || St.encryption_method == ZIP_EM_AES_192 ||
            St.encryption_method == ZIP_EM_AES_256);
}

// Reads exactly Count bytes; false at a short read.
bool ReadExactly(zip_file_t* File, unsigned char* Data, size_t Count) {
    while (Count > 0) {
        const zip_int64_t n = zip_fread(File, Data, Count);
        if (n <= 0) return false;
        Data += n;
        Count -= static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly Count bytes at Offset of Fd; false (errno set, or 0 at the file's end) when
// it cannot.
bool ReadAt(int Fd, uint64_t Offset, void* Data, size_t Count) {
    auto* at = static_cast<unsigned char*>(Data);
    while (Count > 0) {
        const ssize_t n = ReadHeldAt(Fd, at, Count, Offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = 0;
            return false;
        }
        at += n;
        Offset += static_cast<uint64_t>(n);
        Count -= static_cast<size_t>(n);
    }
    return true;
}

size_t AesKeyLength(const zip_stat_t& St) {
    return St.encryption_method == ZIP_EM_AES_128 ? 16 : St.encryption_method == ZIP_EM_AES_192 ? 24 : 32;
}

// Derives the cipher key, the MAC key and the two-byte password verifier (in that order, into
// Keys) from the password and an AES entry's salt.
bool DeriveAesKeys(const std::string& Password, const unsigned char* Salt, size_t KeyLength,
                   std::vector<unsigned char>& Keys) {
    EnsureGcryptInitialized();
    Keys.assign(2 * KeyLength + 2, 0);
    return gcry_kdf_derive(Password.data(), Password.size(), GCRY_KDF_PBKDF2, GCRY_MD_SHA1, Salt, KeyLength / 2, 1000,
                           Keys.size(), Keys.data()) == 0;
}

// Reads the salt and the two-byte password verifier at the head of an AES entry's raw data,
// derives the keys from the password into Keys and compares the verifier.
bool AesPasswordVerifies(zip_file_t* File, size_t KeyLength, const std::string& Password,
                         std::vector<unsigned char>& Keys) {
    unsigned char head[16 + 2];
    const size_t saltLength = KeyLength / 2;
    return ReadExactly(File, head, saltLength + 2) && DeriveAesKeys(Password, head, KeyLength, Keys) &&
           std::memcmp(head + saltLength, Keys.data() + 2 * KeyLength, 2) == 0;
}

// The raw bytes of an AES entry: salt, password verifier, enciphered data, authentication code.
constexpr size_t kAesCodeLength = 10;
// Enciphered data are read in pieces of this size (whole cipher blocks) ...
constexpr size_t kReadPiece = 1 << 18;
// ... and inflated into pieces of this size, each written at once. A quarter of a megabyte
// stays in the processor's cache from the inflating to the copy into the file, where a
// megabyte (or a whole entry) has to come back from memory: a restore takes a fifth less
// processor time than with pieces of a megabyte, and less than with smaller ones.
constexpr size_t kInflatePiece = 1 << 18;

// An extracted file's pages are sent to disk every this many bytes.
constexpr uint64_t kWritebackPiece = 8u << 20;

// Who takes an entry's data as they are read: false stops the reading.
using TEntrySink = std::function<bool(const char*, size_t)>;

enum class TEntryRead {
    Read,     // authentic, and (with a sink) whole and handed over
    Damaged,  // not authentic with this password, or its data do not unpack
    Stopped,  // the sink refused
};

// The buffers one reading uses, kept across the entries of an archive.
struct TReadBuffers {
    std::vector<unsigned char> In, Pad;
    std::vector<char> Out;
};

// Deciphers Size bytes of AES-CTR data in place (WinZip's form: a little-endian block counter
// from 1), whose first byte starts the counter's block FirstBlock. The pad for a whole piece
// is enciphered in one call, which keeps the cipher's parallel paths busy.
bool AesCtrDecipher(gcry_cipher_hd_t Cipher, uint64_t FirstBlock, unsigned char* Data, size_t Size,
                    std::vector<unsigned char>& Pad) {
    const size_t blocks = (Size + 15) / 16;
    Pad.resize(blocks * 16);
    for (size_t b = 0; b < blocks; ++b) {
        const uint64_t counter = FirstBlock + b;
        unsigned char* block = &Pad[b * 16];
        for (int i = 0; i < 8; ++i) block[i] = static_cast<unsigned char>(counter >> (8 * i));
        std::memset(block + 8, 0, 8);
    }
    if (gcry_cipher_encrypt(Cipher, Pad.data(), Pad.size(), nullptr, 0) != 0) return false;
    size_t i = 0;
    for (; i + 8 <= Size; i += 8) {
        uint64_t d, p;
        std::memcpy(&d, Data + i, 8);
        std::memcpy(&p, Pad.data() + i, 8);
        d ^= p;
        std::memcpy(Data + i, &d, 8);
    }
    for (; i < Size; ++i) Data[i] ^= Pad[i];
    return true;
}

struct TMacHandle {
    gcry_mac_hd_t Mac = nullptr;
    ~TMacHandle() {
        if (Mac) gcry_mac_close(Mac);
    }
};
struct TCipherHandle {
    gcry_cipher_hd_t Cipher = nullptr;
    ~TCipherHandle() {
        if (Cipher) gcry_cipher_close(Cipher);
    }
};
struct TDigestHandle {
    gcry_md_hd_t Digest = nullptr;
    ~TDigestHandle() {
        if (Digest) gcry_md_close(Digest);
    }
};
struct TInflater {
    z_stream Stream{};
    bool Open = false;
    ~TInflater() {
        if (Open) inflateEnd(&Stream);
    }
};

// Reads the AES entry St whose raw bytes start at Offset of the archive Fd in one pass: the
// authentication code is computed over the enciphered data as they are read and compared at
// the end. Without a Sink that is all (the password check: a wrong password or damaged data
// fail it). With one, the data are also deciphered, inflated (or taken as they are when
// stored), checked against the entry's size and, for the AES form that keeps one, its CRC,
// and handed to Sink as they come: nothing Sink got is authentic before this answers Read, so
// the caller keeps it where it replaces nothing until then. *Why says what failed.
TEntryRead ReadAesEntry(int Fd, uint64_t Offset, const zip_stat_t& St, const std::string& Password,
                        const TEntrySink* Sink, TReadBuffers& Buffers, std::string* Why) {
    const size_t keyLength = AesKeyLength(St);
    const size_t headLength = keyLength / 2 + 2;
    const auto damaged = [Why](const std::string& What) {
        *Why = What;
        return TEntryRead::Damaged;
    };
    const std::string noFit = "the entry is damaged or the password does not fit";
    if (!(St.valid & ZIP_STAT_COMP_SIZE) || St.comp_size < headLength + kAesCodeLength)
        return damaged("the entry is too short for its cipher");
    const bool stored = (St.valid & ZIP_STAT_COMP_METHOD) && St.comp_method == ZIP_CM_STORE;
    if (Sink && !stored && !((St.valid & ZIP_STAT_COMP_METHOD) && St.comp_method == ZIP_CM_DEFLATE))
        return damaged("the entry is compressed with a method this program cannot unpack");
    unsigned char head[16 + 2];
    if (!ReadAt(Fd, Offset, head, headLength)) return damaged("its data end early");
    std::vector<unsigned char> keys;
    if (!DeriveAesKeys(Password, head, keyLength, keys) ||
        std::memcmp(head + headLength - 2, keys.data() + 2 * keyLength, 2) != 0)
        return damaged(noFit);
    TMacHandle mac;
    if (gcry_mac_open(&mac.Mac, GCRY_MAC_HMAC_SHA1, 0, nullptr) != 0 ||
        gcry_mac_setkey(mac.Mac, keys.data() + keyLength, keyLength) != 0)
        return damaged("its authentication code cannot be computed");
    TCipherHandle cipher;
    TInflater inflater;
    // The CRC of what was unpacked, where the entry keeps one (AE-1; the other form stores 0).
    const bool checkCrc = (St.valid & ZIP_STAT_CRC) && St.crc != 0;
    TDigestHandle crc;
    if (Sink && checkCrc && gcry_md_open(&crc.Digest, GCRY_MD_CRC32, 0) != 0)
        return damaged("its CRC cannot be computed");
    if (Sink) {
        const int algorithm = keyLength == 16   ? GCRY_CIPHER_AES128
                              : keyLength == 24 ? GCRY_CIPHER_AES192
                                                : GCRY_CIPHER_AES256;
        if (gcry_cipher_open(&cipher.Cipher, algorithm, GCRY_CIPHER_MODE_ECB, 0) != 0 ||
            gcry_cipher_setkey(cipher.Cipher, keys.data(), keyLength) != 0)
            return damaged("its cipher cannot be set up");
        if (!stored) {
            if (inflateInit2(&inflater.Stream, -MAX_WBITS) != Z_OK) return damaged("it cannot be inflated");
            inflater.Open = true;
        }
    }
    const uint64_t dataLength = St.comp_size - headLength - kAesCodeLength;
    const uint64_t expected = (St.valid & ZIP_STAT_SIZE) ? St.size : UINT64_MAX;
    Buffers.In.resize(static_cast<size_t>(std::min<uint64_t>(kReadPiece, std::max<uint64_t>(dataLength, 1))));
    if (Sink && !stored) Buffers.Out.resize(kInflatePiece);
    uint64_t done = 0, total = 0;
    bool ended = stored;
    const auto hand = [&](const char* Data, size_t Size) {
        total += Size;
        if (total > expected) return false;
        if (crc.Digest) gcry_md_write(crc.Digest, Data, Size);
        return (*Sink)(Data, Size);
    };
    while (done < dataLength) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(dataLength - done, Buffers.In.size()));
        unsigned char* in = Buffers.In.data();
        if (!ReadAt(Fd, Offset + headLength + done, in, piece)) return damaged("its data end early");
        if (gcry_mac_write(mac.Mac, in, piece) != 0) return damaged("its authentication code cannot be computed");
        const uint64_t firstBlock = done / 16 + 1;
        done += piece;
        if (!Sink) continue;
        if (!AesCtrDecipher(cipher.Cipher, firstBlock, in, piece, Buffers.Pad))
            return damaged("it cannot be deciphered");
        if (stored) {
            if (!hand(reinterpret_cast<const char*>(in), piece)) {
                if (total > expected) return damaged("the entry holds more data than its header says");
                return TEntryRead::Stopped;
            }
            continue;
        }
        if (ended) return damaged("the entry holds data after its compressed end");
        z_stream& z = inflater.Stream;
        z.next_in = in;
        z.avail_in = static_cast<uInt>(piece);
        do {
            z.next_out = reinterpret_cast<Bytef*>(Buffers.Out.data());
            z.avail_out = static_cast<uInt>(Buffers.Out.size());
            const int result = inflate(&z, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                return damaged(std::string("its compressed data are damaged") +
                               (z.msg ? std::string(" (") + z.msg + ")" : ""));
            const size_t made = Buffers.Out.size() - z.avail_out;
            if (made > 0 && !hand(Buffers.Out.data(), made)) {
                if (total > expected) return damaged("the entry holds more data than its header says");
                return TEntryRead::Stopped;
            }
            if (result == Z_STREAM_END) {
                ended = true;
                if (z.avail_in > 0) return damaged("the entry holds data after its compressed end");
                break;
            }
            if (result == Z_BUF_ERROR && z.avail_in > 0 && made == 0) return damaged("its compressed data are damaged");
        } while (z.avail_in > 0 || z.avail_out == 0);
    }
    unsigned char code[kAesCodeLength], digest[20];
    size_t digestLength = sizeof digest;
    if (!ReadAt(Fd, Offset + headLength + dataLength, code, sizeof code)) return damaged("its data end early");
    if (gcry_mac_read(mac.Mac, digest, &digestLength) != 0 || std::memcmp(digest, code, sizeof code) != 0)
        return damaged(noFit);
    if (!Sink) return TEntryRead::Read;
    if (!ended) return damaged("its compressed data end early");
    if (expected != UINT64_MAX && total != expected) return damaged("the entry holds less data than its header says");
    if (crc.Digest) {
        const unsigned char* sum = gcry_md_read(crc.Digest, GCRY_MD_CRC32);
        const uint32_t computed = (static_cast<uint32_t>(sum[0]) << 24) | (static_cast<uint32_t>(sum[1]) << 16) |
                                  (static_cast<uint32_t>(sum[2]) << 8) | sum[3];
        if (computed != St.crc) return damaged("its CRC does not match");
    }
    return TEntryRead::Read;
}

// The names of an archive as its central directory and as each entry's own header give
// them, read straight from the file (libzip and other tools trust the directory alone), and
// where each entry's raw data begin.
struct TRawEntry {
    std::string CentralName;
    std::string LocalName;
    bool CentralEncrypted = false;
    bool LocalEncrypted = false;
    uint64_t DataOffset = 0;
};

uint32_t Le(const unsigned char* P, int Bytes) {
    uint32_t v = 0;
    for (int i = Bytes - 1; i >= 0; --i) v = (v << 8) | P[i];
    return v;
}

uint64_t Le64(const unsigned char* P) { return (static_cast<uint64_t>(Le(P + 4, 4)) << 32) | Le(P, 4); }

// Reads the directory and the entries' own headers of the archive open as Fd. False (with
// *Why) when the structure is not what a sound archive has.
bool ReadRawEntries(int Fd, std::vector<TRawEntry>* Entries, std::string* Why) {
    struct stat st {};
    if (::fstat(Fd, &st) != 0) {
        *Why = std::strerror(errno);
        return false;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    const auto read = [Fd](uint64_t Offset, size_t Count, std::vector<unsigned char>* Out) {
        Out->assign(Count, 0);
        return Count == 0 || ReadAt(Fd, Offset, Out->data(), Count);
    };
    if (size < 22) {
        *Why = "too short to be an archive";
        return false;
    }
    const uint64_t tail = std::min<uint64_t>(size, 22 + 65535);
    std::vector<unsigned char> buf;
    if (!read(size - tail, static_cast<size_t>(tail), &buf)) {
        *Why = "cannot read its end";
        return false;
    }
    int64_t eocd = -1;
    for (int64_t i = static_cast<int64_t>(tail) - 22; i >= 0; --i)
        if (Le(&buf[static_cast<size_t>(i)], 4) == 0x06054b50) {
            eocd = i;
            break;
        }
    if (eocd < 0) {
        *Why = "no end of central directory";
        return false;
    }
    const unsigned char* e = &buf[static_cast<size_t>(eocd)];
    uint64_t count = Le(e + 10, 2);
    uint64_t cdSize = Le(e + 12, 4);
    uint64_t cdOffset = Le(e + 16, 4);
    const uint64_t eocdPos = size - tail + static_cast<uint64_t>(eocd);
    if (count == 0xFFFF || cdOffset == 0xFFFFFFFF || cdSize == 0xFFFFFFFF) {
        std::vector<unsigned char> loc;
        if (eocdPos < 20 || !read(eocdPos - 20, 20, &loc) || Le(loc.data(), 4) != 0x07064b50) {
            *Why = "damaged Zip64 locator";
            return false;
        }
        std::vector<unsigned char> z64;
        if (!read(Le64(loc.data() + 8), 56, &z64) || Le(z64.data(), 4) != 0x06064b50) {
            *Why = "damaged Zip64 directory end";
            return false;
        }
        count = Le64(z64.data() + 32);
        cdSize = Le64(z64.data() + 40);
        cdOffset = Le64(z64.data() + 48);
    }
    // The whole directory in one read: it lies before its end record.
    std::vector<unsigned char> cd;
    if (cdOffset > size || cdSize > size - cdOffset || !read(cdOffset, static_cast<size_t>(cdSize), &cd)) {
        *Why = "damaged central directory";
        return false;
    }
    size_t pos = 0;
    std::vector<unsigned char> l, lname;
    for (uint64_t i = 0; i < count; ++i) {
        if (cd.size() - pos < 46 || Le(&cd[pos], 4) != 0x02014b50) {
            *Why = "damaged central directory";
            return false;
        }
        const unsigned char* h = &cd[pos];
        const size_t nameLen = Le(h + 28, 2), extraLen = Le(h + 30, 2), commentLen = Le(h + 32, 2);
        if (cd.size() - pos - 46 < nameLen + extraLen + commentLen) {
            *Why = "damaged central directory";
            return false;
        }
        TRawEntry entry;
        entry.CentralEncrypted = (Le(h + 8, 2) & 1) != 0;
        uint64_t local = Le(h + 42, 4);
        entry.CentralName.assign(reinterpret_cast<const char*>(h + 46), nameLen);
        const unsigned char* extra = h + 46 + nameLen;
        if (local == 0xFFFFFFFF) {  // the Zip64 extra field holds it after any large sizes
            for (size_t x = 0; x + 4 <= extraLen;) {
                const uint32_t id = Le(extra + x, 2), len = Le(extra + x + 2, 2);
                if (id == 1) {
                    size_t at = x + 4;
                    if (Le(h + 24, 4) == 0xFFFFFFFF) at += 8;
                    if (Le(h + 20, 4) == 0xFFFFFFFF) at += 8;
                    if (at + 8 <= x + 4 + len && at + 8 <= extraLen) local = Le64(extra + at);
                    break;
                }
                x += 4 + len;
            }
        }
        if (!read(local, 30, &l) || Le(l.data(), 4) != 0x04034b50) {
            *Why = "the entry \"" + entry.CentralName + "\" has no header of its own";
            return false;
        }
        entry.LocalEncrypted = (Le(&l[6], 2) & 1) != 0;
        const size_t localNameLen = Le(&l[26], 2), localExtraLen = Le(&l[28], 2);
        if (!read(local + 30, localNameLen, &lname)) {
            *Why = "damaged entry header";
            return false;
        }
        entry.LocalName.assign(lname.begin(), lname.end());
        entry.DataOffset = local + 30 + localNameLen + localExtraLen;
        Entries->push_back(std::move(entry));
        pos += 46 + nameLen + extraLen + commentLen;
    }
    return true;
}

// One spelling per file-system name: '\\' read as '/', no trailing '/', letter case folded.
std::string FoldedName(std::string Name) {
    std::replace(Name.begin(), Name.end(), '\\', '/');
    while (!Name.empty() && Name.back() == '/') Name.pop_back();
    for (char& c : Name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return Name;
}

// Opens (creating when Create) the folder Name inside the folder Parent, never through a link.
int OpenChildFolder(int Parent, const std::string& Name, bool Create, const std::string& Shown) {
    if (Create && !SafeMakeFolderAt(Parent, Name, 0777) && errno != EEXIST)
        throw EZipArchiveError("Cannot create the folder " + Shown + ": " + std::strerror(errno));
    const int fd = SafeOpenFolderAt(Parent, Name);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            throw EZipArchiveError("Cannot extract into " + Shown + ": it is a link or not a folder");
        throw EZipArchiveError("Cannot open the folder " + Shown + ": " + std::strerror(errno));
    }
    return fd;
}

void ProgressThunk(zip_t*, double Done, void* State) { static_cast<IProgress*>(State)->SetShare(Done); }

}  // namespace

bool IsSafeArchiveEntryName(const std::string& Name) {
    if (Name.empty() || Name[0] == '/' || Name[0] == '\\') return false;
    if (Name.size() >= 2 && Name[1] == ':') return false;  // a drive letter
    if (Name.find('\0') != std::string::npos) return false;
    size_t start = 0;
    while (start <= Name.size()) {
        size_t end = Name.find_first_of("/\\", start);
        if (end == std::string::npos) end = Name.size();
        const std::string part = Name.substr(start, end - start);
        if (part == ".." || part == ".") return false;
        if (part.find(':') != std::string::npos) return false;
        start = end + 1;
    }
    return true;
}

void CreateZipFromFolder(const std::string& FileName, const std::string& BaseFolder, const std::string& Password,
                         int Level, IProgress* Progress, std::vector<std::string>* SkippedLinks) {
    std::vector<TFolderEntry> entries;
    ListFolder(BaseFolder, BaseFolder, "", &entries, SkippedLinks);
    if (entries.empty()) {
        WriteEmptyArchive(FileName);
        return;
    }
    TZipHandle handle;
    std::string why;
    handle.Zip = OpenArchiveForWriting(FileName, &why);
    if (!handle.Zip) throw EZipArchiveError("Cannot create the archive " + FileName + ": " + why);
    zip_t* za = handle.Zip;
    const auto deflater = std::make_shared<TDeflater>(Level);
    if (!deflater->Compressor) throw EZipArchiveError("Cannot create the archive " + FileName + ": out of memory");
    for (const TFolderEntry& e : entries) {
        zip_int64_t index;
        if (e.Folder) {
            index = zip_dir_add(za, e.Name.c_str(), ZIP_FL_ENC_GUESS);
        } else {
            auto* entry = new TEntrySource(e.Path, deflater);
            zip_source_t* source = zip_source_function(za, TEntrySource::Callback, entry);
            if (!source) {
                delete entry;
                throw EZipArchiveError("Cannot add " + e.Path + ": " + ZipErrorText(za));
            }
            index = zip_file_add(za, e.Name.c_str(), source, ZIP_FL_ENC_GUESS);
            if (index < 0) zip_source_free(source);
        }
        if (index < 0) throw EZipArchiveError("Cannot add " + e.Path + ": " + ZipErrorText(za));
        if (e.Folder) continue;
        if (zip_set_file_compression(za, index, ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(Level)) < 0)
            throw EZipArchiveError("Cannot set the compression of " + e.Name + ": " + ZipErrorText(za));
        if (!Password.empty() && zip_file_set_encryption(za, index, ZIP_EM_AES_256, Password.c_str()) < 0)
            throw EZipArchiveError("Cannot encrypt " + e.Name + ": " + ZipErrorText(za));
    }
    if (Progress) zip_register_progress_callback_with_state(za, 0.002, ProgressThunk, nullptr, Progress);
    if (zip_close(za) < 0) throw EZipArchiveError("Cannot write the archive " + FileName + ": " + ZipErrorText(za));
    handle.Zip = nullptr;
}

struct TZipReader::TLayout {
    std::vector<TRawEntry> Entries;
    bool Sound = false;
    std::string Why;  // what is wrong with the archive's structure when not Sound
};

TZipReader::TZipReader(const std::string& FileName) : FFileName(FileName) {
    int error = 0;
    // Opened through the agency-file layer: a link, a pipe or a device planted under the name
    // is refused, and the open cannot stall.
    std::string refusal;
    TOwnedFd fd(SafeOpenFile(FileName, kOpenRead, &refusal));
    if (!fd.Valid()) throw EZipArchiveError("Cannot open the archive " + FileName + ": " + refusal);
    // The entries' data are read at their offsets through a descriptor of the same open file.
    FFd = DuplicateHeld(fd.Get());
    if (!FFd.Valid()) throw EZipArchiveError("Cannot open the archive " + FileName + ": " + std::strerror(errno));
    // The archive library takes the descriptor over once it opened the archive, not before.
    FZip = zip_fdopen(fd.Get(), ZIP_RDONLY, &error);
    if (FZip) fd.Release();
    if (!FZip) {
        fd.Reset();
        FFd.Reset();
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        const std::string text = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw EZipArchiveError("Cannot open the archive " + FileName + ": " + text);
    }
}

TZipReader::~TZipReader() {
    if (FZip) zip_discard(FZip);
}

const TZipReader::TLayout& TZipReader::Layout() const {
    if (!FLayout) {
        auto layout = std::make_unique<TLayout>();
        layout->Sound = ReadRawEntries(FFd.Get(), &layout->Entries, &layout->Why);
        if (layout->Sound && static_cast<zip_int64_t>(layout->Entries.size()) != zip_get_num_entries(FZip, 0)) {
            layout->Sound = false;
            layout->Why = "its directory does not match its entries";
        }
        FLayout = std::move(layout);
    }
    return *FLayout;
}

int64_t TZipReader::EntryCount() const { return zip_get_num_entries(FZip, 0); }

std::vector<std::string> TZipReader::EntryNames() const {
    std::vector<std::string> names;
    const zip_int64_t count = zip_get_num_entries(FZip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(FZip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        names.push_back(name ? name : "");
    }
    return names;
}

bool TZipReader::HasEntry(const std::string& Name) const {
    return zip_name_locate(FZip, Name.c_str(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS) >= 0;
}

bool TZipReader::EntryOpensWith(const std::string& Name, const std::string& Password) const {
    const zip_int64_t found = zip_name_locate(FZip, Name.c_str(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
    if (found < 0) return false;
    const auto index = static_cast<zip_uint64_t>(found);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(FZip, index, 0, &st) != 0) return false;
    // An entry in the clear opens with any password: it proves nothing.
    if (!IsAes(st)) return false;
    const TLayout& layout = Layout();
    if (!layout.Sound) return false;
    // The code over the whole enciphered entry, keyed by the password, proves both.
    TReadBuffers buffers;
    std::string why;
    return ReadAesEntry(FFd.Get(), layout.Entries[index].DataOffset, st, Password, nullptr, buffers, &why) ==
           TEntryRead::Read;
}

bool TZipReader::PasswordCheckFits(const std::string& Name, const std::string& Password) const {
    const zip_int64_t found = zip_name_locate(FZip, Name.c_str(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
    if (found < 0) return false;
    const auto index = static_cast<zip_uint64_t>(found);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(FZip, index, 0, &st) != 0 || !IsAes(st)) return false;
    zip_file_t* file = zip_fopen_index(FZip, index, ZIP_FL_ENCRYPTED);
    if (!file) return false;
    std::vector<unsigned char> keys;
    const bool fits = AesPasswordVerifies(file, AesKeyLength(st), Password, keys);
    zip_fclose(file);
    return fits;
}

namespace {

std::string CompressionName(zip_int32_t Method) {
    switch (Method) {
        case ZIP_CM_DEFLATE64:
            return "Deflate64";
        case ZIP_CM_BZIP2:
            return "BZip2";
        case ZIP_CM_LZMA:
            return "LZMA";
        case ZIP_CM_LZMA2:
            return "LZMA2";
        case ZIP_CM_XZ:
            return "XZ";
        case 93:
            return "Zstandard";
        case ZIP_CM_PPMD:
            return "PPMd";
        default:
            return "method " + std::to_string(Method);
    }
}

}  // namespace

void TZipReader::CheckMethods() const {
    const std::string shown = "The archive " + FFileName;
    const zip_int64_t count = zip_get_num_entries(FZip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(FZip, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
        const std::string name = st.name ? st.name : "";
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE && !IsAes(st))
            throw EArchiveRefused(shown + " cannot be read: its entry \"" + name + "\" is enciphered with " +
                                  (st.encryption_method == ZIP_EM_TRAD_PKWARE
                                       ? std::string("the old zip cipher (ZipCrypto)")
                                       : std::string("a cipher other than AES")) +
                                  ", which backups never use. The password is not the problem; make the archive "
                                  "again with AES-256 encryption.");
        if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
            throw EArchiveRefused(shown + " cannot be read: its entry \"" + name + "\" is compressed with " +
                                  CompressionName(st.comp_method) +
                                  ", which this program cannot unpack. The password is not the problem; make the "
                                  "archive again with Deflate compression.");
    }
}

void TZipReader::CheckEntryNames() const {
    if (const zip_int64_t count = zip_get_num_entries(FZip, 0); static_cast<uint64_t>(count) > kArchiveMaxEntries)
        throw EArchiveRefused("The archive " + FFileName + " holds " + std::to_string(count) +
                              " entries, more than the " + std::to_string(kArchiveMaxEntries) +
                              " a backup of an agency ever has; it is refused");
    for (const std::string& name : EntryNames())
        if (!IsSafeArchiveEntryName(name))
            throw EUnsafeArchiveEntry("The archive " + FFileName + " holds the entry \"" + name +
                                      "\" that would be written outside the target folder; nothing was extracted");
}

uint64_t TZipReader::TotalSize() const {
    uint64_t total = 0;
    const zip_int64_t count = zip_get_num_entries(FZip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(FZip, static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
            total += st.size;
    }
    return total;
}

void TZipReader::CheckWhole(uint64_t FreeBytes) const {
    CheckEntryNames();
    const std::string shown = "The archive " + FFileName;
    const TLayout& layout = Layout();
    if (!layout.Sound) throw EArchiveRefused(shown + " is damaged: " + layout.Why);
    const std::vector<TRawEntry>& raw = layout.Entries;
    const zip_int64_t count = zip_get_num_entries(FZip, 0);
    std::set<std::string> seen;
    uint64_t total = 0, stored = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const TRawEntry& entry = raw[static_cast<size_t>(i)];
        if (entry.CentralName != entry.LocalName || entry.CentralEncrypted != entry.LocalEncrypted)
            throw EArchiveRefused(shown + " is damaged: the entry \"" + entry.CentralName +
                                  "\" carries another name or form in its own header");
        if (!seen.insert(FoldedName(entry.CentralName)).second)
            throw EArchiveRefused(shown + " holds the entry \"" + entry.CentralName + "\" twice");
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(FZip, static_cast<zip_uint64_t>(i), 0, &st) != 0)
            throw EArchiveRefused(shown + " is damaged: " + zip_strerror(FZip));
        const bool folder =
            !entry.CentralName.empty() && (entry.CentralName.back() == '/' || entry.CentralName.back() == '\\');
        if (folder) {
            if ((st.valid & ZIP_STAT_SIZE) && st.size != 0)
                throw EArchiveRefused(shown + " is damaged: the folder entry \"" + entry.CentralName + "\" holds data");
            continue;
        }
        if (!IsAes(st) || !entry.CentralEncrypted)
            throw EArchiveRefused(shown + " holds the entry \"" + entry.CentralName +
                                  "\" that is not enciphered; it is not one of our backups");
        total += st.size;
        stored += st.comp_size;
    }
    if (total > FreeBytes)
        throw EArchiveRefused(shown + " needs " + std::to_string(total) + " bytes, more than the " +
                              std::to_string(FreeBytes) + " bytes free at the target");
    if (total > kArchiveRatioFloor && total / std::max<uint64_t>(stored, 1) > kArchiveMaxRatio)
        throw EArchiveRefused(shown + " would expand " + std::to_string(total / std::max<uint64_t>(stored, 1)) +
                              " times its size; it is refused as damaged or crafted");
}

uint64_t FreeBytesAt(const std::string& Path) {
    std::string path = Path;
    while (!path.empty() && !DirectoryExists(path)) path = PathParent(path);
    struct statvfs vfs {};
    if (::statvfs(path.empty() ? "." : path.c_str(), &vfs) != 0) return 0;
    return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

namespace {

// An entry in the clear or under another cipher (no backup has one: the checks before a
// restore refuse them) is read through libzip, which checks its CRC.
TEntryRead ReadOtherEntry(zip_t* Zip, zip_uint64_t Index, const zip_stat_t& St, const std::string& Password,
                          const TEntrySink& Sink, TReadBuffers& Buffers, std::string* Why) {
    zip_file_t* file = zip_fopen_index_encrypted(Zip, Index, 0, Password.empty() ? nullptr : Password.c_str());
    if (!file) {
        *Why = ZipErrorText(Zip);
        return TEntryRead::Damaged;
    }
    Buffers.Out.resize(kInflatePiece);
    TEntryRead result = TEntryRead::Read;
    uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(file, Buffers.Out.data(), Buffers.Out.size());
        if (n < 0) {
            *Why = zip_file_strerror(file);
            result = TEntryRead::Damaged;
            break;
        }
        if (n == 0) break;
        total += static_cast<uint64_t>(n);
        if ((St.valid & ZIP_STAT_SIZE) && total > St.size) {
            *Why = "the entry holds more data than its header says";
            result = TEntryRead::Damaged;
            break;
        }
        if (!Sink(Buffers.Out.data(), static_cast<size_t>(n))) {
            result = TEntryRead::Stopped;
            break;
        }
    }
    if (zip_fclose(file) != 0 && result == TEntryRead::Read) {
        *Why = "the entry is damaged";
        result = TEntryRead::Damaged;
    }
    return result;
}

// One file an extraction writes into the folder Folder (opened without following a link):
// a new file under its own name when none stood there, else a new file beside the one there
// that takes its place only once the entry proved whole. Either is removed again unless kept.
class TExtractedFile {
public:
    TExtractedFile(int Folder, std::string Name, std::string Shown)
        : FFolder(Folder), FName(std::move(Name)), FShown(std::move(Shown)) {
        // Nothing but a regular file with one name is written over: each open below makes a new
        // file (never a link followed, never a pipe or device opened), so it cannot stall.
        const int guard = kOpenWrite;
        FOut.Reset(SafeCreateFileAt(FFolder, FName, guard));
        std::string refusal;
        struct stat old {};
        if (FOut.Valid()) {
            FMade = FName;
            // A new file takes its folder's group and mode (inside the agency folder, the
            // folder's).
            struct stat there {};
            if (::fstat(FFolder, &there) != 0 || !ShareNewFileIn(FOut.Get(), there, FShown))
                refusal = std::strerror(errno);
        } else if (errno != EEXIST) {
            refusal = errno == ELOOP ? "it is a link" : std::strerror(errno);
        } else if (!SafeStatAt(FFolder, FName, &old)) {
            refusal = std::strerror(errno);
        } else if (S_ISLNK(old.st_mode)) {
            refusal = "it is a link";
        } else if (!S_ISREG(old.st_mode)) {
            refusal = "it is not a regular file";
        } else if (old.st_nlink > 1) {
            refusal = "it has another name (a hard link), so writing to it would change another file";
        } else {
            // The file written over keeps its group and mode in the one that replaces it (the
            // set-ID bits aside: they would be this account's).
            refusal = OpenStaged(guard);
            if (refusal.empty()) {
                struct stat made {};
                if (::fstat(FOut.Get(), &made) == 0 && made.st_gid != old.st_gid)
                    (void)ChangeHeldGroup(FOut.Get(), old.st_gid);  // EPERM: not in that group
                if (!ChangeHeldMode(FOut.Get(), old.st_mode & 0777)) refusal = std::strerror(errno);
            }
        }
        if (!refusal.empty()) {
            Discard();
            throw EZipArchiveError("Cannot write " + FShown + ": " + refusal);
        }
    }
    ~TExtractedFile() { Discard(); }
    TExtractedFile(const TExtractedFile&) = delete;
    TExtractedFile& operator=(const TExtractedFile&) = delete;

    int Fd() const { return FOut.Get(); }
    const std::string& Shown() const { return FShown; }

    // The entry proved whole: the file gets the entry's time of last change and its name.
    void Keep(const zip_stat_t& St) {
        if (St.valid & ZIP_STAT_MTIME) {
            const struct timespec times[2] = {{St.mtime, 0}, {St.mtime, 0}};
            ::futimens(FOut.Get(), times);
        }
        // Its writing to disk starts now, while the next entries are unpacked; the flush at
        // the end of the extraction then waits for less.
        StartWriteback(FOut.Get());
        if (!FOut.Close() || (FMade != FName && !SafeRenameAt(FFolder, FMade, FName)))
            throw EZipArchiveError("Cannot write " + FShown + ": " + std::strerror(errno));
        FMade.clear();
    }

private:
    // Makes the file that replaces the one there under a new name beside it; "" or why not.
    std::string OpenStaged(int Guard) {
        static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (int attempt = 0; attempt < 20; ++attempt) {
            unsigned char bytes[6];
            if (!RandomBytes(bytes, sizeof bytes)) return std::strerror(errno);
            std::string name = "." + FName + ".";
            for (unsigned char b : bytes) name += kChars[b % (sizeof kChars - 1)];
            FOut.Reset(SafeCreateFileAt(FFolder, name, Guard));
            if (FOut.Valid()) {
                FMade = std::move(name);
                return "";
            }
            if (errno != EEXIST) return std::strerror(errno);
        }
        return std::strerror(EEXIST);
    }
    void Discard() {
        FOut.Reset();
        if (!FMade.empty()) SafeRemoveEntryAt(FFolder, FMade, false, nullptr);
        FMade.clear();
    }

    int FFolder;
    std::string FName, FShown;
    std::string FMade;  // the name this made and has not kept yet
    TOwnedFd FOut;
};

}  // namespace

void TZipReader::ExtractAll(const std::string& TargetFolder, const std::string& Password, IProgress* Progress,
                            bool PutOnDisk) const {
    CheckEntryNames();
    const std::vector<std::string> names = EntryNames();
    // Inside the agency folder no link on the way to the target is followed either.
    std::string error;
    TOwnedFd root(SafeOpenFolder(TargetFolder, &error, true));
    if (!root.Valid()) throw EZipArchiveError("Cannot open the folder " + TargetFolder + ": " + error);
    const TLayout& layout = Layout();
    if (!layout.Sound) throw EArchiveDamaged("The archive " + FFileName + " is damaged: " + layout.Why);
    TReadBuffers buffers;
    // The folder the last entry went to, kept open for the next entries of the same folder.
    std::string lastFolder = "/";
    TOwnedFd dir;
    std::string dirShown;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string name = names[i];
        std::replace(name.begin(), name.end(), '\\', '/');
        const bool folder = name.back() == '/';
        std::vector<std::string> parts;
        for (size_t start = 0; start < name.size();) {
            size_t end = name.find('/', start);
            if (end == std::string::npos) end = name.size();
            if (end > start) parts.push_back(name.substr(start, end - start));
            start = end + 1;
        }
        if (parts.empty()) continue;
        const size_t folders = folder ? parts.size() : parts.size() - 1;
        std::string folderKey;
        for (size_t k = 0; k < folders; ++k) folderKey += parts[k] + "/";
        if (folderKey != lastFolder) {
            // Every folder on the way is opened below the target without following a link.
            dir.Reset();
            lastFolder.clear();
            dirShown = TargetFolder;
            for (size_t k = 0; k < folders; ++k) {
                dirShown = JoinPath(dirShown, parts[k]);
                dir.Reset(OpenChildFolder(dir.Valid() ? dir.Get() : root.Get(), parts[k], true, dirShown));
            }
            lastFolder = folderKey;
        }
        const int at = dir.Valid() ? dir.Get() : root.Get();
        if (!folder) {
            const std::string cannotRead = "Cannot read " + names[i] + " of " + FFileName + ": ";
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(FZip, i, 0, &st) != 0) throw EArchiveDamaged(cannotRead + ZipErrorText(FZip));
            TExtractedFile out(at, parts.back(), JoinPath(dirShown, parts.back()));
            std::string failure;
            uint64_t unsent = 0;
            const TEntrySink sink = [&](const char* Data, size_t Size) {
                // A large table's writing to disk starts while it is still being unpacked, so the
                // flush at the end waits for less.
                if ((unsent += Size) >= kWritebackPiece) {
                    StartWriteback(out.Fd());
                    unsent = 0;
                }
                if (WriteAll(out.Fd(), Data, Size)) return true;
                failure = "Cannot write " + out.Shown() + ": " + std::strerror(errno);
                return false;
            };
            std::string why;
            const TEntryRead read =
                IsAes(st) ? ReadAesEntry(FFd.Get(), layout.Entries[i].DataOffset, st, Password, &sink, buffers, &why)
                          : ReadOtherEntry(FZip, i, st, Password, sink, buffers, &why);
            if (read == TEntryRead::Damaged) throw EArchiveDamaged(cannotRead + why);
            if (read == TEntryRead::Stopped) throw EZipArchiveError(failure);
            out.Keep(st);
        }
        if (Progress) Progress->SetShare(static_cast<double>(i + 1) / static_cast<double>(names.size()));
    }
    // What was written reaches the disk before anyone relies on it: one flush of the file
    // system for the whole tree, not one per file.
    if (PutOnDisk && !SyncFileSystemOf(root.Get()))
        throw EZipArchiveError("Cannot put the files extracted into " + TargetFolder +
                               " on disk: " + std::strerror(errno));
}
