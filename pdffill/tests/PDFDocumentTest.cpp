/*
 * Tests for the PDF reader's loading of a whole document. The first part builds small files byte
 * by byte with PdfBuilder, placing cross-reference data at the real offsets. These cover classic
 * tables, sections chained by /Prev, damaged or short tables, wrong stream lengths, xref and
 * object streams, hybrid files, page trees, outlines and name trees, and the exact message of each
 * refusal. The second part loads files made by fixture scripts and external tools: forms and their
 * qpdf re-shapes, encrypted copies and a typeset manual. Their page counts are compared with what
 * pdfinfo reports.
 */
#include "pdffill/PDFDocument.h"
#include "pdffill/tests/pdfw_testutil.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

using pdfwtest::TempDir;
using pdfwtest::Tool;

// The reportlab forms and their qpdf re-shapes, made by the shared fixture script.
void MakeForms(const TempDir& dir) { pdfwtest::MakeFixtures("forms", dir); }

// Builds small PDF files by hand, with the cross-reference data pointing where the
// objects really are, so that each test shows one shape of file.
class PdfBuilder {
public:
    // The header line is followed by a comment line of non-ASCII bytes, and every object is
    // appended after these two lines.
    explicit PdfBuilder(std::string header = "%PDF-1.4") : FOut(header + "\n%\xE2\xE3\xCF\xD3\n") {}

    // Appends "n 0 obj body endobj" and remembers its offset.
    PdfBuilder& Obj(int number, const std::string& body, int generation = 0) {
        // Adding a number again overwrites its remembered offset, so a later table points at the
        // newest copy while the older bytes stay in the file; the override tests rely on this.
        FOffsets[number] = FOut.size();
        FOut += std::to_string(number) + " " + std::to_string(generation) + " obj\n" + body + "\nendobj\n";
        return *this;
    }
    // Throws std::out_of_range for a number that was never added.
    size_t Offset(int number) { return FOffsets.at(number); }
    size_t Size() const { return FOut.size(); }
    void Raw(const std::string& bytes) { FOut += bytes; }

    // A classic table of the given objects (all of them when empty); returns its offset.
    size_t Xref(const std::string& trailer, std::vector<int> numbers = {}, const std::map<int, char>& types = {}) {
        // With no list given, every remembered number is taken in ascending order, since the map
        // keeps its keys sorted.
        if (numbers.empty())
            for (auto& [n, o] : FOffsets) numbers.push_back(n);
        size_t at = FOut.size();
        FOut += "xref\n";
        for (int n : numbers) {
            // Each object gets its own one-entry subsection. A free entry gets offset 0 and
            // generation 1, an in-use entry its offset and generation 0, each written as the
            // 20-byte classic entry.
            char type = types.count(n) ? types.at(n) : 'n';
            char line[32];
            std::snprintf(line, sizeof line, "%d 1\n%010zu %05d %c \n", n, type == 'f' ? size_t(0) : FOffsets.at(n),
                          type == 'f' ? 1 : 0, type);
            FOut += line;
        }
        FOut += "trailer\n" + trailer + "\n";
        return at;
    }
    // The startxref value is whatever offset the caller passes, so a test can point at any section
    // or at damage.
    std::string Finish(size_t startxref) { return FOut + "startxref\n" + std::to_string(startxref) + "\n%%EOF\n"; }

private:
    std::string FOut;
    std::map<int, size_t> FOffsets;
};

// zlib's compressBound gives room for the worst case; the string is then cut to the compressed
// size compress reports.
std::string Deflate(const std::string& data) {
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size());
    out.resize(size);
    return out;
}

