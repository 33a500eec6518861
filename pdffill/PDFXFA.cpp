/*
 * Carries a change of a form field into the XFA packets stored in the AcroForm's /XFA array.
 * XFAUpdateDatasets and XFAUpdateTemplate call UpdatePacket, which finds the named packet stream
 * and decodes it. It hands the text to XFASetDataValue or XFASetTemplateAccess, then stores the
 * result, deflated again when the stream had a filter. Both setters go through Rewrite: it parses
 * the packet with pugixml, applies a walk to the root element and serialises the result raw. Each
 * walk numbers candidate nodes in document order through a counter shared by reference across its
 * recursion, acts on the node whose number equals the target, and goes no deeper than kMaxDepth.
 */
#include "pdffill/PDFXFA.h"

#include "pdffill/PDFFormFields.h"

#include <pugixml.hpp>

#include <cstring>
#include <functional>
#include <sstream>
#include <vector>

namespace {

// Deeper nesting than any real form has is not walked into (keeps the stack bounded).
constexpr int kMaxDepth = 512;

// Whitespace between elements, comments and processing instructions are no nodes of the
// form's data: they neither count nor receive values.
bool IsSignificant(const pugi::xml_node& node) {
    // Elements and CDATA always count; a text node counts only when it holds a character other
    // than space, tab, CR or LF, so indentation between elements is ignored.
    switch (node.type()) {
        case pugi::node_element:
        case pugi::node_cdata:
            return true;
        case pugi::node_pcdata:
            for (const char* p = node.value(); *p; ++p)
                if (!std::strchr(" \t\r\n", *p)) return true;
            return false;
        default:
            return false;
    }
}

// The significant children in document order, so callers can loop over them without meeting
// whitespace text.
std::vector<pugi::xml_node> Children(const pugi::xml_node& node) {
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node c : node.children())
        if (IsSignificant(c)) out.push_back(c);
    return out;
}

// Stops at the first significant child. An element whose only children are whitespace counts as a
// leaf, and so receives a value instead of being descended into.
bool HasChildren(const pugi::xml_node& node) {
    for (pugi::xml_node c : node.children())
        if (IsSignificant(c)) return true;
    return false;
}

// Drops a namespace prefix up to the first colon ("xfa:data" gives "data"); a name without a colon
// comes back whole.
std::string LocalName(const pugi::xml_node& node) {
    const char* name = node.name();
    const char* colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}

// An element gets the text through pugixml's text(), which writes its first text child or adds one
// when it has none; a text or CDATA node has its own value replaced.
void SetNodeValue(pugi::xml_node node, const std::string& value) {
    if (node.type() == pugi::node_element)
        node.text().set(value.c_str());
    else
        node.set_value(value.c_str());
}

// A leaf takes the value itself. Otherwise each non-leaf child met before the first leaf child is
// descended into in turn, and the first leaf child takes the value and ends this level.
void SetXFANodeText(pugi::xml_node node, const std::string& value, int depth = 0) {
    if (depth > kMaxDepth) return;
    if (!HasChildren(node)) {
        SetNodeValue(node, value);
        return;
    }
    for (pugi::xml_node child : Children(node)) {
        if (!HasChildren(child)) {
            SetNodeValue(child, value);
            break;
        }
        SetXFANodeText(child, value, depth + 1);
    }
}

// The counter advances for each node whose local name matches and for each non-matching leaf
// without an xfa:dataNode attribute; non-matching nodes with children are walked into. Example
// with target 1 and children <a/><Name/>: <a/> makes the counter 1, so <Name> is the one set. A
// matching node is never walked into.
void FindXFADataNode(pugi::xml_node node, const std::string& shortName, const std::string& value, int& counter,
                     int target, int depth = 0) {
    if (depth > kMaxDepth) return;
    for (pugi::xml_node child : Children(node)) {
        if (LocalName(child) != shortName) {
            if (HasChildren(child))
                FindXFADataNode(child, shortName, value, counter, target, depth + 1);
            else if (!child.attribute("xfa:dataNode"))
                ++counter;
        } else if (counter == target) {
            // After this set the counter is past the target and only grows, so no later node at
            // any level is set, even though the break leaves only this level's loop.
            SetXFANodeText(child, value);
            ++counter;
            break;
        } else {
            ++counter;
        }
    }
}

// Every field or exclGroup element advances the counter whatever its name, so the target is a
// position among all of them in document order, and the name must match as well. Their contents
// are not walked into; any other element with children is.
void SetXFATemplateAccess(pugi::xml_node node, const std::string& shortName, const char* access, int& counter,
                          int target, int depth = 0) {
    if (depth > kMaxDepth) return;
    for (pugi::xml_node child : Children(node)) {
        const std::string name = LocalName(child);
        if (name == "field" || name == "exclGroup") {
            pugi::xml_attribute a = child.attribute("name");
            if (a && shortName == a.value() && counter == target) {
                pugi::xml_attribute acc = child.attribute("access");
                // A field without an access attribute gets one appended.
                if (!acc) acc = child.append_attribute("access");
                acc.set_value(access);
                ++counter;
                break;
            }
            ++counter;
        } else if (HasChildren(child)) {
            SetXFATemplateAccess(child, shortName, access, counter, target, depth + 1);
        }
    }
}

// Parse options that keep the packet's bytes: whitespace, line ends, comments, processing
// instructions and the declaration stay as they were; no DTD is read.
constexpr unsigned kParseOptions = (pugi::parse_full | pugi::parse_ws_pcdata | pugi::parse_fragment) & ~pugi::parse_eol;

