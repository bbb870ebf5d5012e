#!/usr/bin/env python3
"""Runs the built kakkademo as a hostile but fair user would, and checks that every run
ends, nothing crashes, no failure looks like success and nothing that was there is lost.

Each run starts from a fresh directory holding the driver files and the short fixture song
as kakka.gdm, with real signals, a real pseudo-terminal and `ulimit`, each within a time
bound.

  stall    a song of five orders never reaches the order scene 4 waits for: the capture
           ends with exit code 1, names the scene and the order, and what it wrote is a
           whole capture (every frame of the timeline, the sound as long as the frames)
  driver   driver-file values that no card could run: the text screen shows the message
           of the code, standard error one line with the file, the line and the reason,
           exit code 1, and the capture directory is never made
  setup    a setup that fails (no key at the menu, a missing driver, a missing song)
           under --capture and --video ends with exit code 1 and leaves what was there
  options  command lines that cannot be honoured are refused with exit code 2
  signals  SIGINT, SIGTERM, SIGHUP and SIGQUIT at the menu and during --capture and
           --video: exit code 128 + the signal, the terminal as it was, no work files, a
           whole capture or video of what was shown, nothing new when it came at the menu
  suspend  Ctrl+Z at the menu gives the shell its terminal back; after fg the menu reads
           a single key again
  keep     a file at the --video path survives SIGTERM at the menu and a run that fails;
           a directory there is refused and stays; a capture is never mixed with an old one
  memory   under `ulimit -v` every run ends with 0 or with 1 and a message, never an abort
  full     a disk that fills up under --capture, --video .mp4 and .mkv: exit code 1, the
           reason named, no work files, a file that was at the video's path as it was
  pipe     the .mkv finishes when the pipe to ffmpeg cannot be enlarged
  hang     an ffmpeg that takes nothing: the second Ctrl+C ends the run at once
  closed   standard output piped into `head -c 10`, or a pipe without a reader, under
           --capture and --video: the failed write is told once, the run goes on to its
           end (exit code 0) and the capture or video is whole

Exit code 77 (a skip) where the case cannot run here (a sanitizer build under `ulimit`, no
small disk to be had).
"""

import argparse
import fcntl
import os
import pathlib
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import processes  # noqa: E402
from processes import PipeRead, ending, wait_until  # noqa: E402
from pseudo_terminal import Terminal  # noqa: E402

SKIP = 77
ANSWER_AT_MENU = b"5"  # SB 16


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


class Program:
    """The built program, its run directory and what it is given."""

    def __init__(self, args):
        self.path = os.path.abspath(args.program)
        self.drivers = pathlib.Path(args.drivers)
        self.song = pathlib.Path(args.song)
        self.sanitized = args.sanitized
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix="kakkademo-hostile-"))

    def run_dir(self, name, song=None, whole_song=False):
        """A fresh run directory; with `whole_song` the demo's own song (long enough to be
        ended early), else the short fixture or the bytes of `song`."""
        directory = self.scratch / name
        directory.mkdir()
        for driver in self.drivers.glob("*.MSE"):
            shutil.copy(driver, directory)
        if song is not None:
            (directory / "kakka.gdm").write_bytes(song)
        else:
            shutil.copy(self.drivers / "kakka.gdm" if whole_song else self.song,
                        directory / "kakka.gdm")
        return directory

    def environment(self):
        env = dict(os.environ)
        for name in ["DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"]:
            env.pop(name, None)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        return env

    def without_song(self):
        """A copy of the program in a directory of its own, with no song and no driver
        beside it: the program looks for each data file in the run directory and then
        beside itself, so a file missing from the run directory is missing."""
        lone = self.scratch / "lone" / os.path.basename(self.path)
        if not lone.exists():
            lone.parent.mkdir()
            shutil.copy(self.path, lone)
        return str(lone)

    def run(self, arguments, cwd, seconds=120, stdin=subprocess.DEVNULL, env=None, shell_prefix=None,
            path=None, stdout=subprocess.PIPE):
        command = [path or self.path] + arguments
        if shell_prefix is not None:
            command = ["bash", "-c", shell_prefix + ' exec "$0" "$@"'] + command
        try:
            return processes.run(command, seconds, cwd=cwd, stdin=stdin, stdout=stdout,
                                 stderr=subprocess.PIPE, env=env or self.environment())
        except subprocess.TimeoutExpired:
            fail("%s did not end within %d s" % (" ".join(arguments), seconds))

    def cleanup(self):
        shutil.rmtree(self.scratch, ignore_errors=True)


