# Client, quote summary and quote data records, the quote folder definition and the
# table schema catalog.
set(_quotedb_records_units MarketDetailsU HubDetailsU Tsstruct Custlob qdbItemDef qdbPath Schema)

set(_quotedb_records_sources)
set(_quotedb_records_tests)
foreach(_unit ${_quotedb_records_units})
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${_unit}.cpp)
    list(APPEND _quotedb_records_sources ${CMAKE_CURRENT_LIST_DIR}/${_unit}.cpp)
  endif()
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/${_unit}Test.cpp)
    list(APPEND _quotedb_records_tests ${CMAKE_CURRENT_LIST_DIR}/tests/${_unit}Test.cpp)
  endif()
endforeach()

add_library(quotedb_records STATIC ${_quotedb_records_sources})
target_link_libraries(quotedb_records PUBLIC foundation_text foundation_ui platform)

if(_quotedb_records_tests)
  tess_add_test(quotedb_records_tests SOURCES ${_quotedb_records_tests} LIBS quotedb_records)
endif()
