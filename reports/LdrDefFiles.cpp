#include "reports/LdrDefFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>

#include "foundation/kvyXMLDoc.h"
#include "platform/Paths.h"
#include "tables/Cbdb.h"
#include "tables/TableHeader.h"

namespace {

// A file's identity and its last change, in nanoseconds.
struct TStamp {
    dev_t Dev = 0;
    ino_t Ino = 0;
    off_t Size = 0;
    int64_t Modified = 0, Changed = 0;
    bool operator==(const TStamp&) const = default;
};

int64_t Nanoseconds(const timespec& T) { return static_cast<int64_t>(T.tv_sec) * 1'000'000'000 + T.tv_nsec; }

int64_t ClockNow() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return Nanoseconds(t);
}

// Kind: S_IFREG or S_IFDIR; false when Path is not one.
bool StampOf(const std::string& Path, mode_t Kind, TStamp& S) {
    struct stat st {};
    if (Path.empty() || ::stat(Path.c_str(), &st) != 0 || (st.st_mode & S_IFMT) != Kind) return false;
    S = {st.st_dev, st.st_ino, st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
    return true;
}

// A file's time stamps are only as fine as the file system's clock tick (a second or two on
// some): a file rewritten at the same size within a tick of being read keeps its stamp. What
// was read is trusted again only when the file had last changed this long before the read.
constexpr int64_t kSettledNs = 2'000'000'000;

bool SettledBefore(const TStamp& S, int64_t ReadAt) { return std::max(S.Modified, S.Changed) + kSettledNs < ReadAt; }

struct TLocated {
    std::string Found;
    TStamp Folder;
    bool Trusted = false;
};

template <class T>
struct TKept {
    TStamp Stamp;
    bool Trusted = false;
    std::shared_ptr<const T> Value;
};

std::mutex Guard;
std::map<std::string, TLocated> LocatedFiles;  // by the name asked for, when found ignoring case
std::map<std::string, TKept<TLdrXmlFile>> XmlFiles;
std::map<std::string, TKept<std::vector<TFieldInfo>>> TableHeaders;

// The file the name stands for: the name itself when it exists, else the file LocatePath finds
// ignoring letter case, remembered while the folder holding it is unchanged (a file added or
// renamed there changes the folder).
bool Find(const std::string& Path, std::string& Found, TStamp& Stamp) {
    const std::string path = NormalizePath(Path);
    if (StampOf(path, S_IFREG, Stamp)) {
        Found = path;
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(Guard);
        const auto it = LocatedFiles.find(path);
        TStamp folder;
        if (it != LocatedFiles.end() && it->second.Trusted &&
            StampOf(ExtractFilePath(it->second.Found), S_IFDIR, folder) && folder == it->second.Folder &&
            StampOf(it->second.Found, S_IFREG, Stamp)) {
            Found = it->second.Found;
            return true;
        }
    }
    const int64_t at = ClockNow();
    Found = LocatePath(path);
    TStamp folder;
    if (Found == path || !StampOf(Found, S_IFREG, Stamp) || !StampOf(ExtractFilePath(Found), S_IFDIR, folder))
        return false;
    std::lock_guard<std::mutex> lock(Guard);
    LocatedFiles[path] = {Found, folder, SettledBefore(folder, at)};
    return true;
}

template <class T>
std::shared_ptr<const T> Kept(std::map<std::string, TKept<T>>& Map, const std::string& Found, const TStamp& Stamp) {
    std::lock_guard<std::mutex> lock(Guard);
    const auto it = Map.find(Found);
    return it != Map.end() && it->second.Trusted && it->second.Stamp == Stamp ? it->second.Value : nullptr;
}

// Stamp was taken before the file was read: a change while it was read shows as a new stamp
// next time.
template <class T>
void Keep(std::map<std::string, TKept<T>>& Map, const std::string& Found, const TStamp& Stamp, int64_t ReadAt,
          std::shared_ptr<const T> Value) {
    std::lock_guard<std::mutex> lock(Guard);
    Map[Found] = {Stamp, SettledBefore(Stamp, ReadAt), std::move(Value)};
}

}  // namespace

std::shared_ptr<const TLdrXmlFile> LdrXmlFile(const std::string& Path) {
    std::string found;
    TStamp stamp;
    if (!Find(Path, found, stamp)) return nullptr;
    if (auto kept = Kept(XmlFiles, found, stamp)) return kept;
    const int64_t at = ClockNow();
    auto doc = std::make_shared<TkvyXMLDocument>();
    doc->LoadFile(found);
    auto file = std::make_shared<TLdrXmlFile>();
    file->Located = found;
    file->Root = doc->DocumentElement()->DomNode();
    file->Owner = std::move(doc);
    Keep<TLdrXmlFile>(XmlFiles, found, stamp, at, file);
    return file;
}

bool LdrTableFile(const std::string& Path, std::string& Located,
                  std::shared_ptr<const std::vector<TFieldInfo>>* Columns) {
    TStamp stamp;
    if (!Find(Path, Located, stamp)) return false;
    if (!Columns) return true;
    if ((*Columns = Kept(TableHeaders, Located, stamp))) return true;
    const int64_t at = ClockNow();
    auto columns = std::make_shared<const std::vector<TFieldInfo>>(ReadTableFieldList(Located));
    Keep<std::vector<TFieldInfo>>(TableHeaders, Located, stamp, at, columns);
    *Columns = std::move(columns);
    return true;
}
