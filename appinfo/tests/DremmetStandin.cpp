// A stand-in for libDremmet.so that records how it is used: its loading and unloading, each
// InitQDB and CleanupQDB with their arguments, and every other call with the folder it
// reaches. Like the library, it keeps the folder of the latest InitQDB current and goes back
// to the prior one on CleanupQDB. The record goes to the file named by DREMMET_STANDIN_LOG,
// one line per event.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "quotedb/DremmetExports.h"

namespace {

std::string gCurrent;
std::string gPrior;

void Record(const std::string& Line) {
    const char* file = std::getenv("DREMMET_STANDIN_LOG");
    if (!file) return;
    if (FILE* f = std::fopen(file, "a")) {
        std::fputs((Line + "\n").c_str(), f);
        std::fclose(f);
    }
}

// Decimal text without the standard library's conversion, whose table would be a unique
// symbol that keeps the library from ever being unloaded.
std::string Decimal(int32_t Value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", static_cast<int>(Value));
    return buf;
}

template <class R>
R Neutral() {
    if constexpr (!std::is_void_v<R>) return R{};
}

__attribute__((constructor)) void OnLoad() { Record(std::string("load ") + STANDIN_VARIANT); }
__attribute__((destructor)) void OnUnload() { Record(std::string("unload ") + STANDIN_VARIANT); }

}  // namespace

extern "C" {

TESS_EXPORT void TESS_STDCALL InitQDB(const std::string& DataPath, const std::string& SavedQuotePath,
                                      int32_t LoadCount) {
    gPrior = gCurrent;
    gCurrent = SavedQuotePath;
    Record("InitQDB|" + DataPath + "|" + SavedQuotePath + "|" + Decimal(LoadCount));
}

TESS_EXPORT void TESS_STDCALL CleanupQDB(const std::string& SavedQuotePath, int32_t LoadCount) {
    gCurrent = gPrior;
    Record("CleanupQDB|" + SavedQuotePath + "|" + Decimal(LoadCount));
}

}  // extern "C"

// Every other export records its name and the folder it acts on. The two written above are
// generated again under other names, which nothing looks up. The variant built with
// -D<export>=StandinDropped_<export> exports that one under another name only.
#define InitQDB StandinUnused_InitQDB
#define CleanupQDB StandinUnused_CleanupQDB

#define STANDIN_EXPORT(Result, Name, Args)                 \
    extern "C" TESS_EXPORT Result TESS_STDCALL Name Args { \
        Record(std::string(#Name) + "|" + gCurrent);       \
        return Neutral<Result>();                          \
    }
DREMMET_EXPORT_LIST(STANDIN_EXPORT)
