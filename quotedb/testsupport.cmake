# The builder of complete saved-quote folders that the tests and benchmarks of every layer from
# here up share.
add_library(tess_quote_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/tests/QuoteFixture.cpp)
target_link_libraries(tess_quote_fixture PUBLIC tables quotedb_records platform)
