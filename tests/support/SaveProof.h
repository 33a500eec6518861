#pragma once
// What the save-integrity tests save and how they judge a saved-quote folder afterwards.
//
// Quotes of every line of business that has tables of its own (homeowners, dwelling fire,
// personal auto with several drivers and vehicles, umbrella) and of none, each with rows in
// its line tables and in the shared lists. A quote's description names its shape, so an
// independent reader (python3-dbfread, tests/support/check_saved_quotes.py) can tell how many
// rows of each table a whole quote owns: every live quote has its client and exactly its line
// rows, quote ids and client ids are distinct, and every table's length matches its header.
// The quote database must then load every live quote with the same lines.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quotedb/Quotedbo.h"
#include "quotedb/qdbItemDef.h"

namespace saveproof {

// The shapes a quote can have: the description starts with the shape's name.
struct TShape {
    const char* Name;
    int Lob;
};

inline const std::vector<TShape>& Shapes() {
    static const std::vector<TShape> shapes = {
        {"home", rtHomeowners}, {"fire", rtDwellingFire}, {"auto", rtPersonalAuto},
        {"umb", rtPLUmbrella},  {"none", rtNone},
    };
    return shapes;
}

// A quote of the shape with the given line of business; its description "<shape> <tag>".
// Client 0 makes a new client; another id saves the quote for that known client.
inline std::unique_ptr<TkvyQDBQuoteData> ProofQuote(int Lob, const std::string& Tag, int32_t ClientID = 0) {
    const char* shape = "none";
    for (const TShape& s : Shapes())
        if (s.Lob == Lob) shape = s.Name;
    auto q = CreateQuoteData();
    q->QuoteInformation().SetLOB(static_cast<TRateBookType>(Lob));
    q->QuoteInformation().SetState("NH");
    q->QuoteInformation().SetDescription(std::string(shape) + " " + Tag);
    q->Client().SetClientID(ClientID);
    q->Client().SetFirstName("Pat");
    q->Client().SetLastName("Client " + Tag);
    // Every line keeps submission answers and quote details.
    for (int k = 1; k <= 2; ++k) {
        auto answer = std::make_unique<TkvyQDBSubmissionsItem>();
        answer->FCategory = "General";
        answer->FFieldID = k;
        answer->FDescription = "answer " + std::to_string(k);
        q->AddSubmissionsItem(std::move(answer));
    }
    auto detail = std::make_unique<TkvyQDBQuoteItem>();
    detail->FItemType = 3;
    detail->FValue = "detail " + Tag;
    q->AddQuoteItem(std::move(detail));
    if (Lob == rtHomeowners || Lob == rtDwellingFire) {
        for (int p = 1; p <= 2; ++p) {
            auto plan = std::make_unique<TkvyQDBHomePlanItem>();
            plan->FPlanID = 100 + p;
            plan->FOnTheFlyLossCostsActive = Lob == rtDwellingFire;
            plan->FPropertyLC = 1.5 * p;
            q->AddPlanItem(std::move(plan));
            auto end = std::make_unique<TkvyQDBHomeEndItem>();
            end->FPlanID = 100 + p;
            end->FEndID = 10 + p;
            q->AddEndItem(std::move(end));
        }
        auto sched = std::make_unique<TkvyQDBHomeScheduleItem>();
        sched->FPlanID = 101;
        sched->FEndID = 11;
        sched->FItemID = 5;
        sched->FLimit = 2500;
        q->AddScheduleItem(std::move(sched));
        auto alarm = std::make_unique<TkvyQDBHomeAlarmItem>();
        alarm->FAlarmType = 4;
        q->AddAlarmItem(std::move(alarm));
        auto user = std::make_unique<TkvyQDBHomeUserEndItem>();
        user->FPlanID = 101;
        user->FDescription = "Sheds";
        user->FAmount = 40;
        q->AddUserEndItem(std::move(user));
        auto loss = std::make_unique<TkvyQDBHomeLossItem>();
        loss->FType = "WIND";
        loss->FAmount = 900;
        q->AddLossItem(std::move(loss));
    } else if (Lob == rtPersonalAuto) {
        auto plan = std::make_unique<TkvyQDBAutoPlanItem>();
        plan->FPlanID = 7;
        q->AddAutoPlanItem(std::move(plan));
        for (int d = 1; d <= 3; ++d) {
            auto drv = std::make_unique<TkvyQDBAutoDriverItem>();
            drv->FID = d;
            drv->FFirstName = "Driver" + std::to_string(d);
            drv->FLastName = Tag;
            q->AddDriverItem(std::move(drv));
            auto use = std::make_unique<TkvyQDBAutoUsageItem>();
            use->FDriverID = d;
            use->FVehicleNumber = d <= 2 ? d : 1;
            use->FOperated = true;
            q->AddUsageItem(std::move(use));
            auto dcov = std::make_unique<TkvyQDBAutoCoverageItem>();
            dcov->FID = d;
            dcov->FCovID = 20;
            dcov->FValue = "Y";
            q->AddDriverCoverageItem(std::move(dcov));
        }
        auto viol = std::make_unique<TkvyQDBAutoViolationItem>();
        viol->FDriverID = 2;
        viol->FViolation = 3;
        viol->FCode = "SPD";
        q->AddViolationItem(std::move(viol));
        for (int v = 1; v <= 2; ++v) {
            auto veh = std::make_unique<TkvyQDBAutoVehicleItem>();
            veh->FID = v;
            veh->FVIN = "VIN" + Tag + "-" + std::to_string(v);
            veh->FYear = 2010 + v;
            q->AddVehicleItem(std::move(veh));
            auto cov = std::make_unique<TkvyQDBAutoCoverageItem>();
            cov->FID = v;
            cov->FCovID = 1;
            cov->FValue = "20/40";
            q->AddCoverageItem(std::move(cov));
        }
        auto pcov = std::make_unique<TkvyQDBAutoCoverageItem>();
        pcov->FID = 7;
        pcov->FCovID = 30;
        pcov->FValue = "500";
        q->AddPlanCoverageItem(std::move(pcov));
        auto item = std::make_unique<TkvyQDBAutoListItem>();
        item->FItemType = 2;
        item->FCode = "L1";
        q->AddListItem(std::move(item));
    } else if (Lob == rtPLUmbrella) {
        for (int p = 1; p <= 2; ++p) {
            auto plan = std::make_unique<TkvyQDBUmbrellaRecordItem>();
            plan->FPlanID = 50 + p;
            plan->FItemType = 1;
            plan->FData1 = p;
            q->AddUmbrellaPlanItem(std::move(plan));
        }
        auto cov = std::make_unique<TkvyQDBUmbrellaRecordItem>();
        cov->FPlanID = 51;
        cov->FItemType = 2;
        cov->FDataID = 3;
        cov->FData1 = 1000000;
        q->AddUmbrellaCoverageItem(std::move(cov));
    }
    return q;
}

// The number of lines of each kind a quote of the shape has, as the quote database loads them.
inline std::string LineCounts(const TkvyQDBQuoteData& Q) {
    std::ostringstream s;
    s << "plans=" << Q.PlanCount() << " ends=" << Q.EndCount() << " sched=" << Q.ScheduleItemsCount()
      << " alarms=" << Q.AlarmItemsCount() << " userends=" << Q.UserEndItemsCount() << " losses=" << Q.LossCount()
      << " autoplans=" << Q.AutoPlanCount() << " drivers=" << Q.DriverCount() << " vehicles=" << Q.VehicleCount()
      << " violations=" << Q.ViolationCount() << " usage=" << Q.UsageItemsCount() << " covs=" << Q.CoverageItemsCount()
      << " drvcovs=" << Q.DriverCoverageItemsCount() << " plancovs=" << Q.PlanCoverageItemsCount()
      << " list=" << Q.ListItemsCount() << " umbplans=" << Q.UmbrellaPlanCount()
      << " umbcovs=" << Q.UmbrellaCoverageCount() << " answers=" << Q.SubmissionsCount()
      << " details=" << Q.QuoteItemsCount();
    return s.str();
}

// The line counts a whole quote of the line of business loads with.
inline std::string WholeLineCounts(int Lob) { return LineCounts(*ProofQuote(Lob, "x")); }

// What the independent reader found: the live quote ids, or the faults it names.
struct TFolderCheck {
    bool Ran = false;
    std::vector<std::string> Faults;
    std::vector<int32_t> Quotes;            // live quote ids
    std::set<std::string> Tags;             // the live quotes' descriptions
    std::map<std::string, size_t> Deleted;  // table file name: its rows marked deleted
    std::string Output;
};

// The independent reader (check_saved_quotes.py beside this header, in its --serve mode), kept
// running between checks: starting python3 with dbfread costs more than a check, and a test
// judges a folder at every kill or cut point. One per process, started on first use; the
// process's children (forked before or after) never use it.
class TFolderReader {
public:
    static TFolderReader& Shared() {
        static TFolderReader reader;
        return reader;
    }
    ~TFolderReader() { Stop(); }
    TFolderReader(const TFolderReader&) = delete;
    TFolderReader& operator=(const TFolderReader&) = delete;

