/*
 * Tests the settings storage, which reads and writes named items under a path in either an XML or
 * an INI file. Each test works in its own temporary folder: Make writes the file's bytes and Open
 * returns an access that has only its type and then its name set, so the file is read at Load or
 * at the first operation that needs it. Changes stay in memory until Flush writes them, and the
 * tests compare the saved text byte for byte or have XmlLintAccepts check it.
 */
#include "foundation/kvyDataStorage.h"

#include "foundation/tests/FoundationTestUtil.h"
#include "tests/TempFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "foundation/AppObjs.h"

namespace fs = std::filesystem;

namespace {

using foundationtest::ErrorOf;
using foundationtest::ReadAll;
using foundationtest::XmlLintAccepts;

// A bare settings file: the declaration and an empty KVYSettings root, with the CRLF line ends
// that saved files keep around the root.
const char* const kSkeleton = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KVYSettings>\r\n</KVYSettings>\r\n";

class DataStorageTest : public ::testing::Test {
protected:
    // Set before each test, so any code that reads TESS_WINDOWS_DIR sees this test's folder.
    void SetUp() override { ::setenv("TESS_WINDOWS_DIR", Dir.c_str(), 1); }
    std::string Make(const std::string& name, const std::string& bytes) {
        std::string path = Dir + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::unique_ptr<TkvyDataStorage> Open(const std::string& path, TeDataStorageType type) {
        auto s = std::make_unique<TkvyDataStorage>();
        s->SetStorageType(type);
        s->SetStorageName(path);
        return s;
    }
    // Tmp is declared before Dir because Dir is initialized from Tmp's path and members are
    // initialized in declaration order.
    TTestTempFolder Tmp{"kvyds."};
    std::string Dir = Tmp.Path();
};

}  // namespace

TEST_F(DataStorageTest, XmlWritesCreateElementsAndReplaceText) {
    std::string file = Make("s.xml", kSkeleton);
    auto s = Open(file, dstXML);
    EXPECT_EQ(s->ReadData("General", "Level"), "");
    s->WriteData("General", "Level", "5");
    // The second write replaces the text of the element the first one created.
    s->WriteData("General", "Level", "6");
    s->WriteAsBool("General", "On", true);
    s->WriteCDATA("General", "Note", "a <b> & c");
    // Text holding ]]> is split across two CDATA sections, as the saved file below shows, and
    // still reads back whole.
    s->WriteCDATA("General", "Note", "second ]]> text");
    s->WriteAttribute("General", "kind", "x");
    s->WriteAttribute("Missing", "kind", "x");  // no element, nothing happens
    EXPECT_EQ(s->ReadData("General", "Level"), "6");
    EXPECT_EQ(s->ReadData("General", "Note"), "second ]]> text");
    EXPECT_EQ(s->ReadAttribute("General", "kind"), "x");
    EXPECT_EQ(s->ReadAttribute("General", "none"), "");
    s->Flush();
    EXPECT_TRUE(XmlLintAccepts(file));
    // Inner lines end in LF and are indented with tabs, while the declaration and the closing root
    // keep CRLF.
    EXPECT_EQ(ReadAll(file),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KVYSettings>\n\t<General kind=\"x\">\n"
              "\t\t<Level>6</Level>\n\t\t<On>1</On>\n\t\t<Note><![CDATA[second ]]]]><![CDATA[> text]]></Note>\n"
              "\t</General>\n</KVYSettings>\r\n");

    // A plain write over a CDATA value leaves the plain value alone.
    s->WriteData("General", "Note", "plain");
    EXPECT_EQ(s->ReadData("General", "Note"), "plain");
    s->DeleteKey("General", "On");
    EXPECT_FALSE(s->ValueExists("General", "On"));
    s->EraseSection("General");
    EXPECT_FALSE(s->PathExists("General"));
    s->Flush();
    EXPECT_TRUE(XmlLintAccepts(file));
    EXPECT_EQ(ReadAll(file), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KVYSettings>\n</KVYSettings>\r\n");
}

TEST_F(DataStorageTest, ReadsAgreeAcrossFormats) {
    std::string xml = Make("r.xml",
                           "<?xml version=\"1.0\"?>\n<?app ver=\"2\"?>\n<KVYSettings><Flags><Yes>yes</Yes><T> t </T>"
                           "<One>1</One><No>no</No><Zero>0</Zero><Empty/><Num>-42</Num><Bad>abc</Bad>"
                           "<Minus>-</Minus></Flags></KVYSettings>");
    std::string ini = Make("r.ini",
                           "[Flags]\nYes=yes\nT= t \nOne=1\nNo=no\nZero=0\nEmpty=\nNum=-42\nBad=abc\nMinus=-\n"
                           "[ProcessingInstructions]\napp=ver=\"2\"\n");
    // The XML and the INI file hold the same items, so every read below must give the same answer
    // for both.
    for (auto [path, type] : {std::pair{xml, dstXML}, std::pair{ini, dstINI}}) {
        auto s = Open(path, type);
        struct Case {
            const char* item;
            bool asBool;
        } bools[] = {{"Yes", true},   {"T", true},      {"One", true},    {"No", false},
                     {"Zero", false}, {"Empty", false}, {"Absent", false}};
        // Items read true for yes, 1, or t once its blanks are trimmed, and false for no, 0, empty
        // or absent.
        for (const Case& c : bools) EXPECT_EQ(s->ReadAsBool("Flags", c.item), c.asBool) << c.item << " " << path;
        EXPECT_EQ(s->ReadAsInteger("Flags", "Num"), -42);
        // Non-numeric text reads as 0, but a lone minus sign throws EConvertError.
        EXPECT_EQ(s->ReadAsInteger("Flags", "Bad"), 0);
        EXPECT_THROW(s->ReadAsInteger("Flags", "Minus"), EConvertError);
        EXPECT_EQ(s->ReadData("Flags", "Absent"), "");
        EXPECT_TRUE(s->PathExists("Flags"));
        EXPECT_FALSE(s->PathExists("Nothing"));
        EXPECT_TRUE(s->ValueExists("Flags", "Empty"));
        std::vector<std::string> pairs;
        s->ReadValueNameDataPairs("Flags", &pairs);
        // All nine items come back as name=value pairs, with values trimmed.
        ASSERT_EQ(pairs.size(), 9u);
        EXPECT_EQ(pairs[1], "T=t");
        // The XML declaration is not listed; the app instruction comes out with its data in angle
        // brackets, and the INI file gives the same from its ProcessingInstructions section.
        EXPECT_EQ(s->ProcessingInstructions(), std::vector<std::string>{"app=<ver=\"2\">"});
    }
}

TEST_F(DataStorageTest, ArgumentAndStorageErrors) {
    std::string xml = Make("e.xml", kSkeleton);
    auto s = Open(xml, dstXML);
    std::vector<std::string> list;
    TkvyValuesList values;
    struct Case {
        std::function<void()> action;
        std::string message;
    } cases[] = {
        {[&] { s->EraseSection(""); }, "Data path location not specified on EraseSection"},
        {[&] { s->ReadValueNames("", &list); }, "Data path location not specified on ReadValueNames"},
        {[&] { s->ReadValueNameDataPairs("", &list); }, "Data path location not specified on ReadValueNameDataPairs"},
        {[&] { s->ReadValues("", &list); }, "Data path location not specified on ReadValues"},
        {[&] { s->ReadNestedValues("", &values); }, "Data path location not specified on ReadNestedValues"},
        {[&] { s->PathExists(""); }, "Data path location not specified on PathExists"},
        {[&] { s->ValueExists("a", ""); }, "Data item not specified on ValueExists"},
        {[&] { s->DeleteKey("", "b"); }, "Data path location not specified on DeleteKey"},
        {[&] { s->ReadData("a", ""); }, "Data item not specified on ReadData"},
        {[&] { s->ReadAsBool("a", ""); }, "Data item not specified on ReadData"},
        {[&] { s->WriteCDATA("", "b", "c"); }, "Data path location not specified on WriteData"},
        {[&] { s->WriteAsInteger("a", "", 1); }, "Data item not specified on WriteData"},
        {[&] { s->ReadAttribute("a", ""); }, "Data item not specified on ReadAttribute"},
        {[&] { s->WriteAttribute("", "b", "c"); }, "Data path location not specified on WriteAttribute"},
        {[&] { s->FindValueNameByID("", 3); }, "Data path location not specified on FindValueNameByID"},
        {[&] { Open(Dir + "/none.xml", dstXML)->Load(); },
         "Storage name invalid (" + Dir + "/none.xml).  Cannot load storage data."},
        {[&] { Open("", dstINI)->Load(); }, "Storage name undefined.  Cannot create storage access."},
        {[&] { Open(xml, dstNone)->Load(); }, "Storage type not implemented.  Cannot create storage access object."},
        {[&] { Open(Make("x.ini", "[a]\nb=1\n"), dstINI)->ReadValues("a", &list); }, "Abstract Error"},
    };
    // An empty path or item is reported with the operation's name, except that ReadAsBool reports
    // under ReadData and WriteCDATA and WriteAsInteger under WriteData. The storage errors surface
    // at Load, and the INI access answers ReadValues with Abstract Error.
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.action), c.message);
}

