/*
 * Loads a PDF file for filling. It reads the cross-reference data (classic tables, cross-reference
 * streams or both), following /Prev chains and falling back to a scan of object headers when
 * entries are damaged. It then reads the object streams and, from the catalog, the information
 * dictionary, page tree, destinations, annotations, form, actions, name tree and outlines. Objects
 * are read by number into FStore under this document's number; each newly stored object is queued
 * on FPending, and DrainPending walks it to load what it refers to. UseCount marks what is
 * written: zero for the catalog, page tree nodes and outline items, which the writer rebuilds.
 * LoadFromBytes runs ReadStructure and then ReadDocument, with decryption set up between them for
 * encrypted files, and the reader and file bytes are released once the catalog has been read.
 */
#include "pdffill/PDFDocument.h"

#include "pdffill/PDFFilters.h"
#include "pdffill/PDFSecurity.h"
#include "platform/AgencyFiles.h"
#include "platform/PathText.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <mutex>
#include <sstream>

// Indexed by the position ReadCatalog finds a name at. That position is cast to TpfPageMode and
// TpfPageLayout, so the order must match those enumerations, and index 0 is what a missing or
// unknown name gives.
const char* const kPageModeNames[5] = {"/UseNone", "/UseOutlines", "/UseThumbs", "/FullScreen", "/UseAttachments"};
const char* const kPageLayoutNames[5] = {"/None", "/SinglePage", "/OneColumn", "/TwoColumnLeft", "/TwoColumnRight"};

namespace {

// Ties references and stored objects to one document; shared by every document of the process.
std::mutex gDocumentCounterLock;
// Starts at 100 and is incremented before use, so the first document gets 101. Each Initialise
// draws a fresh number, so a reloaded document never meets the IDs of its previous file.
int32_t gDocumentCounter = 100;

int32_t NextDocumentNumber() {
    std::lock_guard<std::mutex> lock(gDocumentCounterLock);
    return ++gDocumentCounter;
}

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// A direct integer value (32 or 64 bits), or false.
bool DirectInteger(const TpfPDFObject* o, int64_t* value) {
    // Only integer objects held directly count. A reference to an integer gives false, so callers
    // that accept references resolve them first, as lengthOf in ReadIndirectObject does.
    if (!o) return false;
    if (auto i = o->As<TpfPDFIntegerObject>()) {
        *value = i->Value;
        return true;
    }
    if (auto i = o->As<TpfPDFInt64Object>()) {
        *value = i->Value;
        return true;
    }
    return false;
}

// Gives the name's stored text when o is a name object, and null for null or any other kind, which
// callers read as "no such name".
const std::string* NameValue(const TpfPDFObject* o) {
    auto n = o ? o->As<TpfPDFNameObject>() : nullptr;
    return n ? &n->Value() : nullptr;
}

// Clears the flag and the pending list whatever happens while the work list drains.
class DrainGuard {
public:
    // Sets the flag on entry. While it is set, a nested DrainPending returns at once and the outer
    // loop picks up whatever the nested work pushed.
    DrainGuard(bool& flag, std::vector<TpfPDFIndirectObject*>& pending) : FFlag(flag), FPending(pending) {
        FFlag = true;
    }
    // Runs on exceptions as well, so a failed walk neither leaves draining marked as busy nor
    // leaves half-processed objects queued for the next call.
    ~DrainGuard() {
        FFlag = false;
        FPending.clear();
    }
    DrainGuard(const DrainGuard&) = delete;
    DrainGuard& operator=(const DrainGuard&) = delete;

private:
    bool& FFlag;
    std::vector<TpfPDFIndirectObject*>& FPending;
};

}  // namespace

// ---- viewer preferences and information record ----

bool TpfPDFViewerPreferences::Get(const std::string& key) const {
    // True only when the key holds a direct boolean true; a missing dictionary, a missing key, a
    // reference or false all read as false.
    if (!FCatalog.ViewerPreferences) return false;
    auto b = FCatalog.ViewerPreferences->Lookup(key);
    return b && b->As<TpfPDFBooleanObject>() && b->As<TpfPDFBooleanObject>()->Value;
}

void TpfPDFViewerPreferences::Set(const std::string& key, bool value) {
    if (!FCatalog.ViewerPreferences) FCatalog.ViewerPreferences = std::make_unique<TpfPDFDictObject>();
    // False is stored as the key's absence, which Get reads the same way, and the dictionary keeps
    // only the keys that are set.
    if (value) {
        FCatalog.ViewerPreferences->SetBoolean(key, true);
    } else {
        FCatalog.ViewerPreferences->Remove(key);
    }
}

void TpfPDFInfo::SetDictionary(std::unique_ptr<TpfPDFDictObject> dict) {
    // Keeps FDict non-null after every call, which the getters below rely on when they call
    // FDict->Lookup without a check.
    FDict = dict ? std::move(dict) : std::make_unique<TpfPDFDictObject>();
}

std::u16string TpfPDFInfo::GetWide(const std::string& key) const {
    auto s = FDict->Lookup(key) ? FDict->Lookup(key)->As<TpfPDFStringObject>() : nullptr;
    if (!s) return std::u16string();
    std::string bytes = s->Bytes();
    // A leading FE FF byte pair marks UTF-16 big-endian text. Each following byte pair forms one
    // unit, high byte first, and an odd last byte is dropped; for example FE FF 00 48 00 69 gives
    // u"Hi".
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
        std::u16string out;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            out.push_back(static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                                static_cast<unsigned char>(bytes[i + 1])));
        return out;
    }
    // Text without the marker is converted by PDFBytesToWide.
    return PDFBytesToWide(bytes);
}

// Returns the raw string bytes without decoding, or an empty string when the key is missing or
// holds no string object.
std::string TpfPDFInfo::GetText(const std::string& key) const {
    auto s = FDict->Lookup(key) ? FDict->Lookup(key)->As<TpfPDFStringObject>() : nullptr;
    return s ? s->Bytes() : std::string();
}

void TpfPDFInfo::SetWide(const std::string& key, const std::u16string& value) {
    // Always written as UTF-16 big-endian behind the FE FF marker, so GetWide reads it back. Each
    // unit becomes two bytes, high byte first, and an empty value leaves just the two marker
    // bytes.
    std::string bytes = "\xFE\xFF";
    for (char16_t c : value) {
        bytes.push_back(static_cast<char>(c >> 8));
        bytes.push_back(static_cast<char>(c & 0xFF));
    }
    FDict->Set(key, TpfPDFStringObject::Literal(bytes));
}

void TpfPDFInfo::SetText(const std::string& key, const std::string& value) {
    FDict->Set(key, TpfPDFStringObject::Literal(value));
}

// ---- life cycle ----

TpfCustomPDFDocument::TpfCustomPDFDocument() { TpfCustomPDFDocument::Initialise(); }

TpfCustomPDFDocument::~TpfCustomPDFDocument() = default;

// Puts the document in its empty state: a new document number, encryption level el40bit, pvPDF14,
// pmNone and plNone. Reset calls it after FreeLoaded, which drops FEncryption, so the encryption
// settings are always recreated here.
void TpfCustomPDFDocument::Initialise() {
    FDocNumber = NextDocumentNumber();
    FObjectCounter = 3;
    FIsLoaded = false;
    FIsEncrypted = false;
    FIsOwner = true;
    FDocumentRead = false;
    FObjectStreamsRead = false;
    FTrailer = TpfPDFTrailer();
    FCatalog.ViewerPreferences = std::make_unique<TpfPDFDictObject>();
    FInfo.SetDictionary(nullptr);
    FEncryption = std::make_unique<TpfPDFEncryptionSettings>();
    FEncryption->SetLevel(el40bit);
    PDFVersion = pvPDF14;
    PageMode = pmNone;
    PageLayout = plNone;
}

// Drops everything a load produced: the reader, the file bytes, every stored and transient object,
// the cross-reference data and the catalog values. It leaves the file names, the document number
// and the flags that Initialise sets.
void TpfCustomPDFDocument::FreeLoaded() {
    FReader.reset();
    FBytes.reset();
    FPending.clear();
    FObjStmObjects.clear();
    FPages.clear();
    FStore.Clear();
    FTransient.clear();
    FOutlines.reset();
    FNamedDests.clear();
    FNamedDestsSorted = true;
    FTrailer = TpfPDFTrailer();
    FTrailerIDRaw.reset();
    FCatalog = TpfPDFCatalog();
    FInfo.SetDictionary(nullptr);
    FEncryption.reset();
    FEncryptor.reset();
    FDecryptor.reset();
    FXRef.clear();
    FXRefStm.clear();
    FXRefCount = 0;
    FXRefStmCount = 0;
    FXRefOffsetsRead.clear();
    FXRefFree.clear();
    FTrailerSize = 0;
    FXRefDamaged = false;
    FHeadersScanned = false;
    FScannedOffsets.clear();
    FPageTreeSeen.clear();
    FNameTreeSeen.clear();
    FReadDepth = 0;
}

// FreeLoaded must come first, so that Initialise then draws a new document number and fresh
// settings for the next file.
void TpfCustomPDFDocument::Reset() {
    FreeLoaded();
    Initialise();
}

// An empty name is only recorded. Any other name is loaded at once, which throws EFileNotFound
// when the file is missing.
void TpfCustomPDFDocument::SetFilename(const std::string& name) {
    FFilename = name;
    if (!name.empty()) LoadFromFile(name);
}

// ---- loading ----

bool TpfCustomPDFDocument::LoadFromFile(const std::string& fileName) {
    if (FIsLoaded) Reset();
    // A name without an extension gets ".pdf": "form" is looked for as "form.pdf", while
    // "form.txt" is used unchanged.
    FWorkFileName = !PathExtension(fileName).empty() ? fileName : fileName + ".pdf";
    if (!FileExists(FWorkFileName)) throw EFileNotFound(FWorkFileName + " " + "File Not Found");
    // An FFilename set beforehand is kept; only an empty one takes the name actually opened.
    if (FFilename.empty()) FFilename = FWorkFileName;
    // No size limit of its own: what is decoded from the file is budgeted by its size.
    std::string content;
    if (!SafeReadFile(FWorkFileName, &content, std::numeric_limits<std::uint64_t>::max(), nullptr))
        throw EFileNotFound(FWorkFileName + " " + "File Not Found");
    return LoadFromBytes(std::move(content), FWorkFileName);
}

