#!/usr/bin/env python3
"""Runs a check program natively and its WebAssembly build under node with the same
arguments, and compares what they print line by line.

  same_output.py NATIVE_PROGRAM WASM_SCRIPT ARGS...
"""

import shutil
import subprocess
import sys


def main():
    native, script, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    node = shutil.which("node") or shutil.which("nodejs")
    if node is None:
        print("FAIL: node is not installed (scripts/install-deps.sh)")
        return 1
    expected = subprocess.run([native] + args, capture_output=True, text=True)
    got = subprocess.run([node, "--no-experimental-fetch", script] + args,
                         capture_output=True, text=True)
    for name, run in (("native", expected), ("wasm", got)):
        if run.returncode != 0:
            print("FAIL: the %s build ended with %d: %s" % (name, run.returncode, run.stderr))
            return 1
    expected_lines = expected.stdout.splitlines()
    got_lines = got.stdout.splitlines()
    for number, (want, have) in enumerate(zip(expected_lines, got_lines), start=1):
        if want != have:
            print("FAIL: line %d differs\n  native: %s\n  wasm:   %s" % (number, want, have))
            return 1
    if len(expected_lines) != len(got_lines):
        print("FAIL: native printed %d lines, wasm %d" % (len(expected_lines), len(got_lines)))
        return 1
    print("%d lines the same; the last: %s" % (len(expected_lines), expected_lines[-1]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