TEST_F(DataStorageTest, ValueNamesAndIds) {
    auto x = Open(Make("n.xml", "<Root><Plans><P1 ID='Abc'/><P2 id='xyz'>t</P2></Plans></Root>"), dstXML);
    std::vector<std::string> names;
    x->ReadValueNames("Plans", &names);
    EXPECT_EQ(names, (std::vector<std::string>{"P1", "P2"}));
    // In XML the path may begin with the root's name in any case, and the id value is matched
    // ignoring case.
    EXPECT_EQ(x->FindValueNameByID("root/Plans", "XYZ"), "P2");
    EXPECT_EQ(x->FindValueNameByID("Plans", "Abc"), "");  // the attribute is "id"
    names.clear();
    x->ReadValues("Plans", &names);
    // ReadValues gives each child's text, empty for P1.
    EXPECT_EQ(names, (std::vector<std::string>{"", "t"}));

    auto i = Open(Make("n.ini", "; comment\n[One]\nID=7\n[Two]\nid=abc\nx=1\n"), dstINI);
    names.clear();
    i->ReadValueNames("", &names);
    EXPECT_EQ(names, (std::vector<std::string>{"One", "Two"}));
    // In INI the path plays no part, the key is found whether spelled ID or id, and an integer 7
    // finds ID=7.
    EXPECT_EQ(i->FindValueNameByID("", 7), "One");
    EXPECT_EQ(i->FindValueNameByID("ignored", "abc"), "Two");
    EXPECT_EQ(i->FindValueNameByID("", "ABC"), "");  // exact
}