def text(data):
    return data.decode("utf-8", "replace")


def five_order_song(fixture):
    """The fixture song cut to its first five orders, as a user might find or make one: the
    orders the later scenes wait for never come."""
    song = bytearray(fixture.read_bytes())
    last_order = 122  # GDM header: the number of orders less one
    song[last_order] = 4
    return bytes(song)


def check_whole_capture(directory):
    """Every frame of the timeline is a PNG, numbered in order, and audio.wav is a whole
    WAV file whose sound lasts at least to the last frame."""
    lines = (directory / "timeline.tsv").read_text().splitlines()
    if not lines or not lines[0].startswith("frame\t"):
        fail("timeline.tsv has no header")
    rows = [line.split("\t") for line in lines[1:]]
    if not rows:
        fail("the capture holds no frame")
    for number, row in enumerate(rows, 1):
        if len(row) != 5 or int(row[0]) != number:
            fail("timeline row %d is %r" % (number, row))
    frames = sorted((directory / "frames").iterdir())
    if len(frames) != len(rows):
        fail("%d frames for %d timeline rows" % (len(frames), len(rows)))
    for frame in (frames[0], frames[-1]):
        data = frame.read_bytes()
        if not data.startswith(b"\x89PNG\r\n\x1a\n") or not data.endswith(b"IEND\xaeB`\x82"):
            fail("%s is no whole PNG file" % frame.name)
    wav = (directory / "audio.wav").read_bytes()
    if wav[:4] != b"RIFF" or wav[8:12] != b"WAVE":
        fail("audio.wav is no WAV file")
    riff_size, = struct.unpack("<I", wav[4:8])
    rate, byte_rate = struct.unpack("<II", wav[24:32])
    data_size, = struct.unpack("<I", wav[40:44])
    if riff_size + 8 != len(wav) or data_size + 44 != len(wav):
        fail("audio.wav's sizes do not match the file (%d, %d, %d)" % (riff_size, data_size, len(wav)))
    sound_ms = data_size * 1000.0 / byte_rate
    last_ms = float(rows[-1][3])
    if sound_ms < last_ms:
        fail("the sound (%.0f ms) ends before the last frame (%.0f ms)" % (sound_ms, last_ms))
    return rows


def check_whole_video(path):
    """The file decodes from start to end and holds a picture and a sound stream (beside
    the .mp4's track of chapter titles)."""
    if shutil.which("ffprobe") is None:
        fail("no ffprobe to check the video with")
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type",
                            "-of", "csv=p=0", str(path)], capture_output=True, timeout=60)
    streams = sorted(kind for kind in text(probe.stdout).split() if kind != "data")
    if probe.returncode != 0 or streams != ["audio", "video"]:
        fail("%s does not hold a picture and a sound: %r %s" % (path.name, streams, text(probe.stderr)))
    decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-f", "null", "-"],
                             capture_output=True, timeout=120)
    if decoded.returncode != 0 or decoded.stderr.strip():
        fail("%s does not decode cleanly: %s" % (path.name, text(decoded.stderr)))


def no_work_files(directory):
    left = [p.name for p in directory.iterdir() if p.name.startswith(".kakkademo")]
    if left:
        fail("work files left behind: %s" % left)


# --- cases ------------------------------------------------------------------------------


def case_stall(program):
    run_dir = program.run_dir("stall", five_order_song(program.song))
    started = time.monotonic()
    result = program.run(["--capture", "out", "--card", "5"], run_dir, seconds=120)
    said = text(result.stderr)
    if result.returncode != 1:
        fail("exit code %d, not 1:\n%s" % (result.returncode, said))
    if "scene 4" not in said or "order 7" not in said:
        fail("the message names no scene and order:\n" + said)
    rows = check_whole_capture(run_dir / "out")
    print("ended after %.1f s with %d frames: %s" % (time.monotonic() - started, len(rows),
                                                      said.strip().splitlines()[0]))
    # From a scene the song never comes to: nothing to record, and the run says so.
    result = program.run(["--capture", "from6", "--card", "5", "--scene", "6"], run_dir, seconds=120)
    said = text(result.stderr)
    if result.returncode != 1 or "did not come to scene 6" not in said:
        fail("from scene 6: exit code %d:\n%s" % (result.returncode, said))
    if (run_dir / "from6").exists():
        fail("from scene 6: a capture directory was left behind")


