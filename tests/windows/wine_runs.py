#!/usr/bin/env python3
r"""Runs the Windows build as a user of Windows would, under Wine (WINEDEBUG=-all).

One Wine prefix serves every case of a run: `setup` makes it fresh in a temporary directory
(wineboot) and notes where in the state directory, `cleanup` ends its wine server and
removes it. The cases:

  capture_hashes  the zip, unpacked into an empty folder, captures the whole show for each
                  card there (--capture DIR --card N), and every file hashes as the Linux
                  build's committed capture hashes say; kakkademo.exe imports only DLLs
                  that Windows itself has, and carries the icon.
  options         --version, --help and refused command lines: the same output and exit
                  codes as the Linux build.
  failures        a missing driver file, a broken song: the same messages on the text
                  output and the same exit code as the Linux build.
  video_without_ffmpeg
                  --video with no ffmpeg.exe beside the program or on PATH: a message that
                  says so, exit code 1, no show, no file.
  video_pipes     --video with a stand-in ffmpeg.exe beside the program (the short song):
                  the H.264 stream reaches it on descriptor 3, the sound on standard input,
                  and the finished file takes the output's name; the one beside the
                  program is taken before one on PATH, and one on PATH alone is found.
  window          under a private Xvfb, in a prefix of its own, the unpacked zip started
                  as Explorer starts it on a double-click (windows_session.py: an
                  environment made from scratch, no console): the menu on the window's
                  text screen (read back against the font's glyphs), key 5 starts the
                  show, the window shows the scenes' colours, closing the window ends the
                  program with exit code 0; then with SDL's dummy audio driver (no sound
                  device) the short song's show runs to its end on a steady clock and the
                  program ends with exit code 0; Wine with no audio driver (the setup's
                  message); and a window that cannot open (SDL's video driver named wrong):
                  a message box says so, and exit code 1 once it is closed; with the
                  output redirected the message is there instead, and no box waits.
  folder_names    from C:\users\Käyttäjä\Demo kansio: --capture "Tämä kansio\ulos" writes
                  into exactly that folder (its name read back with FindFirstFileW) with
                  the Linux build's hashes for card 5; a song given by its full path (as
                  a dropped file comes), "oma biisi.gdm", captures as the Linux build
                  captures it, and its --video "Äänitys ö.mp4" (the stand-in ffmpeg.exe)
                  takes that name; a text file in its place gives the Linux build's
                  output and exit code.
  dropped_files   under a private Xvfb, files dropped on kakkademo.exe as Explorer hands
                  them over (their full path the one argument): "oma biisi.gdm" (the short
                  song; kakka.gdm beside the program is the long one) plays in the window
                  after key 5 with its sound and ends by itself with exit code 0; a text
                  file gives the kit's message that the Linux build gives for it, which
                  stays until a key, then exit code 0.

Exit code 77 (a skip) only when Xvfb cannot start at all.
"""

import argparse
import concurrent.futures
import contextlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here.parent / "e2e"))
from capture_hashes import capture_hash_lines  # noqa: E402
import processes  # noqa: E402
from processes import ending, wait_until  # noqa: E402
from run_desktop_launch import MENU, message_stays, read_font, read_screen, send_key  # noqa: E402
from run_window_show import (SKIP, Xvfb, close_window, fail, scene_one_colours,  # noqa: E402
                             text_mode_colours, window_id, window_pixels)
from windows_session import PROFILE, WindowsSession  # noqa: E402

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
# The DLLs that every Windows has (kernel, user interface, multimedia, COM, the C runtime).
SYSTEM_DLLS = {"advapi32.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll",
               "ole32.dll", "oleaut32.dll", "rpcrt4.dll", "setupapi.dll", "shell32.dll",
               "user32.dll", "version.dll", "winmm.dll", "uuid.dll"}
DATA_FILES = ["GUS.MSE", "SB1X.MSE", "SB2X.MSE", "SBPRO.MSE", "SB16.MSE", "kakka.gdm"]
ZIP_FILES = {"kakkademo.exe", "LICENSE", "NOTICE", "README.md"} | set(DATA_FILES)


def wine_env(args, extra=None, prefix=None):
    if prefix is None:
        prefix = (pathlib.Path(args.state) / "prefix-path").read_text().strip()
    # No display for the shared prefix: Wine's desktop process, started with the prefix's
    # first program, keeps the display it found for every later one.
    env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    env.update(extra or {})
    return env


