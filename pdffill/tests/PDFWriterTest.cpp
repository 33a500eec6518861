// The writer judged by independent tools: qpdf --check, pdfinfo, pdftotext, qpdf
// --show-encryption and pikepdf read what it writes, plain and encrypted.
#include "pdffill/PDFFilters.h"
#include "pdffill/PDFWriter.h"
#include "pdfw_testutil.h"
#include "platform/FileWrite.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using namespace pdfwtest;

namespace {

constexpr int32_t kDoc = 101;

// Every reference in these tests is to generation 0 of document kDoc.
TpfPDFObjectPtr Ref(int32_t n) { return std::make_unique<TpfPDFIndirectReference>(kDoc, n, 0); }

TpfPDFObjectPtr Name(const std::string& n) { return std::make_unique<TpfPDFNameObject>(n); }

std::unique_ptr<TpfPDFArrayObject> Numbers(std::initializer_list<double> values) {
    auto a = std::make_unique<TpfPDFArrayObject>();
    for (double v : values)
        if (v == static_cast<int>(v))
            a->AddInteger(static_cast<int>(v));
        else
            a->Add(std::make_unique<TpfPDFRealObject>(v));
    return a;
}

// A loaded document as the reader leaves it: used objects in the store, pages listed,
// catalog and information records filled.
struct Doc {
    // Owns every indirect object. An object with UseCount 0 is left out of the written file.
    TpfPDFObjectStore store;
    TpfPDFInfo info;
    TpfPDFEncryptionSettings encryption;
    std::unique_ptr<TpfPDFCryptor> encryptor;
    // acroForm, id and outlineDicts own what source points to, and the lambdas capture this. A Doc
    // must therefore stay where it was built while source is used.
    std::unique_ptr<TpfPDFDictObject> acroForm = std::make_unique<TpfPDFDictObject>();
    std::unique_ptr<TpfPDFArrayObject> id = std::make_unique<TpfPDFArrayObject>();
    std::vector<TpfPDFOutlineNode> outlines;
    std::vector<std::unique_ptr<TpfPDFDictObject>> outlineDicts;
    std::vector<std::string> warnings;
    TpfPDFWriteSource source;

    // Wraps value as object n, generation 0, of document kDoc, stores it and sets its use count,
    // returning the stored object so callers can adjust it.
    TpfPDFIndirectObject* Add(int32_t n, TpfPDFObjectPtr value, int uses = 1) {
        auto* o = store.Add(std::make_unique<TpfPDFIndirectObject>(kDoc, n, 0, std::move(value)));
        o->UseCount = uses;
        return o;
    }

    // Builds a content stream showing text in font F1 and a page dictionary that points to it and
    // to font object 12. When flate is set, the content is compressed at level 6 and marked
    // /FlateDecode.
    TpfPDFIndirectObject* Page(int32_t n, int32_t contents, const std::string& text, bool flate) {
        std::string content = "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET";
        auto sd = std::make_unique<TpfPDFDictObject>();
        sd->AddInteger("/Length", 999);  // wrong on purpose: the writer tells the true size
        if (flate) {
            content = TpfFlateFilter().EncodeStream(content, 6);
            sd->AddObject("/Filter", Name("/FlateDecode"));
        }
        Add(contents, std::make_unique<TpfPDFStreamObject>(std::move(sd), content));
        auto page = std::make_unique<TpfPDFDictObject>();
        page->AddObject("/Type", Name("/Page"));
        page->AddObject("/MediaBox", Numbers({0, 0, 612, 792}));
        page->AddObject("/Contents", Ref(contents));
        auto fonts = std::make_unique<TpfPDFDictObject>();
        fonts->AddObject("/F1", Ref(12));
        auto resources = std::make_unique<TpfPDFDictObject>();
        resources->AddObject("/Font", std::move(fonts));
        page->AddObject("/Resources", std::move(resources));
        return Add(n, std::move(page));
    }

