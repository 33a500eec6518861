#!/usr/bin/env python3
"""Names the failed tests of the last CTest run that may be run once more.

LeakSanitizer stops every thread at exit with a tracer of its own, and the runtime this
compiler ships now and then crashes in that tracer ("Tracer caught signal 11") after the test
has passed whole. That is a fault of the sanitizer, not of the test, so such a test may be run
once more. Any other failure is not retried: this prints the names only when every failed test
ended that way with all of its cases passed, and exits 1 otherwise.

Usage: lsan_tracer_retry.py <build-folder>
"""
import pathlib
import re
import sys


def main() -> int:
    build = pathlib.Path(sys.argv[1])
    log = (build / "Testing/Temporary/LastTest.log").read_text(errors="replace")
    failed_file = build / "Testing/Temporary/LastTestsFailed.log"
    if not failed_file.exists():
        return 1
    failed = [line.split(":", 1)[1].strip() for line in failed_file.read_text().splitlines() if ":" in line]
    if not failed:
        return 1
    blocks = {}
    for m in re.finditer(r"^\d+/\d+ Testing: (\S+)\n(.*?)^\"\1\" end time", log, re.S | re.M):
        blocks[m.group(1)] = m.group(2)
    for name in failed:
        out = blocks.get(name)
        if out is None:
            return 1
        if "Tracer caught signal" not in out or "LeakSanitizer has encountered a fatal error" not in out:
            return 1
        if "[  PASSED  ]" not in out or "[  FAILED  ]" in out:
            return 1
    print("\n".join(failed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
