#!/usr/bin/env python3
"""The viewer's controls of the window, used as a viewer uses them: the built program under
a private Xvfb, its menu answered on a pseudo-terminal, its sound through SDL's disk audio
driver, the keys typed with xdotool.

  pause       Space during the show: the window's title says so, two pictures 2 s apart
              are the same and the audio device is handed silence; Space again goes on,
              and the show plays to its end with exit code 0. Its sound is a run's without
              the pause, sample for sample, once the silence and the two fades of 5 ms
              around it are left out: the song went on from the sample it stood at.
  screenshot  F12 at the menu saves the text screen (720 x 400 in the 16 text colours);
              during the show, paused, F12 saves the picture on the screen as
              kakkademo-SCENE-FRAME.png in the user's pictures folder (xdg-user-dir's),
              byte for byte the capture's frames/FRAME.png of the same song and card, says
              where on standard error and on the title; a second F12 does not overwrite it.

Exit code 77 (a skip) only when Xvfb cannot start at all.
"""

import argparse
import array
import contextlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from capture_hashes import decoded_picture  # noqa: E402
from processes import ending, wait_until  # noqa: E402
from pseudo_terminal import Terminal  # noqa: E402
from run_window_show import (SKIP, Xvfb, controlling_terminal, text_mode_colours,  # noqa: E402
                             window_id, window_pixels)

MENU_KEY = b"5"  # SB 16
FADE_FRAMES = 240  # 5 ms at the disk driver's 48 kHz


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def x_env(display):
    return dict(os.environ, DISPLAY=display)


def press(display, window, key):
    subprocess.run(["xdotool", "key", "--window", str(window), key], env=x_env(display),
                   check=True, timeout=10)


def title(display, window):
    found = subprocess.run(["xdotool", "getwindowname", str(window)], env=x_env(display),
                           capture_output=True, text=True, timeout=10)
    return found.stdout.strip()


def wait_for_title(display, window, pattern, seconds):
    return wait_until(lambda: re.fullmatch(pattern, title(display, window)), seconds,
                      interval=0.05)


