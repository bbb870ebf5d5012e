#!/usr/bin/env python3
"""Runs kakkademo as a viewer meets it, where a rough edge would show: the built and the
installed program, a real window under a private Xvfb answered with xdotool, real signals,
a real pseudo-terminal. Each case is a table of runs, each run within a time bound.

  data       the installed program started from an empty home: each data file is looked
             for on its own (current directory, beside the program, ../share/kakkademo),
             so the message names what is really missing, and a song dropped in the
             current directory plays with the installed drivers; so does a song named on
             the command line from a folder of its own, in place of any other, and a
             file named so that is no song (or none at all) gets the kit's message
  message    a failure message stays until a key pressed once it is on the screen: the
             second 5 of `5 5` (the window) or of `55` (the terminal), typed ahead of it,
             does not end the wait
  keys       at the window's menu only the characters 1 to 5 count: shift+1, ctrl+3,
             alt+5 and the number pad's End (NumLock off) do nothing; the number pad's 4
             with NumLock on, pressed after them, chooses SB Pro (whose status lines are
             no other card's: a key before it that chose shows as another card)
  video      --video cut by SIGINT: a file that was there stays as it was and the part
             made goes beside it as NAME.partial.EXT, a whole video of what was shown;
             with no file there the fragment takes the name; standard error says which
  gentle     the gentle .mp4 of the whole show, decoded, at 70 and 60 frames a second: at
             most three transitions in any second, no red flash (the flash counter)
  options    command lines that cannot be honoured end with exit code 2 and say why:
             a rate that is not a number, a frame rate under 1, --fps with a recording,
             a video name without .mp4 or .mkv, the monitor's look in the .mkv
  cut        SIGINT at several moments of --capture, in each scene that copies frames:
             every row of the timeline after the first scene has its order, the last one
             too
  quiet      the window without --verbose writes nothing on standard error, though SDL
             tries Wayland first with no XDG_RUNTIME_DIR; with --verbose the lines show

Exit code 77 (a skip) only when Xvfb cannot start for a case that needs a window.
"""

import argparse
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostile_runs import SOME_VIDEO_BYTES, text, video_bytes, wait_or_fail  # noqa: E402
import processes  # noqa: E402
from processes import PipeRead, ending, wait_until  # noqa: E402
from pseudo_terminal import Terminal  # noqa: E402
from run_desktop_launch import READER_PAUSE_SECONDS  # noqa: E402
from run_window_show import SKIP, Xvfb, controlling_terminal, fail, window_id  # noqa: E402

MODULE_MISSING = "Modulefile puuttuu tai on virheellinen"
DRIVER_MISSING = "MSE disk read failure"


