#pragma once
// Two real accounts of one group, for the cases where what one staff member leaves in the shared
// agency folder meets another: a colleague and a victim, each with a private home, and an agency
// folder of their group (2775). Made only when the test runs as root (groupadd and useradd, all
// removed again by the destructor); otherwise Available() is false and Reason() says why, for
// GTEST_SKIP.
//
//     TTwoAccounts accounts;
//     if (!accounts.Available()) GTEST_SKIP() << accounts.Reason();
//     accounts.RunAs(accounts.Colleague(), [&] { ...plant...; return true; });
//     const auto before = SnapshotTree(accounts.Victim().Home);
//     EXPECT_EQ(accounts.RunAs(accounts.Victim(), [&] { ...flow...; return true; }), 0);
//     EXPECT_EQ(SnapshotTree(accounts.Victim().Home), before);
//
// RunAs forks: the body runs in a child process with the account's user and group ids, umask
// 002, HOME and the XDG and suite folders inside its home, and the agency folder as
// TESS_KVRATE_DIR. The body must not touch a QApplication of the parent.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"

struct TTestAccount {
    std::string Name;
    uid_t Uid = 0;
    gid_t Gid = 0;     // the account's own group
    std::string Home;  // with a trailing '/'
};

class TTwoAccounts {
public:
    TTwoAccounts() {
        if (::geteuid() != 0) {
            FReason = "needs two real accounts, which only a test run as root can make";
            return;
        }
        char base[] = "/tmp/tess-accounts.XXXXXX";
        if (!::mkdtemp(base)) {
            FReason = "no temporary folder";
            return;
        }
        FBase = std::string(base) + "/";
        ::chmod(base, 0755);
        const std::string tag = std::to_string(::getpid() % 100000) + std::to_string(FCounter()++);
        FGroupName = "tsg" + tag;
        if (!Run({"groupadd", FGroupName})) {
            Fail("groupadd failed");
            return;
        }
        FGroupMade = true;
        const struct group* g = ::getgrnam(FGroupName.c_str());
        if (!g) {
            Fail("the new group is not found");
            return;
        }
        FGroup = g->gr_gid;
        if (!Make("tsv" + tag, &FVictim) || !Make("tsc" + tag, &FColleague)) return;
        FAgency = FBase + "agency/";
        ::mkdir(FAgency.c_str(), 0755);
        Share(FAgency);
        FReady = true;
    }
    ~TTwoAccounts() {
        // userdel also removes the account's own group.
        for (const TTestAccount* a : {&FVictim, &FColleague})
            if (!a->Name.empty()) Run({"userdel", "-f", a->Name});
        if (FGroupMade) Run({"groupdel", FGroupName});
        if (!FBase.empty()) Run({"/bin/rm", "-rf", FBase});
    }
    TTwoAccounts(const TTwoAccounts&) = delete;
    TTwoAccounts& operator=(const TTwoAccounts&) = delete;

    bool Available() const { return FReady; }
    const std::string& Reason() const { return FReason; }
    const TTestAccount& Victim() const { return FVictim; }
    const TTestAccount& Colleague() const { return FColleague; }
    gid_t Group() const { return FGroup; }
    // The shared agency folder (2775, the accounts' group), with a trailing '/'.
    const std::string& Agency() const { return FAgency; }

    // Gives Folder to root and the accounts' group, mode 2775, as an agency's shared folder is.
    void Share(const std::string& Folder) const {
        (void)::chown(Folder.c_str(), 0, FGroup);
        ::chmod(Folder.c_str(), 02775);
    }

    // Runs Body as Who in a child process; answers its exit status (0 when Body returned true,
    // 1 when false, 2 when it threw, 128 + signal when killed).
    int RunAs(const TTestAccount& Who, const std::function<bool()>& Body) const {
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid < 0) return -1;
        if (pid == 0) {
            const gid_t groups[] = {Who.Gid, FGroup};
            if (::setgroups(2, groups) != 0 || ::setgid(Who.Gid) != 0 || ::setuid(Who.Uid) != 0) ::_exit(3);
            ::umask(002);
            for (const auto& [k, v] : VariablesOf(Who)) ::setenv(k.c_str(), v.c_str(), 1);
            if (::chdir(Who.Home.c_str()) != 0) ::_exit(3);
            int code = 2;
            try {
                code = Body() ? 0 : 1;
            } catch (...) {}
            std::fflush(nullptr);
            ::_exit(code);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    }

