#pragma once
// Link sweeps: a colleague of the shared agency folder may put a link, to a file or a folder of
// the account that runs the suite, at any name a flow touches. A sweep runs the flow twice
// cleanly (each time in a forked child armed with the kill-point interposer, which lists every
// change the flow makes) to learn the paths it touches: the tree before and after, and every
// name it changes on the way. A name one run makes and the next does not (a work file's random
// name, a name with the time of day) cannot be planted ahead and is left out; the root itself
// is tried when it lies inside the agency folder. The paths are grouped by kind (names that
// differ only in their digits are of one kind), and one path of each kind is in turn made a
// link to a file and to a folder outside the agency, a FIFO that nobody writes and a file one
// byte over the budget of a file read whole; the flow runs again in a child, and nothing
// outside may change (no file written, removed, added or given another mode), nothing of the
// account's own files may land in the agency folder, and the flow must end by itself within
// its time and memory. Both clean runs must succeed (answer 0): a flow that fails on the clean
// tree would pass every planted run whatever it does.
//
// Link the test with `tess_link_sweep` and `tess_killpoint`. The kinds are sampled when a flow
// has more than it may try (TLinkFlow::MaxKinds): the kinds of the names the flow changes come
// first, the others in an order drawn from a seed that the test prints
// (TESS_TEST_SEED=<seed> draws it again); TESS_LINK_SWEEP_ALL=1 tries every kind.
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace linksweep {

// The bytes of the account's private file, which a leak would carry into the agency folder.
extern const char* const kSecret;

// Every entry below Folder (links not followed), each with what identifies its state: mode,
// size and, for a regular file, a hash of its bytes and whether it holds kSecret.
std::map<std::string, std::string> Snapshot(const std::string& Folder);

// The kind of a relative path: its digits stand for any digit (dated and numbered names).
std::string KindOf(const std::string& Path);

struct TLinkFlow {
    std::string Name;
    // The folder whose paths get links (inside the agency folder), with a trailing '/'.
    std::string Root;
    // Puts Root and whatever else the flow works on back as they were before a run. Empty:
    // Root is copied aside once, when the sweep starts, and copied back before each run.
    std::function<void()> Fresh;
    // The flow: 0 when it did its work. The clean runs must answer 0; a planted run's answer
    // is not judged (a flow may well refuse a planted link).
    std::function<int()> Work;
    // Paths relative to Root (and everything below them) that get no link.
    std::vector<std::string> Skip;
    // At most this many kinds are tried (0: all of them).
    std::size_t MaxKinds = 0;
};

class TLinkSweep {
public:
    // Outside: a folder outside the agency for the account's own files; Agency: the agency
    // folder, in which no byte of them may land.
    TLinkSweep(std::string Outside, std::string Agency);
    ~TLinkSweep();
    TLinkSweep(const TLinkSweep&) = delete;
    TLinkSweep& operator=(const TLinkSweep&) = delete;

    // Sweeps one flow; every finding is a test failure that names the flow, the link and its
    // place. Stops at the first place that fails.
    void Run(const TLinkFlow& Flow);

    // The paths (relative to the flow's Root) a clean run touches, by kind, one of each.
    std::map<std::string, std::string> TouchedKinds(const TLinkFlow& Flow);

    // The account's home folder outside the agency, with its private files.
    const std::string& Home() const { return FHome; }

private:
    void MakeHome();
    void Fresh(const TLinkFlow& Flow);
    // The flow in a child that cannot hang the test; false when it did not end by itself.
    bool RunChild(const TLinkFlow& Flow);
    std::vector<std::string> Leaked();

    std::string FOutside, FAgency, FHome, FPristine;
};

}  // namespace linksweep