class Setting:
    def __init__(self, args):
        self.program = os.path.abspath(args.program)
        self.build_dir = pathlib.Path(args.build_dir)
        self.run_dir = pathlib.Path(args.drivers)
        self.song = pathlib.Path(args.song)
        self.count_flashes = args.count_flashes
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix="kakkademo-viewer-"))
        self.server = None

    def directory(self, name, drivers=True, song=None):
        """A fresh directory; with the driver files and, if given, a song as kakka.gdm."""
        directory = self.scratch / name
        directory.mkdir(parents=True)
        if drivers:
            for driver in self.run_dir.glob("*.MSE"):
                shutil.copy(driver, directory)
        if song is not None:
            shutil.copy(song, directory / "kakka.gdm")
        return directory

    def lone_program(self):
        """A copy of the program with no data beside it, so that a file missing from the
        run directory is missing."""
        lone = self.scratch / "lone" / "kakkademo"
        if not lone.exists():
            lone.parent.mkdir()
            shutil.copy(self.program, lone)
        return str(lone)

    def environment(self, **extra):
        env = dict(os.environ)
        for name in ["DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"]:
            env.pop(name, None)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        env["SDL_AUDIODRIVER"] = "disk"
        env["SDL_DISKAUDIOFILE"] = str(self.scratch / "sound.raw")
        if self.server is not None:
            env["DISPLAY"] = self.server.display
        env.update(extra)
        return env

    def display(self, fresh=False):
        """The private X server's display; `fresh` starts a new one, with no key state left
        by an earlier run."""
        if fresh and self.server is not None:
            self.server.stop()
            self.server = None
        if self.server is None:
            server = Xvfb()
            if not server.start():
                print("SKIP: Xvfb cannot start here")
                sys.exit(SKIP)
            self.server = server
        return self.server.display

    def run(self, arguments, cwd, seconds, program=None, env=None):
        try:
            return processes.run([program or self.program] + arguments, seconds, cwd=cwd,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, env=env or self.environment())
        except subprocess.TimeoutExpired:
            fail("%s did not end within %d s" % (" ".join(arguments), seconds))

    def on_terminal(self, arguments, cwd, terminal, env=None, program=None):
        """The program on the pseudo-terminal as a shell starts it; standard error kept."""
        process = subprocess.Popen([program or self.program] + arguments, stdin=terminal.slave,
                                   stdout=terminal.slave, stderr=subprocess.PIPE, cwd=cwd,
                                   env=env or self.environment(),
                                   preexec_fn=controlling_terminal)
        return process, PipeRead(process.stderr)

    def cleanup(self):
        if self.server is not None:
            self.server.stop()
        shutil.rmtree(self.scratch, ignore_errors=True)


def xdotool(display, *arguments):
    sent = subprocess.run(["xdotool"] + list(arguments), env=dict(os.environ, DISPLAY=display),
                          capture_output=True, text=True, timeout=20)
    if sent.returncode != 0:
        fail("xdotool %s: %s%s" % (" ".join(arguments), sent.stdout, sent.stderr))


def timeline_rows(capture):
    lines = (capture / "timeline.tsv").read_text().splitlines()
    return [line.split("\t") for line in lines[1:]]


# --- data ---------------------------------------------------------------------------

DATA_CASES = [
    # (what, files taken out of the installed share/kakkademo, song in the current
    #  directory, file named on the command line, card, exit code, text on the text
    #  screen, text that must not be there)
    ("the song missing", ["kakka.gdm"], None, None, "5", 1, MODULE_MISSING, DRIVER_MISSING),
    ("the chosen driver missing", ["SB16.MSE"], None, None, "5", 1, DRIVER_MISSING, MODULE_MISSING),
    ("another driver missing", ["GUS.MSE"], "fixture", None, "5", 0, "samplerate: ", DRIVER_MISSING),
    ("a song dropped in, none installed", ["kakka.gdm"], "fixture", None, "2", 0, "samplerate: ", None),
    ("a song dropped in over the installed one", [], "fixture", None, "4", 0, "samplerate: ", None),
    ("a song named, none installed", ["kakka.gdm"], None, "oma biisi.gdm", "3", 0, "samplerate: ", None),
    ("a song named over the installed one", [], None, "oma biisi.gdm", "1", 0, "samplerate: ", None),
    ("a text file named", [], None, "muistiinpanot.txt", "5", 1, "\nVirhe.\n", "samplerate: "),
    ("a song named that is not there", [], None, "puuttuu.gdm", "5", 1, MODULE_MISSING, None),
]


