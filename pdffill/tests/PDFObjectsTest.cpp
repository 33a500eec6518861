/*
 * Unit tests for the PDF object model, built in memory with no file access. They cover the text
 * forms of scalar objects, how string objects decode to bytes and wide text, how arrays and
 * dictionaries are edited, deep cloning, the object store keyed by the whole (document, number,
 * generation) triple, and typed resolution through chains of references. Containers take ownership
 * of the TpfPDFObjectPtr values added to them and hand ownership back from PutAt.
 */
#include "pdffill/PDFObjects.h"

#include <gtest/gtest.h>

namespace {

// Wraps a value as an indirect object with the given document id, object number and generation, so
// tests can feed the store in one call.
std::unique_ptr<TpfPDFIndirectObject> Indirect(int32_t doc, int32_t num, uint16_t gen, TpfPDFObjectPtr value) {
    return std::make_unique<TpfPDFIndirectObject>(doc, num, gen, std::move(value));
}

// Reals always print with ten decimal places, even whole ones: 612 becomes "612.0000000000". A
// string keeps the delimiters it was built with, and the null object's text form is empty.
TEST(PDFObjects, TextFormsOfScalars) {
    struct Case {
        TpfPDFObjectPtr object;
        std::string text;
    };
    Case cases[] = {
        {std::make_unique<TpfPDFBooleanObject>(true), "true"},
        {std::make_unique<TpfPDFBooleanObject>(false), "false"},
        {std::make_unique<TpfPDFIntegerObject>(-42), "-42"},
        {std::make_unique<TpfPDFInt64Object>(5000000000LL), "5000000000"},
        {std::make_unique<TpfPDFRealObject>(612), "612.0000000000"},
        {std::make_unique<TpfPDFRealObject>(0.5), "0.5000000000"},
        {std::make_unique<TpfPDFRealObject>(-1.25), "-1.2500000000"},
        {std::make_unique<TpfPDFStringObject>("(abc)", false), "(abc)"},
        {std::make_unique<TpfPDFNameObject>("/Type"), "/Type"},
        {std::make_unique<TpfPDFNullObject>(), ""},
    };
    for (auto& c : cases) EXPECT_EQ(c.object->TextForm(), c.text);
}

TEST(PDFObjects, StringTextBytesAndWideText) {
    // The constructor text carries the parentheses and Text() strips them. The byte 0x80 widens to
    // U+20AC.
    TpfPDFStringObject lit("(Hi\x80)", false);
    EXPECT_EQ(lit.Text(), "Hi\x80");
    EXPECT_EQ(lit.WideText(), u"Hi\u20AC");  // widened through Windows-1252

    // For a hex string, Text() returns the digits without angle brackets, while Bytes() decodes
    // each pair: 41 42 43 gives "ABC".
    TpfPDFStringObject hex("<414243>", true);
    EXPECT_EQ(hex.Text(), "414243");
    EXPECT_EQ(hex.Bytes(), "ABC");
    EXPECT_EQ(hex.WideText(), u"ABC");

    TpfPDFStringObject empty;
    EXPECT_EQ(empty.Text(), "");

    // Byte-order-marked UTF-16BE, a "." among the groups, a repeated mark skipped.
    EXPECT_EQ(PDFTextToWide("feff00410042"), u"AB");
    // The "." is kept as its own character between the groups, and the second FEFF is dropped
    // rather than widened.
    EXPECT_EQ(PDFTextToWide("FEFF0041.0042FEFF0043"), u"A.BC");
    EXPECT_EQ(PDFTextToWide("FEFF20AC"), u"\u20AC");
    // Spaces and newlines between hex digits are ignored.
    EXPECT_EQ(PDFTextToWide("FE FF 00 41\n00 42"), u"AB");
    // A lone trailing digit is read as if followed by 0, so "4" becomes the byte 0x40.
    EXPECT_EQ(PDFHexToBytes("41 42 4"), std::string("AB\x40"));
}

TEST(PDFObjects, ArrayAccess) {
    TpfPDFArrayObject a;
    a.AddInteger(1);
    a.Add(std::make_unique<TpfPDFNameObject>("/X"));
    a.Add(std::make_unique<TpfPDFRealObject>(2.5));
    // An index outside 0..Count()-1, in either direction, yields nullptr rather than throwing.
    EXPECT_EQ(a.Get(5), nullptr);
    EXPECT_EQ(a.Get(-1), nullptr);
    EXPECT_EQ(a.IndexOfText("/X"), 1);
    // IndexOfText compares text forms, so the real 2.5 is matched only by its ten-decimal form.
    EXPECT_EQ(a.IndexOfText("2.5000000000"), 2);
    EXPECT_EQ(a.IndexOfText("nothing"), -1);

    // PutAt returns ownership of the element it replaced.
    TpfPDFObjectPtr old = a.PutAt(0, std::make_unique<TpfPDFIntegerObject>(7));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->TextForm(), "1");  // handed back, not freed
    // Insert at 0 shifts the others right, giving four elements. Deleting index 0 then brings 7
    // back to the front.
    a.Insert(0, std::make_unique<TpfPDFNullObject>());
    EXPECT_EQ(a.Count(), 4);
    a.Delete(0);
    EXPECT_EQ(a.Get(0)->TextForm(), "7");
}

