#!/usr/bin/env bash
# Set-up, build and run every test. Usage: scripts/test.sh [build-folder] [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${1:-build}
shift || true
cmake -S . -B "$build" -G Ninja "$@" | grep -vE "^-- (Detecting|Check for|Performing|Looking for|Found|Configuring done|Generating done)" || true
cmake --build "$build" -j"$(nproc)"
# TESS_CTEST_EXCLUDE (a regular expression of test names) and TESS_CTEST_EXCLUDE_LABEL (a
# regular expression of CTest labels, such as "kill") leave tests out of this run.
exclude=()
if [ -n "${TESS_CTEST_EXCLUDE:-}" ]; then exclude+=(-E "$TESS_CTEST_EXCLUDE"); fi
if [ -n "${TESS_CTEST_EXCLUDE_LABEL:-}" ]; then exclude+=(-LE "$TESS_CTEST_EXCLUDE_LABEL"); fi
if ! ctest --test-dir "$build" -j"$(nproc)" --output-on-failure --timeout 900 "${exclude[@]}"; then
  # A test that passed whole but whose exit LeakSanitizer's own tracer crashed is run once more
  # (see the script); any other failure fails the run as it stands.
  if ! retry=$(python3 scripts/lsan_tracer_retry.py "$build"); then exit 1; fi
  echo "LeakSanitizer's tracer crashed after these tests passed; running them once more:"
  echo "$retry"
  ctest --test-dir "$build" --output-on-failure --timeout 900 --rerun-failed
fi