// The /Length written is the exact byte count of the data, placed after any keys the caller
// supplies.
std::string Stream(const std::string& dict, const std::string& data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A one-page document with catalog 1, pages 2, page 3.
PdfBuilder SimpleBody() {
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>");
    b.Obj(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
    b.Obj(4, Stream("", "BT ET"));
    return b;
}

// Null when the object is missing, has no value or its value is not a dictionary.
TpfPDFDictObject* DictOf(TpfPDFIndirectObject* o) {
    return o && o->Value() ? o->Value()->As<TpfPDFDictObject>() : nullptr;
}

TEST(PDFDocument, LoadsAClassicFileAndInheritsPageValues) {
    PdfBuilder b = SimpleBody();
    std::string file = b.Finish(b.Xref("<< /Size 5 /Root 1 0 R >>"));
    TpfPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(file));
    EXPECT_FALSE(doc.IsEncrypted());
    EXPECT_TRUE(doc.IsOwner());
    EXPECT_EQ(doc.PDFVersion, pvPDF14);
    ASSERT_EQ(doc.PageCount(), 1);
    TpfPDFDictObject* page = DictOf(doc.Pages()[0]);
    ASSERT_TRUE(page);
    // /Parent is absent from the loaded page even though the file gives it one.
    EXPECT_EQ(page->Lookup("/Parent"), nullptr);  // the writer gives every page its one parent
    ASSERT_TRUE(page->Lookup("/MediaBox"));       // inherited from the /Pages node
    EXPECT_EQ(page->Lookup("/MediaBox")->As<TpfPDFArrayObject>()->Get(3)->TextForm(), "792");
    TpfPDFIndirectObject* contents = doc.GetObjectByNumber(4);
    ASSERT_TRUE(contents);
    EXPECT_GT(contents->UseCount, 0);
    EXPECT_EQ(contents->Value()->As<TpfPDFStreamObject>()->Data(), "BT ET");
    EXPECT_FALSE(doc.Catalog().AcroForm);  // no form, no field list
    // The page tree node is rebuilt by the writer, not kept.
    EXPECT_EQ(doc.Store().IndexOfTriple(doc.DocNumber(), 2, 0), -1);
}

// Page 3's open action refers to page 4 before the page tree is walked. Reaching page 4 that way
// must not keep tree node 2, nor leave a /Parent on page 4.
TEST(PDFDocument, APageReachedBeforeTheTreeDoesNotBringInTreeNodes) {
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    b.Obj(3, "<< /Type /Page /Parent 2 0 R /AA << /O << /S /GoTo /D [4 0 R /Fit] >> >> >>");
    b.Obj(4, "<< /Type /Page /Parent 2 0 R >>");
    TpfPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(b.Finish(b.Xref("<< /Size 5 /Root 1 0 R >>"))));
    EXPECT_EQ(doc.PageCount(), 2);
    EXPECT_EQ(doc.Store().IndexOfTriple(doc.DocNumber(), 2, 0), -1);
    EXPECT_EQ(DictOf(doc.Pages()[1])->Lookup("/Parent"), nullptr);
}

TEST(PDFDocument, NewerSectionsOverrideAndFreeEntriesDoNotDelete) {
    PdfBuilder b = SimpleBody();
    b.Obj(5, "(old)");
    size_t first = b.Xref("<< /Size 6 /Root 1 0 R >>");
    b.Obj(5, "(new)");
    b.Obj(6, "(six)");
    b.Obj(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /A 5 0 R /B6 6 0 R >>");
    // The newer section marks 4 free, which must not take away the older entry.
    size_t second = b.Xref("<< /Size 7 /Root 1 0 R /Prev " + std::to_string(first) + " >>", {3, 4, 5, 6}, {{4, 'f'}});
    TpfPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(b.Finish(second)));
    // Object 5 resolves to the copy listed in the newest section, not the one in the older table.
    EXPECT_EQ(doc.GetObjectOffset(5), static_cast<int64_t>(b.Offset(5)));
    EXPECT_EQ(doc.GetObjectByNumber(5)->Value()->TextForm(), "(new)");
    // Object 4 keeps its older, non-zero offset in spite of the free entry.
    EXPECT_NE(doc.GetObjectOffset(4), 0);
    EXPECT_EQ(doc.Store().NextNumber(), 8);  // past every listed number
}

TEST(PDFDocument, PrevCycleAndSelfReferencesEnd) {
    PdfBuilder b = SimpleBody();
    // The table will start at the current end of the file, so its own offset is known before it is
    // written and can be given as its /Prev.
    size_t at = b.Size();
    // The section's /Prev points at itself.
    size_t xref = b.Xref("<< /Size 5 /Root 1 0 R /Prev " + std::to_string(at) + " >>");
    ASSERT_EQ(xref, at);
    TpfPDFDocument doc;
    EXPECT_TRUE(doc.LoadFromBytes(b.Finish(xref)));
    EXPECT_EQ(doc.PageCount(), 1);
}

TEST(PDFDocument, PageTreeCyclesAreCutAndUnknownNodesRefused) {
    {
        PdfBuilder b;
        b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        // Kids list page 3 twice and node 2 itself; the load must end, and with one page only.
        b.Obj(2, "<< /Type /Pages /Kids [3 0 R 2 0 R 3 0 R] /Count 1 >>");
        b.Obj(3, "<< /Type /Page /Parent 2 0 R >>");
        TpfPDFDocument doc;
        ASSERT_TRUE(doc.LoadFromBytes(b.Finish(b.Xref("<< /Size 4 /Root 1 0 R >>"))));
        EXPECT_EQ(doc.PageCount(), 1);
    }
    {
        PdfBuilder b;
        b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.Obj(3, "<< /Type /Leaf >>");
        TpfPDFDocument doc;
        try {
            doc.LoadFromBytes(b.Finish(b.Xref("<< /Size 4 /Root 1 0 R >>")));
            FAIL() << "a page tree node of another type was accepted";
        } catch (const EUnexpectedError& e) {
            EXPECT_STREQ(e.what(), "Unexpected Error");
        }
    }
}

