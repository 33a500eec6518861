/*
 * Tests the XML document and node wrappers: path lookup and creation, field text, searches, saved
 * layout, error codes and the limits applied when a file is read. A TkvyXMLDocument holds the
 * parsed tree and hands out TkvyXMLNode wrappers; a wrapper from a lookup is given back with
 * ReleaseNode, it stays tied to its node when that node moves, and it detaches when the node is
 * removed. Loading a bad or over-limit file throws EkvyXMLParserError and keeps the document
 * already held, and a failed save leaves the old file with no temporary beside it.
 */
#include "foundation/kvyXMLDoc.h"

#include "foundation/GenRoutines.h"

#include "foundation/tests/FoundationTestUtil.h"
#include "platform/AgencyFiles.h"
#include "tests/TempFolder.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

using foundationtest::ReadAll;
using foundationtest::XmlLintAccepts;

class TempDir {
    TTestTempFolder FDir{"kvyxml."};

public:
    // Path is declared after FDir so that FDir exists when Path is initialized from it.
    const std::string Path = FDir.Path();
    std::string File(const std::string& name) const { return Path + "/" + name; }
};

void WriteAll(const std::string& path, const std::string& bytes) { WriteTestFile(path, bytes); }

// A document "<Root>" built through the DOM factories with automatic indentation.
std::unique_ptr<TkvyXMLDocument> NewDocument(bool autoFormat = true) {
    auto doc = std::make_unique<TkvyXMLDocument>();
    doc->DomDocument()->SetAutoFormatting(autoFormat);
    TkvyXMLNode* root = doc->DomDocument()->CreateXMLElement("Root");
    doc->DomDocument()->AppendChild(root);
    // The document now holds the node, so the wrapper CreateXMLElement handed out is given back;
    // ActiveNodeCount counts such wrappers until they are released.
    doc->DomDocument()->ReleaseNode(root);
    return doc;
}

// Returns the code of a thrown EkvyXMLDocException, storing its text when asked, or 1 when the
// action throws nothing, a value none of the codes tested here uses; any other exception passes
// through.
int ErrorCode(const std::function<void()>& action, std::string* message = nullptr) {
    try {
        action();
    } catch (const EkvyXMLDocException& e) {
        if (message) *message = e.what();
        return e.Code();
    }
    return 1;
}

}  // namespace

TEST(kvyXMLDoc, DocumentPathsNameTheSameElement) {
    TkvyXMLDocument doc;
    doc.StringToDOM("<Root><General><Level>5</Level></General><root><x/></root></Root>");
    // With or without the root's name in any case, and with or without a leading slash, each path
    // ends at the same Level element three levels down.
    for (const char* path : {"Root/General/Level", "/General/Level", "General/Level", "/root/General/Level"}) {
        TkvyXMLNode* e = doc.GetElement(path);
        ASSERT_NE(e, nullptr) << path;
        EXPECT_EQ(e->NodeName(), "Level") << path;
        EXPECT_EQ(e->AbsolutePath(), "Root/General/Level");
        EXPECT_EQ(e->Level(), 3);
        doc.ReleaseNode(e);
    }
    TkvyXMLNode* root = doc.GetElement("root");
    ASSERT_NE(root, nullptr);
    // A lone root name given to GetElement is the root itself.
    EXPECT_EQ(root->NodeName(), "Root");
    EXPECT_EQ(root->Level(), 1);
    // PathExists and CreatePath take a lone root name as a child of the root.
    EXPECT_TRUE(doc.PathExists("root"));
    // Root has a child named root, so PathExists finds it, while no child is named Root.
    EXPECT_FALSE(doc.PathExists("Root"));
    EXPECT_FALSE(doc.PathExists("General/Nothing"));
    EXPECT_EQ(doc.GetElement("General/Nothing"), nullptr);
    // Node-level steps match exactly.
    EXPECT_EQ(root->GetElement("general"), nullptr);
    EXPECT_EQ(doc.DocumentElement()->ActiveNodeCount(), 1);
    doc.ReleaseNode(root);
    // Releasing the only wrapper handed out brings the count back to 0.
    EXPECT_EQ(doc.DocumentElement()->ActiveNodeCount(), 0);
}