    // Judges the folder: false (Output saying why) when the reader could not run or answer.
    bool Check(const std::string& Folder, std::string* Output, int* Status) {
        Output->clear();
        if (FPid <= 0 && !Start(Output)) return false;
        const std::string request = Folder + "\n";
        for (size_t sent = 0; sent < request.size();) {
            const ssize_t n = ::send(FSocket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return Failed("the reader took no request: " + std::string(std::strerror(errno)), Output);
            sent += static_cast<size_t>(n);
        }
        for (;;) {
            const size_t end = FPending.find('\n');
            if (end != std::string::npos) {
                const std::string line = FPending.substr(0, end);
                FPending.erase(0, end + 1);
                if (line.rfind("end ", 0) == 0) {
                    *Status = std::atoi(line.c_str() + 4);
                    return true;
                }
                *Output += line + "\n";
                continue;
            }
            char buf[8192];
            const ssize_t n = ::recv(FSocket, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return Failed("the reader ended before its answer", Output);
            FPending.append(buf, static_cast<size_t>(n));
        }
    }

private:
    TFolderReader() = default;

    bool Start(std::string* Output) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            *Output = std::string("no socket for the reader: ") + std::strerror(errno);
            return false;
        }
        const std::string script = std::string(TESS_SOURCE_DIR) + "/tests/support/check_saved_quotes.py";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(fds[1], 0);
            ::dup2(fds[1], 1);
            ::execl("/usr/bin/python3", "python3", script.c_str(), "--serve", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid < 0) {
            ::close(fds[0]);
            *Output = std::string("no process for the reader: ") + std::strerror(errno);
            return false;
        }
        FPid = pid;
        FOwner = ::getpid();
        FSocket = fds[0];
        return true;
    }