// One table of objects 0..last with entries "oooooooooo ggggg n" and the given line end
// (two bytes by the standard, one or three from some writers); returns the table's offset.
size_t ContiguousXref(PdfBuilder& b, int last, const std::string& lineEnd, const std::string& trailer) {
    // One subsection from 0 to last, headed by the free entry of object 0. Each entry is 18 bytes
    // plus the line end, so 19, 20 or 21 bytes long. Offset throws when a number in 1..last was
    // never added.
    const size_t at = b.Size();
    std::string table = "xref\n0 " + std::to_string(last + 1) + "\n0000000000 65535 f" + lineEnd;
    for (int n = 1; n <= last; ++n) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n", b.Offset(n));
        table += entry + lineEnd;
    }
    b.Raw(table + "trailer\n" + trailer + "\n");
    return at;
}

// Catalog 1, pages 2, pages 3 and 4 (4 with contents 5), and 6 that only page 4 refers to.
PdfBuilder TwoPageBody() {
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>");
    b.Obj(3, "<< /Type /Page /Parent 2 0 R >>");
    b.Obj(4, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /X 6 0 R >>");
    b.Obj(5, Stream("", "BT ET"));
    b.Obj(6, "(six)");
    return b;
}

TEST(PDFDocument, ABadByteInAnXRefEntrySpoilsOnlyThatEntry) {
    const std::string trailer = "<< /Size 7 /Root 1 0 R >>";
    // Every byte of the entry of object 3 (the first page) in turn, in each entry length.
    for (const std::string lineEnd : {" \n", "\r\n", "\n", " \r\n"}) {
        PdfBuilder b = TwoPageBody();
        const size_t table = ContiguousXref(b, 6, lineEnd, trailer);
        const std::string good = b.Finish(table);
        // Skips the "xref" line and the "0 7" line to reach entry 0, then three whole entries.
        // With "\r\n" each entry is 20 bytes, so entry 3 begins 60 bytes after entry 0.
        const size_t entry3 = good.find("\n", good.find("\n", table) + 1) + 1 + 3 * (18 + lineEnd.size());
        for (size_t i = 0; i < 18 + lineEnd.size(); ++i) {
            for (const char bad : {'x', '7', '\n'}) {
                std::string file = good;
                // A byte that already holds the bad character (a digit '7', or the newline of a
                // line end) would leave the file unchanged, so that case is skipped.
                if (file[entry3 + i] == bad) continue;
                file[entry3 + i] = bad;
                SCOPED_TRACE("line end '" + lineEnd + "', byte " + std::to_string(i) + " = '" + std::string(1, bad) +
                             "'");
                TpfPDFDocument doc;
                ASSERT_TRUE(doc.LoadFromBytes(file));
                ASSERT_EQ(doc.PageCount(), 2);
                // The entries after the damaged one are still read at their offsets.
                EXPECT_EQ(doc.GetObjectOffset(5), static_cast<int64_t>(b.Offset(5)));
                EXPECT_EQ(doc.GetObjectOffset(6), static_cast<int64_t>(b.Offset(6)));
                TpfPDFIndirectObject* six = doc.GetObjectByNumber(6);
                ASSERT_TRUE(six);
                EXPECT_EQ(six->Value()->TextForm(), "(six)");
                // The next free number stays past 6, so a new object cannot reuse a number that is
                // in the file.
                EXPECT_GT(doc.Store().NextNumber(), 6);
            }
        }
    }
}

TEST(PDFDocument, ObjectsBeyondATruncatedTableAreFoundByTheirHeaders) {
    PdfBuilder b = TwoPageBody();
    // The table claims seven entries but holds four; then the trailer follows.
    const size_t at = b.Size();
    // The subsection claims seven entries but lists only objects 0 to 3; objects 4, 5 and 6 can
    // only be found by their "n 0 obj" headers.
    std::string table = "xref\n0 7\n0000000000 65535 f \n";
    for (int n = 1; n <= 3; ++n) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", b.Offset(n));
        table += entry;
    }
    b.Raw(table + "trailer\n<< /Size 7 /Root 1 0 R >>\n");
    TpfPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(b.Finish(at)));
    ASSERT_EQ(doc.PageCount(), 2);
    // Page 4 came from its header, since no table entry lists it.
    EXPECT_TRUE(DictOf(doc.Pages()[1])->Lookup("/Contents"));
    ASSERT_TRUE(doc.GetObjectByNumber(5));
    EXPECT_EQ(doc.GetObjectByNumber(5)->Value()->As<TpfPDFStreamObject>()->Data(), "BT ET");
    // New objects are numbered past every object found in the file.
    EXPECT_GT(doc.Store().NextNumber(), 6);
}