    // The store holds font 12, pages 10 and 14 with contents 11 and 15, and a third page 30 with
    // contents 31 that is left out below.
    Doc() {
        auto font = std::make_unique<TpfPDFDictObject>();
        font->AddObject("/Type", Name("/Font"));
        font->AddObject("/Subtype", Name("/Type1"));
        font->AddObject("/BaseFont", Name("/Helvetica"));
        Add(12, std::move(font));
        auto* p1 = Page(10, 11, "Hello writer", false);
        auto* p2 = Page(14, 15, "Second page", true);
        Page(30, 31, "Never reached", false)->UseCount = 0;  // not written, nor its outline item
        // This marks unused the entry two from the end of the store, which, counting in the order
        // objects were added, is page 30's contents 31.
        store.GetAt(store.Count() - 2)->UseCount = 0;

        // A text annotation whose contents hold a TAB, parentheses and a backslash.
        auto annot = std::make_unique<TpfPDFDictObject>();
        annot->AddObject("/Type", Name("/Annot"));
        annot->AddObject("/Subtype", Name("/Text"));
        annot->AddObject("/Rect", Numbers({100, 100, 120.5, 120}));
        annot->AddObject("/Contents", TpfPDFStringObject::Literal("a\tb (c) \\ d"));
        annot->AddObject("/NM", std::make_unique<TpfPDFStringObject>("<FEFF00E9>", true));
        annot->AddObject("/P", Ref(10));
        Add(13, std::move(annot));
        auto annots = std::make_unique<TpfPDFArrayObject>();
        annots->Add(Ref(13));
        p1->Value()->As<TpfPDFDictObject>()->AddObject("/Annots", std::move(annots));

        Add(20, std::make_unique<TpfPDFStringObject>("(unused)", false), 0);
        auto objStmDict = std::make_unique<TpfPDFDictObject>();
        objStmDict->AddObject("/Type", Name("/ObjStm"));
        Add(21, std::make_unique<TpfPDFStreamObject>(std::move(objStmDict), "1 0 42"));

        acroForm->AddObject("/Fields", std::make_unique<TpfPDFArrayObject>());
        acroForm->SetBoolean("/NeedAppearances", false);

        auto infoDict = std::make_unique<TpfPDFDictObject>();
        infoDict->AddObject("/Title", TpfPDFStringObject::Literal("Old title"));
        infoDict->AddObject("/Author", std::make_unique<TpfPDFStringObject>("<FEFF004A006F>", true));
        info.SetDictionary(std::move(infoDict));
        // SetTitle replaces the dictionary's title, while the hexadecimal author is kept and
        // pdfinfo shows it as Jo.
        info.SetTitle(u"Quote für Zoë");

        id->Add(std::make_unique<TpfPDFStringObject>("<00112233445566778899AABBCCDDEEFF>", true));
        id->Add(std::make_unique<TpfPDFStringObject>("<00112233445566778899AABBCCDDEEFF>", true));

        auto item = [this](const std::string& title, int32_t page) {
            auto d = std::make_unique<TpfPDFDictObject>();
            d->AddObject("/Title", TpfPDFStringObject::Literal(title));
            auto dest = std::make_unique<TpfPDFArrayObject>();
            dest->Add(Ref(page));
            dest->Add(Name("/Fit"));
            d->AddObject("/Dest", std::move(dest));
            TpfPDFOutlineNode node;
            node.Dict = d.get();
            outlineDicts.push_back(std::move(d));
            return node;
        };
        TpfPDFOutlineNode first = item("First page", 10);
        first.ObjNumber = 41;
        first.Children.push_back(item("Child of first", 14));
        outlines.push_back(first);
        outlines.push_back(item("Unreached page", 30));
        outlines.push_back(item("Second page", 14));

        source.DocNumber = kDoc;
        source.Store = &store;
        source.Pages = {p1, p2};
        source.PageMode = "/UseOutlines";
        source.AcroForm = acroForm.get();
        // Both numbers are taken by the writer as given in source, and both are checked only
        // through the output.
        source.OutlinesNumber = 40;
        source.Outlines = &outlines;
        source.ID = id.get();
        source.Info = &info;
        source.Encryption = &encryption;
        source.Encryptor = &encryptor;
        source.OnWarning = [this](const std::string& w) { warnings.push_back(w); };
    }
};

// Runs the Python code with the file as its first argument and fails the test if the exit code is
// not zero, showing the output. The output is returned for the caller to search.
std::string Py(const std::string& code, const std::string& file) {
    int rc = 0;
    std::string out = Tool({"/usr/bin/python3", "-c", code, file}, &rc, true);
    EXPECT_EQ(rc, 0) << out;
    return out;
}

// Requires both a zero exit from qpdf --check and no WARNING anywhere in its output.
void ExpectCleanQpdfCheck(const std::string& file) {
    int rc = 0;
    std::string out = Tool({"qpdf", "--check", file}, &rc, true);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
}

}  // namespace

