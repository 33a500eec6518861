#include "backup/kvyZipArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <gcrypt.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

#include "foundation/KVY_General.h"
#include "platform/AgencyFiles.h"
#include "platform/SharedFile.h"
#include "platform/FileWrite.h"

namespace fs = std::filesystem;

namespace {

std::string ZipErrorText(zip_t* Zip) { return zip_strerror(Zip); }

struct TFolderEntry {
    std::string Name;  // relative, '/' separators
    std::string Path;  // full path on disk
    bool Folder = false;
};

// Files and folders under Base, parents before their contents, in name order.
void ListFolder(const fs::path& Base, const fs::path& Folder, const std::string& Prefix,
                std::vector<TFolderEntry>* Entries, std::vector<std::string>* Links) {
    std::vector<fs::directory_entry> items;
    std::error_code ec;
    for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) items.push_back(*it);
    if (ec) throw EZipArchiveError("Cannot read the folder " + Folder.string() + ": " + ec.message());
    std::sort(items.begin(), items.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const fs::directory_entry& item : items) {
        const std::string name = Prefix + item.path().filename().string();
        std::error_code sec;
        const fs::file_status status = item.symlink_status(sec);
        if (fs::is_symlink(status)) {  // never followed, to a file or a folder
            if (Links) Links->push_back(name);
            continue;
        }
        if (fs::is_directory(status)) {
            Entries->push_back({name, item.path().string(), true});
            ListFolder(Base, item.path(), name + "/", Entries, Links);
        } else if (fs::is_regular_file(status)) {
            Entries->push_back({name, item.path().string(), false});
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
                if (!FOut || ::lseek(FOut->Fd(), static_cast<off_t>(args->offset), args->whence) < 0)
                    return Fail(ZIP_ER_SEEK, errno);
                return 0;
            }
            case ZIP_SOURCE_TELL_WRITE: {
                const off_t at = FOut ? ::lseek(FOut->Fd(), 0, SEEK_CUR) : -1;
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

// A file to be archived, as a source that libzip reads from a descriptor the agency-file layer
// opened: a regular file reached without a link, opened only when libzip comes to it (a folder
// of many files never holds them all open).
class TEntrySource {
public:
    explicit TEntrySource(std::string Path) : FPath(std::move(Path)) { zip_error_init(&FError); }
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
        TOwnedFd fd(SafeOpenFile(FPath, O_RDONLY, nullptr));
        return fd.Valid() && ::fstat(fd.Get(), St) == 0;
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
                FFd = TOwnedFd(SafeOpenFile(FPath, O_RDONLY, nullptr));
                return FFd.Valid() ? 0 : Fail(ZIP_ER_OPEN, errno);
            case ZIP_SOURCE_CLOSE:
                FFd.Reset();
                return 0;
            case ZIP_SOURCE_READ: {
                ssize_t n;
                do {
                    n = ::read(FFd.Get(), Data, Length);
                } while (n < 0 && errno == EINTR);
                return n < 0 ? Fail(ZIP_ER_READ, errno) : static_cast<zip_int64_t>(n);
            }
            case ZIP_SOURCE_SEEK: {
                auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, Data, Length, &FError);
                if (!args) return -1;
                if (::lseek(FFd.Get(), static_cast<off_t>(args->offset), args->whence) < 0)
                    return Fail(ZIP_ER_SEEK, errno);
                return 0;
            }
            case ZIP_SOURCE_TELL: {
                const off_t at = ::lseek(FFd.Get(), 0, SEEK_CUR);
                return at < 0 ? Fail(ZIP_ER_TELL, errno) : static_cast<zip_int64_t>(at);
            }
            case ZIP_SOURCE_STAT: {
                auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, Data, Length, &FError);
                if (!st) return -1;
                struct stat file {};
                if (!Stat(&file)) return Fail(ZIP_ER_READ, errno);
                zip_stat_init(st);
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
    zip_error_t FError;
    TOwnedFd FFd;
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

// Entries in the AES form that carries no CRC (AE-2, as other tools write it): this libzip
// reports a CRC error after the last byte of such an entry, so their check is the AES
// authentication code, verified here over the raw entry.
bool IsAes(const zip_stat_t& St) {
    return (St.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
           (St.encryption_method == ZIP_EM_AES_128 || St.encryption_method == ZIP_EM_AES_192 ||
            St.encryption_method == ZIP_EM_AES_256);
}

bool IsAesWithoutCrc(const zip_stat_t& St) { return IsAes(St) && (St.valid & ZIP_STAT_CRC) && St.crc == 0; }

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

size_t AesKeyLength(const zip_stat_t& St) {
    return St.encryption_method == ZIP_EM_AES_128 ? 16 : St.encryption_method == ZIP_EM_AES_192 ? 24 : 32;
}

// Reads the salt and the two-byte password verifier at the head of an AES entry's raw data,
// derives the keys from the password into Keys (cipher key, MAC key, verifier) and compares
// the verifier. File stays open at the first byte of the enciphered data.
bool AesPasswordVerifies(zip_file_t* File, size_t KeyLength, const std::string& Password,
                         std::vector<unsigned char>& Keys) {
    EnsureGcryptInitialized();
    const size_t saltLength = KeyLength / 2;
    unsigned char salt[16], verifier[2];
    Keys.assign(2 * KeyLength + 2, 0);
    return ReadExactly(File, salt, saltLength) && ReadExactly(File, verifier, 2) &&
           gcry_kdf_derive(Password.data(), Password.size(), GCRY_KDF_PBKDF2, GCRY_MD_SHA1, salt, saltLength, 1000,
                           Keys.size(), Keys.data()) == 0 &&
           std::memcmp(verifier, Keys.data() + 2 * KeyLength, 2) == 0;
}

// Derives the entry's keys from the password and its salt, checks the verifier and the
// HMAC-SHA1 authentication code over the whole encrypted data.
bool AesEntryAuthentic(zip_t* Zip, zip_uint64_t Index, const zip_stat_t& St, const std::string& Password) {
    const size_t keyLength = AesKeyLength(St);
    const size_t saltLength = keyLength / 2;
    if (!(St.valid & ZIP_STAT_COMP_SIZE) || St.comp_size < saltLength + 2 + 10) return false;
    zip_file_t* file = zip_fopen_index(Zip, Index, ZIP_FL_ENCRYPTED);
    if (!file) return false;
    bool ok = false;
    unsigned char code[10];
    std::vector<unsigned char> keys;
    gcry_mac_hd_t mac = nullptr;
    if (AesPasswordVerifies(file, keyLength, Password, keys) &&
        gcry_mac_open(&mac, GCRY_MAC_HMAC_SHA1, 0, nullptr) == 0 &&
        gcry_mac_setkey(mac, keys.data() + keyLength, keyLength) == 0) {
        uint64_t left = St.comp_size - saltLength - 2 - 10;
        std::vector<unsigned char> buffer(1 << 16);
        ok = true;
        while (ok && left > 0) {
            const size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
            ok = ReadExactly(file, buffer.data(), chunk) && gcry_mac_write(mac, buffer.data(), chunk) == 0;
            left -= chunk;
        }
        unsigned char digest[20];
        size_t digestLength = sizeof digest;
        ok = ok && ReadExactly(file, code, sizeof code) && gcry_mac_read(mac, digest, &digestLength) == 0 &&
             std::memcmp(digest, code, sizeof code) == 0;
    }
    if (mac) gcry_mac_close(mac);
    zip_fclose(file);
    return ok;
}

// Reads an opened entry to its end through Sink. False (with *Error set) when the data are
// damaged; for an AE-2 entry whose code was verified, the CRC complaint after a complete
// read is not an error.
bool ReadEntry(zip_file_t* File, const zip_stat_t& St, bool AuthenticatedAe2, std::vector<char>& Buffer,
               const std::function<bool(const char*, size_t)>& Sink, std::string* Error) {
    uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(File, Buffer.data(), Buffer.size());
        if (n < 0) {
            const zip_error_t* error = zip_file_get_error(File);
            if (AuthenticatedAe2 && zip_error_code_zip(error) == ZIP_ER_CRC && (St.valid & ZIP_STAT_SIZE) &&
                total == St.size)
                return true;
            *Error = zip_file_strerror(File);
            return false;
        }
        if (n == 0) return true;
        total += static_cast<uint64_t>(n);
        if ((St.valid & ZIP_STAT_SIZE) && total > St.size) {
            *Error = "the entry holds more data than its header says";
            return false;
        }
        if (!Sink(Buffer.data(), static_cast<size_t>(n))) return false;
    }
}

// The names of an archive as its central directory and as each entry's own header give
// them, read straight from the file (libzip and other tools trust the directory alone).
struct TRawEntry {
    std::string CentralName;
    std::string LocalName;
    bool CentralEncrypted = false;
    bool LocalEncrypted = false;
};

uint32_t Le(const unsigned char* P, int Bytes) {
    uint32_t v = 0;
    for (int i = Bytes - 1; i >= 0; --i) v = (v << 8) | P[i];
    return v;
}

uint64_t Le64(const unsigned char* P) { return (static_cast<uint64_t>(Le(P + 4, 4)) << 32) | Le(P, 4); }

class TRawFile {
public:
    // Opened through the agency-file layer: no link, pipe or device is read as an archive.
    explicit TRawFile(const std::string& Name) {
        const int fd = SafeOpenFile(Name, O_RDONLY, nullptr);
        if (fd >= 0 && !(FFile = ::fdopen(fd, "rb"))) ::close(fd);
    }
    ~TRawFile() {
        if (FFile) std::fclose(FFile);
    }
    bool Ok() const { return FFile != nullptr; }
    uint64_t Size() {
        if (fseeko(FFile, 0, SEEK_END) != 0) return 0;
        return static_cast<uint64_t>(ftello(FFile));
    }
    bool Read(uint64_t Offset, size_t Count, std::vector<unsigned char>* Out) {
        Out->assign(Count, 0);
        if (fseeko(FFile, static_cast<off_t>(Offset), SEEK_SET) != 0) return false;
        return Count == 0 || std::fread(Out->data(), 1, Count, FFile) == Count;
    }

private:
    std::FILE* FFile = nullptr;
};

// Reads the directory and the entries' own headers. False (with *Why) when the structure is
// not what a sound archive has.
bool ReadRawEntries(const std::string& FileName, std::vector<TRawEntry>* Entries, std::string* Why) {
    TRawFile file(FileName);
    if (!file.Ok()) {
        *Why = std::strerror(errno);
        return false;
    }
    const uint64_t size = file.Size();
    if (size < 22) {
        *Why = "too short to be an archive";
        return false;
    }
    const uint64_t tail = std::min<uint64_t>(size, 22 + 65535);
    std::vector<unsigned char> buf;
    if (!file.Read(size - tail, static_cast<size_t>(tail), &buf)) {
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
    uint64_t cdOffset = Le(e + 16, 4);
    const uint64_t eocdPos = size - tail + static_cast<uint64_t>(eocd);
    if (count == 0xFFFF || cdOffset == 0xFFFFFFFF) {
        std::vector<unsigned char> loc;
        if (eocdPos < 20 || !file.Read(eocdPos - 20, 20, &loc) || Le(loc.data(), 4) != 0x07064b50) {
            *Why = "damaged Zip64 locator";
            return false;
        }
        std::vector<unsigned char> z64;
        if (!file.Read(Le64(loc.data() + 8), 56, &z64) || Le(z64.data(), 4) != 0x06064b50) {
            *Why = "damaged Zip64 directory end";
            return false;
        }
        count = Le64(z64.data() + 32);
        cdOffset = Le64(z64.data() + 48);
    }
    uint64_t pos = cdOffset;
    for (uint64_t i = 0; i < count; ++i) {
        std::vector<unsigned char> h;
        if (!file.Read(pos, 46, &h) || Le(h.data(), 4) != 0x02014b50) {
            *Why = "damaged central directory";
            return false;
        }
        const size_t nameLen = Le(&h[28], 2), extraLen = Le(&h[30], 2), commentLen = Le(&h[32], 2);
        TRawEntry entry;
        entry.CentralEncrypted = (Le(&h[8], 2) & 1) != 0;
        uint64_t local = Le(&h[42], 4);
        std::vector<unsigned char> name, extra;
        if (!file.Read(pos + 46, nameLen, &name) || !file.Read(pos + 46 + nameLen, extraLen, &extra)) {
            *Why = "damaged central directory";
            return false;
        }
        entry.CentralName.assign(name.begin(), name.end());
        if (local == 0xFFFFFFFF) {  // the Zip64 extra field holds it after any large sizes
            for (size_t x = 0; x + 4 <= extra.size();) {
                const uint32_t id = Le(&extra[x], 2), len = Le(&extra[x + 2], 2);
                if (id == 1) {
                    size_t at = x + 4;
                    if (Le(&h[24], 4) == 0xFFFFFFFF) at += 8;
                    if (Le(&h[20], 4) == 0xFFFFFFFF) at += 8;
                    if (at + 8 <= x + 4 + len && at + 8 <= extra.size()) local = Le64(&extra[at]);
                    break;
                }
                x += 4 + len;
            }
        }
        std::vector<unsigned char> l;
        if (!file.Read(local, 30, &l) || Le(l.data(), 4) != 0x04034b50) {
            *Why = "the entry \"" + entry.CentralName + "\" has no header of its own";
            return false;
        }
        entry.LocalEncrypted = (Le(&l[6], 2) & 1) != 0;
        std::vector<unsigned char> lname;
        if (!file.Read(local + 30, Le(&l[26], 2), &lname)) {
            *Why = "damaged entry header";
            return false;
        }
        entry.LocalName.assign(lname.begin(), lname.end());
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
    const int fd = ::openat(Parent, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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
    for (const TFolderEntry& e : entries) {
        zip_int64_t index;
        if (e.Folder) {
            index = zip_dir_add(za, e.Name.c_str(), ZIP_FL_ENC_GUESS);
        } else {
            auto* entry = new TEntrySource(e.Path);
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

TZipReader::TZipReader(const std::string& FileName) : FFileName(FileName) {
    int error = 0;
    // Opened through the agency-file layer: a link, a pipe or a device planted under the name
    // is refused, and the open cannot stall.
    std::string refusal;
    const int fd = SafeOpenFile(FileName, O_RDONLY, &refusal);
    if (fd < 0) throw EZipArchiveError("Cannot open the archive " + FileName + ": " + refusal);
    FZip = zip_fdopen(fd, ZIP_RDONLY, &error);
    if (!FZip) {
        ::close(fd);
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
    const bool ae2 = IsAesWithoutCrc(st);
    if (ae2 && !AesEntryAuthentic(FZip, index, st, Password)) return false;
    zip_file_t* file = zip_fopen_index_encrypted(FZip, index, 0, Password.c_str());
    if (!file) return false;
    std::vector<char> buffer(1 << 16);
    std::string error;
    bool ok = ReadEntry(
        file, st, ae2, buffer, [](const char*, size_t) { return true; }, &error);
    if (zip_fclose(file) != 0 && !ae2) ok = false;
    return ok;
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
    std::vector<TRawEntry> raw;
    std::string why;
    if (!ReadRawEntries(FFileName, &raw, &why)) throw EArchiveRefused(shown + " is damaged: " + why);
    const zip_int64_t count = zip_get_num_entries(FZip, 0);
    if (static_cast<zip_int64_t>(raw.size()) != count)
        throw EArchiveRefused(shown + " is damaged: its directory does not match its entries");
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
    fs::path path(Path);
    std::error_code ec;
    while (!path.empty() && !fs::is_directory(path, ec)) path = path.parent_path();
    struct statvfs vfs {};
    if (::statvfs(path.empty() ? "." : path.c_str(), &vfs) != 0) return 0;
    return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

void TZipReader::ExtractAll(const std::string& TargetFolder, const std::string& Password, IProgress* Progress) const {
    CheckEntryNames();
    const std::vector<std::string> names = EntryNames();
    // Inside the agency folder no link on the way to the target is followed either.
    std::string error;
    TOwnedFd root(SafeOpenFolder(TargetFolder, &error, true));
    if (!root.Valid()) throw EZipArchiveError("Cannot open the folder " + TargetFolder + ": " + error);
    zip_set_default_password(FZip, Password.empty() ? nullptr : Password.c_str());
    std::vector<char> buffer(1 << 18);
    for (size_t i = 0; i < names.size(); ++i) {
        std::string name = names[i];
        std::replace(name.begin(), name.end(), '\\', '/');
        const bool folder = name.back() == '/';
        // Every folder on the way is opened below the target without following a link.
        std::vector<std::string> parts;
        for (size_t start = 0; start < name.size();) {
            size_t end = name.find('/', start);
            if (end == std::string::npos) end = name.size();
            if (end > start) parts.push_back(name.substr(start, end - start));
            start = end + 1;
        }
        if (parts.empty()) continue;
        const size_t folders = folder ? parts.size() : parts.size() - 1;
        TOwnedFd dir;
        int at = root.Get();
        std::string shown = TargetFolder;
        for (size_t k = 0; k < folders; ++k) {
            shown = (fs::path(shown) / parts[k]).string();
            dir.Reset(OpenChildFolder(at, parts[k], true, shown));
            at = dir.Get();
        }
        if (!folder) {
            const std::string path = (fs::path(shown) / parts.back()).string();
            zip_stat_t st;
            zip_stat_init(&st);
            zip_stat_index(FZip, i, 0, &st);
            const bool ae2 = IsAesWithoutCrc(st);
            if (ae2 && !AesEntryAuthentic(FZip, i, st, Password))
                throw EArchiveDamaged("Cannot read " + names[i] + " of " + FFileName +
                                      ": the entry is damaged or the password does not fit");
            zip_file_t* file = zip_fopen_index(FZip, i, 0);
            if (!file)
                throw EArchiveDamaged("Cannot read " + names[i] + " of " + FFileName + ": " + ZipErrorText(FZip));
            // A new file takes its folder's group and mode (inside the agency folder, the
            // folder's); a file written over keeps its own. Nothing but a regular file with one
            // name is written, and a pipe cannot stall the open.
            const int guard = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
            bool made = true;
            TOwnedFd out(SafeCreateFileAt(at, parts.back(), guard));
            if (!out.Valid() && errno == EEXIST) {
                made = false;
                out.Reset(::openat(at, parts.back().c_str(), guard));
            }
            const int fd = out.Get();
            std::string refusal;
            struct stat opened {};
            if (fd < 0)
                refusal = errno == ELOOP   ? "it is a link"
                          : errno == ENXIO ? "it is not a regular file"
                                           : std::strerror(errno);
            else if (::fstat(fd, &opened) != 0)
                refusal = std::strerror(errno);
            else if (!S_ISREG(opened.st_mode))
                refusal = "it is not a regular file";
            else if (opened.st_nlink > 1)
                refusal = "it has another name (a hard link), so writing to it would change another file";
            else if (struct stat there{}; made && (::fstat(at, &there) != 0 || !ShareNewFileIn(fd, there, path)))
                refusal = std::strerror(errno);
            else if (!made && ::ftruncate(fd, 0) != 0)
                refusal = std::strerror(errno);
            if (!refusal.empty()) {
                zip_fclose(file);
                throw EZipArchiveError("Cannot write " + path + ": " + refusal);
            }
            ::fcntl(fd, F_SETFL, 0);
            std::string failure;
            bool damaged = false;
            std::string readError;
            if (!ReadEntry(
                    file, st, ae2, buffer,
                    [&](const char* Data, size_t Size) {
                        if (WriteAll(fd, Data, Size)) return true;
                        failure = "Cannot write " + path + ": " + std::strerror(errno);
                        return false;
                    },
                    &readError) &&
                failure.empty()) {
                failure = "Cannot read " + names[i] + " of " + FFileName + ": " + readError;
                damaged = true;
            }
            if (zip_fclose(file) != 0 && failure.empty() && !ae2) {
                failure = "Cannot read " + names[i] + " of " + FFileName + ": the entry is damaged";
                damaged = true;
            }
            if (failure.empty() && (st.valid & ZIP_STAT_MTIME)) {
                const struct timespec times[2] = {{st.mtime, 0}, {st.mtime, 0}};
                ::futimens(fd, times);
            }
            if (!out.Close() && failure.empty()) failure = "Cannot write " + path + ": " + std::strerror(errno);
            if (!failure.empty()) {
                if (damaged) throw EArchiveDamaged(failure);
                throw EZipArchiveError(failure);
            }
        }
        if (Progress) Progress->SetShare(static_cast<double>(i + 1) / static_cast<double>(names.size()));
    }
}