def case_data(setting):
    prefix = setting.scratch / "prefix"
    subprocess.run(["cmake", "--install", str(setting.build_dir), "--prefix", str(prefix)],
                   check=True, stdout=subprocess.DEVNULL, timeout=120)
    program = str(prefix / "bin" / "kakkademo")
    share = prefix / "share" / "kakkademo"
    kept = setting.scratch / "share-kept"
    shutil.copytree(share, kept)
    # A folder of the user's, named beyond ASCII, with a song and a text file.
    music = setting.scratch / "Tämä kansio"
    music.mkdir()
    shutil.copy(setting.song, music / "oma biisi.gdm")
    (music / "muistiinpanot.txt").write_text("Ostoslista: glögi, piparit, kinkku.\n")
    # The installed song is the whole one: a capture that ends in seconds played the
    # short song dropped in or named, not the installed one.
    for number, (what, removed, song, named, card, code, wanted, unwanted) in enumerate(DATA_CASES):
        shutil.rmtree(share)
        shutil.copytree(kept, share)
        for name in removed:
            (share / name).unlink()
        home = setting.directory("home%d" % number, drivers=False,
                                 song=setting.song if song == "fixture" else None)
        arguments = ["--capture", "out", "--card", card] + ([str(music / named)] if named else [])
        result = setting.run(arguments, home, 120, program=program)
        screen = text(result.stdout)
        where = "%s (card %s)" % (what, card)
        if result.returncode != code:
            fail("%s: exit code %d, not %d:\n%s%s" % (where, result.returncode, code, screen,
                                                      text(result.stderr)))
        if wanted not in screen or (unwanted and unwanted in screen):
            fail("%s: the text screen says:\n%s" % (where, screen))
        if code == 0:
            rows = timeline_rows(home / "out")
            seconds = float(rows[-1][3]) / 1000
            if (song == "fixture" or named) and seconds > 30:
                fail("%s: the show lasted %.1f s: not the song dropped in or named" % (where, seconds))
            print("%s: exit 0, a show of %.1f s" % (where, seconds))
        else:
            # A file named but missing is named on standard error too.
            if named == "puuttuu.gdm" and str(music / named) not in text(result.stderr):
                fail("%s: standard error does not name it:\n%s" % (where, text(result.stderr)))
            print("%s: exit %d, %r" % (where, code, wanted.strip()))


# --- message ------------------------------------------------------------------------

MESSAGE_CASES = [
    # (where the keys are typed, the keys typed ahead, the key that ends the wait)
    # Both presses in one go: the second is in before the message can be on the screen.
    ("window", ["--delay", "0", "5", "5"], "space"),  # down only: the window goes at once
    ("terminal", b"55", b" "),
]


def case_message(setting):
    for number, (where, ahead, ending_key) in enumerate(MESSAGE_CASES):
        display = setting.display(fresh=True)
        run_dir = setting.directory("message%d" % number, song=setting.song)
        (run_dir / "SB16.MSE").unlink()
        terminal = Terminal()
        process, errors = setting.on_terminal([], run_dir, terminal,
                                              program=setting.lone_program())
        with ending(process):
            window = window_id(display, 20)
            if window is None or not terminal.wait_for(r"5 \.\.\. SB 16", 20):
                fail("%s: no window or no menu:\n%s" % (where, terminal.text()))
            wait_until(terminal.raw, 10)
            if where == "window":
                xdotool(display, "key", "--window", str(window), *ahead)
            else:
                os.write(terminal.master, ahead)
            if not terminal.wait_for(re.escape(DRIVER_MISSING), 20):
                fail("%s: no failure message:\n%s" % (where, terminal.text()))
            shown_at = time.monotonic()
            if where == "terminal" and not wait_until(terminal.typed_taken, 10):
                fail("%s: the keys typed ahead were never read" % where)
            # A reader's pause, and the program waits on: it has dealt with the keys typed
            # ahead (a program ending on one is not idle).
            wait_until(lambda: time.monotonic() >= shown_at + READER_PAUSE_SECONDS and
                       processes.idle(process.pid), 10)
            if process.poll() is not None:
                fail("%s: the keys typed ahead ended the wait: exit code %d" %
                     (where, process.returncode))
            if where == "window":
                xdotool(display, "keydown", "--window", str(window), ending_key)
            else:
                os.write(terminal.master, ending_key)
            wait_or_fail(process, 20, where)
        if process.returncode != 0:
            fail("%s: exit code %d after the key:\n%s" % (where, process.returncode,
                                                         text(b"".join(errors))))
        print("%s: the message stayed past the keys typed ahead; a key then ended it" % where)