TEST(kvyXMLDoc, CreatePathReusesStepsButAlwaysAddsTheLast) {
    auto doc = NewDocument();
    doc->ReleaseNode(doc->CreatePath("A/B"));
    // The second CreatePath finds A again but adds another B, so A has two B children.
    doc->ReleaseNode(doc->CreatePath("A/B"));
    TkvyXMLNode* root = doc->DocumentElement();
    EXPECT_EQ(root->GetChildElementCount(), 1);
    TkvyXMLNode* a = root->GetElement("A");
    EXPECT_EQ(a->GetChildElementCount(), 2);
    TkvyXMLNode* first = a->FindFirstChildElementByName("B");
    TkvyXMLNode* second = a->FindNextChildElementByName(first);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(a->FindNextChildElementByName(second), nullptr);
    // The comparison is made on DomNode, the node under each wrapper, not on the wrappers
    // themselves.
    EXPECT_EQ(a->FindPreviousChildElementByName(second)->DomNode(), first->DomNode());
    EXPECT_EQ(ErrorCode([&] { doc->CreatePath(""); }), -906);
}

TEST(kvyXMLDoc, FieldsAreTrimmedAndReplaceOnlyTheFirstText) {
    TkvyXMLDocument doc;
    doc.StringToDOM("<Root><Name>  Ann  <!--c--><b>x</b>tail</Name></Root>");
    EXPECT_EQ(doc.ReadField("Name/b"), "x");
    doc.WriteField("Name", "Bob");
    // Only the first text node, the padded Ann, was replaced; the comment, b and tail stay, and
    // the text content leaves the comment out.
    EXPECT_EQ(doc.ReadField("Name/b"), "x");
    EXPECT_EQ(doc.DocumentElement()->GetFieldText("Name"), "Bobxtail");
    doc.WriteField("Root/New/Field", " v ");
    // The path was created, and the padded value reads back trimmed.
    EXPECT_EQ(doc.ReadField("New/Field"), "v");
    EXPECT_EQ(doc.ReadField("Missing"), "");
    // A missing multi-step field is created step by step.
    doc.DocumentElement()->SetFieldText("P/Q", "1");
    EXPECT_EQ(doc.DocumentElement()->GetFieldText("P/Q"), "1");
    doc.DocumentElement()->SetElementFieldText("E", "F", "2");
    EXPECT_EQ(doc.DocumentElement()->GetElementFieldText("E", "F"), "2");
}

TEST(kvyXMLDoc, SavedLayoutIndentsWithTabsOrNotAtAll) {
    TempDir dir;
    struct Case {
        bool autoFormat;
        const char* expected;
    } cases[] = {
        {true,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
         "<Root>\n\t<General>\n\t\t<Level>5</Level>\n\t\t<Name>x &amp; y</Name>\n\t</General>\n"
         "\t<Other>y</Other>\n</Root>\r\n"},
        {false,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
         "<Root><General><Level>5</Level><Name>x &amp; y</Name></General><Other>y</Other></Root>\r\n"},
    };
    for (const Case& c : cases) {
        auto doc = NewDocument(c.autoFormat);
        doc->WriteField("Root/General/Level", "5");
        doc->WriteField("General/Name", "x & y");
        doc->WriteField("Other", "y");
        std::string file = dir.File(c.autoFormat ? "on.xml" : "off.xml");
        doc->SaveFile(file);
        // With formatting, tabs and LF lay out the inside, with CRLF after the declaration and the
        // root; without it the root is on one line. Either way & is escaped.
        EXPECT_EQ(ReadAll(file), c.expected);
        EXPECT_TRUE(XmlLintAccepts(file));
    }
}

