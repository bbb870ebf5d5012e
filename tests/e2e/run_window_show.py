#!/usr/bin/env python3
"""Runs the built kakkademo as a user would and checks what the user gets.

The program runs from a fresh directory that holds the driver files and a short song as
kakka.gdm, under a private Xvfb, with SDL's disk audio driver writing the sound to a file.
Its terminal is a pseudo-terminal on which the menu is answered with a key.

  show   the whole show: the menu and the status lines in the terminal (which follows the
         window's text screen along), pictures of the scenes in the window, sound that is
         not silence, exit code 0, terminal restored, nothing on standard error.
  close      the window is closed mid-show (the whole song, minutes from its end), as a
             window manager asks it to close: the show ends at once through the normal
             shutdown, exit code 0, terminal restored, the sound faded out rather than
             cut (no step in its last 10 ms larger than the song's own just before).
  interrupt  Ctrl+C is typed in the terminal mid-show: the same end with exit code 130.
  nodisplay  no display at all: the program says so on standard error before the menu
             (no card is asked for a show that cannot be seen) and ends with exit code 1,
             the terminal restored and the message left on it.

Exit code 77 (a skip) only when Xvfb cannot start at all.
"""

import argparse
import array
import contextlib
import ctypes
import ctypes.util
import fcntl
import os
import pathlib
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from processes import ending, wait_until  # noqa: E402
from pseudo_terminal import Terminal  # noqa: E402

SKIP = 77
SCREEN = (1024, 768)
MENU_KEY = b"5"  # SB 16


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


class Xvfb:
    """A private X server on a free display number, ended with the test."""

    def __init__(self, screen=SCREEN):
        self.screen = screen
        self.process = None
        self.display = None
        self.stack = contextlib.ExitStack()

    def start(self):
        if shutil.which("Xvfb") is None:
            return False
        read_end, write_end = os.pipe()
        try:
            # -noreset: an X server resets when its last client leaves, and one that connects
            # meanwhile is turned away. The tests' probes come and go while the program
            # starts, so without it the program sometimes found no display.
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                 "%dx%dx24" % self.screen, "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except OSError:
            return False
        finally:
            os.close(write_end)
        self.stack.enter_context(ending(self.process, grace=5))
        number = b""
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], 0.5)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
        os.close(read_end)
        if not number.strip():
            self.stop()
            return False
        self.display = ":" + number.decode().strip()
        return True

    def stop(self):
        self.stack.close()


def scene_one_colours():
    """The colours of the palette that the first scene loads (and the second shows with):
    entry i has red (i div 4) - 170 and green and blue i div 4, each kept to its low 6
    bits and shown as round(v * 255 / 63)."""
    def expand(v):
        return (v * 255 + 31) // 63
    colours = set()
    for i in range(256):
        q = i // 4
        colours.add((expand((q - 170) & 63) << 16) | (expand(q & 63) << 8) | expand(q & 63))
    return colours


def text_mode_colours():
    """The 16 colours of the text screen, which the window shows before and after the show."""
    levels = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170),
              (170, 85, 0), (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85),
              (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255)]
    return {(r << 16) | (g << 8) | b for r, g, b in levels}


def window_id(display, seconds):
    """The program's window once it is mapped (within `seconds`), or None."""
    def mapped():
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^kakkademo$"],
                               env=dict(os.environ, DISPLAY=display), capture_output=True,
                               text=True, timeout=10)
        ids = found.stdout.split()
        return int(ids[-1]) if ids else None
    return wait_until(mapped, seconds, interval=0.05)


