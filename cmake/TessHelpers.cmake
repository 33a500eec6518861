# tess_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# One GoogleTest executable, run whole in a random order as one CTest entry: a test that
# leans on what another left behind fails here even when it passes alone (the order's seed is
# printed, and --gtest_random_seed=<seed> replays it). A long binary runs as several shards
# side by side (see cmake/TestPlan.cmake), each shard whole and shuffled.
#
# Kill-point binaries (linked with tess_killpoint, or listed in TestPlan.cmake) get the label
# "kill" and one CTest entry per test case instead, since each case forks a child per change
# and runs for minutes: they spread over the cores case by case. The sanitizer job leaves
# that label out (TESS_CTEST_EXCLUDE_LABEL in scripts/test.sh).
#
# With TESS_TEST_EACH=ON (scripts/test-full.sh) every test case is also its own entry, run in a
# process of its own, and the forms' binaries, whose tests share a QApplication and settings,
# run whole three times over.
#
# cmake/TestMain.cpp, the one main() of every test, is compiled once into tess_test_main; it
# hands every test the build's bin folder and the source tree through the environment
# (TESS_BIN_DIR, TESS_SOURCE_DIR) and points the fixed folders into a temp folder.
include(${CMAKE_CURRENT_LIST_DIR}/TestPlan.cmake)
# On by default with GCC without a compiler cache (a fresh CI build): GCC takes the one header
# for test targets whose command-line macros differ, as long as none of them is used in it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(_pch_default ON)
else()
  set(_pch_default OFF)
endif()
option(TESS_TEST_PCH "Precompile the test framework's headers once for every test" ${_pch_default})
# Options for compiling the tests' own sources (not the code they test), such as -O0 in CI:
# a test body runs once, and at -O0 half the build's sources compile a quarter faster.
set(TESS_TEST_COMPILE_OPTIONS "" CACHE STRING "Extra compile options for test sources only")
option(TESS_TEST_EACH "Also run every test case as a CTest entry of its own (scripts/test-full.sh)" OFF)
# Off in CI's sanitizer job, which leaves the label "kill" out of its run: a binary all of whose
# cases are kill-point cases is then not built by default and has no CTest entry, so the job
# spends no time compiling what it would not run.
option(TESS_KILL_TESTS "Build and register the kill-point test binaries" ON)

function(tess_test_support)
  if(TARGET tess_test_main)
    return()
  endif()
  add_library(tess_test_main OBJECT ${PROJECT_SOURCE_DIR}/cmake/TestMain.cpp)
  if(NOT BUILD_TESTING)
    set_target_properties(tess_test_main PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  target_link_libraries(tess_test_main PUBLIC GTest::gmock GTest::gtest)
  target_compile_options(tess_test_main PRIVATE ${TESS_TEST_COMPILE_OPTIONS})
  target_compile_definitions(tess_test_main PRIVATE
    TESS_BIN_DIR="${CMAKE_BINARY_DIR}/bin" TESS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # The test framework's headers, parsed once for every test source (they take longer to
  # compile than most tests do). A build through a compiler cache leaves them out: the cache
  # would not keep what a precompiled header built.
  if(TESS_TEST_PCH)
    target_precompile_headers(tess_test_main PRIVATE
      <gmock/gmock.h> <gtest/gtest.h> <filesystem> <functional> <map> <memory> <string> <vector>)
  endif()
endfunction()

function(tess_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  tess_test_support()
  add_executable(${name} ${T_SOURCES})
  # Test code, which the banned-call check tells from product code by this mark
  # (cmake/TestCode.cmake).
  set_target_properties(${name} PROPERTIES TESS_TEST_CODE ON)
  target_link_libraries(${name} PRIVATE tess_test_main ${T_LIBS} GTest::gmock GTest::gtest)
  target_compile_options(${name} PRIVATE ${TESS_TEST_COMPILE_OPTIONS})
  target_compile_definitions(${name} PRIVATE
    TESS_BIN_DIR="${CMAKE_BINARY_DIR}/bin" TESS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  tess_add_version_block(${name})
  if(TESS_TEST_PCH)
    # The shared precompiled header holds only when the code model matches: position-independent
    # code as in the library tess_test_main (the Qt tests are compiled so anyway).
    target_compile_options(${name} PRIVATE -fPIC)
    target_precompile_headers(${name} REUSE_FROM tess_test_main)
  endif()

  # Without BUILD_TESTING the target still exists (its folder may name it), but is built only
  # when asked for and is not registered.
  if(NOT BUILD_TESTING)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()

  set(_labels ${T_LABELS})
  if(("tess_killpoint" IN_LIST T_LIBS AND NOT name IN_LIST TESS_QUICK_KILLPOINT_BINARIES)
     OR name IN_LIST TESS_KILL_TEST_BINARIES)
    list(APPEND _labels kill)
  endif()
  # The long entries start first (a fresh build has no times of an earlier run), so that
  # none starts last and runs alone on a machine of few cores.
  set(_props TIMEOUT 600)
  if("kill" IN_LIST _labels)
    list(APPEND _props COST 1000)
  endif()
  if(_labels)
    list(APPEND _props LABELS "${_labels}")
  endif()
  # Every case's own deadline (cmake/TestMain.cpp), well inside CTest's timeout of its entry:
  # 300 s unless the binary's plan gives another; a kill-point case, an entry of its own that
  # may run for minutes, gets more.
  set(_deadline_env "")
  if(DEFINED TESS_TEST_DEADLINE_${name})
    set(_deadline_env "TESS_TEST_DEADLINE=${TESS_TEST_DEADLINE_${name}}")
  elseif("kill" IN_LIST _labels)
    set(_deadline_env "TESS_TEST_DEADLINE=480")
  endif()
  if(_deadline_env)
    list(APPEND _props ENVIRONMENT "${_deadline_env}")
  endif()

  if("kill" IN_LIST _labels AND NOT TESS_KILL_TESTS AND NOT DEFINED TESS_KILL_CASES_${name})
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()

  if(DEFINED TESS_KILL_CASES_${name})
    # Only these cases are kill-point cases; the binary's other cases run in every job.
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_FILTER "${TESS_KILL_CASES_${name}}"
      PROPERTIES ${_props})
    list(REMOVE_ITEM _labels kill)
    set(_props TIMEOUT 600)
    if(_labels)
      list(APPEND _props LABELS "${_labels}")
    endif()
    if(DEFINED TESS_TEST_DEADLINE_${name})
      list(APPEND _props ENVIRONMENT "TESS_TEST_DEADLINE=${TESS_TEST_DEADLINE_${name}}")
    endif()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_FILTER "-${TESS_KILL_CASES_${name}}"
      PROPERTIES ${_props})
    return()
  endif()
  if("kill" IN_LIST _labels OR TESS_TEST_EACH)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES ${_props})
  endif()
  if("kill" IN_LIST _labels)
    return()
  endif()

  set(_repeat 1)
  if(TESS_TEST_EACH AND name MATCHES "^(appinfo|quoteui|sticky|appshell)_")
    set(_repeat 3)
  endif()
  set(_shards 1)
  if(DEFINED TESS_TEST_SHARDS_${name})
    set(_shards ${TESS_TEST_SHARDS_${name}})
  endif()
  if(_shards EQUAL 1)
    add_test(NAME ${name}:whole-shuffled COMMAND ${name} --gtest_shuffle --gtest_repeat=${_repeat})
    set_tests_properties(${name}:whole-shuffled PROPERTIES TIMEOUT 1800)
    if(DEFINED TESS_TEST_COST_${name})
      set_tests_properties(${name}:whole-shuffled PROPERTIES COST ${TESS_TEST_COST_${name}})
    endif()
    if(_labels)
      set_tests_properties(${name}:whole-shuffled PROPERTIES LABELS "${_labels}")
    endif()
    if(_deadline_env)
      set_tests_properties(${name}:whole-shuffled PROPERTIES ENVIRONMENT "${_deadline_env}")
    endif()
  else()
    math(EXPR _last "${_shards} - 1")
    foreach(_i RANGE ${_last})
      set(_t ${name}:shard-${_i}-of-${_shards})
      add_test(NAME ${_t} COMMAND ${name} --gtest_shuffle --gtest_repeat=${_repeat})
      set(_env "GTEST_TOTAL_SHARDS=${_shards}" "GTEST_SHARD_INDEX=${_i}" ${_deadline_env})
      set_tests_properties(${_t} PROPERTIES TIMEOUT 1800 COST 500 ENVIRONMENT "${_env}")
      if(_labels)
        set_tests_properties(${_t} PROPERTIES LABELS "${_labels}")
      endif()
    endforeach()
  endif()
endfunction()

# Every binary of ours carries the version block that the version look-ups read.
function(tess_add_version_block target)
  if(TARGET tess_version_block)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:tess_version_block>)
  endif()
