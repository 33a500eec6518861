# Client, quote summary and quote data records, the quote folder definition and the
# table schema catalog.
set(_quotedb_records_units MarketDetailsU HubDetailsU Tsstruct Custlob qdbItemDef qdbPath Schema)

set(_quotedb_records_sources)
foreach(_unit ${_quotedb_records_units})
  list(APPEND _quotedb_records_sources ${CMAKE_CURRENT_LIST_DIR}/${_unit}.cpp)
endforeach()
set(_quotedb_records_tests)
foreach(_unit Tsstruct Custlob qdbItemDef qdbPath Schema)
  list(APPEND _quotedb_records_tests ${CMAKE_CURRENT_LIST_DIR}/tests/${_unit}Test.cpp)
endforeach()

add_library(quotedb_records STATIC ${_quotedb_records_sources})
target_link_libraries(quotedb_records PUBLIC foundation_text foundation_ui platform)

tess_add_test(quotedb_records_tests SOURCES ${_quotedb_records_tests} LIBS quotedb_records)