def make_prefix(env):
    started = time.monotonic()
    booted = subprocess.run([WINE, "wineboot", "--init"], env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=170)
    if booted.returncode != 0:
        fail("wineboot failed: %s" % text(booted.stderr))
    print("a fresh Wine prefix in %.1f s" % (time.monotonic() - started), flush=True)


def run_wine(args, arguments, cwd, env=None, timeout=600, stdin=subprocess.DEVNULL):
    return subprocess.run([WINE] + arguments, cwd=cwd, env=env or wine_env(args), stdin=stdin,
                          capture_output=True, timeout=timeout)


def text(data):
    """Program output as Linux shows it: Windows' line ends are CR LF."""
    return data.decode("utf-8", errors="replace").replace("\r\n", "\n")


def native_program(args):
    program = pathlib.Path(args.native_dir) / "run" / "kakkademo"
    if not program.exists():
        fail("the native program %s is missing (scripts/build-windows.sh builds it)" % program)
    return program


def setup(args):
    state = pathlib.Path(args.state)
    state.mkdir(parents=True, exist_ok=True)
    prefix = tempfile.mkdtemp(prefix="kakkademo-wine-")
    (state / "prefix-path").write_text(prefix + "\n")
    make_prefix(wine_env(args))
    return 0


def cleanup(args):
    path = pathlib.Path(args.state) / "prefix-path"
    if not path.exists():
        return 0
    prefix = path.read_text().strip()
    subprocess.run([WINESERVER, "-k"], env=wine_env(args), capture_output=True, timeout=30)
    shutil.rmtree(prefix, ignore_errors=True)
    path.unlink()
    return 0


def the_zip(args):
    found = sorted(pathlib.Path(args.build_dir).glob("kakkademo-*-windows-x64.zip"))
    if not found:
        fail("no kakkademo-*-windows-x64.zip in %s (cpack -G ZIP makes it)" % args.build_dir)
    return found[-1]


def imported_dlls(exe):
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", str(exe)], capture_output=True,
                          text=True, check=True)
    return {line.split(":", 1)[1].strip().lower() for line in dump.stdout.splitlines()
            if "DLL Name:" in line}


def check_icon(exe, icon):
    """Each picture of the icon file is one icon resource of the executable, byte for byte."""
    data = icon.read_bytes()
    count = int.from_bytes(data[4:6], "little")
    program = exe.read_bytes()
    for i in range(count):
        entry = data[6 + 16 * i:22 + 16 * i]
        size = int.from_bytes(entry[8:12], "little")
        offset = int.from_bytes(entry[12:16], "little")
        if data[offset:offset + size] not in program:
            fail("picture %d of %s is not among the executable's resources" % (i, icon.name))
    return count


def capture_hashes(args):
    fixture = pathlib.Path(args.source_dir) / "tests" / "e2e" / "fixtures" / "capture_hashes.txt"
    expected = fixture.read_text().splitlines()
    with tempfile.TemporaryDirectory(prefix="kakkademo-zip-") as scratch:
        with zipfile.ZipFile(the_zip(args)) as archive:
            archive.extractall(scratch)
        folders = [p for p in pathlib.Path(scratch).iterdir()]
        if len(folders) != 1 or not folders[0].is_dir():
            fail("the zip does not hold one folder: %s" % [p.name for p in folders])
        folder = folders[0]
        names = {p.name for p in folder.iterdir() if p.is_file()}
        if not ZIP_FILES <= names:
            fail("the zip lacks %s" % sorted(ZIP_FILES - names))
        licences = {p.parent.name for p in (folder / "licenses").rglob("*") if p.is_file()}
        if not (folder / "licenses" / "kakkademo-sources.txt").is_file():
            fail("the zip does not name the sources of its libraries")
        for library in ["SDL2", "libopenmpt", "libpng", "zlib", "x264", "CLI11", "mingw-w64",
                        "gcc-runtime"]:
            if library not in licences:
                fail("the zip has no licence of %s (licenses/ holds %s)" % (library, sorted(licences)))
        exe = folder / "kakkademo.exe"
        if exe.read_bytes() != pathlib.Path(args.program).read_bytes():
            fail("the zip holds another kakkademo.exe than the build's: make it anew "
                 "(cpack -G ZIP in the build tree, as scripts/build-windows.sh does)")
        dlls = imported_dlls(exe)
        if not dlls <= SYSTEM_DLLS:
            fail("kakkademo.exe imports DLLs that Windows does not have: %s" % sorted(dlls - SYSTEM_DLLS))
        print("kakkademo.exe imports only system DLLs: %s" % ", ".join(sorted(dlls)))
        pictures = check_icon(exe, pathlib.Path(args.build_dir) / "kakkademo.ico")
        print("the icon's %d pictures are in the executable" % pictures)
        def capture(card):
            out = folder / ("capture%d" % card)
            started = time.monotonic()
            result = run_wine(args, ["kakkademo.exe", "--capture", out.name, "--card", str(card)],
                              cwd=folder)
            if result.returncode != 0:
                fail("card %d: exit code %d: %s" % (card, result.returncode, text(result.stderr)))
            print("card %d captured in %.1f s" % (card, time.monotonic() - started), flush=True)
            card_lines = capture_hash_lines(card, out)
            shutil.rmtree(out)
            return card_lines

        # Two at a time: much of a run under Wine is waiting for its server.
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            lines = [line for card_lines in pool.map(capture, range(1, 6)) for line in card_lines]
    if lines != expected:
        wanted = set(expected)
        for line in [l for l in lines if l not in wanted][:10]:
            print("differs: " + line)
        fail("the Windows capture differs from the Linux build's hashes")
    print("all %d hashes as the Linux build's" % len(lines))
    return 0