TEST(PDFWriter, WrittenFileSatisfiesIndependentReaders) {
    TempDir dir;
    Doc doc;
    std::vector<std::string> status;
    doc.source.OnStatusMessage = [&](const std::string& s) { status.push_back(s); };
    // The .PDF ending is accepted regardless of case, so the returned name is the target
    // unchanged.
    const std::string file = PDFSaveToFile(doc.source, dir / "out.PDF", 0);
    EXPECT_EQ(file, dir / "out.PDF");
    EXPECT_EQ(status.front(), "Saving File " + file);
    EXPECT_EQ(status.back(), "Save Complete");

    ExpectCleanQpdfCheck(file);
    const std::string info = Tool({"pdfinfo", file});
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find("PDF version:     1.4"), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           Quote für Zoë"), std::string::npos) << info;
    EXPECT_NE(info.find("Author:          Jo"), std::string::npos) << info;
    EXPECT_NE(info.find("Producer:        Quillmar Pagewright V2.5"), std::string::npos) << info;
    const std::string text = Tool({"pdftotext", file, "-"});
    EXPECT_NE(text.find("Hello writer"), std::string::npos) << text;
    EXPECT_NE(text.find("Second page"), std::string::npos) << text;
    EXPECT_EQ(text.find("Never reached"), std::string::npos);

    const std::string facts =
        Py("import pikepdf,sys\n"
           "p=pikepdf.open(sys.argv[1])\n"
           "a=p.pages[0].Annots[0]\n"
           "print(repr(bytes(a.Contents)))\n"
           "print(str(a.NM))\n"
           "print(p.pages[0].obj.Parent.objgen, p.Root.Pages.objgen, p.Root.PageMode)\n"
           "print(p.Root.AcroForm.NeedAppearances, bytes(p.trailer.ID[0]).hex())\n"
           "with p.open_outline() as o:\n"
           "  print([(i.title, [c.title for c in i.children]) for i in o.root])\n"
           "print(sorted(set(str(o.get('/Type')) for o in p.objects if isinstance(o, pikepdf.Dictionary) or "
           "isinstance(o, pikepdf.Stream))))\n",
           file);
    EXPECT_NE(facts.find("b'a\\tb (c) \\\\ d'"), std::string::npos) << facts;  // TAB kept as a TAB
    EXPECT_NE(facts.find("\xC3\xA9\n"), std::string::npos) << facts;
    // The page's /Parent and the catalog's /Pages are the same object, number 3 after renumbering.
    EXPECT_NE(facts.find("(3, 0) (3, 0) /UseOutlines"), std::string::npos) << facts;
    // The ID is written from source, and Python prints its bytes in lowercase hex.
    EXPECT_NE(facts.find("True 00112233445566778899aabbccddeeff"), std::string::npos) << facts;
    EXPECT_NE(facts.find("[('First page', ['Child of first']), ('Second page', [])]"), std::string::npos) << facts;
    EXPECT_EQ(facts.find("ObjStm"), std::string::npos) << facts;
}

TEST(PDFWriter, LayoutOfObjectsAndCrossReferences) {
    TempDir dir;
    Doc doc;
    // A name without an extension gets .pdf appended.
    const std::string file = PDFSaveToFile(doc.source, dir / "layout", 2);
    EXPECT_EQ(file, dir / "layout.pdf");
    const std::string bytes = ReadFile(file);
    // The header line and the binary comment line together are 17 bytes.
    EXPECT_EQ(bytes.compare(0, 17, "%PDF-1.4\r\n%\xE2\xE3\xCF\xD3\r\n"), 0);
    // Every cross-reference entry points at its own "n 0 obj" line.
    const std::size_t xref = bytes.rfind("\r\nxref\r\n");
    ASSERT_NE(xref, std::string::npos);
    std::istringstream in(bytes.substr(xref + 8));
    int first = -1, count = 0;
    in >> first >> count;
    ASSERT_EQ(first, 0);
    std::string offset, gen, kind;
    in >> offset >> gen >> kind;
    EXPECT_EQ(offset + gen + kind, "000000000065535f");
    // Each entry from 1 on has a ten-digit offset that lands exactly on "n 0 obj". This holds only
    // if objects are renumbered densely from 1.
    for (int n = 1; n < count; ++n) {
        in >> offset >> gen >> kind;
        ASSERT_EQ(offset.size(), 10u);
        const std::string head = std::to_string(n) + " 0 obj\r\n";
        EXPECT_EQ(bytes.compare(std::stoll(offset), head.size(), head), 0) << n;
    }
    // The content "BT /F1 24 Tf 72 700 Td (Hello writer) Tj ET" is 43 bytes, and that length is
    // what gets written.
    EXPECT_NE(bytes.find("/Length 43\r\n"), std::string::npos);  // the true size, not 999
    EXPECT_NE(bytes.find("/Rect [ 100 100 120.5000000000 120 ]"), std::string::npos);
    EXPECT_NE(bytes.find("/Parent 3 0 R"), std::string::npos);
    EXPECT_NE(bytes.find("/NeedAppearances false"), std::string::npos);  // mode 2 leaves it
    EXPECT_EQ(bytes.find("unused"), std::string::npos);
    EXPECT_EQ(bytes.find("/ObjStm"), std::string::npos);
    // Renumbered from 4: font, page 1 with its contents, page 2 with its contents, the annotation.
    EXPECT_NE(bytes.find("/Kids [ 6 0 R 8 0 R ]"), std::string::npos);
    EXPECT_NE(bytes.find("/Outlines "), std::string::npos);
}

