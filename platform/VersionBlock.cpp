// The version block every binary of the suite carries: key/value strings in the ELF section
// ".tessver", read back by ReadVersionString. The version comes from the build.
#ifndef TESS_PRODUCT_VERSION
#error "TESS_PRODUCT_VERSION must be defined by the build"
#endif

#define TESS_ENTRY(key, value) key "\0" value "\0"

__attribute__((used, section(".tessver"))) static const char kTessVersionBlock[] =
    "TESSVER1\0" TESS_ENTRY("CompanyName", "Kelvary Software") TESS_ENTRY("FileDescription", "Tessarin component")
        TESS_ENTRY("FileVersion", TESS_FILE_VERSION) TESS_ENTRY("InternalName", "Tessarin")
            TESS_ENTRY("LegalCopyright", "Copyright (C) Kelvary Software") TESS_ENTRY("LegalTradeMarks", "")
                TESS_ENTRY("OriginalFilename", "") TESS_ENTRY("ProductName", "Tessarin")
                    TESS_ENTRY("ProductVersion", TESS_PRODUCT_VERSION) TESS_ENTRY("Comments", "");
