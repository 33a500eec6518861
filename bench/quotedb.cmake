# Saving, loading and finding personal auto quotes in one saved-quote folder.
if(TARGET quotedb)
  add_executable(quotedb_bench ${CMAKE_CURRENT_LIST_DIR}/QuoteDBBench.cpp)
  target_link_libraries(quotedb_bench PRIVATE tess_quote_fixture)
  target_include_directories(quotedb_bench PRIVATE ${PROJECT_SOURCE_DIR}/quotedb/tests)
  target_link_libraries(quotedb_bench PRIVATE quotedb benchmark::benchmark)
endif()
