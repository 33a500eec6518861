#!/usr/bin/env python3
"""Fails when product code outside the folders that may touch the file system directly does so.

Every create, rename, delete, copy and flush of a file, and every wait, goes through platform/:
its agency-file layer (platform/AgencyFiles.h) walks a path without following a link, makes a
file whole under a random name and gives it the mode and group of the one it replaces
(platform/FileWrite.h), platform/Process.h starts programs, and platform/WaitUntil.h is the one
wait with a deadline and a step. A raw call elsewhere skips all of that, and the next engineer
copies it. The fence has two rings, both held outside ALLOWED_FOLDERS:

1. Headers. Product code includes none of BANNED_HEADERS, the headers whose point is to open,
   change or run files (<filesystem>, <fstream>, <fcntl.h>, <unistd.h>, Qt's file and process
   classes). Without them the calls are not in reach, whatever name, alias, macro or pointer
   would carry them. Reading headers stay allowed: <cstdio> (snprintf, stdout and stderr),
   <sys/stat.h> (stat and fstat), <cstdlib>, <QFileInfo>; their changing calls are banned by
   name in the second ring.
2. Calls. The calls in BANS, by name, through a namespace alias, as a function pointer or in a
   macro; Qt's file and process classes by name; and a Qt open for writing on any object. A
   change by path is banned (chmod, chown, truncate, mkdir, an open with write flags or flags
   held in a variable); the same change on a descriptor the safe layer opened (fchmod, fchown,
   ftruncate, pwrite) or relative to a folder it opened with AT_SYMLINK_NOFOLLOW is not, since
   it reaches the file that was checked and follows no link.

A file that still needs a banned header or call has an entry in ALLOWED (file, header or call,
why); an entry that no longer matches anything fails too, so the list only shrinks.

Test code is exempt: it plants links, pipes and half-written files on purpose and cuts processes
short. It is known by the build's test targets, not by a folder name: the build writes their
sources to test-code.txt (cmake/TestCode.cmake), and a header or included file counts as test code
when test code includes it and product code does not. Exempt too are three top-level folders that
hold no product code: bench/ and fuzz/, which make and throw away their own scratch files, and
cmake/, whose helpers run at build and test time, never on an agency.

Usage: check_banned_calls.py ROOT TEST_CODE_LIST
"""
import os
import re
import sys
from collections import namedtuple

ALLOWED_FOLDERS = ("platform", "engine")
EXEMPT_FOLDERS = ("bench", "fuzz", "cmake")
SOURCE_ENDINGS = (".cpp", ".cc", ".cxx", ".c", ".h", ".hpp", ".inc", ".ipp")
UNIT_ENDINGS = (".cpp", ".cc", ".cxx", ".c")

Allowed = namedtuple("Allowed", "path call why")

# Files outside platform/ and engine/ that keep a banned header or call, and why (an Allowed
# per file and header or call). None is left: the open choices, the reads on a held descriptor,
# the changes through one (owner, mode, size, position, open-file locks, a duplicate) and the
# no-follow calls relative to a held folder are helpers of platform/ (HeldFile.h, AgencyFiles.h).
# The list only shrinks: an entry that matches nothing fails the check.
ALLOWED = []

# What to use instead, by call or header.
INSTEAD = {
    "rename": "SafeRename (platform/AgencyFiles.h)",
    "remove": "SafeRemoveFile or SafeRemoveTree (platform/AgencyFiles.h)",
    "unlink": "SafeRemoveFile (platform/AgencyFiles.h)",
    "rmdir": "SafeRemoveTree (platform/AgencyFiles.h)",
    "link": "SafeLinkNew or SafeCreateNewFile (platform/AgencyFiles.h)",
    "open-create": "SafeOpenFile, SafeCreateNewFile or TFileReplacement (platform/)",
    "open-write": "SafeOpenFile, SafeWriteFile or TFileReplacement (platform/)",
    "write-open": "SafeWriteFile or TFileReplacement (platform/)",
    "copy": "SafeCopyFile (platform/AgencyFiles.h)",
    "fsync": "SyncOpenFile, SyncFile or SyncFolder (platform/FileWrite.h)",
    "sleep": "WaitUntil or WaitFor (platform/WaitUntil.h)",
    "mkdir": "SafeMakeNewFolder, SafeMakeFolders or SafeOpenFolder (platform/AgencyFiles.h)",
    "mode": "the safe layer, which sets mode and group on the descriptor (platform/)",
    "truncate": "SafeOpenFile with O_TRUNC, or TFileReplacement (platform/)",
    "run": "StartProcess or OpenDocument (platform/Process.h)",
    "qt-file": "the safe layer (platform/AgencyFiles.h, platform/FileWrite.h)",
}