bool TpfCustomPDFDocument::LoadFromBytes(std::string bytes, const std::string& name) {
    // What a failed load left behind goes too, so that two files never mix.
    if (FIsLoaded || FStore.Count() > 0 || !FXRef.empty() || !FXRefStm.empty()) Reset();
    if (!name.empty()) FWorkFileName = name;
    // Shared, so that the stream reader created in ReadStructure holds the same bytes.
    FBytes = std::make_shared<const std::string>(std::move(bytes));
    // The decode budget is reset to the file's size in bytes. The scope keeps it in force while
    // the structure is read and, for unencrypted files, the document as well.
    FStore.DecodeBudget().Reset(FBytes->size());
    TpfDecodeBudgetScope budget(FStore.DecodeBudget());
    ReadStructure();
    if (!FIsEncrypted) {
        ReadDocument();
    } else if (OnPassword) {
        // tries counts the attempts already made, starting at 0, so the callback can give up after
        // some. The loop ends only when the callback declines or a password is accepted.
        for (int tries = 0;; ++tries) {
            std::string password;
            bool continueTrying = false;
            OnPassword(*this, password, continueTrying, tries);
            // Declining clears the whole document, so the function returns false.
            if (!continueTrying) {
                Reset();
                break;
            }
            if (OpenWithPassword(password)) break;
        }
    } else {
        // Without a callback only the empty password is tried. If it is refused, the structure
        // stays loaded (FIsLoaded is true, so true is returned), and OpenWithPassword can be
        // called later with another password.
        OpenWithPassword(std::string());
    }
    // True also for an encrypted file whose password has not yet been accepted; whether the
    // document was read is kept in FDocumentRead.
    return FIsLoaded;
}

bool TpfCustomPDFDocument::OpenWithPassword(const std::string& password) {
    // Without a loaded structure and reader nothing can be opened, so the current read state is
    // returned. A document already read needs no password.
    if (!FIsLoaded || !FReader) return FDocumentRead;
    if (FDocumentRead) return true;
    TpfDecodeBudgetScope budget(FStore.DecodeBudget());
    if (FIsEncrypted) {
        if (!InitDecryption(password)) return false;
        // Must follow InitDecryption: object stream data is read only with the decryptor installed
        // on the reader.
        ReadObjectStreams();
    }
    ReadDocument();
    return true;
}

bool TpfCustomPDFDocument::InitDecryption(const std::string& password) {
    // The Encrypt entry was resolved in ReadStructure, so anything but a dictionary here means a
    // corrupt file.
    auto* encrypt = FTrailer.Encrypt ? FTrailer.Encrypt->As<TpfPDFDictObject>() : nullptr;
    if (!encrypt) throw EPDFFileCorruptedError(pdfmsg::FileCorrupted);
    bool accepted = false;
    std::unique_ptr<TpfPDFDecrypt> decrypt =
        PDFInitDecryption(*encrypt, FTrailer.ID.get(), *FEncryption, password, &accepted);
    // The decryptor is installed on the reader and kept whether or not the password was accepted.
    // Only the return value tells the caller which happened, and FIsOwner follows the decryptor.
    FIsOwner = decrypt->IsOwner();
    FReader->SetDecryptor(decrypt.get());
    FDecryptor = std::move(decrypt);
    return accepted;
}

void TpfCustomPDFDocument::ReadStructure() {
    // The reader gets FDocNumber, the number under which this document stores every object.
    FReader = std::make_unique<TpfPDFStreamReader>(FBytes, FDocNumber);
    try {
        PDFVersion = FReader->ReadHeader();
        int64_t offset = FReader->FindStartXRef();
        // startxref must point strictly inside the file; 0, a negative offset or one at or past
        // the end is corrupt.
        if (offset <= 0 || offset >= FReader->Size()) throw EPDFFileCorruptedError(pdfmsg::FileCorrupted);
        FReader->Seek(offset);
        FReader->SkipWhiteSpace();
        // The keyword "xref" starts a classic table. A digit starts "N G obj", the header of a
        // cross-reference stream.
        if (FReader->PeekBytes(4) == "xref") {
            ReadXRefTables(offset);
        } else if (IsDigit(FReader->PeekByte())) {
            ReadXRefStreams(offset);
        } else {
            throw EPDFFileCorruptedError(pdfmsg::FileCorrupted);
        }
        // A reference is resolved to a dictionary copy now, while the reader is still available.
        // An Encrypt entry that resolves to null leaves the file unencrypted.
        if (FTrailer.Encrypt && !FTrailer.Encrypt->Is(otNull)) {
            FTrailer.Encrypt = ResolveDeep(FTrailer.Encrypt.get(), 0);
            FIsEncrypted = FTrailer.Encrypt && !FTrailer.Encrypt->Is(otNull);
        }
        // Object streams of an encrypted file are read once their decryption is set up.
        if (!FIsEncrypted) ReadObjectStreams();
    } catch (...) {
        // The reader is dropped, so FIsLoaded stays false and a later load starts clean; the
        // exception still reaches the caller.
        FReader.reset();
        throw;
    }
    FIsLoaded = true;
}

// Each value is taken from the first trailer that has it. The newest trailer is read before its
// /Prev chain, so the newest file revision wins. A /Size beyond MaxObjectNumber is held as
// MaxObjectNumber.
void TpfCustomPDFDocument::TakeTrailerValues(const TpfPDFDictObject& trailer) {
    if (FTrailer.Root < 0) {
        if (auto r = trailer.Lookup("/Root") ? trailer.Lookup("/Root")->As<TpfPDFIndirectReference>() : nullptr)
            FTrailer.Root = r->ObjNumber;
    }
    if (FTrailerSize == 0) {
        int64_t size = 0;
        if (DirectInteger(trailer.Lookup("/Size"), &size) && size > 0)
            FTrailerSize = std::min<int64_t>(size, MaxObjectNumber);
    }
    if (!FTrailerIDRaw && trailer.Lookup("/ID")) FTrailerIDRaw = trailer.Lookup("/ID")->Clone();
    if (!FTrailer.Encrypt && trailer.Lookup("/Encrypt")) FTrailer.Encrypt = trailer.Lookup("/Encrypt")->Clone();
    if (!FTrailer.Info) {
        if (auto r = trailer.Lookup("/Info") ? trailer.Lookup("/Info")->As<TpfPDFIndirectReference>() : nullptr)
            FTrailer.Info = std::make_unique<TpfPDFIndirectReference>(r->DocNumber, r->ObjNumber, r->Generation);
    }
}

void TpfCustomPDFDocument::ReadXRefTables(int64_t offset) {
    ReadXRefSection(offset, 0);
    FinishXRefChain();
}

void TpfCustomPDFDocument::ReadXRefStreams(int64_t offset) {
    StatusMessage("Reading Cross-Reference Stream Table");
    ReadXRefStream(offset, 0);
    FinishXRefChain();
}

void TpfCustomPDFDocument::FinishXRefChain() {
    // /ID may be a direct array or a reference. A reference is resolved to an array copy, and
    // anything else leaves FTrailer.ID empty.
    if (FTrailerIDRaw) {
        if (FTrailerIDRaw->Is(otArray)) {
            FTrailer.ID.reset(static_cast<TpfPDFArrayObject*>(FTrailerIDRaw->Clone().release()));
        } else if (auto resolved = ResolveDeep(FTrailerIDRaw.get(), 0); resolved && resolved->Is(otArray)) {
            FTrailer.ID.reset(static_cast<TpfPDFArrayObject*>(resolved.release()));
        }
    }
    // Numbers of new objects must not meet numbers of either list, nor of objects whose
    // entries were unreadable (found by their headers instead).
    FStore.SetNextNumber(std::max({FXRefCount, FXRefStmCount, static_cast<int32_t>(FTrailerSize)}));
    // When entries were damaged, the whole file is scanned once for object headers, which may
    // raise the next number again. Without damage: table entries up to 12, stream entries up to 19
    // and /Size 18 give counts 13, 20 and 18, so SetNextNumber receives 20.
    if (FXRefDamaged) ScanObjectHeaders();
}

// Follows a /Prev offset to whichever kind of section it points at. An offset outside the file, or
// one pointing at anything else, is ignored rather than treated as corrupt.
void TpfCustomPDFDocument::FollowPrev(int64_t offset, int depth) {
    if (offset <= 0 || offset >= FReader->Size()) return;
    FReader->Seek(offset);
    FReader->SkipWhiteSpace();
    if (FReader->PeekBytes(4) == "xref") {
        ReadXRefSection(offset, depth);
    } else if (IsDigit(FReader->PeekByte())) {
        ReadXRefStream(offset, depth);
    }
}

