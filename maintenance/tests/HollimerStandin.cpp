// A stand-in for libHollimer.so with the one export the maintenance program binds. Each call
// of RollBackup appends "<quote folder>|<data folder>" as a line to the file named by
// GOSTREL_HOLLIMER_LOG and answers the code in GOSTREL_HOLLIMER_RESULT (0 when unset).
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/Export.h"

extern "C" TESS_EXPORT int32_t TESS_STDCALL RollBackup(const std::string& sSourcePath, const std::string& sRollPath) {
    if (const char* log = std::getenv("GOSTREL_HOLLIMER_LOG")) {
        std::ofstream out(log, std::ios::app);
        out << sSourcePath << "|" << sRollPath << "\n";
    }
    const char* result = std::getenv("GOSTREL_HOLLIMER_RESULT");
    return result ? std::atoi(result) : 0;
}
