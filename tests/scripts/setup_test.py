#!/usr/bin/env python3
"""The set-up as a new user meets it: the scripts that install, configure and start.

  packages   scripts/install-deps.sh as a user without root and without sudo (and, where
             this runs as root, without network): with every package of the sets there
             it succeeds, says nothing and changes nothing; a package that is missing is
             named, with nothing done
  elsewhere  ./run.sh --capture out --card 5 from another directory writes out there; the
             program starts in that directory (and so plays the song found there)
  configure  the build configures with GoogleTest absent when the tests are off, and
             refuses to configure the tests without it

Exit code 77 (a skip) where a case cannot run here.
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
NOBODY = 65534
MISSING = "kakka-no-such-package"


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def text(data):
    return data.decode("utf-8", "replace")


def system_state():
    """What installing would change: apt's sources and lists, dpkg's database (each file's
    size and modification time; the contents are not read)."""
    state = {}
    for top in ["/etc/apt", "/var/lib/apt/lists", "/var/lib/dpkg/status"]:
        root = pathlib.Path(top)
        paths = [root] if root.is_file() else sorted(root.rglob("*"))
        for path in paths:
            info = path.lstat()
            state[str(path)] = (info.st_size, info.st_mtime_ns, info.st_ino)
    return state


def tool_dir(scratch, tools):
    """A directory of links to exactly these programs: a PATH without sudo."""
    bin_dir = scratch / "bin"
    bin_dir.mkdir()
    for tool in tools:
        found = shutil.which(tool)
        if found is None:
            fail("no %s on this machine" % tool)
        (bin_dir / tool).symlink_to(found)
    return bin_dir


def as_plain_user(command, env):
    """The command as a user without root and, where this runs as root, without network
    (a network namespace of its own holds only a loopback that is down)."""
    if os.geteuid() != 0:
        return command
    setpriv, unshare = shutil.which("setpriv"), shutil.which("unshare")
    if setpriv is None:
        fail("no setpriv to drop root with")
    prefix = [setpriv, "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups", "--"]
    if unshare and subprocess.run([unshare, "--net", "true"], capture_output=True).returncode == 0:
        prefix = [unshare, "--net", "--"] + prefix
    return prefix + command


def case_packages(source):
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="kakkademo-setup-"))
    try:
        scratch.chmod(0o755)
        scripts = scratch / "scripts"
        scripts.mkdir()
        for name in ["install-deps.sh", "packages.sh"]:
            shutil.copy(source / "scripts" / name, scripts)
        with_missing = scratch / "missing" / "scripts"
        shutil.copytree(scripts, with_missing)
        with (with_missing / "packages.sh").open("a") as packages:
            packages.write("kakka_packages_run+=(%s)\n" % MISSING)
        for path in scratch.rglob("*"):
            path.chmod(0o755)
        # npm counts by its command where another package brings it (scripts/packages.sh).
        tools = tool_dir(scratch, ["bash", "dirname", "dpkg-query", "id", "apt-get", "apt-cache",
                                   "grep"] + (["npm"] if shutil.which("npm") else []))
        bare = tool_dir(scratch / "missing", ["bash", "dirname", "id"])
        env = {"PATH": str(tools), "HOME": str(scratch), "LANG": "C"}

        cases = [
            # (what, scripts, sets, PATH, exit code, what standard error must name)
            ("the run set", scripts, ["run"], tools, 0, None),
            ("every set", scripts, [], tools, 0, None),
            ("a missing package, no sudo", with_missing, ["run"], tools, 1,
             "Neither root nor sudo is available to install: " + MISSING),
            ("no apt on the system", with_missing, ["web", "run"], bare, 1, MISSING),
        ]
        before = system_state()
        for what, where, sets, path, expected, named in cases:
            command = as_plain_user([str(path / "bash"), str(where / "install-deps.sh")] + sets, env)
            result = subprocess.run(command, env=dict(env, PATH=str(path)), capture_output=True,
                                    stdin=subprocess.DEVNULL, timeout=60)
            said = text(result.stderr) + text(result.stdout)
            if result.returncode != expected:
                fail("%s: exit code %d, not %d:\n%s" % (what, result.returncode, expected, said))
            if named is None and said:
                fail("%s: said something:\n%s" % (what, said))
            if named is not None and named not in said:
                fail("%s: %r not named:\n%s" % (what, named, said))
            if system_state() != before:
                fail("%s: apt's or dpkg's files changed" % what)
            print("%s: exit code %d%s" % (what, result.returncode,
                                           ", " + said.strip().splitlines()[0] if said else ""))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def case_elsewhere(source, build_dir, song):
    if pathlib.Path(build_dir).resolve() != (source / "build" / "release").resolve():
        print("SKIP: run.sh builds build/release, and this tree is another")
        return SKIP
    run_dir = pathlib.Path(build_dir) / "run"
    env = dict(os.environ)
    env.setdefault("KAKKA_JOBS", "2")
    # (what the caller's directory holds, whether the short song plays): the program finds
    # its data beside itself, or the song and driver files dropped in where it started.
    for holds_song in (False, True):
        scratch = pathlib.Path(tempfile.mkdtemp(prefix="kakkademo-elsewhere-"))
        try:
            if holds_song:
                shutil.copy(song, scratch / "kakka.gdm")
                for driver in run_dir.glob("*.MSE"):
                    shutil.copy(driver, scratch)
            result = subprocess.run([str(source / "run.sh"), "--capture", "out", "--card", "5"],
                                    cwd=scratch, env=env, capture_output=True,
                                    stdin=subprocess.DEVNULL, timeout=600)
            said = text(result.stderr)
            if result.returncode != 0:
                fail("run.sh --capture out: exit code %d:\n%s" % (result.returncode, said))
            if (run_dir / "out").exists():
                fail("run.sh wrote out in the run directory")
            timeline = scratch / "out" / "timeline.tsv"
            if not timeline.is_file():
                fail("no out/timeline.tsv in the caller's directory: %s" % sorted(os.listdir(scratch)))
            frames = len(timeline.read_text().splitlines()) - 1
            if (frames < 1000) != holds_song:
                fail("%d frames: not the song %s" %
                     (frames, "of the caller's directory" if holds_song else "of the build"))
            if len(list((scratch / "out" / "frames").iterdir())) != frames:
                fail("the frames do not match the timeline")
            print("run.sh --capture out from a directory %s: out there, %d frames" %
                  ("with a song" if holds_song else "without data", frames))
        finally:
            shutil.rmtree(scratch, ignore_errors=True)


def case_configure(source, cmake):
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="kakkademo-configure-"))
    try:
        without = ["-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON",
                   "-DKAKKA_BENCH=OFF"]
        for what, options, ok in [("tests off", ["-DBUILD_TESTING=OFF"], True),
                                  ("tests on", ["-DBUILD_TESTING=ON"], False)]:
            tree = scratch / what.replace(" ", "-")
            result = subprocess.run([cmake, "-S", str(source), "-B", str(tree)] + without + options,
                                    capture_output=True, stdin=subprocess.DEVNULL, timeout=300)
            said = text(result.stdout) + text(result.stderr)
            if (result.returncode == 0) != ok:
                fail("configuring with %s and no GoogleTest: exit code %d:\n%s" %
                     (what, result.returncode, said))
            if ok and (tree / "tests").exists():
                fail("configuring with the tests off made the tests' tree")
            if not ok and "GTest" not in said:
                fail("configuring the tests without GoogleTest failed without naming it:\n" + said)
            print("configuring with %s and no GoogleTest: exit code %d" % (what, result.returncode))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["packages", "elsewhere", "configure"])
    parser.add_argument("--source", required=True, help="the project's source tree")
    parser.add_argument("--build-dir", help="this build tree (elsewhere)")
    parser.add_argument("--song", help="the short fixture song (elsewhere)")
    parser.add_argument("--cmake", default="cmake")
    args = parser.parse_args()
    source = pathlib.Path(args.source).resolve()
    if args.case == "packages":
        outcome = case_packages(source)
    elif args.case == "elsewhere":
        outcome = case_elsewhere(source, args.build_dir, args.song)
    else:
        outcome = case_configure(source, args.cmake)
    if outcome == SKIP:
        return SKIP
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