void TpfCustomPDFDocument::ReadXRefSection(int64_t offset, int depth) {
    // depth counts /Prev and /XRefStm steps, so an over-long chain throws instead of recursing
    // without bound.
    if (depth > MaxTreeDepth) throw ECrossReferenceError("Cross-reference chain too long");
    // FXRefOffsetsRead is shared with ReadXRefStream, so an offset reached through both /Prev and
    // /XRefStm is also read only once.
    if (!FXRefOffsetsRead.insert(offset).second) return;  // a /Prev cycle ends here
    StatusMessage("Reading Cross-Reference Table");
    FReader->Seek(offset);
    // The trailer is taken before /Prev is followed, which lets TakeTrailerValues keep the newest
    // values.
    std::unique_ptr<TpfPDFDictObject> trailer = FReader->ReadTrailer();
    TakeTrailerValues(*trailer);

    // Older sections first, so that this section's entries override theirs.
    int64_t prev = 0;
    if (DirectInteger(trailer->Lookup("/Prev"), &prev)) FollowPrev(prev, depth + 1);
    int64_t xrefStm = 0;
    // A hybrid file's /XRefStm stream is read after the /Prev chain and before this table's own
    // entries. Its entries therefore override older ones and are overridden by this table's.
    if (DirectInteger(trailer->Lookup("/XRefStm"), &xrefStm) && xrefStm > 0 && xrefStm < FReader->Size())
        ReadXRefStream(xrefStm, depth + 1);

    const std::string& d = *FBytes;
    const size_t n = d.size();
    // p walks the file bytes directly from the section's offset, without the reader.
    size_t p = static_cast<size_t>(offset);
    auto readNumber = [&](int64_t* value) {
        size_t digits = 0;
        int64_t v = 0;
        // At most 18 digits are read, so v stays below 10^18 and cannot overflow int64.
        while (p < n && IsDigit(static_cast<unsigned char>(d[p])) && digits < 18) {
            v = v * 10 + (d[p] - '0');
            ++p;
            ++digits;
        }
        *value = v;
        return digits > 0;
    };
    auto skipBlanks = [&] {
        while (p < n && (d[p] == ' ' || d[p] == '\t')) ++p;
    };
    auto skipWhite = [&] {
        while (p < n && TpfPDFStreamReader::IsWhiteSpace(static_cast<unsigned char>(d[p]))) ++p;
    };

    while (p < n && !IsDigit(static_cast<unsigned char>(d[p]))) ++p;
    // Each pass reads one subsection header "first count", such as "0 6" for objects 0 to 5, then
    // its entries. A missing number or a count of 0 ends the table.
    for (;;) {
        int64_t first = 0, count = 0;
        if (!readNumber(&first)) break;
        skipBlanks();
        if (!readNumber(&count) || count == 0) break;
        skipWhite();
        p = ReadXRefEntries(p, first, count);
        skipWhite();
        // The trailer keyword is the normal end of the table.
        if (p + 7 <= n && d.compare(p, 7, "trailer") == 0) break;
        if (p >= n || !IsDigit(static_cast<unsigned char>(d[p]))) {
            FXRefDamaged = true;  // neither another subsection nor the trailer follows
            break;
        }
    }
}

namespace {

// One entry's first 18 bytes, "oooooooooo ggggg t", read strictly; false when any byte is off.
bool ParseXRefEntry(const char* e, int64_t* offset, int64_t* generation, char* type) {
    // The field widths are fixed: ten offset digits, a space, five generation digits, a space, and
    // n or f. "0000000017 00000 n" gives offset 17, generation 0 and type 'n'; the two end-of-line
    // bytes are not checked.
    int64_t o = 0, g = 0;
    for (int i = 0; i < 10; ++i) {
        if (!IsDigit(static_cast<unsigned char>(e[i]))) return false;
        o = o * 10 + (e[i] - '0');
    }
    if (e[10] != ' ') return false;
    for (int i = 11; i < 16; ++i) {
        if (!IsDigit(static_cast<unsigned char>(e[i]))) return false;
        g = g * 10 + (e[i] - '0');
    }
    if (e[16] != ' ' || (e[17] != 'n' && e[17] != 'f')) return false;
    *offset = o;
    *generation = g;
    *type = e[17];
    return true;
}

}  // namespace

// Returns the position just after the entries read, never beyond the end of the data.
size_t TpfCustomPDFDocument::ReadXRefEntries(size_t p, int64_t first, int64_t count) {
    const std::string& d = *FBytes;
    const size_t n = d.size();
    // Entries have a fixed length: 20 bytes by the standard, 19 or 21 from some writers (one
    // or three bytes of line end). The length that reads the most of the first entries holds
    // for the subsection, so a damaged byte spoils its own entry and never the ones after it.
    auto validAt = [&](size_t at) {
        int64_t o = 0, g = 0;
        char t = 0;
        return at + 18 <= n && ParseXRefEntry(d.data() + at, &o, &g, &t);
    };
    // 20 stays the choice unless another candidate reads strictly more of the probed entries, so a
    // tie keeps the earlier candidate.
    size_t length = 20;
    int best = -1;
    // For example, entries ending in a single "\n" are 19 bytes apart. Probing at 20-byte steps
    // starts entry 1 one byte late, so that entry fails, while 19 reads all eight and is chosen.
    const int64_t probe = std::min<int64_t>(count, 8);
    for (size_t candidate : {size_t{20}, size_t{19}, size_t{21}}) {
        int valid = 0;
        for (int64_t i = 0; i < probe; ++i)
            if (validAt(p + static_cast<size_t>(i) * candidate)) ++valid;
        if (valid > best) {
            best = valid;
            length = candidate;
        }
    }
    int64_t i = 0;
    for (; i < count; ++i) {
        const size_t at = p + static_cast<size_t>(i) * length;
        if (at + 18 > n) break;
        // A line that starts the trailer or another subsection ends a table shorter than its count.
        if (d.compare(at, 7, "trailer") == 0) break;
        const int64_t objNumber = first + i;
        int64_t entryOffset = 0, generation = 0;
        char type = 0;
        if (!ParseXRefEntry(d.data() + at, &entryOffset, &generation, &type)) {
            FXRefDamaged = true;  // this object is looked for by its header instead
            continue;
        }
        // A number outside 0..MaxObjectNumber is skipped after its entry is parsed, so the rest of
        // the subsection keeps its positions.
        if (objNumber < 0 || objNumber > MaxObjectNumber) continue;
        const auto number = static_cast<int32_t>(objNumber);
        if (type == 'f') {
            // A free entry is recorded only for a number with no in-use entry read so far, and a
            // later in-use entry clears it. ReadObjectAt uses FXRefFree to avoid searching for
            // such numbers by header.
            if (FXRef.find(number) == FXRef.end()) FXRefFree.insert(number);
            continue;
        }
        TpfXRefItem item;
        item.Offset = entryOffset;
        item.ObjNumber = number;
        item.Type = type;
        // Only the low 16 bits of the generation are kept, so values above 65535 wrap.
        item.Generation = static_cast<uint16_t>(generation & 0xFFFF);
        FXRef[number] = item;
        FXRefFree.erase(number);
        // FXRefCount ends as one more than the highest in-use number, e.g. 13 when object 12 is
        // the highest.
        FXRefCount = std::max(FXRefCount, number + 1);
    }
    if (i < count) {
        FXRefDamaged = true;  // the table ends before its count: the rest is looked for by header
        return std::min(n, p + static_cast<size_t>(i) * length);
    }
    return std::min(n, p + static_cast<size_t>(count) * length);
}

