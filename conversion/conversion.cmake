# The old auto program's record files and the conversion program built over them.
add_library(conversion_records STATIC
  ${CMAKE_CURRENT_LIST_DIR}/recstrm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vbquenby.cpp)
target_link_libraries(conversion_records PUBLIC platform)

tess_add_test(conversion_records_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/RecordsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/QuenbyFixture.cpp
  LIBS conversion_records)

# The cleanup and conversion steps (no widgets) and their Qt windows.
add_library(conversion_steps STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ConvertCustomer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConvertDatabaseU.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CleanDatabaseU.cpp)
target_link_libraries(conversion_steps PUBLIC conversion_records appshell_app)

add_library(conversion_forms STATIC
  ${CMAKE_CURRENT_LIST_DIR}/FmLoadingU.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FmProgressU.cpp)
target_link_libraries(conversion_forms PUBLIC platform_qt Qt6::Widgets)

tess_add_program(fenwark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FenwarkMain.cpp
  LIBS conversion_steps conversion_forms platform_qt)
add_dependencies(fenwark Dremmet)

tess_add_test(conversion_program_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ConversionTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/ConversionTree.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/QuenbyFixture.cpp
          ${PROJECT_SOURCE_DIR}/appshell/tests/ShellFixture.cpp
          ${PROJECT_SOURCE_DIR}/quotedb/tests/QuoteFixture.cpp
          ${PROJECT_SOURCE_DIR}/ratingmodel/tests/RatingFixture.cpp
  LIBS appshell_app)
target_link_libraries(conversion_program_tests PRIVATE tess_test_folder)
add_dependencies(conversion_program_tests fenwark Dremmet)

tess_add_test(conversion_steps_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ConvertStepsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/ConversionTree.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/QuenbyFixture.cpp
          ${PROJECT_SOURCE_DIR}/appshell/tests/ShellFixture.cpp
          ${PROJECT_SOURCE_DIR}/quotedb/tests/QuoteFixture.cpp
          ${PROJECT_SOURCE_DIR}/ratingmodel/tests/RatingFixture.cpp
  LIBS conversion_steps)
target_link_libraries(conversion_steps_tests PRIVATE tess_test_folder)
add_dependencies(conversion_steps_tests Dremmet)

tess_add_test(conversion_forms_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/FormsTest.cpp
  LIBS conversion_forms)