TEST(PDFObjects, DictionaryKeysCompareWithCaseAndRepeatedKeys) {
    TpfPDFDictObject d;
    d.AddObject("/type", std::make_unique<TpfPDFNameObject>("/Page"));
    // Keys are compared with case, so "/type" does not match "/Type".
    EXPECT_EQ(d.Lookup("/Type"), nullptr);

    d.AddInteger("/N", 1);
    d.AddInteger("/N", 2);
    EXPECT_EQ(d.Count(), 3);  // Add appends even when present
    // Set replaces only the first entry with the key: index 1, the first /N, becomes 9.
    d.Set("/N", std::make_unique<TpfPDFIntegerObject>(9));
    EXPECT_EQ(d.ValueAt(1)->TextForm(), "9");
    EXPECT_EQ(d.ValueAt(2)->TextForm(), "2");  // only the first is replaced

    // Raw text that is empty adds no entry at all. SetRawText stores the given text as the value's
    // text form.
    d.AddRawText("/Raw", "");
    EXPECT_EQ(d.IndexOf("/Raw"), -1);
    d.SetRawText("/Raw", "(x)");
    EXPECT_EQ(d.Lookup("/Raw")->TextForm(), "(x)");

    // Removing an absent key does nothing. Removing /N drops only its first entry, so the later /N
    // with 2 remains.
    d.Remove("/Missing");
    d.Remove("/N");
    EXPECT_EQ(d.Lookup("/N")->TextForm(), "2");
    // Valid positions run from 0 to Count()-1, so Count() itself throws EInvalidIndex.
    EXPECT_THROW(d.PutAt(d.Count(), nullptr), EInvalidIndex);

    TpfPDFDictObject other;
    other.AddInteger("/N", 5);
    other.AddInteger("/New", 6);
    // Merge overwrites the existing /N with 5 and appends /New, which was absent.
    d.Merge(other);
    EXPECT_EQ(d.Lookup("/N")->TextForm(), "5");
    EXPECT_EQ(d.Lookup("/New")->TextForm(), "6");
}

TEST(PDFObjects, CloneIsDeep) {
    auto dict = std::make_unique<TpfPDFDictObject>();
    dict->AddInteger("/Length", 3);
    auto inner = std::make_unique<TpfPDFArrayObject>();
    inner->Add(std::make_unique<TpfPDFIndirectReference>(101, 4, 0));
    dict->AddObject("/Kids", std::move(inner));
    TpfPDFStreamObject stream(std::move(dict), "abc");
    // The stream is cloned before wrapping, so the indirect object owns a copy of it.
    auto ind = Indirect(101, 5, 0, stream.Clone());
    ind->UseCount = 2;
    ind->NewNumber = 9;

    // The clone copies the bookkeeping fields UseCount and NewNumber along with the value.
    auto copy = ind->Clone();
    auto* c = copy->As<TpfPDFIndirectObject>();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->UseCount, 2);
    EXPECT_EQ(c->NewNumber, 9);
    auto* s = c->Value()->As<TpfPDFStreamObject>();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Data(), "abc");
    // Changing the copy's data and dictionary must leave the original's "abc" and /Length 3
    // untouched, which shows no buffer or dictionary is shared.
    s->Data() = "changed";
    s->Dictionary().SetInteger("/Length", 7);
    auto* orig = ind->Value()->As<TpfPDFStreamObject>();
    EXPECT_EQ(orig->Data(), "abc");
    EXPECT_EQ(orig->Dictionary().Lookup("/Length")->TextForm(), "3");
    // The reference nested in the copied array keeps its object number 4.
    auto* ref = s->Dictionary().Lookup("/Kids")->As<TpfPDFArrayObject>()->Get(0)->As<TpfPDFIndirectReference>();
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->ObjNumber, 4);
}

