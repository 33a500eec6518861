# Helpers shared by the backup library and the insurance message model: fixed folders,
# making a file's folder, numeric text, rounding and XML dates.
add_library(foundation_helpers STATIC ${CMAKE_CURRENT_LIST_DIR}/HelperRoutines.cpp)
target_link_libraries(foundation_helpers PUBLIC platform foundation_ui)

tess_add_test(foundation_helpers_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/HelperRoutinesTest.cpp
  LIBS foundation_helpers)
