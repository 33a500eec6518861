#pragma once
// The PDF document: loads a whole file into memory (cross-references, trailer, decryption,
// catalog, page tree, annotations, form, name tree, outlines) so that it can be filled and
// written anew. Reading lives in PDFDocument.cpp; writing (SaveToFile, SetNeedAppearances)
// in the writer's unit, which reaches the loaded state through the accessors below.
#include "pdffill/PDFCrypt.h"
#include "pdffill/PDFObjects.h"
#include "pdffill/PDFStreamReader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class TpfComponent {
public:
    virtual ~TpfComponent() = default;
    std::string About;
    std::string Version;
};

enum TpfMergeOptionsType : uint8_t { moIncludeOutlines, moIncludeFormFields, moRenameLikeNameFields };
using TpfMergeOptions = uint8_t;  // a set of TpfMergeOptionsType, one bit each
enum TpfMeasurementUnit : uint8_t { muPixels, muPoints, muInches, muMM, muTwips };
enum TpfPageMode : uint8_t { pmNone, pmUseOutlines, pmUseThumbs, pmFullScreen, pmUseAttachments };
enum TpfPageLayout : uint8_t { plNone, plSinglePage, plOneColumn, plTwoColumnLeft, plTwoColumnRight };

// The catalog names of the page modes and layouts, in the order of the enumerations.
extern const char* const kPageModeNames[5];    // "/UseNone" ...
extern const char* const kPageLayoutNames[5];  // "/None" ...

struct TpfXRefItem {
    int64_t Offset = 0;
    int32_t ObjNumber = 0;
    char Type = 'n';
    uint16_t Generation = 0;
};

struct TpfXRefStmItem {
    int64_t Type = 0;  // 0 free, 1 in the file at Field2, 2 in object stream Field2 at index Field3
    int64_t Field2 = 0;
    int64_t Field3 = 0;
};

struct TpfPDFTrailer {
    int32_t Root = -1;
    TpfPDFObjectPtr Encrypt;  // deep copy with references resolved
    std::unique_ptr<TpfPDFIndirectReference> Info;
    std::unique_ptr<TpfPDFArrayObject> ID;
};

struct TpfPDFCatalog {
    std::unique_ptr<TpfPDFDictObject> ViewerPreferences;  // always present (may be empty)
    TpfPDFObjectPtr Names;
    TpfPDFObjectPtr Outlines;  // set by the writer
    TpfPDFObjectPtr AcroForm;  // a reference once loaded
    TpfPDFObjectPtr OpenAction;
    TpfPDFObjectPtr AA;
    TpfPDFObjectPtr Metadata;
};

// Published view of the catalog's /ViewerPreferences booleans.
class TpfPDFViewerPreferences {
public:
    explicit TpfPDFViewerPreferences(TpfPDFCatalog& catalog) : FCatalog(catalog) {}
    bool HideToolbar() const { return Get("/HideToolbar"); }
    bool HideMenubar() const { return Get("/HideMenubar"); }
    bool HideWindowUI() const { return Get("/HideWindowUI"); }
    bool FitWindow() const { return Get("/FitWindow"); }
    bool CenterWindow() const { return Get("/CenterWindow"); }
    bool DisplayDocTitle() const { return Get("/DisplayDocTitle"); }
    void SetHideToolbar(bool v) { Set("/HideToolbar", v); }
    void SetHideMenubar(bool v) { Set("/HideMenubar", v); }
    void SetHideWindowUI(bool v) { Set("/HideWindowUI", v); }
    void SetFitWindow(bool v) { Set("/FitWindow", v); }
    void SetCenterWindow(bool v) { Set("/CenterWindow", v); }
    void SetDisplayDocTitle(bool v) { Set("/DisplayDocTitle", v); }

private:
    bool Get(const std::string& key) const;
    void Set(const std::string& key, bool value);
    TpfPDFCatalog& FCatalog;
};

// The information dictionary. Setting a text stores it as a literal string of FE FF and its
// UTF-16BE code units; the writer encrypts it with the other strings of object 2.
class TpfPDFInfo {
public:
    TpfPDFInfo() : FDict(std::make_unique<TpfPDFDictObject>()) {}
    TpfPDFDictObject& Dictionary() { return *FDict; }
    const TpfPDFDictObject& Dictionary() const { return *FDict; }
    void SetDictionary(std::unique_ptr<TpfPDFDictObject> dict);
    bool Empty() const { return FDict->Count() == 0; }

