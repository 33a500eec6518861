# The old auto program's record files and the conversion program built over them.
add_library(conversion_records STATIC
  ${CMAKE_CURRENT_LIST_DIR}/recstrm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vbquenby.cpp)
target_link_libraries(conversion_records PUBLIC platform)

tess_add_test(conversion_records_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/RecordsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/QuenbyFixture.cpp
  LIBS conversion_records)
