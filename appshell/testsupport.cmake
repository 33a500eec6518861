# Settings files read back by Python's configparser and the files of a small agency tree, for
# the tests of the programs.
add_library(tess_shell_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/tests/ShellFixture.cpp)
target_link_libraries(tess_shell_fixture PUBLIC GTest::gtest tess_rating_fixture tess_quote_fixture)
