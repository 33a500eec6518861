/*
 * Tests the layered settings object. One base name yields a defaults file, an application file and
 * a user file. Reads let the upper layers override the lower ones, and each layer stores only
 * values that differ from the layers below it. SetUp points the app-data and temp folders, through
 * environment variables, into a temporary folder, so the user layer lands under Dir/appdata. Make
 * writes the defaults file first; later calls read, write and then UpdateFile. The checks cover
 * derived file names, skeleton files, typed reads, error texts, replacing unreadable files,
 * keeping a shared file's mode, and concurrent writers whose result is checked by python3 readers.
 */
#include "foundation/KVY_SettingsObj.h"

#include "foundation/tests/FoundationTestUtil.h"
#include "tests/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "foundation/AppObjs.h"
#include "platform/FixedFolders.h"
#include "tests/support/AtOnce.h"
#include "tests/support/RunTool.h"

namespace fs = std::filesystem;

namespace {

using foundationtest::ErrorOf;
using foundationtest::ReadAll;
using foundationtest::XmlLintAccepts;

// This is the expected content of a newly made XML layer: a declaration and an empty root, with CR
// LF line ends.
const std::string kSkeleton = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KVYSettings>\r\n</KVYSettings>\r\n";

class SettingsTest : public ::testing::Test {
protected:
    // The variables are set, overwriting any earlier value, before any TSettingsObj exists, so
    // LocalDir resolves inside the temporary folder.
    void SetUp() override {
        fs::create_directories(Dir + "/app");
        fs::create_directories(Dir + "/appdata");
        ::setenv("TESS_APPDATA_DIR", (Dir + "/appdata").c_str(), 1);
        ::setenv("TESS_TEMP_DIR", (Dir + "/").c_str(), 1);
        // UserDir ends in a slash, so file names are appended to it directly.
        UserDir = Dir + "/appdata/Kelvary Software/";
    }
    void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    // Settings over Dir/app/TsIntgr?.xml with the given defaults file.
    std::unique_ptr<TSettingsObj> Make(const std::string& defaults, TeSettingsStorageType type = stXML) {
        auto s = std::make_unique<TSettingsObj>();
        s->SetStorageType(type);
        s->SetFileNameBase(Dir + "/app/TsIntgration.dat");
        Write(s->LayerFileName(ssDefault), defaults);
        return s;
    }
    TTestTempFolder Tmp{"kvyset."};
    std::string Dir = Tmp.Path();
    std::string UserDir;
};

}  // namespace

// A default-constructed object creates UserDir, starts with stNone, and takes a base under
// ProgramFolder.
TEST_F(SettingsTest, FileNamesFollowTheBase) {
    TSettingsObj s;
    EXPECT_EQ(s.LocalDir(), UserDir);
    EXPECT_TRUE(fs::is_directory(UserDir));
    EXPECT_EQ(s.StorageType(), stNone);
    EXPECT_EQ(s.FileNameBase().rfind(ProgramFolder(), 0), 0u);
    struct Case {
        const char* base;
        TeSettingsStorageType type;
        std::string def, app, user;
    } cases[] = {
        {"/x/Data/Integrations", stINI, "/x/Data/Integrad.ini", "/x/Data/Integraa.ini", UserDir + "Integrau.ini"},
        {"C:\\App\\Data\\TsIntgr.xml", stXML, DriveRootFolder('C') + "App/Data/TsIntgrd.xml",
         DriveRootFolder('C') + "App/Data/TsIntgra.xml", UserDir + "TsIntgru.xml"},
        {"Maint", stXML, ProgramFolder() + "Maintd.xml", ProgramFolder() + "Mainta.xml", UserDir + "Maintu.xml"},
        {".\\sub\\TSMaintA.xml", stNone, ProgramFolder() + "sub/TSMaintd.xml", ProgramFolder() + "sub/TSMainta.xml",
         UserDir + "TSMaintu.xml"},
    };
    for (const Case& c : cases) {
        s.SetStorageType(c.type);
        s.SetFileNameBase(c.base);
        EXPECT_EQ(s.LayerFileName(ssDefault), c.def) << c.base;
        EXPECT_EQ(s.LayerFileName(ssApplication), c.app) << c.base;
        EXPECT_EQ(s.LayerFileName(ssUser), c.user) << c.base;
    }
}

