#include "platform/IniFile.h"

#include "platform/AgencyFiles.h"

// The templates are instantiated here, for the plain 8-bit form only: our own code
// converts between UTF-8 and Windows-1252.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unordered_map>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/CodePage.h"
#include "platform/FileWrite.h"
#include "platform/FixedFolders.h"
#include "platform/Paths.h"
#include "platform/SharedFileLock.h"

namespace {

struct TFileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const TFileIdentity& other) const {
        return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

TFileIdentity IdentityOf(const struct stat& st) {
    TFileIdentity id;
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modified = st.st_mtim;
    return id;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool IsCommentOrBlank(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t\r");
    return first == std::string::npos || line[first] == ';' || line[first] == '#';
}

// The comment lines (with the blank lines between them) that end the text, after its last
// section header or key; "" when the text does not end in a comment.
std::string TrailingComments(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        pos = end + 1;
    }
    size_t start = lines.size();
    while (start > 0 && IsCommentOrBlank(lines[start - 1])) --start;
    while (start < lines.size() && lines[start].find_first_not_of(" \t") == std::string::npos) ++start;
    std::string tail;
    for (size_t i = start; i < lines.size(); ++i) tail += lines[i] + "\n";
    while (tail.size() >= 2 && tail.compare(tail.size() - 2, 2, "\n\n") == 0) tail.pop_back();
    return tail;
}

// Refuses, naming the file, settings with more sections or more keys in one section than any
// agency's ever have: each costs far more memory held than its few bytes in the file, so a
// file within its byte budget could still take hundreds of megabytes. Counted on the text
// before anything is built from it.
void CheckEntryBudgets(const std::string& Text, const std::string& Path) {
    std::unordered_map<std::string, size_t> keys;  // by section, as the names compare
    size_t* current = &keys[std::string()];
    size_t total = 0;
    auto refuse = [&](const std::string& What) {
        throw EIniFileException("Cannot read file \"" + Path + "\". It holds more than the " + What +
                                " such a file may have.");
    };
    size_t pos = 0;
    while (pos < Text.size()) {
        size_t end = Text.find('\n', pos);
        if (end == std::string::npos) end = Text.size();
        const size_t first = Text.find_first_not_of(" \t\r", pos);
        if (first < end && Text[first] != ';' && Text[first] != '#') {
            const size_t close = Text[first] == '[' ? Text.find(']', first) : std::string::npos;
            if (close < end) {
                std::string name = Text.substr(first + 1, close - first - 1);
                for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                current = &keys[name];
                if (keys.size() > kIniSectionBudget + 1) refuse(std::to_string(kIniSectionBudget) + " sections");
            } else if (++*current > kIniKeysPerSectionBudget) {
                refuse(std::to_string(kIniKeysPerSectionBudget) + " keys in one section");
            } else if (++total > kIniKeyBudget) {
                refuse(std::to_string(kIniKeyBudget) + " keys");
            }
        }
        pos = end + 1;
    }
}

}  // namespace

struct TIniFile::TState {
    CSimpleIniA doc{false, false, false};
    TFileIdentity loaded;
    bool everLoaded = false;
    // Comment lines after the last section or key belong to nothing the library keeps;
    // they are held here and written back at the end of the file.
    std::string trailingComments;

    TState() { doc.SetSpaces(false); }

    void Load(const std::string& path) {
        doc.Reset();
        loaded = TFileIdentity();
        everLoaded = true;
        // A missing file reads as empty; anything planted in its place (a link, a pipe that
        // would never answer, a device) or a file far larger than settings ever are is refused.
        std::string error;
        const TOwnedFd file(SafeOpenFile(path, O_RDONLY, &error));
        const int fd = file.Get();
        if (fd < 0) {
            const int reason = errno;
            struct stat there;
            if (OpenWasRefused(reason) && ::lstat(path.c_str(), &there) == 0) throw EIniFileException(error);
            return;  // missing, or its folder is: the write says why
        }
        struct stat st;
        std::string bytes;
        if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kSettingsFileBudget) {
            throw EIniFileException("Cannot read file \"" + path + "\". It is larger than the " +
                                    std::to_string(kSettingsFileBudget) + " bytes such a file may have.");
        }
        if (::fstat(fd, &st) == 0) {
            char buffer[65536];
            ssize_t n;
            while (bytes.size() <= kSettingsFileBudget &&
                   ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
                if (n > 0) bytes.append(buffer, static_cast<size_t>(n));
            loaded = IdentityOf(st);
        }
        const std::string text = DecodeTextFile(bytes);
        bytes = std::string();
        CheckEntryBudgets(text, path);
        doc.LoadData(text.data(), text.size());
        trailingComments = TrailingComments(text);
    }
};