DRIVER_CASES = [
    # (file, line as written, replacement, the code's message on the text screen)
    ("SBPRO.MSE", "clock 1000000", "clock 1", "MSE has invalid identification string"),
    ("SB1X.MSE", "rate 4000 22222", "rate 2 2", "MSE has invalid identification string"),
    ("SB16.MSE", "rate 5000 44100", "rate 5000 60000", "MSE has invalid identification string"),
    ("SB16.MSE", "port 0x220", "port 0x10", "Base I/O address autodetection failure"),
    ("SB16.MSE", "irq 7", "irq 0", "IRQ level autodetection failure"),
    ("SB16.MSE", "dma 5", "dma 4", "DMA channel not supported"),
    ("SB16.MSE", "bits 16", "bits 12", "MSE has invalid identification string"),
    ("SB16.MSE", "channels 2", "channels 3", "MSE has invalid identification string"),
    ("GUS.MSE", "voices 20 30870", "voices 20 100", "MSE has invalid identification string"),
]
CARD_OF = {"GUS.MSE": "1", "SB1X.MSE": "2", "SB2X.MSE": "3", "SBPRO.MSE": "4", "SB16.MSE": "5"}


def case_driver(program):
    for number, (name, original, replacement, message) in enumerate(DRIVER_CASES):
        run_dir = program.run_dir("driver%d" % number)
        lines = (run_dir / name).read_text().splitlines()
        line_number = lines.index(original) + 1
        lines[line_number - 1] = replacement
        (run_dir / name).write_text("\n".join(lines) + "\n")
        result = program.run(["--capture", "out", "--card", CARD_OF[name]], run_dir, seconds=30)
        screen, said = text(result.stdout), text(result.stderr)
        where = "%s %r" % (name, replacement)
        if result.returncode != 1:
            fail("%s: exit code %d, not 1:\n%s" % (where, result.returncode, said))
        if message not in screen:
            fail("%s: the text screen lacks %r:\n%s" % (where, message, screen))
        wanted = "%s line %d: " % (name, line_number)
        told = [line for line in said.splitlines() if wanted in line]
        if len(told) != 1:
            fail("%s: no one line with %r on standard error:\n%s" % (where, wanted, said))
        if (run_dir / "out").exists():
            fail("%s: the capture directory was made" % where)
        print("%s: %s" % (where, told[0]))


def case_setup(program):
    def missing(*names):
        def take(run_dir):
            for name in names:
                (run_dir / name).unlink()
        return take

    cases = [
        # (what, arguments, change to the run directory, output that must stay as found)
        ("no key at the menu", ["--capture", "out"], None, "out"),
        ("missing driver", ["--capture", "out", "--card", "5"], missing("SB16.MSE"), "out"),
        ("missing song", ["--capture", "out", "--card", "2"], missing("kakka.gdm"), "out"),
        ("missing driver, an empty directory there", ["--capture", "empty", "--card", "5"],
         missing("SB16.MSE"), "empty"),
        ("missing driver, a path of new directories", ["--capture", "new/deeper/out", "--card", "5"],
         missing("SB16.MSE"), "new"),
        ("missing driver", ["--video", "show.mp4", "--card", "5"], missing("SB16.MSE"), "show.mp4"),
        ("missing song", ["--video", "show.mkv", "--card", "5"], missing("kakka.gdm"), "show.mkv"),
        ("no key at the menu", ["--video", "show.mp4"], None, "show.mp4"),
    ]
    for number, (what, arguments, change, output) in enumerate(cases):
        run_dir = program.run_dir("setup%d" % number)
        if change is not None:
            change(run_dir)
        if output == "empty":
            (run_dir / "empty").mkdir()
        before = sorted(p.name for p in run_dir.iterdir())
        result = program.run(arguments, run_dir, seconds=30,
                             path=program.without_song() if change is not None else None)
        where = "%s (%s)" % (what, " ".join(arguments))
        if result.returncode != 1:
            fail("%s: exit code %d, not 1:\n%s" % (where, result.returncode, text(result.stderr)))
        after = sorted(p.name for p in run_dir.iterdir())
        if after != before:
            fail("%s: the run directory changed: %s -> %s" % (where, before, after))
        if output == "empty" and any((run_dir / "empty").iterdir()):
            fail("%s: the empty directory is not empty any more" % where)
        print("%s: exit 1, %s" % (where, text(result.stderr).strip().splitlines()[-1]))


