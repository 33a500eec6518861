#include "backup/kvyZipArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gcrypt.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "foundation/KVY_General.h"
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
                std::vector<TFolderEntry>* Entries) {
    std::vector<fs::directory_entry> items;
    std::error_code ec;
    for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) items.push_back(*it);
    if (ec) throw EZipArchiveError("Cannot read the folder " + Folder.string() + ": " + ec.message());
    std::sort(items.begin(), items.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const fs::directory_entry& item : items) {
        const std::string name = Prefix + item.path().filename().string();
        std::error_code sec;
        const bool link = item.is_symlink(sec);
        if (item.is_directory(sec)) {
            if (link) continue;  // a link to a folder is not followed
            Entries->push_back({name, item.path().string(), true});
            ListFolder(Base, item.path(), name + "/", Entries);
        } else if (item.is_regular_file(sec)) {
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

// Entries in the AES form that carries no CRC (AE-2, as other tools write it): this libzip
// reports a CRC error after the last byte of such an entry, so their check is the AES
// authentication code, verified here over the raw entry.
bool IsAesWithoutCrc(const zip_stat_t& St) {
    const bool aes = St.encryption_method == ZIP_EM_AES_128 || St.encryption_method == ZIP_EM_AES_192 ||
                     St.encryption_method == ZIP_EM_AES_256;
    return aes && (St.valid & ZIP_STAT_CRC) && St.crc == 0;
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

// Derives the entry's keys from the password and its salt, checks the verifier and the
// HMAC-SHA1 authentication code over the whole encrypted data.
bool AesEntryAuthentic(zip_t* Zip, zip_uint64_t Index, const zip_stat_t& St, const std::string& Password) {
    EnsureGcryptInitialized();
    const size_t keyLength = St.encryption_method == ZIP_EM_AES_128   ? 16
                             : St.encryption_method == ZIP_EM_AES_192 ? 24
                                                                      : 32;
    const size_t saltLength = keyLength / 2;
    if (!(St.valid & ZIP_STAT_COMP_SIZE) || St.comp_size < saltLength + 2 + 10) return false;
    zip_file_t* file = zip_fopen_index(Zip, Index, ZIP_FL_ENCRYPTED);
    if (!file) return false;
    bool ok = false;
    unsigned char salt[16], verifier[2], code[10];
    std::vector<unsigned char> keys(2 * keyLength + 2);
    gcry_mac_hd_t mac = nullptr;
    if (ReadExactly(file, salt, saltLength) && ReadExactly(file, verifier, 2) &&
        gcry_kdf_derive(Password.data(), Password.size(), GCRY_KDF_PBKDF2, GCRY_MD_SHA1, salt, saltLength, 1000,
                        keys.size(), keys.data()) == 0 &&
        std::memcmp(verifier, keys.data() + 2 * keyLength, 2) == 0 &&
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
        if (!Sink(Buffer.data(), static_cast<size_t>(n))) return false;
    }
}

void ProgressThunk(zip_t*, double Done, void* State) {
    const TZipProgress* progress = static_cast<const TZipProgress*>(State);
    if (*progress) (*progress)(Done);
}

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
                         int Level, const TZipProgress& Progress) {
    std::vector<TFolderEntry> entries;
    ListFolder(BaseFolder, BaseFolder, "", &entries);
    if (entries.empty()) {
        WriteEmptyArchive(FileName);
        return;
    }
    int error = 0;
    TZipHandle handle;
    handle.Zip = zip_open(FileName.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!handle.Zip) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        const std::string text = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw EZipArchiveError("Cannot create the archive " + FileName + ": " + text);
    }
    zip_t* za = handle.Zip;
    for (const TFolderEntry& e : entries) {
        zip_int64_t index;
        if (e.Folder) {
            index = zip_dir_add(za, e.Name.c_str(), ZIP_FL_ENC_GUESS);
        } else {
            zip_source_t* source = zip_source_file(za, e.Path.c_str(), 0, -1);
            if (!source) throw EZipArchiveError("Cannot add " + e.Path + ": " + ZipErrorText(za));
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
    if (Progress)
        zip_register_progress_callback_with_state(za, 0.002, ProgressThunk, nullptr,
                                                  const_cast<TZipProgress*>(&Progress));
    if (zip_close(za) < 0) throw EZipArchiveError("Cannot write the archive " + FileName + ": " + ZipErrorText(za));
    handle.Zip = nullptr;
}

TZipReader::TZipReader(const std::string& FileName) : FFileName(FileName) {
    int error = 0;
    FZip = zip_open(FileName.c_str(), ZIP_RDONLY, &error);
    if (!FZip) {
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

void TZipReader::CheckEntryNames() const {
    for (const std::string& name : EntryNames())
        if (!IsSafeArchiveEntryName(name))
            throw EUnsafeArchiveEntry("The archive " + FFileName + " holds the entry \"" + name +
                                      "\" that would be written outside the target folder; nothing was extracted");
}

void TZipReader::ExtractAll(const std::string& TargetFolder, const std::string& Password,
                            const TZipProgress& Progress) const {
    CheckEntryNames();
    const std::vector<std::string> names = EntryNames();
    const fs::path target(TargetFolder);
    std::error_code ec;
    fs::create_directories(target, ec);
    if (!fs::is_directory(target))
        throw EZipArchiveError("Cannot create the folder " + TargetFolder + ": " + ec.message());
    zip_set_default_password(FZip, Password.empty() ? nullptr : Password.c_str());
    std::vector<char> buffer(1 << 18);
    for (size_t i = 0; i < names.size(); ++i) {
        std::string name = names[i];
        std::replace(name.begin(), name.end(), '\\', '/');
        const bool folder = name.back() == '/';
        const fs::path path = target / fs::path(folder ? name.substr(0, name.size() - 1) : name);
        if (folder) {
            fs::create_directories(path, ec);
            if (!fs::is_directory(path))
                throw EZipArchiveError("Cannot create the folder " + path.string() + ": " + ec.message());
        } else {
            fs::create_directories(path.parent_path(), ec);
            zip_stat_t st;
            zip_stat_init(&st);
            zip_stat_index(FZip, i, 0, &st);
            const bool ae2 = IsAesWithoutCrc(st);
            if (ae2 && !AesEntryAuthentic(FZip, i, st, Password))
                throw EZipArchiveError("Cannot read " + names[i] + " of " + FFileName +
                                       ": the entry is damaged or the password does not fit");
            zip_file_t* file = zip_fopen_index(FZip, i, 0);
            if (!file)
                throw EZipArchiveError("Cannot read " + names[i] + " of " + FFileName + ": " + ZipErrorText(FZip));
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0) {
                const std::string why = std::strerror(errno);
                zip_fclose(file);
                throw EZipArchiveError("Cannot write " + path.string() + ": " + why);
            }
            std::string failure;
            std::string readError;
            if (!ReadEntry(
                    file, st, ae2, buffer,
                    [&](const char* Data, size_t Size) {
                        if (WriteAll(fd, Data, Size)) return true;
                        failure = "Cannot write " + path.string() + ": " + std::strerror(errno);
                        return false;
                    },
                    &readError) &&
                failure.empty())
                failure = "Cannot read " + names[i] + " of " + FFileName + ": " + readError;
            if (zip_fclose(file) != 0 && failure.empty() && !ae2)
                failure = "Cannot read " + names[i] + " of " + FFileName + ": the entry is damaged";
            if (failure.empty() && (st.valid & ZIP_STAT_MTIME)) {
                const struct timespec times[2] = {{st.mtime, 0}, {st.mtime, 0}};
                ::futimens(fd, times);
            }
            if (::close(fd) != 0 && failure.empty())
                failure = "Cannot write " + path.string() + ": " + std::strerror(errno);
            if (!failure.empty()) throw EZipArchiveError(failure);
        }
        if (Progress) Progress(static_cast<double>(i + 1) / static_cast<double>(names.size()));
    }
}
