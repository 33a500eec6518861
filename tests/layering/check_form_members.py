#!/usr/bin/env python3
"""Fails when a window class lets its child controls out as public members.

A form keeps its controls to itself: other code reaches a control by the objectName every control
carries (NamedControl in quoteui/controls/kvyForm.h, FormControl in tests/support/FormDriver.h) or
through a named operation of the form. This check reads every header of the folders that hold
windows and reports a pointer to a widget, an action or a timer declared in a public section of a
class (a struct's members are public until it says otherwise). Widget types are Qt's, and the
tree's own classes that derive from one of them. What a window may still show is listed in
ALLOWED, with the reason.

Arguments: the source tree.
"""
import os
import re
import sys

FOLDERS = ["quoteui", "reports", "sticky", "maintenance", "conversion", "backup", "appshell", "appinfo"]
QT_CONTROLS = {
    "QWidget", "QLabel", "QPushButton", "QToolButton", "QLineEdit", "QComboBox", "QCheckBox", "QRadioButton",
    "QSpinBox", "QDoubleSpinBox", "QDateEdit", "QTextEdit", "QPlainTextEdit", "QTextBrowser", "QGroupBox",
    "QTabWidget", "QTabBar", "QTableWidget", "QTableView", "QTreeWidget", "QTreeView", "QListWidget", "QListView",
    "QProgressBar", "QScrollArea", "QScrollBar", "QSplitter", "QStatusBar", "QMenu", "QMenuBar", "QToolBar",
    "QFrame", "QStackedWidget", "QDialogButtonBox", "QAction", "QTimer", "QSlider", "QCalendarWidget",
    "QHeaderView", "QDialog", "QMainWindow", "QAbstractButton", "QAbstractItemView", "QButtonGroup",
}
# (header, member), each with its reason.
ALLOWED = {
    # A note record's link to its open window (none when closed), not a control of a form.
    ("sticky/kvyNotes.h", "FUIReference"),
}
DERIVES = re.compile(r"\b(?:class|struct)\s+(?:\w+\s+)?(\w+)\s*(?:final\s*)?:\s*([^{;]*)\{")
BASES = re.compile(r"(?:public|protected|private)?\s*([A-Za-z_]\w*)")
CLASS_START = re.compile(r"^\s*(class|struct)\s+(?:\w+\s+)?(\w+)[^;]*\{\s*$")
ACCESS = re.compile(r"^\s*(public|protected|private)(?:\s+(?:slots|Q_SLOTS))?\s*:")
MEMBER = re.compile(r"^\s*(?:mutable\s+)?([A-Za-z_]\w*)\s*\*\s*([^;()]*);")


def headers(root):
    for folder in FOLDERS:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if name.endswith(".h"):
                    yield os.path.join(dirpath, name)


def control_types(paths):
    """Qt's controls and the tree's classes derived from them, through any number of steps."""
    bases = {}
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as f:
            for m in DERIVES.finditer(f.read()):
                bases[m.group(1)] = [b.group(1) for b in BASES.finditer(m.group(2)) if b.group(1)]
    known = set(QT_CONTROLS)
    grew = True
    while grew:
        grew = False
        for name, parents in bases.items():
            if name not in known and any(p in known for p in parents):
                known.add(name)
                grew = True
    return known


def faults_in(path, root, controls):
    rel = os.path.relpath(path, root)
    faults = []
    stack = []  # [access, the depth of the class body]
    depth = 0
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    for number, line in enumerate(lines, 1):
        code = line.split("//")[0]
        start = CLASS_START.match(code)
        if start:
            stack.append(["public" if start.group(1) == "struct" else "private", depth + 1])
        access = ACCESS.match(code)
        if access and stack and stack[-1][1] == depth:
            stack[-1][0] = access.group(1)
        member = MEMBER.match(code)
        if member and stack and stack[-1][1] == depth and stack[-1][0] == "public" and member.group(1) in controls:
            names = [n.strip().lstrip("*").split("[")[0].split("=")[0].strip() for n in member.group(2).split(",")]
            names = [n for n in names if (rel, n) not in ALLOWED]
            if names:
                faults.append(f"{rel}:{number}: {member.group(1)} {', '.join(names)} is a public control: "
                              f"make it private and reach it by its objectName")
        depth += code.count("{") - code.count("}")
        while stack and depth < stack[-1][1]:
            stack.pop()
    return faults


def main(root):
    paths = list(headers(root))
    controls = control_types(paths)
    faults = []
    for path in paths:
        faults += faults_in(path, root, controls)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} public control(s) in the windows' classes")
        return 1
    print(f"no public controls in {len(paths)} headers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