    std::u16string Title() const { return GetWide("/Title"); }
    std::u16string Author() const { return GetWide("/Author"); }
    std::u16string Subject() const { return GetWide("/Subject"); }
    std::u16string Keywords() const { return GetWide("/Keywords"); }
    std::u16string Creator() const { return GetWide("/Creator"); }
    std::u16string Producer() const { return GetWide("/Producer"); }
    std::string CreationDate() const { return GetText("/CreationDate"); }
    std::string ModDate() const { return GetText("/ModDate"); }
    void SetTitle(const std::u16string& v) { SetWide("/Title", v); }
    void SetAuthor(const std::u16string& v) { SetWide("/Author", v); }
    void SetSubject(const std::u16string& v) { SetWide("/Subject", v); }
    void SetKeywords(const std::u16string& v) { SetWide("/Keywords", v); }
    void SetCreator(const std::u16string& v) { SetWide("/Creator", v); }
    void SetProducer(const std::u16string& v) { SetWide("/Producer", v); }
    void SetCreationDate(const std::string& v) { SetText("/CreationDate", v); }
    void SetModDate(const std::string& v) { SetText("/ModDate", v); }

private:
    std::u16string GetWide(const std::string& key) const;
    std::string GetText(const std::string& key) const;
    void SetWide(const std::string& key, const std::u16string& value);
    void SetText(const std::string& key, const std::string& value);
    std::unique_ptr<TpfPDFDictObject> FDict;
};

// An outline item: its dictionary (links removed) and the links of the tree. Children are
// owned by their parent in order; First/Next/Prev/Parent point into that ownership.
class TpfPDFOutline : public TpfPDFIndirectObject {
public:
    TpfPDFOutline(int32_t docNumber, int32_t objNumber, uint16_t generation, TpfPDFObjectPtr value)
        : TpfPDFIndirectObject(docNumber, objNumber, generation, std::move(value)) {}
    TpfPDFDictObject* Dict() const { return Value() ? Value()->As<TpfPDFDictObject>() : nullptr; }
    TpfPDFOutline* Parent = nullptr;
    TpfPDFOutline* Prev = nullptr;
    TpfPDFOutline* First = nullptr;
    TpfPDFOutline* Next = nullptr;
    bool IsClosed = false;
    std::vector<std::unique_ptr<TpfPDFOutline>> Children;
};

struct TpfNamedDestination {
    std::string Name;             // a name without "/", a string's bytes
    TpfPDFObjectPtr Destination;  // the destination array, or a null object
};

using TpfStatusMessageEvent = std::function<void(class TpfCustomPDFDocument& sender, const std::string& text)>;
using TpfIOProgressEvent = std::function<void(class TpfCustomPDFDocument& sender, int percentage)>;
using TpfPasswordEvent =
    std::function<void(class TpfCustomPDFDocument& sender, std::string& password, bool& continueTrying, int tries)>;
using TpfNotifyEvent = std::function<void(class TpfCustomPDFDocument& sender)>;

class TpfCustomPDFDocument : public TpfComponent {
public:
    TpfCustomPDFDocument();
    ~TpfCustomPDFDocument() override;
    TpfCustomPDFDocument(const TpfCustomPDFDocument&) = delete;
    TpfCustomPDFDocument& operator=(const TpfCustomPDFDocument&) = delete;

    // ---- published properties ----
    bool OpenAfterSave = false;
    TpfMergeOptions MergeOptions = (1u << moIncludeOutlines) | (1u << moIncludeFormFields);
    TpfMeasurementUnit MeasurementUnit = muPixels;
    bool ShowSetupDialog = true;
    TpfPageMode PageMode = pmNone;
    TpfPageLayout PageLayout = plNone;
    TpfPDFVersion PDFVersion = pvPDF14;

    bool IsLoaded() const { return FIsLoaded; }
    bool IsEncrypted() const { return FIsEncrypted; }
    bool IsOwner() const { return FIsOwner; }
    int PageCount() const { return static_cast<int>(FPages.size()); }
    int GetPageCount() const { return PageCount(); }
    const std::string& Filename() const { return FFilename; }
    void SetFilename(const std::string& name);  // a non-empty name loads that file
    const std::string& WorkFileName() const { return FWorkFileName; }
    TpfPDFEncryptionSettings& Encryption() { return *FEncryption; }
    TpfPDFViewerPreferences& ViewerPreferences() { return FViewerPreferences; }

