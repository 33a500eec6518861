# Stream filters, the standard security handler and the writer of pdfcore, with their tests.
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PDFW_GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)

target_sources(pdfcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PDFFilters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFSecurity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFWriter.cpp
)
target_link_libraries(pdfcore PUBLIC ZLIB::ZLIB PkgConfig::PDFW_GCRYPT platform)

tess_add_test(pdfw_filters_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/PDFFilters_test.cpp
  LIBS pdfcore)

tess_add_test(pdfw_security_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/PDFSecurity_test.cpp
  LIBS pdfcore)

tess_add_test(pdfw_writer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/PDFWriter_test.cpp
  LIBS pdfcore)

tess_add_test(pdfw_roundtrip_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/PDFRoundTrip_test.cpp
  LIBS pdfcore)