endfunction()

# tess_add_shared_library(<name> EXPORT_HEADER <header> SOURCES ... LIBS ...)
# A deliverable shared library that exports exactly the names of its export header (the list
# k<name>Exports in <header>, a path from this folder): hidden visibility for our own code, and
# a version script made from that list at build time (cmake/ExportMap.cpp) so that nothing
# else (such as an out-of-line standard library helper of a debug build) leaks into its
# dynamic symbol table. The host tests compare the library with the same list. It is never
# unloaded (nodelete): a host that closes it may still hold objects whose code lives in it.
function(tess_add_shared_library name)
  cmake_parse_arguments(T "" "EXPORT_HEADER" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  target_link_options(${name} PRIVATE -Wl,--no-undefined -Wl,--exclude-libs,ALL -Wl,-z,nodelete)
  # Every library names the C library it runs on. Under --as-needed (the toolchain's default) a
  # module whose only references to it are the weak ones of the start-up code (__cxa_finalize)
  # would otherwise not, and a loader could not tell which C library it was built for.
  target_link_options(${name} PRIVATE "LINKER:--push-state,--no-as-needed,-lc,--pop-state")
  if(T_EXPORT_HEADER)
    file(RELATIVE_PATH _header ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${T_EXPORT_HEADER})
    set(_tool ${name}_export_map)
    add_executable(${_tool} ${PROJECT_SOURCE_DIR}/cmake/ExportMap.cpp)
    # It reads only the header's list and the export macro beside it.
    set_property(TARGET ${_tool} APPEND PROPERTY TESS_HEADER_ROOMS platform)
    target_compile_definitions(${_tool} PRIVATE TESS_EXPORT_HEADER="${_header}" TESS_EXPORT_NAMES=k${name}Exports)
    set_target_properties(${_tool} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set(_map "${CMAKE_CURRENT_BINARY_DIR}/${name}.map")
    add_custom_command(OUTPUT ${_map}
      COMMAND ${_tool} ${_map}
      DEPENDS ${_tool}
      COMMENT "Writing the export list of ${name}")
    # A source of the library so that the script is made before the link; LINK_DEPENDS relinks
    # the library when the script changes.
    target_sources(${name} PRIVATE ${_map})
    target_link_options(${name} PRIVATE "-Wl,--version-script=${_map}")
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${_map})
  endif()
  tess_add_version_block(${name})
endfunction()

function(tess_add_program name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  tess_add_version_block(${name})
endfunction()
