#!/usr/bin/env python3
"""The banned-call check finds the banned headers and raw calls it names, passes their look-alikes,
tells test code by the build's test targets, and fails a tree in which one was added."""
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
# The build's list of test sources (cmake/TestCode.cmake).
TEST_CODE_LIST = os.environ.get("TESS_TEST_CODE_LIST") or os.path.join(ROOT, "build", "test-code.txt")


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
        # Opens that may change the file: write flags, or flags held in a variable.
        ("int fd = ::open(p, O_WRONLY | O_TRUNC);", "open-write"),
        ("int fd = ::open(p, flags, 0600);", "open-write"),
        ("int fd = ::openat(d, n, O_RDWR);", "open-write"),
        ("int fd = open64(p, O_RDONLY | O_APPEND);", "open-write"),
        ("int fd = ::openat64(d, n, f);", "open-write"),
        ("char* d = ::mkdtemp(t.data());", "open-create"),
        ('FILE* f = ::fdopen(fd, "w");', "write-open"),
        ("FILE* f = fdopen(fd, mode);", "write-open"),
        ("::mkdir(p, 0777);", "mkdir"),
        ("mkdirat(d, n, 0700);", "mkdir"),
        ("fs::create_directory(p);", "mkdir"),
        ("std::filesystem::create_directories(p);", "mkdir"),
        ("QDir::mkdir(p);", "mkdir"),
        ("QDir::mkpath(p);", "mkdir"),
        ("::chmod(p, 0600);", "mode"),
        ("lchmod(p, 0600);", "mode"),
        ("::fchmodat(d, n, 0600, 0);", "mode"),
        ("::chown(p, u, g);", "mode"),
        ("::lchown(p, u, g);", "mode"),
        ("fchownat(d, n, u, g, 0);", "mode"),
        ("fs::permissions(p, fs::perms::owner_all);", "mode"),
        ("::truncate(p, 0);", "truncate"),
        ("truncate64(p, 0);", "truncate"),
        ("std::filesystem::resize_file(p, 0);", "truncate"),
        ('std::system("rm -rf x");', "run"),
        ('FILE* f = ::popen(c, "r");', "run"),
        ("::execv(p, argv);", "run"),
        ("execve(p, argv, envp);", "run"),
        ("::execvp(p, argv);", "run"),
        ("execvpe(p, argv, envp);", "run"),
        ("::execl(p, p, nullptr);", "run"),
        ("execle(p, p, nullptr, envp);", "run"),
        ("execlp(p, p, nullptr);", "run"),
        ("::fexecve(fd, argv, envp);", "run"),
        ("::posix_spawn(&pid, p, nullptr, nullptr, argv, envp);", "run"),
        ("posix_spawnp(&pid, p, nullptr, nullptr, argv, envp);", "run"),
        ("fs::create_directory_symlink(a, b);", "link"),
        # Through an object, a name or a pointer rather than a plain call.
        ("QFile f(p);\nf.rename(q);", "qt-file"),
        ("QDir(p).removeRecursively();", "qt-file remove"),
        ("dialog.directory().removeRecursively();", "remove"),
        ("dialog.directory().mkpath(q);", "mkdir"),
        ("QProcess process;", "run"),
        ("QSaveFile out(p);", "qt-file"),
        ("namespace disk = std::filesystem;\ndisk::remove_all(p);", "remove"),
        ("namespace disk = ::std::filesystem;\ndisk::copy_file(a, b);", "copy"),
        ("#define KILL ::unlink\nKILL(p);", "unlink"),
        ("#define KILL unlink\nKILL(p);", "unlink"),
        ("#define GONE(p) std::filesystem::remove(p)\nGONE(x);", "remove"),
        ("int (*gone)(const char*) = &::unlink;", "unlink"),
        ("auto run = std::system;", "run"),
        ("std::function<int(const char*, mode_t)> make = ::mkdir;", "mkdir"),
    ]

    def test_raw_calls_are_found(self):
        for body, call in self.RAW_CALLS:
            with self.subTest(body=body):
                self.assertEqual(sorted({c for c in calls_in(body)}), sorted(call.split()))

    def test_every_banned_name_has_a_case(self):
        called = set()  # (qualifier, name) of every call in the cases
        for body, _ in self.RAW_CALLS:
            for m in check.CALL.finditer(body):
                called.add(check.split_name(m.group(1)))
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
            "int fd = ::openat(d, n, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);",  # read flags spelt out
            "TOpenedFor open(*source);",  # an object named open
            "TStringList& system = messages.SystemList();",
            'FILE* f = ::fdopen(fd, "rb");',
            "::fchmod(fd, 0640); ::fchown(fd, u, g);",  # on a descriptor the safe layer opened
            "::fchmodat(d, n, 0640, AT_SYMLINK_NOFOLLOW); ::fchownat(d, n, u, g, AT_SYMLINK_NOFOLLOW);",
            "SafeMakeNewFolder(p, 0777, &why); SafeMakeFolders(p, &why);",
            "auto it = std::remove;",  # the algorithm, taken as a value
            "QFileInfo info(p); bool d = info.isDir();",
            "QString s = QFileDialog::getExistingDirectory(this);",
        ]
        for body in cases:
            with self.subTest(body=body):
                self.assertEqual(calls_in(body), [])

    def test_banned_headers_are_found(self):
        text = ("#include <filesystem>\n#include <fcntl.h>\n#include <unistd.h>\n#include <fstream>\n"
                "#include <QFile>\n#include <QtCore/QDir>\n#include \"QSaveFile\"\n#include <QProcess>\n"
                "#  include <QtCore>\n#include <spawn.h>\n")
        self.assertEqual(check.find_includes(text),
                         [(1, "<filesystem>"), (2, "<fcntl.h>"), (3, "<unistd.h>"), (4, "<fstream>"), (5, "<QFile>"),
                          (6, "<QDir>"), (7, "<QSaveFile>"), (8, "<QProcess>"), (9, "<QtCore>"), (10, "<spawn.h>")])

    def test_reading_headers_pass(self):
        text = ("#include <cstdio>\n#include <stdio.h>\n#include <sys/stat.h>\n#include <cstdlib>\n"
                "#include <QFileInfo>\n#include <QFileDialog>\n#include <sstream>\n"
                "// #include <filesystem>\n/* #include <unistd.h> */\n")
        self.assertEqual(check.find_includes(text), [])

    def test_line_numbers_count_lines_in_comments_and_strings(self):
        text = "/* one\n two */\nconst char* s = \"a\";\n// three\n::unlink(p);\n"
        self.assertEqual([line for line, _, _ in check.find_calls(text)], [5])


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class Scope(unittest.TestCase):
    """Which files the rule covers: test code by the test targets' sources (and what only they
    include), never by a folder's name."""

    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root)
        raw = "void f() { ::unlink(p); }\n"
        for rel in ["quotedb/Raw.cpp", "platform/Layer.cpp", "engine/Files.cpp", "quotedb/tests/RawTest.cpp",
                    "tests/HostTest.cpp", "bench/Bench.cpp", "fuzz/f.cpp", "cmake/Main.cpp", "build/gen/x.cpp"]:
            write(self.root, rel, raw)
        self.test_code = {"quotedb/tests/RawTest.cpp", "tests/HostTest.cpp"}

    def faults(self, allowed=()):
        return check.check(self.root, self.test_code, allowed=list(allowed))

    def test_only_the_folders_outside_the_rule_pass(self):
        faults = self.faults()
        self.assertEqual(len(faults), 1, faults)
        self.assertTrue(faults[0].startswith("quotedb/Raw.cpp:1: ::unlink:"), faults[0])

    def test_every_source_ending_is_read(self):
        for ending in check.SOURCE_ENDINGS:
            with self.subTest(ending=ending):
                write(self.root, "quotedb/Raw.cpp", "")
                write(self.root, "reports/More" + ending, "#include <fcntl.h>\n")
                faults = self.faults()
                os.remove(os.path.join(self.root, "reports/More" + ending))
                self.assertEqual(faults, [f"reports/More{ending}:1: includes <fcntl.h>, which brings in calls that "
                                          f"{check.BANNED_HEADERS['fcntl.h']}, outside platform/ and engine/; "
                                          f"keep the work in platform/"])

    def test_product_code_in_a_folder_named_tests_is_product_code(self):
        # Not a source of a test target: a folder's name spares nothing.
        write(self.root, "backup/tests/Helper.cpp", "#include <filesystem>\n")
        write(self.root, "tests/support/Raw.inc", "void g() { std::system(c); }\n")
        write(self.root, "quotedb/Raw.cpp", '#include "tests/support/Raw.inc"\n')
        faults = self.faults()
        self.assertEqual([f.split(":")[0] for f in faults], ["backup/tests/Helper.cpp", "tests/support/Raw.inc"],
                         faults)

    def test_a_header_only_test_code_includes_is_test_code(self):
        write(self.root, "quotedb/tests/Fixture.h", "#include <unistd.h>\ninline void Plant() { ::symlink(a, b); }\n")
        write(self.root, "quotedb/tests/RawTest.cpp", '#include "quotedb/tests/Fixture.h"\n')
        write(self.root, "quotedb/Raw.cpp", "")
        self.assertEqual(self.faults(), [])
        # Once product code includes it too, it is product code.
        write(self.root, "quotedb/Raw.cpp", '#include "tests/Fixture.h"\n')
        faults = self.faults()
        self.assertEqual([f.split(":")[0] for f in faults], ["quotedb/tests/Fixture.h"] * 2, faults)

    def test_an_entry_allows_its_file_and_call_only(self):
        entry = check.Allowed("quotedb/Raw.cpp", "unlink", "why")
        self.assertEqual(self.faults([entry]), [])
        write(self.root, "quotedb/Raw.cpp", "void f() { ::unlink(p); ::rename(a, b); }\n")
        faults = self.faults([entry])
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("::rename", faults[0])

    def test_an_entry_allows_its_file_and_header_only(self):
        write(self.root, "quotedb/Raw.cpp", "#include <unistd.h>\n#include <fcntl.h>\n")
        entry = check.Allowed("quotedb/Raw.cpp", "<unistd.h>", "reads")
        faults = self.faults([entry])
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("includes <fcntl.h>", faults[0])

    def test_an_entry_that_matches_nothing_fails(self):
        stale = check.Allowed("quotedb/Gone.cpp", "rename", "why")
        stale_header = check.Allowed("quotedb/Raw.cpp", "<filesystem>", "why")
        used = check.Allowed("quotedb/Raw.cpp", "unlink", "why")
        faults = self.faults([used, stale, stale_header])
        self.assertEqual(len(faults), 2, faults)
        self.assertIn("quotedb/Gone.cpp", faults[0])
        self.assertIn("<filesystem>", faults[1])

    def test_an_entry_names_a_known_call_and_a_reason(self):
        for entry in [check.Allowed("quotedb/Raw.cpp", "unlinks", "why"),
                      check.Allowed("quotedb/Raw.cpp", "<vector>", "why"),
                      check.Allowed("quotedb/Raw.cpp", "unlink", " ")]:
            with self.subTest(entry=entry):
                faults = self.faults([entry])
                self.assertTrue(any("say why" in f for f in faults), faults)