TEST(kvyXMLDoc, RemoveChildTakesItsIndentationAndDetachesStaleWrappers) {
    auto doc = NewDocument();
    doc->WriteField("A/X", "1");
    doc->WriteField("B", "2");
    TkvyXMLNode* root = doc->DocumentElement();
    TkvyXMLNode* a = root->GetElement("A");
    TkvyXMLNode* x = root->GetElement("A/X");  // a wrapper inside the removed subtree
    root->RemoveChild(a);
    EXPECT_FALSE(x->AssociatedToDOMNode());
    EXPECT_EQ(x->TextContent(), "");
    // The whitespace that indented A went with it, and x, a wrapper on a node inside the removed
    // subtree, is detached and reads empty.
    EXPECT_EQ(doc->DOMToString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Root>\n\t<B>2</B>\n</Root>\r\n");
}

TEST(kvyXMLDoc, NodesBuiltApartKeepTheirWrappersWhenAttached) {
    auto doc = NewDocument();
    TkvyDOMDocument* dom = doc->DomDocument();
    TkvyXMLNode* item = dom->CreateXMLElement("Item");
    EXPECT_EQ(item->ParentNode(), nullptr);
    // A node made by the factory has no parent and level 0 until it is attached.
    EXPECT_EQ(item->Level(), 0);
    TkvyXMLNode* child = dom->CreateXMLElement("Child");
    item->AppendChild(child);
    child->SetAttributeValue("id", "7");
    TkvyXMLNode* attr = child->GetAttributeNode("id");
    doc->DocumentElement()->AppendChild(item);
    // The wrappers follow the nodes into the document.
    EXPECT_EQ(child->AbsolutePath(), "Root/Item/Child");
    EXPECT_EQ(attr->NodeValue(), "7");
    attr->SetNodeValue("8");
    // The changed attribute is found by a search of Item's children by id.
    EXPECT_EQ(doc->DocumentElement()->FindElementNameByAttribute("Item", "id", "8"), "Child");
    TkvyXMLNode* copy = child->CloneNode(true);
    EXPECT_EQ(copy->GetAttributeValue("id"), "8");
    EXPECT_EQ(copy->ParentNode(), nullptr);
    // The deep copy carries the changed attribute but has no parent, so inserting beside it fails
    // with -907.
    EXPECT_EQ(ErrorCode([&] { copy->InsertBeforeThis(dom->CreateXMLComment("x")); }), -907);
}

TEST(kvyXMLDoc, SearchesWalkSiblingsOfTheStartElement) {
    TkvyXMLDocument doc;
    doc.StringToDOM(
        "<Root><Drivers>"
        "<Driver id='a'><Name>Ann</Name><Info kind='x'/></Driver>"
        "<Other/>"
        "<DRIVER id='B'><Name> bob </Name><Info kind='Y'/></DRIVER>"
        "<Driver id='c'><Name>Bob</Name></Driver>"
        "</Drivers><Deep><Deeper><Target/></Deeper></Deep></Root>");
    TkvyXMLNode* drivers = doc.GetElement("Drivers");
    // Element name and attribute value match ignoring case, so id b finds the DRIVER element.
    TkvyXMLNode* b = drivers->FindElementByAttribute("Driver", "id", "b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetFieldText("Name"), "bob");
    // The four-argument form tests the attribute on the named child, Info, here kind y against Y.
    TkvyXMLNode* y = drivers->FindElementByAttribute("Driver", "Info", "kind", "y");
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->GetAttributeValue("id"), "B");
    // Child text is trimmed and compared ignoring case, so BOB finds the padded bob, the first
    // match in sibling order.
    EXPECT_EQ(drivers->FindElementByChildValue("Driver", "Name", "BOB")->GetAttributeValue("id"), "B");
    std::vector<TkvyXMLNode*> all;
    // Every matching Driver is collected, B then c, in document order.
    drivers->FindAllByChildValue("Driver", "Name", "bob", &all);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]->GetAttributeValue("id"), "c");
    EXPECT_EQ(drivers->FindElementByAttribute("Driver", "id", "zz"), nullptr);
    // The tree search goes below direct children and ignores case.
    EXPECT_EQ(doc.DocumentElement()->FindFirstElementInTree("target")->NodeName(), "Target");

    std::string msg;
    EXPECT_EQ(ErrorCode([&] { drivers->FindElementByChildValue("Driver", "", "x"); }, &msg), -906);
    EXPECT_EQ(msg, "The specified node path was invalid (search cannot be empty on FindElementByChildValue)");
    try {
        drivers->FindAllByChildValue("Driver", "Name", "bob", nullptr);
        FAIL();
    } catch (const EkvyXMLDocException& e) {
        EXPECT_STREQ(e.what(), "List not assigned on TkvyXMLNode.FindAllByChildValue");
    }
}