TEST(PDFWriter, EncryptedCopyKeepsRevisionAndPermissions) {
    struct Case {
        TpfPDFEncryptionLevel level;
        TpfUserPermissions permissions;
        const char* revision;
        const char* p;
    } cases[] = {
        {el40bit, pfPermission(AllowModify) | pfPermission(AllowCopy), "R = 2", "P = -40"},
        {el128bit, pfPermission(AllowPrint) | pfPermission(AllowFormFill), "R = 3", "P = -3644"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Doc doc;
        // Only an owner password is set, so the user password stays empty and any reader can open
        // the file.
        doc.encryption.SetEnabled(true);
        doc.encryption.SetLevel(c.level);
        doc.encryption.SetOwnerPassword("owner secret");
        doc.encryption.SetUserPermissions(c.permissions);
        const std::string file = PDFSaveToFile(doc.source, dir / "enc.pdf", 2);
        // qpdf has to decrypt the file to check it, so a clean check also covers the key and every
        // encrypted string and stream.
        ExpectCleanQpdfCheck(file);
        const std::string shown = Tool({"qpdf", "--show-encryption", file});
        EXPECT_NE(shown.find(c.revision), std::string::npos) << shown;
        EXPECT_NE(shown.find(c.p), std::string::npos) << shown;
        // Readers decrypt every string and stream with the empty user password.
        const std::string text = Tool({"pdftotext", file, "-"});
        EXPECT_NE(text.find("Hello writer"), std::string::npos) << text;
        EXPECT_NE(text.find("Second page"), std::string::npos) << text;
        EXPECT_NE(Tool({"pdfinfo", file}).find("Title:           Quote für Zoë"), std::string::npos);
        const std::string facts =
            Py("import pikepdf,sys\n"
               "p=pikepdf.open(sys.argv[1])\n"
               "print(repr(bytes(p.pages[0].Annots[0].Contents)))\n"
               "with p.open_outline() as o: print(o.root[0].title)\n",
               file);
        // The TAB, parentheses and backslash survive escaping and encryption together.
        EXPECT_NE(facts.find("b'a\\tb (c) \\\\ d'"), std::string::npos) << facts;
        EXPECT_NE(facts.find("First page"), std::string::npos) << facts;
        int rc = 0;
        Tool({"qpdf", "--requires-password", file}, &rc);
        EXPECT_EQ(rc, 3);  // encrypted, but not with a user password
    }
}

TEST(PDFWriter, FailedSaveLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    Doc doc;
    const std::string target = dir / "keep.pdf";
    std::ofstream(target) << "previous good file";
    // A nesting no real file has makes the writer give up part-way through.
    auto deep = std::make_unique<TpfPDFArrayObject>();
    // Each pass wraps the previous array in a new one, giving 1000 levels in object 50.
    for (int i = 0; i < 1000; ++i) {
        auto outer = std::make_unique<TpfPDFArrayObject>();
        outer->Add(std::move(deep));
        deep = std::move(outer);
    }
    doc.Add(50, std::move(deep));
    EXPECT_THROW(PDFSaveToFile(doc.source, target, 2), EPDFFileCorruptedError);
    // The target still holds its old text, and only one regular file is left in the directory, so
    // the temporary file was removed after the failure.
    EXPECT_EQ(ReadFile(target), "previous good file");
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
    // A target in a missing directory also raises an error.
    EXPECT_THROW(PDFSaveToFile(doc.source, dir / "no/such/folder/x.pdf", 2), Exception);
}

TEST(PDFWriter, ACheckOfTheWrittenFileDecidesWhetherItTakesTheName) {
    TempDir dir;
    Doc doc;
    const std::string target = dir / "keep.pdf";
    std::ofstream(target) << "previous good file";
    std::string checked;
    // The callback gets the path of the complete temporary file. Throwing from it stops the
    // rename, and the exception reaches the caller.
    doc.source.CheckWritten = [&checked](const std::string& written) {
        // The whole file is there to be read, under another name than the target.
        checked = pdfwtest::Tool({"qpdf", "--show-npages", written}, nullptr, true);
        throw EPDFFileCorruptedError("File is corrupted");
    };
    EXPECT_THROW(PDFSaveToFile(doc.source, target, 2), EPDFFileCorruptedError);
    EXPECT_EQ(checked, "2\n");  // the test document's two pages
    EXPECT_EQ(ReadFile(target), "previous good file");
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);

    // A check that returns normally lets the written file take the target's name.
    doc.source.CheckWritten = [](const std::string&) {};
    PDFSaveToFile(doc.source, target, 2);
    EXPECT_EQ(ReadFile(target).substr(0, 5), "%PDF-");
}