    TpfStatusMessageEvent OnStatusMessage;
    TpfStatusMessageEvent OnWarning;
    TpfIOProgressEvent OnIOProgress;
    TpfPasswordEvent OnPassword;
    TpfNotifyEvent OnBeginRead;
    TpfNotifyEvent OnEndRead;
    // Called by SaveToFile with the complete temporary file before it is renamed to the
    // target; an error it raises leaves no file behind and reaches the caller of the save.
    std::function<void(TpfCustomPDFDocument& sender, const std::string& writtenFile)> OnCheckWritten;
    TpfNotifyEvent OnOperationProgress;  // declared for the published interface; not raised
    TpfNotifyEvent OnCalcVariables;      // declared for the published interface; not raised
    TpfNotifyEvent OnRenameField;        // declared for the published interface; not raised

    // ---- reading ----
    // True when a structure was read. Raises EFileNotFound, the reader's and the handler's errors.
    bool LoadFromFile(const std::string& fileName);
    // The same from bytes in memory (the name is only reported).
    bool LoadFromBytes(std::string bytes, const std::string& name = std::string());
    bool OpenWithPassword(const std::string& password);
    void Reset();

    // From the store, or read at its offset, marked used and stored; nullptr when absent.
    TpfPDFIndirectObject* GetObjectByNumber(int32_t objNumber);
    void LoadMembers(TpfPDFObject* object);
    void LoadReferencedObject(const TpfPDFIndirectReference& reference);
    void LoadArrayMembers(TpfPDFArrayObject& array);
    void LoadDictMembers(TpfPDFDictObject& dict);
    // Follow references (reading objects not yet stored, storing them when store is true)
    // to an object of the kind; nullptr for nothing; another kind raises EUnexpectedObjectError.
    TpfPDFArrayObject* FetchArray(TpfPDFObject* object, bool store = true);
    TpfPDFDictObject* FetchDictionary(TpfPDFObject* object, bool store = true);
    std::unique_ptr<TpfPDFStringObject> FetchString(TpfPDFObject* object, bool store = true);
    std::unique_ptr<TpfPDFNameObject> FetchName(TpfPDFObject* object, bool store = true);
    // A copy of the destination array under that name, or nullptr.
    TpfPDFObjectPtr FindNamedDestination(const std::string& name) const;
    int64_t GetObjectOffset(int32_t objNumber) const;

    // ---- writing (the writer's unit) ----
    void SaveToFile(const std::string& fileName, int needAppearancesMode);
    void SetNeedAppearances(int mode);

    // ---- state shared with the writer, the security handler and the form ----
    int32_t DocNumber() const { return FDocNumber; }
    TpfPDFObjectStore& Store() { return FStore; }
    std::vector<TpfPDFIndirectObject*>& Pages() { return FPages; }
    TpfPDFCatalog& Catalog() { return FCatalog; }
    TpfPDFTrailer& Trailer() { return FTrailer; }
    TpfPDFInfo& Info() { return FInfo; }
    TpfPDFOutline* Outlines() { return FOutlines.get(); }
    const std::vector<TpfNamedDestination>& NamedDestinations() const {
        SortNamedDestinations();
        return FNamedDests;
    }
    TpfPDFCryptor* Decryptor() const { return FDecryptor.get(); }
    // Kept from the first encrypted save to the next (created by the writer).
    std::unique_ptr<TpfPDFCryptor>& Encryptor() { return FEncryptor; }
    int32_t& ObjectCounter() { return FObjectCounter; }
    void StatusMessage(const std::string& text) {
        if (OnStatusMessage) OnStatusMessage(*this, text);
    }
    void Warning(const std::string& text) {
        if (OnWarning) OnWarning(*this, text);
    }
    void IOProgress(int percentage) {
        if (OnIOProgress) OnIOProgress(*this, percentage);
    }

    // Limits that keep hostile files from exhausting the stack or memory.
    static constexpr int MaxTreeDepth = 256;
    static constexpr int32_t MaxObjectNumber = 8388607;

protected:
    virtual void FreeLoaded();
    virtual void Initialise();
    // Reads the interactive form; the form-field layer builds its field list here.
    virtual void ReadAcroForm(TpfPDFObject* acroForm);
    bool InitDecryption(const std::string& password);

    void ReadStructure();
    void ReadXRefTables(int64_t offset);
    void ReadXRefStreams(int64_t offset);
    // Once the whole chain is read: the trailer /ID (resolved when it is a reference) and
    // the first number for new objects.
    void FinishXRefChain();
    void ReadXRefSection(int64_t offset, int depth);
    void ReadXRefStream(int64_t offset, int depth);
    void ReadObjectStreams();
    TpfPDFObjectPtr ReadIndirectObject();
    void ReadDocument();
    void ReadCatalog();
    void ReadPageTree(int32_t objNumber, const TpfPDFDictObject& inherited, int depth);
    void ReadOutlines(int32_t rootNumber);
    void ReadNameTreeDests(TpfPDFObject* node, int depth);
    void AddNamedDestination(const std::string& name, TpfPDFObject* value);
    TpfPDFObjectPtr ResolveDeep(const TpfPDFObject* object, int depth);

