// A host may free a library it loaded (dlclose) while it still holds objects the library
// made; their code must still be there when the host frees them. Every library of the suite
// stays loaded for the process's life, whatever its users do, and leaves no thread of its own
// running once its host closed it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "quotedb/DremmetExports.h"
#include "quotedb/Tsstruct.h"
#include "quotedb/qdbItemDef.h"
#include "quotedb/tests/QuoteFixture.h"
#include "platform/WaitUntil.h"
#include "tests/support/BinDir.h"

namespace {

// Runs Work in a child process: its exit status, or 128 + the signal that ended it.
int InChild(const std::function<int()>& Work) {
    const pid_t pid = fork();
    if (pid == 0) _exit(Work());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Loads libDremmet.so from the bin folder and binds its exports: 0, or 2 when it does not
// load and 3 when an export is missing.
int LoadDremmet(TDremmetProcs& P, void** Handle) {
    *Handle = dlopen((BinDir() + "/" + kDremmetLibraryFile).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!*Handle) return 2;
    for (const TDynLibBinding& b : DremmetBindings(P)) {
        *b.target = dlsym(*Handle, b.name);
        if (!*b.target) return 3;
    }
    return 0;
}

TEST(LibraryUnload, EveryLibraryStaysLoadedAfterItsLastClose) {
    for (const char* file : {"libDremmet.so", "libVasquil.so", "libSticky.so", "libHollimer.so", "libUlvenor.so"}) {
        SCOPED_TRACE(file);
        const std::string path = BinDir() + "/" + file;
        EXPECT_EQ(InChild([&] {
                      void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
                      if (!h) return 2;
                      if (dlclose(h) != 0) return 3;
                      return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD) ? 0 : 1;
                  }),
                  0);
    }
}

TEST(LibraryUnload, AQuoteLoadedThroughDremmetIsFreedAfterTheLibraryWasClosed) {
    TQuoteFixture fx;
    const int rc = InChild([&] {
        TDremmetProcs p;
        void* h = nullptr;
        if (const int rc = LoadDremmet(p, &h); rc != 0) return rc;
        p.InitQDB(fx.DataPath(), fx.QuotePath(), 1);
        auto saved = CreateQuoteData();
        saved->QuoteInformation().SetLOB(rtHomeowners);
        saved->QuoteInformation().SetDescription("Kept");
        saved->Client().SetLastName("Lee");
        p.qdbSaveQuote(saved.get());
        TkvyQDBQuoteData* loaded = p.qdbLoadQuote(saved->QuoteInformation().QuoteID());
        if (!loaded) return 4;
        p.CleanupQDB(fx.QuotePath(), 0);
        dlclose(h);
        delete loaded;  // the object's code came from the library
        return 0;
    });
    EXPECT_EQ(rc, 0) << "128 + n: the host died of signal n";
}

// Threads of this process (its entries in /proc/self/task).
int ThreadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// A library that synced a save's files together used helper threads for it: once the host has
// closed it, none of them stays behind (a thread whose code may go with its library).
TEST(LibraryUnload, NoThreadOfDremmetRemainsAfterItSyncedASaveAndWasClosed) {
    TQuoteFixture fx;
    const int rc = InChild([&] {
        // Syncing as shipped, whatever the test runner turned off: the threads come with it.
        ::setenv("TESS_UNSAFE_NO_SYNC", "0", 1);
        const int before = ThreadCount();
        TDremmetProcs p;
        void* h = nullptr;
        if (const int rc = LoadDremmet(p, &h); rc != 0) return rc;
        p.InitQDB(fx.DataPath(), fx.QuotePath(), 1);
        for (const char* name : {"Lee", "Ray"}) {
            auto saved = CreateQuoteData();
            saved->QuoteInformation().SetLOB(rtHomeowners);
            saved->QuoteInformation().SetDescription("Synced");
            saved->Client().SetLastName(name);
            p.qdbSaveQuote(saved.get());
            if (saved->QuoteInformation().QuoteID() <= 0) return 4;
        }
        // The save's files were synced by more than the calling thread.
        if (ThreadCount() <= before) return 5;
        p.CleanupQDB(fx.QuotePath(), 0);
        dlclose(h);
        // A helper left idle ends within seconds.
        return WaitFor(std::chrono::seconds(20), std::chrono::milliseconds(50), [&] { return ThreadCount() == before; })
                   ? 0
                   : 6;
    });
    EXPECT_EQ(rc, 0) << "5: no helper thread synced the save; 6: threads of the library remain after it was closed; "
                        "128 + n: the host died of signal n";
}

}  // namespace
