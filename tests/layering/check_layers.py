#!/usr/bin/env python3
"""Fails when a folder includes a header of a layer above it.

The suite is built in layers, lowest first; a folder may include its own headers and those of
the folders before it in LAYERS. The order is TESS_LAYERS of the top CMakeLists.txt, the one
statement of it: the build holds every link to it (cmake/Rooms.cmake), this check the includes. The forms (quoteui/) are layered inside as well: each of the
folders in QUOTEUI may include its own headers, those before it in QUOTEUI and those of every
layer below quoteui. A folder's tests may include what the folder may, plus the shared test
support under tests/. The hosts under tests/, the benchmarks and the fuzzers stand on top and
may include anything.

The engine is reached only through the table layer: apart from the engine itself, only tables/
includes engine/ headers (tests of the two included). The engine's benchmarks and its fuzz
target stand outside this rule (ENGINE_EXEMPT): they measure and attack the engine itself, as
the power-cut tests do when they turn the engine's syncing on or off.
The table layer's private header of engine handles (tables/CbdbEngine.h) follows the same rule.
"""
import os
import re
import sys

def read_layers(root):
    """TESS_LAYERS of the top CMakeLists.txt: the one statement of the rooms' order, which the
    build also holds every link to (cmake/Rooms.cmake)."""
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        m = re.search(r"set\(TESS_LAYERS\s+([^)]*)\)", f.read())
    if not m:
        raise SystemExit("the top CMakeLists.txt sets no TESS_LAYERS")
    return m.group(1).split()


QUOTEUI = ["controls", "lists", "clients", "quotes", "browser", "library"]
ON_TOP = {"tests", "bench", "fuzz"}
# Files outside engine/ and tables/ that may still include engine/ headers.
ENGINE_EXEMPT = {"bench/EngineBench.cpp", "bench/EnginePeerBench.cpp", "bench/BackupBench.cpp",
                 "fuzz/engine_fuzz.cpp", "tests/PowerCutTest.cpp", "tests/PackCutTest.cpp"}
ENGINE_USERS = {"engine", "tables"}
ENGINE_PRIVATE = re.compile(r'^\s*#\s*include\s+"(tables/CbdbEngine\.h)"', re.M)
# The engine's own transaction names, which no other room includes.
ENGINE_INTERNAL = re.compile(r'^\s*#\s*include\s+"(engine/TxnInternal\.h)"', re.M)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/(?:([A-Za-z0-9_]+)/)?', re.M)


def unit_of(top, sub):
    """The layer a path belongs to: its top folder, or quoteui/<sub> inside the forms."""
    if top == "quoteui" and sub in QUOTEUI:
        return f"quoteui/{sub}"
    return top


def engine_faults(root):
    """Includes of engine/ headers from outside the table layer."""
    faults = []
    for dirpath, dirs, files in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        top = rel_dir.split(os.sep)[0]
        if rel_dir == ".":
            dirs[:] = [d for d in dirs if not d.startswith(".") and not d.startswith("build")]
            continue
        if top == "engine":
            continue
        for name in files:
            if not name.endswith((".h", ".hpp", ".cpp", ".cc")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            if rel in ENGINE_EXEMPT:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for m in ENGINE_INTERNAL.finditer(text):
                line = text.count("\n", 0, m.start()) + 1
                faults.append(f"{rel}:{line}: only the engine includes {m.group(1)}")
            if top in ENGINE_USERS:
                continue
            for m in INCLUDE.finditer(text):
                if m.group(1) == "engine":
                    line = text.count("\n", 0, m.start()) + 1
                    faults.append(f"{rel}:{line}: only the table layer includes engine/ headers")
            for m in ENGINE_PRIVATE.finditer(text):
                line = text.count("\n", 0, m.start()) + 1
                faults.append(f"{rel}:{line}: only the table layer includes {m.group(1)}")
    return faults


def main(root):
    LAYERS = read_layers(root)
    order = []
    for name in LAYERS:
        order += [f"quoteui/{sub}" for sub in QUOTEUI] if name == "quoteui" else [name]
    rank = {name: i for i, name in enumerate(order)}
    known = set(LAYERS) | ON_TOP
    faults = []
    for folder in LAYERS:
        base = os.path.join(root, folder)
        for dirpath, _, files in os.walk(base):
            rel = os.path.relpath(dirpath, base).split(os.sep)
            unit = unit_of(folder, rel[0] if rel[0] != "." else "")
            in_tests = "tests" in rel
            for name in files:
                if not name.endswith((".h", ".hpp", ".cpp", ".cc")):
                    continue
                path = os.path.join(dirpath, name)
                if unit == "quoteui":
                    faults.append(f"{os.path.relpath(path, root)}: a source of the forms outside "
                                  f"their folders ({', '.join(QUOTEUI)})")
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for m in INCLUDE.finditer(text):
                    top = m.group(1)
                    if top not in known:
                        continue
                    target = unit_of(top, m.group(2))
                    if target == unit:
                        continue
                    if in_tests and target == "tests":
                        continue
                    if target == "quoteui" or target in ON_TOP or rank[target] > rank[unit]:
                        line = text.count("\n", 0, m.start()) + 1
                        faults.append(f"{os.path.relpath(path, root)}:{line}: {unit} includes "
                                      f"{target}/, a layer above it")
    faults += engine_faults(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layer order: " + " < ".join(order))
        return 1
    print("layers in order: " + " < ".join(order))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
