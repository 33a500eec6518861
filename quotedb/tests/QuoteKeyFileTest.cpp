#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/KVY_General.h"
#include "quotedb/Quotedbo.h"
#include "quotedb/tests/QuoteFixture.h"

namespace {

// The quote database with the key's first creation reachable.
class TKeyQuoteDB : public TTSQuoteDB {
public:
    using TTSQuoteDB::KeyFile;
    using TTSQuoteDB::PrepareKeyForWriting;
    using TTSQuoteDB::TTSQuoteDB;
};

std::string ReadAll(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

constexpr gid_t kAgencyGroup = 54321;

}  // namespace

// The key appears with the permissions and group of the client table beside it, less any bit for
// accounts outside the group (it unlocks every social security number), given on the file before
// it has its name: another account that may write the folder and renames a link
// over the key while it is being made never gets the link's target changed.
TEST(QuoteKeyFile, FirstCreationTakesTheTablesModeAndNeverChangesWhatALinkPointsTo) {
    TQuoteFixture fx;
    TKeyQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
    const std::string table = fx.QuotePath() + "Client.DBF";
    ASSERT_EQ(::chmod(table.c_str(), 0664), 0);
    const bool canChown = ::chown(table.c_str(), static_cast<uid_t>(-1), kAgencyGroup) == 0;

    db.PrepareKeyForWriting();
    const std::string key = db.KeyFile();
    struct stat st {};
    ASSERT_EQ(::lstat(key.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    if (canChown) {
        EXPECT_EQ(st.st_gid, kAgencyGroup);
    }

    // The victim: a file of the user's own that a link in the shared folder may point to.
    const std::string victim = fx.DataPath() + "home-bashrc";
    { std::ofstream(victim, std::ios::binary) << "alias ls='ls -F'\n"; }
    ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
    struct stat before {};
    ASSERT_EQ(::stat(victim.c_str(), &before), 0);

    const pid_t racer = ::fork();
    ASSERT_GE(racer, 0);
    if (racer == 0) {
        // Watches for the new key and renames a link to the victim over it at once.
        const std::string tmp = fx.QuotePath() + "racer.lnk";
        for (;;) {
            ::unlink(tmp.c_str());
            if (::symlink(victim.c_str(), tmp.c_str()) != 0) continue;
            struct stat now {};
            while (::lstat(key.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) {}
            ::rename(tmp.c_str(), key.c_str());
        }
    }
    int made = 0;
    for (int round = 0; round < 100; ++round) {
        ::unlink(key.c_str());
        ForgetCryptogramKeys();
        try {
            db.PrepareKeyForWriting();
            ++made;
        } catch (const std::exception&) {
            // A link standing in the key's place is read, found not to be a key and refused.
        }
    }
    ::kill(racer, SIGKILL);
    ::waitpid(racer, nullptr, 0);

    struct stat after {};
    ASSERT_EQ(::stat(victim.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0644u);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(ReadAll(victim), "alias ls='ls -F'\n");
    RecordProperty("KeysMade", made);
    ForgetCryptogramKeys();
}
