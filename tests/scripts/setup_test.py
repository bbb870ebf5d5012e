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
  checkout   a fresh copy of the checkout: ./run.sh --capture; cpack -G DEB in that tree,
             which never built the web version, without emscripten; the checkout moved,
             then read-only, each run again and capturing the whole show
  cache      the build caches pruned as they are used (scripts/cache.sh), on a scratch
             cache of stand-in entries: of each kind the entry in use and the one used
             last before it stay, with the sources of the versions they are of; an entry
             whose lock another process holds stays; leftovers of cut-short runs go

Exit code 77 (a skip) where a case cannot run here.
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import fcntl

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "e2e"))
import processes  # noqa: E402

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
        # A sudo that refuses, as for a user not in the sudoers.
        refusing = scratch / "refusing" / "bin"
        shutil.copytree(tools, refusing, symlinks=True)
        (refusing / "sudo").write_text("#!/bin/sh\necho 'not allowed to run sudo' >&2\nexit 1\n")
        for path in [refusing.parent, refusing, refusing / "sudo"]:
            path.chmod(0o755)
        env = {"PATH": str(tools), "HOME": str(scratch), "LANG": "C"}

        cases = [
            # (what, scripts, sets, PATH, exit code, what standard error must name)
            ("the run set", scripts, ["run"], tools, 0, None),
            ("every set", scripts, [], tools, 0, None),
            ("a missing package, no sudo", with_missing, ["run"], tools, 1,
             "su -c 'apt-get update && apt-get install --no-install-recommends %s'" % MISSING),
            ("a missing package, sudo refused", with_missing, ["run"], refusing, 1,
             "sudo apt-get update && sudo apt-get install --no-install-recommends " + MISSING),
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
            result = processes.run([str(source / "run.sh"), "--capture", "out", "--card", "5"],
                                   600, cwd=scratch, env=env, capture_output=True,
                                   stdin=subprocess.DEVNULL)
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


def checkout_files(source):
    """The files of the checkout as a fresh clone has them: git's, or all but the builds."""
    listed = subprocess.run(["git", "-C", str(source), "ls-files", "-z"], capture_output=True)
    if listed.returncode == 0 and listed.stdout:
        return [name for name in listed.stdout.decode().split("\0") if name]
    return [str(path.relative_to(source)) for path in source.rglob("*")
            if path.is_file() and path.relative_to(source).parts[0] not in ("build", ".git")]


def case_checkout(source, build_dir, song):
    """A fresh copy of the checkout, as a new user or a packager meets it, with caches of its
    own: ./run.sh --capture; cpack -G DEB in the tree run.sh made, which never built the web
    version, with emscripten's commands failing should anything call them; the checkout
    moved and run again; the checkout read-only and run again."""
    if pathlib.Path(build_dir).resolve() != (source / "build" / "release").resolve():
        print("SKIP: the release tree alone runs it (it builds the program three times)")
        return SKIP
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="kakkademo-checkout-"))
    try:
        scratch.chmod(0o755)
        first = scratch / "kakkademo"
        for name in checkout_files(source):
            (first / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source / name, first / name)
        stubs = scratch / "stubs"
        stubs.mkdir()
        called = scratch / "emscripten-called"
        for tool in ["emcc", "emcmake", "em++"]:
            (stubs / tool).write_text("#!/bin/sh\necho \"$0 $*\" >>%s\nexit 1\n" % called)
            (stubs / tool).chmod(0o755)
        cache = scratch / "cache"
        env = dict(os.environ, XDG_CACHE_HOME=str(cache), HOME=str(scratch / "home"),
                   PATH="%s:%s" % (stubs, os.environ["PATH"]))
        env.pop("KAKKA_CACHE_DIR", None)
        env.setdefault("KAKKA_JOBS", "1")

        def run_show(checkout, what, as_user=None, environment=env):
            """./run.sh --capture out --card 5 in a directory of its own with the short song,
            whole; returns what standard error said."""
            work = scratch / ("work-" + what.replace(" ", "-"))
            work.mkdir()
            shutil.copy(song, work / "kakka.gdm")
            command = [str(checkout / "run.sh"), "--capture", "out", "--card", "5"]
            if as_user is not None:
                os.chown(work, as_user, as_user)
                command = as_plain_user(command, environment)
            started = time.monotonic()
            result = processes.run(command, 900, cwd=work, env=environment, capture_output=True,
                                   stdin=subprocess.DEVNULL)
            said = text(result.stderr)
            if result.returncode != 0:
                fail("%s: run.sh --capture: exit code %d:\n%s" % (what, result.returncode, said))
            if "Built target" in text(result.stdout) + said:
                fail("%s: the build's progress went to a file:\n%s" % (what, said))
            frames = len((work / "out" / "timeline.tsv").read_text().splitlines()) - 1
            if not 100 < frames < 1000 or len(list((work / "out" / "frames").iterdir())) != frames:
                fail("%s: not the whole short show (%d frames)" % (what, frames))
            print("%s: the whole show captured (%d frames) after %.0f s; said: %s" % (
                what, frames, time.monotonic() - started,
                " / ".join(line for line in said.splitlines() if line) or "nothing"))
            return said

        said = run_show(first, "a fresh clone")
        if "Building in %s" % (first / "build" / "release") not in said:
            fail("the fresh clone's build was not announced:\n" + said)

        packaged = processes.run(["cpack", "-G", "DEB"], 600, cwd=first / "build" / "release",
                                 env=env, capture_output=True, text=True)
        debs = list((first / "build" / "release").glob("kakkademo_*.deb"))
        if packaged.returncode != 0 or len(debs) != 1:
            fail("cpack -G DEB in run.sh's tree:\n" + packaged.stdout + packaged.stderr)
        if called.exists():
            fail("packaging called emscripten: " + called.read_text())
        contents = subprocess.run(["dpkg-deb", "-c", str(debs[0])], capture_output=True,
                                  text=True, check=True).stdout
        if "./usr/games/kakkademo" not in contents or ".wasm" in contents:
            fail("the package does not hold the program alone:\n" + contents)
        print("cpack -G DEB in run.sh's tree: %s, without emscripten" % debs[0].name)

        moved = scratch / "moved"
        first.rename(moved)
        said = run_show(moved, "the checkout moved")
        cache_text = (moved / "build" / "release" / "CMakeCache.txt").read_text()
        if "configuring it afresh" not in said or str(moved) not in cache_text:
            fail("the moved checkout was not configured afresh:\n" + said)
        if "BUILD_TESTING:BOOL=OFF" not in cache_text:
            fail("the moved tree did not keep its tests off")

        # Read-only: for root, the checkout as another user's files, run as the user nobody
        # (whose cache is its own); for anyone else, its write permissions taken away.
        before = sorted(str(path.relative_to(moved)) for path in moved.rglob("*"))
        readonly_env = env
        as_user = None
        if os.geteuid() == 0:
            as_user = NOBODY
            (scratch / "nobody").mkdir()
            os.chown(scratch / "nobody", NOBODY, NOBODY)
            readonly_env = dict(env, HOME=str(scratch / "nobody"),
                                XDG_CACHE_HOME=str(scratch / "nobody" / "cache"))
        else:
            subprocess.run(["chmod", "-R", "a-w", str(moved)], check=True)
        try:
            said = run_show(moved, "the checkout read-only", as_user, readonly_env)
        finally:
            subprocess.run(["chmod", "-R", "u+w", str(moved)], check=True)
        if "cannot be written; building in " + readonly_env["XDG_CACHE_HOME"] not in said:
            fail("the read-only checkout did not say where it builds:\n" + said)
        if sorted(str(path.relative_to(moved)) for path in moved.rglob("*")) != before:
            fail("the read-only run changed the checkout")
    finally:
        subprocess.run(["chmod", "-R", "u+w", str(scratch)], capture_output=True)
        shutil.rmtree(scratch, ignore_errors=True)