    std::unique_ptr<TpfPDFStreamReader> FReader;

private:
    void TakeTrailerValues(const TpfPDFDictObject& trailer);
    void FollowPrev(int64_t offset, int depth);
    TpfPDFIndirectObject* StoreRead(TpfPDFObjectPtr object);
    // Reads the object at an offset without storing it; nullptr when none is there.
    std::unique_ptr<TpfPDFIndirectObject> ReadObjectAt(int32_t objNumber);
    std::unique_ptr<TpfPDFIndirectObject> ReadObjectAtOffset(int32_t objNumber, int64_t offset);
    // Where the last "N G obj" header of an object stands in the file, found by scanning the
    // bytes; for objects whose cross-reference entry is unreadable or missing. 0 when none.
    int64_t ScannedObjectOffset(int32_t objNumber);
    void ScanObjectHeaders();
    // Reads one subsection's entries of the given count from p; returns the position after them.
    size_t ReadXRefEntries(size_t p, int64_t first, int64_t count);
    void DrainPending();
    TpfPDFObject* FollowForFetch(TpfPDFObject* object, bool store);
    void ReadOutlineChildren(TpfPDFOutline& parent, TpfPDFObject* first, int depth, std::unordered_set<int32_t>& seen);
    void ReplaceNamedDest(TpfPDFDictObject& dict, const std::string& key);
    void SortNamedDestinations() const;

    int32_t FDocNumber = 0;
    bool FIsLoaded = false;
    bool FIsEncrypted = false;
    bool FIsOwner = true;
    bool FDocumentRead = false;
    bool FObjectStreamsRead = false;
    std::string FFilename;
    std::string FWorkFileName;
    std::shared_ptr<const std::string> FBytes;

    TpfPDFObjectStore FStore;
    std::unordered_map<int32_t, TpfXRefItem> FXRef;
    std::unordered_map<int32_t, TpfXRefStmItem> FXRefStm;
    int32_t FXRefCount = 0;     // highest classic object number + 1
    int32_t FXRefStmCount = 0;  // highest stream-entry object number + 1
    std::unordered_set<int64_t> FXRefOffsetsRead;
    std::unordered_set<int32_t> FXRefFree;  // numbers only ever listed as free
    int64_t FTrailerSize = 0;               // the newest trailer's /Size
    bool FXRefDamaged = false;              // an entry or subsection could not be read
    bool FHeadersScanned = false;
    std::unordered_map<int32_t, int64_t> FScannedOffsets;

    TpfPDFTrailer FTrailer;
    TpfPDFCatalog FCatalog;
    TpfPDFInfo FInfo;
    TpfPDFViewerPreferences FViewerPreferences{FCatalog};
    std::vector<TpfPDFIndirectObject*> FPages;
    std::unique_ptr<TpfPDFOutline> FOutlines;
    mutable std::vector<TpfNamedDestination> FNamedDests;  // sorted by name when looked up
    mutable bool FNamedDestsSorted = true;

    std::unique_ptr<TpfPDFEncryptionSettings> FEncryption;
    std::unique_ptr<TpfPDFCryptor> FDecryptor;
    std::unique_ptr<TpfPDFCryptor> FEncryptor;
    int32_t FObjectCounter = 3;

    // Objects read and stored whose members are still to be loaded (loading runs as a
    // work list, not as recursion, so long reference chains cannot exhaust the stack).
    std::vector<TpfPDFIndirectObject*> FPending;
    bool FDraining = false;
    void WalkMembers(TpfPDFObject* object, int depth);

    TpfPDFObjectPtr FTrailerIDRaw;                                  // /ID as found, resolved after the chain
    std::vector<TpfPDFIndirectObject*> FObjStmObjects;              // stored from object streams
    std::vector<std::unique_ptr<TpfPDFIndirectObject>> FTransient;  // read, not stored, kept alive
    std::unordered_set<int32_t> FPageTreeSeen;
    std::unordered_set<int32_t> FNameTreeSeen;
    int FReadDepth = 0;
};

class TpfExPDFDocument : public TpfCustomPDFDocument {};
class TpfPDFDocument : public TpfExPDFDocument {};
