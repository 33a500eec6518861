# Arbitrary bytes into the PDF document reader and its form layer. Build and run, for example:
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTESS_FUZZ=ON -DTESS_SANITIZE=ON
#   cmake --build build-fuzz --target pdf_document_fuzz
#   fuzz/pdf_corpus.py CORPUS_DIR
#   build-fuzz/bin/pdf_document_fuzz CORPUS_DIR -max_len=30000 -timeout=10
# pdf_corpus.py seeds the corpus with the test fixtures and small damaged forms.
if(TARGET pdfcore)
  target_compile_options(pdfcore PRIVATE -fsanitize=fuzzer-no-link)
  add_executable(pdf_document_fuzz ${CMAKE_CURRENT_LIST_DIR}/pdf_document_fuzz.cpp)
  target_compile_options(pdf_document_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(pdf_document_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(pdf_document_fuzz PRIVATE pdfcore)
  if(TARGET pdfform)
    target_compile_options(pdfform PRIVATE -fsanitize=fuzzer-no-link)
    target_link_libraries(pdf_document_fuzz PRIVATE pdfform)
  endif()
endif()
