# The programs' process-wide binding of Dremmet with its quote and client access classes,
# and the unloading half of the sticky-notes wrapper.
add_library(appshell_qdb STATIC
  ${CMAKE_CURRENT_LIST_DIR}/qdbBinding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StickyWrap.cpp)
target_link_libraries(appshell_qdb PUBLIC appcore)

tess_add_test(appshell_qdb_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/qdbBindingTest.cpp
  LIBS appshell_qdb tess_quote_fixture tess_test_folder)
target_compile_definitions(appshell_qdb_tests PRIVATE TESS_STANDIN_DIR="${CMAKE_BINARY_DIR}/standin/")
add_dependencies(appshell_qdb_tests DremmetStandin_full DremmetStandin_missing DremmetStandin_programs Dremmet)
