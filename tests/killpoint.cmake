# Kill points for tests (tests/support/KillPoint.h): a shared library that stands in front of
# the C library's file-changing calls, so a forked child can be killed before its N-th change.
# Test executables link it; it must stay a shared library, loaded before the C library.
add_library(tess_killpoint SHARED ${CMAKE_CURRENT_LIST_DIR}/support/KillPoint.c)
target_include_directories(tess_killpoint PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tess_killpoint PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(tess_killpoint PROPERTIES C_VISIBILITY_PRESET hidden LIBRARY_OUTPUT_DIRECTORY
                                                                         ${CMAKE_BINARY_DIR}/tests)
# The interposer checks nothing itself; sanitizing it would only wrap the C library twice.
if(TESS_SANITIZE)
  target_compile_options(tess_killpoint PRIVATE -fno-sanitize=all)
  target_link_options(tess_killpoint PRIVATE -fno-sanitize=all)
endif()

tess_add_test(killpoint_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/support/KillPointTest.cpp LIBS tess_killpoint)

# Link sweeps (tests/support/LinkSweep.h): links planted at every path a flow touches, the flow
# run in a child each time. Tests link it with tess_killpoint, whose trace names the paths.
add_library(tess_link_sweep STATIC ${CMAKE_CURRENT_LIST_DIR}/support/LinkSweep.cpp)
target_link_libraries(tess_link_sweep PUBLIC tess_killpoint GTest::gtest)
