#pragma once
// XML documents for the suite's definition and settings files: a file as a document
// (TkvyXMLDocument), the document node with node factories and automatic indentation
// (TkvyDOMDocument) and single nodes with navigation, search, path and field operations
// (TkvyXMLNode). The DOM itself is pugixml; documents are parsed without any DTD
// processing, so only the five predefined entities and character references are expanded.
//
// Ownership: every operation that returns a node creates a new wrapper and keeps it in the
// active list of the wrapper it was called on; the caller never deletes a returned wrapper,
// it releases it through its holder (ReleaseNode) or lets the holder go. Removing a DOM
// node detaches every wrapper of it and of its subtree, so a stale wrapper answers empty
// instead of touching freed memory.
#include <bitset>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <pugixml.hpp>

#include "platform/Exceptions.h"

// Kinds of wrapped nodes, as the DOM numbers them.
using TkvyXMLNodeType = int;
inline constexpr TkvyXMLNodeType ntNone = 0;
inline constexpr TkvyXMLNodeType ntElement = 1;
inline constexpr TkvyXMLNodeType ntAttribute = 2;
inline constexpr TkvyXMLNodeType ntText = 3;
inline constexpr TkvyXMLNodeType ntCDATASection = 4;
inline constexpr TkvyXMLNodeType ntEntityReference = 5;
inline constexpr TkvyXMLNodeType ntProcessingInstruction = 7;
inline constexpr TkvyXMLNodeType ntComment = 8;
inline constexpr TkvyXMLNodeType ntDocument = 9;
inline constexpr TkvyXMLNodeType ntDocumentType = 10;
inline constexpr TkvyXMLNodeType ntDocumentFragment = 11;

// A set of node kinds (codes 0 to 16).
class TkvyXMLNodesToProcess {
public:
    TkvyXMLNodesToProcess() = default;
    TkvyXMLNodesToProcess(std::initializer_list<TkvyXMLNodeType> Kinds) {
        for (TkvyXMLNodeType k : Kinds) Include(k);
    }
    void Include(TkvyXMLNodeType Kind) {
        if (Kind >= 0 && Kind < 17) FBits.set(static_cast<size_t>(Kind));
    }
    bool Contains(TkvyXMLNodeType Kind) const {
        return Kind >= 0 && Kind < 17 && FBits.test(static_cast<size_t>(Kind));
    }

private:
    std::bitset<17> FBits;
};

class TkvyXMLNode;
class TkvyDOMDocument;
class TkvyXMLDocument;

// A walk callback: false stops the walk.
using TkvyXMLNodeProcess = std::function<bool(TkvyXMLNode* oElement)>;

enum class TkvyEntityResolveOption { eroReplace, eroExpand };

// The unit's error: a code from the table below and its message.
class EkvyXMLDocException : public Exception {
public:
    EkvyXMLDocException(int Code, const std::string& Message) : Exception(Message), FCode(Code) {}
    explicit EkvyXMLDocException(const std::string& Message) : Exception(Message), FCode(0) {}
    int Code() const { return FCode; }

private:
    int FCode;
};

// The parser's error: "Parser error." and the reason, or, from LoadFile,
// "<parser message> Error reading file <name>".
class EkvyXMLParserError : public Exception {
public:
    using Exception::Exception;
};

// A file that could not be written. Its message begins with "Cannot create file" when the
// file could not be created or put in place, else with "Error writing file".
class EkvyFileWriteError : public Exception {
public:
    using Exception::Exception;
};

// Raises EkvyXMLDocException with the message of Code:
// -900/-901 "File name not specified on %s.%s" (Arg, Arg2), -902 "The specified file (%s)
// does not exist or could not be found", -903 "No source node specified on %s", -904 "Index
// out of range on %s", -905 "Invalid Node Type for action (%s)", -906 "The specified node
// path was invalid (%s)", -907 "No parent node available on %s", else "An exception (%d)
// occurred in kvyXMLDoc".
[[noreturn]] void RaiseXMLDocError(int Code, const std::string& Arg, const std::string& Arg2 = "");

// Writes Bytes as the whole new content of FileName without ever truncating the file that
// stands there: a temporary file beside it is written, flushed and renamed over it. When
// the file cannot be created or put in place, waits DelayMs and tries again, Attempts times
// in all; the last failure raises EkvyFileWriteError. A failed write leaves no temporary.
void WriteFileReplacing(const std::string& FileName, const std::string& Bytes, int Attempts = 1, int DelayMs = 1000);