    bool Failed(const std::string& Why, std::string* Output) {
        *Output += Why + "\n";
        Stop();
        return false;
    }

    void Stop() {
        if (FPid <= 0 || FOwner != ::getpid()) return;
        ::close(FSocket);  // the reader's input ends: it leaves
        int status = 0;
        while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) continue;
        FPid = -1;
        FSocket = -1;
        FPending.clear();
    }

    pid_t FPid = -1;
    pid_t FOwner = -1;
    int FSocket = -1;
    std::string FPending;  // what the reader said past the answer taken
};

// Reads the folder with python3-dbfread.
inline TFolderCheck CheckFolder(const std::string& QuotePath) {
    TFolderCheck c;
    int status = -1;
    const bool answered = TFolderReader::Shared().Check(QuotePath, &c.Output, &status);
    c.Ran = answered && (status == 0 || status == 1);
    std::istringstream lines(c.Output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("quote ", 0) == 0) {
            std::istringstream f(line.substr(6));
            int32_t id = 0;
            f >> id;
            std::string desc;
            std::getline(f, desc);
            if (!desc.empty() && desc[0] == ' ') desc.erase(0, 1);
            c.Quotes.push_back(id);
            c.Tags.insert(desc);
        } else if (line.rfind("fault ", 0) == 0) {
            c.Faults.push_back(line.substr(6));
        } else if (line.rfind("deleted ", 0) == 0) {
            std::istringstream f(line.substr(8));
            std::string table;
            size_t count = 0;
            f >> table >> count;
            c.Deleted[table] = count;
        }
    }
    if (!c.Ran) c.Faults.push_back("the reader did not run: " + c.Output);
    return c;
}

}  // namespace saveproof

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

