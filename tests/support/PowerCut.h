#pragma once
// Power cuts for tests: a whole run of some work is recorded (every change under a folder with
// its data, every sync: KillPoint.h, tess_powercut_record_to), and then the folder as the disk
// could hold it after a power cut at any point of that run is rebuilt from the folder's
// starting copy:
//
//   - every write and truncation made durable before the cut (its file synced with fsync or
//     fdatasync afterwards, or everything synced with syncfs or sync, before the cut) is there;
//   - each one not yet made durable is dropped (TCutMode::DropUnsynced), or kept or dropped at
//     random, each on its own (TCutMode::KeepSomeUnsynced, with a seed the test prints);
//   - names (files made, renamed, removed) change in the order the work changed them, as a
//     journalling file system keeps them;
//   - every file keeps its identity (inode) where it still exists after the run, since a
//     journal may tell its files by it: the folder's files are moved to a keep folder after
//     the run (Keep), and each rebuilt file is written into the very file it was and moved
//     back. A file the run replaced or removed comes back as a new file of the same name.
//
// Marks the work puts into the record ("saved <tag>") tell which of its acts were reported
// done before the cut.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace powercut {

struct TRecord {
    char Kind = 0;  // 'W' 'T' 'C' 'R' 'U' 'X' 'S' 'A' 'M' (KillPoint.c)
    uint64_t Ino = 0;
    int64_t Off = 0;
    std::string Path, Path2;  // Path2: a rename's new name
    std::string Data;
};

// The records written to fd (read from its start).
inline std::vector<TRecord> ReadRecords(int Fd) {
    struct THead {
        uint32_t Kind, PathLen;
        uint64_t Ino;
        int64_t Off;
        uint64_t Len;
    };
    std::string all;
    char buf[1 << 16];
    ssize_t n;
    off_t at = 0;
    while ((n = ::pread(Fd, buf, sizeof buf, at)) > 0) all.append(buf, static_cast<size_t>(n)), at += n;
    std::vector<TRecord> out;
    size_t p = 0;
    while (p + sizeof(THead) <= all.size()) {
        THead h;
        std::memcpy(&h, all.data() + p, sizeof h);
        p += sizeof h;
        if (p + h.PathLen + h.Len > all.size()) break;
        TRecord r;
        r.Kind = static_cast<char>(h.Kind);
        r.Ino = h.Ino;
        r.Off = h.Off;
        std::string path = all.substr(p, h.PathLen);
        p += h.PathLen;
        const size_t zero = path.find('\0');
        if (zero != std::string::npos) r.Path2 = path.substr(zero + 1), path.resize(zero);
        r.Path = path;
        r.Data = all.substr(p, h.Len);
        p += h.Len;
        out.push_back(std::move(r));
    }
    return out;
}

// The regular files of a folder at the start of the run: name, inode, bytes.
struct TFile {
    uint64_t Ino = 0;
    std::string Bytes;
};
using TFolder = std::map<std::string, TFile>;  // by path

// The folder's files as they are.
inline TFolder Snapshot(const std::string& Folder) {
    TFolder f;
    for (const auto& e : std::filesystem::directory_iterator(Folder)) {
        struct stat st {};
        if (::stat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream b;
        b << in.rdbuf();
        // The record names files by the folder's real path.
        f[std::filesystem::canonical(e.path()).string()] = {static_cast<uint64_t>(st.st_ino), b.str()};
    }
    return f;
}

// KeepAll: no cut at all (every write kept, the folder as the run left it).
enum class TCutMode { DropUnsynced, KeepSomeUnsynced, KeepAll };

// The folder's files (path: inode and bytes) after a power cut just before record Cut.
inline std::map<std::string, TFile> AfterCut(const TFolder& Start, const std::vector<TRecord>& Records, size_t Cut,
                                             TCutMode Mode, uint32_t Seed) {
    // Whether data record i was made durable before the cut.
    std::vector<bool> durable(Records.size(), false);
    {
        std::map<uint64_t, std::vector<size_t>> pending;  // by inode: data records not yet synced
        for (size_t i = 0; i < Cut && i < Records.size(); ++i) {
            const TRecord& r = Records[i];
            if (r.Kind == 'W' || r.Kind == 'T') pending[r.Ino].push_back(i);
            if (r.Kind == 'S') {
                for (size_t j : pending[r.Ino]) durable[j] = true;
                pending[r.Ino].clear();
            }
            if (r.Kind == 'A') {
                for (auto& [ino, list] : pending)
                    for (size_t j : list) durable[j] = true;
                pending.clear();
            }
        }
    }
    std::mt19937 rng(Seed);
    std::map<uint64_t, std::string> content;  // by inode
    std::map<std::string, uint64_t> names;    // path: inode
    for (const auto& [path, file] : Start) {
        content[file.Ino] = file.Bytes;
        names[path] = file.Ino;
    }
    for (size_t i = 0; i < Cut && i < Records.size(); ++i) {
        const TRecord& r = Records[i];
        switch (r.Kind) {
            case 'W':
            case 'T': {
                const bool keep =
                    durable[i] || Mode == TCutMode::KeepAll || (Mode == TCutMode::KeepSomeUnsynced && (rng() & 1) != 0);
                if (!keep) break;
                std::string& c = content[r.Ino];
                if (r.Kind == 'T') {
                    c.resize(static_cast<size_t>(r.Off), '\0');
                } else {
                    const size_t end = static_cast<size_t>(r.Off) + r.Data.size();
                    if (c.size() < end) c.resize(end, '\0');
                    c.replace(static_cast<size_t>(r.Off), r.Data.size(), r.Data);
                }
                break;
            }
            case 'C':
                content[r.Ino];  // made empty unless data reach it
                names[r.Path] = r.Ino;
                break;
            case 'R': {
                auto it = names.find(r.Path);
                if (it != names.end()) {
                    const uint64_t ino = it->second;
                    names.erase(it);
                    names[r.Path2] = ino;
                }
                break;
            }
            case 'U':
                names.erase(r.Path);
                break;
            default:
                break;
        }
    }
    std::map<std::string, TFile> out;
    for (const auto& [path, ino] : names) out[path] = {ino, content[ino]};
    return out;
}

// Moves every file of Folder into Keep (the same file system) under its inode number.
inline bool Keep(const std::string& Folder, const std::string& KeepFolder) {
    for (const auto& e : std::filesystem::directory_iterator(Folder)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0) return false;
        if (!S_ISREG(st.st_mode)) {
            std::filesystem::remove_all(e.path());
            continue;
        }
        if (::rename(e.path().c_str(), (KeepFolder + "/" + std::to_string(st.st_ino)).c_str()) != 0) return false;
    }
    return true;
}

// Puts the files (by path) into Folder (which Keep emptied), each written into the very file
// (inode) it was when Keep holds it. False when a file could not be written.
inline bool Materialize(const std::string& KeepFolder, const std::map<std::string, TFile>& Files) {
    for (const auto& [path, file] : Files) {
        const std::string kept = KeepFolder + "/" + std::to_string(file.Ino);
        const bool same = ::access(kept.c_str(), F_OK) == 0;
        {
            std::ofstream out(same ? kept : path, std::ios::binary | std::ios::trunc);
            if (!out) return false;
            out.write(file.Bytes.data(), static_cast<std::streamsize>(file.Bytes.size()));
            if (!out) return false;
        }
        if (same && ::rename(kept.c_str(), path.c_str()) != 0) return false;
    }
    return true;
}

}  // namespace powercut
