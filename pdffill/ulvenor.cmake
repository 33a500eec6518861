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

tess_add_test(PDFFormFields_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/PDFFormFields_test.cpp
  LIBS pdfform)
tess_add_test(PDFXFA_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/PDFXFA_test.cpp
  LIBS pdfform ZLIB::ZLIB)
tess_add_test(UlvenorRoutines_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UlvenorRoutines.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/UlvenorRoutines_test.cpp
  LIBS pdfform foundation_ui)