TEST(kvyXMLDoc, ErrorCodesAndMessages) {
    TempDir dir;
    TkvyXMLDocument doc;
    // A wrapper with no node, used by the -903 cases and by the empty reads at the end.
    TkvyXMLNode detached;
    doc.StringToDOM("<Root>text<e a='1'/></Root>");
    TkvyXMLNode* text = doc.DocumentElement()->FirstChild();
    TkvyXMLNode* e = doc.GetElement("e");
    std::string missing = dir.File("nothere.xml");
    struct Case {
        std::function<void()> action;
        int code;
        std::string message;
    } cases[] = {
        {[&] { TkvyXMLDocument().LoadFile(); }, -900, "File name not specified on TkvyXMLDocument.Load"},
        {[&] { TkvyXMLDocument().SaveFile(); }, -901, "File name not specified on TkvyXMLDocument.Save"},
        {[&] { doc.LoadFile(missing); }, -902,
         "The specified file (" + missing + ") does not exist or could not be found"},
        {[&] { detached.AppendChild(e); }, -903, "No source node specified on TkvyXMLNode.AppendChild"},
        {[&] { detached.RemoveChild(e); }, -903, "No source node specified on TkvyXMLNode.RemoveChild"},
        {[&] { detached.ResolveEntityReferences(TkvyEntityResolveOption::eroReplace); }, -903,
         "No source node specified on TkvyXMLNode.ResolveEntityReferences"},
        {[&] { e->SetAttributeByIndex(1, "x"); }, -904, "Index out of range on SetAttributeByIndex"},
        {[&] { text->SetAttributeValue("a", "1"); }, -905,
         "Invalid Node Type for action (NodeType 3 on SetAttributeValue)"},
        {[&] { doc.CreatePath(""); }, -906, "The specified node path was invalid (Empty path string on CreatePath)"},
        {[&] { doc.CreatePath("bad name"); }, -906,
         "The specified node path was invalid (Invalid name \"bad name\" on CreatePath)"},
        {[&] { RaiseXMLDocError(-1, "x"); }, -1, "An exception (-1) occurred in kvyXMLDoc"},
    };
    // Codes run from -900 for a load without a name to -906 for a bad path; SetAttributeByIndex
    // counts from 0, so index 1 on an element with one attribute is out of range, and the text
    // node reports DOM node type 3.
    for (const Case& c : cases) {
        std::string msg;
        EXPECT_EQ(ErrorCode(c.action, &msg), c.code) << c.message;
        EXPECT_EQ(msg, c.message);
    }
    // Reads on a detached wrapper answer empty.
    EXPECT_EQ(detached.NodeName(), "");
    EXPECT_EQ(detached.GetElement("a"), nullptr);
    EXPECT_EQ(detached.GetChildCount(), 0);
    EXPECT_EQ(detached.Level(), 0);
}

TEST(kvyXMLDoc, ParserErrorsKeepThePreviousDocument) {
    TempDir dir;
    TkvyXMLDocument doc;
    doc.StringToDOM("<Root><Keep>1</Keep></Root>");
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"plain.xml", "just some text"},    {"mismatch.xml", "<a><b></a>"},
        {"badutf8.xml", "<a>\xC3\x28</a>"}, {"ebcdic.xml", "<?xml version=\"1.0\" encoding=\"EBCDIC-CP-US\"?><a/>"},
        {"tworoots.xml", "<a/><b/>"},
    };
    for (const Case& c : cases) {
        std::string file = dir.File(c.name);
        WriteAll(file, c.bytes);
        try {
            doc.LoadFile(file);
            ADD_FAILURE() << c.name;
        } catch (const EkvyXMLParserError& e) {
            std::string msg = e.what();
            // Each refusal starts with Parser error. and names the file, and the earlier Keep
            // field is still there afterwards.
            EXPECT_EQ(msg.rfind("Parser error.", 0), 0u) << msg;
            EXPECT_NE(msg.find(" Error reading file " + file), std::string::npos) << msg;
        }
        EXPECT_EQ(doc.ReadField("Keep"), "1");
    }
    try {
        doc.StringToDOM("");
        ADD_FAILURE();
    } catch (const EkvyXMLParserError& e) {
        EXPECT_STREQ(e.what(), "Empty string.");
    }
    try {
        doc.LoadFromStream(nullptr);
        ADD_FAILURE();
    } catch (const EkvyXMLParserError& e) {
        EXPECT_STREQ(e.what(), "Stream not specified.");
    }
}

