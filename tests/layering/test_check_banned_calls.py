#!/usr/bin/env python3
"""The banned-call check finds the raw calls it names, passes their look-alikes, and fails a
tree in which one was added."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_banned_calls as check  # noqa: E402

ROOT = os.environ.get("TESS_SOURCE_DIR") or os.path.dirname(os.path.dirname(HERE))


def calls_in(body):
    return [call for _, call, _ in check.find_calls("void f() {\n" + body + "\n}\n")]


class FindCalls(unittest.TestCase):
    # Every banned name is called at least once under each set of qualifiers that bans it, so
    # dropping a name from BANS fails its case (and a name added without one fails
    # test_every_banned_name_has_a_case).
    RAW_CALLS = [
        ("::rename(a.c_str(), b.c_str());", "rename"),
        ("std::rename(a, b);", "rename"),
        ("fs::rename(a, b, ec);", "rename"),
        ("std::filesystem::rename(a, b);", "rename"),
        ("renameat(d, a, d, b);", "rename"),
        ("::renameat2(d, a, d, b, RENAME_NOREPLACE);", "rename"),
        ("QFile::rename(a, b);", "rename"),
        ("QDir::rename(a, b);", "rename"),
        ("std::remove(path.c_str());", "remove"),
        ("fs::remove(p, ec);", "remove"),
        ("std::filesystem::remove_all(p);", "remove"),
        ("QFile::remove(a);", "remove"),
        ("QDir::remove(a);", "remove"),
        ("QDir::removeRecursively(a);", "remove"),
        ("if (::unlink(p) != 0) {}", "unlink"),
        ("return ::rmdir(p) == 0;", "rmdir"),
        ("::unlinkat(d, n, 0);", "unlink"),
        ("::link(a, b);", "link"),
        ("::linkat(d, a, d, b, 0);", "link"),
        ("::symlink(a, b);", "link"),
        ("symlinkat(a, d, b);", "link"),
        ("fs::create_symlink(a, b);", "link"),
        ("std::filesystem::create_hard_link(a, b);", "link"),
        ("QFile::link(a, b);", "link"),
        ("int fd = ::open(p, O_WRONLY | O_CREAT | O_EXCL, 0600);", "open-create"),
        ("int fd = openat(d, n,\n    O_RDWR | O_CREAT);", "open-create"),
        ("int fd = ::open64(p, O_RDWR | O_CREAT, 0600);", "open-create"),
        ("int fd = ::openat(d, n, O_TMPFILE | O_RDWR, 0600);", "open-create"),
        ("int fd = ::openat2(d, n, &open_how{.flags = O_CREAT | O_WRONLY}, sizeof(open_how));", "open-create"),
        ("int fd = ::creat(p, 0600);", "open-create"),
        ("int fd = ::mkstemp(t.data());", "open-create"),
        ("int fd = ::mkostemp(t.data(), O_CLOEXEC);", "open-create"),
        ("int fd = ::mkstemps(t.data(), 4);", "open-create"),
        ("int fd = ::mkostemps(t.data(), 4, O_CLOEXEC);", "open-create"),
        ("FILE* f = std::tmpfile();", "open-create"),
        ('FILE* f = fopen(p, "wb");', "write-open"),
        ('FILE* f = std::fopen(p, "r+");', "write-open"),
        ("FILE* f = fopen(p, mode);", "write-open"),
        ('std::freopen(p, "a", stdout);', "write-open"),
        ("std::ofstream out(p, std::ios::binary);", "write-open"),
        ("file.open(QIODevice::WriteOnly | QIODevice::Truncate);", "write-open"),
        ("f->open(QFile::Append);", "write-open"),
        ("fs::copy_file(a, b);", "copy"),
        ("std::filesystem::copy(a, b);", "copy"),
        ("fs::copy_symlink(a, b);", "copy"),
        ("QFile::copy(a, b);", "copy"),
        ("::fsync(fd);", "fsync"),
        ("fdatasync(fd);", "fsync"),
        ("::syncfs(fd);", "fsync"),
        ("::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);", "fsync"),
        ("std::this_thread::sleep_for(std::chrono::milliseconds(20));", "sleep"),
        ("std::this_thread::sleep_until(t);", "sleep"),
        ("::usleep(1000);", "sleep"),
        ("sleep(1);", "sleep"),
        ("::nanosleep(&ts, nullptr);", "sleep"),
        ("::clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);", "sleep"),
        ("QThread::sleep(1);", "sleep"),
        ("QThread::msleep(5);", "sleep"),
        ("QThread::usleep(5);", "sleep"),
    ]

    def test_raw_calls_are_found(self):
        for body, call in self.RAW_CALLS:
            with self.subTest(body=body):
                self.assertEqual(calls_in(body), [call])

    def test_every_banned_name_has_a_case(self):
        called = set()  # (qualifier, name) of every call in the cases
        for body, _ in self.RAW_CALLS:
            for m in check.CALL.finditer(body):
                parts = m.group(1).split("::")
                called.add(("::".join(parts[:-1]), parts[-1]))
        for ban in check.BANS:
            for name in sorted(ban.names):
                with self.subTest(call=ban.call, name=name):
                    self.assertTrue(any(n == name and (ban.quals is check.ANY or q in ban.quals) for q, n in called),
                                    f"no case of RAW_CALLS calls {name} as a banned {ban.call}")

    def test_look_alikes_pass(self):
        cases = [
            "v.erase(std::remove(v.begin(), v.end(), nullptr), v.end());",  # the algorithm
            "int fd = SafeOpenFile(p, O_RDWR | O_CREAT, &why);",  # the safe layer
            "int fd = ::open(p, O_RDONLY | O_NOFOLLOW);",  # a read
            'FILE* f = std::fopen("/proc/self/status", "re");',
            "std::ifstream in(p);",
            "s = QString(c).remove(' ');",  # through an object: not judged
            "SafeRename(a, b, &why); SafeRemoveFile(p, &why); SyncOpenFile(fd);",
            "impl_->remove(tag, key, recno);",
            "file.open(QIODevice::ReadOnly);",
            "// ::rename(a, b) and std::this_thread::sleep_for(x) in a comment",
            "/* ::unlink(p); */",
            'Say("call ::unlink(p) or fsync(fd)");',
            'Say(R"(::rename(a, b))");',
            "const int n = 1'000; ::SafeRemoveFile(p, nullptr);",
            "WaitUntil(deadline, step, [&] { return TTry::Done; });",
        ]
        for body in cases:
            with self.subTest(body=body):
                self.assertEqual(calls_in(body), [])

    def test_line_numbers_count_lines_in_comments_and_strings(self):
        text = "/* one\n two */\nconst char* s = \"a\";\n// three\n::unlink(p);\n"
        self.assertEqual([line for line, _, _ in check.find_calls(text)], [5])


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class Scope(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root)
        raw = "void f() { ::unlink(p); }\n"
        for rel in ["quotedb/Raw.cpp", "platform/Layer.cpp", "engine/Files.cpp", "quotedb/tests/RawTest.cpp",
                    "tests/HostTest.cpp", "bench/Bench.cpp", "fuzz/f.cpp", "build/gen/x.cpp"]:
            write(self.root, rel, raw)

    def test_only_the_folders_outside_the_rule_pass(self):
        faults = check.check(self.root, allowed=[])
        self.assertEqual(len(faults), 1, faults)
        self.assertTrue(faults[0].startswith("quotedb/Raw.cpp:1: ::unlink:"), faults[0])

    def test_an_entry_allows_its_file_and_call_only(self):
        entry = check.Allowed("quotedb/Raw.cpp", "unlink", "why")
        self.assertEqual(check.check(self.root, allowed=[entry]), [])
        write(self.root, "quotedb/Raw.cpp", "void f() { ::unlink(p); ::rename(a, b); }\n")
        faults = check.check(self.root, allowed=[entry])
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("::rename", faults[0])

    def test_an_entry_that_matches_nothing_fails(self):
        stale = check.Allowed("quotedb/Gone.cpp", "rename", "why")
        used = check.Allowed("quotedb/Raw.cpp", "unlink", "why")
        faults = check.check(self.root, allowed=[used, stale])
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("quotedb/Gone.cpp", faults[0])

    def test_an_entry_names_a_known_call_and_a_reason(self):
        for entry in [check.Allowed("quotedb/Raw.cpp", "unlinks", "why"),
                      check.Allowed("quotedb/Raw.cpp", "unlink", " ")]:
            with self.subTest(entry=entry):
                faults = check.check(self.root, allowed=[entry])
                self.assertTrue(any("say why" in f for f in faults), faults)


class RawRenameInBackup(unittest.TestCase):
    """The check over a copy of this source tree passes, and fails once a raw ::rename is added
    to a file of backup/."""

    def test(self):
        with tempfile.TemporaryDirectory() as temp:
            copy = os.path.join(temp, "src")
            top = os.path.abspath(ROOT)
            shutil.copytree(ROOT, copy, ignore=lambda d, names: [
                n for n in names if os.path.abspath(d) == top and n.startswith((".", "build"))])
            script = os.path.join(copy, "tests", "layering", "check_banned_calls.py")

            def run():
                return subprocess.run([sys.executable, script, copy], capture_output=True, text=True)

            before = run()
            self.assertEqual(before.returncode, 0, before.stdout)
            target = os.path.join(copy, "backup", "HollimerU.cpp")
            with open(target, encoding="utf-8") as f:
                lines = f.read().count("\n")
            with open(target, "a", encoding="utf-8") as f:
                f.write("void Planted() { ::rename(\"a\", \"b\"); }\n")
            after = run()
            self.assertEqual(after.returncode, 1, after.stdout)
            self.assertIn(f"backup/HollimerU.cpp:{lines + 1}: ::rename:", after.stdout)


if __name__ == "__main__":
    unittest.main()