# Headers product code may not include, and the kind of call each brings into reach. The
# bracketed and the quoted form are both refused, as is Qt's module header (<QtCore> holds all of
# its file classes).
BANNED_HEADERS = {
    "filesystem": "create, rename, copy and delete files and folders",
    "fstream": "open files for writing",
    "fcntl.h": "open and create files by path",
    "sys/fcntl.h": "open and create files by path",
    "unistd.h": "write, delete, link and run files",
    "spawn.h": "run programs",
    "QFile": "create, rename, copy and delete files",
    "QDir": "create, rename and delete files and folders",
    "QSaveFile": "write files",
    "QTemporaryFile": "create files",
    "QTemporaryDir": "create folders",
    "QLockFile": "create files",
    "QProcess": "run programs",
    "QtCore": "Qt's file and process classes",
}
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*[<"]([^>"]+)[>"]', re.M)


def banned_header(name):
    """The key of BANNED_HEADERS that the include of Name brings in, or None."""
    name = name.strip()
    if name.startswith("QtCore/"):
        name = name[len("QtCore/"):]
    return name if name in BANNED_HEADERS else None


# The qualifiers under which a name is the system's or the standard library's call.
PLAIN = {"", "::", "std", "::std", "fs", "std::filesystem", "::std::filesystem", "filesystem"}
ANY = None  # any qualifier
# A namespace alias of the standard file-system library, whose name then qualifies its calls.
FS_ALIAS = re.compile(r"\bnamespace\s+(\w+)\s*=\s*(?:::)?\s*std\s*::\s*"
                      r"(?:filesystem|experimental\s*::\s*filesystem)\s*;")


def _one_arg(args):
    return len(args) == 1


def _not_std_algorithm(qual, args):
    # std::remove(first, last, value) is the algorithm; remove(path) and fs::remove(path[, ec])
    # delete a file.
    return "filesystem" in qual or qual not in ("", "::", "std", "::std") or _one_arg(args)


READ_FLAGS = re.compile(r"^[\s()|]*(?:O_(?:RDONLY|NOFOLLOW|CLOEXEC|NONBLOCK|NDELAY|DIRECTORY|PATH|NOCTTY|NOATIME|"
                        r"LARGEFILE|DIRECT|SYNC|DSYNC|RSYNC)[\s()|]*)+$")


def _opens_for_change(qual, name, args):
    # open(path, flags[, mode]), openat(dir, name, flags[, mode]): a change unless the flags are
    # read flags spelt out; flags held in a variable may hold anything. Unqualified, open(...)
    # is as often an object being made (TOpenedFor open(x)): it is judged only with an O_ flag.
    if qual == "" and not any(re.search(r"\bO_[A-Z]", a) for a in args):
        return False
    index = {"open": 1, "open64": 1, "openat": 2, "openat64": 2}.get(name)
    if index is None or len(args) <= index:
        return True
    return READ_FLAGS.match(args[index]) is None


def _creates(args):
    return any(re.search(r"\bO_(CREAT|TMPFILE)\b", a) for a in args)


def _writes(args, at=1):
    # fopen(name, mode), fdopen(fd, mode), popen(command, mode): any mode but a plain read
    # writes; a mode that is not a literal is taken as writing.
    if len(args) <= at:
        return True
    mode = re.fullmatch(r'\s*"([^"]*)"\s*', args[at])
    return mode is None or re.search(r"[wa+]", mode.group(1)) is not None


Ban = namedtuple("Ban", "call names quals when")
BANS = [
    Ban("rename", {"rename", "renameat", "renameat2"}, PLAIN, None),
    Ban("rename", {"rename"}, {"QFile", "QDir"}, None),
    Ban("remove", {"remove"}, PLAIN, lambda q, n, a: _not_std_algorithm(q, a)),
    Ban("remove", {"remove_all"}, PLAIN, None),
    Ban("remove", {"remove", "removeRecursively"}, {"QFile", "QDir"}, None),
    Ban("unlink", {"unlink", "unlinkat"}, PLAIN, None),
    Ban("rmdir", {"rmdir"}, PLAIN, None),
    Ban("link", {"link", "linkat", "symlink", "symlinkat", "create_symlink", "create_hard_link",
                 "create_directory_symlink"}, PLAIN, None),
    Ban("link", {"link"}, {"QFile"}, None),
    Ban("open-create", {"open", "open64", "openat", "openat64", "openat2"}, PLAIN, lambda q, n, a: _creates(a)),
    Ban("open-write", {"open", "open64", "openat", "openat64", "openat2"}, PLAIN,
        lambda q, n, a: _opens_for_change(q, n, a)),
    Ban("open-create", {"creat", "mkstemp", "mkostemp", "mkstemps", "mkostemps", "tmpfile", "mkdtemp"}, PLAIN,
        None),
    Ban("write-open", {"fopen", "freopen"}, PLAIN, lambda q, n, a: _writes(a)),
    Ban("write-open", {"fdopen"}, PLAIN, lambda q, n, a: _writes(a)),
    Ban("copy", {"copy_file", "copy", "copy_symlink"}, PLAIN - {"", "::", "std", "::std"}, None),
    Ban("copy", {"copy"}, {"QFile"}, None),
    Ban("fsync", {"fsync", "fdatasync", "syncfs", "sync_file_range"}, PLAIN, None),
    Ban("sleep", {"sleep_for", "sleep_until"}, ANY, None),
    Ban("sleep", {"sleep", "usleep", "nanosleep", "clock_nanosleep"}, PLAIN, None),
    Ban("sleep", {"sleep", "msleep", "usleep"}, {"QThread"}, None),
    Ban("mkdir", {"mkdir", "mkdirat", "create_directory", "create_directories"}, PLAIN, None),
    Ban("mkdir", {"mkdir", "mkpath"}, {"QDir"}, None),
    # By path, each follows a link at the path; on a descriptor the safe layer opened, fchmod
    # and fchown change the file it checked.
    Ban("mode", {"chmod", "lchmod", "chown", "lchown", "permissions"}, PLAIN, None),
    # Relative to an open folder and with AT_SYMLINK_NOFOLLOW, the entry is changed where it
    # stands; without the flag a link there is followed.
    Ban("mode", {"fchmodat", "fchownat"}, PLAIN, lambda q, n, a: not any("AT_SYMLINK_NOFOLLOW" in x for x in a)),
    Ban("truncate", {"truncate", "truncate64", "resize_file"}, PLAIN, None),
    Ban("run", {"system", "popen", "execv", "execve", "execvp", "execvpe", "execl", "execle", "execlp", "fexecve",
                "posix_spawn", "posix_spawnp"}, PLAIN, None),
]
BANNED_NAMES = {n for ban in BANS for n in ban.names}

# A call by a (possibly qualified) name, not through an object.
CALL = re.compile(r"(?<![\w.>:])((?:::)?[A-Za-z_]\w*(?:::[A-Za-z_]\w*)*)\s*\(")
# A name that is not called: a qualified one taken as a value (a function pointer) or spelt in a
# macro, and an unqualified one that a macro stands for. (An unqualified name taken as a value is
# as often a variable; the headers that declare the calls are banned in the first ring.)
REFERENCE = re.compile(r"(?<![\w.>:])((?:::)?[A-Za-z_]\w*(?:::[A-Za-z_]\w*)*)\b(?!\s*[(:])(?![ \t]*\w)")
DEFINE = re.compile(r"^[ \t]*#[ \t]*define[ \t]+\w+(?:\([^)\n]*\))?[ \t]+(.*)$", re.M)
# A Qt open for writing, on any object.
QT_WRITE_OPEN = re.compile(r"(?:\.|->)\s*open\s*\(")
QT_WRITE_FLAG = re.compile(r"\b(?:QIODevice|QIODeviceBase|QFile|QSaveFile)\s*::\s*(?:WriteOnly|ReadWrite|Append|"
                           r"Truncate|NewOnly)\b")
# Qt's classes that change files or run programs, named anywhere; and the folder changes of a
# QDir, which a file dialog hands out without the class being named.
QT_CLASS = re.compile(r"\b(QFile|QDir|QSaveFile|QTemporaryFile|QTemporaryDir|QLockFile|QProcess)\b(?!\s*::)")
QT_FOLDER_CHANGE = re.compile(r"(?:\.|->)\s*(removeRecursively|mkpath|rmpath)\s*\(")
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


def split_name(full):
    """(qualifier, name) of a possibly qualified name: "::open" is ("::", "open"), "std::fs::x"
    is ("std::fs", "x"), "open" is ("", "open")."""
    name = full.split("::")[-1]
    qual = full[:len(full) - len(name)]
    return (qual[:-2] if qual not in ("", "::") else qual), name


def _ban_of(name, qual, quals_extra):
    """The bans Name under Qual falls under (an alias of the file-system library counts as fs)."""
    if qual in quals_extra:
        qual = "fs"
    return [ban for ban in BANS if name in ban.names and (ban.quals is ANY or qual in ban.quals)]


def find_calls(text):
    """(line, call, what) for each banned call in the C++ source Text."""
    code, with_strings = blank(text)
    found = []
    aliases = set(FS_ALIAS.findall(code))

    def line_of(pos):
        return code.count("\n", 0, pos) + 1

    for m in CALL.finditer(code):
        qual, name = split_name(m.group(1))
        for ban in _ban_of(name, qual, aliases):
            args = arguments(code, with_strings, m.end() - 1)
            if ban.when and not ban.when(qual, name, args):
                continue
            found.append((line_of(m.start()), ban.call, m.group(1)))
            break
    # Taken as a value (a function pointer) or hidden in a macro: the arguments are not known, so
    # the name alone decides.
    for m in REFERENCE.finditer(code):
        if "::" not in m.group(1):
            continue
        qual, name = split_name(m.group(1))
        bans = _ban_of(name, qual, aliases)
        if bans and not (name == "remove" and qual in ("std", "::std")):  # std::remove: the algorithm
            found.append((line_of(m.start()), bans[0].call, m.group(1)))
    for m in DEFINE.finditer(code):
        body = m.group(1)
        for word in re.finditer(r"(?<![\w.>:])([A-Za-z_]\w*)\b(?!\s*[(\w:])", body):
            bans = _ban_of(word.group(1), "", aliases)
            if bans:
                found.append((line_of(m.start(1) + word.start()), bans[0].call, word.group(1)))
    for m in QT_WRITE_OPEN.finditer(code):
        args = arguments(code, with_strings, m.end() - 1)
        if any(QT_WRITE_FLAG.search(a) for a in args):
            found.append((line_of(m.start()), "write-open", "open for writing"))
    for m in QT_CLASS.finditer(code):
        found.append((line_of(m.start()), "run" if m.group(1) == "QProcess" else "qt-file", m.group(1)))
    for m in QT_FOLDER_CHANGE.finditer(code):
        found.append((line_of(m.start()), "mkdir" if "mk" in m.group(1) else "remove", m.group(1)))
    for m in WRITE_STREAM.finditer(code):
        found.append((line_of(m.start()), "write-open", m.group(0).replace(" ", "")))
    return sorted(set(found))


def find_includes(text):
    """(line, header) for each banned header Text includes, as "<name>"."""
    code, _ = blank(text)
    found = []
    for m in INCLUDE.finditer(text):
        # An include inside a comment is blanked in Code.
        if code[m.start(1) - 1] == " ":
            continue
        header = banned_header(m.group(1))
        if header:
            found.append((text.count("\n", 0, m.start()) + 1, f"<{header}>"))
    return found


def source_files(root):
    """Every source of the tree under Root, as paths relative to Root with "/"."""
    for dirpath, dirs, files in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        parts = [] if rel_dir == "." else rel_dir.split(os.sep)
        dirs[:] = sorted(d for d in dirs if parts or not d.startswith((".", "build")))
        for name in sorted(files):
            if name.endswith(SOURCE_ENDINGS):
                yield "/".join(parts + [name])


def _included(root, rel, text):
    """The files of the tree that Rel includes with quotes: beside it, then from the root."""
    out = []
    for m in INCLUDE.finditer(text):
        name = m.group(1)
        for base in (os.path.dirname(rel), ""):
            cand = os.path.normpath(os.path.join(base, name)).replace(os.sep, "/")
            if not cand.startswith("..") and os.path.isfile(os.path.join(root, cand)):
                out.append(cand)
                break
    return out


def product_files(root, test_code):
    """(path, text) of the sources under Root that the rule covers: every source outside
    ALLOWED_FOLDERS and EXEMPT_FOLDERS but the test code. Test_code
    holds the sources of the test targets; a file that is no unit of its own (a header, an .inc)
    is test code when test code includes it and product code does not."""
    texts = {}
    for rel in source_files(root):
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            texts[rel] = f.read()

    def reach(starts):
        seen, todo = set(), list(starts)
        while todo:
            rel = todo.pop()
            if rel in seen:
                continue
            seen.add(rel)
            if rel in texts:
                todo.extend(_included(root, rel, texts[rel]))
        return seen

    units = [rel for rel in texts if rel.endswith(UNIT_ENDINGS)]
    from_product = reach(rel for rel in units if rel not in test_code)
    from_tests = reach(rel for rel in texts if rel in test_code)
    for rel in sorted(texts):
        if rel.split("/")[0] in ALLOWED_FOLDERS + EXEMPT_FOLDERS:
            continue
        if rel in from_product or rel not in from_tests:
            yield rel, texts[rel]


def read_test_code(path):
    with open(path, encoding="utf-8") as f:
        return {line.strip() for line in f if line.strip()}


def check(root, test_code, allowed=None):
    """The faults of the tree at Root, whose test code is the set Test_code."""
    allowed = ALLOWED if allowed is None else allowed
    entries = {(a.path, a.call): a for a in allowed}
    used = set()
    faults = []
    for a in entries.values():
        if (a.call not in INSTEAD and not (a.call.startswith("<") and banned_header(a.call[1:-1]))) \
                or not a.why.strip():
            faults.append(f"{a.path}: its entry must name one of the calls ({', '.join(sorted(INSTEAD))}) or a "
                          f"banned header and say why; it names {a.call!r} because {a.why!r}")
    outside = " and ".join(f + "/" for f in ALLOWED_FOLDERS)
    for rel, text in product_files(root, test_code):
        for line, header in find_includes(text):
            key = (rel, header)
            if key in entries:
                used.add(key)
                continue
            faults.append(f"{rel}:{line}: includes {header}, which brings in calls that "
                          f"{BANNED_HEADERS[header[1:-1]]}, outside {outside}; keep the work in platform/")
        for line, call, what in find_calls(text):
            key = (rel, call)
            if key in entries:
                used.add(key)
                continue
            faults.append(f"{rel}:{line}: {what}: a raw {call} call outside {outside}; use {INSTEAD[call]}")
    for a in allowed:
        if (a.path, a.call) not in used:
            faults.append(f"{a.path}: allowed {a.call} but uses none; remove its entry from ALLOWED")
    return faults


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-1])
        return 2
    root, listing = argv[1], argv[2]
    try:
        test_code = read_test_code(listing)
    except OSError as e:
        print(f"cannot read the list of test sources {listing}: {e.strerror}; configure the build first")
        return 2
    faults = check(root, test_code)
    for fault in faults:
        print(fault)
    outside = " and ".join(f + "/" for f in ALLOWED_FOLDERS)
    if faults:
        print(f"{len(faults)} banned include(s), raw file-system call(s) or sleep(s) outside {outside}")
        print("(A source of a library or stand-in that only tests build on is test code once its target is "
              "named in TESS_TEST_SUPPORT_TARGETS, cmake/TestCode.cmake.)")
        return 1
    allowed = f" but the {len(ALLOWED)} allowed" if ALLOWED else ""
    print(f"no banned include, raw file-system call or sleep outside {outside}{allowed}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