TEST(PDFDocument, AnEntryPointingElsewhereFallsBackToTheObjectsHeader) {
    PdfBuilder b = TwoPageBody();
    const size_t table = ContiguousXref(b, 6, " \n", "<< /Size 7 /Root 1 0 R >>");
    std::string file = b.Finish(table);
    // Object 4's offset now points at object 5 (a valid entry with a wrong number in it).
    char wrong[16];
    std::snprintf(wrong, sizeof wrong, "%010zu", b.Offset(5));
    char right[16];
    std::snprintf(right, sizeof right, "%010zu", b.Offset(4));
    file.replace(file.find(right, table), 10, wrong);
    TpfPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(file));
    ASSERT_EQ(doc.PageCount(), 2);
    EXPECT_TRUE(DictOf(doc.Pages()[1])->Lookup("/Contents"));
}

TEST(PDFDocument, BrokenPageTreesAreRefusedNotShortened) {
    // Each case is a file whose page tree or catalog is broken, with the message its refusal must
    // carry; loading fewer pages instead counts as a failure.
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> objects;
        std::string message;
    };
    const Case cases[] = {
        {"a kid that is not in the file",
         {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>"},
          {3, "<< /Type /Page >>"}},
         "File is corrupted"},
        {"a kid that is no reference",
         {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R 4] /Count 2 >>"},
          {3, "<< /Type /Page >>"}},
         "Unexpected Error"},
        {"a page tree node without kids",
         {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
          {3, "<< /Type /Page >>"},
          {4, "<< /Type /Pages /Count 1 >>"}},
         "File is corrupted"},
        {"a kid that is a string",
         {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
          {3, "<< /Type /Page >>"},
          {4, "(page)"}},
         "Unexpected Error"},
        {"a catalog without pages", {{1, "<< /Type /Catalog >>"}}, "File is corrupted"},
        {"a form the file lacks",
         {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 8 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
          {3, "<< /Type /Page >>"}},
         "File is corrupted"},
    };
    // The trailer claims /Size 10, so the kid 9 0 R and the form 8 0 R are numbers within range
    // that the file simply lacks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PdfBuilder b;
        for (const auto& [n, body] : c.objects) b.Obj(n, body);
        TpfPDFDocument doc;
        try {
            doc.LoadFromBytes(b.Finish(b.Xref("<< /Size 10 /Root 1 0 R >>")));
            // ADD_FAILURE, unlike FAIL, lets the loop go on to the remaining cases.
            ADD_FAILURE() << "loaded with " << doc.PageCount() << " pages";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(PDFDocument, WrongStreamLengthFallsBackToTheKeyword) {
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Obj(3, "<< /Type /Page /Contents [4 0 R 5 0 R] >>");
    // The declared length runs past endstream, so the data must be taken up to the endstream
    // keyword instead.
    b.Obj(4, "<< /Length 20 >>\nstream\n0123456789\nendstream");  // 10 bytes too long
    b.Obj(5, "<< /Length 6 0 R >>\nstream\nabc\nendstream");      // an indirect length
    b.Obj(6, "3");
    TpfPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(b.Finish(b.Xref("<< /Size 7 /Root 1 0 R >>"))));
    EXPECT_EQ(doc.GetObjectByNumber(4)->Value()->As<TpfPDFStreamObject>()->Data(), "0123456789");
    EXPECT_EQ(doc.GetObjectByNumber(5)->Value()->As<TpfPDFStreamObject>()->Data(), "abc");
    // Object 6 is used through the indirect /Length of object 5.
    EXPECT_GT(doc.GetObjectByNumber(6)->UseCount, 0);
}

// An xref stream over the given entries (type, field 2, field 3) with /W [1 4 2].
std::string XRefStreamData(const std::vector<std::array<int64_t, 3>>& entries, const std::vector<int>& widths) {
    // Each of the three fields is written big-endian in its width in bytes, and a width of 0
    // writes nothing. With widths 1, 4 and 2, the entry {1, 300, 0} becomes the seven bytes 01 00
    // 00 01 2C 00 00.
    std::string data;
    for (const auto& e : entries)
        for (int f = 0; f < 3; ++f)
            for (int i = widths[f] - 1; i >= 0; --i) data.push_back(static_cast<char>((e[f] >> (8 * i)) & 0xFF));
    return data;
}

