# How the test binaries are run (see tess_add_test in TessHelpers.cmake).

# Binaries whose cases kill a forked child at every change without linking tess_killpoint.
set(TESS_KILL_TEST_BINARIES engine_crash_tests)

# Long binaries split into shards that run side by side: TESS_TEST_SHARDS_<binary> <count>.
# Each shard runs its part of the binary whole and shuffled; together they run every case.
