# tess_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable; each test case becomes its own CTest entry so the suite runs in
# parallel, and the whole binary is one more entry, run in a random order.
# cmake/TestMain.cpp gives every test the build's bin folder and the source tree through the
# environment (TESS_BIN_DIR, TESS_SOURCE_DIR) and points the fixed folders into a temp folder.
function(tess_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/TestMain.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest)
  target_compile_definitions(${name} PRIVATE
    TESS_BIN_DIR="${CMAKE_BINARY_DIR}/bin" TESS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  tess_add_version_block(${name})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      TIMEOUT 600)
  # The binary run whole in a random order as well: a test that leans on what another left
  # behind fails here even when it passes alone. The forms' binaries, whose tests share a
  # QApplication and settings, run three times over. (Left out of sanitizer builds, which run
  # every test once more already, and of the kill-point binaries, whose every case forks a
  # fresh child per kill and would only run their minutes-long cases twice.)
  if(NOT TESS_SANITIZE AND NOT name MATCHES "kill")
    set(_repeat 1)
    if(name MATCHES "^(appcore|quoteui|sticky|appshell)_")
      set(_repeat 3)
    endif()
    add_test(NAME ${name}:whole-shuffled COMMAND ${name} --gtest_shuffle --gtest_repeat=${_repeat})
    set_tests_properties(${name}:whole-shuffled PROPERTIES TIMEOUT 1800)
  endif()
endfunction()

# Every binary of ours carries the version block that the version look-ups read.
function(tess_add_version_block target)
  if(TARGET tess_version_block)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:tess_version_block>)
  endif()
endfunction()

# tess_add_shared_library(<name> EXPORTS <names...> SOURCES ... LIBS ...)
# A deliverable shared library that exports exactly the names listed: hidden visibility for
# our own code, and a version script so that nothing else (such as an out-of-line standard
# library helper of a debug build) leaks into its dynamic symbol table. It is never unloaded
# (nodelete): a host that closes it may still hold objects whose code lives in it.
function(tess_add_shared_library name)
  cmake_parse_arguments(T "" "" "EXPORTS;SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  target_link_options(${name} PRIVATE -Wl,--no-undefined -Wl,--exclude-libs,ALL -Wl,-z,nodelete)
  if(T_EXPORTS)
    set(_map "${CMAKE_CURRENT_BINARY_DIR}/${name}.map")
    list(JOIN T_EXPORTS "; " _names)
    # Rewritten only when the list changes, so a fresh configure does not relink the library.
    file(CONFIGURE OUTPUT ${_map} CONTENT "{\n  global: ${_names};\n  local: *;\n};\n" @ONLY)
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
