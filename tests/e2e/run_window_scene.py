#!/usr/bin/env python3
"""The window's show started at a scene, and looped, as a user runs them.

The built program runs from a fresh directory (the driver files and the real song) under
a private Xvfb, with SDL's disk audio driver writing the sound to a file, its menu
answered with a key on a pseudo-terminal, with the clean sound (the device then takes the
card's own samples, which the disk driver writes as they are).

  scene  --scene 7: the window shows the scene within a second of the key, the show ends
         by itself with exit code 0, and the sound the device was given is the headless
         capture's from scene 7 (`--capture --scene 7`), sample for sample, up to the
         fade of its last moment.
  loop   --scene 7 --loop: after the end the text screen is back, the status lines of a
         second run follow without another key, and the window shows the scene again;
         closing the window then ends the program with exit code 0.

Exit code 77 (a skip) only when Xvfb cannot start at all.
"""

import argparse
import contextlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from processes import ending, wait_until  # noqa: E402
from pseudo_terminal import Terminal  # noqa: E402
from run_window_show import (SKIP, Xvfb, close_window, controlling_terminal, fail,  # noqa: E402
                             screenshot, text_mode_colours, window_id)

SCENE = "7"
FRAME_BYTES = 4  # SB 16: 16-bit stereo


def shows_picture(display, window, seconds):
    """Whether the window shows a graphics-mode picture within `seconds`."""
    text = text_mode_colours()

    def picture():
        shot = screenshot(display, window)
        return shot is not None and not shot[0] <= text
    return wait_until(picture, seconds, interval=0.02)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["scene", "loop"])
    parser.add_argument("--program", required=True)
    parser.add_argument("--run-dir", required=True, help="the build's run directory")
    parser.add_argument("--sanitized", action="store_true",
                        help="a sanitizer build, several times slower: the scene's time is not held to")
    args = parser.parse_args()
    server = Xvfb()
    if not server.start():
        print("SKIP: Xvfb cannot start here")
        return SKIP
    work = pathlib.Path(tempfile.mkdtemp(prefix="kakkademo-e2e-"))
    running = contextlib.ExitStack()
    try:
        for item in pathlib.Path(args.run_dir).iterdir():
            if item.suffix.upper() == ".MSE" or item.name == "kakka.gdm":
                shutil.copy(item, work / item.name)
        program = os.path.abspath(args.program)
        sound_file = work / "sound.raw"
        env = dict(os.environ, DISPLAY=server.display, SDL_AUDIODRIVER="disk",
                   SDL_DISKAUDIOFILE=str(sound_file))
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("SDL_VIDEODRIVER", None)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        options = ["--scene", SCENE, "--clean-sound"] + (["--loop"] if args.case == "loop" else [])
        terminal = Terminal()
        process = subprocess.Popen([program] + options, stdin=terminal.slave, stdout=terminal.slave,
                                   stderr=subprocess.PIPE, cwd=work, env=env,
                                   preexec_fn=controlling_terminal)
        running.enter_context(ending(process))
        if not terminal.wait_for(r"5 \.\.\. SB 16", 20):
            fail("no menu in the terminal:\n" + terminal.text())
        window = window_id(server.display, 20)
        if window is None:
            fail("no window opened")
        os.write(terminal.master, b"5")
        key_time = time.monotonic()
        if not shows_picture(server.display, window, 10):
            fail("the window showed no picture of the scene")
        shown_after = time.monotonic() - key_time
        # The screenshot itself takes a moment: a second and a little for it. A sanitizer
        # build runs the unseen scenes several times slower.
        if shown_after > (8 if args.sanitized else 1.3):
            fail("scene %s came %.2f s after the key" % (SCENE, shown_after))
        print("scene %s on the window %.2f s after the key" % (SCENE, shown_after))

        if args.case == "loop":
            # The closing scene lasts about nine seconds; then the program runs again.
            if not wait_until(lambda: terminal.text().count("samplerate:") >= 2, 30):
                fail("no second run after the end:\n" + terminal.text())
            if not shows_picture(server.display, window, 10):
                fail("the second run showed no picture")
            if process.poll() is not None:
                fail("the program ended (exit code %d) instead of looping" % process.returncode)
            close_window(server.display, window)
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                fail("the loop went on for 10 s after the window was closed")
            if process.returncode != 0:
                fail("exit code %d after the window was closed" % process.returncode)
            print("PASS")
            return 0

        try:
            process.wait(40)
        except subprocess.TimeoutExpired:
            fail("the show from scene %s did not end within 40 s" % SCENE)
        errors = process.stderr.read().decode("utf-8", "replace")
        if process.returncode != 0:
            fail("exit code %d\nstderr:\n%s" % (process.returncode, errors))
        subprocess.run([program, "--capture", "capture", "--card", "5", "--scene", SCENE], cwd=work,
                       check=True, stdout=subprocess.DEVNULL, env=env, timeout=300)
        captured = (work / "capture" / "audio.wav").read_bytes()[44:]
        played = sound_file.read_bytes()
        # The last moment of the window's sound is its fade, and it may end a buffer on
        # either side of the capture's: half a second is left out.
        compared = min(len(captured), len(played)) - 22050 * FRAME_BYTES
        if compared < 8 * 44100 * FRAME_BYTES:
            fail("only %d bytes of sound to compare" % compared)
        if played[:compared] != captured[:compared]:
            first = next(i for i in range(0, compared, FRAME_BYTES)
                         if played[i:i + FRAME_BYTES] != captured[i:i + FRAME_BYTES])
            fail("the window's sound differs from the capture's at sample %d of %d"
                 % (first // FRAME_BYTES, compared // FRAME_BYTES))
        print("the window's sound is the capture's from scene %s, %.1f s of it sample for sample"
              % (SCENE, compared / FRAME_BYTES / 44100))
        print("PASS")
        return 0
    finally:
        running.close()
        server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