TIniFile::TIniFile(const std::string& fileName) : fFileName(fileName), fState(std::make_unique<TState>()) {
    fWanted = NormalizePath(fileName);
    if (fWanted.find('/') == std::string::npos) fWanted = WindowsFolder() + fWanted;
    fPath = ResolveExistingPath(fWanted);
}

TIniFile::~TIniFile() = default;

namespace {

bool Under(const std::string& Path, const std::string& Folder) {
    return !Folder.empty() && Path.size() > Folder.size() && Path.compare(0, Folder.size(), Folder) == 0;
}

}  // namespace

bool TIniFile::CreateSettingsFolder() const {
    // The settings folders (per machine: the Windows folder; per user: the application-data
    // folder) do not exist on a fresh account; any other folder is the caller's to provide,
    // so a mistyped data folder is never made up here.
    const std::string folder = fPath.substr(0, fPath.rfind('/') + 1);
    if (folder.empty() || DirectoryExists(folder)) return true;
    const std::string windows = WindowsFolder();
    const std::string appData = AppDataFolder();
    if (folder != windows && folder != appData && !Under(folder, windows) && !Under(folder, appData)) return true;
    return ForceDirectories(folder);  // errno tells why when it fails
}

void TIniFile::Refresh() const {
    struct stat st;
    TFileIdentity now;
    if (::stat(fPath.c_str(), &st) == 0) {
        now = IdentityOf(st);
    } else {
        // Not there (yet): another spelling of the name may have been created meanwhile.
        fPath = ResolveExistingPath(fWanted);
        if (::stat(fPath.c_str(), &st) == 0) now = IdentityOf(st);
    }
    if (!fState->everLoaded || !(now == fState->loaded)) fState->Load(fPath);
}

void TIniFile::Save() {
    std::string text;
    if (fState->doc.Save(text, false) < 0) {
        fState->Load(fPath);
        throw EIniFileException("Unable to write to " + fPath);
    }
    if (!fState->trailingComments.empty()) text += "\n" + fState->trailingComments;
    if (!CreateSettingsFolder()) {
        const int error = errno;
        fState->Load(fPath);  // forget the change the file did not take
        throw EIniFileException("Unable to write to " + fPath +
                                ": its folder could not be created: " + std::strerror(error));
    }
    // The replacement takes the mode and group of the file it replaces, or of its folder.
    TFileReplacement file(fPath);
    const bool ok = file.IsOpen() && file.Write(text) && file.Commit();
    if (!ok) {
        const int error = errno;
        fState->Load(fPath);  // forget the change the file did not take
        throw EIniFileException("Unable to write to " + fPath + ": " + std::strerror(error));
    }
    struct stat st;
    if (::stat(fPath.c_str(), &st) == 0) fState->loaded = IdentityOf(st);
}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& defaultValue) const {
    Refresh();
    const char* value = fState->doc.GetValue(section.c_str(), ident.c_str(), nullptr);
    return value ? Trim(value) : defaultValue;
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
    // A value cannot span lines in an INI file; the first line is what a reader would see.
    const std::string line = value.substr(0, value.find_first_of("\r\n"));
    Apply([&] {
        const char* old = fState->doc.GetValue(section.c_str(), ident.c_str(), nullptr);
        if (old && line == old) return false;
        if (fState->doc.SetValue(section.c_str(), ident.c_str(), line.c_str()) < 0)
            throw EIniFileException("Unable to write to " + fPath);
        return true;
    });
}

