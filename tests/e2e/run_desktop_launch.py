#!/usr/bin/env python3
"""Starts the installed kakkademo as a desktop does and reads its text screen.

The build is installed into a scratch prefix (cmake --install), with the short song in
place of the long one, and started the way its desktop entry says, under a private Xvfb:
from another working directory, standard input the null device, no terminal (a session of
its own), output to files. The window's text screen is read back cell by cell against the
glyphs of the font table that the build made, and keys are sent to the window with xdotool.

  menu           the menu is on the text screen; key 5 starts the show (pictures that are
                 not the text screen), the text screen comes back after it, exit code 0.
  menu_term      kill at the menu: exit code 143.
  nosound        no audio device: after key 5 the text screen says below the menu that the
                 show goes on silently, and it does, to its end (exit code 0); the output
                 says so too.
  missingdriver  the chosen card's driver file is missing: after key 5 the message is on
                 the text screen below the menu and stays there; a key ends the program
                 with exit code 0.
  missingdriver_close, missingdriver_term
                 the same message, the wait ended by closing the window (exit code 0, as
                 the key) or by kill (exit code 143).
  dropped_song   a song dropped on the entry (its %f), from a folder of the user's, with no
                 kakka.gdm installed: key 5 plays it to its end, exit code 0.
  dropped_text   a text file dropped on it: after key 5 the kit's message for a file that
                 is no song stays on the text screen; a key ends the program, exit code 0.

Exit code 77 (a skip) only when Xvfb cannot start at all.
"""

import argparse
import contextlib
import os
import pathlib
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from processes import ending  # noqa: E402
from run_window_show import (SKIP, Xvfb, close_window, fail, text_mode_colours,  # noqa: E402
                             window_id, window_pixels)

COLUMNS, ROWS, CELL_WIDTH, CELL_HEIGHT = 80, 25, 9, 16
TEXT_WIDTH, TEXT_HEIGHT = COLUMNS * CELL_WIDTH, ROWS * CELL_HEIGHT
# How the wait after the failure message ends, and the exit code it ends with.
NO_SOUND = "No sound: the audio device cannot be opened. The show goes on silently."
FAILURE_ENDS = {"missingdriver": ("key", 0), "missingdriver_close": ("close", 0),
                "missingdriver_term": ("kill", 128 + signal.SIGTERM), "dropped_text": ("key", 0)}
# The message each failure leaves below the menu.
FAILURE_MESSAGES = {"dropped_text": "Virhe."}
# The files dropped on the entry.
DROPPED = {"dropped_song": "oma biisi.gdm", "dropped_text": "muistiinpanot.txt"}
MENU = [
    "",
    " Valitse äänikörtti:",
    "   1 ... GUS",
    "   2 ... SB 1.0",
    "   3 ... SB 2.0",
    "   4 ... SB Pro",
    "   5 ... SB 16",
]


def read_font(path):
    """Glyph bitmaps (16 row bytes) to code page 437 codes, from the generated font table."""
    glyphs = {}
    pattern = re.compile(r"\{((?:0x[0-9A-F]{2}, ){15}0x[0-9A-F]{2})\},\s*// 0x([0-9A-F]{2})")
    for match in pattern.finditer(pathlib.Path(path).read_text()):
        rows = tuple(int(v, 16) for v in match.group(1).split(", "))
        code = int(match.group(2), 16)
        if code == 0x20 or rows not in glyphs:
            glyphs[rows] = code
    if len(glyphs) < 200:
        fail("the font table %s has only %d glyphs" % (path, len(glyphs)))
    return glyphs