// The defaults file already exists, so only the application and user files are made, each holding
// the skeleton.
TEST_F(SettingsTest, MissingLayerFilesAreMadeWithTheSkeleton) {
    auto s = Make("<KVYSettings/>");
    EXPECT_EQ(s->ReadString("General", "Level"), "");
    EXPECT_EQ(s->StorageType(), stXML);
    EXPECT_EQ(ReadAll(s->LayerFileName(ssApplication)), kSkeleton);
    EXPECT_EQ(ReadAll(UserDir + "TsIntgru.xml"), kSkeleton);
    EXPECT_TRUE(XmlLintAccepts(UserDir + "TsIntgru.xml"));

    TSettingsObj other;
    other.SetFileNameBase(Dir + "/app/Other");
    other.SetRootSection("Maint");
    other.SetStorageType(stINI);
    // Without ssDefault no defaults file is needed. An INI layer starts out empty, and an XML
    // layer's root takes the RootSection name "Maint".
    other.SetSettingsLevel({ssApplication, ssUser});
    EXPECT_EQ(other.ReadString("a", "b"), "");
    EXPECT_EQ(ReadAll(Dir + "/app/Othera.ini"), "");
    // Switching the type makes a fresh .xml file for the same layer.
    other.SetStorageType(stXML);
    EXPECT_EQ(other.ReadString("a", "b"), "");
    EXPECT_EQ(ReadAll(Dir + "/app/Othera.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Maint>\r\n</Maint>\r\n");
    EXPECT_TRUE(XmlLintAccepts(Dir + "/app/Othera.xml"));
}

TEST_F(SettingsTest, LayeredReadsAndWritesStoreOnlyDifferences) {
    auto s = Make("<KVYSettings><General Color='blue'><Level>5</Level><Name>dflt</Name></General></KVYSettings>");
    Write(s->LayerFileName(ssApplication),
          "<KVYSettings><General><Level>7</Level><Name></Name></General></KVYSettings>");
    EXPECT_EQ(s->ReadString("General", "Level"), "7");  // application over defaults
    // An empty item in the application file hides "dflt". Given a fallback, an empty result
    // returns the fallback instead.
    EXPECT_EQ(s->ReadString("General", "Name"), "");    // an empty item still overrides
    EXPECT_EQ(s->ReadString("General", "Name", "fallback"), "fallback");
    // An attribute on the section element reads like an item.
    EXPECT_EQ(s->ReadString("General", "Color"), "blue");  // the defaults' attribute

    struct Step {
        const char* value;
        TeSettingScope scope;
        const char* read;    // the layered value afterwards
        bool inApp, inUser;  // which files hold the item
    } steps[] = {
        {"7", ssUser, "7", true, false},  // equal to the application value: not stored
        {"9", ssUser, "9", true, true},
        {"5", ssApplication, "9", false, true},  // equal to the default: removed from the application file
        {"5", ssUser, "5", false, false},        // equal to the default below it
        {"8", ssApplication, "8", true, false},
        {"x", ssDefault, "5", false, false},  // back to the default everywhere
    };
    // Each write is compared with the layered value beneath its scope. Writing 7 to the user layer
    // over an application 7 stores nothing. Writing 5 to the application layer equals the default,
    // so the item is removed there, while the user's 9 still wins. A write at ssDefault leaves the
    // defaults file alone but clears the item from both upper files, so the read returns 5.
    for (const Step& st : steps) {
        s->WriteString("General", "Level", st.value, st.scope);
        EXPECT_EQ(s->ReadString("General", "Level"), st.read) << st.value << " " << st.scope;
        // Files are only rewritten by UpdateFile, so the presence checks come after it.
        s->UpdateFile();
        bool inApp = ReadAll(s->LayerFileName(ssApplication)).find("<Level>") != std::string::npos;
        bool inUser = ReadAll(UserDir + "TsIntgru.xml").find("<Level>") != std::string::npos;
        EXPECT_EQ(inApp, st.inApp) << st.value << " " << st.scope;
        EXPECT_EQ(inUser, st.inUser) << st.value << " " << st.scope;
        EXPECT_TRUE(XmlLintAccepts(s->LayerFileName(ssApplication)));
        EXPECT_TRUE(XmlLintAccepts(UserDir + "TsIntgru.xml"));
    }

    s->WriteString("General", "Level", "6", ssUser);
    s->WriteInteger("Counts", "Max", 3, ssApplication);
    s->WriteCDATA("Notes", "Text", "a <b>", ssApplication);
    s->UpdateFile();
    // Inside the root, the rewritten file uses LF and tab indents; CR LF ends only the declaration
    // and the closing root.
    EXPECT_EQ(ReadAll(UserDir + "TsIntgru.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KVYSettings>\n\t<General>\n\t\t<Level>6</Level>\n"
              "\t</General>\n</KVYSettings>\r\n");
    std::string app = ReadAll(s->LayerFileName(ssApplication));
    EXPECT_NE(app.find("<Max>3</Max>"), std::string::npos);
    // CDATA keeps "<b>" unescaped.
    EXPECT_NE(app.find("<Text><![CDATA[a <b>]]></Text>"), std::string::npos);
    EXPECT_EQ(app.find("<Level>"), std::string::npos);
    EXPECT_TRUE(XmlLintAccepts(s->LayerFileName(ssApplication)));
    EXPECT_TRUE(XmlLintAccepts(UserDir + "TsIntgru.xml"));
    EXPECT_EQ(ReadAll(s->LayerFileName(ssDefault)).find("6"), std::string::npos);  // defaults never written
}

TEST_F(SettingsTest, TypedReads) {
    auto s = Make("[T]\nTrue=TRUE\nOne=1\nAbc=abc\nNum= 42 \n", stINI);
    struct Case {
        const char* item;
        bool b, bDefTrue;
        int i, iDef1000;
    } cases[] = {
        {"True", false, false, 0, 1000}, {"One", true, true, 1, 1},      {"Abc", false, false, 0, 1000},
        {"Num", false, false, 42, 42},   {"None", false, true, 0, 1000},
    };
    // ReadBool is true only for "1": "TRUE" and "abc" read false, and the default applies only to
    // a missing item. ReadInteger trims " 42 " to 42, and falls back to 0, or to the given
    // default, for text that is not a number or for a missing item.
    for (const Case& c : cases) {
        EXPECT_EQ(s->ReadBool("T", c.item), c.b) << c.item;
        EXPECT_EQ(s->ReadBool("T", c.item, true), c.bDefTrue) << c.item;
        EXPECT_EQ(s->ReadInteger("T", c.item), c.i) << c.item;
        EXPECT_EQ(s->ReadInteger("T", c.item, 1000), c.iDef1000) << c.item;
    }
    s->WriteBool("T", "Flag", true, ssApplication);
    s->UpdateFile();
    // WriteBool stores "1", and the INI file uses LF line ends.
    EXPECT_EQ(ReadAll(Dir + "/app/TsIntgra.ini"), "[T]\nFlag=1\n");
}

TEST_F(SettingsTest, ScopeErrorsAndSections) {
    auto s = Make("<KVYSettings><A><x>1</x></A></KVYSettings>");
    s->WriteString("A", "y", "2", ssApplication);
    s->WriteString("A", "x", "3", ssUser);
    std::vector<std::string> list;
    // Items from every layer are listed in layer order with duplicates kept: default x,
    // application y, user x. With true, each entry becomes name=value.
    s->ReadSections("A", false, &list);
    EXPECT_EQ(list, (std::vector<std::string>{"x", "y", "x"}));
    s->ReadSections("A", true, &list);
    EXPECT_EQ(list, (std::vector<std::string>{"x=1", "y=2", "x=3"}));
    // Only the user layer's items are listed.
    s->ReadSectionsByScope("A", ssUser, &list, true);
    EXPECT_EQ(list, (std::vector<std::string>{"x=3"}));
    TkvyValuesList values;
    s->ReadSectionValues("A", &values);
    // The duplicate name counts as its own value, giving 3.
    EXPECT_EQ(values.Count(), 3);

    struct Case {
        std::function<void()> action;
        std::string message;
    } cases[] = {
        {[&] { s->WriteString("A", "b", "v", ssNone); },
         "No scope specified in DoWriteString\r\nSection: A\r\nItem: b\r\nValue: v"},
        {[&] { s->EraseSectionByScope("A", ssNone); }, "No scope specified in DoEraseSection\r\nSection: A"},
        {[&] { s->EraseSectionByScope("A", ssDefault); }, "Delete default not allowed in DoEraseSection\r\nSection: A"},
        {[&] { s->ReadSectionsByScope(ssNone, &list); }, "No scope specified in DoReadSections"},
        {[&] { s->ReadSections(&list); }, "Data path location not specified on ReadValueNames"},
    };
    // ErrorOf yields the thrown message; multi-line messages join their lines with CR LF.
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.action), c.message);

    // Erasing the user layer uncovers the default "1".
    s->EraseSectionByScope("A", ssUser);
    EXPECT_EQ(s->ReadString("A", "x"), "1");
    s->EraseSection("A");
    EXPECT_EQ(s->ReadString("A", "y"), "");
    // Restricting the level to the application layer makes scopes outside it errors.
    s->SetSettingsLevel({ssApplication});
    EXPECT_EQ(ErrorOf([&] { s->EraseSectionByScope("A", ssUser); }),
              "Scope not valid for SettingsLevel in EraseSectionByScope");
    EXPECT_EQ(ErrorOf([&] { s->ReadSectionsByScope(ssDefault, &list); }),
              "Scope not valid for SettingsLevel in ReadSectionsByScope");

    // Once the defaults file is gone and ssDefault is in the level again, the next read throws,
    // naming the path.
    fs::remove(s->LayerFileName(ssDefault));
    s->SetSettingsLevel({ssDefault, ssApplication});
    EXPECT_EQ(ErrorOf([&] { s->ReadString("A", "x"); }),
              "Storage name invalid (" + s->LayerFileName(ssDefault) + ").  Cannot load storage data.");
}