def compare_with_native(args, name, arguments, run_dir):
    """Runs the Windows and the native program alike in copies of `run_dir`; fails on any
    difference of exit code, output or error output."""
    results = []
    for which in ["windows", "native"]:
        work = pathlib.Path(tempfile.mkdtemp(prefix="kakkademo-%s-" % which))
        # Each program alone in a directory of its own: with no data beside it, it finds its
        # files in the run directory or not at all.
        lone = pathlib.Path(tempfile.mkdtemp(prefix="kakkademo-program-"))
        try:
            for item in run_dir.iterdir():
                shutil.copy(item, work / item.name)
            if which == "windows":
                program = lone / "kakkademo.exe"
                shutil.copy(args.program, program)
                result = run_wine(args, [str(program)] + arguments, cwd=work, timeout=120)
            else:
                program = lone / "kakkademo"
                shutil.copy(native_program(args), program)
                result = subprocess.run([str(program)] + arguments, cwd=work,
                                        stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
            # The run directory in messages, as each system writes it.
            error = text(result.stderr).replace("Z:" + str(work).replace("/", "\\"), "RUN")
            error = error.replace(str(work), "RUN").replace("RUN\\", "RUN/")
            results.append((result.returncode, text(result.stdout), error,
                            sorted(p.name for p in work.iterdir())))
        finally:
            shutil.rmtree(work, ignore_errors=True)
            shutil.rmtree(lone, ignore_errors=True)
    if results[0] != results[1]:
        fail("%s: Windows and Linux differ:\nWindows: %r\nLinux:   %r" % (name, results[0], results[1]))
    print("%s: exit code %d, the same output as on Linux" % (name, results[0][0]))
    return results[0]


def options(args):
    with tempfile.TemporaryDirectory(prefix="kakkademo-data-") as scratch:
        run_dir = pathlib.Path(scratch)
        cases = [("--version", ["--version"], 0), ("--help", ["--help"], 0),
                 ("a card out of range", ["--card", "9"], 2),
                 ("--capture with --video", ["--capture", "a", "--video", "b.mp4"], 2),
                 ("an unknown option", ["--colour"], 2)]
        for name, arguments, code in cases:
            result = compare_with_native(args, name, arguments, run_dir)
            if result[0] != code:
                fail("%s: exit code %d, not %d" % (name, result[0], code))
    return 0


def failures(args):
    source = pathlib.Path(args.run_dir)
    with tempfile.TemporaryDirectory(prefix="kakkademo-data-") as scratch:
        cases = {
            "a missing driver file": lambda d: (d / "SB16.MSE").unlink(),
            "a broken song": lambda d: (d / "kakka.gdm").write_bytes(
                (source / "kakka.gdm").read_bytes()[:300]),
        }
        for name, spoil in cases.items():
            run_dir = pathlib.Path(scratch) / name.replace(" ", "_")
            run_dir.mkdir()
            for item in DATA_FILES:
                shutil.copy(source / item, run_dir / item)
            spoil(run_dir)
            code, output, _, _ = compare_with_native(args, name, ["--capture", "out", "--card", "5"],
                                                     run_dir)
            if code != 1 or not output.strip():
                fail("%s: exit code %d with %r" % (name, code, output))
    return 0


def video_without_ffmpeg(args):
    with tempfile.TemporaryDirectory(prefix="kakkademo-video-") as scratch:
        work = pathlib.Path(scratch)
        for item in DATA_FILES:
            shutil.copy(pathlib.Path(args.run_dir) / item, work / item)
        exe = work / "kakkademo.exe"
        shutil.copy(args.program, exe)
        result = run_wine(args, ["kakkademo.exe", "--video", "show.mp4", "--card", "5"], cwd=work,
                          timeout=120)
        error = text(result.stderr)
        if result.returncode != 1 or "ffmpeg.exe" not in error:
            fail("exit code %d, error output %r" % (result.returncode, error))
        if text(result.stdout).strip():
            fail("the show started: %r" % text(result.stdout))
        left = sorted(p.name for p in work.iterdir())
        if left != sorted(DATA_FILES + ["kakkademo.exe"]):
            fail("files were left: %s" % left)
        print("no ffmpeg.exe: %s" % error.strip().splitlines()[0])
    return 0


def video_pipes(args):
    """--video through a stand-in ffmpeg.exe beside the program: the lossless picture
    arrives on standard input of a run of its own (.mkv), the H.264 picture is encoded in
    the program; either way a last run joins the work files. Beside the program and on
    PATH (Wine's WINEPATH) lies the stand-in, a file that no system starts (which fails
    the run if it is the one taken), or nothing."""
    with tempfile.TemporaryDirectory(prefix="kakkademo-video-") as scratch:
        work = pathlib.Path(scratch)
        for item in DATA_FILES:
            shutil.copy(pathlib.Path(args.run_dir) / item, work / item)
        shutil.copy(pathlib.Path(args.native_dir) / "fixtures" / "short.gdm", work / "kakka.gdm")
        shutil.copy(args.program, work / "kakkademo.exe")
        on_path = work / "on-path"
        on_path.mkdir()
        env = wine_env(args, {"WINEPATH": "Z:" + str(on_path).replace("/", "\\")})
        # The last run joins the work files: it reads no pipe.
        cases = [("show.mp4", {}, "fake", None), ("show.mkv", {}, "fake", None),
                 ("beside_first.mp4", {}, "fake", "broken"), ("path_only.mp4", {}, None, "fake")]
        for name, wanted, beside, path in cases:
            for directory, what in [(work, beside), (on_path, path)]:
                target = directory / "ffmpeg.exe"
                target.unlink(missing_ok=True)
                if what == "fake":
                    shutil.copy(args.fake_ffmpeg, target)
                elif what == "broken":
                    target.write_bytes(b"not a program\n")
            result = run_wine(args, ["kakkademo.exe", "--video", name, "--card", "5"], cwd=work,
                              env=env, timeout=300)
            if result.returncode != 0:
                fail("%s: exit code %d: %s" % (name, result.returncode, text(result.stderr)))
            lines = (work / name).read_text().split("\n")
            got = {int(f[0][5:]): (int(f[1]), f[2]) for f in (l.split() for l in lines if l)}
            if set(got) != set(wanted):
                fail("%s: ffmpeg's last run read %s, not %s" % (name, sorted(got), sorted(wanted)))
            for fd, start in wanted.items():
                count, first = got[fd]
                if count == 0 or (start is not None and first != start):
                    fail("%s: descriptor %d carried %d bytes starting %s" % (name, fd, count, first))
            print("%s: made; %s" % (name, ", ".join("descriptor %d carried %d bytes" % (
                fd, got[fd][0]) for fd in sorted(got)) or "joined from the work files"))
        hidden = [p.name for p in work.iterdir() if p.name.startswith(".kakkademo")]
        if hidden:
            fail("work files were left: %s" % hidden)
    return 0


def unpack_zip(args, session, folder):
    """The zip unpacked into `folder` (a Windows path) as a user unpacks it; the Windows
    path of its kakkademo.exe."""
    target = session.make_folder(folder)
    with zipfile.ZipFile(the_zip(args)) as archive:
        archive.extractall(target)
        top = archive.namelist()[0].split("/")[0]
    return "%s\\%s\\kakkademo.exe" % (folder, top)


def start_logged(session, program, log, drop=None, variables=None):
    """The program started through the launcher, whose own messages go to `log`."""
    with open(log, "ab") as output:
        return session.start(program, drop=drop, variables=variables, stdout=output,
                             stderr=subprocess.STDOUT)


@contextlib.contextmanager
def open_window(session, server, program, log, drop=None, variables=None):
    """The program started as a double-click starts it (or with a file dropped on it), and
    its window once it is mapped, for a `with` block that it ends with."""
    with ending(start_logged(session, program, log, drop, variables)) as process:
        def mapped_or_ended():
            return "ended" if process.poll() is not None else window_id(server.display, 0.5)
        window = wait_until(mapped_or_ended, 60, interval=0)
        if window == "ended":
            fail("no window opened; the program ended with exit code %d" % process.returncode)
        if window is None:
            fail("no window opened within 60 s")
        yield process, window


def program_waits(session):
    """Whether kakkademo.exe runs in the session's prefix and is idle: every thread of it
    waits for something. (Wine starts a program in a session of its own, under none of
    the processes here.)"""
    prefix = b"WINEPREFIX=" + str(session.prefix).encode()

    def runs_the_program(pid):
        try:
            return (b"kakkademo.exe" in pathlib.Path("/proc/%d/cmdline" % pid).read_bytes() and
                    prefix in pathlib.Path("/proc/%d/environ" % pid).read_bytes().split(b"\0"))
        except OSError:
            return False
    found = [pid for pid in map(int, filter(str.isdigit, os.listdir("/proc")))
             if runs_the_program(pid)]
    return bool(found) and all(processes.idle(pid) for pid in found)


def wait_for_screen(process, server, window, glyphs, check, what, seconds=30):
    """The window's text screen once `check` holds for its lines."""
    deadline = time.monotonic() + seconds
    lines = None
    while time.monotonic() < deadline and process.poll() is None:
        shot = window_pixels(server.display, window)
        lines = read_screen(shot, glyphs) if shot else None
        if lines is not None and check(lines):
            return lines
        time.sleep(0.1)
    fail("%s is not on the text screen; it shows:\n%s" % (what, "\n".join(lines or ["(no text screen)"])))


def wait_for_menu(process, server, window, glyphs):
    wait_for_screen(process, server, window, glyphs, lambda lines: lines[:len(MENU)] == MENU,
                    "the menu")
    print("the menu is on the text screen")


def wait_for_exit(process, seconds, what):
    try:
        return process.wait(seconds)
    except subprocess.TimeoutExpired:
        fail("%s did not end the program within %d s" % (what, seconds))


def watch_show(process, server, window, seconds, enough=None):
    """The colours of the show's pictures that the window showed, until the program ends,
    `seconds` pass or `enough` says so."""
    text_colours = text_mode_colours()
    seen = set()
    deadline = time.monotonic() + seconds
    while process.poll() is None and time.monotonic() < deadline:
        shot = window_pixels(server.display, window)
        if shot is None:
            continue
        colours = set(shot[0]) - {0}
        if colours and not colours <= text_colours:
            seen |= colours
            if enough is not None and enough(seen):
                break
    if not seen:
        fail("the window never showed the show")
    if not seen & scene_one_colours():
        fail("the show's colours are not the first scene's")
    print("the window showed %d colours of the show" % len(seen))
    return seen


def screenshots_in(users):
    """The screenshots in the users' Pictures folders (links to the home's followed)."""
    found = []
    for folder, _, names in os.walk(users, followlinks=True):
        if pathlib.Path(folder).name == "Pictures":
            found += [pathlib.Path(folder) / name for name in names
                      if name.startswith("kakkademo-") and name.endswith(".png")]
    return sorted(found)


def show_in_window(args, prefix, glyphs, server, mode):
    """One run of the unpacked zip, started as by a double-click: menu, key 5, then a
    screenshot (F12) and the show closed (close), the short show to its end with no sound device (nosound), the
    show going on silently without an audio device once the text screen says so, closed
    (nodevice); or a window that cannot open (nowindow)."""
    wine_extra = None
    variables = {}
    if mode == "close":
        # The card's stream into a file, at the pace of a device.
        variables = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": "sound.raw"}
    elif mode == "nosound":
        variables = {"SDL_AUDIODRIVER": "dummy"}
    elif mode == "nodevice":
        # Wine with no audio driver at all: Windows' audio finds no device.
        wine_extra = {"WINEDLLOVERRIDES": "mscoree,mshtml,winealsa.drv,winepulse.drv,wineoss.drv="}
    else:
        variables = {"SDL_VIDEODRIVER": "none-such"}
    session = WindowsSession(args.launcher, prefix, server.display, wine_extra)
    program = unpack_zip(args, session, "%s\\Downloads\\%s" % (PROFILE, mode))
    folder = session.unix_path(program).parent
    if mode == "nosound":
        shutil.copy(pathlib.Path(args.native_dir) / "fixtures" / "short.gdm", folder / "kakka.gdm")
    log = folder.parent / "launcher.txt"
    if mode == "nowindow":
        window_cannot_open(session, server, program, log, variables)
        return
    with open_window(session, server, program, log, variables=variables) as (process, win):
        wait_for_menu(process, server, win, glyphs)
        send_key(server.display, win, "5")
        if mode == "nodevice":
            # The show goes on silently, and the text screen says so first.
            wanted = "No sound: the audio device cannot be opened. The show goes on silently."
            wait_for_screen(process, server, win, glyphs, lambda lines: lines[len(MENU)] == wanted,
                            "the word of the missing device", 20)
            print("without an audio device the text screen says the show goes on silently")
        started = time.monotonic()
        if mode == "nosound":
            watch_show(process, server, win, 60)
            wait_for_exit(process, max(1, 60 - (time.monotonic() - started)), "the short song's show")
            seconds = time.monotonic() - started
            # The short song plays for about six seconds; its show ends with it.
            if seconds < 4:
                fail("the show ended after %.1f s: no steady clock" % seconds)
            print("without a sound device the show ran %.1f s and ended" % seconds)
        else:
            first_scene = scene_one_colours()
            watch_show(process, server, win, 30, lambda seen: len(seen & first_scene) > 16)
            # F12 saves the picture in the user's Pictures known folder, wherever the
            # prefix keeps it.
            send_key(server.display, win, "F12")
            users = session.prefix / "drive_c" / "users"
            shots = wait_until(lambda: screenshots_in(users) or None, 15)
            if not shots or shots[0].read_bytes()[:8] != b"\x89PNG\r\n\x1a\n":
                found = [str(p) for p in pathlib.Path(session.prefix).rglob("kakkademo-*.png")]
                fail("F12 saved no PNG in a Pictures folder: %s" % found)
            print("F12 saved %s in %s" % (shots[0].name, shots[0].parent))
            close_window(server.display, win)
            wait_for_exit(process, 15, "closing the window")
            print("closing the window ended the program")
        if process.returncode != 0:
            fail("exit code %d" % process.returncode)


def window_cannot_open(session, server, program, log, variables):
    """With no window for the show and no console to say it in, a message box says it;
    with the output redirected (a console user's run) the message is there, and no box
    holds the run up."""
    code, said = session.run(program, variables=variables, timeout=60)
    if code != 1 or "cannot open a window for the show" not in said or "--capture" not in said:
        fail("a window that cannot open, output redirected: exit code %d, output %r" % (code, said))
    print("a window that cannot open, output redirected: %s" % said.splitlines()[0])
    with open_window(session, server, program, log, variables=variables) as (process, box):
        # The box is mapped; the program waits on it.
        wait_until(lambda: process.poll() is not None or program_waits(session), 10)
        if process.poll() is not None:
            fail("the program did not wait for its message box to be closed")
        send_key(server.display, box, "Return")
        if wait_for_exit(process, 15, "closing the message box") != 1:
            fail("exit code %d after the message box, not 1" % process.returncode)
        print("a window that cannot open, from the desktop: a message box, then exit code 1")


def in_own_prefix(args, case):
    """Runs `case(prefix, glyphs, server)` in a Wine prefix of its own whose desktop has a
    private Xvfb's display."""
    glyphs = read_font(pathlib.Path(args.native_dir) / "generated" / "cp437_font_8x16.cpp")
    server = Xvfb()
    if not server.start():
        print("SKIP: Xvfb cannot start here")
        return SKIP
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="kakkademo-window-"))
    prefix = scratch / "prefix"
    env = wine_env(args, {"DISPLAY": server.display}, prefix=prefix)
    try:
        make_prefix(env)
        case(prefix, glyphs, server)
        print("PASS")
        return 0
    finally:
        subprocess.run([WINESERVER, "-k"], env=env, capture_output=True, timeout=30)
        server.stop()
        shutil.rmtree(scratch, ignore_errors=True)


