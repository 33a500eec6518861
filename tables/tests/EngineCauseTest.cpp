// Engine failures reach people with their cause in words and what to do, found from the
// files as they are: held by another program, missing, not a table, a folder this account
// may not write.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tables/EngineCause.h"
#include "tables/TblFix.h"
#include "tables/tests/TablesTestUtil.h"

using namespace tablestest;
namespace fs = std::filesystem;

namespace {

// Failure runs Work and returns the text of the std::exception it throws, so each case is checked
// against the message a user would see; when Work throws nothing, or an ASSERT inside a case
// lambda returns from it early, the answer is "(no failure)" and the case fails its substring
// checks below.
std::string Failure(const std::function<void()>& Work) {
    try {
        Work();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

TEST(EngineCause, TableFailuresSayTheCauseAndWhatToDo) {
    TempDir dir;
    auto db = TCBDatabase::Make();
    TCBTable* client = MakeTable(*db, dir.path(), "Client.DBF", {{"ClientID", 'N', 10, 0}}, {{"ClientID", "ClientID"}});
    client->Open();  // another program has it open: a repair needs it alone
    WriteAll(dir.file("Junk.DBF"), "this is not a table at all, only some text");
    // code and cause are each searched for as a substring of the message, so either may be only a
    // part of it; the missing-file cause, for example, ends before the folder the message goes on
    // to name.
    const struct {
        const char* what;
        std::function<void()> work;
        const char* code;
        const char* cause;
    } cases[] = {
        {"held by another program", [&] { ClearLostMemoPointers(dir.file("Client.DBF")); },
         "Client.DBF could not be opened for repair - error code: -610. ",
         "It is in use by another program (the report writer, the maintenance program, the rating program or another "
         "copy of this one). Close that program and try again."},
        {"missing", [&] { ClearLostMemoPointers(dir.file("Gone.DBF")); }, "error code: -60. ",
         "The file does not exist in "},
        {"not a table",
         [&] {
             auto other = TCBDatabase::Make();
             int32_t alias = 0;
             other->AddTable("Junk.DBF", dir.path(), true, alias);
         },
         "error code: -200. ", "It is not a table, or its header is damaged. Run \"Database Maintenance\""},
        {"an index whose tag cannot be read",
         [&] {
             auto other = TCBDatabase::Make();
             TCBTable* t =
                 MakeTable(*other, dir.path(), "Broken.DBF", {{"QuoteID", 'N', 10, 0}}, {{"QUOTEID", "QuoteID"}});
             // The 7 bytes of the tag name "QuoteID" in the index are overwritten with characters
             // that do not form a name, so the later Open cannot read the tag.
             std::string index = ReadAll(dir.file("Broken.MDX"));
             const auto at = index.find("QuoteID");
             ASSERT_NE(at, std::string::npos);
             index.replace(at, 7, "Quo)(*+");
             WriteAll(dir.file("Broken.MDX"), index);
             t->Open();
         },
         "error code: -400. ", "Its index file Broken.MDX is damaged. Run \"Database Maintenance\""},
        {"an index another program is writing",
         [&] {
             auto other = TCBDatabase::Make();
             TCBTable* t =
                 MakeTable(*other, dir.path(), "Busy.DBF", {{"QuoteID", 'N', 10, 0}}, {{"QUOTEID", "QuoteID"}});
             // A commit of another program holds the index's byte while it writes the index.
             const int fd = ::open(dir.file("Busy.MDX").c_str(), O_RDWR | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             // F_OFD_SETLK places a non-blocking lock owned by this open file description rather
             // than by the process, so the engine's own lock attempts on the same byte from this
             // process still conflict with it.
             struct flock held {};
             held.l_type = F_WRLCK;
             held.l_whence = SEEK_SET;
             held.l_start = 0x7FFFFFF2;
             held.l_len = 1;
             ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &held), 0);
             // TClose closes the descriptor however the lambda ends, whether Open returns or
             // throws, which also drops the lock before the next case runs.
             struct TClose {
                 int fd;
                 ~TClose() { ::close(fd); }
             } closer{fd};
             t->Open();
         },
         "error code: -500. ", "Another program is changing it right now"},
        {"a table cut short under a writer",
         [&] {
             auto other = TCBDatabase::Make();
             TCBTable* t = MakeTable(*other, dir.path(), "Cut.DBF", {{"QuoteID", 'N', 10, 0}}, {});
             t->Open();
             t->AppendRecord();
             t->SetIntegerField(1, "QuoteID");
             t->Flush();
             // The file is cut to 40 bytes, shorter than the row just flushed, while this handle
             // still has it open; the LockTable that follows then meets a file other than the one
             // it opened.
             ASSERT_EQ(::truncate(dir.file("Cut.DBF").c_str(), 40), 0);
             t->LockTable();
         },
         "error code: -200. ", "Another program cut the table file short or replaced it"},
    };
    // Each case records its own label, so a failed substring check names the case and prints the
    // whole message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = Failure(c.work);
        EXPECT_NE(message.find(c.code), std::string::npos) << message;
        EXPECT_NE(message.find(c.cause), std::string::npos) << message;
    }
    // The client table is closed only after the loop, so the first case still finds Client.DBF
    // held.
    client->Close();
}

// An account without write permission on the agency's folder is told so, with the folder,
// instead of only that a folder could not be created.
TEST(EngineCause, AFolderThatCannotBeCreatedNamesTheFolderThatRefusedIt) {
    TempDir dir;
    const std::string agency = dir.file("Agency");
    fs::create_directories(agency);
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(agency.c_str(), 0555);  // read and look, never write
    // The check runs in a child so that giving up root changes only the child; the child leaves
    // with _exit, which skips destructors, so its copy of TempDir deletes nothing.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Root ignores mode bits, so a root run first becomes uid and gid 65534 (the group first,
        // since it can no longer be changed once the user is dropped); exit code 98 marks a failed
        // drop.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(98);
        const std::string cause = FolderCreationCause(agency + "/Data/QtFiles/");
        const std::string wanted = "Your account has no permission to write in the folder " + agency + ".";
        ::_exit(cause.rfind(wanted, 0) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod(agency.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // A file where the folder should be.
    WriteAll(dir.file("Plain"), "x");
    // A plain file standing where a folder of the path should be gives the other cause, with no
    // permission question involved.
    EXPECT_EQ(FolderCreationCause(dir.file("Plain") + "/Below"),
              "A file named " + dir.file("Plain") + " stands where a folder is needed.");
}

}  // namespace
