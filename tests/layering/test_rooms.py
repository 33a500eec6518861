#!/usr/bin/env python3
"""The rooms' rule (cmake/Rooms.cmake) fails where it should.

Each case configures a small tree of three rooms (low < mid < engine-less top, plus an engine
and a table layer) with the build's own cmake/Rooms.cmake and cmake/TestCode.cmake, with one
fault planted, and checks that the configure or the build fails naming it; the sound tree
builds. Arguments: the source tree.
"""
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = sys.argv[1] if len(sys.argv) > 1 else "."

TOP = """cmake_minimum_required(VERSION 3.25)
project(RoomsProbe LANGUAGES CXX)
set(TESS_TEST_SUPPORT_TARGETS "")
include(cmake/TestCode.cmake)
include(cmake/Rooms.cmake)
set(TESS_LAYERS engine tables low mid)
foreach(dir ${TESS_LAYERS})
  add_subdirectory(${dir})
endforeach()
tess_rooms()
"""

SOUND = {
    "engine": ("engine", "", "int engine_value() { return 1; }\n"),
    "tables": ("tables", "engine", '#include "engine/engine.h"\nint tables_value() { return engine_value(); }\n'),
    "low": ("low", "tables", '#include "tables/tables.h"\nint low_value() { return tables_value(); }\n'),
    "mid": ("mid", "low", '#include "low/low.h"\nint mid_value() { return low_value(); }\n'),
}


def write_tree(base, rooms, extra_cmake=""):
    os.makedirs(os.path.join(base, "cmake"))
    for name in ("Rooms.cmake", "TestCode.cmake"):
        shutil.copy(os.path.join(ROOT, "cmake", name), os.path.join(base, "cmake", name))
    with open(os.path.join(base, "CMakeLists.txt"), "w") as f:
        f.write(TOP + extra_cmake)
    for room, (target, links, body) in rooms.items():
        d = os.path.join(base, room)
        os.makedirs(d)
        with open(os.path.join(d, f"{room}.h"), "w") as f:
            f.write(f"#pragma once\nint {room}_value();\n")
        with open(os.path.join(d, f"{room}.cpp"), "w") as f:
            f.write(body)
        with open(os.path.join(d, "CMakeLists.txt"), "w") as f:
            f.write(f"add_library({target} STATIC {room}.cpp)\n")
            if links:
                f.write(f"target_link_libraries({target} PRIVATE {links})\n")


def run(rooms, extra_cmake=""):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src")
        write_tree(src, rooms, extra_cmake)
        conf = subprocess.run(["cmake", "-S", src, "-B", os.path.join(tmp, "b"), "-G", "Ninja"],
                              capture_output=True, text=True)
        if conf.returncode != 0:
            return "configure", conf.stdout + conf.stderr
        build = subprocess.run(["cmake", "--build", os.path.join(tmp, "b")], capture_output=True, text=True)
        if build.returncode != 0:
            return "build", build.stdout + build.stderr
        return "ok", ""


def planted(**changes):
    rooms = dict(SOUND)
    rooms.update(changes)
    return rooms


CASES = [
    ("the sound tree", planted(), "ok", ""),
    ("a room links one above it", planted(low=("low", "tables mid", SOUND["low"][2])), "configure",
     "low (low/) links mid of mid/, a room above it"),
    ("a room other than the table layer links the engine",
     planted(mid=("mid", "low engine", SOUND["mid"][2])), "configure", "links the engine"),
    ("a header of a room reached only through a private link",
     planted(mid=("mid", "low", '#include "tables/tables.h"\nint mid_value() { return tables_value(); }\n')),
     "build", "tables/tables.h"),
    ("a header of a room not linked at all",
     planted(low=("low", "tables", '#include "mid/mid.h"\nint low_value() { return 0; }\n')), "build",
     "mid/mid.h"),
]


def main():
    failures = 0
    for name, rooms, want, words in CASES:
        got, out = run(rooms)
        if got != want or words not in out:
            failures += 1
            print(f"FAIL {name}: wanted {want} with '{words}', got {got}\n{out[-2000:]}")
        else:
            print(f"ok   {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