// Turns a stream or a text into a DOM document.
class TXmlToDomParserEx {
public:
    virtual ~TXmlToDomParserEx() = default;
    // "Stream not specified." for a null stream; "Parser error." for an unsupported
    // encoding, bytes that do not fit it, or malformed XML.
    virtual std::unique_ptr<pugi::xml_document> StreamToDom(std::istream* Stream, const std::string& SystemId = "");
    // "Empty string." for an empty text.
    virtual std::unique_ptr<pugi::xml_document> StringToDom(const std::string& Text, const std::string& SystemId = "");
    virtual std::unique_ptr<pugi::xml_document> WideStringToDom(const std::u16string& Text,
                                                                const std::string& SystemId = "");
    // Parses the bytes of a whole file or stream. Elements nested more than 1000 levels
    // deep are refused. With RefuseInternalSubset, a document type with an internal subset
    // (entity declarations, also ones naming other files, or other markup) is refused; a
    // bare reference to an outside DTD is accepted and never read.
    std::unique_ptr<pugi::xml_document> BytesToDom(const std::string& Bytes, bool RefuseInternalSubset = false);
};

// What a document from outside the agency (a company's rating reply) must keep to before it
// is taken in.
struct TkvyXMLReadLimits {
    // A larger file is refused without being read; 0 sets no limit.
    uint64_t MaxBytes = 0;
    // A file with more elements is refused before it is parsed: each element costs far more
    // memory held than its few bytes in the file. No settings or definition file comes near.
    uint64_t MaxElements = 100000;
    // See TXmlToDomParserEx::BytesToDom.
    bool RefuseInternalSubset = false;
};

// Read helpers over a bare DOM node with the wrapper's rules, for readers that walk a loaded
// document without keeping wrappers: each path step names a child element exactly, and a
// field is the trimmed text (and CDATA) below the element at the path, empty when absent.
pugi::xml_node kvyFindPath(pugi::xml_node Node, const std::string& Path);
std::string kvyFieldText(pugi::xml_node Node, const std::string& Path);
// All text and CDATA below an element, untrimmed.
std::string kvyTextContent(pugi::xml_node Node);

class TkvyXMLNode {
public:
    // A detached wrapper: no DOM node, every read answers empty.
    TkvyXMLNode();
    virtual ~TkvyXMLNode();
    TkvyXMLNode(const TkvyXMLNode&) = delete;
    TkvyXMLNode& operator=(const TkvyXMLNode&) = delete;

    bool AssociatedToDOMNode() const;
    TkvyDOMDocument* OwnerDocument() const { return FOwnerDocument; }
    TkvyXMLDocument* XMLDocument() const;

    std::string NodeName() const;
    TkvyXMLNodeType NodeType() const;
    std::string NodeValue() const;
    void SetNodeValue(const std::string& Value);
    // Element: all text and CDATA below it; other kinds: their value.
    std::string TextContent() const;
    // Sets the first text child (created when there is none).
    void SetTextContent(const std::string& Value);
    std::string CDATAContent() const;
    void SetCDATAContent(const std::string& Value);
    std::string OuterXml() const;
    // Number of ancestors: the root element has level 1.
    int Level() const;
    int AttributeCount() const;
    bool HasCDATAContent() const;
    bool HasElementChildren() const;
    TkvyXMLNode* ParentNode();
    TkvyXMLNode* FirstChild();
    TkvyXMLNode* LastChild();
    TkvyXMLNode* NextSibling();
    TkvyXMLNode* PreviousSibling();
    // Names from the root element down to this node, joined by "/".
    std::string AbsolutePath() const;
    std::string PITarget() const;
    std::string PIData() const;

    // Nothing to resolve: the parser expands no entity but the predefined ones.
    void ResolveEntityReferences(TkvyEntityResolveOption eOpt);

    bool HasAttributes() const;
    TkvyXMLNode* GetAttributeByIndex(int nIndex);
    TkvyXMLNode* GetAttributeNode(const std::string& sName);
    std::string GetAttributeValue(const std::string& sName) const;
    void SetAttributeValue(const std::string& sName, const std::string& sValue);
    void SetAttributeByIndex(int nIndex, const std::string& sValue);
    bool RemoveAttribute(const std::string& sName);

