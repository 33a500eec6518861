# Object model, lexer and parser, document reading.
target_sources(pdfcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PDFObjects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFStreamReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PDFDocument.cpp
)

tess_add_test(pdffill_objects_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/PDFObjectsTest.cpp
  LIBS pdfcore)
tess_add_test(pdffill_streamreader_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/PDFStreamReaderTest.cpp
  LIBS pdfcore)
tess_add_test(pdffill_document_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/PDFDocumentTest.cpp
  LIBS pdfcore)
