# A standard report over 100,000 quotes against a plain scan of the same tables.
if(TARGET reports)
  add_executable(reports_bench ${CMAKE_CURRENT_LIST_DIR}/ReportsBench.cpp)
  target_link_libraries(reports_bench PRIVATE tess_report_fixture tess_quote_fixture)
  target_compile_definitions(reports_bench PRIVATE TESS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(reports_bench PRIVATE reports quotedb_records benchmark::benchmark)
endif()