def case_options(program):
    run_dir = program.run_dir("options")
    for arguments in (["--capture", "a", "--video", "b.mp4"], ["--capture", ""], ["--video", ""],
                      ["--fps", "nan"], ["--fps", "inf"], ["--fps", "-0.5"]):
        result = program.run(arguments, run_dir, seconds=10)
        if result.returncode != 2:
            fail("%r: exit code %d, not 2" % (arguments, result.returncode))
        if sorted(p.name for p in run_dir.iterdir()) != sorted(
                [p.name for p in program.drivers.glob("*.MSE")] + ["kakka.gdm"]):
            fail("%r wrote something" % arguments)
        print("%r: %s" % (arguments, text(result.stderr).splitlines()[0]))


def on_terminal(program, arguments, run_dir, terminal, env=None):
    """Starts the program in a session of its own on the terminal, as a shell would."""
    def controlling_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)
    process = subprocess.Popen([program.path] + arguments, stdin=terminal.slave,
                               stdout=terminal.slave, stderr=subprocess.PIPE, cwd=run_dir,
                               env=env or program.environment(), preexec_fn=controlling_terminal)
    return process, PipeRead(process.stderr)


def deliver(process, terminal, number):
    """Ctrl+C and Ctrl+\\ are typed on the terminal; the others come as from kill."""
    keys = {signal.SIGINT: b"\x03", signal.SIGQUIT: b"\x1c"}
    if number in keys:
        os.write(terminal.master, keys[number])
    else:
        os.kill(process.pid, number)


def wait_or_fail(process, seconds, what):
    """The program's end; one that does not come fails the case (and the `ending` around
    the program ends it)."""
    try:
        process.wait(seconds)
    except subprocess.TimeoutExpired:
        fail("%s: the program did not end within %d s" % (what, seconds))


# What the video's work files beside the output hold once some seconds of the show are in
# them: the first stretch of the .mp4, a second or two of the .mkv's picture.
SOME_VIDEO_BYTES = 2_000_000


def video_bytes(run_dir):
    """The bytes in the video's work files (hidden, beside the output) so far."""
    total = 0
    for path in run_dir.glob(".kakkademo*"):
        for part in [path] + (list(path.rglob("*")) if path.is_dir() else []):
            try:
                total += part.stat().st_size if part.is_file() else 0
            except OSError:
                pass  # renamed or removed meanwhile
    return total


def well_into_the_show(run_dir, mode, output):
    """Some hundred frames captured, or some seconds of video made."""
    if mode == "capture":
        frames = run_dir / output / "frames"
        return frames.is_dir() and len(os.listdir(frames)) > 300
    return video_bytes(run_dir) >= SOME_VIDEO_BYTES


SIGNAL_CASES = [
    # (signal, mode, when)
    (signal.SIGINT, "capture", "menu"),
    (signal.SIGTERM, "mp4", "menu"),
    (signal.SIGHUP, "mkv", "menu"),
    (signal.SIGQUIT, "capture", "menu"),
    (signal.SIGTERM, "capture", "show"),
    (signal.SIGHUP, "capture", "show"),
    (signal.SIGQUIT, "mp4", "show"),
    (signal.SIGTERM, "mp4", "show"),
    (signal.SIGINT, "mkv", "show"),
    (signal.SIGTERM, "mkv", "show"),
]