class Run:
    """The program in a scratch directory with a home of its own, its menu answered."""

    def __init__(self, args, server, stack, song):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="kakkademo-controls-"))
        stack.callback(shutil.rmtree, self.dir, ignore_errors=True)
        for driver in pathlib.Path(args.drivers).glob("*.MSE"):
            shutil.copy(driver, self.dir)
        shutil.copy(song, self.dir / "kakka.gdm")
        home = self.dir / "home"
        (home / ".config").mkdir(parents=True)
        self.pictures = home / "Kuvat"
        # As a Finnish desktop names its pictures folder; the program makes it if missing.
        (home / ".config" / "user-dirs.dirs").write_text('XDG_PICTURES_DIR="$HOME/Kuvat"\n')
        self.sound_file = self.dir / "sound.raw"
        env = dict(os.environ, DISPLAY=server.display, SDL_AUDIODRIVER="disk",
                   SDL_DISKAUDIOFILE=str(self.sound_file), HOME=str(home),
                   XDG_CONFIG_HOME=str(home / ".config"))
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("SDL_VIDEODRIVER", None)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        self.terminal = Terminal()
        self.process = subprocess.Popen(
            [os.path.abspath(args.program)], stdin=self.terminal.slave,
            stdout=self.terminal.slave, stderr=open(self.dir / "stderr.txt", "wb"),
            cwd=self.dir, env=env, preexec_fn=controlling_terminal)
        stack.enter_context(ending(self.process))
        if not self.terminal.wait_for(r"5 \.\.\. SB 16", 20):
            fail("no menu in the terminal:\n" + self.terminal.text())
        self.window = window_id(server.display, 20)
        if self.window is None:
            fail("no window opened")

    def answer_menu(self):
        os.write(self.terminal.master, MENU_KEY)
        if not self.terminal.wait_for(r"samplerate: \d+", 20):
            fail("no status lines after the key:\n" + self.terminal.text())

    def errors(self):
        return (self.dir / "stderr.txt").read_bytes().decode("utf-8", "replace")

    def finish(self, seconds):
        try:
            self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            fail("the show did not end within %d s" % seconds)
        if self.process.returncode != 0:
            fail("exit code %d\nstderr:\n%s" % (self.process.returncode, self.errors()))

    def sound(self):
        samples = array.array("f")
        data = self.sound_file.read_bytes() if self.sound_file.exists() else b""
        samples.frombytes(data[:len(data) // 8 * 8])
        if sys.byteorder == "big":
            samples.byteswap()
        return samples


def wait_for_show(display, window, seconds):
    """Until the window shows the graphics mode; its pixels then."""
    text = text_mode_colours()

    def graphics():
        shot = window_pixels(display, window)
        return shot if shot is not None and not set(shot[0]) <= text else None
    shot = wait_until(graphics, seconds, interval=0.02)
    if shot is None:
        fail("the show did not appear in the window")
    return shot


def from_first_sound(samples):
    """The sound from its first frame that is not silence: the audio thread may hand the
    device a buffer of silence before the song's first, or not, as the threads meet."""
    first = next((i for i, v in enumerate(samples) if v != 0.0), len(samples)) // 2
    return samples[2 * first:]


def longest_silence(samples):
    """The longest run of frames that are exactly 0 in both channels: (first, end)."""
    best = (0, 0)
    start = None
    frames = len(samples) // 2
    for f in range(frames + 1):
        silent = f < frames and samples[2 * f] == 0.0 and samples[2 * f + 1] == 0.0
        if silent and start is None:
            start = f
        elif not silent and start is not None:
            if f - start > best[1] - best[0]:
                best = (start, f)
            start = None
    return best


def check_same_song(paused, whole, silence):
    """The paused run's sound is the whole run's with the silence put in, faded out and in
    over 5 ms around it, and nothing else changed."""
    first, end = silence
    before = first - FADE_FRAMES
    if end - first < 48000 or before <= 0:
        fail("no pause of a second in the sound: silence from frame %d to %d" % (first, end))
    if paused[:2 * before] != whole[:2 * before]:
        differs = next(i for i in range(2 * before) if paused[i] != whole[i]) // 2
        fail("the sound before the pause (silent from frame %d to %d) differs from a run "
             "without it from frame %d on (%r against %r)" %
             (first, end, differs, paused[2 * differs:2 * differs + 4].tolist(),
              whole[2 * differs:2 * differs + 4].tolist()))
    # The song goes on from where it stood: the fade-out's last frame, at gain 0, is the
    # silence's first, and the song's next frame comes after the silence.
    after = end + FADE_FRAMES
    resumed = first + 1 + FADE_FRAMES
    # Either run's last 0.1 s is its own: the show's end fades the sound out where it is.
    length = min(len(paused) // 2 - after, len(whole) // 2 - resumed) - 4800
    if length < 48000:
        fail("less than a second of sound after the pause (%d frames)" % length)
    if paused[2 * after:2 * (after + length)] != whole[2 * resumed:2 * (resumed + length)]:
        fail("the sound after the pause is not the song from the sample it stood at")
    for f in range(before, first):
        for c in (0, 1):
            if abs(paused[2 * f + c]) > abs(whole[2 * f + c]) + 1e-7:
                fail("the fade-out is louder than the song at frame %d" % f)
    print("the same song around a pause of %.2f s: %.1f s before it, %.1f s after it" %
          ((end - first) / 48000, before / 48000, length / 48000))


def run_pause(args, server):
    with contextlib.ExitStack() as stack:
        whole = Run(args, server, stack, args.song)
        whole.answer_menu()
        whole.finish(60)
        whole_sound = from_first_sound(whole.sound())

        run = Run(args, server, stack, args.song)
        # At the menu Space is a key like any other: nothing pauses.
        press(server.display, run.window, "space")
        time.sleep(0.3)
        if title(server.display, run.window) != "kakkademo":
            fail("Space at the menu changed the title to %r" % title(server.display, run.window))
        run.answer_menu()
        wait_for_show(server.display, run.window, 20)
        time.sleep(1.5)  # into the second scene, which waits for the song
        press(server.display, run.window, "space")
        if not wait_for_title(server.display, run.window, r"kakkademo \(paused\)", 5):
            fail("Space did not pause: the title is %r" % title(server.display, run.window))
        time.sleep(0.2)  # the picture of the moment presented, the fade out
        sound_at_pause = run.sound_file.stat().st_size
        first = window_pixels(server.display, run.window)
        time.sleep(2)
        second = window_pixels(server.display, run.window)
        sound_after = run.sound_file.stat().st_size
        if first is None or second is None or first[0] != second[0]:
            fail("the picture moved while paused")
        handed = run.sound()[sound_at_pause // 4:sound_after // 4]
        if len(handed) < 2 * 48000:
            fail("the audio device was handed %d frames in 2 s of pause" % (len(handed) // 2))
        if any(v != 0.0 for v in handed):
            fail("the audio device was handed sound while paused")
        press(server.display, run.window, "space")
        if not wait_for_title(server.display, run.window, r"kakkademo", 5):
            fail("Space did not resume: the title is %r" % title(server.display, run.window))
        moved = wait_until(lambda: (lambda shot: shot is not None and shot[0] != second[0])(
            window_pixels(server.display, run.window)), 5, interval=0.05)
        if not moved:
            fail("the picture stood still after the show was resumed")
        run.finish(60)
        paused_sound = from_first_sound(run.sound())
        check_same_song(paused_sound, whole_sound, longest_silence(paused_sound))
    print("PASS")
    return 0


def run_screenshot(args, server):
    with contextlib.ExitStack() as stack:
        capture = pathlib.Path(tempfile.mkdtemp(prefix="kakkademo-controls-capture-"))
        stack.callback(shutil.rmtree, capture, ignore_errors=True)
        captured = subprocess.run(
            [os.path.abspath(args.program), "--capture", str(capture / "out"), "--card",
             MENU_KEY.decode(), args.song], cwd=args.drivers, capture_output=True, timeout=120)
        if captured.returncode != 0:
            fail("the capture failed: %s" % captured.stderr.decode("utf-8", "replace"))

        run = Run(args, server, stack, args.song)
        press(server.display, run.window, "F12")
        menu_shot = run.pictures / "kakkademo-text-0.png"
        if not wait_until(menu_shot.exists, 10, interval=0.05):
            fail("F12 at the menu saved nothing in the pictures folder: %s\n%s" %
                 (sorted(p.name for p in run.dir.rglob("*.png")), run.errors()))
        picture = decoded_picture(menu_shot)
        width, height = int.from_bytes(picture[:4], "big"), int.from_bytes(picture[4:8], "big")
        palette = picture[8:8 + 48]
        colours = {(palette[3 * i] << 16) | (palette[3 * i + 1] << 8) | palette[3 * i + 2]
                   for i in range(16)}
        if (width, height) != (720, 400) or colours != text_mode_colours():
            fail("the menu's screenshot is %d x %d in other colours than the text screen's" %
                 (width, height))
        run.answer_menu()
        wait_for_show(server.display, run.window, 20)
        time.sleep(1.0)
        press(server.display, run.window, "space")
        if not wait_for_title(server.display, run.window, r"kakkademo \(paused\)", 5):
            fail("Space did not pause")
        press(server.display, run.window, "F12")
        saved = wait_for_title(server.display, run.window,
                               r"kakkademo \(paused\): saved kakkademo-\d-\d+\.png", 10)
        if not saved:
            fail("the title did not tell the screenshot: %r" % title(server.display, run.window))
        name = re.search(r"kakkademo-(\d)-(\d+)\.png", saved.group(0))
        shot = run.pictures / name.group(0)
        frame = int(name.group(2))
        reference = capture / "out" / "frames" / ("%06d.png" % frame)
        if not reference.exists() or shot.read_bytes() != reference.read_bytes():
            fail("%s is not the capture's frame %d" % (shot.name, frame))
        press(server.display, run.window, "F12")
        again = run.pictures / name.group(0).replace(".png", "-2.png")
        if not wait_until(again.exists, 10, interval=0.05):
            fail("a second F12 did not save %s" % again.name)
        if shot.read_bytes() != reference.read_bytes():
            fail("the second screenshot changed the first")
        press(server.display, run.window, "space")
        if not wait_for_title(server.display, run.window, r"kakkademo", 10):
            fail("the title kept its lines: %r" % title(server.display, run.window))
        run.finish(60)
        said = run.errors()
        for path in (menu_shot, shot, again):
            if "kakkademo: screenshot saved as %s\n" % path not in said:
                fail("standard error did not say where %s went:\n%s" % (path.name, said))
        print("%s is frame %d of the capture; the menu's and a second one saved beside it" %
              (shot.name, frame))
    print("PASS")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["pause", "screenshot"])
    parser.add_argument("--program", required=True)
    parser.add_argument("--drivers", required=True, help="directory with the *.MSE files")
    parser.add_argument("--song", required=True, help="the short song to play as kakka.gdm")
    args = parser.parse_args()
    server = Xvfb()
    if not server.start():
        print("SKIP: Xvfb cannot start here")
        return SKIP
    try:
        return run_pause(args, server) if args.case == "pause" else run_screenshot(args, server)
    finally:
        server.stop()


if __name__ == "__main__":
    sys.exit(main())
