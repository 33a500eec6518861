# Object model, lexer and parser, document reading.
target_sources(pdfcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PDFObjects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFStreamReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFDocument.cpp
)

tess_add_test(pdfr_objects_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/PDFObjects_test.cpp
  LIBS pdfcore)
tess_add_test(pdfr_streamreader_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/PDFStreamReader_test.cpp
  LIBS pdfcore)
tess_add_test(pdfr_document_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/PDFDocument_test.cpp
  LIBS pdfcore)