TEST_F(SettingsTest, UnreadableFileIsMovedAsideOnce) {
    // A file that cannot be parsed is renamed with "CannotParse" plus 17 more characters and
    // replaced by the skeleton. The first read reports this.
    auto s = Make("<KVYSettings/>");
    std::string app = s->LayerFileName(ssApplication);
    Write(app, "this is plain text, not XML");
    EXPECT_EQ(ErrorOf([&] { s->ReadString("A", "x"); }),
              "The setting file " + app + " was unreadable and had to be replaced with a new file");
    EXPECT_EQ(ReadAll(app), kSkeleton);
    std::vector<std::string> aside;
    for (auto& e : fs::directory_iterator(Dir + "/app"))
        if (e.path().filename().string().rfind("TsIntgra.xmlCannotParse", 0) == 0) aside.push_back(e.path());
    // Exactly one set-aside copy exists, holding the original bytes.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(fs::path(aside[0]).filename().string().size(), std::string("TsIntgra.xmlCannotParse").size() + 17);
    EXPECT_EQ(ReadAll(aside[0]), "this is plain text, not XML");
    // The next operation works on the new file.
    s->WriteString("A", "x", "1", ssApplication);
    EXPECT_EQ(s->ReadString("A", "x"), "1");
}

// The application file of a data folder is shared by the agency's accounts: writing a value
// keeps the file's mode and group whatever this account's umask, while the user's own file,
// made new, follows the umask.
TEST_F(SettingsTest, WritingKeepsTheModeAndGroupOfTheSharedFile) {
    auto s = Make("<KVYSettings/>");
    const std::string app = s->LayerFileName(ssApplication);
    Write(app, kSkeleton);
    // The shared file starts at mode 0664.
    ASSERT_EQ(::chmod(app.c_str(), 0664), 0);
    constexpr gid_t kAgencyGroup = 54321;
    // The group change can fail when this account is not in the group; the group check is then
    // skipped. A uid of -1 leaves the owner unchanged.
    const bool canChown = ::chown(app.c_str(), static_cast<uid_t>(-1), kAgencyGroup) == 0;
    // Under umask 077 a new file gets 0600. The rewritten application file must keep 0664, while
    // the newly made user file gets 0600.
    const mode_t oldMask = ::umask(077);
    s->WriteString("General", "Level", "3", ssApplication);
    s->WriteString("General", "Level", "4", ssUser);
    s->UpdateFile();
    ::umask(oldMask);
    EXPECT_EQ(s->ReadString("General", "Level"), "4");
    struct stat st {};
    ASSERT_EQ(::stat(app.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    if (canChown) {
        EXPECT_EQ(st.st_gid, kAgencyGroup);
    }
    ASSERT_EQ(::stat((UserDir + "TsIntgru.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Four programs keep one settings group open and write their own items into the shared
// application file, each saving after every write, while one of them also removes an item
// and another program's item stands untouched: afterwards the file holds every item each of
// them wrote, the removed one is gone and the untouched one is there, in both formats (read
// by Python's own readers; the INI reader refuses a key written twice).
TEST_F(SettingsTest, ProgramsSavingOneFileAtOnceLoseNothing) {
    const struct {
        TeSettingsStorageType Type;
        const char* Defaults;
        const char* App;
        const char* Reader;
    } cases[] = {
        {stXML, "<KVYSettings/>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KVYSettings>\r\n<Shared><Keep>1</Keep><Drop>1</Drop></Shared>"
         "\r\n</KVYSettings>\r\n",
         "import sys,xml.etree.ElementTree as E\n"
         "s=E.parse(sys.argv[1]).getroot().find('Shared')\n"
         "print(len(s), s.findtext('Keep'), s.find('Drop') is None, s.findtext('P3I9'))"},
        {stINI, "", "[Shared]\nKeep=1\nDrop=1\n",
         "import configparser,sys\n"
         "c=configparser.ConfigParser(interpolation=None)\nc.optionxform=str\nc.read(sys.argv[1])\n"
         "s=c['Shared']\nprint(len(s), s.get('Keep'), 'Drop' not in s, s.get('P3I9'))"},
    };
    // 4 processes times 10 items gives 40 items; with Keep that makes 41, and Drop is gone.
    constexpr int kProcesses = 4, kItems = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Type == stXML ? "XML" : "INI");
        auto s = Make(c.Defaults, c.Type);
        const std::string app = s->LayerFileName(ssApplication);
        Write(app, c.App);
        // The parent's object is released before the child processes start.
        s.reset();
        const std::vector<int> statuses = RunAtOnce(kProcesses, [&](int p) {
            auto mine = std::make_unique<TSettingsObj>();
            mine->SetStorageType(c.Type);
            mine->SetFileNameBase(Dir + "/app/TsIntgration.dat");
            // Leaving out the user layer sends every write into the shared application file.
            mine->SetSettingsLevel({ssDefault, ssApplication});
            // A child returns 1 if it cannot see Keep, making its status nonzero.
            if (mine->ReadString("Shared", "Keep") != "1") return 1;
            for (int i = 0; i < kItems; ++i) {
                mine->WriteString("Shared", "P" + std::to_string(p) + "I" + std::to_string(i), "v" + std::to_string(i),
                                  ssApplication);
                // Halfway through, process 0 writes Drop at ssDefault, which removes the item from
                // the upper layers.
                if (p == 0 && i == kItems / 2) mine->WriteString("Shared", "Drop", "", ssDefault);
                // Saving after every write interleaves the rewrites of the four processes.
                mine->UpdateFile();
            }
            return 0;
        });
        EXPECT_EQ(statuses, std::vector<int>(kProcesses, 0));
        const TToolRun read = RunTool({"/usr/bin/python3", "-c", c.Reader, app});
        ASSERT_TRUE(read.Ok()) << read.Output;
        // For example, the expected output is "41 1 True v9": the count, Keep, Drop absent, and
        // the last item of process 3.
        EXPECT_EQ(read.Output, std::to_string(1 + kProcesses * kItems) + " 1 True v9\n") << ReadAll(app);
    }
}