int TIniFile::ReadInteger(const std::string& section, const std::string& ident, int defaultValue) const {
    const std::string text = ReadString(section, ident, std::string());
    if (text.empty()) return defaultValue;
    int base = 10;
    std::string digits = text;
    bool negative = false;
    if (digits[0] == '-' || digits[0] == '+') {
        negative = digits[0] == '-';
        digits.erase(0, 1);
    }
    if (!digits.empty() && digits[0] == '$') {
        base = 16;
        digits.erase(0, 1);
    } else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.erase(0, 2);
    }
    if (digits.empty()) return defaultValue;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(digits.c_str(), &end, base);
    if (errno != 0 || *end != '\0' || !std::isxdigit(static_cast<unsigned char>(digits[0]))) return defaultValue;
    const long long signedValue = negative ? -value : value;
    if (base == 16 && !negative && signedValue <= 0xFFFFFFFFLL)
        return static_cast<int>(static_cast<unsigned>(signedValue));
    if (signedValue < INT32_MIN || signedValue > INT32_MAX) return defaultValue;
    return static_cast<int>(signedValue);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int value) {
    WriteString(section, ident, std::to_string(value));
}

bool TIniFile::ReadBool(const std::string& section, const std::string& ident, bool defaultValue) const {
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

void TIniFile::ReadSection(const std::string& section, std::vector<std::string>* keys) const {
    keys->clear();
    Refresh();
    CSimpleIniA::TNamesDepend names;
    if (!fState->doc.GetAllKeys(section.c_str(), names)) return;
    names.sort(CSimpleIniA::Entry::LoadOrder());
    for (const auto& entry : names) keys->push_back(entry.pItem);
}

void TIniFile::ReadSections(std::vector<std::string>* sections) const {
    sections->clear();
    Refresh();
    CSimpleIniA::TNamesDepend names;
    fState->doc.GetAllSections(names);
    names.sort(CSimpleIniA::Entry::LoadOrder());
    for (const auto& entry : names)
        if (entry.pItem[0] != '\0') sections->push_back(entry.pItem);
}

void TIniFile::ReadSectionValues(const std::string& section, std::vector<std::string>* lines) const {
    lines->clear();
    Refresh();
    CSimpleIniA::TNamesDepend names;
    if (!fState->doc.GetAllKeys(section.c_str(), names)) return;
    names.sort(CSimpleIniA::Entry::LoadOrder());
    for (const auto& entry : names) {
        const char* value = fState->doc.GetValue(section.c_str(), entry.pItem, "");
        lines->push_back(std::string(entry.pItem) + "=" + Trim(value));
    }
}

bool TIniFile::SectionExists(const std::string& section) const {
    // As the class library answers it: a section counts when it holds a key.
    Refresh();
    return fState->doc.GetSectionSize(section.c_str()) > 0;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& ident) const {
    Refresh();
    return fState->doc.GetValue(section.c_str(), ident.c_str(), nullptr) != nullptr;
}

void TIniFile::EraseSection(const std::string& section) {
    Apply([&] { return fState->doc.Delete(section.c_str(), nullptr); });
}

void TIniFile::DeleteKey(const std::string& section, const std::string& ident) {
    Apply([&] { return fState->doc.Delete(section.c_str(), ident.c_str()); });
}

void TIniFile::UpdateFile() {
    Apply([] { return true; });
}

void TIniFile::Apply(const std::function<bool()>& Write) {
    Update([&] {
        if (Write()) fChanged = true;
    });
}

void TIniFile::Update(const std::function<void()>& Change) {
    if (fUpdateDepth > 0) {
        Change();
        return;
    }
    // The lock file lives beside the file, so a settings folder that a fresh account lacks
    // is made first.
    fPath = ResolveExistingPath(fWanted);
    if (!CreateSettingsFolder())
        throw EIniFileException("Unable to write to " + fPath +
                                ": its folder could not be created: " + std::strerror(errno));
    std::unique_ptr<TSharedFileLock> lock;
    try {
        lock = std::make_unique<TSharedFileLock>(fPath);
    } catch (const ESharedFileLockError& e) {
        throw EIniFileException(std::string("Unable to write to ") + fPath + ": " + e.what());
    }
    // Only what is on disk now counts; what this object read earlier may be out of date.
    fPath = ResolveExistingPath(fWanted);
    fState->Load(fPath);
    fUpdateDepth = 1;
    fChanged = false;
    try {
        Change();
    } catch (...) {
        fUpdateDepth = 0;
        fState->Load(fPath);  // forget what the file did not take
        throw;
    }
    fUpdateDepth = 0;
    if (fChanged) Save();
}
