/*
 * Writes a loaded PDF document out as a new file, and holds the save path built around that
 * writer. TpfPDFDocumentWriteSource copies what the document has into a TpfPDFWriteSource.
 * PDFSaveToFile feeds that source to a TpfPDFWriter, which writes through a buffered
 * TpfWriteOnlyFilter into a replacement file. The writer works in a fixed order: outline objects
 * are built, every written object is numbered, then the header, catalog (1), info (2), page tree
 * (3), the renumbered objects and the cross-reference table are emitted. Each object's offset is
 * recorded as it is written, and the table assumes the objects arrive in number order.
 */
#include "pdffill/PDFWriter.h"

#include "platform/FileWrite.h"
#include "platform/Process.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

const char* const kCRLF = "\r\n";
constexpr int kMaxDepth = 512;

// Left-pads with zeros to the given width and never truncates; for example 1234 at width 10 gives
// "0000001234".
std::string Padded(int64_t value, int width) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

std::string RefText(int32_t number) { return std::to_string(number) + " 0 R"; }

// True only when /Type is present and is the name /Page; a page dictionary's /Parent is rewritten
// to the single page tree.
bool IsPageDict(const TpfPDFDictObject& dict) {
    const TpfPDFObject* type = dict.Lookup("/Type");
    const auto* name = type ? type->As<TpfPDFNameObject>() : nullptr;
    return name && name->Value() == "/Page";
}

}  // namespace

// ---------------------------------------------------------------- write-only filter

TpfWriteOnlyFilter::TpfWriteOnlyFilter(TFileReplacement* file) : FFile(file) {
    // The filter keeps the pointer and does not own the file, so the file must outlive the filter.
    if (!file) throw EInvalidStream("Invalid Stream! Cannot create with null stream");
}

void TpfWriteOnlyFilter::Write(const std::string& bytes) {
    constexpr std::size_t kBuffer = 1 << 16;
    if (bytes.empty()) return;
    // Flushing before a write that would overflow keeps bytes in file order, since a large write
    // below goes straight to the file.
    if (FBuffer.size() + bytes.size() > kBuffer) Flush();
    // A write of 64 KiB or more bypasses the buffer; here the buffer is already empty, so nothing
    // is reordered.
    if (bytes.size() >= kBuffer) {
        if (!FFile->Write(bytes)) throw Exception(std::string("Error writing file (") + std::strerror(errno) + ")");
    } else {
        FBuffer += bytes;
    }
    // FSize counts buffered bytes too, so Size() is the logical file offset even before a flush.
    FSize += static_cast<int64_t>(bytes.size());
}

void TpfWriteOnlyFilter::Flush() {
    if (!FBuffer.empty() && !FFile->Write(FBuffer))
        throw Exception(std::string("Error writing file (") + std::strerror(errno) + ")");
    // The buffer is cleared only after a successful write; if the write throws, the buffer keeps
    // its data.
    FBuffer.clear();
}

// Always throws, whatever count is asked.
std::string TpfWriteOnlyFilter::Read(std::size_t) { throw EReadError("A write-only filter cannot read"); }

// ---------------------------------------------------------------- helpers