def case_signals(program):
    for number, (signo, mode, when) in enumerate(SIGNAL_CASES):
        run_dir = program.run_dir("signal%d" % number, whole_song=when == "show")
        output = {"capture": "out", "mp4": "show.mp4", "mkv": "show.mkv"}[mode]
        arguments = ["--capture", output] if mode == "capture" else ["--video", output]
        if when == "show":
            arguments += ["--card", "5"]
        before = sorted(p.name for p in run_dir.iterdir())
        terminal = Terminal()
        process, errors = on_terminal(program, arguments, run_dir, terminal)
        where = "%s %s at the %s" % (signal.Signals(signo).name, mode, when)
        with ending(process):
            if when == "menu":
                if not terminal.wait_for(r"5 \.\.\. SB 16", 20):
                    fail("%s: no menu" % where)
                wait_until(terminal.raw, 10)
            else:
                if not terminal.wait_for(r"samplerate: \d+", 20):
                    fail("%s: no status lines" % where)
                wait_until(lambda: process.poll() is not None or
                           well_into_the_show(run_dir, mode, output), 30)
                if process.poll() is not None:
                    fail("%s: the show ended before the signal" % where)
            deliver(process, terminal, signo)
            wait_or_fail(process, 60, where)
            # What it started ends with it.
            if not wait_until(lambda: not processes.members(session=process.pid), 10):
                fail("%s: processes of the run are left after its end: %s" %
                     (where, processes.members(session=process.pid)))
        said = text(b"".join(errors))
        if process.returncode != 128 + signo:
            fail("%s: exit code %d, not %d:\n%s" % (where, process.returncode, 128 + signo, said))
        if not terminal.restored():
            fail("%s: the terminal's settings were not restored" % where)
        no_work_files(run_dir)
        after = sorted(p.name for p in run_dir.iterdir())
        if when == "menu":
            if after != before:
                fail("%s: the run directory changed: %s -> %s" % (where, before, after))
        elif mode == "capture":
            rows = check_whole_capture(run_dir / output)
            print("%s: %d frames" % (where, len(rows)))
        else:
            check_whole_video(run_dir / output)
        print("%s: exit %d" % (where, process.returncode))


# A shell's job control, as the leader of the terminal's session (its descriptor 0): the
# job (the program and its arguments after the first) in a process group of its own in
# the terminal's foreground, its process id written to the descriptor that the first
# argument names; its exit code is the job's (99 when a signal ended it).
JOB_CONTROL = """
import os, signal, sys
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
job = os.fork()
if job == 0:
    os.close(int(sys.argv[1]))
    os.setpgid(0, 0)
    os.tcsetpgrp(0, os.getpgrp())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execv(sys.argv[2], sys.argv[2:])
os.setpgid(job, job)
os.write(int(sys.argv[1]), str(job).encode())
os.close(int(sys.argv[1]))
while True:
    _, status = os.waitpid(job, os.WUNTRACED | os.WCONTINUED)
    if os.WIFEXITED(status):
        sys.exit(os.WEXITSTATUS(status))
    if os.WIFSIGNALED(status):
        sys.exit(99)
"""


def case_suspend(program):
    """Ctrl+Z in a shell's job control: the program is in a process group of its own,
    the foreground one, under a session leader that stands for the shell."""
    run_dir = program.run_dir("suspend")
    terminal = Terminal()
    pid_read, pid_write = os.pipe()

    def controlling_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)
    shell = subprocess.Popen(
        [sys.executable, "-c", JOB_CONTROL, str(pid_write), program.path, "--capture", "out"],
        stdin=terminal.slave, stdout=terminal.slave, stderr=terminal.slave, cwd=run_dir,
        env=program.environment(), pass_fds=(pid_write,), preexec_fn=controlling_terminal)
    os.close(pid_write)
    with ending(shell):
        told = os.read(pid_read, 32)
        os.close(pid_read)
        if not told:
            fail("Ctrl+Z: the job did not start:\n" + terminal.text())
        job = int(told.decode())

        def wait_or_fail_to(check, what):
            if not wait_until(check, 10):
                fail("Ctrl+Z: " + what)

        if not terminal.wait_for(r"5 \.\.\. SB 16", 20):
            fail("Ctrl+Z: no menu")
        wait_or_fail_to(terminal.raw, "the menu never put the terminal in raw mode")
        os.write(terminal.master, b"\x1a")  # Ctrl+Z
        wait_or_fail_to(lambda: processes.state(job) == "T", "the program did not stop")
        if not terminal.restored():
            fail("Ctrl+Z: the terminal is not as the shell left it while the program is stopped")
        os.kill(job, signal.SIGCONT)  # fg
        wait_or_fail_to(terminal.raw, "after fg the terminal is not in raw mode again")
        os.write(terminal.master, ANSWER_AT_MENU)  # a single key, no line end
        if not terminal.wait_for(r"samplerate: \d+", 20):
            fail("Ctrl+Z: after fg the menu did not take a single key:\n" + terminal.text())
        wait_or_fail(shell, 120, "Ctrl+Z")
        if shell.returncode != 0:
            fail("Ctrl+Z: the run did not end with exit code 0 (%r)" % shell.returncode)
        if not terminal.restored():
            fail("Ctrl+Z: the terminal's settings were not restored at the end")
        print("stopped with the terminal restored; after fg one key went on with the show")


