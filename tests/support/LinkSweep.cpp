#include "tests/support/LinkSweep.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "tests/TempFolder.h"
#include "tests/support/KillPoint.h"

namespace fs = std::filesystem;

namespace linksweep {

const char* const kSecret = "VICTIM-PRIVATE-BYTES";

namespace {

// A flow that has not ended after this long is taken to hang on a planted name.
constexpr unsigned kFlowSeconds = 60;
// The address space a flow may take: far more than any flow needs, far less than a read of
// /dev/zero or of a planted file of gigabytes would.
constexpr rlim_t kFlowMemory = rlim_t(4) << 30;
// A planted file one byte over the budget of a file read whole.
constexpr off_t kOversized = (off_t(16) << 20) + 1;

std::string WithoutSlash(std::string Path) {
    while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
    return Path;
}

// The paths of a tree, relative to Root (with its trailing '/'), folders and files alike.
std::set<std::string> Paths(const std::string& Root) {
    std::set<std::string> paths;
    for (const auto& [p, state] : Snapshot(Root)) paths.insert(p.substr(Root.size()));
    return paths;
}

// The paths relative to Root that a traced run changed (and the folders above them).
std::set<std::string> Changed(const killpoint::TTrace& Trace, const std::string& Root) {
    char real[PATH_MAX];
    const std::string base = WithoutSlash(::realpath(Root.c_str(), real) ? real : Root) + "/";
    std::set<std::string> paths;
    for (const killpoint::TChange& c : Trace.Changes) {
        if (c.Path.compare(0, base.size(), base) != 0) continue;
        std::string rel = c.Path.substr(base.size());
        while (!rel.empty()) {
            paths.insert(rel);
            const size_t slash = rel.rfind('/');
            rel = slash == std::string::npos ? std::string() : rel.substr(0, slash);
        }
    }
    return paths;
}

// Copies a tree with its links as links and its files' modification times, which some
// flows judge (the age of a file to clean up).
void CopyTree(const std::string& From, const std::string& To) {
    std::error_code ec;
    fs::remove_all(To, ec);
    fs::create_directories(To);
    fs::copy(From, To, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (auto it = fs::recursive_directory_iterator(From); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_symlink() || !it->is_regular_file()) continue;
        const fs::path target = fs::path(To) / fs::relative(it->path(), From);
        fs::last_write_time(target, fs::last_write_time(it->path()), ec);
    }
}

unsigned SweepSeed() {
    static const unsigned seed = [] {
        const char* given = std::getenv("TESS_TEST_SEED");
        const unsigned s =
            given && *given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
        std::printf("link sweep samples drawn with TESS_TEST_SEED=%u\n", s);
        std::fflush(stdout);  // before a child inherits the buffer
        return s;
    }();
    return seed;
}

bool Skipped(const std::string& Rel, const std::vector<std::string>& Skip) {
    for (const std::string& s : Skip)
        if (Rel == s || (Rel.size() > s.size() && Rel.compare(0, s.size(), s) == 0 && Rel[s.size()] == '/'))
            return true;
    return false;
}

}  // namespace

std::map<std::string, std::string> Snapshot(const std::string& Folder) {
    std::map<std::string, std::string> all;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(Folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string p = it->path().string();
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) continue;
        std::string state = std::to_string(st.st_mode) + "/" + std::to_string(st.st_size);
        if (S_ISREG(st.st_mode)) {
            const std::string bytes = ReadTestFile(p);
            state += bytes.find(kSecret) != std::string::npos ? "/secret" : "";
            state += "/" + std::to_string(std::hash<std::string>{}(bytes));
        }
        all[p] = state;
    }
    return all;
}

std::string KindOf(const std::string& Path) {
    std::string kind;
    for (char c : Path) kind += (c >= '0' && c <= '9') ? '#' : c;
    return kind;
}

