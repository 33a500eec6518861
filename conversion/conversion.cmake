# The old auto program's record files and the conversion program built over them.
add_library(conversion_records STATIC
  ${CMAKE_CURRENT_LIST_DIR}/recstrm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vbquenby.cpp)
target_link_libraries(conversion_records PUBLIC platform)

tess_add_test(conversion_records_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/RecordsTest.cpp
  LIBS conversion_records tess_quenby_fixture)

# The cleanup and conversion steps (no widgets) and their Qt windows.
add_library(conversion_steps STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ConversionLock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConversionUI.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConvertCustomer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConvertDatabaseU.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CleanDatabaseU.cpp)
target_link_libraries(conversion_steps PUBLIC conversion_records appshell_app)

add_library(conversion_forms STATIC
  ${CMAKE_CURRENT_LIST_DIR}/FmLoadingU.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FmProgressU.cpp)
target_link_libraries(conversion_forms PUBLIC platform_qt Qt6::Widgets)

# One run of the program behind its windows, with the exit status it ends with.
add_library(conversion_run STATIC ${CMAKE_CURRENT_LIST_DIR}/FenwarkRun.cpp)
target_link_libraries(conversion_run PUBLIC conversion_steps appshell_run)

tess_add_program(fenwark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FenwarkMain.cpp
  LIBS conversion_run conversion_forms platform_qt)
add_dependencies(fenwark Dremmet)

tess_add_test(conversion_program_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ConversionTest.cpp
  LIBS appshell_app tess_quenby_fixture tess_conversion_tree)
add_dependencies(conversion_program_tests fenwark Dremmet)

tess_add_test(conversion_steps_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ConvertStepsTest.cpp
  LIBS conversion_steps tess_quenby_fixture tess_conversion_tree)
add_dependencies(conversion_steps_tests Dremmet)

tess_add_test(conversion_killpoint_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ConversionKillTest.cpp
  LIBS conversion_steps tess_quenby_fixture tess_conversion_tree tess_killpoint)
target_compile_definitions(conversion_killpoint_tests PRIVATE TESS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_dependencies(conversion_killpoint_tests Dremmet)

tess_add_test(conversion_forms_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/FormsTest.cpp
  LIBS conversion_forms)

# Links planted at every path the cleanup and the conversion touch (children run each flow).
tess_add_test(conversion_link_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ConversionLinkSweepTest.cpp
  LIBS conversion_steps tess_quenby_fixture tess_conversion_tree tess_killpoint tess_link_sweep)
add_dependencies(conversion_link_tests Dremmet)
