// Feeds arbitrary bytes to the PDF document reader with its form layer (filling the first
// field, which builds its appearance in the field font's encoding), and to the object parser
// on its own:
// every outcome but a clean result or one of the suite's own errors (a crash, a hang, a
// leak, another exception) is a finding.
#include "pdffill/PDFDocument.h"
#include "pdffill/PDFFormFields.h"
#include "pdffill/PDFFilters.h"
#include "pdffill/PDFStreamReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool capped = [] {
        SetMaxDecodedSize(std::size_t(8) << 20);  // keeps memory use small while fuzzing
        return true;
    }();
    (void)capped;
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);

    TpfFormDocument doc;
    try {
        doc.LoadFromBytes(*bytes, "fuzz.pdf");
        for (int i = 0; i < doc.Store().Count(); ++i) doc.Store().ResolveAny(doc.Store().GetAt(i));
        if (doc.HasFieldList() && doc.FieldCount() > 0) {
            std::unique_ptr<TpfFormField> field = doc.GetFormField(0);
            if (field) {
                field->SetFieldText("5 \xE2\x82\xAC \xE2\x80\x93 10 (a\\b) \xE2\x84\xA2 \xCE\xA9");
                field->SetFieldReadOnly(false);
            }
        }
    } catch (const Exception&) {}

    TpfPDFStreamReader reader(bytes, 101);
    try {
        for (int i = 0; i < 1000; ++i) {
            TpfPDFObjectPtr object = reader.ParseObject();
            if (!object) break;
            if (auto* indirect = object->As<TpfPDFIndirectObject>();
                indirect && indirect->Value() && indirect->Value()->Is(otStream))
                reader.ReadStreamData(16, indirect->ObjNumber, indirect->Generation);
            object->Clone();
        }
    } catch (const Exception&) {}
    return 0;
}