TEST(PDFDocument, XRefStreamWithObjectStream) {
    // A deflated object stream, and an unfiltered one, whose objects must not be lost either.
    for (bool deflate : {true, false}) {
        SCOPED_TRACE(deflate ? "deflated" : "unfiltered");
        PdfBuilder b("%PDF-1.5");
        b.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Dests 7 0 R >>");
        // Objects 2, 3, 5 and 7 live in object stream 4; 6 is the info dictionary there.
        std::string objects =
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >> << /Type /Page /Annots [5 0 R] >> "
            "<< /Subtype /Link /Dest (chap) >> << /Producer (me) >> << /chap [3 0 R /Fit] >>";
        // at[i] becomes the offset of the i-th object within the objects string; each search moves
        // past the closing ">> " of the object before it.
        std::vector<size_t> at;
        size_t pos = 0;
        for (size_t i = 0; i < 5; ++i) {
            at.push_back(pos);
            pos = objects.find(">> ", pos) + 3;
            if (i == 0 || i == 1) pos = objects.find("<<", pos);
        }
        // The header pairs each object number with its offset, counted from /First, which is the
        // header's own length.
        std::string header = "2 " + std::to_string(at[0]) + " 3 " + std::to_string(at[1]) + " 5 " +
                             std::to_string(at[2]) + " 6 " + std::to_string(at[3]) + " 7 " + std::to_string(at[4]) +
                             " ";
        b.Obj(4, Stream("/Type /ObjStm /N 5 /First " + std::to_string(header.size()) +
                            (deflate ? " /Filter /FlateDecode" : ""),
                        deflate ? Deflate(header + objects) : header + objects));
        size_t xrefAt = b.Size();
        std::vector<int> w = {1, 4, 2};
        // Type-1 entries give a file offset. Type-2 entries give the object stream's number (4)
        // and the index within it, so objects 2, 3, 5, 6 and 7 are indices 0 to 4. The last entry
        // is the xref stream itself, written at xrefAt.
        std::string data = XRefStreamData({{0, 0, 65535},
                                           {1, int64_t(b.Offset(1)), 0},
                                           {2, 4, 0},
                                           {2, 4, 1},
                                           {1, int64_t(b.Offset(4)), 0},
                                           {2, 4, 2},
                                           {2, 4, 3},
                                           {2, 4, 4},
                                           {1, int64_t(xrefAt), 0}},
                                          w);
        // /Info names object 6, which lives only inside the object stream.
        b.Obj(8, Stream("/Type /XRef /Size 9 /W [1 4 2] /Root 1 0 R /Info 6 0 R /Filter /FlateDecode", Deflate(data)));
        TpfPDFDocument doc;
        ASSERT_TRUE(doc.LoadFromBytes(b.Finish(xrefAt)));
        EXPECT_EQ(doc.PDFVersion, pvPDF15);
        ASSERT_EQ(doc.PageCount(), 1);
        EXPECT_EQ(doc.Info().Producer(), u"me");  // the info dictionary came from the object stream
        EXPECT_EQ(doc.Store().IndexOfTriple(doc.DocNumber(), 6, 0), -1);
        // The named destination of the link was replaced by its array.
        TpfPDFDictObject* link = DictOf(doc.GetObjectByNumber(5));
        ASSERT_TRUE(link);
        EXPECT_TRUE(link->Lookup("/Dest")->Is(otArray));
        // Neither the cross-reference stream nor the object stream is kept for writing.
        EXPECT_EQ(doc.Store().IndexOfTriple(doc.DocNumber(), 4, 0), -1);
        EXPECT_EQ(doc.Store().IndexOfTriple(doc.DocNumber(), 8, 0), -1);
    }
}

TEST(PDFDocument, XRefStreamWithoutTypeField) {
    // /W [0 2 1]: every entry is of type 1.
    PdfBuilder b("%PDF-1.5");
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Obj(3, "<< /Type /Page >>");
    size_t xrefAt = b.Size();
    std::string data = XRefStreamData({{0, int64_t(b.Offset(1)), 0},
                                       {0, int64_t(b.Offset(2)), 0},
                                       {0, int64_t(b.Offset(3)), 0},
                                       {0, int64_t(xrefAt), 0}},
                                      {0, 2, 1});
    // /Index [1 4] covers objects 1 to 4, so object 0 has no entry at all.
    b.Obj(4, Stream("/Type /XRef /Size 5 /Index [1 4] /W [0 2 1] /Root 1 0 R", data));
    TpfPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(b.Finish(xrefAt)));
    EXPECT_EQ(doc.PageCount(), 1);
    EXPECT_EQ(doc.GetObjectOffset(3), static_cast<int64_t>(b.Offset(3)));
}

