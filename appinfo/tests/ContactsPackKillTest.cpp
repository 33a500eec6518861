// Kill points of the agency contacts' pack (what every application object runs on its way
// out when it left Users.dbf open): a child packing the table is killed just before each of
// its changes under the data folder. The next open of the table must find the old rows or the
// packed ones, with an index that agrees with whichever it finds, and nothing of the stopped
// pack beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tables/AppDBObjs.h"
#include "appinfo/tests/AppTestSupport.h"
#include "foundation/GenRoutines.h"
#include "tests/TempFolder.h"
#include "tables/Cbdb.h"
#include "tests/support/KillPoint.h"

namespace {

const std::vector<TContactRow> kRows{{1, "Ann", "Lee"},       {2, "Gone", "Away", true}, {3, "Cy", "Carter"},
                                     {4, "Left", "Us", true}, {5, "Dee", "Ray"},         {6, "Ed", "Moss"}};

int PackContacts(const std::string& Data) {
    auto db = TCBDatabase::Make();
    TAgencyContacts contacts(db.get(), Data);
    contacts.Open();
    contacts.PackTable();
    contacts.Close();
    return 0;
}

// The table as the next user finds it: every live contact found through the index on its
// own row, no deleted contact among the rows the index finds, and the rows either all still
// there or packed (packed when the pack was not stopped: Kill 0).
void ExpectWhole(const std::string& Data, long Kill) {
    auto db = TCBDatabase::Make();
    int32_t alias = 0;
    TCBTable* t = db->AddTable("Users.dbf", Data, true, alias);
    ASSERT_TRUE(t && t->Active()) << "kill " << Kill;
    const int32_t rows = t->GetRecordCount();
    EXPECT_TRUE(rows == 6 || rows == 4) << "kill " << Kill << ": " << rows << " rows";
    // A pack that ran to its end (kill 0) packed: the two deleted contacts are gone.
    if (Kill == 0) {
        EXPECT_EQ(rows, 4) << "the uninterrupted pack left " << rows << " rows";
    }
    for (const TContactRow& r : kRows) {
        const bool found = t->Seek(std::to_string(r.key), "KeyTag");
        if (r.deleted) {
            if (found) {
                EXPECT_TRUE(t->RecordDeleted()) << "kill " << Kill << ": key " << r.key;
            }
            continue;
        }
        ASSERT_TRUE(found) << "kill " << Kill << ": key " << r.key;
        EXPECT_EQ(t->GetIntegerField("Key"), r.key) << "kill " << Kill;
        EXPECT_EQ(Trim(t->GetStringField("LName")), r.last) << "kill " << Kill;
    }
    t->Close();
    // Nothing of the stopped pack stays behind in the shared folder (a copy of the contacts
    // in a work folder, an undo record) once the table was opened again; the index's own
    // journal is the engine's to keep.
    for (const auto& e : std::filesystem::directory_iterator(Data)) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "Users.dbf" || name == "Users.mdx" || name == "Users.mdx.jnl")
            << "kill " << Kill << ": " << name;
    }
}

TEST(ContactsPackKill, EveryStopLeavesTheTableWithItsOwnIndex) {
    TTestTempFolder dir("contacts-pack-");
    const std::string data = dir.Path() + "/Data/";
    auto fixture = [&] {
        std::filesystem::remove_all(data);
        std::filesystem::create_directories(data);
        WriteUsersTable(data, kRows);
    };
    fixture();
    const long total = killpoint::CountChanges(data, [&] { return PackContacts(data); });
    ASSERT_GT(total, 0);
    ExpectWhole(data, 0);
    for (long n = 1; n <= total; ++n) {
        fixture();
        const killpoint::TChild run = killpoint::RunKilledAt(data, n, [&] { return PackContacts(data); });
        ASSERT_TRUE(run.Killed) << n;
        ExpectWhole(data, n);
    }
}

}  // namespace
