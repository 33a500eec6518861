#pragma once
// INI files with the semantics of the Windows profile functions: section and key names
// ignore letter case, order and comments are kept, values are taken literally (no escaping,
// no quote handling) and trimmed of surrounding blanks. Every read sees the file's current
// content (it is re-read when it changed on disk) and every write reaches the file at once:
// under the file's lock (TSharedFileLock) the file is read afresh, the one change applied and
// the file replaced atomically (temporary file, then rename), so a write never undoes what
// another program wrote meanwhile. Files are read as UTF-8, falling
// back to Windows-1252 when the bytes are not valid UTF-8, and written as UTF-8.
#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exceptions.h"

// Budgets of a settings file read (besides its size, kSettingsFileBudget): no agency's settings
// come near them. A file over one is refused with EIniFileException naming it.
inline constexpr std::size_t kIniSectionBudget = 10000;
inline constexpr std::size_t kIniKeysPerSectionBudget = 10000;
inline constexpr std::size_t kIniKeyBudget = 100000;  // in the whole file

// A write that could not reach the file. The file keeps its previous content.
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

class TIniFile {
public:
    // A bare file name (no folder) lives in WindowsFolder(), as the profile functions do.
    // Paths are normalised (NormalizePath) and resolved ignoring letter case.
    explicit TIniFile(const std::string& fileName);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::string& FileName() const { return fFileName; }  // as given
    const std::string& Path() const { return fPath; }          // the file actually used

    std::string ReadString(const std::string& section, const std::string& ident, const std::string& defaultValue) const;
    void WriteString(const std::string& section, const std::string& ident, const std::string& value);
    // Decimal, or hexadecimal with "$" or "0x"; the default for anything else.
    int ReadInteger(const std::string& section, const std::string& ident, int defaultValue) const;
    void WriteInteger(const std::string& section, const std::string& ident, int value);
    // An integer value other than 0 is true; written as "1" / "0".
    bool ReadBool(const std::string& section, const std::string& ident, bool defaultValue) const;
    void WriteBool(const std::string& section, const std::string& ident, bool value);

    // Each replaces the list's content, in file order.
    void ReadSection(const std::string& section, std::vector<std::string>* keys) const;
    void ReadSections(std::vector<std::string>* sections) const;
    void ReadSectionValues(const std::string& section, std::vector<std::string>* lines) const;  // "Name=Value"

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& ident) const;
    void EraseSection(const std::string& section);
    void DeleteKey(const std::string& section, const std::string& ident);
    // Writes reach the file at once, so this only rewrites the file as it stands on disk.
    void UpdateFile();
    // One change made of several reads and writes: Change runs under the file's lock on the
    // file's content read afresh, and the file is replaced once at the end when a write
    // changed anything. When Change raises, the file is left as it was (and the error passes
    // on). Updates of one file nest: an inner one is part of the outer.
    void Update(const std::function<void()>& Change);

private:
    struct TState;
    void Refresh() const;
    void Save();
    // Applies one write (Apply answers whether it changed anything), alone or as part of the
    // running Update.
    void Apply(const std::function<bool()>& Apply);
    // Creates the file's folder when it lies in a settings folder and is missing; false
    // (errno set) when that failed.
    bool CreateSettingsFolder() const;
    std::string fFileName;
    std::string fWanted;  // normalised, before resolving letter case
    mutable std::string fPath;
    std::unique_ptr<TState> fState;
    int fUpdateDepth = 0;
    bool fChanged = false;  // a write of the running Update changed the content
};