# --- keys ---------------------------------------------------------------------------

# Keys that must do nothing at the menu. Each card has status lines of its own: the first
# key that chose one is known by them.
IDLE_KEYS = ["shift+1", "ctrl+3", "alt+5", "KP_End"]
CHOSEN = r"portti220h  irq:7  dma:1\s+samplerate: 21739"  # SB Pro's


def case_keys(setting):
    display = setting.display()
    run_dir = setting.directory("keys", song=setting.song)
    terminal = Terminal()
    process, errors = setting.on_terminal([], run_dir, terminal)
    try:
        with ending(process):
            window = window_id(display, 20)
            if window is None or not terminal.wait_for(r"5 \.\.\. SB 16", 20):
                fail("no window or no menu:\n" + terminal.text())
            # The window takes its keys in the order pressed: the number pad's 4 after all.
            for key in IDLE_KEYS + ["Num_Lock", "KP_4"]:
                xdotool(display, "key", "--window", str(window), key)
            if not terminal.wait_for(r"samplerate: \d+", 20):
                fail("the number pad's 4 with NumLock on did not choose:\n" + terminal.text())
            if not re.search(CHOSEN, terminal.text()):
                fail("a key before KP_4 chose a card, not KP_4 SB Pro:\n" + terminal.text())
            print("%s: nothing; KP_4 with NumLock on: SB Pro" % ", ".join(IDLE_KEYS))
            os.kill(process.pid, signal.SIGTERM)
            wait_or_fail(process, 20, "keys")
    finally:
        xdotool(display, "key", "Num_Lock")  # as it was, for the other cases


# --- video --------------------------------------------------------------------------

VIDEO_CASES = [
    # (file name, whether a file is there before, where the fragment must be)
    ("keep.mp4", True, "keep.partial.mp4"),
    ("keep.mkv", True, "keep.partial.mkv"),
    ("new.mp4", False, "new.mp4"),
]


def duration(path):
    probed = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                             "-of", "csv=p=0", str(path)], capture_output=True, text=True,
                            timeout=60)
    try:
        return float(probed.stdout.strip())
    except ValueError:
        fail("%s is no whole video: %s" % (path.name, probed.stderr))


def case_video(setting):
    precious = b"a whole video that was here before\n"
    for number, (name, there, fragment) in enumerate(VIDEO_CASES):
        run_dir = setting.directory("video%d" % number, song=setting.run_dir / "kakka.gdm")
        if there:
            (run_dir / name).write_bytes(precious)
        terminal = Terminal()
        process, errors = setting.on_terminal(["--video", name, "--card", "5"], run_dir, terminal)
        with ending(process):
            if not terminal.wait_for(r"samplerate: \d+", 20):
                fail("%s: no status lines:\n%s" % (name, terminal.text()))
            # Some seconds of the show in the video.
            wait_until(lambda: process.poll() is not None or
                       video_bytes(run_dir) >= SOME_VIDEO_BYTES, 60)
            if process.poll() is not None:
                fail("%s: the run ended before the signal" % name)
            os.write(terminal.master, b"\x03")  # Ctrl+C
            wait_or_fail(process, 60, name)
        said = text(b"".join(errors))
        if process.returncode != 130:
            fail("%s: exit code %d, not 130:\n%s" % (name, process.returncode, said))
        if there and (run_dir / name).read_bytes() != precious:
            fail("%s: the file that was there was replaced" % name)
        seconds = duration(run_dir / fragment)
        if there and not (name in said and fragment in said and "kept" in said):
            fail("%s: standard error does not say what was kept:\n%s" % (name, said))
        if not there and "partial" not in said:
            fail("%s: standard error does not say the video is partial:\n%s" % (name, said))
        # The length told is the picture's; the file's may differ by the sound's last packet.
        told = re.search(r"(\d+\.\d) s of the show", said)
        if not told or abs(float(told.group(1)) - seconds) > 0.25:
            fail("%s: standard error does not give the fragment's %.2f s:\n%s" %
                 (name, seconds, said))
        leftovers = [p.name for p in run_dir.iterdir() if p.name.startswith(".kakkademo")]
        if leftovers:
            fail("%s: work files left: %s" % (name, leftovers))
        print("%s: exit 130, %s" % (name, said.strip().splitlines()[-1]))


