#!/usr/bin/env python3
"""libopenmpt for the web follows the installed libopenmpt-dev (scripts/libopenmpt-wasm.sh),
and zlib and libpng for the web the installed zlib1g-dev and libpng-dev
(scripts/png-wasm.sh, --script png-wasm.sh --library libpng16.a): with a private cache and
dpkg-query standing in for an upgrade from one version to another, each version has its
own cache entry, and a build tree's copy is replaced by the entry of the version installed
now; one already in place is left untouched. (The entries here are stand-ins: building the
libraries themselves is the web build's matter.)

  libopenmpt_follows.py [--script NAME --library FILE]
"""

import argparse

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

SCRIPTS = pathlib.Path(__file__).resolve().parents[3] / "scripts"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", default="libopenmpt-wasm.sh")
    parser.add_argument("--library", default="libopenmpt_wasm.a", help="the entry's lib/ file")
    args = parser.parse_args()
    script = SCRIPTS / args.script
    library = pathlib.Path("lib") / args.library
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="kakka-openmpt-cache-"))
    failures = []
    try:
        dest = scratch / "tree" / "libopenmpt"
        seen = {}
        for step, version in enumerate(("0.6.9-1", "0.7.2-1", "0.7.2-1")):
            # dpkg-query answering for this version, a script of its own at each step.
            tools = scratch / ("bin%d" % step)
            tools.mkdir()
            fake = tools / "dpkg-query"
            fake.write_text("#!/bin/sh\nprintf '%s' '" + version + "'\n")
            fake.chmod(0o755)
            env = dict(os.environ, KAKKA_CACHE_DIR=str(scratch / "cache"),
                       PATH="%s:%s" % (tools, os.environ["PATH"]))
            entry = pathlib.Path(subprocess.run([str(script), "--entry"], env=env, check=True,
                                                capture_output=True, text=True).stdout.strip())
            if version not in seen:
                # The library as a build would leave it, marked by its version.
                (entry / "lib").mkdir(parents=True)
                (entry / library).write_text(version)
                (entry / "key").write_text("%s %s\n" % (args.script, version))
            before = (dest / library).stat().st_mtime_ns \
                if dest.exists() else None
            run = subprocess.run([str(script), str(dest)], env=env, capture_output=True,
                                 text=True)
            if run.returncode != 0:
                failures.append("%s: the script ended with %d: %s" % (
                    version, run.returncode, run.stderr))
                break
            copied = (dest / library).read_text()
            after = (dest / library).stat().st_mtime_ns
            print("%s: entry %s, the tree has %s" % (version, entry.name, copied))
            if copied != version:
                failures.append("with %s installed the tree has %s" % (version, copied))
            if version in seen and (seen[version] != entry or before != after):
                failures.append("the same version again was not left as it was")
            if version not in seen and entry in seen.values():
                failures.append("two versions share the cache entry %s" % entry.name)
            seen[version] = entry
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
