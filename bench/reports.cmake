# A standard report over 100,000 quotes against a plain scan of the same tables.
if(TARGET reports)
  add_executable(reports_bench ${CMAKE_CURRENT_LIST_DIR}/ReportsBench.cpp)
  target_link_libraries(reports_bench PRIVATE tess_report_fixture tess_quote_fixture)
  target_compile_definitions(reports_bench PRIVATE TESS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(reports_bench PRIVATE reports quotedb_records benchmark::benchmark)
endif()
# Shipped reports over 100,000 quotes through the report engine and the same work as SQL
# through SQLite 3 (Debian's libsqlite3-dev) on the same rows, with the ratio printed.
if(TARGET reports)
  find_package(SQLite3 REQUIRED)
  add_executable(report_peer_bench ${CMAKE_CURRENT_LIST_DIR}/ReportPeerBench.cpp)
  target_link_libraries(report_peer_bench PRIVATE tess_report_fixture tess_quote_fixture reports quotedb_records
                        SQLite::SQLite3)
  target_compile_definitions(report_peer_bench PRIVATE TESS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(report_peer_bench reports_query)
endif()
