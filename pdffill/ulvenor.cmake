# Form fields, XFA packets and the library Ulvenor with its one export, StuffPDFFields.
find_package(pugixml REQUIRED)

add_library(pdfform STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PDFFontEncoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFFontMetrics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFFormFields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFXFA.cpp
)
target_link_libraries(pdfform PUBLIC pdfcore platform pugixml::pugixml)

tess_add_shared_library(Ulvenor
  EXPORTS StuffPDFFields
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UlvenorRoutines.cpp
  LIBS pdfform foundation_ui)

tess_add_test(pdffill_formfields_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/PDFFormFieldsTest.cpp
  LIBS pdfform)
tess_add_test(pdffill_xfa_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/PDFXFATest.cpp
  LIBS pdfform ZLIB::ZLIB)
tess_add_test(pdffill_ulvenor_routines_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UlvenorRoutines.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/UlvenorRoutinesTest.cpp
  LIBS pdfform foundation_ui)
# The whole-document budget against two hostile forms (tests/pdf_bombs.py makes them).
tess_add_test(pdffill_bomb_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UlvenorRoutines.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/PDFBombTest.cpp
  LIBS pdfform foundation_ui)