#include "platform/MessageService.h"
#include "quotedb/tests/QuoteFixture.h"
#include "tests/support/KillPoint.h"

namespace saveproof {

// Lines a child writes to a pipe as it works ("saved <description>", "failed <description>
// <message>" ...), read back by the parent once the child has ended.
class TReport {
public:
    TReport() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) FRead = fds[0], FWrite = fds[1];
    }
    ~TReport() {
        if (FRead >= 0) ::close(FRead);
        if (FWrite >= 0) ::close(FWrite);
    }
    TReport(const TReport&) = delete;
    TReport& operator=(const TReport&) = delete;
    // In the child: one line (written whole, so a kill never leaves half of it).
    void Say(const std::string& Line) const {
        const std::string l = Line + "\n";
        (void)!::write(FWrite, l.data(), l.size());
    }
    // In the parent while the child works: takes what was said so far (waiting up to
    // TimeoutMs for it), so a child that says much never blocks on a full pipe.
    void Drain(int TimeoutMs) {
        pollfd pf{FRead, POLLIN, 0};
        char buf[4096];
        while (::poll(&pf, 1, TimeoutMs) > 0 && (pf.revents & POLLIN)) {
            const ssize_t n = ::read(FRead, buf, sizeof buf);
            if (n <= 0) break;
            FText.append(buf, static_cast<size_t>(n));
            TimeoutMs = 0;
        }
    }
    // The end the parent reads, to wait on it beside other events (then Drain).
    int ReadEnd() const { return FRead; }
    // In the parent while the child works: the whole lines taken by Drain so far.
    std::vector<std::string> LinesSoFar() const {
        std::vector<std::string> lines;
        for (std::size_t from = 0, end; (end = FText.find('\n', from)) != std::string::npos; from = end + 1)
            lines.push_back(FText.substr(from, end - from));
        return lines;
    }
    // In the parent, after the child has ended: every line said.
    std::vector<std::string> Lines() {
        if (FWrite >= 0) ::close(FWrite), FWrite = -1;
        std::string& text = FText;
        char buf[4096];
        for (ssize_t n; (n = ::read(FRead, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }

private:
    int FRead = -1, FWrite = -1;
    std::string FText;
};

// A second process saving into the same folder while a test's child works: it saves quotes of
// every shape in turn ("other <n>", new clients) until told to stop, and reports each save it
// was told succeeded. Its own failures are reported too, each followed by the messages it
// showed the user ("message <text>"); none may be a false success.
class TSecondSaver {
public:
    TSecondSaver(TQuoteFixture& Fx, const std::string& Prefix) {
        int stop[2];
        if (::pipe2(stop, O_CLOEXEC) != 0) return;
        FPid = ::fork();
        if (FPid == 0) {
            ::close(stop[1]);
            TRecordingMessageService messages;
            SetMessageService(&messages);
            std::size_t said = 0;  // the messages reported so far
            int code = 0;
            try {
                TTSQuoteDB db(&Fx.DB(), Fx.DataPath(), Fx.QuotePath());
                db.Open();
                for (int n = 0;; ++n) {
                    pollfd pf{stop[0], POLLIN, 0};
                    if (::poll(&pf, 1, 0) > 0) break;
                    const TShape& s = Shapes()[static_cast<size_t>(n) % Shapes().size()];
                    const std::string tag = Prefix + std::to_string(n);
                    auto q = ProofQuote(s.Lob, tag);
                    try {
                        db.SaveQuote(*q);
                        if (q->QuoteInformation().QuoteID() > 0)
                            FReport.Say(std::string("saved ") + s.Name + " " + tag);
                        else
                            FReport.Say("failed " + tag + " no id");
                    } catch (const std::exception& e) {
                        FReport.Say("failed " + tag + " " + e.what());
                        ::usleep(20000);  // a folder that refuses every save is not hammered
                    }
                    for (; said < messages.entries.size(); ++said)
                        FReport.Say("message " + messages.entries[said].text);
                }
                db.Close();
            } catch (const std::exception& e) {
                FReport.Say(std::string("error ") + e.what());
                code = 3;
            }
            for (; said < messages.entries.size(); ++said) FReport.Say("message " + messages.entries[said].text);
            ::_exit(code);
        }
        ::close(stop[0]);
        FStop = stop[1];
    }
    ~TSecondSaver() { Stop(); }
    TSecondSaver(const TSecondSaver&) = delete;
    TSecondSaver& operator=(const TSecondSaver&) = delete;

    // Tells it to stop after the save it is making and waits (a minute at most: then it is
    // reported hung and killed). Answers its lines.
    std::vector<std::string> Stop() {
        if (FPid <= 0) return {};
        // It may have ended already (a signal, say): no SIGPIPE for the word to stop.
        struct sigaction ignore {
        }, old{};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &old);
        (void)!::write(FStop, "s", 1);
        ::sigaction(SIGPIPE, &old, nullptr);
        ::close(FStop);
        // Waits for its end itself (a process descriptor that turns readable then), taking
        // what it says meanwhile, rather than looking again at intervals.
        const int ended = static_cast<int>(::syscall(SYS_pidfd_open, FPid, 0));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        while (::waitpid(FPid, &status, WNOHANG) == 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0) {
                ::kill(FPid, SIGKILL);
                ::waitpid(FPid, &status, 0);
                FHung = true;
                break;
            }
            if (ended < 0) {
                FReport.Drain(100);
                continue;
            }
            pollfd fds[2] = {{ended, POLLIN, 0}, {FReport.ReadEnd(), POLLIN, 0}};
            if (::poll(fds, 2, static_cast<int>(left)) > 0 && (fds[1].revents & POLLIN)) FReport.Drain(0);
        }
        if (ended >= 0) ::close(ended);
        FStatus = status;
        FPid = -1;
        return FReport.Lines();
    }
    // While it works: the lines it has said so far, once it says more or TimeoutMs has passed.
    std::vector<std::string> SaidSoFar(int TimeoutMs) {
        FReport.Drain(TimeoutMs);
        return FReport.LinesSoFar();
    }
    bool Hung() const { return FHung; }
    // How it ended (a waitpid status), once stopped.
    int Status() const { return FStatus; }

private:
    pid_t FPid = -1;
    int FStatus = 0;
    int FStop = -1;
    bool FHung = false;
    TReport FReport;
};

