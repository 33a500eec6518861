// The rate-book definition over "Books.st".
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Paths.h"
#include "ratingmodel/RBDef.h"
#include "ratingmodel/tests/RatingFixture.h"

using namespace ratingtest;

namespace {

// Starts from an empty vector each time, so the result holds only what GetAvailableStates
// supplies. GetStatesInUse, by contrast, appends to whatever the vector already holds (see
// AStateListedTwiceCountsOnce).
std::vector<std::string> States(const TMultiStateRateBookDef& d) {
    std::vector<std::string> s;
    d.GetAvailableStates(s);
    return s;
}

// An INI read by Python's configparser (keys folded to lower case), printed section by
// section as "section:key=value".
std::string IniDump(const TempDir& dir, const std::string& file) {
    // configparser lower-cases keys by default but keeps section names as written, so expectations
    // read "NH:personalautoinuse=1". Sections and keys print in file order, which lets a dump
    // check where each setter put its entries.
    return RunPython(
        dir, "import configparser\nc = configparser.ConfigParser()\nc.read('" + file +
                 "')\nfor s in c.sections():\n    for k, v in c.items(s):\n        print(s + ':' + k + '=' + v)\n");
}

// Without Books.st every query returns an empty or zero result, yet the defaults still answer MA
// and Homeowners. Only a setter creates the file.
TEST(RateBookDef, WithoutBooksStEverythingIsEmptyAndTheFirstSetterCreatesTheFile) {
    TempDir dir;
    TMultiStateRateBookDef def(dir.path());
    EXPECT_FALSE(def.MultipleRateBookStyle());
    EXPECT_TRUE(States(def).empty());
    EXPECT_EQ(def.GetAvailableStatesCount(), 0);
    EXPECT_EQ(def.GetAvailableRateBooksCount(), 0);
    EXPECT_TRUE(def.GetAvailableRateBooks().Empty());
    EXPECT_FALSE(def.GetRateBookInUse("MA", rtHomeowners));
    EXPECT_EQ(def.GetRateBookPath("MA", rtHomeowners), "");
    EXPECT_EQ(def.GetStatePath("MA"), "");
    EXPECT_EQ(def.GetDefaultState(), "MA");
    EXPECT_EQ(def.GetDefaultRateBook(), rtHomeowners);
    EXPECT_FALSE(def.AnyRateBookAvailable());
    def.AddAvailableRateBook(rtPersonalAuto);  // needs the file: does nothing
    EXPECT_FALSE(def.MultipleRateBookStyle());
    def.Load();
    EXPECT_EQ(def.StateDefinitions().Count(), 0);
    TStateRBDefinition* sd = nullptr;
    EXPECT_FALSE(def.GetStateDefinition("MA", sd));
    // The queries, the ignored AddAvailableRateBook and Load all leave the disk alone.
    EXPECT_FALSE(std::filesystem::exists(dir.file("Books.st")));

    // SetRateBookInUse is the first write, so the NH section appears before [States] in the dump.
    // SetAvailableStates then numbers the states from 1 in the order given.
    def.SetRateBookInUse(true, "NH", rtPersonalAuto);
    def.SetAvailableStates({"NH", "ME"});
    EXPECT_TRUE(def.MultipleRateBookStyle());
    EXPECT_EQ(IniDump(dir, dir.file("Books.st")), "NH:personalautoinuse=1\nStates:1=NH\nStates:2=ME\n");
}

// [Books] is read from key 1 upward. The count stops at the first missing, empty or non-integer
// value. For example, "1=2, 2=0, 3=4" counts 3 with mask bits 0, 2 and 4 (1+4+16 = 0x15). "1=16,
// 2=4" still counts 2, but 16 sets no bit.
TEST(RateBookDef, BooksListEndsAtTheFirstMissingOrNonIntegerEntry) {
    struct Case {
        const char* books;
        int count;
        // One bit per rate-book code, so only codes 0 to 15 can appear.
        uint16_t mask;
    } cases[] = {
        {"1=2\n3=0\n", 1, 1u << 2},                                       // "2" missing: only line 2 counts
        {"1=2\n2=0\n3=4\n", 3, 0x15},   {"1=2\n2=x\n3=0\n", 1, 1u << 2},  // not an integer ends the list
        {"1=2\n2=\n3=0\n", 1, 1u << 2}, {"2=0\n", 0, 0},
        {"1=16\n2=4\n", 2, 1u << 4},  // codes above 15 never count
    };
    for (const auto& c : cases) {
        TempDir dir;
        // Every state listed has every line in use, so the set is the [Books] codes.
        std::string text = "[Books]\n" + std::string(c.books) + "[States]\n1=CT\n[CT]\n";
        // Codes 0 to 16 are all marked in use in CT. No code is left out for being unused, so the
        // mask reflects only how [Books] was parsed. Code 16 is included too, so the "1=16" case
        // loses its bit only because it is above 15.
        for (int line = 0; line <= 16; ++line) text += RateBookKeyName(line) + "InUse=1\n";
        WriteText(dir.file("Books.st"), text);
        TMultiStateRateBookDef def(dir.path());
        // Streaming the case text names the failing input in the gtest message.
        EXPECT_EQ(def.GetAvailableRateBooksCount(), c.count) << c.books;
        EXPECT_EQ(def.GetAvailableRateBooks().Mask(), c.mask) << c.books;
    }
}

// Each add or remove rewrites [Books] numbered from 1 with no gaps. Starting from 0, 2, 4,
// removing 2 gives 1=0 and 2=4. Adding 10 appends 3=10. Adding 0 again changes nothing.
TEST(RateBookDef, RemovingAndAddingBooksRenumbersTheList) {
    TempDir dir;
    WriteText(dir.file("Books.st"), "[Books]\n1=0\n2=2\n3=4\n");
    TMultiStateRateBookDef def(dir.path());
    def.RemoveAvailableRateBook(rtPersonalAuto);
    EXPECT_EQ(IniDump(dir, dir.file("Books.st")), "Books:1=0\nBooks:2=4\n");
    def.AddAvailableRateBook(rtHomeowners);  // already there
    def.AddAvailableRateBook(rtPLUmbrella);
    EXPECT_EQ(IniDump(dir, dir.file("Books.st")), "Books:1=0\nBooks:2=4\nBooks:3=10\n");
    def.RemoveAvailableRateBook(rtHomeowners);
    def.RemoveAvailableRateBook(rtArtisans);  // absent: the list is only renumbered
    EXPECT_EQ(IniDump(dir, dir.file("Books.st")), "Books:1=4\nBooks:2=10\n");
}

// Paths expand on two levels. StatePath expands against the data folder, then each book path
// expands against the state's folder. Backslashes become slashes, and names match existing folders
// whatever their case ("MA" finds "Ma", "PAUTO" finds "PAuto"). In this case "?relative?" expands
// like "%Relative%". An absolute path is kept as written.
TEST(RateBookDef, StateDefinitionsHoldTheAvailableLinesWithFoldersExpandedOnTwoLevels) {
    TempDir dir;
    const std::string book = dir.sub("States/Ma/PAuto");
    dir.sub("States/Ma/Home");
    const std::string abs = dir.sub("Elsewhere/Dfire");
    WriteText(dir.file("Books.st"),
              "[Books]\n1=0\n2=2\n3=4\n4=3\n"
              "[States]\n1=MA\n2=ct\n3=NH\n"
              "[MA]\nStatePath=%Relative%\\States\\MA\\\n"
              "PersonalAutoInUse=1\nPersonalAuto=%Relative%\\PAUTO\\\n"
              "HomeownersInUse=0\nHomeowners=?relative?\\home\\\n"
              "DwellingFireInUse=1\nDwellingFire=" +
                  abs +
                  "\n"
                  "[CT]\nHomeownersInUse=7\nHomeowners=%Relative%\\CTHome\\\n");
    TMultiStateRateBookDef def(dir.path());
    EXPECT_EQ(def.GetAvailableRateBooks().Mask(), (1u << 0) | (1u << 2) | (1u << 4));  // no state uses line 3
    EXPECT_EQ(def.GetDefaultRateBook(), rtHomeowners);
    EXPECT_EQ(def.GetDefaultState(), "MA");
    // MA and ct each have an in-use line. NH has no section, so none of its lines are in use.
    EXPECT_EQ(def.StatesWithAvailableRateBooksCount(), 2);
    std::vector<std::string> inUse;
    def.GetStatesInUse(inUse, rtHomeowners);
    // The state comes back spelled as in [States], even though its section is [CT].
    EXPECT_EQ(inUse, std::vector<std::string>{"ct"});
    EXPECT_EQ(def.GetRateBookPath("MA", rtPersonalAuto), "%Relative%\\PAUTO\\");  // stored text

    auto& defs = def.StateDefinitions();
    ASSERT_EQ(defs.Count(), 3);
    // Kept in state-table order: Connecticut, Massachusetts, New Hampshire.
    auto* ct = static_cast<TStateRBDefinition*>(defs.GetByIndex(0));
    auto* ma = static_cast<TStateRBDefinition*>(defs.GetByIndex(1));
    auto* nh = static_cast<TStateRBDefinition*>(defs.GetByIndex(2));
    EXPECT_EQ(ct->State(), "ct");
    // StatePath resolves to the folder on disk, "States/Ma/", not to the stored "MA".
    EXPECT_EQ(ma->StatePath(), dir.path() + "States/Ma/");
    // Each state holds one item per available code (0, 2, 4). Code 3 is listed in [Books] but is
    // not available, so it gets no item.
    ASSERT_EQ(ma->Count(), 3);  // lines 0, 2 and 4, in line order
    struct Expect {
        TRateBookType line;
        bool inUse;
        std::string path;
    } expect[] = {{rtHomeowners, false, dir.path() + "States/Ma/Home/"},
                  {rtPersonalAuto, true, book},
                  {rtDwellingFire, true, abs}};
    for (int i = 0; i < 3; ++i) {
        const TRateBookDefItem* item = ma->GetRateBookDefByIndex(i);
        EXPECT_EQ(item->RateType(), expect[i].line);
        EXPECT_EQ(item->Key(), expect[i].line);
        EXPECT_EQ(item->State(), "MA");
        EXPECT_EQ(item->InUse(), expect[i].inUse);
        EXPECT_EQ(item->Path(), expect[i].path);
    }
    // A state without a folder of its own keeps its rate books under the data folder.
    EXPECT_EQ(ct->GetRateBookDefByIndex(0)->Path(), dir.path() + "CTHOME/");
    // Any non-zero InUse value, here 7, counts as in use.
    EXPECT_TRUE(ct->GetRateBookDefByIndex(0)->InUse());
    // NH is listed in [States] but has no section. It still gets an item for every available code,
    // all out of use.
    EXPECT_EQ(nh->Count(), 3);
    EXPECT_FALSE(nh->GetRateBookDefByIndex(1)->InUse());
    // The index is checked against Count on both sides, so 3 and -1 both throw.
    EXPECT_THROW(nh->GetRateBookDefByIndex(3), ERateBookDefError);
    EXPECT_THROW(nh->GetRateBookDefByIndex(-1), ERateBookDefError);

    TStateRBDefinition* found = nullptr;
    // The pointer returned is the object held in the list, not a copy. A state missing from
    // [States] returns false.
    ASSERT_TRUE(def.GetStateDefinition("MA", found));
    EXPECT_EQ(found, ma);
    EXPECT_FALSE(def.GetStateDefinition("VT", found));
}

// UpdateRateBookDefinition finds the state's item by rate type. It sets InUse and Path both in
// memory and in Books.st. The path is written as given, with no placeholder, and the dump shows
// the existing keys rewritten in place.
TEST(RateBookDef, UpdatingADefinitionWritesFlagAndPath) {
    TempDir dir;
    WriteText(dir.file("Books.st"), "[Books]\n1=2\n[States]\n1=NH\n[NH]\nPersonalAutoInUse=1\nPersonalAuto=a\n");
    TMultiStateRateBookDef def(dir.path());
    def.Load();
    TRateBookDefItem item;
    item.SetState("NH");
    item.SetRateType(rtPersonalAuto);
    item.SetInUse(false);
    item.SetPath("/rates/nh/auto/");
    def.UpdateRateBookDefinition(item);
    TStateRBDefinition* nh = nullptr;
    ASSERT_TRUE(def.GetStateDefinition("NH", nh));
    EXPECT_FALSE(nh->GetRateBookDefByIndex(0)->InUse());
    EXPECT_EQ(nh->GetRateBookDefByIndex(0)->Path(), "/rates/nh/auto/");
    EXPECT_EQ(IniDump(dir, dir.file("Books.st")),
              "Books:1=2\nStates:1=NH\nNH:personalautoinuse=0\nNH:personalauto=/rates/nh/auto/\n");
    // A line the state has no item for changes nothing.
    item.SetRateType(rtHomeowners);
    // [Books] lists only code 2, so NH has no Homeowners item. The update is dropped and no key is
    // written.
    def.UpdateRateBookDefinition(item);
    EXPECT_EQ(def.GetRateBookPath("NH", rtHomeowners), "");
}

TEST(RateBookDef, AnotherDataFolderDropsTheFileAndTheDefinitionsOfTheOldOne) {
    TempDir with, without;
    WriteText(with.file("BOOKS.ST"), "[Books]\n1=2\n[States]\n1=NH\n[NH]\nPersonalAutoInUse=1\n");
    TMultiStateRateBookDef def(with.path());
    EXPECT_TRUE(def.MultipleRateBookStyle());  // found whatever its letter case
    EXPECT_EQ(def.StateDefinitions().Count(), 1);
    // Switching to a folder without the file clears the definitions and turns off the
    // multiple-book style. The old folder's data does not carry over.
    def.SetDataPath(without.path());
    EXPECT_FALSE(def.MultipleRateBookStyle());
    EXPECT_EQ(def.DataPath(), without.path());
    TStateRBDefinition* nh = nullptr;
    EXPECT_FALSE(def.GetStateDefinition("NH", nh));
    EXPECT_EQ(def.StateDefinitions().Count(), 0);
}

// [States] lists NH and nh. States are compared ignoring case, and only the first spelling is
// kept.
TEST(RateBookDef, AStateListedTwiceCountsOnce) {
    TempDir dir;
    WriteText(dir.file("Books.st"), "[Books]\n1=2\n[States]\n1=NH\n2=nh\n3=CT\n[NH]\nPersonalAutoInUse=1\n");
    TMultiStateRateBookDef def(dir.path());
    std::vector<std::string> states;
    def.GetAvailableStates(states);
    EXPECT_EQ(states, (std::vector<std::string>{"NH", "CT"}));
    EXPECT_EQ(def.GetAvailableStatesCount(), 2);
    def.GetStatesInUse(states, rtPersonalAuto);
    // CT has no section, so only NH is in use. It is appended after the two states already in the
    // vector.
    EXPECT_EQ(states, (std::vector<std::string>{"NH", "CT", "NH"}));  // appended
    EXPECT_EQ(def.StateDefinitions().Count(), 2);
}

}  // namespace
