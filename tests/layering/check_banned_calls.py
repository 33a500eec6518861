#!/usr/bin/env python3
"""Fails when a raw file-system call or a sleep stands outside the folders that may make one.

Every create, rename, delete, copy and flush of a file, and every wait, goes through platform/:
its agency-file layer (platform/AgencyFiles.h) walks a path without following a link, makes a
file whole under a random name and gives it the mode and group of the one it replaces
(platform/FileWrite.h), and platform/WaitUntil.h is the one wait with a deadline and a step. A
raw call elsewhere skips all of that, and the next engineer copies it. So, as a presubmit bans
functions by path, the calls in BANS are allowed only in ALLOWED_FOLDERS; anywhere else a file
needs an entry in ALLOWED (file, call, why), and an entry that no longer matches anything fails
too, so the list stays short and true.

Exempt: the tests (any folder named tests, and tests/ itself), which plant links, pipes and
half-written files on purpose and cut processes short; the benchmarks (bench/) and fuzz targets
(fuzz/), which make and throw away their own scratch files; and cmake/, whose helpers run at
build and test time (the export map, the test main's temporary folder), never on an agency.

The check reads code, not types: a call through an object (file.remove(), dir.rename(...)) is
not seen, except a Qt open for writing, which is known by its flags.

Usage: check_banned_calls.py [ROOT]
"""
import os
import re
import sys
from collections import namedtuple

ALLOWED_FOLDERS = ("platform", "engine")
EXEMPT_FOLDERS = ("tests", "bench", "fuzz", "cmake")
SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc", ".c")

Allowed = namedtuple("Allowed", "path call why")

# Files outside platform/ and engine/ that keep a raw call, and why. Empty: every such call
# has a form in platform/.
ALLOWED = []

# What to use instead, by call.
INSTEAD = {
    "rename": "SafeRename (platform/AgencyFiles.h)",
    "remove": "SafeRemoveFile or SafeRemoveTree (platform/AgencyFiles.h)",
    "unlink": "SafeRemoveFile (platform/AgencyFiles.h)",
    "rmdir": "SafeRemoveTree (platform/AgencyFiles.h)",
    "link": "SafeLinkNew or SafeCreateNewFile (platform/AgencyFiles.h)",
    "open-create": "SafeOpenFile, SafeCreateNewFile or TFileReplacement (platform/)",
    "write-open": "SafeWriteFile or TFileReplacement (platform/)",
    "copy": "SafeCopyFile (platform/AgencyFiles.h)",
    "fsync": "SyncOpenFile, SyncFile or SyncFolder (platform/FileWrite.h)",
    "sleep": "WaitUntil or WaitFor (platform/WaitUntil.h)",
}

# The qualifiers under which a name is the system's or the standard library's call.
PLAIN = {"", "::", "std", "::std", "fs", "std::filesystem", "::std::filesystem", "filesystem"}
ANY = None  # any qualifier


def _one_arg(args):
    return len(args) == 1


def _not_std_algorithm(qual, args):
    # std::remove(first, last, value) is the algorithm; remove(path) and fs::remove(path[, ec])
    # delete a file.
    return "filesystem" in qual or qual in ("fs",) or _one_arg(args)


def _creates(args):
    return any(re.search(r"\bO_(CREAT|TMPFILE)\b", a) for a in args)


def _writes(args):
    # fopen(name, mode): any mode but a plain read writes; a mode that is not a literal is
    # taken as writing.
    if len(args) < 2:
        return True
    mode = re.fullmatch(r'\s*"([^"]*)"\s*', args[1])
    return mode is None or re.search(r"[wa+]", mode.group(1)) is not None


Ban = namedtuple("Ban", "call names quals when")
BANS = [
    Ban("rename", {"rename", "renameat", "renameat2"}, PLAIN, None),
    Ban("rename", {"rename"}, {"QFile", "QDir"}, None),
    Ban("remove", {"remove"}, PLAIN, lambda q, a: _not_std_algorithm(q, a)),
    Ban("remove", {"remove_all"}, PLAIN, None),
    Ban("remove", {"remove", "removeRecursively"}, {"QFile", "QDir"}, None),
    Ban("unlink", {"unlink", "unlinkat"}, PLAIN, None),
    Ban("rmdir", {"rmdir"}, PLAIN, None),
    Ban("link", {"link", "linkat", "symlink", "symlinkat", "create_symlink", "create_hard_link"}, PLAIN, None),
    Ban("link", {"link"}, {"QFile"}, None),
    Ban("open-create", {"open", "open64", "openat", "openat2"}, PLAIN, lambda q, a: _creates(a)),
    Ban("open-create", {"creat", "mkstemp", "mkostemp", "mkstemps", "mkostemps", "tmpfile"}, PLAIN, None),
    Ban("write-open", {"fopen", "freopen"}, PLAIN, lambda q, a: _writes(a)),
    Ban("copy", {"copy_file", "copy", "copy_symlink"}, PLAIN - {"", "::", "std", "::std"}, None),
    Ban("copy", {"copy"}, {"QFile"}, None),
    Ban("fsync", {"fsync", "fdatasync", "syncfs", "sync_file_range"}, PLAIN, None),
    Ban("sleep", {"sleep_for", "sleep_until"}, ANY, None),
    Ban("sleep", {"sleep", "usleep", "nanosleep", "clock_nanosleep"}, PLAIN, None),
    Ban("sleep", {"sleep", "msleep", "usleep"}, {"QThread"}, None),
]

