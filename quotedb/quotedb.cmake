# The quote database: the quote and client tables of a saved-quote folder and the table
# sets of each line of business.
set(_quotedb_units Quotedbo ColumnMap LobSetFactory RestructureLock ChangeGate dbListItems Homedb Dfdb AutoDB UmbDB SavedListQuoteDB SubmissionsDB QuoteDetailsDB)

set(_quotedb_sources)
foreach(_unit ${_quotedb_units})
  list(APPEND _quotedb_sources ${CMAKE_CURRENT_LIST_DIR}/${_unit}.cpp)
endforeach()
set(_quotedb_tests)
foreach(_test QuotedboTest ColumnMapTest dbListItemsTest QuoteFixtureTest SavedListQuoteDBTest QuoteKeyFileTest)
  list(APPEND _quotedb_tests ${CMAKE_CURRENT_LIST_DIR}/tests/${_test}.cpp)
endforeach()

add_library(quotedb STATIC ${_quotedb_sources})
target_link_libraries(quotedb PUBLIC tables quotedb_records foundation_text foundation_ui platform)

tess_add_test(quotedb_tests
  SOURCES ${_quotedb_tests}
  LIBS quotedb tess_quote_fixture)

tess_add_test(quotedb_kill_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/DeleteQuoteKillTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/PackKillTest.cpp
  LIBS tess_killpoint quotedb tess_quote_fixture)