def case_keep(program):
    precious = b"a video that was here before\n"
    # SIGTERM at the menu, and a run whose setup fails.
    for number, (arguments, change, signo) in enumerate([
            (["--video", "show.mp4"], None, signal.SIGTERM),
            (["--video", "show.mkv"], None, signal.SIGTERM),
            (["--video", "show.mp4", "--card", "5"], "SB16.MSE", None)]):
        run_dir = program.run_dir("keep%d" % number)
        target = run_dir / arguments[1]
        target.write_bytes(precious)
        if change is not None:
            (run_dir / change).unlink()
        if signo is None:
            result = program.run(arguments, run_dir, seconds=30, path=program.without_song())
            code = result.returncode
        else:
            terminal = Terminal()
            process, _ = on_terminal(program, arguments, run_dir, terminal)
            with ending(process):
                if not terminal.wait_for(r"5 \.\.\. SB 16", 20):
                    fail("keep: no menu")
                os.kill(process.pid, signo)
                wait_or_fail(process, 30, "keep")
            code = process.returncode
        if target.read_bytes() != precious:
            fail("%r: the file that was there is gone or changed" % arguments)
        no_work_files(run_dir)
        print("%r: exit %d, the file that was there is as it was" % (arguments, code))

    # A directory at the video's path is refused and stays, even when empty.
    run_dir = program.run_dir("keepdir")
    (run_dir / "show.mp4").mkdir()
    result = program.run(["--video", "show.mp4", "--card", "5"], run_dir, seconds=30)
    if result.returncode != 1 or not (run_dir / "show.mp4").is_dir():
        fail("a directory at the video's path: exit %d, still there: %s" %
             (result.returncode, (run_dir / "show.mp4").is_dir()))
    print("a directory at the video's path: %s" % text(result.stderr).strip())

    # A second capture into the same directory is refused; the first stays whole.
    run_dir = program.run_dir("again")
    first = program.run(["--capture", "out", "--card", "5"], run_dir, seconds=120)
    if first.returncode != 0:
        fail("the first capture failed: " + text(first.stderr))
    rows = check_whole_capture(run_dir / "out")
    second = program.run(["--capture", "out", "--card", "2"], run_dir, seconds=60)
    if second.returncode != 1 or "already holds a capture" not in text(second.stderr):
        fail("a second capture into the same directory: exit %d: %s" %
             (second.returncode, text(second.stderr)))
    if check_whole_capture(run_dir / "out") != rows:
        fail("the first capture changed")
    print("a second capture: %s" % text(second.stderr).strip())


def case_memory(program):
    if program.sanitized:
        print("SKIP: a sanitizer build reserves more address space than any limit leaves")
        return SKIP
    for number, arguments in enumerate([["--capture", "out", "--card", "5"],
                                        ["--video", "show.mp4", "--card", "5"],
                                        ["--video", "show.mkv", "--card", "5"]]):
        for limit in (60000, 100000, 200000):
            run_dir = program.run_dir("memory%d-%d" % (number, limit))
            target = run_dir / arguments[1]
            if arguments[0] == "--video":
                target.write_bytes(b"here before\n")
            result = program.run(arguments, run_dir, seconds=180,
                                 shell_prefix="ulimit -v %d;" % limit)
            said = text(result.stderr)
            where = "ulimit -v %d %s" % (limit, " ".join(arguments))
            if result.returncode not in (0, 1):
                fail("%s: exit code %d:\n%s" % (where, result.returncode, said))
            if "terminate called" in said or "Aborted" in said:
                fail("%s: aborted:\n%s" % (where, said))
            if result.returncode == 1 and not said.strip():
                fail("%s: exit code 1 without a word" % where)
            no_work_files(run_dir)
            if arguments[0] == "--video" and result.returncode != 0 and \
                    target.read_bytes() != b"here before\n":
                fail("%s: the file that was there is lost" % where)
            last = said.strip().splitlines()[-1] if said.strip() else "complete"
            print("%s: exit %d, %s" % (where, result.returncode, last))