// Copies the folder From to To (made if missing) with every file's modification time kept:
// an index records its table's time, so a copy with fresh times would be an outside change to
// every table, and the next open's checks and index updates would be part of the run tested.
inline void CopyFolderKeepingTimes(const std::string& From, const std::string& To) {
    namespace fs = std::filesystem;
    fs::create_directories(To);
    for (const auto& e : fs::recursive_directory_iterator(From)) {
        const fs::path target = fs::path(To) / fs::relative(e.path(), From);
        if (e.is_directory()) {
            fs::create_directories(target);
            continue;
        }
        fs::copy_file(e.path(), target, fs::copy_options::overwrite_existing);
        fs::last_write_time(target, fs::last_write_time(e.path()));
    }
}

// Puts a copy of the folder From in place of To (To is emptied first; times kept).
inline void RestoreFolder(const std::string& From, const std::string& To) {
    namespace fs = std::filesystem;
    for (const auto& e : fs::directory_iterator(To)) fs::remove_all(e.path());
    CopyFolderKeepingTimes(From, To);
}

// The changes worth a kill or a failure among a whole run's: the first change to each file in
// a run of changes to it (where the work moves from one table to the next), the last change,
// and then evenly spaced ones up to Cap in all. TESS_KILLPOINTS_ALL=1 keeps every change.
inline std::vector<long> RepresentativePoints(const std::vector<killpoint::TChange>& Changes, size_t Cap) {
    std::vector<long> all, turns;
    for (size_t i = 0; i < Changes.size(); ++i) {
        all.push_back(Changes[i].N);
        if (i == 0 || i + 1 == Changes.size() || Changes[i].Path != Changes[i - 1].Path) turns.push_back(Changes[i].N);
    }
    const char* every = std::getenv("TESS_KILLPOINTS_ALL");
    if (every && *every == '1') return all;
    std::vector<long> out;
    const size_t step = turns.size() > Cap ? (turns.size() + Cap - 1) / Cap : 1;
    for (size_t i = 0; i < turns.size(); i += step) out.push_back(turns[i]);
    if (!turns.empty() && out.back() != turns.back()) out.push_back(turns.back());
    return out;
}

}  // namespace saveproof