# --- gentle -------------------------------------------------------------------------


def case_gentle(setting):
    run_dir = setting.directory("gentle", song=setting.run_dir / "kakka.gdm")
    for rate in ("70", "60"):
        name = "gentle%s.mp4" % rate
        result = setting.run(["--video", name, "--video-fps", rate, "--gentle", "--card", "1"],
                             run_dir, 280)
        if result.returncode != 0:
            fail("%s: exit code %d:\n%s" % (name, result.returncode, text(result.stderr)))
        with ending(subprocess.Popen(["ffmpeg", "-v", "error", "-i", name, "-map", "0:v",
                                      "-vf", "scale=320:200:flags=neighbor", "-f", "rawvideo",
                                      "-pix_fmt", "rgb24", "-"], cwd=run_dir,
                                     stdout=subprocess.PIPE)) as decoder:
            counted = subprocess.run([setting.count_flashes, rate], stdin=decoder.stdout,
                                     capture_output=True, text=True, timeout=280)
            decoder.stdout.close()
            decoder.wait(60)
        numbers = dict(line.split(" ", 1) for line in counted.stdout.splitlines())
        if counted.returncode != 0 or decoder.returncode != 0 or "frames" not in numbers:
            fail("%s: the decoded video could not be counted:\n%s%s" %
                 (name, counted.stdout, counted.stderr))
        transitions = int(numbers["most_transitions"].split()[0])
        red = int(numbers["most_red_transitions"])
        print("%s: %s frames, at most %d transitions and %d red ones in a second" %
              (name, numbers["frames"], transitions, red))
        if transitions > 3:
            fail("%s: %d transitions in one second (%s)" % (name, transitions,
                                                           numbers["most_transitions"]))
        if red > 1:
            fail("%s: a red flash (%d red transitions in one second)" % (name, red))
        (run_dir / name).unlink()


# --- options ------------------------------------------------------------------------

OPTION_CASES = [
    (["--video", "x.avi"], "use .mp4 or .mkv"),
    (["--video", "x"], "use .mp4 or .mkv"),
    (["--video", ".mp4"], "only an extension"),
    (["--video", "sub/.mkv"], "only an extension"),
    (["--video", "x.mp4", "--video-fps", "1e1"], "not a number"),
    (["--video", "x.mp4", "--video-fps", "60abc"], "not a number"),
    (["--video", "x.mp4", "--video-fps", "0x3c"], "not a number"),
    (["--fps", "0.0001"], "1 to 10000"),
    (["--fps", "0.5"], "1 to 10000"),
    (["--fps", "1e3"], "not a number"),
    (["--fps", "60", "--video", "x.mp4"], "--video-fps"),
    (["--fps", "0", "--capture", "out"], "--video-fps"),
    (["--card", "0x5"], "not a number"),
    (["--video", "x.mkv", "--crt"], "needs the .mp4"),
    (["--crt", "--video", "X.MKV"], "needs the .mp4"),
]


def case_options(setting):
    run_dir = setting.directory("options", song=setting.song)
    before = sorted(p.name for p in run_dir.iterdir())
    for arguments, said in OPTION_CASES:
        result = setting.run(arguments, run_dir, 20)
        errors = text(result.stderr)
        if result.returncode != 2 or said not in errors:
            fail("%r: exit code %d, standard error:\n%s" % (arguments, result.returncode, errors))
        if result.stdout:
            fail("%r: the menu was shown" % arguments)
        print("%r: exit 2, %s" % (arguments, errors.splitlines()[0]))
    if sorted(p.name for p in run_dir.iterdir()) != before:
        fail("a refused command line wrote something")