// Collects pugixml's output chunks into one string.
struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

// Parses the packet, lets the change edit the root element and returns the serialised document.
// Malformed XML raises EXFAParseError naming the packet, pugixml's description and the byte
// offset.
std::string Rewrite(const std::string& packet, const char* packetName,
                    const std::function<void(pugi::xml_node)>& change) {
    pugi::xml_document doc;
    pugi::xml_parse_result r = doc.load_buffer(packet.data(), packet.size(), kParseOptions, pugi::encoding_auto);
    if (!r)
        throw EXFAParseError(std::string("XML error in the XFA ") + packetName + " packet: " + r.description() +
                             " at offset " + std::to_string(r.offset));
    pugi::xml_node root = doc.document_element();
    // A packet with no element at all is written back without a change.
    if (root) change(root);
    StringWriter w;
    // format_raw adds no indentation, and format_no_declaration stops pugixml from adding a
    // declaration of its own. The output is UTF-8 whatever encoding was detected on input.
    doc.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return w.text;
}

void UpdatePacket(TpfPDFObjectStore& store, TpfPDFDictObject* acroForm, const char* packetName,
                  const std::function<std::string(const std::string&)>& change) {
    // Without /XFA, an /XFA that resolves to null or a packet that is not found, the document is
    // left untouched.
    if (!acroForm || !acroForm->Lookup("/XFA")) return;
    TpfPDFObject* entry = store.ResolveAny(acroForm->Lookup("/XFA"));
    if (!entry || entry->Is(otNull)) return;
    TpfPDFArrayObject* packets = store.ResolveArray(entry);  // a single stream raises here
    if (!packets) return;
    TpfPDFStreamObject* stream = nullptr;
    // The array alternates name strings and streams; the i + 1 bound ensures a stream follows the
    // name. The first name equal to packetName wins, e.g. [(template) 5 0 R (datasets) 7 0 R] with
    // "datasets" picks 7 0 R.
    for (int i = 0; i + 1 < packets->Count() && !stream; ++i) {
        TpfPDFObject* m = store.ResolveAny(packets->Get(i));
        auto* s = m ? m->As<TpfPDFStringObject>() : nullptr;
        if (s && s->Bytes() == packetName) stream = store.ResolveStream(packets->Get(i + 1));
    }
    if (!stream) return;
    TpfPDFDictObject& dict = stream->Dictionary();
    TpfPDFObject* filter = store.ResolveAny(dict.Lookup("/Filter"));
    // Any non-null /Filter counts as compressed, whichever filter it names.
    const bool compressed = filter && !filter->Is(otNull);
    std::string data = change(PDFDecodedStreamData(store, *stream));
    // The new data is decoded text, so the old filter and its parameters no longer describe it;
    // only /FlateDecode is put back, and without parameters.
    dict.Remove("/Filter");
    dict.Remove("/DecodeParms");
    // A packet that came compressed goes back compressed: written out as text, a packet of
    // mostly blanks would make the filled form many times the size of the blank one.
    if (compressed) {
        data = TpfFlateFilter().EncodeStream(data);
        dict.Set("/Filter", std::make_unique<TpfPDFNameObject>("/FlateDecode"));
    }
    // /Length must give the byte count of the data actually stored, compressed or not.
    dict.SetInteger("/Length", static_cast<int32_t>(data.size()));
    stream->SetData(std::move(data));
}

}  // namespace

// Takes the part after the last dot, then cuts it at the first '['. For example "a.b[2]" gives
// "b", and a name without a dot is only cut at its bracket.
std::string XFAShortName(const std::string& fullName) {
    const size_t dot = fullName.rfind('.');
    std::string last = dot == std::string::npos ? fullName : fullName.substr(dot + 1);
    const size_t bracket = last.find('[');
    return bracket == std::string::npos ? last : last.substr(0, bracket);
}

std::string XFASetDataValue(const std::string& packet, const std::string& shortName, const std::string& value,
                            int target, bool isButton) {
    // Only a button's "Off" is rewritten, to "0"; any other button value and all text values go in
    // as given.
    const std::string text = isButton && value == "Off" ? "0" : value;
    return Rewrite(packet, "datasets", [&](pugi::xml_node root) {
        // With an empty name nothing is changed, but the packet is still parsed and serialised
        // again.
        if (shortName.empty()) return;
        int counter = 0;
        FindXFADataNode(root, shortName, text, counter, target);
    });
}

std::string XFASetTemplateAccess(const std::string& packet, const std::string& shortName, bool readOnly, int target) {
    return Rewrite(packet, "template", [&](pugi::xml_node root) {
        // Numbering starts afresh on every call, so the target counts from the start of this
        // packet.
        int counter = 0;
        SetXFATemplateAccess(root, shortName, readOnly ? "readOnly" : "open", counter, target);
    });
}

void XFAUpdateDatasets(TpfPDFObjectStore& store, TpfPDFDictObject* acroForm, const std::string& shortName,
                       const std::string& value, int dataPosition, bool isButton) {
    UpdatePacket(store, acroForm, "datasets", [&](const std::string& packet) {
        return XFASetDataValue(packet, shortName, value, dataPosition, isButton);
    });
}

void XFAUpdateTemplate(TpfPDFObjectStore& store, TpfPDFDictObject* acroForm, const std::string& shortName,
                       bool readOnly, int position) {
    UpdatePacket(store, acroForm, "template", [&](const std::string& packet) {
        return XFASetTemplateAccess(packet, shortName, readOnly, position);
    });
}
