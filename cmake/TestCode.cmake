# tess_write_test_code(<file>)
# Writes the sources of the test code, one path from the source tree a line, for the banned-call
# check (tests/layering/check_banned_calls.py), which holds every other source to the rules of
# product code. Test code is known by its targets, not by the folder a file sits in: every
# target made by tess_add_test (marked TESS_TEST_CODE there), the targets of bench/ and fuzz/, and
# the test-support targets below. Nothing is derived from who links a target: a product library
# that only tests link so far is still product code.
#
# The libraries, stand-ins and fixtures that only tests build on. A name that is no target fails
# the configure, so the list cannot outlive a target.
set(TESS_TEST_SUPPORT_TARGETS
  tess_test_main tess_test_folder platform_test_dynlib
  tess_form_driver tess_killpoint tess_link_sweep
  tess_shell_fixture tess_quenby_fixture tess_conversion_tree tess_rating_fixture
  tess_report_fixture tess_gostrel_tree tess_quote_fixture
  DremmetStandin_full DremmetStandin_missing DremmetStandin_programs HollimerStandin_gostrel)

function(_tess_targets_under dir out)
  get_property(_here DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub ${_subs})
    _tess_targets_under(${_sub} _below)
    list(APPEND _here ${_below})
  endforeach()
  set(${out} ${_here} PARENT_SCOPE)
endfunction()

function(tess_write_test_code file)
  _tess_targets_under(${PROJECT_SOURCE_DIR} _targets)
  foreach(_t ${TESS_TEST_SUPPORT_TARGETS})
    if(NOT _t IN_LIST _targets)
      message(FATAL_ERROR "TESS_TEST_SUPPORT_TARGETS names ${_t}, which is no target of this tree")
    endif()
  endforeach()
  set(_lines "")
  foreach(_t ${_targets})
    get_target_property(_marked ${_t} TESS_TEST_CODE)
    get_target_property(_dir ${_t} SOURCE_DIR)
    if(NOT (_marked OR _t IN_LIST TESS_TEST_SUPPORT_TARGETS OR _dir MATCHES "^${PROJECT_SOURCE_DIR}/(bench|fuzz)(/|$)"))
      continue()
    endif()
    get_target_property(_sources ${_t} SOURCES)
    foreach(_s ${_sources})
      if(_s MATCHES "^\\$<" OR NOT _s MATCHES "\\.(c|cc|cpp|cxx|h|hpp|inc|ipp)$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH _s BASE_DIRECTORY ${_dir} NORMALIZE)
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${_s}" NORMALIZE _inside)
      if(_inside)
        file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_s})
        list(APPEND _lines "${_rel}")
      endif()
    endforeach()
  endforeach()
  # The benchmarks and fuzz targets are test code also in a configuration that does not make
  # them (no benchmarks in the sanitizer build): their sources still include the tests' helpers.
  file(GLOB_RECURSE _aside RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/bench/* ${PROJECT_SOURCE_DIR}/fuzz/*)
  foreach(_s ${_aside})
    if(_s MATCHES "\\.(c|cc|cpp|cxx|h|hpp|inc|ipp)$")
      list(APPEND _lines "${_s}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _lines)
  list(SORT _lines)
  list(JOIN _lines "\n" _text)
  file(CONFIGURE OUTPUT ${file} CONTENT "${_text}\n" @ONLY)
endfunction()