TEST(PDFDocument, HybridFileReadsXRefStmUnderTheSectionsOwnEntries) {
    PdfBuilder b("%PDF-1.5");
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Obj(3, "<< /Type /Page /X 5 0 R >>");
    b.Obj(5, "(stream entry)");
    // The older table lists only objects 1 to 3; object 5 reaches the reader through the newest
    // table and the /XRefStm stream alone.
    size_t old = b.Xref("<< /Size 6 /Root 1 0 R >>", {1, 2, 3});
    b.Obj(5, "(table entry)");
    size_t stmAt = b.Size();
    // The stream's entry for object 5 points 1000 bytes before the copy the newest table lists, so
    // the two entries disagree.
    std::string data = XRefStreamData({{1, int64_t(b.Offset(5)) - 1000, 0}}, {1, 4, 2});
    b.Obj(6, Stream("/Type /XRef /Size 7 /Index [5 1] /W [1 4 2]", data));
    size_t newest = b.Xref(
        "<< /Size 7 /Root 1 0 R /Prev " + std::to_string(old) + " /XRefStm " + std::to_string(stmAt) + " >>", {5});
    TpfPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(b.Finish(newest)));
    // The newest table's own entry for object 5 wins over the entry from its /XRefStm.
    EXPECT_EQ(doc.GetObjectByNumber(5)->Value()->TextForm(), "(table entry)");
}

TEST(PDFDocument, OutlinesAndNameTree) {
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /Names << /Dests 20 0 R >> >>");
    b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Obj(3, "<< /Type /Page >>");
    b.Obj(10, "<< /Type /Outlines /First 11 0 R /Last 12 0 R /Count 2 >>");
    // /Count -1 marks this item as closed, and its /Dest is a name that the name tree must turn
    // into an array.
    b.Obj(11, "<< /Title (One) /Parent 10 0 R /Next 12 0 R /Dest (zeta) /First 13 0 R /Count -1 >>");
    // /Next 11 leads back to the first item, making a cycle of siblings.
    b.Obj(12, "<< /Title 14 0 R /Parent 10 0 R /Prev 11 0 R /Next 11 0 R /A << /S /GoTo /D (alpha) >> >>");
    b.Obj(13, "<< /Title (Child) /Parent 11 0 R /Next 13 0 R >>");  // its own next sibling
    b.Obj(14, "(Two)");
    // Name tree leaves out of order: the look-up must not depend on it.
    b.Obj(20, "<< /Kids [21 0 R 22 0 R 20 0 R] >>");
    b.Obj(21, "<< /Names [(zeta) [3 0 R /Fit]] >>");
    b.Obj(22, "<< /Names [(alpha) << /D [3 0 R /XYZ 0 0 0] >> (beta) null] >>");
    TpfPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(b.Finish(b.Xref("<< /Size 23 /Root 1 0 R >>"))));
    EXPECT_TRUE(doc.FindNamedDestination("zeta"));
    EXPECT_TRUE(doc.FindNamedDestination("alpha"));
    EXPECT_FALSE(doc.FindNamedDestination("gamma"));
    auto beta = doc.FindNamedDestination("beta");
    ASSERT_TRUE(beta);
    // "beta" is present in the tree with a null value, which is found rather than reported as
    // absent.
    EXPECT_TRUE(beta->Is(otNull));

    TpfPDFOutline* root = doc.Outlines();
    ASSERT_TRUE(root);
    ASSERT_EQ(root->Children.size(), 2u);  // the cycle back to the first item is cut
    TpfPDFOutline* one = root->Children[0].get();
    TpfPDFOutline* two = root->Children[1].get();
    EXPECT_TRUE(one->IsClosed);
    EXPECT_EQ(one->Next, two);
    EXPECT_EQ(two->Prev, one);
    EXPECT_EQ(one->Parent, root);
    ASSERT_EQ(one->Children.size(), 1u);
    // The named destination (zeta) was replaced by its array from the tree, whose second element
    // is /Fit.
    EXPECT_EQ(one->Dict()->Lookup("/Dest")->As<TpfPDFArrayObject>()->Get(1)->TextForm(), "/Fit");
    // The loaded item has its link to the next item in its Next field, while its dictionary has no
    // /Next.
    EXPECT_EQ(one->Dict()->Lookup("/Next"), nullptr);
    // The indirect title 14 0 R was resolved to its string.
    EXPECT_EQ(two->Dict()->Lookup("/Title")->TextForm(), "(Two)");
    // The tree's value for alpha is a dictionary; the action's /D now holds the array from its /D
    // entry.
    EXPECT_TRUE(two->Dict()->Lookup("/A")->As<TpfPDFDictObject>()->Lookup("/D")->Is(otArray));
}