std::string PDFEscapeString(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() + 8);
    // Only the eight listed bytes are escaped, so the output can be up to twice the input length;
    // all other bytes, including non-ASCII, pass through unchanged.
    for (char c : bytes) {
        switch (c) {
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '(':
                out += "\\(";
                break;
            case ')':
                out += "\\)";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string PDFSaveFileName(const std::string& name) {
    // The extension test is case-insensitive: "Form.PDF" is kept, "form.txt" becomes
    // "form.txt.pdf", and "pdf" (three characters) becomes "pdf.pdf".
    if (name.size() >= 4) {
        std::string ext = name.substr(name.size() - 4);
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".pdf") return name;
    }
    return name + ".pdf";
}

void PDFSetNeedAppearances(TpfPDFObjectStore& store, TpfPDFObject* acroForm, int mode) {
    // Any mode other than 0 or 1 returns before the AcroForm is even resolved.
    if (mode != 0 && mode != 1) return;
    TpfPDFDictObject* dict = nullptr;
    try {
        dict = store.ResolveDictionary(acroForm);
    } catch (const EUnexpectedObjectError&) {
        return;
    }
    if (dict) dict->SetBoolean("/NeedAppearances", mode == 0);
}

// ---------------------------------------------------------------- writer

TpfPDFWriter::TpfPDFWriter(TpfPDFWriteSource& source) : FSource(source) {}

TpfPDFWriter::~TpfPDFWriter() = default;

// Status messages are dropped when the source has no OnStatusMessage handler.
void TpfPDFWriter::Status(const std::string& text) {
    if (FSource.OnStatusMessage) FSource.OnStatusMessage(text);
}

bool TpfPDFWriter::Skipped(const TpfPDFIndirectObject& object) const {
    // The input's cross-reference and object streams describe the old file only.
    const TpfPDFObject* value = object.Value();
    const auto* stream = value ? value->As<TpfPDFStreamObject>() : nullptr;
    // Only stream objects can be skipped; plain objects are never filtered out here.
    if (!stream) return false;
    const TpfPDFObject* type = stream->Dictionary().Lookup("/Type");
    const auto* name = type ? type->As<TpfPDFNameObject>() : nullptr;
    return name && (name->Value() == "/XRef" || name->Value() == "/ObjStm");
}

// Resets all per-save state first, so one writer can write more than once; FOut is valid only
// while this method runs.
void TpfPDFWriter::WriteDocument(TpfWriteOnlyFilter& out) {
    FOut = &out;
    FOffsets.clear();
    FOutputStore.Clear();
    FOutlinesRef.reset();
    // Every save stamps the producer entry of the information dictionary before it is written as
    // object 2.
    if (FSource.Info) FSource.Info->SetProducer(u"Quillmar Pagewright V2.5");
    // Numbers 1 to 3 are reserved for the catalog, info and page tree, so renumbering starts at 4.
    FCounter = 3;
    FEncryptor = nullptr;
    // An encryptor already held by the document is reused when it is a TpfPDFEncryption. Otherwise
    // a new one is made from the settings and stored back into the document's slot, so later saves
    // reuse it.
    if (FSource.Encryption && FSource.Encryption->Enabled() && FSource.Encryptor) {
        FEncryptor = dynamic_cast<TpfPDFEncryption*>(FSource.Encryptor->get());
        if (!FEncryptor) {
            auto encryptor = std::make_unique<TpfPDFEncryption>(*FSource.Encryption);
            FEncryptor = encryptor.get();
            *FSource.Encryptor = std::move(encryptor);
        }
    }

    Status("Building Outlines...");
    // Outlines must be built before numbering, because their objects go into FOutputStore and need
    // numbers of their own.
    WriteOutlines();

    Status("Building Objects...");
    if (FSource.Store) {
        for (int i = 0; i < FSource.Store->Count(); ++i) {
            TpfPDFIndirectObject* object = FSource.Store->GetAt(i);
            // Unused and skipped objects get 0. Numbers follow store order, the same order
            // WritePageTree writes in, so each recorded offset lines up with its object number.
            object->NewNumber = object->UseCount > 0 && !Skipped(*object) ? ++FCounter : 0;
        }
    }
    // Output-store objects (the outline root, then its items) are numbered after all input
    // objects.
    for (int i = 0; i < FOutputStore.Count(); ++i) FOutputStore.GetAt(i)->NewNumber = ++FCounter;

    WriteHeader();
    WriteCatalog();
    Status("Writing Cross-Reference Table");
    WriteXRefAndTrailer();
    FOut = nullptr;
}

void TpfPDFWriter::WriteOutlines() {
    // With no outlines, no outline items or no store, FOutlinesRef stays empty and the catalog
    // gets no /Outlines entry.
    if (!FSource.Outlines || FSource.Outlines->empty() || !FSource.Store) return;
    TpfPDFObjectStore& store = *FSource.Store;
    const int32_t doc = FSource.DocNumber;

    // An item whose destination is a page that was never loaded is left out with its children.
    auto keep = [&](const TpfPDFOutlineNode& node) {
        const TpfPDFObject* dest = node.Dict ? node.Dict->Lookup("/Dest") : nullptr;
        const auto* array = dest ? dest->As<TpfPDFArrayObject>() : nullptr;
        // An item without an array /Dest, or with an empty one, is always kept.
        if (!array || array->Count() == 0) return true;
        const TpfPDFObject* first = array->Get(0);
        if (const auto* ref = first->As<TpfPDFIndirectReference>()) {
            const TpfPDFIndirectObject* page = store.Find(ref);
            // An item is dropped only when its page reference resolves to an object with UseCount
            // 0; a reference the store cannot find keeps the item.
            return !(page && page->UseCount == 0);
        }
        if (!first->Is(otNull) && FSource.OnWarning)
            FSource.OnWarning("Expected Page Indirect Reference in Outline Destination!");
        return true;
    };

    auto ref = [doc](int32_t number) { return std::make_unique<TpfPDFIndirectReference>(doc, number, 0); };
    // The input's root number is reused when it has one, so references to it keep their identity
    // until renumbering.
    const int32_t rootNumber = FSource.OutlinesNumber > 0 ? FSource.OutlinesNumber : store.NextNumber();

    // Adds the kept items of one level (each before its children) and gives their numbers.
    std::function<std::vector<int32_t>(const std::vector<TpfPDFOutlineNode>&, int32_t, int)> build =
        [&](const std::vector<TpfPDFOutlineNode>& nodes, int32_t parent, int depth) {
            // The depth limit stops a cyclic or very deep outline from exhausting the stack.
            if (depth > kMaxDepth) throw EPDFFileCorruptedError("File is corrupted");
            std::vector<const TpfPDFOutlineNode*> kept;
            std::vector<int32_t> numbers;
            for (const auto& node : nodes)
                if (keep(node)) {
                    kept.push_back(&node);
                    // Every number on a level is chosen before any dictionary is built, so /Prev
                    // and /Next can point at siblings not yet added.
                    numbers.push_back(node.ObjNumber > 0 ? node.ObjNumber : store.NextNumber());
                }
            for (std::size_t i = 0; i < kept.size(); ++i) {
                const TpfPDFOutlineNode& node = *kept[i];
                auto dict = std::make_unique<TpfPDFDictObject>();
                if (node.Dict) {
                    for (const char* key : {"/Title", "/Dest", "/C", "/F", "/A"}) {
                        TpfPDFObject* value = node.Dict->Lookup(key);
                        // /C is resolved to its direct value, so the clone holds the colour itself
                        // and not a reference into the input.
                        if (value && std::string(key) == "/C") value = store.ResolveAny(value);
                        if (value) dict->AddObject(key, value->Clone());
                    }
                }
                // These references carry the old numbers; ReferenceBody maps them through
                // FOutputStore to the new numbers when writing.
                dict->AddObject("/Parent", ref(parent));
                if (i > 0) dict->AddObject("/Prev", ref(numbers[i - 1]));
                if (i + 1 < kept.size()) dict->AddObject("/Next", ref(numbers[i + 1]));
                auto* item =
                    FOutputStore.Add(std::make_unique<TpfPDFIndirectObject>(doc, numbers[i], 0, std::move(dict)));
                item->UseCount = 1;
                auto* itemDict = item->Value()->As<TpfPDFDictObject>();
                const std::vector<int32_t> children = build(node.Children, numbers[i], depth + 1);
                if (!children.empty()) {
                    itemDict->AddObject("/First", ref(children.front()));
                    itemDict->AddObject("/Last", ref(children.back()));
                }
                const auto count = static_cast<int32_t>(children.size());
                // Only directly kept children are counted; a closed item with 3 children gets
                // /Count -3, an open one gets 3.
                itemDict->AddInteger("/Count", node.Closed ? -count : count);
            }
            return numbers;
        };

    auto rootDict = std::make_unique<TpfPDFDictObject>();
    // The root is added first, so it gets the lowest number among the outline objects.
    auto* root = FOutputStore.Add(std::make_unique<TpfPDFIndirectObject>(doc, rootNumber, 0, std::move(rootDict)));
    root->UseCount = 1;
    const std::vector<int32_t> top = build(*FSource.Outlines, rootNumber, 0);
    auto* dict = root->Value()->As<TpfPDFDictObject>();
    if (!top.empty()) {
        dict->AddObject("/First", ref(top.front()));
        dict->AddObject("/Last", ref(top.back()));
    }
    dict->AddInteger("/Count", static_cast<int32_t>(top.size()));
    FOutlinesRef = ref(rootNumber);
}

// The header is a version line followed by a comment line of high bytes.
void TpfPDFWriter::WriteHeader() { FOut->Write(std::string("%PDF-1.4\r\n%\xE2\xE3\xCF\xD3\r\n")); }

// FOffsets[i] ends up holding object i+1's offset, which is correct only because callers write
// objects in ascending number order with none missing.
void TpfPDFWriter::WriteObject(int32_t number, const std::string& body) {
    std::string text;
    text.reserve(body.size() + 32);
    text += kCRLF;
    FOffsets.push_back(FOut->Size() + 2);  // where "n 0 obj" begins
    text += std::to_string(number);
    text += " 0 obj\r\n";
    text += body;
    text += "\r\nendobj\r\n";
    FOut->Write(text);
}

void TpfPDFWriter::ReferenceBody(std::string& out, const TpfObjectID& id) {
    const TpfPDFIndirectObject* target = FOutputStore.Find(id);
    if (!target && FSource.Store) target = FSource.Store->Find(id);
    // Targets that are unused, skipped or not found in either store are written as null, so no
    // reference can point at an object that is not in the file.
    if (target && target->NewNumber > 0)
        out += RefText(target->NewNumber);
    else
        out += "null";
}

void TpfPDFWriter::StringBody(std::string& out, const TpfPDFStringObject& s, int32_t objNumber) {
    // Encryption applies only when a positive object number is given; number 0 (encrypt
    // dictionary, trailer /ID) writes strings plainly.
    if (FEncryptor && objNumber > 0) {
        // Encryption works on the string's own bytes, whatever their encoding.
        std::string bytes = s.Bytes();
        FEncryptor->EncryptString(bytes, objNumber, 0);
        out += '<';
        // Encrypted strings are always written as hex, whatever form the input used.
        out += pdfcrypt::ToHex(bytes);
        out += '>';
    } else if (s.IsHex()) {
        out += s.Value();
    } else {
        out += '(';
        out += PDFEscapeString(s.Text());
        out += ')';
    }
}

void TpfPDFWriter::Body(std::string& out, const TpfPDFObject* object, int32_t objNumber, int depth) {
    // Nesting beyond kMaxDepth is treated as a corrupt file rather than recursing further.
    if (depth > kMaxDepth) throw EPDFFileCorruptedError("File is corrupted");
    if (!object) {
        out += "null";
        return;
    }
    switch (object->Kind()) {
        case otBoolean:
            out += object->As<TpfPDFBooleanObject>()->Value ? "true" : "false";
            break;
        case otInteger:
            out += std::to_string(object->As<TpfPDFIntegerObject>()->Value);
            break;
        case otInt64:
            out += std::to_string(object->As<TpfPDFInt64Object>()->Value);
            break;
        case otReal:
            out += PDFRealToText(object->As<TpfPDFRealObject>()->Value);
            break;
        case otString:
            StringBody(out, *object->As<TpfPDFStringObject>(), objNumber);
            break;
        case otName:
            out += object->As<TpfPDFNameObject>()->Value();
            break;
        case otArray: {
            const auto* array = object->As<TpfPDFArrayObject>();
            out += "[ ";
            for (int i = 0; i < array->Count(); ++i) {
                Body(out, array->Get(i), objNumber, depth + 1);
                out += ' ';
            }
            out += ']';
            break;
        }
        case otDictionary: {
            const auto* dict = object->As<TpfPDFDictObject>();
            const bool page = IsPageDict(*dict);
            out += "<<\r\n";
            for (int i = 0; i < dict->Count(); ++i) {
                // Pages keep every entry except /Parent, which is replaced below by a reference to
                // the single page tree.
                if (page && dict->KeyAt(i) == "/Parent") continue;
                out += dict->KeyAt(i);
                out += ' ';
                Body(out, dict->ValueAt(i), objNumber, depth + 1);
                out += kCRLF;
            }
            if (page) out += "/Parent 3 0 R\r\n";
            out += ">>";
            break;
        }
        case otStream: {
            const auto* stream = object->As<TpfPDFStreamObject>();
            std::string data = stream->Data();
            // Data is encrypted before /Length is written, so the length is the encrypted size.
            if (FEncryptor && objNumber > 0) FEncryptor->EncryptStream(data, objNumber, 0);
            // /Length always tells the size written, whatever the input claimed.
            const TpfPDFDictObject& dict = stream->Dictionary();
            out += "<<\r\n";
            bool length = false;
            for (int i = 0; i < dict.Count(); ++i) {
                out += dict.KeyAt(i);
                out += ' ';
                if (dict.KeyAt(i) == "/Length") {
                    if (length) {
                        // A repeated /Length key is removed again, together with its trailing
                        // space, so the dictionary keeps exactly one.
                        out.resize(out.size() - dict.KeyAt(i).size() - 1);
                        continue;
                    }
                    length = true;
                    out += std::to_string(data.size());
                } else {
                    Body(out, dict.ValueAt(i), objNumber, depth + 1);
                }
                out += kCRLF;
            }
            // A stream dictionary without /Length still gets one, with the size of the data
            // written.
            if (!length) out += "/Length " + std::to_string(data.size()) + kCRLF;
            out += ">>\r\nstream\r\n";
            out += data;
            out += "\r\nendstream";
            break;
        }
        case otNull:
            out += "null";
            break;
        case otIndirectReference:
            ReferenceBody(out, object->As<TpfPDFIndirectReference>()->ID());
            break;
        case otIndirectObject:
            ReferenceBody(out, object->As<TpfPDFIndirectObject>()->ID());
            break;
    }
}

void TpfPDFWriter::WriteCatalog() {
    // /Pages is always object 3, matching WritePageTree.
    std::string body = "<<\r\n/Type /Catalog\r\n/Pages 3 0 R\r\n";
    auto entry = [&](const char* key, const TpfPDFObject* value) {
        if (!value) return;
        body += key;
        body += ' ';
        // Catalog values are rendered under object number 1, so any strings they contain are
        // encrypted with key 1.
        Body(body, value, 1);
        body += kCRLF;
    };
    entry("/Metadata", FSource.Metadata);
    if (!FSource.PageMode.empty()) body += "/PageMode " + FSource.PageMode + kCRLF;
    if (!FSource.PageLayout.empty()) body += "/PageLayout " + FSource.PageLayout + kCRLF;
    entry("/Names", FSource.Names);
    entry("/Outlines", FOutlinesRef.get());
    if (FSource.ViewerPreferences) {
        std::string prefs;
        for (const char* key :
             {"/HideToolbar", "/HideMenubar", "/HideWindowUI", "/FitWindow", "/CenterWindow", "/DisplayDocTitle",
              "/NonFullScreenPageMode", "/Direction", "/ViewArea", "/ViewClip", "/PrintArea", "/PrintClip"}) {
            const TpfPDFObject* value = FSource.ViewerPreferences->Lookup(key);
            if (!value) continue;
            if (const auto* b = value->As<TpfPDFBooleanObject>()) {
                // Only true booleans and names are copied; false booleans and values of other
                // kinds are left out.
                if (b->Value) prefs += std::string(key) + " true\r\n";
            } else if (const auto* n = value->As<TpfPDFNameObject>()) {
                prefs += std::string(key) + " " + n->Value() + kCRLF;
            }
        }
        // The /ViewerPreferences entry is omitted entirely when no key qualifies.
        if (!prefs.empty()) body += "/ViewerPreferences <<\r\n" + prefs + ">>\r\n";
    }
    entry("/AcroForm", FSource.AcroForm);
    entry("/OpenAction", FSource.OpenAction);
    entry("/AA", FSource.AA);
    body += ">>";
    WriteObject(1, body);
    WriteInfo();
    WritePageTree();
}

void TpfPDFWriter::WriteInfo() {
    // The information dictionary is object 2: its strings are encrypted with that number.
    std::string body;
    if (FSource.Info)
        Body(body, &FSource.Info->Dictionary(), 2);
    else
        body = "<<\r\n>>";
    WriteObject(2, body);
}

void TpfPDFWriter::WritePageTree() {
    Status("Writing Pages");
    // /Count is the size of Pages, including entries that are written as null in /Kids.
    std::string body = "<<\r\n/Type /Pages\r\n/Count " + std::to_string(FSource.Pages.size()) + "\r\n/Kids [ ";
    for (const TpfPDFIndirectObject* page : FSource.Pages) {
        if (page && page->NewNumber > 0)
            body += RefText(page->NewNumber);
        else
            body += "null";
        body += ' ';
    }
    body += "]\r\n>>";
    WriteObject(3, body);

    const int inputCount = FSource.Store ? FSource.Store->Count() : 0;
    const int total = inputCount + FOutputStore.Count();
    int position = 0;
    auto writeStored = [&](TpfPDFIndirectObject* object) {
        // This is the same test that gave NewNumber, so the offsets written here match the
        // numbering from WriteDocument.
        if (object->NewNumber > 0 && (object->UseCount > 0)) {
            std::string text;
            Body(text, object->Value(), object->NewNumber);
            WriteObject(object->NewNumber, text);
        }
        ++position;
        if (FSource.Progress && total > 0)
            FSource.Progress->SetPosition(static_cast<int>(int64_t(position) * FSource.Progress->Max() / total));
    };
    for (int i = 0; i < inputCount; ++i) writeStored(FSource.Store->GetAt(i));
    for (int i = 0; i < FOutputStore.Count(); ++i) writeStored(FOutputStore.GetAt(i));
}

void TpfPDFWriter::WriteXRefAndTrailer() {
    int32_t encryptNumber = 0;
    if (FEncryptor) {
        // The encrypt dictionary takes the number after every other object and is written last, so
        // its offset is the final table entry.
        encryptNumber = ++FCounter;
        std::string body;
        auto dict = FEncryptor->BuildEncryptDictionary();
        Body(body, dict.get(), 0);  // the security dictionary itself is never encrypted
        WriteObject(encryptNumber, body);
    }
    // startxref is the offset of the "xref" keyword, taken after the encrypt object is written.
    const int64_t startXRef = FOut->Size();
    const std::size_t count = FOffsets.size();
    // Entry 0 is the free-list head; /Size is the count of written objects plus one.
    std::string text = "xref\r\n0 " + std::to_string(count + 1) + "\r\n0000000000 65535 f\r\n";
    text.reserve(text.size() + count * 20 + 256);
    // Each entry is exactly 20 bytes, 10 digits followed by " 00000 n" and CRLF, which is why 20
    // bytes per entry are reserved.
    for (int64_t offset : FOffsets) text += Padded(offset, 10) + " 00000 n\r\n";
    text += "trailer\r\n<<\r\n/Size " + std::to_string(count + 1) + "\r\n/Root 1 0 R\r\n/Info 2 0 R\r\n";
    if (FEncryptor) {
        text += "/ID ";
        // When encrypting, the /ID comes from the encryptor and the input's /ID is not written.
        auto ids = FEncryptor->BuildIDArray();
        Body(text, ids.get(), 0);
        text += kCRLF;
        text += "/Encrypt " + RefText(encryptNumber) + kCRLF;
    } else if (FSource.ID) {
        text += "/ID ";
        Body(text, FSource.ID, 0);
        text += kCRLF;
    }
    text += ">>\r\nstartxref\r\n" + std::to_string(startXRef) + "\r\n%%EOF\r\n";
    FOut->Write(text);
}

// ---------------------------------------------------------------- save

std::string PDFSaveToFile(TpfPDFWriteSource& source, const std::string& name, int needAppearancesMode) {
    const std::string fileName = PDFSaveFileName(name);
    // The /NeedAppearances change is made in the loaded document's objects before writing, so it
    // also stays in the document after the save.
    if (source.Store) PDFSetNeedAppearances(*source.Store, source.AcroForm, needAppearancesMode);
    if (source.OnStatusMessage) source.OnStatusMessage("Saving File " + fileName);

    // Written beside the target and renamed over it once complete, with the mode and group
    // the suite gives every file it makes or replaces; until then the old file stands.
    TFileReplacement replacement(fileName);
    // errno is read straight after the failing call, so the message reflects that failure.
    if (!replacement.IsOpen()) throw Exception("Cannot create file " + fileName + " (" + std::strerror(errno) + ")");
    TpfWriteOnlyFilter out(&replacement);
    TpfPDFWriter writer(source);
    writer.WriteDocument(out);
    // Flush must come before Close, or up to 64 KiB of buffered output would be lost.
    out.Flush();
    if (!replacement.Close()) throw Exception("Cannot create file " + fileName + " (" + std::strerror(errno) + ")");
    // The check runs on the closed, complete temporary file, before Commit moves it onto the
    // target.
    if (source.CheckWritten) source.CheckWritten(replacement.TempPath());
    if (!replacement.Commit()) throw Exception("Cannot create file " + fileName + " (" + std::strerror(errno) + ")");
    if (source.OnStatusMessage) source.OnStatusMessage("Save Complete");
    return fileName;
}

// ---------------------------------------------------------------- document

namespace {

void CopyOutlines(const TpfPDFOutline& parent, std::vector<TpfPDFOutlineNode>& into, int depth) {
    // This shares the document's depth limit, which guards against cyclic or very deep outline
    // trees.
    if (depth > TpfCustomPDFDocument::MaxTreeDepth) throw EPDFFileCorruptedError("File is corrupted");
    for (const auto& child : parent.Children) {
        TpfPDFOutlineNode node;
        node.Dict = child->Dict();
        node.ObjNumber = child->ObjNumber;
        node.Closed = child->IsClosed;
        CopyOutlines(*child, node.Children, depth + 1);
        // Nodes point at the live outline dictionaries and do not copy them, so the document must
        // outlive the write source.
        into.push_back(std::move(node));
    }
}

}  // namespace

TpfPDFDocumentWriteSource::TpfPDFDocumentWriteSource(TpfCustomPDFDocument& document) : Progress(document) {
    TpfPDFWriteSource& s = Source;
    TpfPDFCatalog& catalog = document.Catalog();
    s.DocNumber = document.DocNumber();
    s.Store = &document.Store();
    s.Pages = document.Pages();
    s.Metadata = catalog.Metadata.get();
    // The bound check keeps out-of-range enum values from indexing past the name table.
    if (document.PageMode != pmNone && document.PageMode < 5) s.PageMode = kPageModeNames[document.PageMode];
    if (document.PageLayout != plNone && document.PageLayout < 5) s.PageLayout = kPageLayoutNames[document.PageLayout];
    s.Names = catalog.Names.get();
    s.ViewerPreferences = catalog.ViewerPreferences.get();
    s.AcroForm = catalog.AcroForm.get();
    s.OpenAction = catalog.OpenAction.get();
    s.AA = catalog.AA.get();
    if (const TpfPDFOutline* root = document.Outlines()) {
        CopyOutlines(*root, Outlines, 0);
        s.OutlinesNumber = root->ObjNumber;
        s.Outlines = &Outlines;
    }
    s.ID = document.Trailer().ID.get();
    s.Info = &document.Info();
    s.Encryption = &document.Encryption();
    s.Encryptor = &document.Encryptor();
    // The handlers capture the document by reference and are valid only while it lives; SaveToFile
    // keeps the view local to one save.
    s.OnStatusMessage = [&document](const std::string& text) { document.StatusMessage(text); };
    s.OnWarning = [&document](const std::string& text) { document.Warning(text); };
    s.Progress = &Progress;
    if (document.OnCheckWritten)
        s.CheckWritten = [&document](const std::string& written) { document.OnCheckWritten(document, written); };
}

void TpfCustomPDFDocument::SetNeedAppearances(int mode) {
    PDFSetNeedAppearances(Store(), Catalog().AcroForm.get(), mode);
}

void TpfCustomPDFDocument::SaveToFile(const std::string& fileName, int needAppearancesMode) {
    // No settings dialog exists in this system: ShowSetupDialog has nothing to show.
    TpfPDFDocumentWriteSource view(*this);
    const std::string written = PDFSaveToFile(view.Source, fileName, needAppearancesMode);
    // The returned name is opened, which includes any ".pdf" added by PDFSaveFileName.
    if (OpenAfterSave) OpenDocument(written);
}
