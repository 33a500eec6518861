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

tess_add_test(pdffill_filters_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/PDFFiltersTest.cpp
  LIBS pdfcore)

tess_add_test(pdffill_security_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/PDFSecurityTest.cpp
  LIBS pdfcore)

tess_add_test(pdffill_writer_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/PDFWriterTest.cpp
  LIBS pdfcore)

tess_add_test(pdffill_roundtrip_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/PDFRoundTripTest.cpp
  LIBS pdfcore)
