# The results window over a 100,000-row report: open it and page to its end.
if(TARGET reports_ui)
  add_executable(ledrow_bench ${CMAKE_CURRENT_LIST_DIR}/LedrowBench.cpp)
  target_link_libraries(ledrow_bench PRIVATE tess_report_fixture tess_quote_fixture)
  target_compile_definitions(ledrow_bench PRIVATE TESS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(ledrow_bench PRIVATE reports_ui quotedb_records benchmark::benchmark)
  add_dependencies(ledrow_bench reports_query)
endif()
