# Runs cases of test_deadline_tests made to hang, each under a deadline of a few seconds, and
# fails unless each ends in seconds with the deadline's exit code and names the case that hung;
# then runs two cases that together outlast the deadline, which must both pass.
# Usage: cmake -DPROGRAM=<test_deadline_tests> -P ExpectHungCase.cmake
foreach(_case HangsInItsBody HangsWaitingForAChildThatNeverEnds)
  string(TIMESTAMP _start "%s")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env TESS_TEST_DEADLINE=2
            ${PROGRAM} --gtest_also_run_disabled_tests --gtest_filter=TestDeadline.DISABLED_${_case}
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err TIMEOUT 60)
  string(TIMESTAMP _end "%s")
  math(EXPR _took "${_end} - ${_start}")
  set(_said "TestDeadline.DISABLED_${_case} did not end within 2 s: it hung")
  if(NOT _rc STREQUAL "124")
    message(FATAL_ERROR "${_case}: exit ${_rc} after ${_took} s, not the deadline's 124\n${_out}\n${_err}")
  endif()
  string(FIND "${_err}" "${_said}" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "${_case}: the hung case is not named (\"${_said}\")\n${_out}\n${_err}")
  endif()
  if(_took GREATER 20)
    message(FATAL_ERROR "${_case}: ended after ${_took} s, not in seconds")
  endif()
  message(STATUS "${_case}: ended after ${_took} s naming the case")
endforeach()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TESS_TEST_DEADLINE=3
          ${PROGRAM} --gtest_also_run_disabled_tests --gtest_filter=TestDeadline.DISABLED_TakesTwoThirds*
  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err TIMEOUT 60)
if(NOT _rc STREQUAL "0")
  message(FATAL_ERROR "two cases each within the deadline: exit ${_rc}\n${_out}\n${_err}")
endif()