    int FirstChildTypeIndex(TkvyXMLNodeType NodeType) const;
    int GetChildCount() const;
    TkvyXMLNode* GetChildNodeByIndex(int nIndex);
    int GetChildElementCount() const;
    TkvyXMLNode* GetChildElementByIndex(int nIndex);
    TkvyXMLNode* FindFirstChildElementByName(const std::string& sName);
    TkvyXMLNode* FindLastChildElementByName(const std::string& sName);
    TkvyXMLNode* FindNextChildElementByName(TkvyXMLNode* oPrevious);
    TkvyXMLNode* FindPreviousChildElementByName(TkvyXMLNode* oCurrent);
    TkvyXMLNode* FindFirstElementInTree(const std::string& sName);
    TkvyXMLNode* FindElementByAttribute(const std::string& sStart, const std::string& sAttr, const std::string& sValue);
    TkvyXMLNode* FindElementByAttribute(const std::string& sStart, const std::string& sSearch, const std::string& sAttr,
                                        const std::string& sValue);
    std::string FindElementNameByAttribute(const std::string& sPath, const std::string& sAttr,
                                           const std::string& sValue);
    TkvyXMLNode* FindElementByChildValue(const std::string& sStart, const std::string& sSearch,
                                         const std::string& sValue);
    void FindAllByChildValue(const std::string& sStart, const std::string& sSearch, const std::string& sValue,
                             std::vector<TkvyXMLNode*>* List);
    TkvyXMLNode* FindParentElement();
    TkvyXMLNode* FindFirstChildElement();
    TkvyXMLNode* FindLastChildElement();
    TkvyXMLNode* FindNextSiblingElement();
    TkvyXMLNode* FindPreviousSiblingElement();

    // Attach a node (automatic indentation); they answer the attached node.
    TkvyXMLNode* AppendChild(TkvyXMLNode* oNewChild);
    TkvyXMLNode* InsertBefore(TkvyXMLNode* oNewChild, TkvyXMLNode* oRefChild);
    TkvyXMLNode* InsertBeforeThis(TkvyXMLNode* oNew);
    // Removes the child from the DOM and releases its wrapper.
    void RemoveChild(TkvyXMLNode* oOldChild);

    std::string GetFieldText(const std::string& sField) const;
    void SetFieldText(const std::string& sField, const std::string& sData);
    std::string GetElementFieldText(const std::string& sElement, const std::string& sField) const;
    void SetElementFieldText(const std::string& sElement, const std::string& sField, const std::string& sData);
    void AddComment(const std::string& sComment);
    void AddFieldComment(const std::string& sField, const std::string& sComment);
    void AddElementFieldComment(const std::string& sElement, const std::string& sField, const std::string& sComment);
    void AddCDATASection(const std::string& sData);

    void ReleaseNode(TkvyXMLNode* oNode);
    void ClearNodes();
    int ActiveNodeCount() const { return static_cast<int>(FActiveNodeList.size()); }

    TkvyXMLNode* Clone();
    TkvyXMLNode* CloneNode(bool bDeep);

    TkvyXMLNode* GetElement(const std::string& sPath);
    TkvyXMLNode* GetCurrentRelativeElement(const std::string& sPath);
    bool PathExists(const std::string& sPath) const;
    TkvyXMLNode* CreatePath(const std::string& sPath);

    // Depth-first walk; false when Process stopped it.
    bool Traverse(const TkvyXMLNodeProcess& Process, const TkvyXMLNodesToProcess& setToProcess);
    bool TraverseElements(const TkvyXMLNodeProcess& Process);

    // Applies the "format" attribute ("DATE_<pattern>", "DATE_DESERIALIZE",
    // "PHONE_PARENTHESES", "PHONE_DASHONLY", "PHONE") of this element, or of every element
    // of the subtree.
    void ProcessFormatAttr(bool DoTraverse);

    // The DOM node (empty when detached or when the wrapper holds an attribute).
    pugi::xml_node DomNode() const { return FDomNode; }

protected:
    friend class TkvyDOMDocument;
    friend class TkvyXMLDocument;
    TkvyXMLNode(TkvyDOMDocument* Owner, pugi::xml_node Node);
    TkvyXMLNode(TkvyDOMDocument* Owner, pugi::xml_node Element, pugi::xml_attribute Attr);

    // A new wrapper of Node kept in this wrapper's list; null for an empty node.
    TkvyXMLNode* Wrap(pugi::xml_node Node);
    TkvyXMLNode* WrapAttribute(pugi::xml_node Element, pugi::xml_attribute Attr);
    TkvyXMLNode* Adopt(std::unique_ptr<TkvyXMLNode> Wrapper);
    void Detach();
    void Repoint(pugi::xml_node Node);

    TkvyDOMDocument* FOwnerDocument = nullptr;
    pugi::xml_node FDomNode;
    pugi::xml_node FAttrOwner;
    pugi::xml_attribute FAttr;
    TkvyXMLNode* FHolder = nullptr;
    std::vector<std::unique_ptr<TkvyXMLNode>> FActiveNodeList;
};

class TkvyDOMDocument : public TkvyXMLNode {
public:
    // A document with no content, or over the given DOM document.
    explicit TkvyDOMDocument(TkvyXMLDocument* OwnerXMLDocument = nullptr,
                             std::unique_ptr<pugi::xml_document> Doc = nullptr);
    ~TkvyDOMDocument() override;