def case_configure(source, cmake):
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="kakkademo-configure-"))
    try:
        without = ["-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON",
                   "-DKAKKA_BENCH=OFF"]
        for what, options, ok in [("tests off", ["-DBUILD_TESTING=OFF"], True),
                                  ("tests on", ["-DBUILD_TESTING=ON"], False)]:
            tree = scratch / what.replace(" ", "-")
            result = processes.run([cmake, "-S", str(source), "-B", str(tree)] + without + options,
                                   300, capture_output=True, stdin=subprocess.DEVNULL)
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


def make_cache(cache, layout):
    """Stand-in entries: (name, days since last used, file inside it or None for a plain
    file); the files of the directories are made before their times are set."""
    cache.mkdir(parents=True)
    now = time.time()
    for name, days, inside in layout:
        path = cache / name
        if inside is None:
            path.touch()
        else:
            (path / inside).parent.mkdir(parents=True, exist_ok=True)
            (path / inside).write_text(name)
        os.utime(path, (now - days * 86400, now - days * 86400))


def check_cache(what, cache, current, expected, started):
    left = sorted(os.listdir(cache))
    if left != sorted(expected):
        fail("%s: the cache holds %s, not %s" % (what, left, sorted(expected)))
    if (cache / current).stat().st_mtime < started:
        fail("%s: %s not marked used" % (what, current))
    print("%s: %s stay" % (what, ", ".join(sorted(set(expected)))))


