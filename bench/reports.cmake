# A standard report over 100,000 quotes against a plain scan of the same tables.
if(TARGET reports)
  add_executable(reports_bench ${CMAKE_CURRENT_LIST_DIR}/ReportsBench.cpp)
  target_link_libraries(reports_bench PRIVATE tess_report_fixture tess_quote_fixture)
  target_compile_definitions(reports_bench PRIVATE TESS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(reports_bench PRIVATE reports quotedb_records benchmark::benchmark)
endif()
# Shipped reports over sample agencies of 10,000 to 300,000 quotes through the report engine
# and the same work as SQL through SQLite 3 (Debian's libsqlite3-dev) on the same rows, with
# the ratios printed. The agencies are made once and kept under the build folder.
if(TARGET reports_ui AND TARGET reports_sample)
  find_package(SQLite3 REQUIRED)
  add_executable(report_peer_bench ${CMAKE_CURRENT_LIST_DIR}/ReportPeerBench.cpp)
  target_link_libraries(report_peer_bench PRIVATE reports_ui reports_sample SQLite::SQLite3)
  target_compile_definitions(report_peer_bench PRIVATE TESS_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                             TESS_BENCH_AGENCIES="${CMAKE_BINARY_DIR}/bench-agencies")
  add_dependencies(report_peer_bench reports_query Dremmet)
endif()
