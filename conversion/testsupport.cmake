# The old program's data files and an agency tree for the conversion tests and benchmark.
add_library(tess_quenby_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/tests/QuenbyFixture.cpp)
target_link_libraries(tess_quenby_fixture PUBLIC GTest::gtest)
target_compile_definitions(tess_quenby_fixture PRIVATE TESS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

add_library(tess_conversion_tree STATIC ${CMAKE_CURRENT_LIST_DIR}/tests/ConversionTree.cpp)
target_link_libraries(tess_conversion_tree PUBLIC tess_shell_fixture tess_rating_fixture tess_quote_fixture
                      tess_test_folder appshell_app GTest::gtest)
target_compile_definitions(tess_conversion_tree PRIVATE TESS_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