TEST(PDFObjects, StoreKeysByWholeTriple) {
    TpfPDFObjectStore store;
    // Triples whose decimal digits run together alike stay apart.
    store.Add(Indirect(101, 1, 20, std::make_unique<TpfPDFIntegerObject>(1)));
    store.Add(Indirect(101, 12, 0, std::make_unique<TpfPDFIntegerObject>(2)));
    TpfPDFIndirectReference r1(101, 1, 20), r2(101, 12, 0), r3(102, 12, 0);
    EXPECT_EQ(store.Find(&r1)->Value()->TextForm(), "1");
    EXPECT_EQ(store.Find(&r2)->Value()->TextForm(), "2");
    EXPECT_EQ(store.Find(&r3), nullptr);
    // IndexOfTriple gives the position in insertion order: the second object added is at 1.
    EXPECT_EQ(store.IndexOfTriple(101, 12, 0), 1);

    // The first object stored under a triple is the one found.
    store.Add(Indirect(101, 12, 0, std::make_unique<TpfPDFIntegerObject>(3)));
    EXPECT_EQ(store.Find(&r2)->Value()->TextForm(), "2");
    // A repeated triple is still stored, so the count is 3, but lookup keeps returning the earlier
    // one.
    EXPECT_EQ(store.Count(), 3);

    // Null is rejected with ENullObjectError and a negative object number with EInvalidID.
    // GetAt(3) on three entries throws EListError.
    EXPECT_THROW(store.Add(nullptr), ENullObjectError);
    EXPECT_THROW(store.Add(Indirect(101, -1, 0, nullptr)), EInvalidID);
    EXPECT_THROW(store.GetAt(3), EListError);
    // NextNumber starts at 1 whatever numbers are already stored, and advances by one per call.
    EXPECT_EQ(store.NextNumber(), 1);
    EXPECT_EQ(store.NextNumber(), 2);
}

TEST(PDFObjects, TypedResolution) {
    TpfPDFObjectStore store;
    // The store holds object 1, a dictionary; object 2, a reference to 1; and object 3, a
    // reference to itself.
    store.Add(Indirect(101, 1, 0, std::make_unique<TpfPDFDictObject>()));
    store.Add(Indirect(101, 2, 0, std::make_unique<TpfPDFIndirectReference>(101, 1, 0)));
    store.Add(Indirect(101, 3, 0, std::make_unique<TpfPDFIndirectReference>(101, 3, 0)));  // refers to itself

    TpfPDFIndirectReference viaChain(101, 2, 0), missing(101, 9, 0), self(101, 3, 0);
    // Resolution follows the chain 2 → 1 to reach the dictionary. A missing target or a null
    // argument gives nullptr.
    EXPECT_NE(store.ResolveDictionary(&viaChain), nullptr);
    EXPECT_EQ(store.ResolveDictionary(&missing), nullptr);
    EXPECT_EQ(store.ResolveDictionary(nullptr), nullptr);
    // The self-reference resolves to nullptr instead of looping.
    EXPECT_EQ(store.ResolveAny(&self), nullptr);
    // A chain that ends at the wrong type throws EUnexpectedObjectError, whereas a missing target
    // only yields nullptr.
    EXPECT_THROW(store.ResolveArray(&viaChain), EUnexpectedObjectError);

    TpfPDFNameObject filter("/FlateDecode");
    // A lone name is wrapped into a one-element array, as a single filter name is.
    TpfPDFArrayObject* made = store.ResolveArray(&filter);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->Count(), 1);
    EXPECT_EQ(made->Get(0)->TextForm(), "/FlateDecode");
    TpfPDFNullObject null;
    // A null object gives nullptr rather than an empty array.
    EXPECT_EQ(store.ResolveArray(&null), nullptr);

    TpfPDFIntegerObject direct(5);
    // A direct object of the wanted type comes back as the same pointer.
    EXPECT_EQ(store.ResolveInteger(&direct), &direct);  // the object itself, not a copy
}

}  // namespace