# --- cut ----------------------------------------------------------------------------


# The short song's frames at which a capture is cut, one amid each scene that copies
# frames (all but the strobe, scene 3); each scene some sixty frames long.
CUT_AT_FRAMES = [10, 100, 160, 225, 290, 345]


def case_cut(setting):
    scenes_cut = set()
    for number, frames in enumerate(CUT_AT_FRAMES):
        run_dir = setting.directory("cut%d" % number, song=setting.song)
        terminal = Terminal()
        process, errors = setting.on_terminal(["--capture", "out", "--card", "5"], run_dir,
                                              terminal)
        where = "cut at frame %d" % frames
        with ending(process):
            if not terminal.wait_for(r"samplerate: \d+", 20):
                fail("no status lines:\n" + terminal.text())
            written = run_dir / "out" / "frames"
            # Looked at often: a fast machine captures a scene's frames in a few
            # milliseconds. A cut that comes late falls in a later scene; all the same.
            if not wait_until(lambda: process.poll() is not None or (
                    written.is_dir() and len(os.listdir(written)) >= frames), 120, interval=0.001):
                fail("%s: the capture did not get there within 120 s" % where)
            if process.poll() is None:
                os.kill(process.pid, signal.SIGINT)
            wait_or_fail(process, 60, where)
        if process.returncode not in (0, 130):
            fail("%s: exit code %d" % (where, process.returncode))
        rows = timeline_rows(run_dir / "out")
        missing = [row for row in rows if row[1] != "1" and row[4] == "-"]
        if missing:
            fail("%s: rows without their order: %s" % (where, missing[-3:]))
        scenes_cut.add(rows[-1][1])
        print("%s: %d rows, the last %s" % (where, len(rows), "\t".join(rows[-1])))
    print("cut in scenes %s" % ", ".join(sorted(scenes_cut)))


# --- quiet --------------------------------------------------------------------------


def case_quiet(setting):
    display = setting.display()
    for verbose in (False, True):
        run_dir = setting.directory("quiet%d" % verbose, song=setting.song)
        # Wayland first, as SDL tries it on a desktop, with no compositor to be found.
        env = setting.environment(SDL_VIDEODRIVER="wayland,x11")
        arguments = ["--card", "5"] + (["--verbose"] if verbose else [])
        result = setting.run(arguments, run_dir, 90, env=env)
        errors = text(result.stderr)
        if result.returncode != 0:
            fail("%r: exit code %d:\n%s" % (arguments, result.returncode, errors))
        if not verbose and errors:
            fail("without --verbose, standard error has:\n" + errors)
        if verbose and "XDG_RUNTIME_DIR" not in errors:
            fail("with --verbose the Wayland probe said nothing; is it tried at all?\n" + errors)
        print("%r: %s" % (arguments, errors.strip().splitlines()[0] if errors else "nothing"))
    del display


CASES = {"data": case_data, "message": case_message, "keys": case_keys, "video": case_video,
         "gentle": case_gentle, "options": case_options, "cut": case_cut, "quiet": case_quiet}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=list(CASES))
    parser.add_argument("--program", required=True)
    parser.add_argument("--build-dir", required=True, help="the tree to install from")
    parser.add_argument("--drivers", required=True, help="the run directory: drivers, whole song")
    parser.add_argument("--song", required=True, help="the short fixture song")
    parser.add_argument("--count-flashes", required=True, help="the kakka_count_flashes program")
    args = parser.parse_args()
    setting = Setting(args)
    try:
        result = CASES[args.case](setting)
        print("PASS")
        return result or 0
    finally:
        setting.cleanup()


if __name__ == "__main__":
    sys.exit(main())