    // The variables a process of Who runs with: HOME, USER, the XDG and suite folders inside
    // Who's home, and the agency folder as TESS_KVRATE_DIR.
    std::map<std::string, std::string> VariablesOf(const TTestAccount& Who) const {
        const std::string& h = Who.Home;
        return {
            {"HOME", h.substr(0, h.size() - 1)},
            {"USER", Who.Name},
            {"LOGNAME", Who.Name},
            {"XDG_CONFIG_HOME", h + ".config"},
            {"XDG_DATA_HOME", h + ".local/share"},
            {"XDG_CACHE_HOME", h + ".cache"},
            {"TESS_WINDOWS_DIR", h + ".config/tessarin"},
            {"TESS_APPDATA_DIR", h + ".config"},
            {"TESS_DOCUMENTS_DIR", h + "Documents"},
            {"TESS_DESKTOP_DIR", h + "Desktop"},
            {"TESS_TEMP_DIR", h + "tmp"},
            {"TMPDIR", h + "tmp"},
            {"TESS_KVRATE_DIR", FAgency},
        };
    }

    // The environment of a process of Who: the caller's, with VariablesOf(Who) in place.
    std::vector<std::string> EnvironmentOf(const TTestAccount& Who) const {
        const std::map<std::string, std::string> set = VariablesOf(Who);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!set.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
        }
        for (const auto& [k, v] : set) env.push_back(k + "=" + v);
        return env;
    }

    // Runs the program Argv[0] as Who (as RunAs does, but by exec, so nothing of this process
    // but its files runs there: the way to run a flow with a user interface), with Extra added
    // to its environment; answers its exit status as RunAs does.
    int ExecAs(const TTestAccount& Who, const std::vector<std::string>& Argv,
               const std::vector<std::string>& Extra = {}) const {
        std::vector<std::string> env = EnvironmentOf(Who);
        env.insert(env.end(), Extra.begin(), Extra.end());
        std::vector<char*> argv, envp;
        std::vector<std::string> args = Argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const gid_t groups[] = {Who.Gid, FGroup};
        std::fflush(nullptr);
        // Between fork and exec only calls that are safe in a child of a threaded process.
        const pid_t pid = ::fork();
        if (pid < 0) return -1;
        if (pid == 0) {
            if (::setgroups(2, groups) != 0 || ::setgid(Who.Gid) != 0 || ::setuid(Who.Uid) != 0) ::_exit(3);
            ::umask(002);
            if (::chdir(Who.Home.c_str()) != 0) ::_exit(3);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    }

private:
    static int& FCounter() {
        static int counter = 0;
        return counter;
    }
    static bool Run(const std::vector<std::string>& Argv) {
        std::vector<std::string> full = Argv;
        if (full[0].find('/') == std::string::npos) full[0] = "/usr/sbin/" + full[0];
        return RunTool(full, TToolOptions().WithStderr()).Ok();
    }
    void Fail(const std::string& Why) { FReason = Why; }
    bool Make(const std::string& Name, TTestAccount* Account) {
        const std::string home = FBase + Name;
        if (!Run({"useradd", "-M", "-U", "-G", FGroupName, "-d", home, "-s", "/bin/sh", Name})) {
            Fail("useradd failed");
            return false;
        }
        Account->Name = Name;
        const struct passwd* p = ::getpwnam(Name.c_str());
        if (!p) {
            Fail("the new account is not found");
            return false;
        }
        Account->Uid = p->pw_uid;
        Account->Gid = p->pw_gid;  // its own group; the agency's is a second one
        Account->Home = home + "/";
        for (const char* sub : {"", "/.config", "/.config/tessarin", "/.local", "/.local/share", "/.cache", "/Desktop",
                                "/Documents", "/tmp"}) {
            const std::string folder = home + sub;
            ::mkdir(folder.c_str(), 0700);
            (void)::chown(folder.c_str(), Account->Uid, Account->Gid);
        }
        return true;
    }

    std::string FReason;
    std::string FBase, FAgency, FGroupName;
    bool FGroupMade = false, FReady = false;
    gid_t FGroup = 0;
    TTestAccount FVictim, FColleague;
};

// Every entry below Root, by relative path: its type, mode, owner, group and bytes (a link's
// target), so two snapshots compare equal only when nothing in the tree changed.
inline std::map<std::string, std::string> SnapshotTree(const std::string& Root) {
    std::map<std::string, std::string> out;
    std::function<void(const std::string&)> walk = [&](const std::string& Rel) {
        const std::string path = Root + Rel;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return;
        std::string entry =
            std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " ";
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
            entry += "-> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
        } else if (S_ISREG(st.st_mode)) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            char buffer[65536];
            ssize_t n;
            while (fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0) entry.append(buffer, static_cast<size_t>(n));
            if (fd >= 0) ::close(fd);
        }
        out[Rel.empty() ? "." : Rel] = entry;
        if (!S_ISDIR(st.st_mode)) return;
        DIR* dir = ::opendir(path.c_str());
        if (!dir) return;
        std::vector<std::string> names;
        while (const dirent* e = ::readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        ::closedir(dir);
        for (const std::string& n : names) walk(Rel.empty() ? n : Rel + "/" + n);
    };
    walk("");
    return out;
}
