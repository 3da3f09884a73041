#!/usr/bin/env python3
"""Keeps the layers pointing one way: vm <- compiler, vm <- runtime <-
classes <- gui, sql <- runners, ide.

Every source and header of a layer's folder may include headers of its own
folder and of the folders listed for it below, nothing above it.  An include
is placed by its first path component ("compiler/lexer.h" is the compiler's),
or, for a quoted include found beside the including file, by where that file
lies.  Prints one line per include that points up, naming file and line,
and exits 1 when there is any.

    tests/check_layers.py [ROOT]     ROOT: the project (default: this file's ..)
"""
import os
import re
import sys

# The folders each layer may include from, its own included.
LAYERS = {
    "vm": ["vm"],
    "compiler": ["vm", "compiler"],
    "runtime": ["vm", "runtime"],
    "classes": ["vm", "runtime", "classes"],
    "gui": ["vm", "runtime", "classes", "gui"],
    "sql": ["vm", "runtime", "classes", "sql"],
    "runners": ["vm", "compiler", "runtime", "classes", "gui", "sql", "runners"],
    "ide": ["vm", "compiler", "runtime", "classes", "gui", "sql", "runners", "ide"],
}
# Folders of the project that are not layers; no layer includes them.
OTHERS = ["tests", "bench", "units", "examples", "docs", "packaging"]
# The layers that may include Qt; in every other layer a Qt include is a
# fault (console programs never load Qt).
QT_LAYERS = ["gui", "sql", "ide"]
QT_HEADER = re.compile(r"^(Q[A-Z]\w*|Qt\w+/\w+)$")
SOURCE_ENDINGS = (".cpp", ".cc", ".c", ".h", ".hpp", ".inc", ".in", ".y")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def folder_of_include(root, including_dir, quote, path):
    if quote == '"':
        beside = os.path.normpath(os.path.join(including_dir, path))
        if os.path.isfile(beside):
            return os.path.relpath(beside, root).split(os.sep)[0]
        if path.startswith("."):
            return os.path.normpath(os.path.relpath(beside, root)).split(os.sep)[0]
    first = path.split("/")[0]
    return first if "/" in path and (first in LAYERS or first in OTHERS) else None


def check(root):
    faults = []
    for layer, allowed in LAYERS.items():
        top = os.path.join(root, layer)
        for directory, _, files in sorted(os.walk(top)):
            for name in sorted(files):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        if m.group(1) == "<" and QT_HEADER.match(m.group(2)) and layer not in QT_LAYERS:
                            faults.append(f"{os.path.relpath(path, root)}:{number}: {layer} may not include "
                                          f"Qt ({m.group(2)}); only {', '.join(QT_LAYERS)} do")
                            continue
                        folder = folder_of_include(root, directory, m.group(1), m.group(2))
                        if folder is not None and folder not in allowed:
                            faults.append(f"{os.path.relpath(path, root)}:{number}: {layer} may not include "
                                          f"{m.group(2)} ({folder}); it includes {', '.join(allowed)}")
    return faults


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    faults = check(root)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