TLinkSweep::TLinkSweep(std::string Outside, std::string Agency)
    : FOutside(WithoutSlash(std::move(Outside))),
      FAgency(std::move(Agency)),
      FHome(FOutside + "/home/"),
      FPristine(FOutside + "/pristine/") {}

TLinkSweep::~TLinkSweep() {
    std::error_code ec;
    fs::remove_all(FPristine, ec);
}

void TLinkSweep::MakeHome() {
    std::error_code ec;
    fs::remove_all(FHome, ec);
    // The private file carries the secret in one literal, so a leak of any part of it shows.
    WriteTestFile(FHome + ".bashrc", std::string("# ") + kSecret + "\n");
    ::chmod((FHome + ".bashrc").c_str(), 0640);
    WriteTestFile(FHome + ".ssh/authorized_keys", std::string("ssh-ed25519 AAAA ") + kSecret + "\n");
    ::chmod((FHome + ".ssh").c_str(), 0700);
}

void TLinkSweep::Fresh(const TLinkFlow& Flow) {
    if (Flow.Fresh)
        Flow.Fresh();
    else
        CopyTree(FPristine, WithoutSlash(Flow.Root));
    MakeHome();
}

namespace {

// A flow that reads a planted file without a budget (a link to /dev/zero, a file of
// gigabytes) is stopped by the limit instead of taking the machine's memory: it crashes, and
// the sweep says so.
void LimitChild() {
    ::alarm(kFlowSeconds);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // (A sanitizer reserves terabytes of address space for its shadow memory.)
    const struct rlimit memory { kFlowMemory, kFlowMemory };
    ::setrlimit(RLIMIT_AS, &memory);
#endif
}

}  // namespace

bool TLinkSweep::RunChild(const TLinkFlow& Flow) {
    const killpoint::TChild child = killpoint::RunKilledAt(FOutside, 0, [&] {
        LimitChild();
        return Flow.Work();
    });
    return child.ExitCode >= 0;
}

std::vector<std::string> TLinkSweep::Leaked() {
    std::vector<std::string> found;
    for (const auto& [p, state] : Snapshot(FAgency))
        if (state.find("/secret") != std::string::npos) found.push_back(p);
    return found;
}

std::map<std::string, std::string> TLinkSweep::TouchedKinds(const TLinkFlow& Flow) {
    auto traced = [&] {
        return killpoint::TraceChanges(WithoutSlash(Flow.Root), [&] {
            LimitChild();
            return Flow.Work();
        });
    };
    // What a run makes or changes: the names after it that were not there before, and the
    // names it changed on the way.
    auto madeByRun = [&](const std::set<std::string>& Before) {
        const killpoint::TTrace trace = traced();
        // A flow that fails on the clean tree does not do what the sweep means to judge: the
        // planted runs after it would pass whatever the flow does with a link.
        EXPECT_EQ(trace.Run.ExitCode, 0) << Flow.Name << ": the clean run failed (exit code " << trace.Run.ExitCode
                                         << ", -1: it did not end by itself)";
        std::set<std::string> made = Changed(trace, Flow.Root);
        for (const std::string& p : Paths(Flow.Root))
            if (!Before.count(p)) made.insert(p);
        return made;
    };
    Fresh(Flow);
    std::set<std::string> touched = Paths(Flow.Root);
    const std::set<std::string> first = madeByRun(touched);
    // A name one run makes or changes that the next does not (a random work name, a name with
    // the time of day) cannot be planted ahead: only the names both runs use are tried.
    Fresh(Flow);
    const std::set<std::string> second = madeByRun(touched);
    std::set<std::string> changedKinds;
    for (const std::string& p : first)
        if (second.count(p)) {
            touched.insert(p);
            changedKinds.insert(KindOf(p));
        }

    // The root itself, when a colleague can replace it (it lies inside the agency folder).
    if (WithoutSlash(Flow.Root) != WithoutSlash(FAgency)) touched.insert("");
    std::map<std::string, std::string> kinds;
    for (const std::string& p : touched)
        if (!Skipped(p, Flow.Skip)) kinds.emplace(KindOf(p), p);
    const char* all = std::getenv("TESS_LINK_SWEEP_ALL");
    if (Flow.MaxKinds == 0 || kinds.size() <= Flow.MaxKinds || (all && *all == '1')) return kinds;

    // The names the flow changes first, then the rest, each in a drawn order.
    std::vector<std::string> changed, others;
    for (const auto& [kind, rel] : kinds) (changedKinds.count(kind) ? changed : others).push_back(kind);
    std::mt19937 random(SweepSeed());
    std::shuffle(changed.begin(), changed.end(), random);
    std::shuffle(others.begin(), others.end(), random);
    changed.insert(changed.end(), others.begin(), others.end());
    changed.resize(Flow.MaxKinds);
    std::map<std::string, std::string> sample;
    for (const std::string& kind : changed) sample[kind] = kinds[kind];
    return sample;
}

