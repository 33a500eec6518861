#!/usr/bin/env python3
"""The public-control check (check_form_members.py) fails where it should: each planted header
in a small tree of its own, and passes the sound one."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_form_members.py")

SOUND = """#pragma once
class TThing : public QDialog {
public:
    void Show();
    QLabel* Label() const { return lblName; }
private:
    QLabel* lblName = nullptr;
    TFancyList* lstItems = nullptr;
};
"""
CASES = [
    ("sound", SOUND, None),
    ("a public Qt control", SOUND.replace("    void Show();", "    void Show();\n    QPushButton* btnOk;"),
     "QPushButton btnOk"),
    ("two on one line", SOUND.replace("    void Show();", "    void Show();\n    QLabel *a, *b;"), "QLabel a, b"),
    ("the tree's own control, derived twice over",
     SOUND.replace("    void Show();", "    void Show();\n    TFancyList* lstMore;"), "TFancyList lstMore"),
    ("a struct's member is public", SOUND + "struct TParts {\n    QTimer* tmrTick = nullptr;\n};\n", "QTimer tmrTick"),
    ("a public section after a private one",
     SOUND.replace("    TFancyList* lstItems = nullptr;\n", "    TFancyList* lstItems = nullptr;\npublic:\n    QAction* actGo;\n"),
     "QAction actGo"),
]
BASES = "#pragma once\nclass TBaseList : public QTreeWidget {};\nclass TFancyList : public TBaseList {};\n"


def run(header):
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "quoteui", "lists"))
        with open(os.path.join(root, "quoteui", "lists", "Bases.h"), "w") as f:
            f.write(BASES)
        with open(os.path.join(root, "quoteui", "lists", "Thing.h"), "w") as f:
            f.write(header)
        r = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return r.returncode, r.stdout


def main():
    failures = 0
    for name, header, words in CASES:
        code, out = run(header)
        ok = code == 0 if words is None else (code == 1 and words in out)
        print(("ok   " if ok else "FAIL ") + name + ("" if ok else "\n" + out))
        failures += not ok
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