TEST(PDFDocument, MalformedStructureErrors) {
    struct Case {
        std::string bytes;
        std::string message;
    };
    PdfBuilder noRoot = SimpleBody();
    // In order: a header version the reader refuses; no startxref at all; startxref pointing at
    // text that is no table; an offset past the end of the file; and a trailer without /Root. The
    // last two cases have header bytes that must be quoted as escapes.
    const Case cases[] = {
        {"%PDF-1.7\n1 0 obj\nnull\nendobj\nstartxref\n9\n%%EOF", "Unsupported PDF Version (%PDF-1.7)"},
        {"%PDF-1.4\n1 0 obj\nnull\nendobj\n", "Invalid PDF File"},
        {"%PDF-1.4\nnothing here\nstartxref\n9\n%%EOF", "File is corrupted"},
        {"%PDF-1.4\nstartxref\n999999\n%%EOF", "File is corrupted"},
        {noRoot.Finish(noRoot.Xref("<< /Size 5 >>")), "File is corrupted"},
        // Bytes of the file quoted in a message stay readable text.
        {std::string("%PDF-\x01\xFF\n", 9), "Invalid PDF Header (%PDF-\\x01\\xFF)"},
        {std::string("%PDF-1.\xE9\x80\n", 10), "Unsupported PDF Version (%PDF-1.\\xE9\\x80)"},
    };
    for (const auto& c : cases) {
        TpfPDFDocument doc;
        try {
            doc.LoadFromBytes(c.bytes);
            ADD_FAILURE() << "loaded: " << c.message;
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(PDFDocument, LoadFromFileNamesAndReset) {
    TempDir dir;
    PdfBuilder b = SimpleBody();
    std::string bytes = b.Finish(b.Xref("<< /Size 5 /Root 1 0 R >>"));
    std::ofstream(dir / "plain.pdf", std::ios::binary) << bytes;

    TpfPDFDocument doc;
    try {
        // The name without an extension gets ".pdf" appended before the look-up, and the message
        // names that longer path.
        doc.LoadFromFile(dir / "missing");
        FAIL();
    } catch (const EFileNotFound& e) {
        EXPECT_EQ(std::string(e.what()), (dir / "missing.pdf") + " File Not Found");
    }
    ASSERT_TRUE(doc.LoadFromFile(dir / "plain"));  // ".pdf" is added to a name without extension
    EXPECT_EQ(doc.WorkFileName(), dir / "plain.pdf");
    int32_t first = doc.DocNumber();
    // Reset empties the document and gives it a new, larger document number, so objects of the
    // earlier load are not mistaken for the new one's.
    doc.Reset();
    EXPECT_FALSE(doc.IsLoaded());
    EXPECT_EQ(doc.PageCount(), 0);
    EXPECT_GT(doc.DocNumber(), first);
    ASSERT_TRUE(doc.LoadFromFile(dir / "plain.pdf"));
    EXPECT_EQ(doc.PageCount(), 1);
}

// ---- real files made by other programs ----

int PdfinfoPages(const std::string& path) {
    // Reads the number after "Pages:" in pdfinfo's output, with atoi skipping the spaces in
    // between; -1 when the line is missing.
    std::string out = Tool({"pdfinfo", path});
    size_t at = out.find("Pages:");
    if (at == std::string::npos) return -1;
    return std::atoi(out.c_str() + at + 6);
}

TEST(PDFDocument, ReportlabFormsAndTheirQpdfReshapes) {
    TempDir dir;
    MakeForms(dir);
    // The same form plainly written, with object streams, linearised, and encrypted with RC4 at 40
    // and 128 bits. Only the RC4 copies report encryption.
    for (std::string name : {"form", "form-objstm", "form-linear", "form-rc4-40", "form-rc4-128"}) {
        SCOPED_TRACE(name);
        std::string path = dir / (name + ".pdf");
        TpfPDFDocument doc;
        ASSERT_TRUE(doc.LoadFromFile(path));
        EXPECT_EQ(doc.PageCount(), PdfinfoPages(path));
        EXPECT_EQ(doc.IsEncrypted(), name.find("rc4") != std::string::npos);
        ASSERT_TRUE(doc.Catalog().AcroForm);
        TpfPDFDictObject* form = doc.Store().ResolveDictionary(doc.Catalog().AcroForm.get());
        ASSERT_TRUE(form);
        TpfPDFArrayObject* fields = doc.Store().ResolveArray(form->Lookup("/Fields"));
        ASSERT_TRUE(fields);
        EXPECT_GE(fields->Count(), 5);
        // Field names read back in clear text, so strings were decrypted.
        std::vector<std::string> names;
        for (int i = 0; i < fields->Count(); ++i) {
            TpfPDFDictObject* field = doc.Store().ResolveDictionary(fields->Get(i));
            ASSERT_TRUE(field);
            names.push_back(doc.Store().ResolveString(field->Lookup("/T"))->Text());
        }
        EXPECT_NE(std::find(names.begin(), names.end(), "ClientName"), names.end());
        EXPECT_EQ(doc.Info().Author(), u"Test Fixture");
    }
    TpfPDFDocument aes;
    // The AES-encrypted copy is refused with EUnsupportedEncryption instead of loading.
    EXPECT_THROW(aes.LoadFromFile(dir / "form-aes.pdf"), EUnsupportedEncryption);
}

TEST(PDFDocument, PasswordsOfAnEncryptedFile) {
    TempDir dir;
    MakeForms(dir);
    const std::string path = dir / "user-pw.pdf";
    int code = 0;
    // qpdf encrypts the form with user password "u" and owner password "o", as 128-bit RC4 without
    // AES and with printing denied.
    std::string out = Tool({"qpdf", "--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n", "--print=none",
                            "--", dir / "form.pdf", path},
                           &code, true);
    ASSERT_EQ(code, 0) << out;

    {  // no handler: the empty password is refused and the document is not read
        TpfPDFDocument doc;
        // Loading still succeeds, but with no page read until a password is accepted.
        EXPECT_TRUE(doc.LoadFromFile(path));
        EXPECT_TRUE(doc.IsEncrypted());
        EXPECT_EQ(doc.PageCount(), 0);
        EXPECT_FALSE(doc.OpenWithPassword("wrong"));
        EXPECT_TRUE(doc.OpenWithPassword("o"));  // a later try with the owner password reads it
        EXPECT_TRUE(doc.IsOwner());
        EXPECT_EQ(doc.PageCount(), 2);
    }
    {  // the handler is asked until a password is accepted
        TpfPDFDocument doc;
        std::vector<int> tries;
        doc.OnPassword = [&](TpfCustomPDFDocument&, std::string& password, bool& go, int n) {
            tries.push_back(n);
            password = n == 0 ? "wrong" : "u";
            go = true;
        };
        ASSERT_TRUE(doc.LoadFromFile(path));
        // The handler's try count starts at 0, and it is not asked again once "u" is accepted on
        // the second try.
        EXPECT_EQ(tries, (std::vector<int>{0, 1}));
        EXPECT_EQ(doc.PageCount(), 2);
        EXPECT_FALSE(doc.IsOwner());
        EXPECT_THROW(doc.Encryption().SetEnabled(false), Exception);  // "User cannot change encryption settings"
    }
    {  // giving up resets the document
        TpfPDFDocument doc;
        // The handler gives up at once, so the load reports failure and the document is left
        // reset.
        doc.OnPassword = [](TpfCustomPDFDocument&, std::string&, bool& go, int) { go = false; };
        EXPECT_FALSE(doc.LoadFromFile(path));
        EXPECT_FALSE(doc.IsEncrypted());
    }
}

// A typeset manual: a nested page tree whose nodes hold the pages' media box and resources,
// an outline two levels deep and everything but the streams in object streams.
TEST(PDFDocument, TypesetManualWithANestedPageTree) {
    TempDir dir;
    pdfwtest::MakeFixtures("manual", dir);
    const std::string path = dir / "manual.pdf";
    TpfPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(path));
    ASSERT_EQ(doc.PageCount(), PdfinfoPages(path));
    // Every page must resolve a media box and resources that it took from its page tree node.
    for (int i = 0; i < doc.PageCount(); ++i) {
        SCOPED_TRACE(i);
        TpfPDFDictObject* page = doc.Store().ResolveDictionary(doc.Pages()[i]->Value());
        ASSERT_TRUE(page);
        EXPECT_TRUE(doc.Store().ResolveArray(page->Lookup("/MediaBox")));  // inherited from its node
        EXPECT_TRUE(doc.Store().ResolveDictionary(page->Lookup("/Resources")));
    }
    ASSERT_TRUE(doc.Outlines());
    int chapters = 0, sections = 0;
    for (const auto& chapter : doc.Outlines()->Children) {
        ++chapters;
        sections += static_cast<int>(chapter->Children.size());
    }
    // These counts are those of the outline the manual fixture builds.
    EXPECT_EQ(chapters, 4);
    EXPECT_EQ(sections, 12);
}

}  // namespace
