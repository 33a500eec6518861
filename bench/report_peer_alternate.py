#!/usr/bin/env python3
"""Whole-process processor time of a report against SQLite's own process, alternating, with
an earlier build's report side beside this one's: for comparing two builds of the report peer
bench's measured programs on one core of a busy machine.

  python3 bench/report_peer_alternate.py <earlier report_peer_bench> <agency folder/> \
      <statements folder> <cases> [runs]

The earlier build's side is its bench run as its own child ("--child <case> report ...", the
program with Qt linked in), or its report_peer_run when that is the program named; this
build's is build/bin/report_peer_run; SQLite's is
build/bin/report_peer_sqlite. The statements are those report_peer_bench keeps with
REPORT_PEER_SQL=<folder> (peer-<quotes>-<case>.sql). Prints medians of the processor time
(user + system, from the process's start to its end) of each and the ratios to SQLite's, and
the median peak resident memory of each process.
"""
import os
import statistics
import sys

BIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "bin")


def cpu_of(argv):
    pid = os.fork()
    if pid == 0:
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        os.dup2(null, 2)
        os.execv(argv[0], argv)
    _, status, usage = os.wait4(pid, 0)
    if status != 0:
        sys.exit(f"{argv} failed ({status})")
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    earlier, agency, statements, cases = sys.argv[1:5]
    runs = int(sys.argv[5]) if len(sys.argv) > 5 else 5
    quotes = os.path.basename(os.path.normpath(agency))
    for case in cases.split(","):
        sql = os.path.join(statements, f"peer-{quotes}-{case}.sql")
        sides = {"earlier": [earlier, case, agency] if os.path.basename(earlier) == "report_peer_run"
                 else [earlier, "--child", case, "report", agency, sql],
                 "now": [os.path.join(BIN, "report_peer_run"), case, agency],
                 "sqlite": [os.path.join(BIN, "report_peer_sqlite"), agency, sql, "0"]}
        times = {side: [] for side in sides}
        peaks = {side: [] for side in sides}
        for _ in range(runs):
            for side, argv in sides.items():
                cpu, peak = cpu_of(argv)
                times[side].append(cpu)
                peaks[side].append(peak)
        m = {side: statistics.median(t) for side, t in times.items()}
        p = {side: statistics.median(t) for side, t in peaks.items()}
        print(f"{case:12s} earlier {m['earlier']:.4f} s  now {m['now']:.4f} s  SQLite {m['sqlite']:.4f} s"
              f"  ratio earlier {m['earlier'] / m['sqlite']:.2f}x  now {m['now'] / m['sqlite']:.2f}x"
              f"  peak MB earlier {p['earlier']:.1f}  now {p['now']:.1f}  SQLite {p['sqlite']:.1f}", flush=True)


if __name__ == "__main__":
    main()