def window_pixels(display, window):
    """The window's pixels as 0xRRGGBB values row by row, with its width and height, or None."""
    try:
        shot = subprocess.run(["xwd", "-silent", "-id", str(window)],
                              env=dict(os.environ, DISPLAY=display), capture_output=True,
                              timeout=10)
    except subprocess.TimeoutExpired:
        return None
    if shot.returncode != 0 or len(shot.stdout) < 100:
        return None
    data = shot.stdout
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask, colour_entries = fields[14], fields[15], fields[16], fields[19]
    if bits_per_pixel != 32:
        fail("the screen is not 32 bits a pixel (%d)" % bits_per_pixel)
    start = header_size + 12 * colour_entries
    pixels = array.array("I")
    pixels.frombytes(data[start:start + bytes_per_line * height])
    if (byte_order == 1) != (sys.byteorder == "big"):
        pixels.byteswap()
    if bytes_per_line != width * 4:
        rows = [pixels[y * bytes_per_line // 4:][:width] for y in range(height)]
        pixels = array.array("I", [p for row in rows for p in row])

    def shift(mask):
        return (mask & -mask).bit_length() - 1
    r, g, b = shift(red_mask), shift(green_mask), shift(blue_mask)
    if (red_mask, green_mask, blue_mask) != (0xFF0000, 0xFF00, 0xFF):
        pixels = array.array("I", [(((p & red_mask) >> r) << 16) | (((p & green_mask) >> g) << 8) |
                                   ((p & blue_mask) >> b) for p in pixels])
    else:
        pixels = array.array("I", [p & 0xFFFFFF for p in pixels])
    return pixels, width, height


def screenshot(display, window):
    """The window's pixels as a set of 0xRRGGBB colours and its size, or None."""
    shot = window_pixels(display, window)
    if shot is None:
        return None
    pixels, width, height = shot
    return set(pixels), (width, height)


def close_window(display, window):
    """What a window manager sends when the user closes the window: WM_DELETE_WINDOW."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        fail("cannot reach the X server to close the window")
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(connection, window, 0, 0, ctypes.byref(event))
    x11.XFlush(connection)
    x11.XCloseDisplay(connection)


def check_sound_fades_out(sound_file):
    """The sound of a show ended early (48 kHz float stereo, as the disk driver was handed
    it) ends without a click: in its last 10 ms, the step to the silence after it included,
    no step is larger than the song's own in the 50 ms before."""
    data = sound_file.read_bytes() if sound_file.exists() else b""
    samples = array.array("f")
    samples.frombytes(data[:len(data) // 8 * 8])
    if sys.byteorder == "big":
        samples.byteswap()
    tail, before = 480, 2400
    if len(samples) // 2 < tail + before:
        fail("only %d frames of sound" % (len(samples) // 2))
    for channel in (0, 1):
        x = samples[channel::2]
        end = list(x[-tail - 1:]) + [0.0]
        song = x[-tail - before:-tail]
        if max(abs(v) for v in song) < 0.01:
            fail("the song was silent when the show was ended (channel %d)" % channel)
        song_step = max(abs(b - a) for a, b in zip(song, song[1:]))
        end_step = max(abs(b - a) for a, b in zip(end, end[1:]))
        print("channel %d: largest step %.4f at the end, %.4f in the song before" %
              (channel, end_step, song_step))
        if x[-1] != 0:
            fail("the sound stops at %.4f, not in silence (channel %d)" % (x[-1], channel))
        if end_step > song_step:
            fail("the sound ends in a click: a step of %.4f in its last 10 ms (channel %d), "
                 "the song's own at most %.4f" % (end_step, channel, song_step))


def controlling_terminal():
    """In the child: a session of its own whose controlling terminal is the pseudo-terminal,
    so that Ctrl+C typed there reaches it as SIGINT, as in a shell."""
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def check_terminal_text(text):
    for expected in ["Valitse äänikörtti:", "1 ... GUS", "5 ... SB 16"]:
        if expected not in text:
            fail("the menu line %r is not in the terminal:\n%s" % (expected, text))
    if not re.search(r"portti[0-9A-F]{3}h  irq:\d+  dma:\d+", text):
        fail("no port/irq/dma status line in the terminal:\n" + text)
    if not re.search(r"samplerate: \d+", text):
        fail("no sample-rate status line in the terminal:\n" + text)


def start_program(args, run_dir, env, terminal, running):
    """The program on the terminal, its menu answered; it ends with `running`."""
    for driver in pathlib.Path(args.drivers).glob("*.MSE"):
        shutil.copy(driver, run_dir)
    # A show ended early plays the whole song, which has minutes left when it is ended.
    song = args.song if args.case == "show" else pathlib.Path(args.drivers) / "kakka.gdm"
    shutil.copy(song, run_dir / "kakka.gdm")
    # In a sanitizer build the program is still checked for memory errors, but not for
    # leaks: the desktop's libraries it loads (the X and OpenGL drivers, the desktop bus)
    # keep and unload memory of their own at exit. The display's own code is leak-checked
    # in its unit tests.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    process = subprocess.Popen([os.path.abspath(args.program)], stdin=terminal.slave,
                               stdout=terminal.slave, stderr=subprocess.PIPE, cwd=run_dir,
                               env=env, preexec_fn=controlling_terminal)
    running.enter_context(ending(process))
    errors = []
    threading.Thread(target=lambda: errors.append(process.stderr.read()), daemon=True).start()
    if not terminal.wait_for(r"5 \.\.\. SB 16", 20):
        fail("no menu in the terminal:\n" + terminal.text())
    os.write(terminal.master, MENU_KEY)
    if not terminal.wait_for(r"samplerate: \d+", 20):
        fail("no status lines after the key:\n" + terminal.text())
    return process, errors


def run_without_display(args):
    run_dir = pathlib.Path(tempfile.mkdtemp(prefix="kakkademo-e2e-"))
    try:
        # No sound device either: the display is what is missing, and it is told first.
        env = dict(os.environ, SDL_AUDIODRIVER="nonexistent")
        for name in ["DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"]:
            env.pop(name, None)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        for driver in pathlib.Path(args.drivers).glob("*.MSE"):
            shutil.copy(driver, run_dir)
        shutil.copy(args.song, run_dir / "kakka.gdm")
        terminal = Terminal()
        with ending(subprocess.Popen([os.path.abspath(args.program)], stdin=terminal.slave,
                                     stdout=terminal.slave, stderr=subprocess.PIPE, cwd=run_dir,
                                     env=env, preexec_fn=controlling_terminal)) as process:
            try:
                _, said = process.communicate(timeout=20)
            except subprocess.TimeoutExpired:
                fail("with no display the program did not end within 20 s")
        if not terminal.drained():
            fail("the terminal's output did not come through")
        text = terminal.text()
        said = said.decode("utf-8", "replace")
        if process.returncode != 1:
            fail("exit code %d, not 1\nstderr:\n%s" % (process.returncode, said))
        if "cannot open a window" not in said or "no display" not in said:
            fail("no plain word on standard error:\n" + said)
        if "Valitse" in text or "Sound device" in text:
            fail("the menu or the sound came before the display was found missing:\n" + text)
        if termios.tcgetattr(terminal.slave) != terminal.settings:
            fail("the terminal's settings were not restored")
        print("PASS")
        return 0
    finally:
        shutil.rmtree(run_dir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["show", "close", "interrupt", "nodisplay"])
    parser.add_argument("--program", required=True)
    parser.add_argument("--drivers", required=True, help="directory with the *.MSE files")
    parser.add_argument("--song", required=True, help="the short song to play as kakka.gdm")
    args = parser.parse_args()

    server = Xvfb()
    if args.case == "nodisplay":
        return run_without_display(args)
    if not server.start():
        print("SKIP: Xvfb cannot start here")
        return SKIP
    run_dir = pathlib.Path(tempfile.mkdtemp(prefix="kakkademo-e2e-"))
    running = contextlib.ExitStack()
    try:
        sound_file = run_dir / "sound.raw"
        env = dict(os.environ, DISPLAY=server.display, SDL_AUDIODRIVER="disk",
                   SDL_DISKAUDIOFILE=str(sound_file))
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("SDL_VIDEODRIVER", None)
        terminal = Terminal()
        started = time.monotonic()
        process, stderr_chunks = start_program(args, run_dir, env, terminal, running)
        window = window_id(server.display, 20)
        if window is None:
            fail("no window opened")

        expected = scene_one_colours()
        text_colours = text_mode_colours()
        shots = []
        ended_early_at = None
        deadline = time.monotonic() + 60
        while process.poll() is None and time.monotonic() < deadline:
            shot = screenshot(server.display, window)
            if shot is None:
                continue
            colours = shot[0]
            if colours <= text_colours:
                continue  # the text screen, before the show or after it
            shots.append(shot)
            # Mid-show: once the first scene's words are on the screen.
            if args.case != "show" and len(colours) > 1 and colours <= expected:
                if args.case == "close":
                    close_window(server.display, window)
                else:
                    os.write(terminal.master, b"\x03")
                ended_early_at = time.monotonic()
                break
        if args.case != "show":
            if ended_early_at is None:
                fail("the show ended before it could be ended early")
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                fail("the show went on for 10 s after it was ended")
            print("ended after %.1f s; the program exited %.2f s later" %
                  (ended_early_at - started, time.monotonic() - ended_early_at))
        else:
            try:
                process.wait(max(1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                fail("the show did not end within 60 s")
            print("the show took %.1f s, %d screenshots" % (time.monotonic() - started,
                                                            len(shots)))
        code = process.returncode
        if not terminal.drained():
            fail("the terminal's output did not come through")
        text = terminal.text()
        errors = b"".join(stderr_chunks).decode("utf-8", "replace")
        expected_code = 130 if args.case == "interrupt" else 0
        if code != expected_code:
            fail("exit code %d\nterminal:\n%s\nstderr:\n%s" % (code, text, errors))
        check_terminal_text(text)
        # The audio system's and SDL's own lines (the disk driver announces itself) stay
        # off standard error without --verbose.
        if args.case == "show" and errors.strip():
            fail("standard error is not quiet:\n" + errors)
        if termios.tcgetattr(terminal.slave) != terminal.settings:
            fail("the terminal's settings were not restored")
        if not text.rstrip("\r\n").endswith("\x1b[H\x1b[2J"):
            fail("the text mode at the end did not leave a cleared screen: %r" % text[-80:])

        # The window showed scenes: pictures of the first scene's palette with more than
        # one colour (words on their background), and later scenes' other colours.
        scene_one = [colours for colours, _ in shots if len(colours) > 1 and colours <= expected]
        if not scene_one:
            fail("no screenshot shows the first scenes: %s" %
                 [sorted(c)[:8] for c, _ in shots[:10]])
        sizes = {size for _, size in shots}
        if sizes != {(960, 720)}:
            fail("the window is not 960 x 720 on a 1024 x 768 screen: %s" % sizes)
        if args.case != "show":
            check_sound_fades_out(sound_file)
        if args.case == "show":
            later = [c for c, _ in shots if len(c) > 1 and not c <= expected]
            if not later:
                fail("no screenshot shows a later scene's colours")
            sound = sound_file.read_bytes() if sound_file.exists() else b""
            if len(sound) < 4096 or len(set(sound)) < 16:
                fail("the sound is silent (%d bytes, %d distinct values)" %
                     (len(sound), len(set(sound))))
            print("%d screenshots of the first scenes, %d of later ones, %d bytes of sound" %
                  (len(scene_one), len(later), len(sound)))
        print("PASS")
        return 0
    finally:
        running.close()
        server.stop()
        shutil.rmtree(run_dir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
