#!/usr/bin/env python3
"""Fails when a folder includes a header of a layer above it.

The suite is built in layers, lowest first; a folder may include its own headers and those of
the folders before it in LAYERS. A folder's tests may include what the folder may, plus the
shared test support under tests/. The hosts under tests/, the benchmarks and the fuzzers stand
on top and may include anything.
"""
import os
import re
import sys

LAYERS = [
    "platform", "engine", "foundation", "pdffill", "tables", "quotedb", "quoteui", "sticky",
    "ratingmodel", "reports", "backup", "appshell", "conversion", "maintenance", "tools",
]
ON_TOP = {"tests", "bench", "fuzz"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/', re.M)


def main(root):
    rank = {name: i for i, name in enumerate(LAYERS)}
    known = set(LAYERS) | ON_TOP
    faults = []
    for folder in LAYERS:
        base = os.path.join(root, folder)
        for dirpath, _, files in os.walk(base):
            in_tests = os.sep + "tests" in dirpath[len(base):] + os.sep
            for name in files:
                if not name.endswith((".h", ".hpp", ".cpp", ".cc")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for m in INCLUDE.finditer(text):
                    target = m.group(1)
                    if target not in known or target == folder:
                        continue
                    if in_tests and target == "tests":
                        continue
                    if target in ON_TOP or rank[target] > rank[folder]:
                        line = text.count("\n", 0, m.start()) + 1
                        faults.append(f"{os.path.relpath(path, root)}:{line}: {folder} includes {target}/, a layer above it")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layer order: " + " < ".join(LAYERS))
        return 1
    print("layers in order: " + " < ".join(LAYERS))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
