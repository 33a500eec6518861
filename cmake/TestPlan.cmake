# How the test binaries are run (see tess_add_test in TessHelpers.cmake).

# Binaries whose cases kill a forked child at every change without linking tess_killpoint.
set(TESS_KILL_TEST_BINARIES engine_crash_tests)
# Where only some cases of such a binary are kill-point cases: TESS_KILL_CASES_<binary> <gtest
# filter>. The others (a damaged index refused) stay cheap and run under the sanitizers.
set(TESS_KILL_CASES_engine_crash_tests "CrashPoints.*")
# Binaries that link tess_killpoint but run in seconds (the interposer's own tests): they run
# under the sanitizers too.
set(TESS_QUICK_KILLPOINT_BINARIES killpoint_tests)

# Long binaries split into shards that run side by side: TESS_TEST_SHARDS_<binary> <count>.
# Each shard runs its part of the binary whole and shuffled; together they run every case.
# (Under the sanitizers these are the longest entries, minutes each.)
set(TESS_TEST_SHARDS_engine_tests 2)
set(TESS_TEST_SHARDS_quotedb_tests 2)

# Other long binaries start early (a fresh build has no times of an earlier run for CTest to
# order by), so that none of them starts last and runs alone: TESS_TEST_COST_<binary>.
foreach(_long maintenance_tasks_tests engine_index_tests appshell_startup_tests backup_restructure_tests
              maintenance_window_tests appshell_settings_tests DremmetDamageTest backup_hollimer_tests)
  set(TESS_TEST_COST_${_long} 100)
endforeach()

# A binary whose cases may take longer than the default deadline of a case (300 s; see
# cmake/TestMain.cpp) names its own: TESS_TEST_DEADLINE_<binary> <seconds>. Kill-point cases
# get 480 s (their CTest entries time out at 600 s).
