#!/usr/bin/env python3
"""System calls and syncs a durable quote save makes, counted by strace.

  python3 bench/save_calls.py [saves] [engine_peer_bench]

Runs the engine's side of engine_peer_bench alone twice under `strace -f -c`, saving `saves`
quotes (default 200) and twice as many, syncing as the suite ships (syncing on), and prints
the difference per save, call by call: what one more save costs, without the bench's own start,
the folder's making and the program's end. The bench's quotes each hold a client, three drivers
and three vehicles, one save each (tables/SaveTransaction around the quote database's save).
Two counts matter: every system call, and the syncs (fdatasync, fsync, syncfs, sync_file_range).
Threads are followed, so the helpers that sync a save's files at once are counted too.
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SYNCS = ("fdatasync", "fsync", "syncfs", "sync_file_range", "sync")


def counts(bench, saves):
    """Calls by name over a whole run of `saves` quotes."""
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as out:
        env = dict(os.environ)
        env.pop("TESS_UNSAFE_NO_SYNC", None)
        subprocess.run(["strace", "-f", "-c", "-o", out.name, bench, "--engine-only", "--saves", str(saves)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        calls = {}
        for line in out.read().splitlines():
            parts = line.split()
            # % time, seconds, usecs/call, calls, [errors,] syscall
            if len(parts) < 5 or not parts[0][0].isdigit() or parts[-1] == "total":
                continue
            calls[parts[-1]] = int(parts[3])
        return calls


def main():
    saves = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    bench = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "..", "build", "bin", "engine_peer_bench")
    small, large = counts(bench, saves), counts(bench, 2 * saves)
    per = {name: (large.get(name, 0) - small.get(name, 0)) / saves for name in set(small) | set(large)}
    per = {name: n for name, n in per.items() if n >= 0.05}
    total = sum(per.values())
    syncs = sum(n for name, n in per.items() if name in SYNCS)
    print(f"one durable save, the difference of {saves} and {2 * saves} saves:")
    print(f"  system calls {total:.1f}, syncs {syncs:.1f}")
    for name, n in sorted(per.items(), key=lambda item: -item[1]):
        print(f"  {name:<18}{n:8.2f}")


if __name__ == "__main__":
    main()