def picture_rect(width, height):
    """Where the window puts the picture: the largest multiple of 320 x 240 that fits."""
    scale = min(width // 320, height // 240)
    if scale < 1:
        fail("the window is smaller than 320 x 240: %d x %d" % (width, height))
    w, h = 320 * scale, 240 * scale
    return (width - w) // 2, (height - h) // 2, w, h


def read_screen(shot, glyphs):
    """The text screen in the window as 25 lines of text, or None if it is not text mode."""
    pixels, width, height = shot
    if not set(pixels) <= text_mode_colours():
        return None
    left, top, w, h = picture_rect(width, height)
    # Each pixel of the 720 x 400 text picture covers one or more window pixels; take the
    # first window pixel that shows it.
    xs = [left + (x * w + TEXT_WIDTH - 1) // TEXT_WIDTH for x in range(TEXT_WIDTH)]
    ys = [top + (y * h + TEXT_HEIGHT - 1) // TEXT_HEIGHT for y in range(TEXT_HEIGHT)]
    lines = []
    for row in range(ROWS):
        codes = bytearray()
        for column in range(COLUMNS):
            bits = []
            for y in range(CELL_HEIGHT):
                line = ys[row * CELL_HEIGHT + y] * width
                value = 0
                for x in range(8):
                    lit = pixels[line + xs[column * CELL_WIDTH + x]] != 0
                    value = (value << 1) | lit
                bits.append(value)
            code = glyphs.get(tuple(bits))
            if code is None:
                # The blinking cursor's underline covers scan lines 13 and 14.
                for rows, candidate in glyphs.items():
                    if rows[:13] == tuple(bits[:13]) and rows[15] == bits[15]:
                        code = candidate
                        break
            codes.append(code if code is not None else ord("?"))
        lines.append(codes.decode("cp437").rstrip())
    return lines


# A key pressed within a quarter second of a message is taken for one typed ahead of it;
# a reader's key comes later than that.
READER_PAUSE_SECONDS = 0.5


def message_stays(process, display, window, glyphs, lines, seen_at, seconds=10):
    """What is amiss, or None when the text screen keeps showing `lines` (on it since
    `seen_at`) and the program waits: until its cursor has blinked (the window is alive
    and the message on it) and a reader's pause has passed."""
    pictures = set()
    while time.monotonic() < seen_at + seconds:
        if process.poll() is not None:
            return "the program ended without a key, exit code %d" % process.returncode
        shot = window_pixels(display, window)
        if shot is None:
            continue
        if read_screen(shot, glyphs) != lines:
            return "the message did not stay on the screen"
        pictures.add(shot[0].tobytes())
        if len(pictures) > 1 and time.monotonic() >= seen_at + READER_PAUSE_SECONDS:
            return None
    return "the cursor did not blink under the message in %d s" % seconds


def send_key(display, window, key, action="key"):
    """A key pressed in the window; `keydown` alone for a key that closes the window, whose
    release would find no window left."""
    sent = subprocess.run(["xdotool", action, "--window", str(window), key],
                          env=dict(os.environ, DISPLAY=display), capture_output=True, text=True,
                          timeout=10)
    if sent.returncode != 0:
        fail("xdotool could not send %s: %s%s" % (key, sent.stdout, sent.stderr))


def install(build_dir, song, prefix):
    subprocess.run(["cmake", "--install", build_dir, "--prefix", str(prefix)], check=True,
                   stdout=subprocess.DEVNULL)
    shutil.copy(song, prefix / "share" / "kakkademo" / "kakka.gdm")


def expand_field_codes(words, files):
    """The Exec line's words with their field codes as a desktop expands them: %f and %u
    the first file dropped (or nothing), %F and %U every one, %% a percent sign."""
    expanded = []
    for word in words:
        if word in ("%f", "%u"):
            expanded += files[:1]
        elif word in ("%F", "%U"):
            expanded += files
        else:
            expanded.append(word.replace("%%", "%"))
    return expanded


def desktop_command(prefix):
    path = prefix / "share" / "applications" / "io.github.kakkademo.kakkademo.desktop"
    validated = subprocess.run(["desktop-file-validate", str(path)], capture_output=True,
                               text=True, timeout=60)
    if validated.returncode != 0 or validated.stdout.strip():
        fail("desktop-file-validate: " + validated.stdout + validated.stderr)
    entry = path.read_text()
    found = re.search(r"^Exec=(.+)$", entry, re.M)
    if not found or "Terminal=false" not in entry:
        fail("the desktop entry has no Exec line or wants a terminal:\n" + entry)
    return shlex.split(found.group(1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["menu", "menu_term", "nosound", "dropped_song"]
                        + list(FAILURE_ENDS))
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--song", required=True, help="the short song to play as kakka.gdm")
    parser.add_argument("--font", required=True, help="the generated font table (.cpp)")
    args = parser.parse_args()
    glyphs = read_font(args.font)

    server = Xvfb()
    if not server.start():
        print("SKIP: Xvfb cannot start here")
        return SKIP
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="kakkademo-desktop-"))
    started = contextlib.ExitStack()
    try:
        prefix = scratch / "prefix"
        install(args.build_dir, args.song, prefix)
        if args.case.startswith("missingdriver"):
            (prefix / "share" / "kakkademo" / "SB16.MSE").unlink()
        home = scratch / "home"
        home.mkdir()
        dropped = []
        if args.case in DROPPED:
            music = home / "Musiikki"
            music.mkdir()
            dropped = [str(music / DROPPED[args.case])]
            if args.case == "dropped_song":
                # The dropped song is the only one there is.
                shutil.move(prefix / "share" / "kakkademo" / "kakka.gdm", dropped[0])
            else:
                pathlib.Path(dropped[0]).write_text("Ostoslista: glögi, piparit, kinkku.\n")
        env = dict(os.environ, DISPLAY=server.display, SDL_AUDIODRIVER="disk",
                   SDL_DISKAUDIOFILE=str(scratch / "sound.raw"), HOME=str(home),
                   PATH=str(prefix / "bin") + os.pathsep + os.environ.get("PATH", ""))
        for name in ["WAYLAND_DISPLAY", "SDL_VIDEODRIVER"]:
            env.pop(name, None)
        if args.case == "nosound":
            env["SDL_AUDIODRIVER"] = "no_such_audio_driver"
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        command = expand_field_codes(desktop_command(prefix), dropped)
        command[0] = shutil.which(command[0], path=env["PATH"]) or command[0]
        with open(scratch / "output.txt", "wb") as output:
            process = started.enter_context(ending(subprocess.Popen(
                command, cwd=home, env=env, stdin=subprocess.DEVNULL, stdout=output,
                stderr=subprocess.STDOUT, start_new_session=True)))
        window = window_id(server.display, 20)
        if window is None:
            fail("no window opened; the program %s, its output:\n%s" % (
                "still runs" if process.poll() is None else "ended with %d" % process.returncode,
                (scratch / "output.txt").read_text(errors="replace")))

        def wait_for_screen(check, seconds, what):
            deadline = time.monotonic() + seconds
            lines = None
            while time.monotonic() < deadline and process.poll() is None:
                shot = window_pixels(server.display, window)
                lines = read_screen(shot, glyphs) if shot else None
                if lines is not None and check(lines):
                    return lines
                time.sleep(0.05)
            fail("%s is not on the text screen; it shows:\n%s\noutput:\n%s" %
                 (what, "\n".join(lines or ["(no text screen)"]),
                  (scratch / "output.txt").read_text(errors="replace")))

        wait_for_screen(lambda lines: lines[:len(MENU)] == MENU, 20, "the menu")
        print("the menu is on the text screen")
        wanted_exit = 0
        if args.case == "menu_term":
            os.kill(process.pid, signal.SIGTERM)
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                fail("kill at the menu did not end the program")
            wanted_exit = 128 + signal.SIGTERM
        else:
            send_key(server.display, window, "5")

        if args.case == "menu_term":
            print("kill at the menu ended the program")
        elif args.case in FAILURE_ENDS:
            way_out, wanted_exit = FAILURE_ENDS[args.case]
            message = FAILURE_MESSAGES.get(args.case, "MSE disk read failure")
            lines = wait_for_screen(
                lambda lines: lines[len(MENU):len(MENU) + 2] == ["", message],
                20, "the failure message %r" % message)
            amiss = message_stays(process, server.display, window, glyphs, lines,
                                  time.monotonic())
            if amiss:
                fail(amiss)
            if way_out == "key":
                send_key(server.display, window, "space", "keydown")
            elif way_out == "close":
                close_window(server.display, window)
            else:
                os.kill(process.pid, signal.SIGTERM)
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                fail("the %s did not end the program" % way_out)
            print("the message stayed until the %s" % way_out)
        else:
            if args.case == "nosound":
                wait_for_screen(lambda lines: lines[len(MENU)] == NO_SOUND, 20, "the line without sound")
                print("the text screen says: " + NO_SOUND)
            text_colours = text_mode_colours()
            show_seen = text_after = False
            deadline = time.monotonic() + 60
            while process.poll() is None and time.monotonic() < deadline:
                shot = window_pixels(server.display, window)
                if shot is None:
                    continue
                colours = set(shot[0])
                if not colours <= text_colours:
                    show_seen = True
                elif show_seen and read_screen(shot, glyphs) == [""] * ROWS:
                    text_after = True
            try:
                process.wait(max(1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                fail("the show did not end within 60 s")
            if not show_seen:
                fail("the window never showed the show")
            if not text_after:
                fail("the cleared text screen did not come back after the show")
            print("the show played, then the text screen came back")
        said = (scratch / "output.txt").read_text(errors="replace")
        if args.case == "nosound" and "no sound: the audio device cannot be opened" not in said:
            fail("the output does not say that the show is silent:\n" + said)
        if process.returncode != wanted_exit:
            fail("exit code %d, not %d\noutput:\n%s" % (process.returncode, wanted_exit,
                                                (scratch / "output.txt").read_text(errors="replace")))
        print("PASS")
        return 0
    finally:
        started.close()
        server.stop()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