TEST(kvyXMLDoc, EncodingsFollowTheDeclaration) {
    TkvyXMLDocument doc;
    doc.StringToDOM("<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>caf\xE9 \x80</r>");
    // Text in a declared single-byte encoding is read into UTF-8, a leading byte-order mark is
    // skipped, and a wide string can replace the whole tree.
    EXPECT_EQ(doc.ReadField("r"), "caf\xC3\xA9 \xE2\x82\xAC");
    doc.StringToDOM("\xEF\xBB\xBF<r>caf\xC3\xA9</r>");
    EXPECT_EQ(doc.ReadField("r"), "caf\xC3\xA9");
    doc.DomDocument()->ReplaceDocument(TXmlToDomParserEx().WideStringToDom(u"<r>\u00e9t\u00e9</r>"));
    EXPECT_EQ(doc.ReadField("r"), "\xC3\xA9t\xC3\xA9");
    // Saved as UTF-8 without a byte-order mark.
    EXPECT_EQ(doc.DOMToString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r>\xC3\xA9t\xC3\xA9</r>\r\n");
}

TEST(kvyXMLDoc, NoExternalEntityOrDtdIsEverRead) {
    TempDir dir;
    std::string secret = dir.File("secret.txt");
    WriteAll(secret, "TOPSECRET");
    std::string file = dir.File("evil.xml");
    WriteAll(file, "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"" + dir.File("missing.dtd") +
                       "\" [<!ENTITY x SYSTEM \"file://" + secret +
                       "\"><!ENTITY big \"aaaaaaaaaa\">]>\n<r><v>&x;&big;&amp;&#65;</v></r>");
    TkvyXMLDocument doc;
    doc.LoadFile(file);
    std::string v = doc.ReadField("v");
    // Neither the external file nor the internal entity's text is read in, while the predefined
    // &amp; and the numeric reference still resolve, giving &A; the missing DTD does not stop the
    // load.
    EXPECT_EQ(v.find("TOPSECRET"), std::string::npos);
    EXPECT_EQ(v.find("aaaaaaaaaa"), std::string::npos);
    EXPECT_NE(v.find("&A"), std::string::npos);
    doc.SaveFile(dir.File("saved.xml"));
    EXPECT_TRUE(XmlLintAccepts(dir.File("saved.xml")));
}

// A chain of Depth nested "a" elements under "Root", the innermost named "b" holding "x".
std::string NestedXml(int Depth) {
    std::string xml = "<Root>";
    // The loops start at 1, so Depth counts the b: NestedXml(3) is Root, a, a, b.
    for (int i = 1; i < Depth; ++i) xml += "<a>";
    xml += "<b>x</b>";
    for (int i = 1; i < Depth; ++i) xml += "</a>";
    return xml + "</Root>";
}

TEST(kvyXMLDoc, DeepTreesAreWalkedWithoutRecursionAndDeepFilesRefused) {
    // Built in place, far deeper than any file may be: every walk of the wrapper must get
    // through without using the stack per level.
    constexpr int kDepth = 300000;
    auto doc = NewDocument(false);
    // The chain is built with pugixml directly, so the loader's depth limit does not apply.
    pugi::xml_node n = doc->DomDocument()->DomDocSource().document_element();
    for (int i = 1; i < kDepth; ++i) n = n.append_child("a");
    n.append_child("b").append_child(pugi::node_pcdata).set_value("x");
    TkvyXMLNode* root = doc->DocumentElement();
    EXPECT_EQ(root->TextContent(), "x");
    EXPECT_EQ(kvyTextContent(root->DomNode()), "x");
    TkvyXMLNode* b = root->FindFirstElementInTree("B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->TextContent(), "x");
    int visited = 0;
    EXPECT_TRUE(root->TraverseElements([&](TkvyXMLNode*) { return ++visited > 0; }));
    // Root, 299999 a elements and b make 300001 visits, kDepth + 1.
    EXPECT_EQ(visited, kDepth + 1);
    // It only has to finish; nothing is checked after it.
    root->ProcessFormatAttr(true);

    // Files: 1000 levels of elements load, one more is refused with the file's name.
    TempDir dir;
    TkvyXMLDocument loaded;
    // Counting Root that is 1000 elements deep, which still loads; NestedXml(1000) adds one level
    // more.
    WriteAll(dir.File("ok.xml"), NestedXml(999));  // Root and 999 below it
    loaded.LoadFile(dir.File("ok.xml"));
    EXPECT_EQ(loaded.DocumentElement()->TextContent(), "x");
    for (int depth : {1000, 50000}) {
        const std::string file = dir.File("deep" + std::to_string(depth) + ".xml");
        WriteAll(file, NestedXml(depth));
        try {
            loaded.LoadFile(file);
            ADD_FAILURE() << depth;
        } catch (const EkvyXMLParserError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Parser error. Elements are nested more than 1000 levels deep. "
                      "Error reading file " +
                          file);
        }
        EXPECT_EQ(loaded.DocumentElement()->TextContent(), "x");  // the previous document stays
    }
}

TEST(kvyXMLDoc, ReadLimitsJudgeSizeAndTheParsedDocumentType) {
    TempDir dir;
    const std::string passwd = "file:///etc/passwd";
    struct Case {
        const char* name;
        std::string xml;
        const char* value;  // "v" as read, or nullptr when the file is refused
    } cases[] = {
        {"dtdref.xml", "<!DOCTYPE r SYSTEM \"r.dtd\"><r><v>1</v></r>", "1"},
        {"public.xml", "<!DOCTYPE r PUBLIC \"-//X//r[1]//EN\" 'a[1].dtd'><r><v>2</v></r>", "2"},
        {"cdata.xml", "<r><v><![CDATA[<!DOCTYPE r [<!ENTITY x SYSTEM \"" + passwd + "\">]>]]></v></r>",
         "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"},
        {"comment.xml", "<r><!-- <!DOCTYPE r [<!ENTITY x 'y'>]> --><v>&amp;x;</v></r>", "&x;"},
        {"undeclared.xml", "<r><v>&x;</v></r>", "&x;"},
        {"external.xml", "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + passwd + "\">]><r><v>&x;</v></r>", nullptr},
        {"internal.xml", "<!DOCTYPE r [<!ENTITY x \"aaaa\">]><r><v>&x;</v></r>", nullptr},
        {"markup.xml", "<!DOCTYPE r SYSTEM \"r.dtd\" [<!ATTLIST r a CDATA 'b'>]><r><v>3</v></r>", nullptr},
    };
    TkvyXMLReadLimits limits;
    // With RefuseInternalSubset, a document type with only an external identifier loads and is not
    // saved back, look-alike text inside CDATA or a comment does not count, and an undeclared &x;
    // stays literal text; a subset declaring entities or other markup is refused.
    limits.RefuseInternalSubset = true;
    for (const Case& c : cases) {
        TkvyXMLDocument doc;
        doc.StringToDOM("<r><v>before</v></r>");
        const std::string file = dir.File(c.name);
        WriteAll(file, c.xml);
        try {
            doc.LoadFile(file, limits);
            ASSERT_NE(c.value, nullptr) << c.name << " was read";
            EXPECT_EQ(doc.ReadField("v"), c.value) << c.name;
            EXPECT_EQ(doc.DOMToString().find("DOCTYPE r S"), std::string::npos) << c.name;
        } catch (const EkvyXMLParserError& e) {
            ASSERT_EQ(c.value, nullptr) << c.name << ": " << e.what();
            EXPECT_EQ(std::string(e.what()),
                      "Parser error. The document type declares entities or other markup; such a document is not "
                      "read. Error reading file " +
                          file);
            // The refused file left the earlier before text in place.
            EXPECT_EQ(doc.ReadField("v"), "before");
        }
        // Without the limit the same files load as they always did.
        doc.LoadFile(file);
    }

    limits.MaxBytes = 10;
    TkvyXMLDocument doc;
    WriteAll(dir.File("ten.xml"), "<r>abc</r>");
    // <r>abc</r> is exactly 10 bytes and loads; one more character is refused with both sizes in
    // the message.
    doc.LoadFile(dir.File("ten.xml"), limits);
    EXPECT_EQ(doc.ReadField("r"), "abc");
    WriteAll(dir.File("eleven.xml"), "<r>abcd</r>");
    try {
        doc.LoadFile(dir.File("eleven.xml"), limits);
        ADD_FAILURE();
    } catch (const EkvyXMLParserError& e) {
        EXPECT_EQ(std::string(e.what()), "The file " + dir.File("eleven.xml") +
                                             " is 11 bytes, more than the 10 bytes allowed; it was not read.");
    }
    EXPECT_EQ(doc.ReadField("r"), "abc");
}

TEST(kvyXMLDoc, SettingsFilesHaveBudgetsInBytesAndElementsAndLargeLegalOnesLoad) {
    TempDir dir;
    auto elements = [](size_t Count) {  // the root and Count - 1 empty elements in it
        std::string xml = "<TSMainta>";
        for (size_t n = 1; n < Count; ++n) xml += "<a/>";
        return xml + "</TSMainta>";
    };
    // The 3-byte opening tag, kSettingsFileBudget - 7 x's and the 4-byte closing tag make exactly
    // the budget; over.xml is one byte more.
    const std::string padded = "<r>" + std::string(kSettingsFileBudget - 7, 'x') + "</r>";
    struct Case {
        const char* name;
        std::string xml;
        const char* refusal;  // nullptr: it loads
    } cases[] = {
        {"budget.xml", padded, nullptr},
        {"over.xml", padded + " ", "bytes allowed"},
        {"many.xml", elements(100000) + "<!-- <b/> --><?pi x?>", nullptr},
        {"toomany.xml", elements(100001), "100000 elements allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.File(c.name);
        WriteAll(file, c.xml);
        TkvyXMLDocument doc;
        try {
            // LoadFile with no limits given still applies these budgets; the comment and
            // instruction in many.xml are not counted as elements, so its 100000 elements load.
            doc.LoadFile(file);
            EXPECT_EQ(c.refusal, nullptr);
        } catch (const EkvyXMLParserError& e) {
            ASSERT_NE(c.refusal, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
        }
    }
}

TEST(kvyXMLDoc, ProcessFormatAttrConvertsDatesAndPhones) {
    TkvyXMLDocument doc;
    doc.StringToDOM(
        "<Root>"
        "<a format='DATE_DESERIALIZE'>20240305</a>"
        "<b format='date_yyyymmdd'>03-05-2024</b>"
        "<c format='DATE_mm/dd/yyyy'>3/5/2024</c>"
        "<d format='PHONE_PARENTHESES'>1-617-555-1212</d>"
        "<e format='PHONE_DASHONLY'>(617) 555 1212</e>"
        "<f format='PHONE'>617.555.1212</f>"
        "<g format='DATE_yyyymmdd'>not a date</g>"
        "<h format='PHONE'><x>617</x></h>"
        "</Root>");
    // Traced: 20240305 becomes 03/05/2024, 03-05-2024 becomes 20240305, 3/5/2024 is padded to
    // 03/05/2024, 1-617-555-1212 loses its leading 1 in (617) 555-1212, and PHONE keeps only
    // digits. Format names match in any case; the attribute goes even when the date cannot be
    // read, but stays on an element that holds a child element.
    doc.DocumentElement()->ProcessFormatAttr(true);
    struct Case {
        const char* path;
        const char* text;
        bool formatLeft;
    } cases[] = {
        {"a", "03/05/2024", false},     {"b", "20240305", false},     {"c", "03/05/2024", false},
        {"d", "(617) 555-1212", false}, {"e", "617-555-1212", false}, {"f", "6175551212", false},
        {"g", "not a date", false},     {"h", "617", true},
    };
    for (const Case& c : cases) {
        TkvyXMLNode* e = doc.GetElement(c.path);
        EXPECT_EQ(Trim(e->TextContent()), c.text) << c.path;
        EXPECT_EQ(!e->GetAttributeValue("format").empty(), c.formatLeft) << c.path;
    }
}

TEST(kvyXMLDoc, TraverseVisitsInOrderAndStops) {
    TkvyXMLDocument doc;
    doc.StringToDOM("<r><a><b/>t</a><!--c--><d/></r>");
    std::vector<std::string> seen;
    EXPECT_TRUE(doc.DocumentElement()->TraverseElements([&](TkvyXMLNode* n) {
        seen.push_back(n->NodeName());
        return true;
    }));
    // Elements only, depth first in document order; the text t and the comment are skipped.
    EXPECT_EQ(seen, (std::vector<std::string>{"r", "a", "b", "d"}));
    seen.clear();
    EXPECT_FALSE(doc.DocumentElement()->Traverse(
        [&](TkvyXMLNode* n) {
            seen.push_back(n->NodeName());
            return n->NodeType() != ntText;
        },
        {ntElement, ntText, ntComment}));
    // Returning false at the first text node stops the walk, so the comment and d are never
    // visited and Traverse returns false.
    EXPECT_EQ(seen, (std::vector<std::string>{"r", "a", "b", "#text"}));
}

TEST(kvyXMLDoc, CommentsAndProcessingInstructions) {
    auto doc = NewDocument();
    doc->WriteField("A", "1");
    doc->DocumentElement()->AddFieldComment("A", "about A");
    doc->DomDocument()->AddComment("top");
    doc->AddProcessingInstruction("app", "v=1");
    TkvyXMLNode* pi = doc->FindPIByTargetName("APP");
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->PIData(), "v=1");
    // The field comment sits before A at its indentation; the document comment and instruction
    // come before the root, each on its own CRLF line, and the target lookup ignores case.
    EXPECT_EQ(doc->DOMToString(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!--top-->\r\n<?app v=1?>\r\n"
              "<Root>\n\t<!--about A-->\n\t<A>1</A>\n</Root>\r\n");
}

TEST(kvyXMLDoc, SaveWaitsForAFileThatCannotBeCreatedYet) {
    TempDir dir;
    std::string file = dir.File("busy.xml");
    fs::create_directory(file);  // the name is taken for the first attempt
    // The blocker goes once the first attempt has given up, which shows as the removal of its
    // temporary file; the queued event cannot be missed, so no timing guess is involved.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.Path.c_str(), IN_DELETE), 0);
    std::thread release([&] {
        // Aligned so an inotify_event can be read in place; events vary in length, so the loop
        // steps by header plus name.
        alignas(inotify_event) char buffer[4096];
        pollfd wait{watch, POLLIN, 0};
        bool firstAttemptDone = false;
        // Waits at most 30 seconds per poll; on a timeout the loop ends and the blocker is removed
        // anyway.
        while (!firstAttemptDone && ::poll(&wait, 1, 30000) == 1) {
            const ssize_t got = ::read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; got > 0 && at < got;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
                // The save's temporary file begins with .busy.xml., and its deletion marks the end
                // of the first attempt.
                if (ev->len && std::string(ev->name).rfind(".busy.xml.", 0) == 0) firstAttemptDone = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            }
        }
        // fs::remove deletes the empty directory, freeing the name for the next attempt.
        fs::remove(file);
    });
    auto doc = NewDocument();
    doc->WriteField("A", "1");
    EXPECT_NO_THROW(doc->SaveFile(file));
    release.join();
    ::close(watch);
    EXPECT_TRUE(XmlLintAccepts(file));
    EXPECT_EQ(fs::directory_iterator(dir.Path)->path(), file);  // no temporary left
}

TEST(kvyXMLDoc, FailedSaveLeavesThePreviousFileIntact) {
    TempDir dir;
    std::string file = dir.File("good.xml");
    auto doc = NewDocument();
    doc->WriteField("A", "1");
    doc->SaveFile(file);
    ASSERT_TRUE(XmlLintAccepts(file));
    std::string before = ReadAll(file);
    doc->WriteField("Big", std::string(64 * 1024, 'x'));
    // In a child process whose files may not grow past 4 KiB, so that the write fails.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
        // process.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim {
            4096, 4096
        };
        setrlimit(RLIMIT_FSIZE, &lim);
        try {
            doc->SaveFile(file);
        } catch (const EkvyFileWriteError& e) {
            // _exit keeps the child from running the test framework's exit handling; 7 means a
            // write error with the expected text, 8 another text, 9 another exception and 0 no
            // failure.
            _exit(std::string(e.what()).rfind("Error writing file", 0) == 0 ? 7 : 8);
        } catch (...) {
            _exit(9);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    // The file still holds the earlier save byte for byte.
    EXPECT_EQ(ReadAll(file), before);
    int entries = 0;
    for (auto& entry : fs::directory_iterator(dir.Path)) (void)entry, ++entries;
    EXPECT_EQ(entries, 1);  // no temporary left beside it
}
