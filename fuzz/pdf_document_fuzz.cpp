// Feeds arbitrary bytes to the PDF document reader, and to the object parser on its own:
// every outcome but a clean result or one of the suite's own errors (a crash, a hang, a
// leak, another exception) is a finding.
#include "pdffill/PDFDocument.h"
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

    TpfPDFDocument doc;
    try {
        doc.LoadFromBytes(*bytes, "fuzz.pdf");
        for (int i = 0; i < doc.Store().Count(); ++i) doc.Store().ResolveAny(doc.Store().GetAt(i));
    } catch (const Exception&) {
    }

    TpfPDFStreamReader reader(bytes, 101);
    try {
        for (int i = 0; i < 1000; ++i) {
            TpfPDFObjectPtr object = reader.ParseObject();
            if (!object) break;
            if (auto* indirect = object->As<TpfPDFIndirectObject>(); indirect && indirect->Value() &&
                                                                      indirect->Value()->Is(otStream))
                reader.ReadStreamData(16, indirect->ObjNumber, indirect->Generation);
            object->Clone();
        }
    } catch (const Exception&) {
    }
    return 0;
}