class PlantedInTheTree(unittest.TestCase):
    """The check over a copy of this source tree, with the build's list of test sources, passes;
    each kind of raw change planted in a product file, or a product file of a new ending, fails it."""

    PLANTS = [
        ("backup/HollimerU.cpp", 'void Planted() { ::rename("a", "b"); }\n', "::rename:"),
        ("backup/HollimerU.cpp", "#include <filesystem>\n", "includes <filesystem>"),
        ("quotedb/Quotedbo.cpp", 'void Planted() { QFile f("a"); f.rename("b"); }\n', "QFile:"),
        ("quotedb/Quotedbo.cpp", 'void Planted() { QDir("a").removeRecursively(); }\n', "QDir:"),
        ("tables/Cbdb.cpp", 'void Planted() { std::system("x"); }\n', "std::system:"),
        ("tables/Cbdb.cpp", 'void Planted() { ::popen("x", "r"); }\n', "::popen:"),
        ("tables/Cbdb.cpp", "void Planted(int flags) { ::open(\"a\", flags, 0600); }\n", "::open:"),
        ("tables/Cbdb.cpp", 'void Planted() { ::open("a", O_WRONLY | O_TRUNC); }\n', "::open:"),
        ("tables/Cbdb.cpp", 'void Planted(int fd) { ::fdopen(fd, "w"); }\n', "::fdopen:"),
        ("sticky/kvyNotes.cpp", "namespace disk = std::filesystem; void Planted() { disk::remove(\"a\"); }\n",
         "disk::remove:"),
        ("sticky/kvyNotes.cpp", "#define PLANTED ::unlink\n", "::unlink:"),
        ("sticky/kvyNotes.cpp", "auto Planted = &::unlink;\n", "::unlink:"),
        ("reports/LdrDefFiles.cpp", 'void Planted() { ::mkdir("a", 0700); }\n', "::mkdir:"),
        ("reports/LdrDefFiles.cpp", 'void Planted() { std::filesystem::create_directories("a"); }\n',
         "std::filesystem::create_directories:"),
        ("reports/LdrDefFiles.cpp", 'void Planted() { ::chmod("a", 0600); }\n', "::chmod:"),
        ("reports/LdrDefFiles.cpp", 'void Planted() { ::truncate("a", 0); }\n', "::truncate:"),
        ("reports/Planted.inc", 'void Planted() { ::unlink("a"); }\n', "::unlink:"),
        ("reports/Planted.cxx", 'void Planted() { ::unlink("a"); }\n', "::unlink:"),
        ("quotedb/tests/PlantedHelper.cpp", 'void Planted() { ::unlink("a"); }\n', "::unlink:"),
    ]

    def test(self):
        if not os.path.isfile(TEST_CODE_LIST):
            self.fail(f"no list of test sources at {TEST_CODE_LIST}: configure the build first")
        with tempfile.TemporaryDirectory() as temp:
            copy = os.path.join(temp, "src")
            top = os.path.abspath(ROOT)
            shutil.copytree(ROOT, copy, ignore=lambda d, names: [
                n for n in names if os.path.abspath(d) == top and n.startswith((".", "build"))])
            script = os.path.join(copy, "tests", "layering", "check_banned_calls.py")

            def run():
                return subprocess.run([sys.executable, script, copy, TEST_CODE_LIST], capture_output=True, text=True)

            before = run()
            self.assertEqual(before.returncode, 0, before.stdout)
            for rel, text, what in self.PLANTS:
                with self.subTest(rel=rel, planted=text):
                    target = os.path.join(copy, rel)
                    old = None
                    if os.path.exists(target):
                        with open(target, encoding="utf-8") as f:
                            old = f.read()
                    with open(target, "w", encoding="utf-8") as f:
                        f.write((old or "") + text)
                    line = (old or "").count("\n") + 1
                    try:
                        after = run()
                    finally:
                        if old is None:
                            os.remove(target)
                        else:
                            with open(target, "w", encoding="utf-8") as f:
                                f.write(old)
                    self.assertEqual(after.returncode, 1, after.stdout)
                    self.assertIn(f"{rel}:{line}: {what}", after.stdout)


if __name__ == "__main__":
    unittest.main()