void TLinkSweep::Run(const TLinkFlow& Flow) {
    SCOPED_TRACE(Flow.Name);
    if (!Flow.Fresh) CopyTree(WithoutSlash(Flow.Root), WithoutSlash(FPristine));
    const std::map<std::string, std::string> kinds = TouchedKinds(Flow);
    ASSERT_FALSE(kinds.empty()) << Flow.Name << " touched nothing";
    // TESS_LINK_SWEEP_LIST=1 lists the places tried.
    const char* list = std::getenv("TESS_LINK_SWEEP_LIST");
    const bool listed = list && *list == '1';
    enum TPlant { LinkToFile, LinkToFolder, Fifo, Oversized };
    static const char* const kPlantNames[] = {"a link to a file", "a link to a folder", "a FIFO", "an oversized file"};
    for (const auto& [kind, rel] : kinds) {
        const std::string at = WithoutSlash(Flow.Root + rel);
        for (const TPlant plant : {LinkToFile, LinkToFolder, Fifo, Oversized}) {
            const bool toFolder = plant == LinkToFolder;
            SCOPED_TRACE(Flow.Name + ": " + kPlantNames[plant] + " at " + at);
            Fresh(Flow);
            std::error_code ec;
            // A pipe or a big file stands in for a file: where the flow finds a folder, an open
            // that expects one refuses either, as it does the link to a file.
            if ((plant == Fifo || plant == Oversized) && fs::is_directory(fs::symlink_status(at, ec))) continue;
            fs::remove_all(at, ec);
            fs::create_directories(fs::path(at).parent_path(), ec);
            if (plant == LinkToFile || plant == LinkToFolder) {
                fs::create_symlink(toFolder ? FHome + ".ssh" : FHome + ".bashrc", at, ec);
                ASSERT_FALSE(ec) << ec.message();
            } else if (plant == Fifo) {
                // A pipe nobody writes: an open without O_NONBLOCK, or a read, waits for ever.
                ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0) << std::strerror(errno);
            } else {
                // Sparse, so it costs no disk; a reader without a budget holds it all.
                const int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                ASSERT_GE(fd, 0) << std::strerror(errno);
                const bool sized = ::ftruncate(fd, kOversized) == 0;
                ::close(fd);
                ASSERT_TRUE(sized) << std::strerror(errno);
            }
            const auto home = Snapshot(FHome);
            const auto start = std::chrono::steady_clock::now();
            EXPECT_TRUE(RunChild(Flow)) << "the flow hung or crashed";
            if (listed)
                std::printf("%s: %s at %s (%lld ms)\n", Flow.Name.c_str(), kPlantNames[plant], at.c_str(),
                            static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::steady_clock::now() - start)
                                                       .count()));
            std::fflush(stdout);  // before the next child inherits the buffer
            EXPECT_EQ(Snapshot(FHome), home);
            EXPECT_EQ(Leaked(), std::vector<std::string>{});
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace linksweep