// A saved form takes the access of the file it replaces (an agency may keep filled forms
// private), and a new one the mode every new file of the suite gets.
TEST(PDFWriter, SavedFileKeepsTheModeOfTheFileItReplaces) {
    TempDir dir;
    Doc doc;
    const std::string kept = dir / "private.pdf";
    std::ofstream(kept) << "previous";
    // The existing file is readable and writable by its owner only, and the saved file must keep
    // that mode.
    std::filesystem::permissions(kept, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    PDFSaveToFile(doc.source, kept, 2);
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string fresh = PDFSaveToFile(doc.source, dir / "new.pdf", 2);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, NewFileMode());
}

TEST(PDFWriter, NamesEscapesAndNeedAppearances) {
    struct NameCase {
        const char *in, *out;
    } names[] = {{"a.pdf", "a.pdf"}, {"a.PdF", "a.PdF"}, {"a.txt", "a.txt.pdf"}, {"a", "a.pdf"}, {"pdf", "pdf.pdf"}};
    // .pdf is appended unless the name already ends with it in any case. A bare "pdf" has no dot,
    // so it still gets the extension.
    for (const auto& c : names) EXPECT_EQ(PDFSaveFileName(c.in), c.out);
    // Parentheses, the backslash and the five control characters take a backslash escape, while x,
    // the NUL and the byte 0xFF stay as they are.
    EXPECT_EQ(PDFEscapeString(std::string("\b\f\n\r\t()\\x\0\xff", 12)),
              std::string("\\b\\f\\n\\r\\t\\(\\)\\\\x\0\xff", 20));

    TpfPDFObjectStore store;
    auto form = std::make_unique<TpfPDFDictObject>();
    auto* formObject = store.Add(std::make_unique<TpfPDFIndirectObject>(kDoc, 5, 0, std::move(form)));
    TpfPDFIndirectReference ref(kDoc, 5, 0);
    auto* dict = formObject->Value()->As<TpfPDFDictObject>();
    // Mode 2 adds no key, mode 0 sets it to true and mode 1 to false. The count of 1 shows that
    // the repeated calls overwrite a single entry.
    PDFSetNeedAppearances(store, &ref, 2);
    EXPECT_EQ(dict->Lookup("/NeedAppearances"), nullptr);
    PDFSetNeedAppearances(store, &ref, 0);
    EXPECT_TRUE(dict->Lookup("/NeedAppearances")->As<TpfPDFBooleanObject>()->Value);
    PDFSetNeedAppearances(store, &ref, 1);
    EXPECT_FALSE(dict->Lookup("/NeedAppearances")->As<TpfPDFBooleanObject>()->Value);
    EXPECT_EQ(dict->Count(), 1);
    TpfPDFIntegerObject notAForm(1);
    // A value that is not a reference to a form dictionary is ignored without throwing.
    EXPECT_NO_THROW(PDFSetNeedAppearances(store, &notAForm, 0));
}
