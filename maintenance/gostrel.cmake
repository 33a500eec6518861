# The table maintenance program: its tasks (no widgets), its window, the program gostrel,
# and its tests with a stand-in for the backup library that records the rolling backup.
add_library(maintenance_tasks STATIC ${CMAKE_CURRENT_LIST_DIR}/GostrelTasks.cpp)
target_link_libraries(maintenance_tasks PUBLIC appshell_app backup_portal backup_maint_qt)

add_library(maintenance_forms STATIC ${CMAKE_CURRENT_LIST_DIR}/EditTSTables.cpp)
target_link_libraries(maintenance_forms PUBLIC maintenance_tasks platform_qt Qt6::Widgets)

tess_add_program(gostrel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GostrelMain.cpp
  LIBS maintenance_forms appshell_run platform_qt)
add_dependencies(gostrel Dremmet Hollimer)

# A libHollimer.so whose RollBackup records its arguments and answers a chosen code.
add_library(HollimerStandin_gostrel SHARED ${CMAKE_CURRENT_LIST_DIR}/tests/HollimerStandin.cpp)
set_target_properties(HollimerStandin_gostrel PROPERTIES
  OUTPUT_NAME Hollimer
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/standin/gostrel)

add_library(tess_gostrel_tree STATIC ${CMAKE_CURRENT_LIST_DIR}/tests/GostrelTree.cpp)
target_link_libraries(tess_gostrel_tree PUBLIC tess_shell_fixture tess_quote_fixture tess_rating_fixture
                      tess_test_folder maintenance_tasks GTest::gtest)
target_compile_definitions(tess_gostrel_tree PRIVATE TESS_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
                           TESS_STANDIN_DIR="${CMAKE_BINARY_DIR}/standin/")

tess_add_test(maintenance_tasks_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/GostrelTasksTest.cpp
  LIBS maintenance_tasks tess_gostrel_tree)
target_compile_definitions(maintenance_tasks_tests PRIVATE TESS_STANDIN_DIR="${CMAKE_BINARY_DIR}/standin/")
add_dependencies(maintenance_tasks_tests Dremmet HollimerStandin_gostrel)

tess_add_test(maintenance_window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/GostrelWindowTest.cpp
  LIBS maintenance_forms tess_gostrel_tree tess_form_driver)
target_compile_definitions(maintenance_window_tests PRIVATE TESS_STANDIN_DIR="${CMAKE_BINARY_DIR}/standin/")
add_dependencies(maintenance_window_tests Dremmet Hollimer HollimerStandin_gostrel gostrel)

# Links planted at every path a run of the tasks touches (children run each flow).
tess_add_test(maintenance_link_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/GostrelLinkSweepTest.cpp
  LIBS tess_killpoint tess_link_sweep maintenance_tasks tess_gostrel_tree)
target_compile_definitions(maintenance_link_tests PRIVATE TESS_STANDIN_DIR="${CMAKE_BINARY_DIR}/standin/")
add_dependencies(maintenance_link_tests Dremmet HollimerStandin_gostrel)