TEST_F(DataStorageTest, NestedValuesFollowElementsOrSections) {
    auto x = Open(Make("v.xml", "<Root><Lists><A>1<B>2</B></A><C>3</C></Lists></Root>"), dstXML);
    TkvyValuesList v;
    x->ReadNestedValues("Lists", &v);
    EXPECT_EQ(v.Name(), "Lists");
    ASSERT_EQ(v.Count(), 2);
    EXPECT_EQ(v.GetValueName(0), "A");
    // A's data is all the text inside it, its own 1 followed by B's 2, and B also appears as a
    // nested value of A.
    EXPECT_EQ(v.GetValueData(0), "12");
    EXPECT_EQ(v.Values(0)->GetValueData("B"), "2");
    EXPECT_EQ(v.GetValueData(1), "3");

    auto i = Open(Make("v.ini", "[Top]\nx=Shared\ny=Shared\nz=none\n[Shared]\nk=Leaf\n[Leaf]\nend=1\n"), dstINI);
    TkvyValuesList w;
    i->ReadNestedValues("Top", &w);
    ASSERT_EQ(w.Count(), 3);
    // An INI value that names a section is followed into it: y leads to Shared, whose k leads to
    // Leaf, whose end is the innermost value; z names no section and so has no children.
    EXPECT_EQ(w.Values(1)->Values(0)->Values(0)->Name(), "end");
    EXPECT_EQ(w.Values(2)->Count(), 0);

    auto loop = Open(Make("loop.ini", "[A]\nnext=B\n[B]\nback=a\n"), dstINI);
    TkvyValuesList z;
    // Section names match ignoring case, so back=a returns to A and the read stops with an error
    // instead of looping.
    EXPECT_EQ(ErrorOf([&] { loop->ReadNestedValues("A", &z); }),
              "Section a leads back to itself.  Cannot read nested values.");
}

TEST_F(DataStorageTest, IniChangesStayInMemoryUntilFlush) {
    std::string file = Make("m.ini", "; keep me\n[General]\nLevel=5\nOld=1\n[Gone]\nx=1\n");
    auto s = Open(file, dstINI);
    s->WriteData("General", "level", "7");
    s->WriteData("New", "Key", "v");
    s->DeleteKey("General", "Old");
    s->EraseSection("Gone");
    // Nothing reaches the file before Flush.
    EXPECT_EQ(ReadAll(file), "; keep me\n[General]\nLevel=5\nOld=1\n[Gone]\nx=1\n");
    // Another spelling of the same name keeps the access and its changes.
    s->SetStorageName(Dir + "/M.INI");
    // Writing level changed the existing Level, and reads here also ignore case.
    EXPECT_EQ(s->ReadData("GENERAL", "LEVEL"), "7");
    s->Flush();
    std::string after = ReadAll(file);
    EXPECT_NE(after.find("; keep me"), std::string::npos);
    // The comment line survives the flush, and the key keeps its stored spelling.
    EXPECT_NE(after.find("Level=7"), std::string::npos);
    EXPECT_EQ(after.find("Old"), std::string::npos);
    EXPECT_EQ(after.find("[Gone]"), std::string::npos);
    EXPECT_NE(after.find("[New]\nKey=v"), std::string::npos);
    s->WriteData("General", "Level", "9");
    s->Load();  // reread, dropping the change
    EXPECT_EQ(s->ReadData("General", "Level"), "7");
}

TEST_F(DataStorageTest, UnreadableXmlIsRetriedOnTheNextOperation) {
    std::string file = Make("bad.xml", "not xml");
    auto s = Open(file, dstXML);
    EXPECT_NE(ErrorOf([&] { s->ReadData("a", "b"); }).find("Parser error."), std::string::npos);
    Make("bad.xml", "<Root><a><b>ok</b></a></Root>");
    // The failed parse is not remembered: the next read loads the rewritten file.
    EXPECT_EQ(s->ReadData("a", "b"), "ok");
}