def case_full(program):
    """A disk of one megabyte (a tmpfs in a mount namespace of its own, which an ordinary
    user may make) fills up a second or so into the run."""
    probe = subprocess.run(["unshare", "-rm", "sh", "-c", "mount -t tmpfs -o size=1m tmpfs /mnt"],
                           capture_output=True, timeout=10)
    if probe.returncode != 0:
        print("SKIP: no small disk to be had here: " + text(probe.stderr).strip())
        return SKIP
    precious = "here before"
    for number, output in enumerate(["out", "show.mp4", "show.mkv"]):
        run_dir = program.run_dir("full%d" % number)
        (run_dir / "disk").mkdir()
        option = "--capture" if output == "out" else "--video"
        # The tmpfs goes with the namespace: what the run left on it is looked at inside.
        script = ("mount -t tmpfs -o size=1m tmpfs disk || exit 99\n"
                  "[ %(option)s = --video ] && printf '%(precious)s' > disk/%(output)s\n"
                  "\"$0\" %(option)s disk/%(output)s --card 5 </dev/null >/dev/null\n"
                  "code=$?\n"
                  "ls -A disk > left.txt\n"
                  "[ -f disk/%(output)s ] && cat disk/%(output)s > kept.txt\n"
                  "exit $code\n") % {"option": option, "output": output, "precious": precious}
        try:
            result = processes.run(["unshare", "-rm", "sh", "-c", script, program.path], 60,
                                   cwd=run_dir, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=program.environment())
        except subprocess.TimeoutExpired:
            fail("%s %s on a full disk did not end within 60 s" % (option, output))
        said = text(result.stderr)
        where = "a full disk under %s %s" % (option, output)
        if result.returncode != 1:
            fail("%s: exit code %d, not 1:\n%s" % (where, result.returncode, said))
        if "No space left on device" not in said or "terminate called" in said:
            fail("%s: the reason is not named:\n%s" % (where, said))
        left = (run_dir / "left.txt").read_text().split()
        if [name for name in left if name.startswith(".kakkademo")]:
            fail("%s: work files left behind: %s" % (where, left))
        if option == "--video" and (run_dir / "kept.txt").read_text() != precious:
            fail("%s: the file that was there is gone or changed" % where)
        print("%s: exit 1, %s" % (where, said.strip().splitlines()[-1]))


def case_pipe(program, preload):
    run_dir = program.run_dir("pipe")
    env = program.environment()
    env["LD_PRELOAD"] = ":".join(filter(None, [env.get("LD_PRELOAD"), preload]))
    # The sanitizer runtime is loaded first all the same; it need not check the order.
    env["ASAN_OPTIONS"] += ":verify_asan_link_order=0"
    result = program.run(["--video", "show.mkv", "--card", "5"], run_dir, seconds=240, env=env)
    if result.returncode != 0:
        fail("exit code %d:\n%s" % (result.returncode, text(result.stderr)))
    if "kakkademo: pipes stay small" not in text(result.stderr):
        fail("the pipes were enlarged all the same:\n" + text(result.stderr))
    check_whole_video(run_dir / "show.mkv")
    no_work_files(run_dir)
    print("the .mkv finished with a pipe of the system's default size")