# A call by a (possibly qualified) name, not through an object.
CALL = re.compile(r"(?<![\w.>:])((?:::)?[A-Za-z_]\w*(?:::[A-Za-z_]\w*)*)\s*\(")
# A Qt open for writing, on any object.
QT_WRITE_OPEN = re.compile(r"(?:\.|->)\s*open\s*\(")
QT_WRITE_FLAG = re.compile(r"\b(?:QIODevice|QIODeviceBase|QFile|QSaveFile)\s*::\s*(?:WriteOnly|ReadWrite|Append|"
                           r"Truncate|NewOnly)\b")
# An output file stream, by its type.
WRITE_STREAM = re.compile(r"(?<![\w<])(?:std\s*::\s*)?w?o?fstream\b(?!\s*>)")


def blank(text):
    """Two copies of Text with every comment blanked: in the first, string and character
    literals are blanked too (only their quotes stay); in the second they stand. Offsets and
    line breaks are kept, so a match in one is found at the same place in the other."""
    code, with_strings = list(text), list(text)
    i, n = 0, len(text)

    def wipe(start, end, both):
        for k in range(start, end):
            if text[k] != "\n":
                code[k] = " "
                if both:
                    with_strings[k] = " "

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            wipe(i, end, True)
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            wipe(i, end, True)
            i = end
        elif text.startswith('R"', i) and re.search(r"(?:^|\W)(?:u8|u|U|L)?$", text[max(0, i - 3):i]):
            open_paren = text.find("(", i + 2)
            delim = text[i + 2:open_paren] if open_paren >= 0 else ""
            close = text.find(")" + delim + '"', open_paren + 1) if open_paren >= 0 else -1
            end = n if close < 0 else close + len(delim) + 2
            wipe(i + 2, end - 1, False)
            i = end
        elif c in "\"'":
            # A digit separator (1'000) is no character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum() \
                    and re.search(r"\b\d[\w']*$", text[max(0, i - 40):i]):
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            wipe(i + 1, min(j, n), False)
            i = j + 1
        else:
            i += 1
    return "".join(code), "".join(with_strings)


def arguments(code, with_strings, start):
    """The top-level arguments of the call whose "(" is at Start, from the copy with strings."""
    depth, args, begin = 0, [], start + 1
    for k in range(start, len(code)):
        ch = code[k]
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
            if depth == 0:
                last = with_strings[begin:k]
                if last.strip() or args:
                    args.append(last)
                return args
        elif ch == "," and depth == 1:
            args.append(with_strings[begin:k])
            begin = k + 1
    return args


def find_calls(text):
    """(line, call, what) for each banned call in the C++ source Text."""
    code, with_strings = blank(text)
    found = []

    def line_of(pos):
        return code.count("\n", 0, pos) + 1

    for m in CALL.finditer(code):
        parts = m.group(1).split("::")
        name = parts[-1]
        qual = "::".join(parts[:-1])
        for ban in BANS:
            if name not in ban.names or (ban.quals is not ANY and qual not in ban.quals):
                continue
            args = arguments(code, with_strings, m.end() - 1)
            if ban.when and not ban.when(qual, args):
                continue
            found.append((line_of(m.start()), ban.call, m.group(1)))
            break
    for m in QT_WRITE_OPEN.finditer(code):
        args = arguments(code, with_strings, m.end() - 1)
        if any(QT_WRITE_FLAG.search(a) for a in args):
            found.append((line_of(m.start()), "write-open", "open for writing"))
    for m in WRITE_STREAM.finditer(code):
        found.append((line_of(m.start()), "write-open", m.group(0).replace(" ", "")))
    return sorted(found)


def checked_files(root):
    """The sources the rule covers, as paths relative to Root."""
    for dirpath, dirs, files in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        parts = [] if rel_dir == "." else rel_dir.split(os.sep)
        if not parts:
            dirs[:] = sorted(d for d in dirs if not d.startswith((".", "build")) and d not in ALLOWED_FOLDERS
                             and d not in EXEMPT_FOLDERS)
        else:
            dirs[:] = sorted(d for d in dirs if d != "tests")
        for name in sorted(files):
            if name.endswith(SOURCE_ENDINGS):
                yield os.path.join(*parts, name) if parts else name


def check(root, allowed=None):
    """The faults of the tree at Root."""
    allowed = ALLOWED if allowed is None else allowed
    entries = {(a.path, a.call): a for a in allowed}
    used = set()
    faults = []
    for a in entries.values():
        if a.call not in INSTEAD or not a.why.strip():
            faults.append(f"{a.path}: its entry must name one of the calls ({', '.join(sorted(INSTEAD))}) "
                          f"and say why; it names {a.call!r} because {a.why!r}")
    for rel in checked_files(root):
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for line, call, what in find_calls(text):
            key = (rel.replace(os.sep, "/"), call)
            if key in entries:
                used.add(key)
                continue
            faults.append(f"{key[0]}:{line}: {what}: a raw {call} call outside "
                          f"{' and '.join(f + '/' for f in ALLOWED_FOLDERS)}; use {INSTEAD[call]}")
    for a in allowed:
        if (a.path, a.call) not in used:
            faults.append(f"{a.path}: allowed to make a raw {a.call} call but makes none; "
                          f"remove its entry from ALLOWED")
    return faults


def main(root):
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} raw file-system call(s) or sleep(s) outside "
              f"{' and '.join(f + '/' for f in ALLOWED_FOLDERS)}")
        return 1
    print("no raw file-system call or sleep outside " + " and ".join(f + "/" for f in ALLOWED_FOLDERS) +
          f" but the {len(ALLOWED)} allowed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
