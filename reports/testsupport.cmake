# Report definitions over a fixture agency, for the report tests and benchmarks.
add_library(tess_report_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/tests/ReportFixture.cpp)
target_link_libraries(tess_report_fixture PUBLIC reports tess_quote_fixture)