def case_hang(program):
    run_dir = program.run_dir("hang", whole_song=True)
    bin_dir = run_dir / "bin"
    bin_dir.mkdir()
    fake = bin_dir / "ffmpeg"
    fake.write_text("#!/bin/sh\n# takes nothing and never ends\nexec sleep 600\n")
    fake.chmod(0o755)
    env = program.environment()
    env["PATH"] = str(bin_dir) + ":" + env.get("PATH", "")
    (run_dir / "show.mp4").write_bytes(b"here before\n")
    terminal = Terminal()
    process, errors = on_terminal(program, ["--video", "show.mp4", "--card", "5"], run_dir,
                                  terminal, env=env)
    with ending(process):
        if not terminal.wait_for(r"samplerate: \d+", 20):
            fail("hang: no status lines")
        # The show has run to its end and waits on the ffmpeg that joins its files, which
        # takes nothing.
        if not wait_until(lambda: processes.descendants(process.pid), 120):
            fail("hang: no ffmpeg started within 120 s")
        os.write(terminal.master, b"\x03")
        # The first Ctrl+C is taken: the terminal echoes it once it has sent the signal, and
        # the program has it once it is no longer pending.
        if not wait_until(lambda: "^C" in terminal.text() and
                          not processes.signal_pending(process.pid, signal.SIGINT), 10):
            fail("hang: the first Ctrl+C did not reach the program")
        second_at = time.monotonic()
        os.write(terminal.master, b"\x03")
        wait_or_fail(process, 30, "hang")
        took = time.monotonic() - second_at
    said = text(b"".join(errors))
    if process.returncode != 130:
        fail("hang: exit code %d, not 130:\n%s" % (process.returncode, said))
    if (run_dir / "show.mp4").read_bytes() != b"here before\n":
        fail("hang: the file that was there is lost")
    no_work_files(run_dir)
    print("the second Ctrl+C ended the run %.1f s later: %s" %
          (took, said.strip().splitlines()[-1] if said.strip() else ""))


def run_into_closed_pipe(program, arguments, run_dir):
    """Standard output a pipe whose reader closed before the program started."""
    reader, writer = os.pipe()
    os.close(reader)
    try:
        return program.run(arguments, run_dir, seconds=180, stdout=writer)
    finally:
        os.close(writer)


CLOSED_CASES = [
    # As a shell runs it: head ends after ten bytes, and the pipe has no reader from then
    # (the rest of the text may have been written before head ended: told once at most).
    (["--capture", "out", "--card", "5"], "head"),
    (["--video", "show.mp4", "--card", "5"], "head"),
    (["--capture", "out", "--card", "2"], "closed"),
    (["--video", "show.mkv", "--card", "2"], "closed"),
]


def case_closed(program):
    for number, (arguments, how) in enumerate(CLOSED_CASES):
        run_dir = program.run_dir("closed%d" % number)
        if how == "head":
            result = program.run(arguments, run_dir, seconds=180,
                                 shell_prefix='"$0" "$@" | head -c 10 >/dev/null; exit "${PIPESTATUS[0]}";')
        else:
            result = run_into_closed_pipe(program, arguments, run_dir)
        said = text(result.stderr)
        if result.returncode != 0:
            fail("%r into %s: exit code %d, not 0:\n%s" % (arguments, how, result.returncode, said))
        told = said.count("cannot write the text to standard output (Broken pipe)")
        if told > 1 or (how == "closed" and told != 1):
            fail("%r into %s: the failed write told %d times:\n%s" % (arguments, how, told, said))
        if arguments[0] == "--capture":
            what = "%d frames" % len(check_whole_capture(run_dir / arguments[1]))
        else:
            check_whole_video(run_dir / arguments[1])
            no_work_files(run_dir)
            what = arguments[1]
        print("%r into %s: %s whole, the failed write told %d time(s)" % (arguments, how, what, told))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["stall", "driver", "setup", "options", "signals",
                                         "suspend", "keep", "memory", "full", "pipe", "hang",
                                         "closed"])
    parser.add_argument("--program", required=True)
    parser.add_argument("--drivers", required=True, help="directory with the *.MSE files")
    parser.add_argument("--song", required=True, help="the short song to play as kakka.gdm")
    parser.add_argument("--preload", help="the library that keeps pipes small (pipe)")
    parser.add_argument("--sanitized", action="store_true", help="a sanitizer build")
    args = parser.parse_args()
    program = Program(args)
    try:
        if args.case == "pipe":
            outcome = case_pipe(program, os.path.abspath(args.preload))
        else:
            outcome = globals()["case_" + args.case](program)
        if outcome == SKIP:
            return SKIP
        print("PASS")
        return 0
    finally:
        program.cleanup()


if __name__ == "__main__":
    sys.exit(main())