    // The wrapper of the root element (detached while the document has none).
    TkvyXMLNode* DocumentElement();
    bool AutoFormatting() const { return FAutoFormatting; }
    void SetAutoFormatting(bool Value) { FAutoFormatting = Value; }
    TkvyXMLDocument* OwnerXMLDocument() const { return FOwnerXMLDocument; }

    // Releases every wrapper of the document and empties it.
    void Clear();
    // Puts a newly parsed DOM document in place of the current one.
    void ReplaceDocument(std::unique_ptr<pugi::xml_document> Doc);

    // Each answers a new node, not yet attached anywhere.
    TkvyXMLNode* ImportNode(TkvyXMLNode* oImport, bool bDeep);
    TkvyXMLNode* CreateXMLElement(const std::string& sTagName);
    TkvyXMLNode* CreateXMLTextNode(const std::string& sData);
    TkvyXMLNode* CreateXMLComment(const std::string& sComment);
    TkvyXMLNode* CreateXMLCDATASection(const std::string& sData);
    TkvyXMLNode* CreateXMLProcessingInstruction(const std::string& sTarget, const std::string& sData);
    bool PrepareASModels() { return true; }

    pugi::xml_document& DomDocSource() { return *FDomDocSource; }
    // The document as XML text: declaration, then every top-level node, each line ended by
    // CR LF; the indentation inside elements is the text the document holds.
    std::string Serialize() const;

    // Internal bookkeeping of live wrappers.
    void RegisterWrapper(TkvyXMLNode* Wrapper);
    void UnregisterWrapper(TkvyXMLNode* Wrapper);
    // Detaches every wrapper whose node lies in the subtree of Node (Node included).
    void DetachSubtree(pugi::xml_node Node);
    void DetachAttribute(pugi::xml_attribute Attr);
    // The holding area for nodes that are not attached to the document.
    pugi::xml_node Scratch() { return FScratch; }
    bool InScratch(pugi::xml_node Node) const;
    // Moves a node out of the holding area under Parent before Ref (or at the end),
    // repointing every wrapper of the moved subtree; answers the node's new place.
    pugi::xml_node MoveFromScratch(pugi::xml_node Node, pugi::xml_node Parent, pugi::xml_node Ref);

private:
    TkvyXMLDocument* FOwnerXMLDocument;
    std::unique_ptr<pugi::xml_document> FDomDocSource;
    pugi::xml_document FScratch;
    std::unique_ptr<TkvyXMLNode> FDocumentElement;
    bool FAutoFormatting = true;
    std::unordered_set<TkvyXMLNode*> FWrappers;
    bool FDestroying = false;
};

class TkvyXMLDocument {
public:
    TkvyXMLDocument();
    virtual ~TkvyXMLDocument();
    TkvyXMLDocument(const TkvyXMLDocument&) = delete;
    TkvyXMLDocument& operator=(const TkvyXMLDocument&) = delete;

    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& Value) { FFileName = Value; }
    TkvyDOMDocument* DomDocument() const { return FDomDocument.get(); }
    TkvyXMLNode* DocumentElement() const { return FDomDocument->DocumentElement(); }

    void LoadFile(const std::string& sFileName = "");
    // Reads the file once; a file over the size limit, or one that breaks the other limits,
    // raises EkvyXMLParserError naming the file and leaves the document as it was.
    void LoadFile(const std::string& sFileName, const TkvyXMLReadLimits& Limits);
    // Replaces the file atomically; three attempts a second apart when it cannot be created.
    void SaveFile(const std::string& sFileName = "");
    void LoadFromStream(std::istream* oStream);
    void SaveToStream(std::ostream* oStream) const;
    void StringToDOM(const std::string& sXML);
    std::string DOMToString() const;

    TkvyXMLNode* GetElement(const std::string& sPath);
    bool PathExists(const std::string& sPath) const;
    TkvyXMLNode* CreatePath(const std::string& sPath);
    std::string ReadField(const std::string& sPath);
    void WriteField(const std::string& sPath, const std::string& sData);
    void AddProcessingInstruction(const std::string& sTarget, const std::string& sData);
    TkvyXMLNode* FindPIByTargetName(const std::string& sTarget);
    void ReleaseNode(TkvyXMLNode* oNode);
    TkvyXMLNode* ImportNode(TkvyXMLNode* oImport, bool bDeep);
    void Clear();

private:
    // The path below the root element after the document-level rules.
    std::string DocumentPath(const std::string& sPath, bool RootAloneIsRoot, bool* IsRoot) const;

    std::unique_ptr<TkvyDOMDocument> FDomDocument;
    std::unique_ptr<TXmlToDomParserEx> FXmlToDomParser;
    std::string FFileName;
};
