#!/usr/bin/env python3
"""Makes the Debian package of the build (cpack -G DEB), holds it to Debian's own checks
(lintian finds no error in it, desktop-file-validate none in its desktop entry, which starts
the program where the package puts it, appstreamcli none in its metainfo), extracts it into a scratch directory (dpkg -x) and
checks that the program in it, run from another working directory, finds its data in
../share/kakkademo and captures the same show as the build tree's program:
`kakkademo --capture DIR --card 5`, every file compared.
"""

import argparse
import hashlib
import pathlib
import shutil
import subprocess
import sys
import tempfile


# The software centres' id, which names the desktop entry and the metainfo.
APP_ID = "io.github.kakkademo.kakkademo"


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def hashes(directory):
    return {str(path.relative_to(directory)): hashlib.sha256(path.read_bytes()).hexdigest()
            for path in sorted(directory.rglob("*")) if path.is_file()}


def capture(program, cwd, out):
    result = subprocess.run([str(program), "--capture", str(out), "--card", "5"], cwd=cwd,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, timeout=600)
    if result.returncode != 0:
        fail("%s: exit code %d: %s" % (program, result.returncode,
                                       result.stderr.decode(errors="replace")))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--run-dir", required=True, help="where the build tree's program runs")
    args = parser.parse_args()
    build = pathlib.Path(args.build_dir)
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="kakkademo-deb-"))
    try:
        packaged = subprocess.run(["cpack", "-G", "DEB", "--config", str(build / "CPackConfig.cmake"),
                                   "-B", str(scratch / "package")], capture_output=True, text=True,
                                  timeout=300)
        debs = list((scratch / "package").glob("kakkademo_*.deb"))
        if packaged.returncode != 0 or len(debs) != 1:
            fail("cpack made no package:\n" + packaged.stdout + packaged.stderr)
        root = scratch / "root"
        subprocess.run(["dpkg", "-x", str(debs[0]), str(root)], check=True, timeout=120)
        # Errors fail the check; warnings (no manual page, say) are printed.
        linted = subprocess.run(["lintian", "--fail-on", "error", "--no-tag-display-limit",
                                 str(debs[0])], capture_output=True, text=True, timeout=300)
        print("lintian:\n" + (linted.stdout.strip() or "(nothing to say)"))
        if linted.returncode != 0 or "\nE: " in "\n" + linted.stdout:
            fail("lintian finds errors in the package:\n" + linted.stdout + linted.stderr)
        for needed in ["usr/games/kakkademo", "usr/share/kakkademo/kakka.gdm",
                       "usr/share/kakkademo/SB16.MSE", "usr/share/applications/" + APP_ID + ".desktop",
                       "usr/share/metainfo/" + APP_ID + ".metainfo.xml",
                       "usr/share/man/man6/kakkademo.6.gz",
                       "usr/share/icons/hicolor/256x256/apps/kakkademo.png",
                       "usr/share/doc/kakkademo/LICENSE", "usr/share/doc/kakkademo/NOTICE"]:
            if not (root / needed).is_file():
                fail("the package has no " + needed)
        if list(root.rglob("site")) or list(root.rglob("*.wasm")):
            fail("the package holds the web version")
        # The software centres' record, offline (its addresses are not fetched): it names
        # the desktop entry beside it.
        metainfo = root / "usr/share/metainfo" / (APP_ID + ".metainfo.xml")
        validated = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic",
                                    str(metainfo)], capture_output=True, text=True, timeout=60)
        print("appstreamcli: " + validated.stdout.strip())
        if validated.returncode != 0:
            fail("appstreamcli validate: " + validated.stdout + validated.stderr)
        if "<launchable type=\"desktop-id\">%s.desktop</launchable>" % APP_ID not in metainfo.read_text():
            fail("the metainfo does not launch " + APP_ID + ".desktop")
        entry = root / "usr/share/applications" / (APP_ID + ".desktop")
        validated = subprocess.run(["desktop-file-validate", str(entry)], capture_output=True,
                                   text=True, timeout=60)
        if validated.returncode != 0 or validated.stdout.strip():
            fail("desktop-file-validate: " + validated.stdout + validated.stderr)
        if "\nExec=/usr/games/kakkademo %f\n" not in entry.read_text():
            fail("the desktop entry does not start /usr/games/kakkademo:\n" + entry.read_text())
        elsewhere = scratch / "elsewhere"
        elsewhere.mkdir()
        capture(root / "usr/games/kakkademo", elsewhere, "from-package")
        run_dir = pathlib.Path(args.run_dir)
        capture(run_dir / "kakkademo", run_dir, scratch / "from-build")
        packaged_files = hashes(elsewhere / "from-package")
        built_files = hashes(scratch / "from-build")
        if not built_files:
            fail("the build tree's capture is empty")
        if packaged_files != built_files:
            differing = sorted(set(packaged_files.items()) ^ set(built_files.items()))[:5]
            fail("the packaged program captures another show: %s" % differing)
        print("%s: %d files captured alike" % (debs[0].name, len(built_files)))
        print("PASS")
        return 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
