/*
 * Wraps a pugixml tree in node wrappers, a document and file loading and saving. LoadFile reads a
 * file within size and element-count limits, and BytesToDom settles the encoding, parses, and
 * refuses text outside the root element, an internal DTD subset and over-deep nesting. Each
 * wrapper is owned by the node that made it and is registered with its TkvyDOMDocument, so
 * removing a subtree empties the wrappers inside it and moving a node out of the holding area
 * repoints them. New nodes are made in that holding area and attached with indentation when auto
 * formatting is on. Serialize writes a UTF-8 declaration and CRLF-separated top-level nodes, which
 * SaveFile hands to WriteFileReplacing with retries.
 */
#include "foundation/kvyXMLDoc.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <unordered_map>

#include "foundation/GenRoutines.h"
#include "platform/HeldFile.h"
#include "platform/AgencyFiles.h"
#include "platform/CodePage.h"
#include "platform/FileWrite.h"
#include "platform/Paths.h"
#include "platform/WaitUntil.h"

namespace {

// Whitespace text is kept, so indentation read from a file survives; no DTD is read, so
// no entity but the predefined ones (and character references) is ever expanded.
constexpr unsigned kParseFlags = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                                 pugi::parse_wconv_attribute | pugi::parse_ws_pcdata | pugi::parse_pi |
                                 pugi::parse_comments;

// Control characters other than tab, CR and LF cannot stand in an XML 1.0 file; they are
// left out so that a saved file can always be read again.
constexpr unsigned kFormatFlags = pugi::format_raw | pugi::format_no_declaration | pugi::format_skip_control_chars;

// kParseFlags leaves out parse_declaration, so a file's own declaration is not kept as a node and
// Serialize and OuterXml write this one alone; kFormatFlags stops pugixml from adding another.
const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The XML declaration maps to ntProcessingInstruction like any other PI. Attributes never reach
// here: NodeType answers ntAttribute before calling this.
TkvyXMLNodeType TypeOf(pugi::xml_node Node) {
    switch (Node.type()) {
        case pugi::node_document:
            return ntDocument;
        case pugi::node_element:
            return ntElement;
        case pugi::node_pcdata:
            return ntText;
        case pugi::node_cdata:
            return ntCDATASection;
        case pugi::node_comment:
            return ntComment;
        case pugi::node_pi:
            return ntProcessingInstruction;
        case pugi::node_declaration:
            return ntProcessingInstruction;
        case pugi::node_doctype:
            return ntDocumentType;
        default:
            return ntNone;
    }
}

// CDATA counts as text both for CollectText and for AttachNode's rule that text children get no
// indentation.
bool IsTextLike(pugi::xml_node Node) { return Node.type() == pugi::node_pcdata || Node.type() == pugi::node_cdata; }

// An empty string also counts as whitespace, because all_of holds on an empty range.
bool IsWhitespace(const std::string& Text) {
    return std::all_of(Text.begin(), Text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// XML names: a letter, "_" or ":" (or any non-ASCII character) first, then also digits,
// "." and "-".
bool IsValidXmlName(const std::string& Name) {
    // Examples: "a1" and "_x.y" pass, "1a" fails at its first character, "a b" fails at the space.
    // Bytes of 0x80 and above pass without any check that they form valid UTF-8.
    if (Name.empty()) return false;
    for (size_t i = 0; i < Name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(Name[i]);
        bool ok = c >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
        if (i > 0) ok = ok || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

void CheckName(const std::string& Name, const std::string& Where) {
    // Raised as -906, so the message reads "The specified node path was invalid (Invalid name
    // "..." on Where)".
    if (!IsValidXmlName(Name)) RaiseXMLDocError(-906, "Invalid name \"" + Name + "\" on " + Where);
}

// The node after Cur in document order inside Root's subtree (Root itself excluded);
// without Descend, Cur's children are passed over. Walks of a document never recurse, so a
// deeply nested file cannot exhaust the stack.
pugi::xml_node NextInSubtree(pugi::xml_node Cur, pugi::xml_node Root, bool Descend) {
    // For the tree <a><b/><c/></a> with Root a: from b (no children) the next node is c; from c
    // the climb reaches a, which is Root, and the result is empty.
    if (Descend && Cur.first_child()) return Cur.first_child();
    for (; Cur && Cur != Root; Cur = Cur.parent())
        if (pugi::xml_node s = Cur.next_sibling()) return s;
    return {};
}

// Descends only into elements and appends pcdata and CDATA in document order; comments and PIs add
// nothing. <a>x<!--c--><b>y</b><![CDATA[z]]></a> gives "xyz".
void CollectText(pugi::xml_node Node, std::string& Out) {
    for (pugi::xml_node c = Node.first_child(); c; c = NextInSubtree(c, Node, c.type() == pugi::node_element))
        if (IsTextLike(c)) Out += c.value();
}

// Deeper documents are refused when parsed: the DOM library frees a removed subtree
// recursively, and no file of the suite or reply of a company comes near this.
constexpr int kMaxElementDepth = 1000;

// Counts element levels below Root without recursion. For <a><b/></a> under the document node, a
// is depth 1 and b depth 2, so the result is 2. The walk stops as soon as the limit is passed, so
// a huge document is not walked to its end.
int ElementDepth(pugi::xml_node Root) {
    int depth = 0, deepest = 0;
    pugi::xml_node n = Root.first_child();
    if (n) depth = 1;
    while (n) {
        if (n.type() == pugi::node_element) deepest = std::max(deepest, depth);
        if (deepest > kMaxElementDepth) return deepest;
        if (n.first_child()) {
            n = n.first_child();
            ++depth;
            continue;
        }
        // Climbs while the node has no next sibling, undoing one level per step. Reaching Root
        // ends the walk.
        while (n && n != Root && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        n = n && n != Root ? n.next_sibling() : pugi::xml_node();
    }
    return deepest;
}

// A document type whose internal subset ("[...]") declares entities (perhaps naming other
// files) or other markup. A bare reference to an outside DTD is harmless: it is never read.
bool HasInternalSubset(const char* DocType) {
    // Takes the doctype text after "<!DOCTYPE". Quoted text is skipped, so root SYSTEM "a[1].dtd"
    // gives false, while root [ <!ENTITY e "x"> ] gives true.
    char quote = 0;
    for (const char* p = DocType; *p; ++p) {
        if (quote) {
            if (*p == quote) quote = 0;
        } else if (*p == '"' || *p == '\'') {
            quote = *p;
        } else if (*p == '[') {
            return true;
        }
    }
    return false;
}

// Splits a path into its first step and the rest: the path gets a trailing "/", one
// leading "/" is ignored.
void SplitPath(std::string Path, std::string& Step, std::string& Rest) {
    // Examples: "a/b/c" gives Step "a" and Rest "b/c/"; "/a" gives Step "a" and Rest ""; "" gives
    // an empty Step. In "a//b" the second slash is eaten as Rest's leading "/", but a third slash
    // leaves an empty step.
    if (Path.empty() || Path.back() != '/') Path += '/';
    if (!Path.empty() && Path.front() == '/') Path.erase(0, 1);
    size_t p = Path.find('/');
    if (p == std::string::npos) {
        Step = Path;
        Rest.clear();
        return;
    }
    Step = Path.substr(0, p);
    Rest = Path.substr(p + 1);
}

// Compares names exactly, with case. An empty name finds nothing, so an empty path step fails the
// lookup.
pugi::xml_node FirstChildElement(pugi::xml_node Parent, const std::string& Name) {
    if (Name.empty()) return {};
    for (pugi::xml_node c = Parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && Name == c.name()) return c;
    return {};
}

// Takes one step per loop. The result is empty when any step is missing and also for an empty
// Path, whose only step is empty, which is why callers handle an empty path as the node itself.
pugi::xml_node FindPath(pugi::xml_node Node, const std::string& Path) {
    std::string step, rest = Path;
    while (Node) {
        SplitPath(rest, step, rest);
        Node = FirstChildElement(Node, step);
        if (rest.empty()) return Node;
    }
    return {};
}

// Node counts as inside its own subtree.
bool InSubtree(pugi::xml_node Node, pugi::xml_node Root) {
    for (; Node; Node = Node.parent())
        if (Node == Root) return true;
    return false;
}

struct StringWriter : pugi::xml_writer {
    std::string Out;
    void write(const void* data, size_t size) override { Out.append(static_cast<const char*>(data), size); }
};

// Prints raw without indentation, so line breaks in the output come only from whitespace text kept
// at parse time.
std::string PrintNode(pugi::xml_node Node) {
    StringWriter w;
    Node.print(w, "", kFormatFlags, pugi::encoding_utf8);
    return w.Out;
}

// The encoding named in the XML declaration at the start of Bytes, "" when none.
std::string DeclaredEncoding(const std::string& Bytes) {
    // Example: <?xml version="1.0" encoding="windows-1252"?> gives "WINDOWS-1252". Only the text
    // before the first "?>" is searched, and single or double quotes may enclose the name.
    if (Bytes.compare(0, 5, "<?xml") != 0) return "";
    size_t end = Bytes.find("?>");
    if (end == std::string::npos) return "";
    std::string decl = Bytes.substr(0, end);
    size_t p = decl.find("encoding");
    if (p == std::string::npos) return "";
    p = decl.find_first_of("\"'", p);
    if (p == std::string::npos) return "";
    char q = decl[p];
    size_t e = decl.find(q, p + 1);
    if (e == std::string::npos) return "";
    return UpperAscii(decl.substr(p + 1, e - p - 1));
}

[[noreturn]] void ParserError(const std::string& Detail = "") {
    throw EkvyXMLParserError(Detail.empty() ? "Parser error." : "Parser error. " + Detail);
}

std::string Errno(int e) { return std::strerror(e); }

}  // namespace

// ---------------------------------------------------------------- errors and file writing

void RaiseXMLDocError(int Code, const std::string& Arg, const std::string& Arg2) {
    // Always throws EkvyXMLDocException with Code. For -900 and -901, Arg and Arg2 are joined by a
    // dot, as in "File name not specified on TkvyXMLDocument.Load."
    std::string msg;
    switch (Code) {
        case -900:
        case -901:
            msg = "File name not specified on " + Arg + "." + Arg2;
            break;
        case -902:
            msg = "The specified file (" + Arg + ") does not exist or could not be found";
            break;
        case -903:
            msg = "No source node specified on " + Arg;
            break;
        case -904:
            msg = "Index out of range on " + Arg;
            break;
        case -905:
            msg = "Invalid Node Type for action (" + Arg + ")";
            break;
        case -906:
            msg = "The specified node path was invalid (" + Arg + ")";
            break;
        case -907:
            msg = "No parent node available on " + Arg;
            break;
        default:
            msg = "An exception (" + std::to_string(Code) + ") occurred in kvyXMLDoc";
            break;
    }
    throw EkvyXMLDocException(Code, msg);
}

// The replacement is given the name prefix folder + "." + name + ".", e.g. "cfg/.a.xml." for
// "cfg/a.xml", and "./" stands in for an empty folder.
void WriteFileReplacing(const std::string& FileName, const std::string& Bytes, int Attempts, int DelayMs) {
    std::string folder = ExtractFilePath(FileName);
    std::string name = ExtractFileName(FileName);
    if (folder.empty()) folder = "./";
    std::string failure;
    // Returning false for a failed open or commit lets WaitTries try again and keeps that errno
    // text for the final message. A failed write or close throws at once and is not retried.
    const auto tryWrite = [&] {
        TFileReplacement file(FileName, folder + "." + name + ".");
        if (!file.IsOpen()) {
            failure = Errno(errno);
            return false;
        }
        // The replacement already has the mode and group of the file it replaces, or of its folder.
        if (!file.Write(Bytes) || !file.Close()) {
            const int err = errno;
            throw EkvyFileWriteError("Error writing file \"" + FileName + "\". " + Errno(err));
        }
        if (!file.Commit()) {
            failure = Errno(errno);
            return false;
        }
        return true;
    };
    if (WaitTries(Attempts, std::chrono::milliseconds(DelayMs), tryWrite)) return;
    throw EkvyFileWriteError("Cannot create file \"" + FileName + "\". " + failure);
}

// ---------------------------------------------------------------- parser

std::unique_ptr<pugi::xml_document> TXmlToDomParserEx::BytesToDom(const std::string& Bytes, bool RefuseInternalSubset) {
    pugi::xml_encoding encoding = pugi::encoding_utf8;
    std::string converted;
    const std::string* source = &Bytes;
    auto starts = [&](std::initializer_list<unsigned char> prefix) {
        if (Bytes.size() < prefix.size()) return false;
        size_t i = 0;
        for (unsigned char b : prefix)
            if (static_cast<unsigned char>(Bytes[i++]) != b) return false;
        return true;
    };
    // A UTF-8 byte-order mark is cut off before parsing, and the rest must still be valid UTF-8.
    if (starts({0xEF, 0xBB, 0xBF})) {
        converted = Bytes.substr(3);
        source = &converted;
        if (!IsValidUtf8(converted)) ParserError("The text is not valid UTF-8.");
    } else if (starts({0xFE, 0xFF}) || starts({0xFF, 0xFE}) || starts({0x00, 0x3C}) || starts({0x3C, 0x00})) {
        encoding = pugi::encoding_auto;  // UTF-16 or UTF-32, known by its first bytes
    } else {
        // With no mark, the declaration decides. No declaration, or UTF-8, means the bytes must
        // already be valid UTF-8; the listed single-byte names are converted from code page 1252;
        // any other name is refused.
        std::string enc = DeclaredEncoding(Bytes);
        if (enc.empty() || enc == "UTF-8" || enc == "UTF8") {
            if (!IsValidUtf8(Bytes)) ParserError("The text is not valid UTF-8.");
        } else if (enc == "WINDOWS-1252" || enc == "CP1252" || enc == "ISO-8859-1" || enc == "ISO_8859-1" ||
                   enc == "LATIN1" || enc == "US-ASCII" || enc == "ASCII") {
            converted = Cp1252ToUtf8(Bytes);
            source = &converted;
        } else {
            ParserError("Encoding " + enc + " is not supported.");
        }
    }
    auto doc = std::make_unique<pugi::xml_document>();
    // parse_doctype keeps the doctype as a node so that its text can be checked below. Without the
    // option the doctype is skipped unseen.
    const unsigned flags = RefuseInternalSubset ? kParseFlags | pugi::parse_doctype : kParseFlags;
    pugi::xml_parse_result r = doc->load_buffer(source->data(), source->size(), flags, encoding);
    if (!r) ParserError(std::string(r.description()) + " at offset " + std::to_string(r.offset) + ".");
    int elements = 0;
    pugi::xml_node docType;
    // Checks the top level: it must hold exactly one element, may hold no text or CDATA, and may
    // hold a doctype only without an internal subset.
    for (pugi::xml_node c = doc->first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            ++elements;
        else if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            ParserError("Text outside the root element.");
        else if (c.type() == pugi::node_doctype)
            docType = c;
    if (elements != 1) ParserError("The document must have exactly one root element.");
    if (docType) {
        if (HasInternalSubset(docType.value()))
            ParserError("The document type declares entities or other markup; such a document is not read.");
        doc->remove_child(docType);  // the document reads as one loaded without the option
    }
    if (ElementDepth(*doc) > kMaxElementDepth)
        ParserError("Elements are nested more than " + std::to_string(kMaxElementDepth) + " levels deep.");
    return doc;
}

// Reads the stream to its end into memory. The second parameter is not used.
std::unique_ptr<pugi::xml_document> TXmlToDomParserEx::StreamToDom(std::istream* Stream, const std::string&) {
    if (Stream == nullptr) throw EkvyXMLParserError("Stream not specified.");
    std::string bytes((std::istreambuf_iterator<char>(*Stream)), std::istreambuf_iterator<char>());
    return BytesToDom(bytes);
}

// Refuses "" before parsing. The string's bytes go through BytesToDom unchanged, so a byte-order
// mark or encoding declaration in them is honoured.
std::unique_ptr<pugi::xml_document> TXmlToDomParserEx::StringToDom(const std::string& Text, const std::string&) {
    if (Text.empty()) throw EkvyXMLParserError("Empty string.");
    std::istringstream in(Text);
    return StreamToDom(&in);
}

std::unique_ptr<pugi::xml_document> TXmlToDomParserEx::WideStringToDom(const std::u16string& Text, const std::string&) {
    if (Text.empty()) throw EkvyXMLParserError("Empty string.");
    // Each UTF-16 unit is written low byte first after FF FE, so 'A' (0x0041) becomes 41 00, and
    // BytesToDom's auto detection reads it as UTF-16LE.
    std::string bytes("\xFF\xFE", 2);  // little-endian byte-order mark
    for (char16_t c : Text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    std::istringstream in(bytes);
    return StreamToDom(&in);
}

// ---------------------------------------------------------------- TkvyXMLNode

TkvyXMLNode::TkvyXMLNode() = default;

// Registering lets DetachSubtree, DetachAttribute and MoveFromScratch reach this wrapper later.
TkvyXMLNode::TkvyXMLNode(TkvyDOMDocument* Owner, pugi::xml_node Node) : FOwnerDocument(Owner), FDomNode(Node) {
    if (FOwnerDocument) FOwnerDocument->RegisterWrapper(this);
}

TkvyXMLNode::TkvyXMLNode(TkvyDOMDocument* Owner, pugi::xml_node Element, pugi::xml_attribute Attr)
    : FOwnerDocument(Owner), FAttrOwner(Element), FAttr(Attr) {
    if (FOwnerDocument) FOwnerDocument->RegisterWrapper(this);
}

// Wrappers this node created are destroyed first, and only then is this one taken out of the
// document's registry.
TkvyXMLNode::~TkvyXMLNode() {
    ClearNodes();
    if (FOwnerDocument) FOwnerDocument->UnregisterWrapper(this);
}

// This node owns the wrapper. The pointer stays valid until ReleaseNode or ClearNodes on this
// node, or until this node is destroyed.
TkvyXMLNode* TkvyXMLNode::Adopt(std::unique_ptr<TkvyXMLNode> Wrapper) {
    Wrapper->FHolder = this;
    FActiveNodeList.push_back(std::move(Wrapper));
    return FActiveNodeList.back().get();
}

// Every call makes a new wrapper, even for a node already wrapped. Each one lives in this node's
// list until released.
TkvyXMLNode* TkvyXMLNode::Wrap(pugi::xml_node Node) {
    if (!Node || !FOwnerDocument) return nullptr;
    return Adopt(std::unique_ptr<TkvyXMLNode>(new TkvyXMLNode(FOwnerDocument, Node)));
}

TkvyXMLNode* TkvyXMLNode::WrapAttribute(pugi::xml_node Element, pugi::xml_attribute Attr) {
    if (!Attr || !FOwnerDocument) return nullptr;
    return Adopt(std::unique_ptr<TkvyXMLNode>(new TkvyXMLNode(FOwnerDocument, Element, Attr)));
}

// Afterwards every handle is empty, and pugixml treats operations on empty handles as no-ops that
// return empty values, so the wrapper reads as unattached.
void TkvyXMLNode::Detach() {
    FDomNode = pugi::xml_node();
    FAttr = pugi::xml_attribute();
    FAttrOwner = pugi::xml_node();
}

void TkvyXMLNode::Repoint(pugi::xml_node Node) {
    Detach();
    FDomNode = Node;
}

bool TkvyXMLNode::AssociatedToDOMNode() const { return FDomNode || FAttr; }

TkvyXMLDocument* TkvyXMLNode::XMLDocument() const {
    return FOwnerDocument ? FOwnerDocument->OwnerXMLDocument() : nullptr;
}

// Uses DOM-style names: "#text", "#cdata-section", "#comment" and "#document". An attribute gives
// its own name and a PI its target.
std::string TkvyXMLNode::NodeName() const {
    if (FAttr) return FAttr.name();
    switch (FDomNode.type()) {
        case pugi::node_element:
        case pugi::node_pi:
            return FDomNode.name();
        case pugi::node_pcdata:
            return "#text";
        case pugi::node_cdata:
            return "#cdata-section";
        case pugi::node_comment:
            return "#comment";
        case pugi::node_document:
            return "#document";
        default:
            return "";
    }
}

TkvyXMLNodeType TkvyXMLNode::NodeType() const {
    if (FAttr) return ntAttribute;
    return TypeOf(FDomNode);
}

// Elements and the document have no value of their own, so they give "".
std::string TkvyXMLNode::NodeValue() const {
    if (FAttr) return FAttr.value();
    switch (FDomNode.type()) {
        case pugi::node_pcdata:
        case pugi::node_cdata:
        case pugi::node_comment:
        case pugi::node_pi:
            return FDomNode.value();
        default:
            return "";
    }
}

// Ignored on elements and on the document node. Use SetTextContent for an element's text.
void TkvyXMLNode::SetNodeValue(const std::string& Value) {
    if (FAttr) {
        FAttr.set_value(Value.c_str());
        return;
    }
    switch (FDomNode.type()) {
        case pugi::node_pcdata:
        case pugi::node_cdata:
        case pugi::node_comment:
        case pugi::node_pi:
            FDomNode.set_value(Value.c_str());
            break;
        default:
            break;
    }
}

// For an element this is all descendant text joined by CollectText, untrimmed.
std::string TkvyXMLNode::TextContent() const {
    if (FAttr) return FAttr.value();
    if (FDomNode.type() == pugi::node_element) {
        std::string out;
        CollectText(FDomNode, out);
        return out;
    }
    return NodeValue();
}

// Only the first pcdata child is replaced and other text stays. <a>x<b/>y</a> set to "z" becomes
// <a>z<b/>y</a>, and its TextContent is then "zy". A new pcdata child is appended when none
// exists.
void TkvyXMLNode::SetTextContent(const std::string& Value) {
    if (FAttr || FDomNode.type() != pugi::node_element) {
        SetNodeValue(Value);
        return;
    }
    for (pugi::xml_node c = FDomNode.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata) {
            c.set_value(Value.c_str());
            return;
        }
    FDomNode.append_child(pugi::node_pcdata).set_value(Value.c_str());
}

// Returns only the first CDATA child's text, or "" when there is none.
std::string TkvyXMLNode::CDATAContent() const {
    for (pugi::xml_node c = FDomNode.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_cdata) return c.value();
    return "";
}

void TkvyXMLNode::SetCDATAContent(const std::string& Value) {
    if (FDomNode.type() != pugi::node_element) return;
    for (pugi::xml_node c = FDomNode.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_cdata) {
            c.set_value(Value.c_str());
            return;
        }
    FDomNode.append_child(pugi::node_cdata).set_value(Value.c_str());
}

// The attribute is printed on a temporary element, so <a x="1"/> (10 characters) is cut to
// substr(3, 5), which is x="1".
std::string TkvyXMLNode::OuterXml() const {
    if (FAttr) {
        pugi::xml_document tmp;
        tmp.append_child("a").append_copy(FAttr);
        std::string all = PrintNode(tmp.first_child());  // <a name="value"/>
        return all.substr(3, all.size() - 5);
    }
    if (!FDomNode) return "";
    // For the document this builds the same text as Serialize.
    if (FDomNode.type() == pugi::node_document) {
        std::string out = kDeclaration;
        out += "\r\n";
        for (pugi::xml_node c = FDomNode.first_child(); c; c = c.next_sibling()) out += PrintNode(c) + "\r\n";
        return out;
    }
    return PrintNode(FDomNode);
}

// Counts ancestors including the document node, so the root element is level 1 and its children
// level 2. The holding area is the root of its own tree, so a node just created there is level 0.
int TkvyXMLNode::Level() const {
    if (!FDomNode) return 0;
    int level = 0;
    for (pugi::xml_node p = FDomNode.parent(); p; p = p.parent()) ++level;
    if (FOwnerDocument && FOwnerDocument->InScratch(FDomNode)) --level;  // the holding area is no ancestor
    return level;
}

int TkvyXMLNode::AttributeCount() const {
    int n = 0;
    for (pugi::xml_attribute a = FDomNode.first_attribute(); a; a = a.next_attribute()) ++n;
    return n;
}

bool TkvyXMLNode::HasCDATAContent() const {
    for (pugi::xml_node c = FDomNode.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_cdata) return true;
    return false;
}

bool TkvyXMLNode::HasElementChildren() const {
    return static_cast<bool>(FDomNode.find_child([](pugi::xml_node c) { return c.type() == pugi::node_element; }));
}

// Returns null for the document node and for a node waiting at the top of the holding area.
TkvyXMLNode* TkvyXMLNode::ParentNode() {
    pugi::xml_node p = FDomNode.parent();
    if (!p || (FOwnerDocument && p == FOwnerDocument->Scratch())) return nullptr;
    return Wrap(p);
}

TkvyXMLNode* TkvyXMLNode::FirstChild() { return Wrap(FDomNode.first_child()); }
TkvyXMLNode* TkvyXMLNode::LastChild() { return Wrap(FDomNode.last_child()); }

// Nodes waiting in the holding area never see each other as siblings.
TkvyXMLNode* TkvyXMLNode::NextSibling() {
    if (FOwnerDocument && FDomNode.parent() == FOwnerDocument->Scratch()) return nullptr;
    return Wrap(FDomNode.next_sibling());
}

TkvyXMLNode* TkvyXMLNode::PreviousSibling() {
    if (FOwnerDocument && FDomNode.parent() == FOwnerDocument->Scratch()) return nullptr;
    return Wrap(FDomNode.previous_sibling());
}

// Joins names from this node upward and stops after the first node whose name equals the root
// element's name. With root "cfg", node b in cfg/a/b gives "cfg/a/b". The document node gives "".
std::string TkvyXMLNode::AbsolutePath() const {
    if (!FDomNode || FDomNode.type() == pugi::node_document) return "";
    std::string rootName;
    if (FOwnerDocument) rootName = FOwnerDocument->DomDocSource().document_element().name();
    std::string path;
    for (pugi::xml_node n = FDomNode; n && n.type() != pugi::node_document; n = n.parent()) {
        path = path.empty() ? std::string(n.name()) : std::string(n.name()) + "/" + path;
        if (rootName == n.name()) break;
    }
    return path;
}

std::string TkvyXMLNode::PITarget() const { return FDomNode.type() == pugi::node_pi ? FDomNode.name() : ""; }

std::string TkvyXMLNode::PIData() const { return FDomNode.type() == pugi::node_pi ? FDomNode.value() : ""; }

// Apart from the association check this does nothing, since no entity but the predefined ones is
// ever left unexpanded (see kParseFlags).
void TkvyXMLNode::ResolveEntityReferences(TkvyEntityResolveOption) {
    if (!AssociatedToDOMNode()) RaiseXMLDocError(-903, "TkvyXMLNode.ResolveEntityReferences");
}

bool TkvyXMLNode::HasAttributes() const { return static_cast<bool>(FDomNode.first_attribute()); }

// An index past the last attribute ends on an empty attribute, and WrapAttribute then returns
// null.
TkvyXMLNode* TkvyXMLNode::GetAttributeByIndex(int nIndex) {
    if (nIndex < 0) return nullptr;
    pugi::xml_attribute a = FDomNode.first_attribute();
    for (int i = 0; a && i < nIndex; ++i) a = a.next_attribute();
    return WrapAttribute(FDomNode, a);
}

TkvyXMLNode* TkvyXMLNode::GetAttributeNode(const std::string& sName) {
    return WrapAttribute(FDomNode, FDomNode.attribute(sName.c_str()));
}

std::string TkvyXMLNode::GetAttributeValue(const std::string& sName) const {
    return FDomNode.attribute(sName.c_str()).value();
}

// Raises -905 on attribute wrappers and on non-elements. An existing attribute keeps its place and
// gets the new value; a missing one is appended.
void TkvyXMLNode::SetAttributeValue(const std::string& sName, const std::string& sValue) {
    if (FAttr || FDomNode.type() != pugi::node_element)
        RaiseXMLDocError(-905, "NodeType " + std::to_string(NodeType()) + " on SetAttributeValue");
    CheckName(sName, "SetAttributeValue");
    pugi::xml_attribute a = FDomNode.attribute(sName.c_str());
    if (!a) a = FDomNode.append_attribute(sName.c_str());
    a.set_value(sValue.c_str());
}

// A negative index starts from an empty attribute, so it raises -904 like an index past the end.
void TkvyXMLNode::SetAttributeByIndex(int nIndex, const std::string& sValue) {
    pugi::xml_attribute a = nIndex >= 0 ? FDomNode.first_attribute() : pugi::xml_attribute();
    for (int i = 0; a && i < nIndex; ++i) a = a.next_attribute();
    if (!a) RaiseXMLDocError(-904, "SetAttributeByIndex");
    a.set_value(sValue.c_str());
}

// Wrappers of the attribute are emptied before pugixml frees it, so none is left pointing at freed
// memory.
bool TkvyXMLNode::RemoveAttribute(const std::string& sName) {
    pugi::xml_attribute a = FDomNode.attribute(sName.c_str());
    if (!a) return false;
    if (FOwnerDocument) FOwnerDocument->DetachAttribute(a);
    return FDomNode.remove_attribute(a);
}

// The index counts all children, not only those of Kind. -1 means none.
int TkvyXMLNode::FirstChildTypeIndex(TkvyXMLNodeType Kind) const {
    int i = 0;
    for (pugi::xml_node c = FDomNode.first_child(); c; c = c.next_sibling(), ++i)
        if (TypeOf(c) == Kind) return i;
    return -1;
}

int TkvyXMLNode::GetChildCount() const {
    int n = 0;
    for (pugi::xml_node c = FDomNode.first_child(); c; c = c.next_sibling()) ++n;
    return n;
}

TkvyXMLNode* TkvyXMLNode::GetChildNodeByIndex(int nIndex) {
    if (nIndex < 0) return nullptr;
    pugi::xml_node c = FDomNode.first_child();
    for (int i = 0; c && i < nIndex; ++i) c = c.next_sibling();
    return Wrap(c);
}

int TkvyXMLNode::GetChildElementCount() const {
    int n = 0;
    for (pugi::xml_node c = FDomNode.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) ++n;
    return n;
}

// i++ runs only for elements because of the && short-circuit. For children text, <a/>, text, <b/>,
// index 1 gives b.
TkvyXMLNode* TkvyXMLNode::GetChildElementByIndex(int nIndex) {
    if (nIndex < 0) return nullptr;
    int i = 0;
    for (pugi::xml_node c = FDomNode.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && i++ == nIndex) return Wrap(c);
    return nullptr;
}

TkvyXMLNode* TkvyXMLNode::FindFirstChildElementByName(const std::string& sName) {
    return Wrap(FirstChildElement(FDomNode, sName));
}

TkvyXMLNode* TkvyXMLNode::FindLastChildElementByName(const std::string& sName) {
    for (pugi::xml_node c = FDomNode.last_child(); c; c = c.previous_sibling())
        if (c.type() == pugi::node_element && sName == c.name()) return Wrap(c);
    return nullptr;
}

// oPrevious must be a child of this node. Later siblings are matched on its name ignoring case,
// while FindFirstChildElementByName matches exactly.
TkvyXMLNode* TkvyXMLNode::FindNextChildElementByName(TkvyXMLNode* oPrevious) {
    if (!oPrevious || !oPrevious->FDomNode || oPrevious->FDomNode.parent() != FDomNode) return nullptr;
    std::string name = oPrevious->FDomNode.name();
    for (pugi::xml_node c = oPrevious->FDomNode.next_sibling(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && SameText(name, c.name())) return Wrap(c);
    return nullptr;
}

TkvyXMLNode* TkvyXMLNode::FindPreviousChildElementByName(TkvyXMLNode* oCurrent) {
    if (!oCurrent || !oCurrent->FDomNode || oCurrent->FDomNode.parent() != FDomNode) return nullptr;
    std::string name = oCurrent->FDomNode.name();
    for (pugi::xml_node c = oCurrent->FDomNode.previous_sibling(); c; c = c.previous_sibling())
        if (c.type() == pugi::node_element && SameText(name, c.name())) return Wrap(c);
    return nullptr;
}

namespace {
// Searches depth first in document order, ignoring case. Only elements are descended into.
pugi::xml_node FindInTree(pugi::xml_node Node, const std::string& Name) {
    for (pugi::xml_node c = Node.first_child(); c; c = NextInSubtree(c, Node, c.type() == pugi::node_element))
        if (c.type() == pugi::node_element && SameText(Name, c.name())) return c;
    return {};
}
}  // namespace

// A direct child with the exact name wins over a deeper match. The full search that follows
// ignores case.
TkvyXMLNode* TkvyXMLNode::FindFirstElementInTree(const std::string& sName) {
    if (pugi::xml_node c = FirstChildElement(FDomNode, sName)) return Wrap(c);
    return Wrap(FindInTree(FDomNode, sName));
}

namespace {
// The start element and its following siblings of the same name (ignoring case), each
// offered to Test until it answers true; the element that passed, or an empty node.
template <class TTest>
pugi::xml_node WalkSiblings(pugi::xml_node Self, const std::string& sStart, TTest Test) {
    // An empty sStart means this node itself. The start node's name then selects which later
    // siblings are offered.
    pugi::xml_node start = sStart.empty() ? Self : FindPath(Self, sStart);
    if (!start) return {};
    std::string name = start.name();
    for (pugi::xml_node n = start; n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element || !SameText(name, n.name())) continue;
        if (Test(n)) return n;
    }
    return {};
}

// Text of the element at Path, trimmed. "" when the path is missing.
std::string FieldText(pugi::xml_node Node, const std::string& Path) {
    pugi::xml_node f = FindPath(Node, Path);
    if (!f) return "";
    std::string out;
    CollectText(f, out);
    return Trim(out);
}
}  // namespace

pugi::xml_node kvyFindPath(pugi::xml_node Node, const std::string& Path) { return FindPath(Node, Path); }

std::string kvyFieldText(pugi::xml_node Node, const std::string& Path) { return FieldText(Node, Path); }

std::string kvyTextContent(pugi::xml_node Node) {
    std::string out;
    CollectText(Node, out);
    return out;
}

TkvyXMLNode* TkvyXMLNode::FindElementByAttribute(const std::string& sStart, const std::string& sAttr,
                                                 const std::string& sValue) {
    return FindElementByAttribute(sStart, "", sAttr, sValue);
}

// The attribute is read from each sibling itself, or from the element at sSearch under it. Values
// compare ignoring case, and the first match is wrapped.
TkvyXMLNode* TkvyXMLNode::FindElementByAttribute(const std::string& sStart, const std::string& sSearch,
                                                 const std::string& sAttr, const std::string& sValue) {
    return Wrap(WalkSiblings(FDomNode, sStart, [&](pugi::xml_node n) {
        pugi::xml_node tested = sSearch.empty() ? n : FindPath(n, sSearch);
        pugi::xml_attribute a = tested.attribute(sAttr.c_str());
        return a && SameText(a.value(), sValue);
    }));
}

// Only direct children of the node at sPath are searched, or of this node when sPath is empty. The
// result is the element's name, not a wrapper.
std::string TkvyXMLNode::FindElementNameByAttribute(const std::string& sPath, const std::string& sAttr,
                                                    const std::string& sValue) {
    pugi::xml_node parent = sPath.empty() ? FDomNode : FindPath(FDomNode, sPath);
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        pugi::xml_attribute a = c.attribute(sAttr.c_str());
        if (a && SameText(a.value(), sValue)) return c.name();
    }
    return "";
}

// Compares the trimmed text at sSearch under each sibling, ignoring case.
TkvyXMLNode* TkvyXMLNode::FindElementByChildValue(const std::string& sStart, const std::string& sSearch,
                                                  const std::string& sValue) {
    if (sSearch.empty()) RaiseXMLDocError(-906, "search cannot be empty on FindElementByChildValue");
    return Wrap(WalkSiblings(FDomNode, sStart, [&](pugi::xml_node n) {
        pugi::xml_node f = FindPath(n, sSearch);
        return f && SameText(FieldText(n, sSearch), sValue);
    }));
}

// The test always answers false, so WalkSiblings visits every sibling. Each match is wrapped and
// appended to List, and those wrappers belong to this node.
void TkvyXMLNode::FindAllByChildValue(const std::string& sStart, const std::string& sSearch, const std::string& sValue,
                                      std::vector<TkvyXMLNode*>* List) {
    if (List == nullptr) throw EkvyXMLDocException("List not assigned on TkvyXMLNode.FindAllByChildValue");
    if (sSearch.empty()) RaiseXMLDocError(-906, "search cannot be empty on FindElementByChildValue");
    WalkSiblings(FDomNode, sStart, [&](pugi::xml_node n) {
        pugi::xml_node f = FindPath(n, sSearch);
        if (f && SameText(FieldText(n, sSearch), sValue)) List->push_back(Wrap(n));
        return false;
    });
}

// The root element's parent is the document node, so the root gets null here.
TkvyXMLNode* TkvyXMLNode::FindParentElement() {
    pugi::xml_node p = FDomNode.parent();
    return p.type() == pugi::node_element ? Wrap(p) : nullptr;
}

TkvyXMLNode* TkvyXMLNode::FindFirstChildElement() {
    for (pugi::xml_node c = FDomNode.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) return Wrap(c);
    return nullptr;
}

TkvyXMLNode* TkvyXMLNode::FindLastChildElement() {
    for (pugi::xml_node c = FDomNode.last_child(); c; c = c.previous_sibling())
        if (c.type() == pugi::node_element) return Wrap(c);
    return nullptr;
}

TkvyXMLNode* TkvyXMLNode::FindNextSiblingElement() {
    if (FOwnerDocument && FDomNode.parent() == FOwnerDocument->Scratch()) return nullptr;
    for (pugi::xml_node c = FDomNode.next_sibling(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) return Wrap(c);
    return nullptr;
}

TkvyXMLNode* TkvyXMLNode::FindPreviousSiblingElement() {
    if (FOwnerDocument && FDomNode.parent() == FOwnerDocument->Scratch()) return nullptr;
    for (pugi::xml_node c = FDomNode.previous_sibling(); c; c = c.previous_sibling())
        if (c.type() == pugi::node_element) return Wrap(c);
    return nullptr;
}

// ---------------------------------------------------------------- attaching and removing

namespace {
// Indent(2) is "\n\t\t"; a negative count gives "\n" alone.
std::string Indent(int Tabs) { return "\n" + std::string(static_cast<size_t>(std::max(0, Tabs)), '\t'); }

int AncestorCount(TkvyDOMDocument* Doc, pugi::xml_node Node) {
    int level = 0;
    for (pugi::xml_node p = Node.parent(); p; p = p.parent()) ++level;
    if (Doc->InScratch(Node)) --level;
    return level;
}
}  // namespace

// Places NewChild under Parent, before Ref or at the end, with automatic indentation.
static pugi::xml_node AttachNode(TkvyDOMDocument* Doc, pugi::xml_node Parent, pugi::xml_node NewChild,
                                 pugi::xml_node Ref, const char* Where) {
    // Document nodes and empty handles cannot be children.
    if (!NewChild || NewChild.type() == pugi::node_document)
        RaiseXMLDocError(-905, "NodeType " + std::to_string(TypeOf(NewChild)) + " on " + Where);
    if (Parent.type() != pugi::node_element && Parent.type() != pugi::node_document)
        RaiseXMLDocError(-905, "NodeType " + std::to_string(TypeOf(Parent)) + " on " + Where);
    // A parent inside NewChild's own subtree would make a cycle.
    if (InSubtree(Parent, NewChild)) RaiseXMLDocError(-905, "Node cannot contain itself on " + std::string(Where));
    bool fromScratch = Doc->InScratch(NewChild);
    // Only nodes from the holding area, or from this same tree, can be placed. pugixml moves nodes
    // only within one document, so nodes from the holding area are copied instead.
    if (!fromScratch && NewChild.root() != Parent.root())
        RaiseXMLDocError(-905, "Node of another document on " + std::string(Where));
    if (Ref && Ref.parent() != Parent) RaiseXMLDocError(-907, Where);

    pugi::xml_node at = Ref;  // the new child goes right before this node (end when empty)
    bool format = Doc->AutoFormatting() && Parent.type() != pugi::node_document && !IsTextLike(NewChild);
    // Example: appending <a> to an empty <cfg> at level 1 first adds the closing text "\n", then
    // inserts "\n\t" before it, then inserts a before that "\n", giving <cfg>\n\t<a/>\n</cfg>.
    if (format) {
        int level = AncestorCount(Doc, Parent);
        if (!Parent.first_child()) Parent.append_child(pugi::node_pcdata).set_value(Indent(level - 1).c_str());
        pugi::xml_node point;
        // When Ref has indentation before it, the new indentation and child go before that text,
        // giving new indent, new child, old indent, Ref.
        if (Ref) {
            pugi::xml_node before = Ref.previous_sibling();
            point = before.type() == pugi::node_pcdata ? before : Ref;
        } else {
            // Without Ref, the new child goes before the last text child, which in a formatted
            // tree is the closing tag's indentation. With no text child at all, the indentation
            // and the child are appended at the end.
            for (pugi::xml_node c = Parent.last_child(); c; c = c.previous_sibling())
                if (c.type() == pugi::node_pcdata) {
                    point = c;
                    break;
                }
        }
        pugi::xml_node text =
            point ? Parent.insert_child_before(pugi::node_pcdata, point) : Parent.append_child(pugi::node_pcdata);
        text.set_value(Indent(level).c_str());
        at = text.next_sibling();
    }
    if (fromScratch) return Doc->MoveFromScratch(NewChild, Parent, at);
    return at ? Parent.insert_move_before(NewChild, at) : Parent.append_move(NewChild);
}

// The wrapper is set to the placed node, which is a copy when it came from the holding area.
TkvyXMLNode* TkvyXMLNode::AppendChild(TkvyXMLNode* oNewChild) {
    if (!FDomNode || !FOwnerDocument) RaiseXMLDocError(-903, "TkvyXMLNode.AppendChild");
    if (!oNewChild || !oNewChild->FDomNode) RaiseXMLDocError(-903, "TkvyXMLNode.AppendChild");
    pugi::xml_node placed = AttachNode(FOwnerDocument, FDomNode, oNewChild->FDomNode, {}, "AppendChild");
    if (!placed) RaiseXMLDocError(-905, "NodeType " + std::to_string(oNewChild->NodeType()) + " on AppendChild");
    oNewChild->FDomNode = placed;
    return oNewChild;
}

TkvyXMLNode* TkvyXMLNode::InsertBefore(TkvyXMLNode* oNewChild, TkvyXMLNode* oRefChild) {
    if (!FDomNode || !FOwnerDocument) RaiseXMLDocError(-903, "TkvyXMLNode.InsertBefore");
    if (!oNewChild || !oNewChild->FDomNode) RaiseXMLDocError(-903, "TkvyXMLNode.InsertBefore");
    // A missing or unattached reference turns this into AppendChild.
    if (!oRefChild || !oRefChild->FDomNode) return AppendChild(oNewChild);
    pugi::xml_node placed =
        AttachNode(FOwnerDocument, FDomNode, oNewChild->FDomNode, oRefChild->FDomNode, "InsertBefore");
    if (!placed) RaiseXMLDocError(-905, "NodeType " + std::to_string(oNewChild->NodeType()) + " on InsertBefore");
    oNewChild->FDomNode = placed;
    return oNewChild;
}

// The new node goes right before this node under the same parent, so this node must have a parent
// outside the holding area.
TkvyXMLNode* TkvyXMLNode::InsertBeforeThis(TkvyXMLNode* oNew) {
    if (!FDomNode || !FOwnerDocument) RaiseXMLDocError(-903, "TkvyXMLNode.InsertBeforeThis");
    pugi::xml_node parent = FDomNode.parent();
    if (!parent || parent == FOwnerDocument->Scratch()) RaiseXMLDocError(-907, "TkvyXMLNode.InsertBeforeThis");
    if (!oNew || !oNew->FDomNode) RaiseXMLDocError(-903, "TkvyXMLNode.InsertBeforeThis");
    pugi::xml_node placed = AttachNode(FOwnerDocument, parent, oNew->FDomNode, FDomNode, "InsertBeforeThis");
    oNew->FDomNode = placed;
    return oNew;
}

// Subtree wrappers are emptied before pugixml frees the nodes. If oOldChild was made by Wrap, its
// holder then destroys it, so the caller must not use that pointer afterwards.
void TkvyXMLNode::RemoveChild(TkvyXMLNode* oOldChild) {
    if (!FDomNode || !FOwnerDocument) RaiseXMLDocError(-903, "TkvyXMLNode.RemoveChild");
    if (!oOldChild || !oOldChild->FDomNode) RaiseXMLDocError(-903, "TkvyXMLNode.RemoveChild");
    pugi::xml_node child = oOldChild->FDomNode;
    if (child.parent() != FDomNode) RaiseXMLDocError(-907, "TkvyXMLNode.RemoveChild");
    if (FOwnerDocument->AutoFormatting()) {
        // Only indentation goes with it; text that carries content stays.
        pugi::xml_node before = child.previous_sibling();
        if (before.type() == pugi::node_pcdata && IsWhitespace(before.value())) {
            FOwnerDocument->DetachSubtree(before);
            FDomNode.remove_child(before);
        }
    }
    FOwnerDocument->DetachSubtree(child);
    FDomNode.remove_child(child);
    if (oOldChild->FHolder) oOldChild->FHolder->ReleaseNode(oOldChild);
}

// ---------------------------------------------------------------- fields and comments

std::string TkvyXMLNode::GetFieldText(const std::string& sField) const { return FieldText(FDomNode, sField); }

// Does nothing on an unattached wrapper. The temporary wrapper only sets the text; CreatePath's
// wrapper is released at once.
void TkvyXMLNode::SetFieldText(const std::string& sField, const std::string& sData) {
    if (!FDomNode) return;
    pugi::xml_node f = FindPath(FDomNode, sField);
    TkvyXMLNode* created = nullptr;
    if (!f) {
        // A missing field is created step by step, so a path never becomes one odd name.
        created = CreatePath(sField);
        f = created->FDomNode;
    }
    TkvyXMLNode tmp(FOwnerDocument, f);
    tmp.SetTextContent(sData);
    if (created) ReleaseNode(created);
}

// The element is matched exactly by name, and "" is returned when it is missing.
std::string TkvyXMLNode::GetElementFieldText(const std::string& sElement, const std::string& sField) const {
    pugi::xml_node e = FirstChildElement(FDomNode, sElement);
    return e ? FieldText(e, sField) : std::string();
}

namespace {
// A wrapper of the first child element named Name, created (appended) when missing.
TkvyXMLNode* ChildElementOrNew(TkvyXMLNode* Self, const std::string& Name) {
    // The wrapper returned belongs to Self, so callers release it through Self->ReleaseNode.
    if (TkvyXMLNode* e = Self->FindFirstChildElementByName(Name)) return e;
    return Self->CreatePath(Name);
}
}  // namespace

void TkvyXMLNode::SetElementFieldText(const std::string& sElement, const std::string& sField,
                                      const std::string& sData) {
    if (!FDomNode) return;
    TkvyXMLNode* e = ChildElementOrNew(this, sElement);
    e->SetFieldText(sField, sData);
    ReleaseNode(e);
}

// The comment becomes the sibling just before this node. For the document node it goes before the
// root element and gets no indentation. The holding-area wrapper is released afterwards.
void TkvyXMLNode::AddComment(const std::string& sComment) {
    if (!FDomNode || !FOwnerDocument) return;
    TkvyXMLNode* comment = FOwnerDocument->CreateXMLComment(sComment);
    if (FDomNode.type() == pugi::node_document) {
        pugi::xml_node root = FOwnerDocument->DomDocSource().document_element();
        AttachNode(FOwnerDocument, FDomNode, comment->FDomNode, root, "AddComment");
    } else {
        pugi::xml_node parent = FDomNode.parent();
        if (!parent) RaiseXMLDocError(-907, "TkvyXMLNode.AddComment");
        AttachNode(FOwnerDocument, parent, comment->FDomNode, FDomNode, "AddComment");
    }
    FOwnerDocument->ReleaseNode(comment);
}

// The comment goes before the field element inside this node, and the field is created when
// missing.
void TkvyXMLNode::AddFieldComment(const std::string& sField, const std::string& sComment) {
    if (!FDomNode) return;
    TkvyXMLNode* f = ChildElementOrNew(this, sField);
    f->AddComment(sComment);
    ReleaseNode(f);
}

void TkvyXMLNode::AddElementFieldComment(const std::string& sElement, const std::string& sField,
                                         const std::string& sComment) {
    if (!FDomNode) return;
    TkvyXMLNode* e = ChildElementOrNew(this, sElement);
    e->AddFieldComment(sField, sComment);
    ReleaseNode(e);
}

// Always appends a new CDATA section, whereas SetCDATAContent replaces the first one.
void TkvyXMLNode::AddCDATASection(const std::string& sData) {
    if (FDomNode.type() != pugi::node_element) return;
    FDomNode.append_child(pugi::node_cdata).set_value(sData.c_str());
}

// ---------------------------------------------------------------- wrappers

void TkvyXMLNode::ReleaseNode(TkvyXMLNode* oNode) {
    // Pointers not owned by this node are ignored. The entry is moved out before erasing, so the
    // wrapper's destructor runs only once the list no longer holds it.
    auto it = std::find_if(FActiveNodeList.begin(), FActiveNodeList.end(),
                           [&](const std::unique_ptr<TkvyXMLNode>& p) { return p.get() == oNode; });
    if (it == FActiveNodeList.end()) return;
    std::unique_ptr<TkvyXMLNode> gone = std::move(*it);
    FActiveNodeList.erase(it);
}

// Swapping first means the wrappers are destroyed against an already empty list.
void TkvyXMLNode::ClearNodes() {
    std::vector<std::unique_ptr<TkvyXMLNode>> gone;
    gone.swap(FActiveNodeList);
}

// Makes a new wrapper of the same node or attribute; nothing in the tree is copied. CloneNode
// copies.
TkvyXMLNode* TkvyXMLNode::Clone() {
    if (FAttr) return WrapAttribute(FAttrOwner, FAttr);
    return Wrap(FDomNode);
}

// The copy is placed in the holding area until attached. A shallow copy keeps attributes but drops
// children.
TkvyXMLNode* TkvyXMLNode::CloneNode(bool bDeep) {
    if (!FDomNode || !FOwnerDocument || FDomNode.type() == pugi::node_document) return nullptr;
    pugi::xml_node copy = FOwnerDocument->Scratch().append_copy(FDomNode);
    if (!bDeep) copy.remove_children();
    return Wrap(copy);
}

// ---------------------------------------------------------------- paths

TkvyXMLNode* TkvyXMLNode::GetElement(const std::string& sPath) { return Wrap(FindPath(FDomNode, sPath)); }

// An empty path would find nothing through FindPath, so it means this node itself.
TkvyXMLNode* TkvyXMLNode::GetCurrentRelativeElement(const std::string& sPath) {
    if (sPath.empty()) return Clone();
    return GetElement(sPath);
}

bool TkvyXMLNode::PathExists(const std::string& sPath) const { return static_cast<bool>(FindPath(FDomNode, sPath)); }

// Earlier steps reuse the first child of exactly that name, but the last step is always new.
// CreatePath("a/b") where a/b exists adds a second b under a. An empty step, as in "a///b", raises
// -906.
TkvyXMLNode* TkvyXMLNode::CreatePath(const std::string& sPath) {
    if (!FDomNode || !FOwnerDocument) RaiseXMLDocError(-903, "TkvyXMLNode.CreatePath");
    pugi::xml_node node = FDomNode;
    std::string step, rest = sPath;
    do {
        SplitPath(rest, step, rest);
        if (step.empty()) RaiseXMLDocError(-906, "Empty path step in " + sPath + " on CreatePath");
        pugi::xml_node next = rest.empty() ? pugi::xml_node() : FirstChildElement(node, step);
        if (!next) {
            CheckName(step, "CreatePath");
            // Each new element starts in the holding area and goes through AttachNode, so it gets
            // the same checks and indentation as AppendChild.
            pugi::xml_node fresh = FOwnerDocument->Scratch().append_child(step.c_str());
            next = AttachNode(FOwnerDocument, node, fresh, {}, "CreatePath");
        }
        node = next;
    } while (!rest.empty());
    return Wrap(node);
}

// ---------------------------------------------------------------- walks and formats

bool TkvyXMLNode::Traverse(const TkvyXMLNodeProcess& Process, const TkvyXMLNodesToProcess& setToProcess) {
    if (!FDomNode || !FOwnerDocument) return true;
    auto visit = [&](pugi::xml_node Node) {
        // Nodes outside setToProcess are skipped, but the root's children are still walked when
        // the root itself is skipped.
        if (!setToProcess.Contains(TypeOf(Node)) || !Process) return true;
        TkvyXMLNode visited(FOwnerDocument, Node);
        return Process(&visited);
    };
    // The children of a node are taken after it was processed, as they stand then; one
    // frame per level on the heap, not on the stack.
    struct TFrame {
        std::vector<pugi::xml_node> Children;
        size_t Next = 0;
    };
    auto frameOf = [&](pugi::xml_node Node) {
        TFrame f;
        for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling())
            if (setToProcess.Contains(TypeOf(c))) f.Children.push_back(c);
        return f;
    };
    // Pre-order. A false answer from Process ends the whole walk, and Traverse returns false.
    if (!visit(FDomNode)) return false;
    std::vector<TFrame> stack;
    stack.push_back(frameOf(FDomNode));
    while (!stack.empty()) {
        if (stack.back().Next == stack.back().Children.size()) {
            stack.pop_back();
            continue;
        }
        const pugi::xml_node node = stack.back().Children[stack.back().Next++];
        if (!visit(node)) return false;
        stack.push_back(frameOf(node));
    }
    return true;
}

// Text and other node types are not entered, so only element children are ever visited.
bool TkvyXMLNode::TraverseElements(const TkvyXMLNodeProcess& Process) {
    return Traverse(Process, TkvyXMLNodesToProcess{ntElement});
}

namespace {
// Only leaf elements with a format attribute change. "DATE_yyyy-mm-dd" splits at the first
// underscore into kind "DATE" and argument "yyyy-mm-dd". An unknown kind leaves the element and
// its attribute untouched.
void ApplyFormat(TkvyXMLNode* Node) {
    if (Node->NodeType() != ntElement || Node->HasElementChildren()) return;
    pugi::xml_attribute attr = Node->DomNode().attribute("format");
    if (!attr) return;
    std::string format = attr.value();
    size_t us = format.find('_');
    std::string kind = format.substr(0, us);
    std::string arg = us == std::string::npos ? std::string() : format.substr(us + 1);
    std::string text = Trim(Node->TextContent());
    std::string result;
    if (SameText(kind, "DATE")) {
        if (SameText(arg, "DESERIALIZE")) {
            result = StoredDateToDisplayDate(DigitsOnly(text));
        } else {
            // A dashed date is read as if typed with the date separator.
            result = ReplaceAllText(std::string(1, FormatSettings().DateSeparator), "-", text);
            TDateTime date = 0;
            // If the text does not parse as a date, the text left by the replacement above is
            // written back.
            if (TryStrToDate(result, date)) result = FormatDateTime(arg, date);
        }
    } else if (SameText(kind, "PHONE")) {
        // A leading country digit 1 is dropped, so "1 (555) 123-4567" becomes "5551234567". Any
        // argument other than the two named leaves the bare digits.
        result = DigitsOnly(text);
        if (!result.empty() && result[0] == '1') result.erase(0, 1);
        if (SameText(arg, "PARENTHESES")) {
            result = FormatPhoneNumber(result);
        } else if (SameText(arg, "DASHONLY")) {
            result = FormatPhoneNumber(result);
            result = ReplaceAllText("-", ")", result);
            result = ReplaceAllText("", "(", result);
            result = ReplaceAllText("", " ", result);
        }
    } else {
        return;
    }
    Node->SetTextContent(result);
    // Removing the attribute means a second pass changes nothing.
    Node->RemoveAttribute("format");
}
}  // namespace

void TkvyXMLNode::ProcessFormatAttr(bool DoTraverse) {
    if (!DoTraverse) {
        ApplyFormat(this);
        return;
    }
    TraverseElements([](TkvyXMLNode* Node) {
        ApplyFormat(Node);
        return true;
    });
}

// ---------------------------------------------------------------- TkvyDOMDocument

TkvyDOMDocument::TkvyDOMDocument(TkvyXMLDocument* OwnerXMLDocument, std::unique_ptr<pugi::xml_document> Doc)
    : FOwnerXMLDocument(OwnerXMLDocument),
      FDomDocSource(Doc ? std::move(Doc) : std::make_unique<pugi::xml_document>()) {
    // The document is its own owner. RegisterWrapper skips this object, but FDocumentElement is
    // registered.
    FOwnerDocument = this;
    FDomNode = *FDomDocSource;
    FDocumentElement.reset(new TkvyXMLNode(this, FDomDocSource->document_element()));
}

// FOwnerDocument is cleared last so that the base destructor does not call UnregisterWrapper on a
// document already being destroyed.
TkvyDOMDocument::~TkvyDOMDocument() {
    FDocumentElement.reset();
    ClearNodes();
    FOwnerDocument = nullptr;
}

void TkvyDOMDocument::RegisterWrapper(TkvyXMLNode* Wrapper) {
    if (Wrapper != this) FWrappers.insert(Wrapper);
}

void TkvyDOMDocument::UnregisterWrapper(TkvyXMLNode* Wrapper) { FWrappers.erase(Wrapper); }

// Empties every wrapper of a node in the subtree, and every attribute wrapper whose element is in
// it. This must run before pugixml frees those nodes.
void TkvyDOMDocument::DetachSubtree(pugi::xml_node Node) {
    if (!Node) return;
    for (TkvyXMLNode* w : FWrappers) {
        if ((w->FDomNode && InSubtree(w->FDomNode, Node)) || (w->FAttr && InSubtree(w->FAttrOwner, Node))) w->Detach();
    }
}

void TkvyDOMDocument::DetachAttribute(pugi::xml_attribute Attr) {
    for (TkvyXMLNode* w : FWrappers)
        if (w->FAttr == Attr) w->Detach();
}

// The holding area is the root of its own tree, so comparing root() tells whether a node is still
// waiting there.
bool TkvyDOMDocument::InScratch(pugi::xml_node Node) const { return Node && Node.root() == FScratch; }

namespace {
// From and To have the same shape, being a node and its copy, so a parallel walk pairs each
// original node and attribute with its copy. It uses a heap list, not recursion.
void PairTrees(pugi::xml_node From, pugi::xml_node To,
               std::unordered_map<pugi::xml_node_struct*, pugi::xml_node>& Nodes,
               std::unordered_map<pugi::xml_attribute_struct*, std::pair<pugi::xml_node, pugi::xml_attribute>>& Attrs) {
    std::vector<std::pair<pugi::xml_node, pugi::xml_node>> todo{{From, To}};
    while (!todo.empty()) {
        const auto [from, to] = todo.back();
        todo.pop_back();
        Nodes[from.internal_object()] = to;
        for (pugi::xml_attribute a = from.first_attribute(), b = to.first_attribute(); a && b;
             a = a.next_attribute(), b = b.next_attribute())
            Attrs[a.internal_object()] = {to, b};
        for (pugi::xml_node a = from.first_child(), b = to.first_child(); a && b;
             a = a.next_sibling(), b = b.next_sibling())
            todo.emplace_back(a, b);
    }
}
}  // namespace

// The node is copied into the target tree and registered wrappers are repointed to the copies,
// after which the original is freed. A wrapper outside the moved subtree keeps its handle.
pugi::xml_node TkvyDOMDocument::MoveFromScratch(pugi::xml_node Node, pugi::xml_node Parent, pugi::xml_node Ref) {
    pugi::xml_node copy = Ref ? Parent.insert_copy_before(Node, Ref) : Parent.append_copy(Node);
    if (!copy) return copy;
    std::unordered_map<pugi::xml_node_struct*, pugi::xml_node> nodes;
    std::unordered_map<pugi::xml_attribute_struct*, std::pair<pugi::xml_node, pugi::xml_attribute>> attrs;
    PairTrees(Node, copy, nodes, attrs);
    for (TkvyXMLNode* w : FWrappers) {
        if (w->FDomNode) {
            auto it = nodes.find(w->FDomNode.internal_object());
            if (it != nodes.end()) w->FDomNode = it->second;
        } else if (w->FAttr) {
            auto it = attrs.find(w->FAttr.internal_object());
            if (it != attrs.end()) {
                w->FAttrOwner = it->second.first;
                w->FAttr = it->second.second;
            }
        }
    }
    FScratch.remove_child(Node);
    return copy;
}

// Always returns the same wrapper, repointed when the root changed after Clear, a load or the
// first root being attached. No node list owns it, so it is never released.
TkvyXMLNode* TkvyDOMDocument::DocumentElement() {
    pugi::xml_node root = FDomDocSource->document_element();
    if (FDocumentElement->FDomNode != root) FDocumentElement->Repoint(root);
    return FDocumentElement.get();
}

// Wrappers made from the document element are destroyed, and every other wrapper into the tree is
// emptied, before the nodes are freed.
void TkvyDOMDocument::Clear() {
    FDocumentElement->ClearNodes();
    for (pugi::xml_node c = FDomDocSource->first_child(); c; c = c.next_sibling()) DetachSubtree(c);
    FDomDocSource->remove_children();
    FDocumentElement->Detach();
}

// Wrappers are emptied while the old tree still exists; assigning FDomDocSource then frees it.
void TkvyDOMDocument::ReplaceDocument(std::unique_ptr<pugi::xml_document> Doc) {
    FDocumentElement->ClearNodes();
    for (pugi::xml_node c = FDomDocSource->first_child(); c; c = c.next_sibling()) DetachSubtree(c);
    FDomDocSource = std::move(Doc);
    FDomNode = *FDomDocSource;
    FDocumentElement->Repoint(FDomDocSource->document_element());
}

// The copy waits in the holding area like a created node. The document node cannot be imported.
TkvyXMLNode* TkvyDOMDocument::ImportNode(TkvyXMLNode* oImport, bool bDeep) {
    if (!oImport || !oImport->FDomNode || oImport->FDomNode.type() == pugi::node_document) return nullptr;
    pugi::xml_node copy = FScratch.append_copy(oImport->FDomNode);
    if (!bDeep) copy.remove_children();
    return Wrap(copy);
}

// Each Create method leaves its node in the holding area, owned by the document's wrapper list,
// until it is attached and the wrapper released.
TkvyXMLNode* TkvyDOMDocument::CreateXMLElement(const std::string& sTagName) {
    CheckName(sTagName, "CreateXMLElement");
    return Wrap(FScratch.append_child(sTagName.c_str()));
}

TkvyXMLNode* TkvyDOMDocument::CreateXMLTextNode(const std::string& sData) {
    pugi::xml_node n = FScratch.append_child(pugi::node_pcdata);
    n.set_value(sData.c_str());
    return Wrap(n);
}

TkvyXMLNode* TkvyDOMDocument::CreateXMLComment(const std::string& sComment) {
    pugi::xml_node n = FScratch.append_child(pugi::node_comment);
    n.set_value(sComment.c_str());
    return Wrap(n);
}

TkvyXMLNode* TkvyDOMDocument::CreateXMLCDATASection(const std::string& sData) {
    pugi::xml_node n = FScratch.append_child(pugi::node_cdata);
    n.set_value(sData.c_str());
    return Wrap(n);
}

TkvyXMLNode* TkvyDOMDocument::CreateXMLProcessingInstruction(const std::string& sTarget, const std::string& sData) {
    CheckName(sTarget, "CreateXMLProcessingInstruction");
    pugi::xml_node n = FScratch.append_child(pugi::node_pi);
    n.set_name(sTarget.c_str());
    n.set_value(sData.c_str());
    return Wrap(n);
}

// Each top-level node (comments, PIs, the root element) is followed by CRLF.
std::string TkvyDOMDocument::Serialize() const {
    std::string out = kDeclaration;
    out += "\r\n";
    for (pugi::xml_node c = FDomDocSource->first_child(); c; c = c.next_sibling()) out += PrintNode(c) + "\r\n";
    return out;
}

// ---------------------------------------------------------------- TkvyXMLDocument

TkvyXMLDocument::TkvyXMLDocument()
    : FDomDocument(std::make_unique<TkvyDOMDocument>(this)), FXmlToDomParser(std::make_unique<TXmlToDomParserEx>()) {}

TkvyXMLDocument::~TkvyXMLDocument() = default;

// Uses default TkvyXMLReadLimits.
void TkvyXMLDocument::LoadFile(const std::string& sFileName) { LoadFile(sFileName, TkvyXMLReadLimits()); }

// An empty sFileName reuses the stored file name.
void TkvyXMLDocument::LoadFile(const std::string& sFileName, const TkvyXMLReadLimits& Limits) {
    if (!sFileName.empty()) FFileName = sFileName;
    if (FFileName.empty()) RaiseXMLDocError(-900, "TkvyXMLDocument", "Load");
    std::string path = LocatePath(FFileName);
    if (!FileExists(path)) RaiseXMLDocError(-902, FFileName);
    // Never through a link nor from a pipe or device, and never more than the caller's limit or,
    // without one, more than any settings, definition or data file of the suite holds.
    std::string error;
    TOwnedFd fd(SafeOpenFile(path, kOpenRead, &error));
    if (!fd.Valid()) throw EkvyXMLParserError(error);
    const uint64_t budget = Limits.MaxBytes > 0 ? Limits.MaxBytes : kSettingsFileBudget;
    auto tooLarge = [&](const std::string& Size) {
        throw EkvyXMLParserError("The file " + FFileName + " is " + Size + " bytes, more than the " +
                                 std::to_string(budget) + " bytes allowed; it was not read.");
    };
    std::string bytes;
    struct stat st {};
    // The size known before reading is checked first, so an oversized file is refused unread.
    if (::fstat(fd.Get(), &st) == 0) {
        if (static_cast<uint64_t>(st.st_size) > budget) tooLarge(std::to_string(st.st_size));
        bytes.reserve(static_cast<size_t>(st.st_size) + 1);
    }
    // Read once, and never more than the limit and one chunk: a file that grows while it is
    // read is refused as well.
    char chunk[65536];
    // Stops once the budget is passed, so at most the budget plus one chunk is held. With a budget
    // of 100000, reads of 65536 bytes reach 131072, the loop ends, and the file is refused.
    while (bytes.size() <= budget) {
        const ssize_t n = ReadHeld(fd.Get(), chunk, sizeof chunk);
        // An interrupted read is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EkvyXMLParserError("Cannot read file \"" + FFileName + "\".");
        if (n == 0) break;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    if (bytes.size() > budget) tooLarge("over " + std::to_string(budget));
    fd.Reset();
    // Every element starts with '<' and a name (not "</", "<!" or "<?"; comments and CDATA
    // sections are passed over): counted on the bytes, so a file of a million "<a/>" is
    // refused before a node of it is made.
    uint64_t elements = 0;
    for (size_t at = bytes.find('<'); at != std::string::npos; at = bytes.find('<', at + 1)) {
        const char next = at + 1 < bytes.size() ? bytes[at + 1] : '\0';
        // Chooses the end marker to jump to, so '<' inside comments and CDATA is not counted.
        // "<a><!-- <b> --><c/></a>" counts two elements.
        const char* const skipTo = bytes.compare(at, 4, "<!--") == 0        ? "-->"
                                   : bytes.compare(at, 9, "<![CDATA[") == 0 ? "]]>"
                                                                            : nullptr;
        if (skipTo) {
            at = bytes.find(skipTo, at);
            if (at == std::string::npos) break;  // the parser tells what is wrong
            continue;
        }
        if (next != '/' && next != '!' && next != '?' && ++elements > Limits.MaxElements)
            throw EkvyXMLParserError("The file " + FFileName + " holds more than the " +
                                     std::to_string(Limits.MaxElements) + " elements allowed; it was not read.");
    }
    std::unique_ptr<pugi::xml_document> doc;
    try {
        // Parser errors are thrown again with the file name appended.
        doc = FXmlToDomParser->BytesToDom(bytes, Limits.RefuseInternalSubset);
    } catch (const EkvyXMLParserError& e) {
        throw EkvyXMLParserError(std::string(e.what()) + " Error reading file " + FFileName);
    }
    bytes = std::string();  // the DOM holds its own copy
    FDomDocument->ReplaceDocument(std::move(doc));
}

// An empty sFileName reuses the stored name. The write is tried 3 times, 1000 ms apart.
void TkvyXMLDocument::SaveFile(const std::string& sFileName) {
    if (!sFileName.empty()) FFileName = sFileName;
    if (FFileName.empty()) RaiseXMLDocError(-901, "TkvyXMLDocument", "Save");
    WriteFileReplacing(LocatePath(FFileName), FDomDocument->Serialize(), 3, 1000);
}

// None of LoadFile's size or element-count limits apply here.
void TkvyXMLDocument::LoadFromStream(std::istream* oStream) {
    FDomDocument->ReplaceDocument(FXmlToDomParser->StreamToDom(oStream));
}

void TkvyXMLDocument::SaveToStream(std::ostream* oStream) const {
    if (oStream == nullptr) throw EkvyXMLParserError("Stream not specified.");
    *oStream << FDomDocument->Serialize();
}

void TkvyXMLDocument::StringToDOM(const std::string& sXML) {
    FDomDocument->ReplaceDocument(FXmlToDomParser->StringToDom(sXML));
}

std::string TkvyXMLDocument::DOMToString() const { return FDomDocument->Serialize(); }

// With root "cfg": "cfg/a/b" and "/cfg/a" lose the root step, giving "a/b" and "a"; "a/b" stays as
// it is. "cfg" or "cfg/" alone is returned unchanged, with IsRoot set only when RootAloneIsRoot.
std::string TkvyXMLDocument::DocumentPath(const std::string& sPath, bool RootAloneIsRoot, bool* IsRoot) const {
    *IsRoot = false;
    std::string p = sPath;
    if (!p.empty() && p.front() == '/') p.erase(0, 1);
    std::string rootName = FDomDocument->DomDocSource().document_element().name();
    size_t slash = p.find('/');
    std::string first = p.substr(0, slash);
    bool more = slash != std::string::npos && p.find_first_not_of('/', slash) != std::string::npos;
    if (more && SameText(first, rootName))
        p.erase(0, slash + 1);
    else if (!more && RootAloneIsRoot && !rootName.empty() && SameText(first, rootName))
        *IsRoot = true;
    return p;
}

// The root's name alone gives a new wrapper of the root. Other paths are read below the root, and
// the wrapper belongs to the document element; release it with ReleaseNode.
TkvyXMLNode* TkvyXMLDocument::GetElement(const std::string& sPath) {
    TkvyXMLNode* root = DocumentElement();
    bool isRoot = false;
    std::string p = DocumentPath(sPath, true, &isRoot);
    if (isRoot) return root->Clone();
    return root->GetElement(p);
}

// RootAloneIsRoot is false, so "cfg" alone asks for a child named cfg under the root.
bool TkvyXMLDocument::PathExists(const std::string& sPath) const {
    bool isRoot = false;
    std::string p = DocumentPath(sPath, false, &isRoot);
    return DocumentElement()->PathExists(p);
}

// Never creates the root element itself (-903 without one). A path of the root's name alone
// creates a child of that name.
TkvyXMLNode* TkvyXMLDocument::CreatePath(const std::string& sPath) {
    if (sPath.empty()) RaiseXMLDocError(-906, "Empty path string on CreatePath");
    TkvyXMLNode* root = DocumentElement();
    if (!root->AssociatedToDOMNode()) RaiseXMLDocError(-903, "TkvyXMLDocument.CreatePath");
    bool isRoot = false;
    std::string p = DocumentPath(sPath, false, &isRoot);
    return root->CreatePath(p);
}

// Returns trimmed text, or "" when the path is missing.
std::string TkvyXMLDocument::ReadField(const std::string& sPath) {
    TkvyXMLNode* e = GetElement(sPath);
    if (!e) return "";
    std::string text = Trim(e->TextContent());
    ReleaseNode(e);
    return text;
}

// Both GetElement and CreatePath give wrappers owned by the document element, so one ReleaseNode
// covers either.
void TkvyXMLDocument::WriteField(const std::string& sPath, const std::string& sData) {
    TkvyXMLNode* e = GetElement(sPath);
    if (!e) e = CreatePath(sPath);
    e->SetTextContent(sData);
    ReleaseNode(e);
}

// The PI goes before the root element, or at the end when there is no root. Document-level nodes
// get no indentation.
void TkvyXMLDocument::AddProcessingInstruction(const std::string& sTarget, const std::string& sData) {
    TkvyDOMDocument* dom = FDomDocument.get();
    TkvyXMLNode* pi = dom->CreateXMLProcessingInstruction(sTarget, sData);
    TkvyXMLNode* root = DocumentElement();
    if (root->AssociatedToDOMNode())
        dom->InsertBefore(pi, root);
    else
        dom->AppendChild(pi);
    dom->ReleaseNode(pi);
}

// Searches only top-level PIs, matching the target ignoring case. The wrapper belongs to the DOM
// document.
TkvyXMLNode* TkvyXMLDocument::FindPIByTargetName(const std::string& sTarget) {
    pugi::xml_document& doc = FDomDocument->DomDocSource();
    for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pi && SameText(sTarget, c.name()))
            return static_cast<TkvyXMLNode*>(FDomDocument.get())->Wrap(c);
    return nullptr;
}

// Wrappers come from the document element (GetElement, CreatePath) or from the DOM document
// (Create methods, ImportNode, FindPIByTargetName), so both are asked. A pointer neither owns is
// ignored.
void TkvyXMLDocument::ReleaseNode(TkvyXMLNode* oNode) {
    DocumentElement()->ReleaseNode(oNode);
    FDomDocument->ReleaseNode(oNode);
}

TkvyXMLNode* TkvyXMLDocument::ImportNode(TkvyXMLNode* oImport, bool bDeep) {
    return FDomDocument->ImportNode(oImport, bDeep);
}

void TkvyXMLDocument::Clear() { FDomDocument->Clear(); }
