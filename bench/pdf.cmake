# PDF form loading and writing, against qpdf rewriting the same file in the same run.
if(TARGET pdfcore)
  add_executable(pdf_bench ${CMAKE_CURRENT_LIST_DIR}/pdf_bench.cpp)
  target_link_libraries(pdf_bench PRIVATE pdfcore benchmark::benchmark)
  target_compile_definitions(pdf_bench PRIVATE
    PDF_BENCH_FIXTURE="${CMAKE_CURRENT_LIST_DIR}/pdf_bench_fixture.py")
endif()