def case_cache(source):
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="kakkademo-cache-"))
    try:
        # libopenmpt for the web through its script, with dpkg-query answering 0.7.2-1: the
        # current entry, last used the longest ago, stays beside the one used last before it
        # (of 0.7.0-1); the sources of those two versions stay, the others' go. The kind
        # shares one lock, which the script holds.
        tools = scratch / "bin"
        tools.mkdir()
        (tools / "dpkg-query").write_text("#!/bin/sh\nprintf '%s' 0.7.2-1\n")
        (tools / "dpkg-query").chmod(0o755)
        cache = scratch / "web"
        env = dict(os.environ, KAKKA_CACHE_DIR=str(cache), PATH="%s:%s" % (tools, os.environ["PATH"]))
        script = str(source / "scripts" / "libopenmpt-wasm.sh")
        current = pathlib.Path(subprocess.run([script, "--entry"], env=env, check=True,
                                              capture_output=True, text=True).stdout.strip()).name
        kept = ["lock", current, "libopenmpt-wasm-0.7.0-1-aaaaaaaaaaaaaaaa",
                "libopenmpt-source-0.7.2-1", "libopenmpt-source-0.7.0-1",
                "mingw-00000000000000ff", "mingw-00000000000000ff.lock"]
        make_cache(cache, [
            ("lock", 9, None),
            (current, 9, "key"),
            ("libopenmpt-wasm-0.7.0-1-aaaaaaaaaaaaaaaa", 1, "key"),
            ("libopenmpt-wasm-0.7.2-1-bbbbbbbbbbbbbbbb", 2, "key"),
            ("libopenmpt-wasm-0.6.9-1-cccccccccccccccc", 3, "key"),
            ("libopenmpt-wasm-0.6.9-1-dddddddddddddddd.pruned", 4, "lib/libopenmpt_wasm.a"),
            ("libopenmpt-source-0.7.2-1", 9, ".debian-version"),
            ("libopenmpt-source-0.7.0-1", 9, ".debian-version"),
            ("libopenmpt-source-0.6.9-1", 1, ".debian-version"),
            ("libopenmpt-source-0.7.2-1.fetch.Ab12Cd", 1, "apt.log"),
            ("work.Ef34Gh", 1, "log"),
            # Another kind: not this script's to prune.
            ("mingw-00000000000000ff", 20, ".complete"),
            ("mingw-00000000000000ff.lock", 20, None),
        ])
        started = time.time() - 1
        dest = scratch / "tree" / "libopenmpt"
        run = subprocess.run([script, str(dest)], env=env, capture_output=True, text=True,
                             stdin=subprocess.DEVNULL, timeout=60)
        if run.returncode != 0:
            fail("libopenmpt-wasm.sh: exit code %d:\n%s" % (run.returncode, run.stderr))
        if (dest / "key").read_text() != current:
            fail("libopenmpt-wasm.sh did not copy the current entry")
        check_cache("libopenmpt for the web", cache, current, kept, started)

        # The Windows libraries and ffmpeg.exe, each key with its own lock: the entry whose
        # lock this process holds stays and the prune does not wait for it; the lock files
        # stay; the other kind's entries are not this kind's to prune.
        for kind, other in [("mingw-", "mingw-ffmpeg-"), ("mingw-ffmpeg-", "mingw-")]:
            entry = lambda n: "%s%016d" % (kind, n)  # noqa: E731
            cache = scratch / ("windows-" + kind)
            layout = [
                (entry(1), 9, ".complete"),
                (entry(2), 1, ".complete"),
                (entry(3), 2, ".complete"),
                (entry(4), 3, ".complete"),
                (entry(5) + ".pruned", 4, "lib/libSDL2.a"),
                (kind + "work.Ij56Kl", 5, "build.log"),
                ("%s%016d" % (other, 7), 30, ".complete"),
                ("libopenmpt-wasm-0.7.2-1-bbbbbbbbbbbbbbbb", 30, "key"),
            ]
            make_cache(cache, layout + [(entry(n) + ".lock", 9, None) for n in range(1, 6)])
            prune = ["bash", "-c", '. "$1"; kakka_cache_mingw_used "$2"', "-",
                     str(source / "scripts" / "cache.sh")]
            incomplete = cache / entry(6)
            incomplete.mkdir()
            before = sorted(os.listdir(cache))
            run = subprocess.run(prune + [str(incomplete)], capture_output=True, text=True,
                                 stdin=subprocess.DEVNULL, timeout=60)
            if run.returncode == 0 or sorted(os.listdir(cache)) != sorted(before + [entry(6) + ".lock"]):
                fail("%s entries that are not complete: exit code %d, the cache %s" %
                     (kind, run.returncode, sorted(os.listdir(cache))))
            incomplete.rmdir()
            started = time.time() - 1
            with open(cache / (entry(3) + ".lock"), "w") as held:
                fcntl.flock(held, fcntl.LOCK_EX)
                run = subprocess.run(prune + [str(cache / entry(1))],
                                     capture_output=True, text=True, stdin=subprocess.DEVNULL,
                                     timeout=60)
            if run.returncode != 0:
                fail("kakka_cache_mingw_used: exit code %d:\n%s" % (run.returncode, run.stderr))
            gone = {entry(4), entry(5) + ".pruned"}
            kept = [name for name, _, _ in layout if name not in gone]
            kept += [entry(n) + ".lock" for n in range(1, 7)]
            check_cache("the Windows build's %sKEY" % kind, cache, entry(1), kept, started)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["packages", "elsewhere", "configure", "cache", "checkout"])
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
    elif args.case == "cache":
        outcome = case_cache(source)
    elif args.case == "checkout":
        outcome = case_checkout(source, args.build_dir, args.song)
    else:
        outcome = case_configure(source, args.cmake)
    if outcome == SKIP:
        return SKIP
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
