#!/usr/bin/env python3
"""Runs the examples of a Markdown document through kxvm.

  doc_examples.py KXVM FILE.md

A fenced block marked `kxs` is a program.  When the next fenced block is
marked `output`, the program must run and print exactly that text; when it
is marked `error`, the program must fail (nonzero exit status) and each line
of the block must appear in its standard error; an `input` block between
the two is fed to the program's standard input.  Blocks of other kinds, and
`kxs` blocks without an `output` or `error` block after them, are not run.
"""
import os
import re
import subprocess
import sys
import tempfile


def blocks(text):
    """(kind, body, line) for every fenced block."""
    out = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        m = re.match(r"^```(\w[\w-]*)?\s*$", lines[i])
        if m:
            kind, start = m.group(1) or "", i + 1
            j = start
            while j < len(lines) and lines[j].rstrip() != "```":
                j += 1
            out.append((kind, "\n".join(lines[start:j]) + "\n", start))
            i = j + 1
        else:
            i += 1
    return out


def main():
    kxvm, doc = os.path.abspath(sys.argv[1]), sys.argv[2]
    with open(doc) as f:
        bl = blocks(f.read())
    failures, ran = 0, 0
    with tempfile.TemporaryDirectory() as work:
        for n, (kind, body, line) in enumerate(bl):
            if kind != "kxs":
                continue
            rest = bl[n + 1:n + 3]
            stdin = ""
            if rest and rest[0][0] == "input":
                stdin = rest[0][1]
                rest = rest[1:]
            if not rest or rest[0][0] not in ("output", "error"):
                continue
            expect_kind, expected = rest[0][0], rest[0][1]
            src = os.path.join(work, "example%d.kxs" % line)
            with open(src, "w") as f:
                f.write(body)
            p = subprocess.run([kxvm, src], cwd=work, input=stdin.encode(), capture_output=True, timeout=30)
            ran += 1
            out = p.stdout.decode(errors="replace")
            err = p.stderr.decode(errors="replace")
            problem = None
            if expect_kind == "output":
                if p.returncode != 0:
                    problem = "exit status %d\n%s" % (p.returncode, err)
                elif out != expected:
                    problem = "output differs:\n--- expected\n%s--- got\n%s" % (expected, out)
            else:
                if p.returncode == 0:
                    problem = "expected a failure, the program ran"
                for want in expected.splitlines():
                    if want and want not in err:
                        problem = (problem or "") + "\nstandard error lacks: %s\n--- got\n%s" % (want, err)
            if problem:
                failures += 1
                print("%s:%d: example fails: %s" % (doc, line, problem))
    print("%d examples run, %d failing" % (ran, failures))
    return 1 if failures or ran == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
