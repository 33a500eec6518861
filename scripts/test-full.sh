#!/usr/bin/env bash
# The long test run that CI leaves out, for before a release or after a change to the
# kill-point or crash handling: every test case in a process of its own as well as each
# binary whole and shuffled, the forms' binaries three times over, every kill point (CI
# samples the files copied one by one into a backup folder), and with --sanitize the whole
# of it, the kill-point cases included, under AddressSanitizer and UBSan.
# Usage: scripts/test-full.sh [--sanitize] [build-folder] [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=()
if [ "${1:-}" = "--sanitize" ]; then
  shift
  flags="-Og -g1 -Wno-error=maybe-uninitialized -Wno-error=stringop-overflow -Wno-error=array-bounds"
  sanitize=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$flags" -DCMAKE_C_FLAGS_DEBUG="$flags"
            -DTESS_SANITIZE=ON -DTESS_BENCH=OFF -DTESS_KILL_TESTS=ON)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  default=build-full-asan
else
  default=build-full
fi
build=${1:-$default}
shift || true
export TESS_KILLPOINTS_ALL=1 TESS_LINK_SWEEP_ALL=1
bash scripts/test.sh "$build" -DTESS_TEST_EACH=ON "${sanitize[@]}" "$@"
