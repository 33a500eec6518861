#pragma once
// Writing a loaded document anew: version 1.4 header, catalog (1), information dictionary (2),
// a one-level page tree (3), every used object renumbered from 4 upwards, one classic
// cross-reference table, and the encryption of the input kept when it had one.
#include "pdffill/PDFCrypt.h"
#include "pdffill/PDFDocument.h"
#include "pdffill/PDFObjects.h"
#include "pdffill/PDFSecurity.h"
#include "platform/FileWrite.h"
#include "platform/Progress.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A byte stream over the output file: writes go to the file through a buffer of 64 KiB, reads
// are refused.
class TpfWriteOnlyFilter {
public:
    // nullptr raises EInvalidStream "Invalid Stream! Cannot create with null stream".
    explicit TpfWriteOnlyFilter(TFileReplacement* file);
    void Write(const std::string& bytes);
    // Writes what the buffer holds; raises when the file takes it not.
    void Flush();
    // Raises EReadError "A write-only filter cannot read".
    std::string Read(std::size_t count);
    // Bytes written so far: the offset of the next object.
    int64_t Size() const { return FSize; }

private:
    TFileReplacement* FFile;
    std::string FBuffer;
    int64_t FSize = 0;
};

// One outline item as the writer needs it: the item's dictionary as the reader kept it
// (/Title, /Dest, /C, /F, /A; links removed), its object number (0: none yet) and children.
struct TpfPDFOutlineNode {
    const TpfPDFDictObject* Dict = nullptr;
    int32_t ObjNumber = 0;
    bool Closed = false;
    std::vector<TpfPDFOutlineNode> Children;
};

// Everything of a loaded document that the writer reads. The document fills it; pointers
// are not owned, and any may be null where the document has nothing.
struct TpfPDFWriteSource {
    int32_t DocNumber = 0;
    TpfPDFObjectStore* Store = nullptr;        // the input's objects (only used ones are written)
    std::vector<TpfPDFIndirectObject*> Pages;  // page objects in page-tree order
    // Catalog record.
    TpfPDFObject* Metadata = nullptr;
    std::string PageMode;    // name with its "/", empty for none
    std::string PageLayout;  // name with its "/", empty for none
    TpfPDFObject* Names = nullptr;
    TpfPDFDictObject* ViewerPreferences = nullptr;
    TpfPDFObject* AcroForm = nullptr;
    TpfPDFObject* OpenAction = nullptr;
    TpfPDFObject* AA = nullptr;
    // Outline tree: the root's object number and its top-level items.
    int32_t OutlinesNumber = 0;
    const std::vector<TpfPDFOutlineNode>* Outlines = nullptr;
    // Trailer's /ID of the input (written back when not encrypting).
    const TpfPDFArrayObject* ID = nullptr;
    TpfPDFInfo* Info = nullptr;  // written as object 2
    // Encryption of the save; the encryptor is made at the first encrypted save and kept.
    const TpfPDFEncryptionSettings* Encryption = nullptr;
    std::unique_ptr<TpfPDFCryptor>* Encryptor = nullptr;

    std::function<void(const std::string&)> OnStatusMessage;
    std::function<void(const std::string&)> OnWarning;
    // Told the share of the objects written, in steps of its total; a save cannot be stopped.
    IProgress* Progress = nullptr;
    // Checks the complete temporary file before it takes the target's name; what it raises
    // removes the temporary file and reaches the caller.
    std::function<void(const std::string& writtenFile)> CheckWritten;
};

class TpfPDFWriter {
public:
    explicit TpfPDFWriter(TpfPDFWriteSource& source);
    ~TpfPDFWriter();
    // Writes the whole document through the filter.
    void WriteDocument(TpfWriteOnlyFilter& out);

private:
    void WriteOutlines();
    void WriteHeader();
    void WriteCatalog();
    void WritePageTree();
    void WriteXRefAndTrailer();
    void WriteObject(int32_t number, const std::string& body);
    void WriteInfo();

    // Appends the text form of an object; objNumber picks the encryption key (0: none).
    void Body(std::string& out, const TpfPDFObject* object, int32_t objNumber, int depth = 0);
    void StringBody(std::string& out, const TpfPDFStringObject& s, int32_t objNumber);
    void ReferenceBody(std::string& out, const TpfObjectID& id);
    void Status(const std::string& text);
    bool Skipped(const TpfPDFIndirectObject& object) const;

    TpfPDFWriteSource& FSource;
    TpfPDFEncryption* FEncryptor = nullptr;
    TpfWriteOnlyFilter* FOut = nullptr;
    TpfPDFObjectStore FOutputStore;
    std::vector<int64_t> FOffsets;
    int32_t FCounter = 3;
    std::unique_ptr<TpfPDFObject> FOutlinesRef;
};

// Literal-string escaping: \b \f \n \r \t \( \) \\; every other byte as it is.
std::string PDFEscapeString(const std::string& bytes);

// The name a save writes: the name as given when its extension is ".pdf" in any case, else
// the name with ".pdf" appended.
std::string PDFSaveFileName(const std::string& name);

// /NeedAppearances of the AcroForm (resolved through the store): mode 0 true, 1 false
// (added when absent), any other value leaves it alone.
void PDFSetNeedAppearances(TpfPDFObjectStore& store, TpfPDFObject* acroForm, int mode);

// A save's progress in percent, raised as the document's OnIOProgress.
class TpfDocumentIOProgress : public TSilentProgress {
public:
    explicit TpfDocumentIOProgress(TpfCustomPDFDocument& document) : FDocument(document) { SetRange(100); }
    void SetPosition(int Done) override {
        TSilentProgress::SetPosition(Done);
        FDocument.IOProgress(Done);
    }

private:
    TpfCustomPDFDocument& FDocument;
};

// The writer's view of a loaded document (outline items are copied into nodes).
struct TpfPDFDocumentWriteSource {
    explicit TpfPDFDocumentWriteSource(TpfCustomPDFDocument& document);
    TpfPDFDocumentWriteSource(const TpfPDFDocumentWriteSource&) = delete;  // Source points into it
    TpfPDFDocumentWriteSource& operator=(const TpfPDFDocumentWriteSource&) = delete;
    TpfPDFWriteSource Source;
    std::vector<TpfPDFOutlineNode> Outlines;
    TpfDocumentIOProgress Progress;
};

// The whole save: the /NeedAppearances mode, then the document written to a temporary file
// beside the target and renamed over it, so a failed save never leaves a half-written file.
// Returns the name written.
std::string PDFSaveToFile(TpfPDFWriteSource& source, const std::string& name, int needAppearancesMode);
