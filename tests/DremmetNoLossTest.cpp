// A write the engine refuses reaches the user through libDremmet.so: a host whose process
// may not grow its files (a file-size limit) saves a quote; the export shows its error box
// naming the table and the engine's code, and the folder keeps the rows it had.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/DynLib.h"
#include "quotedb/DremmetExports.h"
#include "quotedb/Tsstruct.h"
#include "quotedb/qdbItemDef.h"
#include "quotedb/tests/QuoteFixture.h"
#include "tests/support/BinDir.h"
#include "tests/support/ChildOutput.h"

namespace {

std::unique_ptr<TkvyQDBQuoteData> ClientQuote(const std::string& Last) {
    auto q = CreateQuoteData();
    q->QuoteInformation().SetLOB(rtNone);
    q->QuoteInformation().SetState("NH");
    q->QuoteInformation().SetDescription("Quote of " + Last);
    q->Client().SetClientID(0);
    q->Client().SetLastName(Last);
    return q;
}

TEST(DremmetNoSilentLoss, RefusedWriteShowsTheBoxAndKeepsTheFolder) {
    TQuoteFixture Fx;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child is the host: the library's boxes go to its standard error, a pipe here
        // (a file would fall under the child's own size limit).
        close(fds[0]);
        const bool err = dup2(fds[1], 2) == 2;
        TDynLib Lib;
        TDremmetProcs P;
        std::string missing;
        if (!err || !Lib.Load(kDremmetLibraryFile, BinDir()) || !Lib.Bind(DremmetBindings(P), &missing)) _exit(2);
        P.InitQDB(Fx.DataPath(), Fx.QuotePath(), 1);
        P.qdbOpen();
        auto ann = ClientQuote("Lee");
        P.qdbSaveQuote(ann.get());
        std::fflush(stderr);
        if (ann->QuoteInformation().QuoteID() != 1) _exit(3);
        // From here no file of this process may grow.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim {};
        lim.rlim_cur = lim.rlim_max = 1;
        setrlimit(RLIMIT_FSIZE, &lim);
        auto bob = ClientQuote("Stone");
        P.qdbSaveQuote(bob.get());
        std::fflush(stderr);
        // The neutral result: no ids handed out for rows that were never written.
        _exit(bob->QuoteInformation().QuoteID() < 1 && bob->Client().ClientID() < 1 ? 0 : 4);
    }
    close(fds[1]);
    int status = 0;
    const std::string boxes = DrainAndWait(fds[0], pid, status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The box says why in words and which file, with no engine code.
    EXPECT_NE(boxes.find("Error: Dremmet.DLL Error: A file in " + Fx.QuotePath() +
                         " reached the largest size the system allows this program (writing "),
              std::string::npos)
        << boxes;
    EXPECT_NE(boxes.find("The change was not saved"), std::string::npos) << boxes;
    EXPECT_EQ(boxes.find("error code"), std::string::npos) << boxes;
    // An independent reader finds the first client and quote, and nothing half-written.
    EXPECT_EQ(DbfRows(Fx.QuotePath() + "Client.DBF", {"ClientID", "Last"}),
              (std::vector<std::string>{"L|ClientID=1|Last=Lee"}));
    EXPECT_EQ(DbfRows(Fx.QuotePath() + "Quote.DBF", {"QuoteID", "CustID"}),
              (std::vector<std::string>{"L|QuoteID=1|CustID=1"}));
}

}  // namespace