// Reads one cross-reference stream. It decodes the data, takes the dictionary's trailer values and
// reads the /Prev chain, then stores its own entries, so they override older ones.
void TpfCustomPDFDocument::ReadXRefStream(int64_t offset, int depth) {
    if (depth > MaxTreeDepth) throw ECrossReferenceError("Cross-reference chain too long");
    if (!FXRefOffsetsRead.insert(offset).second) return;
    FReader->Seek(offset);
    // ReadIndirectObject also reads the stream's data. The object must be an indirect stream, or
    // the file is corrupt.
    TpfPDFObjectPtr object = ReadIndirectObject();
    auto* indirect = object ? object->As<TpfPDFIndirectObject>() : nullptr;
    auto* stream = indirect && indirect->Value() ? indirect->Value()->As<TpfPDFStreamObject>() : nullptr;
    if (!stream) throw EPDFFileCorruptedError(pdfmsg::FileCorrupted);
    TpfPDFDictObject& dict = stream->Dictionary();

    std::string data = stream->Data();
    if (TpfPDFObject* filter = dict.Lookup("/Filter")) {
        std::vector<TpfDecodeFilter> kinds = FilterKindsOf(filter);
        // Filters are applied only when none of them is DCTDecode; otherwise the raw data is read
        // as entries.
        if (std::find(kinds.begin(), kinds.end(), ftDCTDecode) == kinds.end())
            data = DecodeStreamWithFilters(data, kinds);
    }
    TpfPDFObject* parmsValue = dict.Lookup("/DecodeParms");
    if (auto* list = parmsValue ? parmsValue->As<TpfPDFArrayObject>() : nullptr) {
        parmsValue = nullptr;  // one entry per filter: the first dictionary among them
        for (int i = 0; i < list->Count() && !parmsValue; ++i)
            if (list->Get(i) && list->Get(i)->Is(otDictionary)) parmsValue = list->Get(i);
    }
    if (auto* parms = parmsValue ? parmsValue->As<TpfPDFDictObject>() : nullptr) {
        // Only PNG predictors (10 and above) reorder the rows; 1 or none leaves the data as it is.
        int64_t predictor = 1, columns = 1;
        DirectInteger(parms->Lookup("/Predictor"), &predictor);
        DirectInteger(parms->Lookup("/Columns"), &columns);
        if (predictor >= 10) {
            // Columns must lie between 1 and 2^20 (1048576) for a PNG predictor; any other value
            // is corrupt rather than clamped.
            if (columns <= 0 || columns > (1 << 20)) throw EPDFFileCorruptedError(pdfmsg::FileCorrupted);
            data = DecodePNGPredictor(data, static_cast<int>(columns));
        }
    }
    // The stream dictionary carries the trailer keys and is taken before /Prev is followed, so the
    // newest values win.
    TakeTrailerValues(dict);
    int64_t prev = 0;
    // The older streams are read before this stream's entries are stored below, so these entries
    // override theirs.
    if (DirectInteger(dict.Lookup("/Prev"), &prev)) FollowPrev(prev, depth + 1);

    auto* w = dict.Lookup("/W") ? dict.Lookup("/W")->As<TpfPDFArrayObject>() : nullptr;
    int64_t widths[3] = {0, 0, 0};
    if (!w || w->Count() < 3) throw EPDFFileCorruptedError(pdfmsg::FileCorrupted);
    // Each /W width must be 0 to 8 bytes, so every field fits in a uint64.
    for (int i = 0; i < 3; ++i)
        if (!DirectInteger(w->Get(i), &widths[i]) || widths[i] < 0 || widths[i] > 8)
            throw EPDFFileCorruptedError(pdfmsg::FileCorrupted);
    std::vector<std::pair<int64_t, int64_t>> sections;
    // /Index lists "first count" pairs, and a non-integer in a pair ends the list. Without /Index,
    // one section from object 0 covers /Size entries.
    if (auto* index = dict.Lookup("/Index") ? dict.Lookup("/Index")->As<TpfPDFArrayObject>() : nullptr) {
        for (int i = 0; i + 1 < index->Count(); i += 2) {
            int64_t first = 0, count = 0;
            if (!DirectInteger(index->Get(i), &first) || !DirectInteger(index->Get(i + 1), &count)) break;
            sections.emplace_back(first, count);
        }
    } else {
        int64_t size = 0;
        DirectInteger(dict.Lookup("/Size"), &size);
        if (size > 0) sections.emplace_back(0, size);
    }
    // At most 24 bytes per entry, as each width is at most 8. All widths 0 leaves nothing to read.
    const size_t entrySize = static_cast<size_t>(widths[0] + widths[1] + widths[2]);
    if (entrySize == 0) return;
    size_t p = 0;
    // Reads width bytes big-endian at p. A width of 0 gives the default instead: type 1 for the
    // first field, 0 for the others. With /W [1 2 1], the bytes 01 00 1A 00 give type 1, Field2 26
    // and Field3 0.
    auto field = [&](int64_t width, int64_t missing) {
        if (width == 0) return missing;
        uint64_t v = 0;
        for (int64_t i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(data[p++]);
        return static_cast<int64_t>(v);
    };
    for (const auto& [first, count] : sections) {
        // A count of zero or less ends all remaining sections.
        if (count <= 0) break;
        if (first < 0 || first > MaxObjectNumber) continue;
        for (int64_t i = 0; i < count; ++i) {
            // Truncated data ends this stream's entries; those already read stay.
            if (p + entrySize > data.size()) return;
            TpfXRefStmItem item;
            item.Type = field(widths[0], 1);
            item.Field2 = field(widths[1], 0);
            item.Field3 = field(widths[2], 0);
            int64_t objNumber = first + i;
            if (objNumber < 0 || objNumber > MaxObjectNumber) continue;
            FXRefStm[static_cast<int32_t>(objNumber)] = item;
            FXRefStmCount = std::max(FXRefStmCount, static_cast<int32_t>(objNumber) + 1);
        }
    }
}

// Returns the file offset of an uncompressed object: a nonzero classic entry first, else a type-1
// stream entry's Field2. It returns 0 for compressed, free or unknown objects.
int64_t TpfCustomPDFDocument::GetObjectOffset(int32_t objNumber) const {
    auto c = FXRef.find(objNumber);
    if (c != FXRef.end() && c->second.Offset != 0) return c->second.Offset;
    auto s = FXRefStm.find(objNumber);
    if (s != FXRefStm.end() && s->second.Type == 1) return s->second.Field2;
    return 0;
}

// Runs once per load and puts objects held in object streams (type-2 entries) into FStore. Each
// containing stream is visited once, in the order of the lowest object number it holds.
void TpfCustomPDFDocument::ReadObjectStreams() {
    if (FObjectStreamsRead) return;
    FObjectStreamsRead = true;
    std::vector<int32_t> compressed;
    for (const auto& [number, item] : FXRefStm)
        if (item.Type == 2) compressed.push_back(number);
    std::sort(compressed.begin(), compressed.end());
    std::unordered_set<int64_t> streamsRead;
    // An information dictionary found in a stream goes to FInfo instead of the store.
    const int32_t infoNumber = FTrailer.Info ? FTrailer.Info->ObjNumber : -1;

    for (int32_t number : compressed) {
        // For a type-2 entry, Field2 is the number of the object stream that holds the object.
        const int64_t streamNumber = FXRefStm[number].Field2;
        if (!streamsRead.insert(streamNumber).second) continue;
        // The containing stream must have a number the stream table covers and a file offset of
        // its own.
        if (streamNumber < 0 || streamNumber >= FXRefStmCount) continue;
        int64_t offset = GetObjectOffset(static_cast<int32_t>(streamNumber));
        if (offset <= 0 || offset >= FReader->Size()) continue;
        FReader->Seek(offset);
        TpfPDFObjectPtr object = ReadIndirectObject();
        auto* indirect = object ? object->As<TpfPDFIndirectObject>() : nullptr;
        auto* stream = indirect && indirect->Value() ? indirect->Value()->As<TpfPDFStreamObject>() : nullptr;
        // The object at that offset must be the stream it was looked up by, and its /Type must
        // resolve to /ObjStm.
        if (!stream || indirect->ObjNumber != streamNumber) continue;
        TpfPDFDictObject& dict = stream->Dictionary();
        const std::string* type = NameValue(FStore.ResolveAny(dict.Lookup("/Type")));
        if (!type || *type != "/ObjStm") continue;

        // Unfiltered and LZW-filtered object streams are read too: skipping them would lose their objects.
        std::string data = stream->Data();
        if (TpfPDFObject* filter = FStore.ResolveAny(dict.Lookup("/Filter"))) {
            std::vector<TpfDecodeFilter> kinds;
            // A filter array is resolved name by name, so names given as references also work. An
            // entry that is not a name throws EUnexpectedFilterObject with its kind.
            if (auto* array = filter->As<TpfPDFArrayObject>()) {
                std::vector<std::string> names;
                for (int i = 0; i < array->Count(); ++i) {
                    const std::string* name = NameValue(FStore.ResolveAny(array->Get(i)));
                    if (!name)
                        throw EUnexpectedFilterObject("Unexpected filter object, found (" +
                                                      PDFObjectKindName(*array->Get(i)) + ")");
                    names.push_back(*name);
                }
                kinds = FilterKindsOfNames(names);
            } else {
                kinds = FilterKindsOf(filter);
            }
            // A stream filtered with DCTDecode is skipped whole.
            if (std::find(kinds.begin(), kinds.end(), ftDCTDecode) != kinds.end()) continue;
            data = DecodeStreamWithFilters(data, kinds);
        }
        // /N is the number of objects and /First the offset of the first object within the decoded
        // data. A missing /N reads as 0, which reads no objects.
        int64_t count = 0, first = 0;
        if (auto* n = FStore.ResolveInteger(dict.Lookup("/N"))) count = n->Value;
        if (auto* f = FStore.ResolveInteger(dict.Lookup("/First"))) first = f->Value;
        // A /First beyond the data leaves no usable offsets.
        if (first < 0 || static_cast<uint64_t>(first) > data.size()) continue;

        // The decoded data gets a reader of its own, under the same document number.
        TpfPDFStreamReader sub(std::make_shared<const std::string>(std::move(data)), FDocNumber);
        // The data begins with /N pairs "number offset", each offset counted from /First. With
        // /First 20, the pair "12 0" puts object 12 at byte 20 of the data.
        for (int64_t i = 0; i < count && !sub.AtEnd(); ++i) {
            sub.SkipWhiteSpace();
            std::string numberText = sub.ReadToken();
            std::string offsetText = sub.ReadToken();
            int64_t objNumber = 0, objOffset = 0;
            auto parse = [](const std::string& t, int64_t* v) {
                // Only plain digit runs of up to 12 digits are accepted, so stoll meets no sign
                // and cannot overflow. A bad token ends the stream's list.
                if (t.empty() || t.size() > 12 || !std::all_of(t.begin(), t.end(), [](char c) { return IsDigit(c); }))
                    return false;
                *v = std::stoll(t);
                return true;
            };
            if (!parse(numberText, &objNumber) || !parse(offsetText, &objOffset)) break;
            const int64_t pairsEnd = sub.Position();
            sub.Seek(first + objOffset);
            sub.SetCurrentObject(static_cast<int32_t>(std::min<int64_t>(objNumber, MaxObjectNumber)), 0);
            TpfPDFObjectPtr value = sub.ParseObject();
            // The reader goes back behind the pair, so the next pair is read in order whatever the
            // object's length.
            sub.Seek(pairsEnd);
            // An object that could not be parsed, or a number outside 1..MaxObjectNumber, is
            // skipped without ending the list.
            if (!value || objNumber <= 0 || objNumber > MaxObjectNumber) continue;
            const int32_t num = static_cast<int32_t>(objNumber);
            // Only the copy the cross-reference data point at counts; an updated object elsewhere wins.
            auto entry = FXRefStm.find(num);
            if (entry == FXRefStm.end() || entry->second.Type != 2 || entry->second.Field2 != streamNumber) continue;
            if (GetObjectOffset(num) != 0) continue;
            if (num == infoNumber) {
                if (auto* d = value->As<TpfPDFDictObject>()) {
                    FInfo.SetDictionary(
                        std::unique_ptr<TpfPDFDictObject>(static_cast<TpfPDFDictObject*>(d->Clone().release())));
                }
                continue;
            }
            // An object already stored is kept, and the copy from the stream is dropped.
            if (FStore.Find(TpfObjectID{FDocNumber, num, 0})) continue;
            const std::string* kind = nullptr;
            if (auto* d = value->As<TpfPDFDictObject>()) kind = NameValue(d->Lookup("/Type"));
            auto stored = std::make_unique<TpfPDFIndirectObject>(FDocNumber, num, 0, std::move(value));
            // Page tree nodes and the catalog are rebuilt by the writer.
            stored->UseCount = kind && (*kind == "/Pages" || *kind == "/Catalog") ? 0 : 1;
            // Kept so that ReadCatalog can load what these objects refer to once the document has
            // been read.
            FObjStmObjects.push_back(FStore.Add(std::move(stored)));
        }
    }
}

// Parses the object at the reader's position. For a stream it then reads the data using /Length,
// which may itself be a reference that is loaded on the way.
TpfPDFObjectPtr TpfCustomPDFDocument::ReadIndirectObject() {
    // Position 0 is the file header, so an object there is treated as absent.
    if (!FReader || FReader->Position() == 0) return nullptr;
    // An indirect /Length is loaded through this same function. The guard limits that nesting to
    // 32 levels and throws beyond them.
    TDepthGuard guard(FReadDepth, 32, [] { throw EPDFFileCorruptedError(pdfmsg::FileCorrupted); });
    TpfPDFObjectPtr object = FReader->ParseObject();
    auto* indirect = object ? object->As<TpfPDFIndirectObject>() : nullptr;
    auto* stream = indirect && indirect->Value() ? indirect->Value()->As<TpfPDFStreamObject>() : nullptr;
    if (!stream) return object;
    // Saved because resolving /Length can move the reader; the data is read from just after the
    // dictionary.
    const int64_t afterDict = FReader->Position();
    TpfPDFDictObject& dict = stream->Dictionary();
    const bool isXRef = [&] {
        const std::string* t = NameValue(dict.Lookup("/Type"));
        return t && *t == "/XRef";
    }();
    // The length may be an indirect object of its own.
    auto lengthOf = [&](const std::string& key, int64_t* value) {
        TpfPDFObject* o = dict.Lookup(key);
        if (DirectInteger(o, value)) return true;
        // A cross-reference stream's /Length counts only when direct. For other streams, a
        // reference is loaded into the store and resolved.
        if (isXRef || !o) return false;
        if (auto* r = o->As<TpfPDFIndirectReference>()) {
            LoadReferencedObject(*r);
            return DirectInteger(FStore.ResolveAny(r), value);
        }
        return false;
    };
    int64_t length = 0;
    // An unknown length makes the reader look for the nearest "endstream".
    if (!lengthOf("/Length", &length) || length < 0) length = 1;
    FReader->Seek(afterDict);
    try {
        stream->SetData(FReader->ReadStreamData(length, indirect->ObjNumber, indirect->Generation));
    } catch (const Exception&) {
        // When the data cannot be read with /Length, /Length1 is tried from the same place.
        // Without /Length1 the stream gets empty data instead of failing the object.
        int64_t length1 = 0;
        if (lengthOf("/Length1", &length1)) {
            FReader->Seek(afterDict);
            stream->SetData(FReader->ReadStreamData(length1, indirect->ObjNumber, indirect->Generation));
        } else {
            stream->SetData(std::string());
        }
    }
    return object;
}

// Reads the indirect object at offset. Returns null when the offset lies outside the file or the
// object there has another number.
std::unique_ptr<TpfPDFIndirectObject> TpfCustomPDFDocument::ReadObjectAtOffset(int32_t objNumber, int64_t offset) {
    if (offset <= 0 || offset >= FReader->Size()) return nullptr;
    const int64_t saved = FReader->Position();
    // The destructor puts the reader back where it was on every exit, exceptions included. A
    // caller may be in the middle of parsing another object, as ReadIndirectObject is when it
    // loads an indirect /Length.
    struct Restore {
        TpfPDFStreamReader& Reader;
        int64_t Position;
        ~Restore() { Reader.Seek(Position); }
    } restore{*FReader, saved};
    FReader->Seek(offset);
    TpfPDFObjectPtr object = ReadIndirectObject();
    auto* indirect = object ? object->As<TpfPDFIndirectObject>() : nullptr;
    if (!indirect || indirect->ObjNumber != objNumber) return nullptr;  // the offset points elsewhere
    // Ownership moves from the generic pointer to the typed one; release comes first so the object
    // is not deleted twice.
    object.release();
    return std::unique_ptr<TpfPDFIndirectObject>(indirect);
}

// Finds an object by number, first at its cross-reference offset, else at the offset of its header
// found by scanning. Returns null when neither holds it.
std::unique_ptr<TpfPDFIndirectObject> TpfCustomPDFDocument::ReadObjectAt(int32_t objNumber) {
    if (!FReader) return nullptr;
    const int64_t offset = GetObjectOffset(objNumber);
    // An object kept in an object stream or listed only as free is not looked for elsewhere.
    const bool listed = FXRef.count(objNumber) || FXRefStm.count(objNumber) || FXRefFree.count(objNumber);
    if (offset > 0) {
        try {
            if (auto read = ReadObjectAtOffset(objNumber, offset)) return read;
        } catch (const Exception&) {
            // A wrong offset may land anywhere; the object's own header is tried below.
            if (ScannedObjectOffset(objNumber) <= 0 || ScannedObjectOffset(objNumber) == offset) throw;
        }
    } else if (listed) {
        return nullptr;
    }
    // Reached only when the listed offset failed or the number is not listed at all.
    const int64_t scanned = ScannedObjectOffset(objNumber);
    // A scanned offset equal to the one that just failed is not tried again.
    if (scanned <= 0 || scanned == offset) return nullptr;
    return ReadObjectAtOffset(objNumber, scanned);
}

// Starts the one-time header scan on first use. Returns 0 when no header was found for the number.
int64_t TpfCustomPDFDocument::ScannedObjectOffset(int32_t objNumber) {
    ScanObjectHeaders();
    auto it = FScannedOffsets.find(objNumber);
    return it == FScannedOffsets.end() ? 0 : it->second;
}

void TpfCustomPDFDocument::ScanObjectHeaders() {
    // FHeadersScanned makes the scan run at most once per load; FreeLoaded clears it.
    if (FHeadersScanned || !FBytes) return;
    FHeadersScanned = true;
    const std::string& d = *FBytes;
    const size_t n = d.size();
    auto white = [&](size_t i) { return i < n && TpfPDFStreamReader::IsWhiteSpace(static_cast<unsigned char>(d[i])); };
    auto digit = [&](size_t i) { return i < n && IsDigit(static_cast<unsigned char>(d[i])); };
    int32_t highest = 0;
    // "N G obj" at the start of the data or after white space; the last header of a number
    // wins, as the newest revision of an updated file comes last.
    for (size_t pos = d.find("obj"); pos != std::string::npos; pos = d.find("obj", pos + 3)) {
        // The byte after "obj" must end a token, and the check below requires white space before
        // it. This rules out "endobj" and words such as "objects".
        if (pos + 3 < n && !TpfPDFStreamReader::IsTokenEnd(static_cast<unsigned char>(d[pos + 3]))) continue;
        size_t i = pos;
        if (i == 0 || !white(i - 1)) continue;
        while (i > 0 && white(i - 1)) --i;
        // Walks back over white space, then over at most five generation digits. No digits, or a
        // longer digit run, rejects the candidate.
        size_t genEnd = i;
        while (i > 0 && digit(i - 1) && genEnd - i < 5) --i;
        if (i == genEnd || (i > 0 && digit(i - 1))) continue;
        if (i == 0 || !white(i - 1)) continue;
        while (i > 0 && white(i - 1)) --i;
        // Then come white space and at most eight object-number digits, which must start the data
        // or follow white space. For "\n12 0 obj", number 12 is recorded at the offset of its "1".
        size_t numEnd = i;
        while (i > 0 && digit(i - 1) && numEnd - i < 8) --i;
        if (i == numEnd || (i > 0 && !white(i - 1))) continue;
        int64_t number = 0;
        for (size_t k = i; k < numEnd; ++k) number = number * 10 + (d[k] - '0');
        if (number <= 0 || number > MaxObjectNumber) continue;
        // A later header of the same number overwrites the earlier one.
        FScannedOffsets[static_cast<int32_t>(number)] = static_cast<int64_t>(i);
        highest = std::max(highest, static_cast<int32_t>(number));
    }
    // New objects take numbers above every object found.
    if (FStore.CurrentNumber() < highest) FStore.SetNextNumber(highest);
}

// Takes ownership of a freshly read indirect object. When the store already holds one with the
// same ID, that one is returned and the new copy is freed.
TpfPDFIndirectObject* TpfCustomPDFDocument::StoreRead(TpfPDFObjectPtr object) {
    std::unique_ptr<TpfPDFIndirectObject> indirect(static_cast<TpfPDFIndirectObject*>(object.release()));
    if (TpfPDFIndirectObject* existing = FStore.Find(indirect->ID())) return existing;
    // A new object starts with one use and is queued on FPending. Its own references are loaded
    // when DrainPending walks it, not here.
    indirect->UseCount = 1;
    TpfPDFIndirectObject* stored = FStore.Add(std::move(indirect));
    FPending.push_back(stored);
    return stored;
}

// Looks the object up with the generation from the classic table, or 0 when the number is only in
// a stream or not listed. A missing object is read and stored.
TpfPDFIndirectObject* TpfCustomPDFDocument::GetObjectByNumber(int32_t objNumber) {
    auto c = FXRef.find(objNumber);
    uint16_t generation = c != FXRef.end() ? c->second.Generation : 0;
    if (TpfPDFIndirectObject* found = FStore.Find(TpfObjectID{FDocNumber, objNumber, generation})) return found;
    std::unique_ptr<TpfPDFIndirectObject> read = ReadObjectAt(objNumber);
    if (!read) return nullptr;
    return StoreRead(std::move(read));
}

// Each reference met while walking adds one use to an object already stored. An unstored object is
// read, stored with one use and queued; a number that cannot be read is passed over.
void TpfCustomPDFDocument::LoadReferencedObject(const TpfPDFIndirectReference& reference) {
    // Numbers of 0 or below are only reported through Warning.
    if (reference.ObjNumber <= 0) {
        Warning(pdfmsg::Fmt("Invalid Object number in PDF (%d)", reference.ObjNumber));
        return;
    }
    if (TpfPDFIndirectObject* found = FStore.Find(reference.ID())) {
        ++found->UseCount;
        return;
    }
    std::unique_ptr<TpfPDFIndirectObject> read = ReadObjectAt(reference.ObjNumber);
    if (read) StoreRead(std::move(read));
}

// Replaces a named destination under key with the destination it names. Nothing changes when no
// destinations were collected, when the value is neither string nor name, or when the name is
// unknown or maps to null.
void TpfCustomPDFDocument::ReplaceNamedDest(TpfPDFDictObject& dict, const std::string& key) {
    int i = dict.IndexOf(key);
    if (i < 0 || FNamedDests.empty()) return;
    TpfPDFObject* v = dict.ValueAt(i);
    std::string name;
    if (auto* s = v ? v->As<TpfPDFStringObject>() : nullptr) {
        name = s->Bytes();
    } else if (auto* n = v ? v->As<TpfPDFNameObject>() : nullptr) {
        name = n->Text();
    } else {
        return;
    }
    if (TpfPDFObjectPtr dest = FindNamedDestination(name); dest && !dest->Is(otNull)) dict.PutAt(i, std::move(dest));
}

// Visits the direct members of object and loads each indirect reference it meets. Referenced
// objects are only queued, not walked here, so the recursion follows one object's nesting, bounded
// by MaxNesting plus 8, and never a chain of references.
void TpfCustomPDFDocument::WalkMembers(TpfPDFObject* object, int depth) {
    if (!object) return;
    if (depth > TpfPDFStreamReader::MaxNesting + 8) throw EPDFFileCorruptedError(pdfmsg::FileCorrupted);
    switch (object->Kind()) {
        case otArray: {
            auto& array = *object->As<TpfPDFArrayObject>();
            for (int i = 0; i < array.Count(); ++i) {
                TpfPDFObject* m = array.Get(i);
                if (!m) continue;
                // A stream inside an array is reported and not walked.
                if (m->Is(otStream)) {
                    Warning("Stream Object found inside Array!");
                } else {
                    WalkMembers(m, depth + 1);
                }
            }
            break;
        }
        case otDictionary: {
            auto& dict = *object->As<TpfPDFDictObject>();
            // Named destinations are swapped for their arrays before the members are walked, so
            // the page references in those arrays are loaded too.
            ReplaceNamedDest(dict, "/Dest");
            ReplaceNamedDest(dict, "/D");
            // A page reached before the page tree (by an action or a link) must not pull in the
            // tree's nodes through its /Parent: the writer gives every page a new parent.
            const std::string* type = NameValue(dict.Lookup("/Type"));
            const bool page = type && *type == "/Page";
            for (int i = 0; i < dict.Count(); ++i)
                if (!page || dict.KeyAt(i) != "/Parent") WalkMembers(dict.ValueAt(i), depth + 1);
            break;
        }
        case otStream:
            WalkMembers(&object->As<TpfPDFStreamObject>()->Dictionary(), depth + 1);
            break;
        case otIndirectReference:
            LoadReferencedObject(*object->As<TpfPDFIndirectReference>());
            break;
        case otIndirectObject:
            WalkMembers(object->As<TpfPDFIndirectObject>()->Value(), depth + 1);
            break;
        default:
            break;
    }
}

// Walks queued objects until none remain, the most recently queued first. Objects loaded during a
// walk are queued and handled by the same loop.
void TpfCustomPDFDocument::DrainPending() {
    if (FDraining) return;
    DrainGuard guard(FDraining, FPending);
    while (!FPending.empty()) {
        TpfPDFIndirectObject* next = FPending.back();
        FPending.pop_back();
        WalkMembers(next->Value(), 0);
    }
}

// Walks object, then every object that walk loaded, and so on until nothing new is loaded.
void TpfCustomPDFDocument::LoadMembers(TpfPDFObject* object) {
    WalkMembers(object, 0);
    DrainPending();
}

void TpfCustomPDFDocument::LoadArrayMembers(TpfPDFArrayObject& array) { LoadMembers(&array); }

void TpfCustomPDFDocument::LoadDictMembers(TpfPDFDictObject& dict) { LoadMembers(&dict); }

// Follows references and indirect wrappers to a direct object. With store true, read objects go
// into FStore and their members are loaded. With store false they go to FTransient only, so they
// are not written, and they are freed when ReadCatalog ends.
TpfPDFObject* TpfCustomPDFDocument::FollowForFetch(TpfPDFObject* object, bool store) {
    for (int steps = 0; object; ++steps) {
        // More than 64 steps is taken as a reference cycle and gives null, as does a reference
        // that cannot be read.
        if (steps > 64) return nullptr;  // a reference cycle
        if (auto* r = object->As<TpfPDFIndirectReference>()) {
            TpfPDFIndirectObject* found = FStore.Find(r->ID());
            if (!found) {
                std::unique_ptr<TpfPDFIndirectObject> read = ReadObjectAt(r->ObjNumber);
                if (!read) return nullptr;
                if (store) {
                    found = StoreRead(std::move(read));
                    DrainPending();
                } else {
                    FTransient.push_back(std::move(read));
                    found = FTransient.back().get();
                }
            }
            object = found->Value();
        } else if (auto* o = object->As<TpfPDFIndirectObject>()) {
            object = o->Value();
        } else {
            return object;
        }
    }
    return nullptr;
}

// Returns null when nothing can be resolved, and any kind other than an array throws
// EUnexpectedObjectError. The three fetches below behave the same way for their own kinds.
TpfPDFArrayObject* TpfCustomPDFDocument::FetchArray(TpfPDFObject* object, bool store) {
    TpfPDFObject* o = FollowForFetch(object, store);
    if (!o) return nullptr;
    if (auto* a = o->As<TpfPDFArrayObject>()) return a;
    throw EUnexpectedObjectError(pdfmsg::UnexpectedObject);
}

TpfPDFDictObject* TpfCustomPDFDocument::FetchDictionary(TpfPDFObject* object, bool store) {
    TpfPDFObject* o = FollowForFetch(object, store);
    if (!o) return nullptr;
    if (auto* d = o->As<TpfPDFDictObject>()) return d;
    throw EUnexpectedObjectError(pdfmsg::UnexpectedObject);
}

std::unique_ptr<TpfPDFStringObject> TpfCustomPDFDocument::FetchString(TpfPDFObject* object, bool store) {
    TpfPDFObject* o = FollowForFetch(object, store);
    if (!o) return nullptr;
    // The string and name fetches return copies; a string copy keeps its hex flag.
    if (auto* s = o->As<TpfPDFStringObject>()) return std::make_unique<TpfPDFStringObject>(s->Value(), s->IsHex());
    throw EUnexpectedObjectError(pdfmsg::UnexpectedObject);
}

std::unique_ptr<TpfPDFNameObject> TpfCustomPDFDocument::FetchName(TpfPDFObject* object, bool store) {
    TpfPDFObject* o = FollowForFetch(object, store);
    if (!o) return nullptr;
    if (auto* n = o->As<TpfPDFNameObject>()) return std::make_unique<TpfPDFNameObject>(n->Value());
    throw EUnexpectedObjectError(pdfmsg::UnexpectedObject);
}

// Builds a new object in which every reference is replaced by a copy of what it points to, and a
// missing member becomes a null object. Objects read on the way are not stored, and a reference
// cycle ends in EPDFFileCorruptedError once depth passes 32.
TpfPDFObjectPtr TpfCustomPDFDocument::ResolveDeep(const TpfPDFObject* object, int depth) {
    if (!object) return nullptr;
    if (depth > 32) throw EPDFFileCorruptedError(pdfmsg::FileCorrupted);
    switch (object->Kind()) {
        case otArray: {
            auto copy = std::make_unique<TpfPDFArrayObject>();
            const auto& array = *object->As<TpfPDFArrayObject>();
            for (int i = 0; i < array.Count(); ++i) {
                TpfPDFObjectPtr m = ResolveDeep(array.Get(i), depth + 1);
                copy->Add(m ? std::move(m) : std::make_unique<TpfPDFNullObject>());
            }
            return copy;
        }
        case otDictionary: {
            auto copy = std::make_unique<TpfPDFDictObject>();
            const auto& dict = *object->As<TpfPDFDictObject>();
            for (int i = 0; i < dict.Count(); ++i) {
                TpfPDFObjectPtr v = ResolveDeep(dict.ValueAt(i), depth + 1);
                copy->AddObject(dict.KeyAt(i), v ? std::move(v) : std::make_unique<TpfPDFNullObject>());
            }
            return copy;
        }
        case otIndirectReference: {
            const auto* r = object->As<TpfPDFIndirectReference>();
            // A stored object is preferred, so edits already made to it, such as removed keys,
            // appear in the copy.
            if (TpfPDFIndirectObject* found = FStore.Find(r->ID())) return ResolveDeep(found->Value(), depth + 1);
            std::unique_ptr<TpfPDFIndirectObject> read = ReadObjectAt(r->ObjNumber);
            return read ? ResolveDeep(read->Value(), depth + 1) : nullptr;
        }
        case otIndirectObject:
            return ResolveDeep(object->As<TpfPDFIndirectObject>()->Value(), depth + 1);
        default:
            return object->Clone();
    }
}

// ---- the document ----

void TpfCustomPDFDocument::ReadDocument() {
    // OnBeginRead and OnEndRead bracket the read. OnEndRead and the two flags are reached only
    // when ReadCatalog returns without throwing.
    if (OnBeginRead) OnBeginRead(*this);
    ReadCatalog();
    FIsLoaded = true;
    FDocumentRead = true;
    StatusMessage(pdfmsg::Fmt("Document read complete. Pages read = %d", PageCount()));
    if (OnEndRead) OnEndRead(*this);
}

void TpfCustomPDFDocument::ReadCatalog() {
    // Releases the reader, the file bytes and the transient objects when the catalog has been read
    // or has failed. From then on ReadObjectAt finds no reader and returns null, so nothing more
    // is read from the file.
    struct ReaderRelease {
        TpfCustomPDFDocument& Doc;
        ~ReaderRelease() {
            Doc.FReader.reset();
            Doc.FBytes.reset();
            Doc.FTransient.clear();
        }
    } release{*this};

    // 1. The information dictionary, when no object stream brought it.
    if (FInfo.Empty() && FTrailer.Info) {
        // Resolved into a full copy, so FInfo holds no references into the file.
        TpfPDFObjectPtr info = ResolveDeep(FTrailer.Info.get(), 0);
        if (info && info->Is(otDictionary))
            FInfo.SetDictionary(std::unique_ptr<TpfPDFDictObject>(static_cast<TpfPDFDictObject*>(info.release())));
    }

    // 2. The catalog: the writer builds its own, so a stored copy is not written.
    if (FTrailer.Root <= 0) throw EPDFFileCorruptedError(pdfmsg::FileCorrupted);
    std::unique_ptr<TpfPDFIndirectObject> ownCatalog;
    TpfPDFIndirectObject* catalogObject = nullptr;
    // The catalog's generation comes from the classic table, or is 0 when the root is only in a
    // stream.
    auto c = FXRef.find(FTrailer.Root);
    uint16_t rootGeneration = c != FXRef.end() ? c->second.Generation : 0;
    if (TpfPDFIndirectObject* stored = FStore.Find(TpfObjectID{FDocNumber, FTrailer.Root, rootGeneration})) {
        // A catalog that came from an object stream stays in the store with no uses, so it is not
        // written.
        stored->UseCount = 0;
        catalogObject = stored;
    } else {
        // Otherwise the catalog is read unstored and freed when ReadCatalog returns.
        ownCatalog = ReadObjectAt(FTrailer.Root);
        catalogObject = ownCatalog.get();
    }
    auto* catalog = catalogObject && catalogObject->Value() ? catalogObject->Value()->As<TpfPDFDictObject>() : nullptr;
    if (!catalog) throw EPDFFileCorruptedError(pdfmsg::FileCorrupted);

    // 3. Page mode and layout.
    auto indexOfName = [&](const char* const* names, const std::string& key) {
        // Gives the name's index in the table, or 0 when the key is missing, not a name or not one
        // of the five: "/FullScreen" gives 3, "/Foo" gives 0.
        const std::string* v = NameValue(FStore.ResolveAny(catalog->Lookup(key)));
        for (int i = 0; v && i < 5; ++i)
            if (*v == names[i]) return i;
        return 0;
    };
    PageMode = static_cast<TpfPageMode>(indexOfName(kPageModeNames, "/PageMode"));
    PageLayout = static_cast<TpfPageLayout>(indexOfName(kPageLayoutNames, "/PageLayout"));

    // 4. Viewer preferences.
    if (TpfPDFDictObject* prefs = FetchDictionary(catalog->Lookup("/ViewerPreferences"), false))
        FCatalog.ViewerPreferences.reset(static_cast<TpfPDFDictObject*>(ResolveDeep(prefs, 0).release()));

    // 5. Metadata.
    if (TpfPDFObject* metadata = catalog->Lookup("/Metadata")) {
        // Loading counts the metadata stream among the used objects; FCatalog keeps a copy of the
        // entry as it stands.
        LoadMembers(metadata);
        FCatalog.Metadata = metadata->Clone();
    }

    // 6. The page tree.
    IOProgress(10);
    StatusMessage("Traversing Pages...");
    // Every document has a page tree; without one nothing could be written that shows the form.
    auto* pages = catalog->Lookup("/Pages") ? catalog->Lookup("/Pages")->As<TpfPDFIndirectReference>() : nullptr;
    // A /Pages entry that is absent or direct is treated as corrupt.
    if (!pages) throw EPDFFileCorruptedError(pdfmsg::FileCorrupted);
    // The root starts with no inherited attributes.
    TpfPDFDictObject inherited;
    ReadPageTree(pages->ObjNumber, inherited, 0);
    IOProgress(75);

    // 7. Named destinations of the catalog.
    if (TpfPDFObject* dests = catalog->Lookup("/Dests")) {
        StatusMessage("Processing Destinations");
        if (TpfPDFDictObject* d = FetchDictionary(dests, false)) {
            for (int i = 0; i < d->Count(); ++i) {
                // Dictionary keys start with "/", which is cut off to give the destination name.
                std::string name = d->KeyAt(i).substr(1);
                // The catalog's /Dests is not written, so what it refers to is not stored.
                TpfPDFObject* v = FollowForFetch(d->ValueAt(i), false);
                if (!v) continue;
                // An array is the destination itself, and a dictionary holds it under /D; any
                // other value throws.
                if (v->Is(otArray)) {
                    AddNamedDestination(name, v);
                } else if (auto* vd = v->As<TpfPDFDictObject>()) {
                    AddNamedDestination(name, FollowForFetch(vd->Lookup("/D"), false));
                } else {
                    throw EUnexpectedError(pdfmsg::UnexpectedObject);
                }
            }
        }
        IOProgress(30);
    }

    // 8. Annotations.
    StatusMessage("Processing Annotations...");
    // Annotations were skipped in ReadPageTree and are loaded here, after the catalog's /Dests
    // were collected. Link destinations given by name are therefore replaced by their arrays as
    // the annotations are walked.
    for (TpfPDFIndirectObject* page : FPages)
        if (auto* d = page->Value()->As<TpfPDFDictObject>()) LoadMembers(d->Lookup("/Annots"));
    IOProgress(90);

    // 9. The interactive form.
    if (TpfPDFObject* acroForm = catalog->Lookup("/AcroForm")) {
        // The entry is kept as it stands; ReadAcroForm replaces it with a reference when the form
        // is direct.
        FCatalog.AcroForm = acroForm->Clone();
        // A form given as anything but a reference or dictionary is copied but not loaded.
        if (acroForm->Is(otIndirectReference) || acroForm->Is(otDictionary)) ReadAcroForm(acroForm);
        StatusMessage("AcroForms Processed");
    }

    // 10. Open action and additional actions.
    if (TpfPDFObject* openAction = catalog->Lookup("/OpenAction")) {
        LoadMembers(openAction);
        FCatalog.OpenAction = openAction->Clone();
    }
    if (TpfPDFObject* aa = catalog->Lookup("/AA")) {
        LoadMembers(aa);
        FCatalog.AA = aa->Clone();
    }

    // 11. The name dictionary and its destinations tree.
    if (TpfPDFObject* names = catalog->Lookup("/Names")) {
        StatusMessage("Processing Name Tree...");
        FCatalog.Names = names->Clone();
        // The destinations tree is read with store set, as the name dictionary itself is written;
        // the dictionary's other members are loaded next.
        if (TpfPDFDictObject* nd = FetchDictionary(names, true)) ReadNameTreeDests(nd->Lookup("/Dests"), 0);
        LoadMembers(names);
        IOProgress(60);
    }

    // 12. Outlines.
    StatusMessage("Reading Outlines...");
    // Only an outline root given by reference is read.
    if (auto* outlines =
            catalog->Lookup("/Outlines") ? catalog->Lookup("/Outlines")->As<TpfPDFIndirectReference>() : nullptr)
        ReadOutlines(outlines->ObjNumber);
    IOProgress(100);

    // Objects that came from object streams bring in what they refer to (page tree nodes
    // and the catalog excepted: the writer rebuilds those).
    for (TpfPDFIndirectObject* o : FObjStmObjects) {
        // Objects with no uses, the catalog and page tree nodes, are skipped.
        if (o->UseCount <= 0) continue;
        auto* d = o->Value() ? o->Value()->As<TpfPDFDictObject>() : nullptr;
        const std::string* type = d ? NameValue(d->Lookup("/Type")) : nullptr;
        // Pages are left to the page tree, which has already walked the pages it reached.
        if (type && (*type == "/Page" || *type == "/Pages" || *type == "/Catalog")) continue;
        LoadMembers(o->Value());
    }
}

// Makes the form an object that is written. A referenced form must exist and gets at least one
// use; a direct form dictionary is copied into a new stored object.
void TpfCustomPDFDocument::ReadAcroForm(TpfPDFObject* acroForm) {
    if (auto* r = acroForm->As<TpfPDFIndirectReference>()) {
        // A form the catalog names but the file lacks would be written as no form at all.
        TpfPDFIndirectObject* form = GetObjectByNumber(r->ObjNumber);
        if (!form) throw EPDFFileCorruptedError(pdfmsg::FileCorrupted);
        if (form->UseCount <= 0) form->UseCount = 1;
        LoadMembers(form->Value());
        return;
    }
    auto* dict = acroForm->As<TpfPDFDictObject>();
    if (!dict) return;
    LoadMembers(dict);
    // A direct form dictionary becomes an object of its own that the catalog refers to.
    const int32_t number = FStore.NextNumber();
    // The copy is taken after LoadMembers, so named destinations inside it are already replaced.
    auto form = std::make_unique<TpfPDFIndirectObject>(FDocNumber, number, 0, dict->Clone());
    form->UseCount = 1;
    FStore.Add(std::move(form));
    // FCatalog.AcroForm now refers to the new object instead of holding the dictionary.
    FCatalog.AcroForm = std::make_unique<TpfPDFIndirectReference>(FDocNumber, number, 0);
}

// Reads the page tree depth first and adds leaf pages to FPages in document order. /Rotate,
// /MediaBox, /Resources and /CropBox pass down from every /Pages node, the nearest node's value
// winning, and are copied into pages that lack them.
void TpfCustomPDFDocument::ReadPageTree(int32_t objNumber, const TpfPDFDictObject& inherited, int depth) {
    if (depth > MaxTreeDepth) throw EPDFFileCorruptedError(pdfmsg::FileCorrupted);
    // The set lives for the whole load, so a page listed twice is also collected only once.
    if (!FPageTreeSeen.insert(objNumber).second) return;  // a node met twice (a cycle) is read once
    auto c = FXRef.find(objNumber);
    uint16_t generation = c != FXRef.end() ? c->second.Generation : 0;
    // A node already stored, e.g. from an object stream, is used in place. Other nodes are read,
    // and of those only leaf pages are kept.
    TpfPDFIndirectObject* node = FStore.Find(TpfObjectID{FDocNumber, objNumber, generation});
    std::unique_ptr<TpfPDFIndirectObject> read;
    if (!node) {
        // A node that cannot be read would drop its pages and every later one's position.
        read = ReadObjectAt(objNumber);
        if (!read) throw EPDFFileCorruptedError(pdfmsg::FileCorrupted);
        node = read.get();
    }
    auto* dict = node->Value() ? node->Value()->As<TpfPDFDictObject>() : nullptr;
    const std::string* type = dict ? NameValue(FStore.ResolveAny(dict->Lookup("/Type"))) : nullptr;
    // Only /Pages and /Page nodes are allowed; any other type throws.
    if (!type || (*type != "/Pages" && *type != "/Page")) throw EUnexpectedError(pdfmsg::UnexpectedError);

    if (*type == "/Pages") {
        TpfPDFDictObject passed;
        passed.Merge(inherited);
        // Example: a root with /MediaBox [0 0 612 792] and a child /Pages with /Rotate 90 pass
        // both values to every page below that child.
        for (const char* key : {"/Rotate", "/MediaBox", "/Resources", "/CropBox"})
            if (TpfPDFObject* v = dict->Lookup(key)) passed.Set(key, v->Clone());
        // The kids are fetched without storing, as the node itself is not written.
        TpfPDFArrayObject* kids = FetchArray(dict->Lookup("/Kids"), false);
        if (!kids) throw EPDFFileCorruptedError(pdfmsg::FileCorrupted);
        for (int i = 0; i < kids->Count(); ++i) {
            auto* kid = kids->Get(i) ? kids->Get(i)->As<TpfPDFIndirectReference>() : nullptr;
            // Every kid must be a reference.
            if (!kid) throw EUnexpectedError(pdfmsg::UnexpectedError);
            ReadPageTree(kid->ObjNumber, passed, depth + 1);
        }
        return;
    }

    // The old parent link is removed because the writer gives each page a new parent; /B is
    // dropped as well.
    dict->Remove("/Parent");
    dict->Remove("/B");
    // Inherited values fill only the keys a page lacks, so a page with its own /MediaBox keeps it.
    for (int i = 0; i < inherited.Count(); ++i)
        if (dict->IndexOf(inherited.KeyAt(i)) < 0) dict->AddObject(inherited.KeyAt(i), inherited.ValueAt(i)->Clone());
    // A page just read is stored with one use; a page already stored gets one more.
    if (read) {
        node = FStore.Add(std::move(read));
        node->UseCount = 1;
    } else {
        ++node->UseCount;
    }
    for (int i = 0; i < dict->Count(); ++i) {
        const std::string& key = dict->KeyAt(i);
        // /Annots are walked later in ReadCatalog, once destinations are known.
        if (key != "/Annots" && key != "/B") WalkMembers(dict->ValueAt(i), 0);
    }
    // Every object the page's members pulled in is loaded before the page is appended.
    DrainPending();
    FPages.push_back(node);
}

// A non-array destination is recorded as a null object, so the name is known, but ReplaceNamedDest
// leaves references to it unchanged.
void TpfCustomPDFDocument::AddNamedDestination(const std::string& name, TpfPDFObject* value) {
    TpfNamedDestination dest;
    dest.Name = name;
    if (value && value->Is(otArray)) {
        dest.Destination = value->Clone();
    } else {
        dest.Destination = std::make_unique<TpfPDFNullObject>();
    }
    FNamedDests.push_back(std::move(dest));
    // Adding only marks the list unsorted; sorting waits for the next lookup.
    FNamedDestsSorted = false;
}

void TpfCustomPDFDocument::SortNamedDestinations() const {
    // Sorted lazily by name, byte by byte; the members it changes are reachable from const
    // lookups.
    if (FNamedDestsSorted) return;
    // Stable, so that of two equal names the first collected is the one found.
    std::stable_sort(FNamedDests.begin(), FNamedDests.end(),
                     [](const TpfNamedDestination& a, const TpfNamedDestination& b) { return a.Name < b.Name; });
    FNamedDestsSorted = true;
}

TpfPDFObjectPtr TpfCustomPDFDocument::FindNamedDestination(const std::string& name) const {
    SortNamedDestinations();
    // lower_bound finds the first entry with the name, which after the stable sort is the first
    // collected. The catalog's /Dests are collected before the name tree, so they win on duplicate
    // names.
    auto it = std::lower_bound(FNamedDests.begin(), FNamedDests.end(), name,
                               [](const TpfNamedDestination& d, const std::string& n) { return d.Name < n; });
    // An unknown name gives null. A found destination is returned as a copy, so callers may place
    // it in their own dictionaries.
    if (it == FNamedDests.end() || it->Name != name || !it->Destination) return nullptr;
    return it->Destination->Clone();
}

// Collects destinations from a name tree, the /Kids of each node before its own /Names pairs.
// Objects read here are stored, since the name dictionary is written.
void TpfCustomPDFDocument::ReadNameTreeDests(TpfPDFObject* node, int depth) {
    // Levels deeper than MaxTreeDepth are skipped without an error.
    if (!node || depth > MaxTreeDepth) return;
    // Only referenced nodes can be cut as cycles; each node number is read once per load.
    if (auto* r = node->As<TpfPDFIndirectReference>())
        if (!FNameTreeSeen.insert(r->ObjNumber).second) return;  // a cycle of /Kids is cut
    TpfPDFDictObject* dict = FetchDictionary(node, true);
    if (!dict) return;
    if (TpfPDFArrayObject* kids = FetchArray(dict->Lookup("/Kids"), true))
        for (int i = 0; i < kids->Count(); ++i) ReadNameTreeDests(kids->Get(i), depth + 1);
    TpfPDFArrayObject* names = FetchArray(dict->Lookup("/Names"), true);
    if (!names) return;
    // /Names holds keys and values in turn. An odd last item is ignored, and a key that is not a
    // string skips its pair.
    for (int i = 0; i + 1 < names->Count(); i += 2) {
        auto* key = names->Get(i)->As<TpfPDFStringObject>();
        if (!key) continue;
        TpfPDFObject* value = FollowForFetch(names->Get(i + 1), true);
        // A dictionary value holds the destination under /D.
        if (auto* d = value ? value->As<TpfPDFDictObject>() : nullptr) value = FollowForFetch(d->Lookup("/D"), true);
        AddNamedDestination(key->Bytes(), value);
    }
}

// Builds the outline tree from the root object. The root keeps its own keys without the link keys,
// its children are read into TpfPDFOutline items, and the result replaces FOutlines.
void TpfCustomPDFDocument::ReadOutlines(int32_t rootNumber) {
    // seen is shared by the whole tree, so an item reached twice, as a sibling or as a child, is
    // taken once.
    std::unordered_set<int32_t> seen{rootNumber};
    auto c = FXRef.find(rootNumber);
    uint16_t generation = c != FXRef.end() ? c->second.Generation : 0;
    TpfPDFObjectPtr value;
    if (TpfPDFIndirectObject* stored = FStore.Find(TpfObjectID{FDocNumber, rootNumber, generation})) {
        stored->UseCount = 0;  // written by the writer from the outline tree
        value = stored->Value() ? stored->Value()->Clone() : nullptr;
    } else if (auto read = ReadObjectAt(rootNumber)) {
        // A freshly read root is not stored; its value moves into the outline.
        value = read->ReleaseValue();
    }
    // A root that cannot be read or is not a dictionary leaves FOutlines as it was.
    if (!value || !value->Is(otDictionary)) return;
    auto root = std::make_unique<TpfPDFOutline>(FDocNumber, rootNumber, generation, std::move(value));
    TpfPDFDictObject* dict = root->Dict();
    // /First is saved before the link keys are removed, since the children are found through it.
    TpfPDFObjectPtr first = dict->Lookup("/First") ? dict->Lookup("/First")->Clone() : nullptr;
    // The links are dropped because the outline items hold them as pointers, from which the writer
    // builds the outline.
    for (const char* key : {"/Parent", "/Prev", "/Count", "/Last", "/First", "/Next"}) dict->Remove(key);
    ReadOutlineChildren(*root, first.get(), 1, seen);
    FOutlines = std::move(root);
}

// Reads a sibling chain starting at first by following /Next, and the children of each item
// through /First. Items are appended to parent.Children in chain order.
void TpfCustomPDFDocument::ReadOutlineChildren(TpfPDFOutline& parent, TpfPDFObject* first, int depth,
                                               std::unordered_set<int32_t>& seen) {
    if (depth > MaxTreeDepth) return;  // deeper outlines are cut
    TpfPDFObjectPtr current = first ? first->Clone() : nullptr;
    TpfPDFOutline* previous = nullptr;
    while (current) {
        auto* ref = current->As<TpfPDFIndirectReference>();
        // Siblings must be references; a direct item ends the chain.
        if (!ref || !seen.insert(ref->ObjNumber).second) break;  // a sibling cycle is cut
        TpfPDFObjectPtr value;
        // A stored item, e.g. one from an object stream, loses its use, since the outline tree is
        // written instead.
        if (TpfPDFIndirectObject* stored = FStore.Find(ref->ID())) {
            stored->UseCount = 0;
            value = stored->Value() ? stored->Value()->Clone() : nullptr;
        } else if (auto read = ReadObjectAt(ref->ObjNumber)) {
            value = read->ReleaseValue();
        }
        // An item that cannot be read or is not a dictionary ends the chain, dropping it and every
        // later sibling.
        if (!value || !value->Is(otDictionary)) break;
        auto item = std::make_unique<TpfPDFOutline>(FDocNumber, ref->ObjNumber, ref->Generation, std::move(value));
        TpfPDFDictObject& d = *item->Dict();

        int64_t count = 0;
        // A negative /Count marks a closed item; /Count -3 hides its three visible descendants.
        if (DirectInteger(FStore.ResolveAny(d.Lookup("/Count")), &count) && count < 0) item->IsClosed = true;
        if (d.IndexOf("/Title") >= 0) {
            std::unique_ptr<TpfPDFStringObject> title;
            // A title that does not resolve to a string is removed rather than failing the
            // outline.
            try {
                title = FetchString(d.Lookup("/Title"), true);
            } catch (const EUnexpectedObjectError&) {}
            if (title) {
                d.Set("/Title", std::move(title));
            } else {
                d.Remove("/Title");
            }
        }
        if (int i = d.IndexOf("/Dest"); i >= 0) {
            // An array stays as it is. A name or string is looked up among the collected
            // destinations and replaced when found.
            if (TpfPDFObject* dest = FollowForFetch(d.ValueAt(i), true); dest && !dest->Is(otArray)) {
                TpfPDFObjectPtr named;
                if (auto* s = dest->As<TpfPDFStringObject>()) named = FindNamedDestination(s->Bytes());
                if (auto* n = dest->As<TpfPDFNameObject>()) named = FindNamedDestination(n->Text());
                if (named) d.PutAt(i, std::move(named));
            }
        }
        // An action's /D given by name is replaced in the same way.
        if (TpfPDFDictObject* action = FetchDictionary(d.Lookup("/A"), true)) ReplaceNamedDest(*action, "/D");

        // /Next and /First are copied before the link keys are removed.
        TpfPDFObjectPtr next = d.Lookup("/Next") ? d.Lookup("/Next")->Clone() : nullptr;
        TpfPDFObjectPtr child = d.Lookup("/First") ? d.Lookup("/First")->Clone() : nullptr;
        for (const char* key : {"/Parent", "/Prev", "/Count", "/Last", "/First", "/Next"}) d.Remove(key);
        // Loading after the links are removed keeps siblings and children out of the store as
        // ordinary objects; they become outline items instead.
        LoadMembers(&d);
        // An item left with no keys holds no value.
        if (d.Count() == 0) item->SetValue(nullptr);

        // parent owns the item through Children; Parent, Prev, Next and First are plain pointers
        // into those lists.
        item->Parent = &parent;
        item->Prev = previous;
        TpfPDFOutline* placed = item.get();
        parent.Children.push_back(std::move(item));
        if (previous) previous->Next = placed;
        if (!parent.First) parent.First = placed;
        // Children are read before the next sibling, so seen stops a child chain that loops back
        // to a later sibling.
        ReadOutlineChildren(*placed, child.get(), depth + 1, seen);
        previous = placed;
        current = std::move(next);
    }
}
