# The report writer's definition model, stored reports and report engine, and the query
# folder the program ships with (copied beside the programs as Query/ and Query/TS/).
add_library(reports STATIC
  ${CMAKE_CURRENT_LIST_DIR}/LdrDefs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LdrPickLists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LdrQuery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LdrResults.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LdrRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LdrStoredReports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LedrowObjs.cpp)
target_link_libraries(reports PUBLIC tables foundation_xml foundation_text platform platform_collation)

file(GLOB_RECURSE _ldr_query_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/query/*)
set(_ldr_query_stamp ${CMAKE_CURRENT_BINARY_DIR}/query.stamp)
add_custom_command(OUTPUT ${_ldr_query_stamp}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_CURRENT_LIST_DIR}/query ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Query
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_CURRENT_LIST_DIR}/query ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Query/TS
  COMMAND ${CMAKE_COMMAND} -E touch ${_ldr_query_stamp}
  DEPENDS ${_ldr_query_files}
  COMMENT "Copying the report writer's query folder")
add_custom_target(reports_query ALL DEPENDS ${_ldr_query_stamp})

tess_add_test(reports_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/LdrDefsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/LdrStoredReportsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/LedrowObjsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/ShippedQueryTest.cpp
  LIBS reports quotedb_records tess_report_fixture tess_quote_fixture)
add_dependencies(reports_tests reports_query)