def window(args):
    def every_mode(prefix, glyphs, server):
        for mode in ["close", "nosound", "nodevice", "nowindow"]:
            show_in_window(args, prefix, glyphs, server, mode)
    return in_own_prefix(args, every_mode)


def native_capture(args, arguments, data_files):
    """The Linux build's run in a scratch directory that holds `data_files` (name: source):
    its exit code, its output and the capture hash lines of card 5 (none without a
    capture)."""
    with tempfile.TemporaryDirectory(prefix="kakkademo-native-") as scratch:
        work = pathlib.Path(scratch)
        for name, source in data_files.items():
            shutil.copy(source, work / name)
        ran = subprocess.run([str(native_program(args))] + arguments, cwd=work,
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
        lines = capture_hash_lines(5, work / "out") if (work / "out" / "audio.wav").exists() else []
        return ran.returncode, text(ran.stdout) + text(ran.stderr), lines


def folder_names(args):
    session = WindowsSession(args.launcher, (pathlib.Path(args.state) / "prefix-path").read_text().strip())
    folder = PROFILE + "\\Demo kansio"
    music = PROFILE + "\\Musiikki"
    unix_folder = session.make_folder(folder)
    unix_music = session.make_folder(music)
    try:
        for item in DATA_FILES:
            shutil.copy(pathlib.Path(args.run_dir) / item, unix_folder / item)
        shutil.copy(args.program, unix_folder / "kakkademo.exe")
        song = pathlib.Path(args.native_dir) / "fixtures" / "short.gdm"
        shutil.copy(song, unix_music / "oma biisi.gdm")
        notes = unix_music / "muistiinpanot.txt"
        notes.write_text("Ostoslista: glögi, piparit, kinkku.\n")
        program = folder + "\\kakkademo.exe"

        # A folder named beyond ASCII, given as typed in a console.
        code, said = session.run(program, ["--capture", "Tämä kansio\\ulos", "--card", "5"])
        if code != 0:
            fail("--capture \"Tämä kansio\\ulos\": exit code %d: %s" % (code, said))
        if "Tämä kansio" not in session.folder_names(folder):
            fail("no folder \"Tämä kansio\" in %s: %s" % (folder, session.folder_names(folder)))
        inside = session.folder_names(folder + "\\Tämä kansio")
        if inside != ["ulos"]:
            fail("\"Tämä kansio\" holds %s, not ulos" % inside)
        out = unix_folder / "Tämä kansio" / "ulos"
        expected = [l for l in (pathlib.Path(args.source_dir) / "tests" / "e2e" / "fixtures" /
                                "capture_hashes.txt").read_text().splitlines() if l.startswith("card 5 ")]
        if capture_hash_lines(5, out) != expected:
            fail("the capture in \"Tämä kansio\\ulos\" differs from the Linux build's hashes")
        print("--capture \"Tämä kansio\\ulos\": that folder, read back; the Linux build's hashes")

        # The song by its full path, as a dropped file comes, beside the options.
        data = {item: pathlib.Path(args.run_dir) / item for item in DATA_FILES}
        code, said = session.run(program, ["--capture", "out", "--card", "5", music + "\\oma biisi.gdm"])
        native_code, native_said, native_lines = native_capture(
            args, ["--capture", "out", "--card", "5", "oma biisi.gdm"], dict(data, **{"oma biisi.gdm": song}))
        lines = capture_hash_lines(5, unix_folder / "out") if code == 0 else []
        if (code, said) != (native_code, native_said) or not lines or lines != native_lines:
            fail("the song's capture differs from the Linux build's:\nWindows: %d %r\nLinux:   %d %r"
                 % (code, said, native_code, native_said))
        # It is that song, played as kakka.gdm would be, not the one beside the program.
        if lines != native_capture(args, ["--capture", "out", "--card", "5"],
                                   dict(data, **{"kakka.gdm": song}))[2]:
            fail("the capture is not the one of \"oma biisi.gdm\"")
        print("\"oma biisi.gdm\" by its full path: its capture, sound and pictures, as on Linux")

        # Its video, named beyond ASCII, through the stand-in ffmpeg.exe beside the program.
        shutil.copy(args.fake_ffmpeg, unix_folder / "ffmpeg.exe")
        code, said = session.run(program, ["--video", "Äänitys ö.mp4", "--card", "5", music + "\\oma biisi.gdm"])
        if code != 0 or "Äänitys ö.mp4" not in session.folder_names(folder):
            fail("--video \"Äänitys ö.mp4\": exit code %d, %s holds %s: %s" % (
                code, folder, session.folder_names(folder), said))
        print("--video \"Äänitys ö.mp4\": the video under that name")

        # A file that is no song: the kit's message, as on Linux.
        code, said = session.run(program, ["--capture", "notes", "--card", "5", music + "\\muistiinpanot.txt"])
        native = native_capture(args, ["--capture", "notes", "--card", "5", "muistiinpanot.txt"],
                                dict(data, **{"muistiinpanot.txt": notes}))
        if (code, said) != native[:2] or code != 1:
            fail("a text file as the song:\nWindows: %d %r\nLinux:   %d %r" % (code, said, native[0], native[1]))
        print("a text file as the song: %r, exit code %d, as on Linux" % (said.split("\n")[len(MENU) + 1], code))
    finally:
        # The prefix is shared with the other runs: what is still running there is theirs,
        # and the prefix's clean-up ends it.
        shutil.rmtree(unix_folder, ignore_errors=True)
        shutil.rmtree(unix_music, ignore_errors=True)
    return 0


def dropped_files(args):
    """A song and a text file dropped on kakkademo.exe, in the window."""
    def drops(prefix, glyphs, server):
        session = WindowsSession(args.launcher, prefix, server.display)
        program = unpack_zip(args, session, PROFILE + "\\Downloads")
        folder = session.unix_path(program).parent
        music = session.make_folder(PROFILE + "\\Musiikki")
        shutil.copy(pathlib.Path(args.native_dir) / "fixtures" / "short.gdm", music / "oma biisi.gdm")
        (music / "muistiinpanot.txt").write_text("Ostoslista: glögi, piparit, kinkku.\n")
        log = folder.parent / "launcher.txt"

        variables = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": "sound.raw"}
        with open_window(session, server, program, log, drop=PROFILE + "\\Musiikki\\oma biisi.gdm",
                         variables=variables) as (process, win):
            wait_for_menu(process, server, win, glyphs)
            send_key(server.display, win, "5")
            started = time.monotonic()
            watch_show(process, server, win, 60)
            # kakka.gdm beside the program plays for minutes; the dropped song for seconds.
            if wait_for_exit(process, max(1, 60 - (time.monotonic() - started)), "the dropped song's show") != 0:
                fail("exit code %d after the dropped song's show" % process.returncode)
            sound = (folder / "sound.raw").read_bytes()
            seconds = len(sound) / (48000 * 2 * 4)
            if seconds < 4 or not any(sound):
                fail("the dropped song gave %.1f s of sound%s" % (seconds, "" if any(sound) else ", all silent"))
            print("the dropped song played in %.1f s, %.1f s of sound, and the program ended" % (
                time.monotonic() - started, seconds))

        data = {item: pathlib.Path(args.run_dir) / item for item in DATA_FILES}
        _, native_said, _ = native_capture(args, ["--capture", "out", "--card", "5", "muistiinpanot.txt"],
                                           dict(data, **{"muistiinpanot.txt": music / "muistiinpanot.txt"}))
        menu_and_message = native_said.split("\n")[:len(MENU) + 2]
        with open_window(session, server, program, log,
                         drop=PROFILE + "\\Musiikki\\muistiinpanot.txt",
                         variables=variables) as (process, win):
            wait_for_menu(process, server, win, glyphs)
            send_key(server.display, win, "5")
            lines = wait_for_screen(process, server, win, glyphs,
                                    lambda lines: lines[:len(MENU) + 2] == menu_and_message,
                                    "the Linux build's message %r" % menu_and_message[-1], 20)
            amiss = message_stays(process, server.display, win, glyphs, lines, time.monotonic())
            if amiss:
                fail(amiss)
            send_key(server.display, win, "space", "keydown")
            if wait_for_exit(process, 15, "a key after the message") != 0:
                fail("exit code %d after the message" % process.returncode)
            print("a dropped text file: %r until a key, then exit code 0" % menu_and_message[-1])
    return in_own_prefix(args, drops)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["setup", "cleanup", "capture_hashes", "options",
                                         "failures", "video_without_ffmpeg", "video_pipes",
                                         "window", "folder_names", "dropped_files"])
    parser.add_argument("--program", required=True)
    parser.add_argument("--run-dir", required=True)
    parser.add_argument("--state", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--native-dir", required=True)
    parser.add_argument("--fake-ffmpeg", required=True)
    parser.add_argument("--launcher", help="launcher.exe, which starts a program as Windows does")
    args = parser.parse_args()
    return globals()[args.case](args)


if __name__ == "__main__":
    sys.exit(main())
