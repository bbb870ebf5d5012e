#!/usr/bin/env python3
"""The look of a VGA monitor (--crt) where the viewer sees it: the window's pixels under a
private Xvfb and the decoded frames of the .mp4, each against the sharp picture of the
same moment.

  window   at 1600 x 1200, by the window's own pixels and by an OpenGL renderer's
           texture: the rows between VGA lines darker than the rows on them, every 3
           output pixels, on the menu's text screen and in the show; the menu's mean
           brightness within 10 % of the sharp menu's
  small    at 640 x 480 (under 3 pixels a VGA line) the sharp picture, exactly the text
           screen's colours, and standard error says why
  video    the .mp4 with --crt, decoded: the same row pattern, each frame's mean
           brightness within 10 % of the sharp .mp4's frame at that time; with --gentle
           as well, the same against the gentle .mp4
  capture  --capture with --crt writes the same files as without
  page     the web page with ?crt=1 in Chromium: the show's picture at 1600 x 1200 with
           the same row pattern, the menu's mean brightness within 10 % of the sharp
           menu's once the checkbox is unticked; in a small window the sharp picture and
           the line that says so

Exit code 77 (a skip) only when Xvfb cannot start for a case that needs a window.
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
from run_window_show import (SKIP, Xvfb, controlling_terminal, fail, text_mode_colours,  # noqa: E402
                             window_id, window_pixels)

# How much darker, on the mean, the rows beside the gaps must be than the rows on the
# lines for the pattern to count as there; the sharp picture has no such difference.
LEAST_CONTRAST = 1.04
BRIGHTNESS_TOLERANCE = 0.10


def row_means(pixels, width, height):
    """The mean of R + G + B over each row of 0xRRGGBB pixels."""
    data = pixels.tobytes()  # the fourth byte of each pixel is 0
    return [sum(data[y * width * 4:(y + 1) * width * 4]) / width for y in range(height)]


def line_pattern(rows):
    """The mean of the rows on VGA lines over the mean of the rows beside the gaps (at 3
    output rows a line: the middle row of each three, the outer ones), over the picture
    and in each band of 60 lines that has something on it: (whole, least of the bands)."""
    def contrast(lines):
        middle = sum(line[1] for line in lines)
        edges = sum(line[0] + line[2] for line in lines) / 2
        return middle / max(edges, 1e-9)
    lines = [rows[y:y + 3] for y in range(0, len(rows) - 2, 3)]
    bands = [lines[i:i + 60] for i in range(0, len(lines), 60)]
    # A band counts where it holds at least half the picture's mean light.
    mean = sum(line[1] for line in lines) / len(lines)
    lit = [band for band in bands if sum(line[1] for line in band) / len(band) > mean / 2]
    return contrast(lines), min((contrast(band) for band in lit), default=0.0)


def check_pattern(rows, where):
    whole, least = line_pattern(rows)
    if whole < LEAST_CONTRAST or least < LEAST_CONTRAST:
        fail("%s: no line pattern every 3 rows (%.3f over the picture, %.3f in a band)" %
             (where, whole, least))
    print("%s: lines %.3f times the gaps, at least %.3f in each band of 60 lines" %
          (where, whole, least))


def check_brightness(crt, sharp, where):
    if sharp <= 0 or abs(crt / sharp - 1) > BRIGHTNESS_TOLERANCE:
        fail("%s: mean brightness %.2f against %.2f sharp" % (where, crt, sharp))
    print("%s: mean brightness %.2f, sharp %.2f (%+.1f %%)" %
          (where, crt, sharp, 100 * (crt / sharp - 1)))


class Runs:
    def __init__(self, args):
        self.args = args
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="kakkademo-crt-"))

    def directory(self, name):
        run_dir = self.root / name
        run_dir.mkdir()
        for driver in pathlib.Path(self.args.drivers).glob("*.MSE"):
            shutil.copy(driver, run_dir)
        shutil.copy(self.args.song, run_dir / "kakka.gdm")
        return run_dir

    def environment(self, extra=None):
        env = dict(os.environ, SDL_AUDIODRIVER="dummy")
        for name in ["WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_RENDER_DRIVER"]:
            env.pop(name, None)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        env.update(extra or {})
        return env

    def run(self, arguments, run_dir, seconds):
        try:
            return subprocess.run([os.path.abspath(self.args.program)] + arguments, cwd=run_dir,
                                  env=self.environment(), stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=seconds)
        except subprocess.TimeoutExpired:
            fail("%r did not end within %d s" % (arguments, seconds))


@contextlib.contextmanager
def window_program(runs, name, arguments, env):
    """The program at its menu in a window, on a terminal of its own."""
    run_dir = runs.directory(name)
    terminal = Terminal()
    errors = run_dir / "stderr.txt"
    with open(errors, "wb") as said:
        process = subprocess.Popen([os.path.abspath(runs.args.program)] + arguments,
                                   stdin=terminal.slave, stdout=terminal.slave, stderr=said,
                                   cwd=run_dir, env=env, preexec_fn=controlling_terminal)
    with ending(process):
        if not terminal.wait_for(r"5 \.\.\. SB 16", 20):
            fail("%s: no menu:\n%s" % (name, terminal.text()))
        yield process, terminal, errors


def menu_shot(display, window, name):
    """The menu's text screen once it is drawn, as pixels and size: its lines of text on
    more than a tenth of the window's rows (about 180 of 1200 rows; a window shot in the
    middle of its first frames on a busy machine may show only a few of them)."""
    def drawn():
        shot = window_pixels(display, window)
        if shot is None:
            return None
        pixels, width, height = shot
        lit = sum(1 for mean in row_means(pixels, width, height) if mean > 0)
        return shot if lit > height // 10 else None
    shot = wait_until(drawn, 20, interval=0.1)
    if shot is None:
        fail("%s: the window shows no menu" % name)
    return shot


def case_window(runs):
    server = Xvfb(screen=(1920, 1300))
    if not server.start():
        print("SKIP: Xvfb cannot start here")
        return SKIP
    try:
        for renderer in ["", "opengl"]:
            label = renderer or "window's own pixels"
            env = runs.environment({"DISPLAY": server.display, "SDL_RENDER_DRIVER": renderer}
                                   if renderer else {"DISPLAY": server.display})
            menus = {}
            for crt in (False, True):
                name = "window-%s-%s" % (renderer or "direct", "crt" if crt else "sharp")
                with window_program(runs, name, ["--crt"] if crt else [], env) as (
                        process, terminal, errors):
                    window = window_id(server.display, 20)
                    if window is None:
                        fail("%s: no window" % name)
                    pixels, width, height = menu_shot(server.display, window, name)
                    if (width, height) != (1600, 1200):
                        fail("%s: the window is %d x %d, not 1600 x 1200" % (name, width, height))
                    menus[crt] = pixels
                    if not crt:
                        continue
                    check_pattern(row_means(pixels, width, height), "%s, menu" % label)
                    os.write(terminal.master, b"5")
                    if not terminal.wait_for(r"samplerate: \d+", 20):
                        fail("%s: no status lines after the key" % name)

                    def in_show():
                        shot = window_pixels(server.display, window)
                        if shot is None or set(shot[0]) <= text_mode_colours():
                            return None
                        rows = row_means(shot[0], width, height)
                        # A scene with something on most lines, not a black moment.
                        return rows if sum(1 for r in rows if r > 30) > height // 2 else None
                    rows = wait_until(in_show, 30, interval=0.2)
                    if rows is None:
                        fail("%s: the show's pictures never filled the window" % name)
                    check_pattern(rows, "%s, show" % label)
                    said = errors.read_bytes().decode("utf-8", "replace")
                    if "shown sharp" in said:
                        fail("%s: fell back at 1600 x 1200:\n%s" % (name, said))
            mean = {crt: sum(pixels.tobytes()) / len(pixels) / 3 for crt, pixels in menus.items()}
            check_brightness(mean[True], mean[False], "%s, menu" % label)
    finally:
        server.stop()
    return 0


def case_small(runs):
    server = Xvfb(screen=(800, 600))
    if not server.start():
        print("SKIP: Xvfb cannot start here")
        return SKIP
    try:
        env = runs.environment({"DISPLAY": server.display})
        with window_program(runs, "small", ["--crt"], env) as (process, terminal, errors):
            window = window_id(server.display, 20)
            if window is None:
                fail("small: no window")
            pixels, width, height = menu_shot(server.display, window, "small")
            if (width, height) != (640, 480):
                fail("small: the window is %d x %d, not 640 x 480" % (width, height))
            stray = set(pixels) - text_mode_colours()
            if stray:
                fail("small: colours of no text screen, the pattern drawn: %s" %
                     ["%06x" % c for c in sorted(stray)[:8]])
            said = wait_until(lambda: "shown sharp" in errors.read_text(errors="replace") and
                              errors.read_text(errors="replace"), 10)
            if not said:
                fail("small: standard error does not say the look is off:\n" +
                     errors.read_text(errors="replace"))
            print("small: the sharp picture; said: %s" % said.strip())
    finally:
        server.stop()
    return 0


def decoded_frames(video, seconds):
    """The video's frames at these times as RGB bytes of 1600 x 1200."""
    frames = []
    for at in seconds:
        out = subprocess.run(["ffmpeg", "-v", "error", "-ss", "%.2f" % at, "-i", str(video),
                              "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                             capture_output=True, timeout=60)
        if out.returncode != 0 or len(out.stdout) != 1600 * 1200 * 3:
            fail("%s at %.2f s could not be decoded: %s" % (video, at, out.stderr.decode()))
        frames.append(out.stdout)
    return frames


def case_video(runs):
    run_dir = runs.directory("video")
    made = [("sharp.mp4", []), ("crt.mp4", ["--crt"]), ("gentle.mp4", ["--gentle"]),
            ("gentle-crt.mp4", ["--gentle", "--crt"])]
    for name, extra in made:
        result = runs.run(["--video", name, "--card", "5"] + extra, run_dir, 240)
        if result.returncode != 0:
            fail("--video %s %s: exit code %d\n%s" % (name, extra, result.returncode,
                                                       result.stderr.decode()))
    # With --gentle too, the look goes over the gentle picture: against that one.
    times = [1.0, 2.5, 4.0]
    for sharp_name, crt_name in [("sharp.mp4", "crt.mp4"), ("gentle.mp4", "gentle-crt.mp4")]:
        for at, sharp, crt in zip(times, decoded_frames(run_dir / sharp_name, times),
                                  decoded_frames(run_dir / crt_name, times)):
            width = 1600 * 3
            rows = [sum(crt[y * width:(y + 1) * width]) / 1600 for y in range(1200)]
            where = "%s at %.1f s" % (crt_name, at)
            check_pattern(rows, where)
            check_brightness(sum(crt) / len(crt), sum(sharp) / len(sharp), where)
    return 0


def case_capture(runs):
    outputs = []
    for name, extra in [("plain", []), ("crt", ["--crt"])]:
        run_dir = runs.directory("capture-" + name)
        result = runs.run(["--capture", "out", "--card", "5"] + extra, run_dir, 240)
        if result.returncode != 0:
            fail("--capture %s: exit code %d\n%s" % (extra, result.returncode,
                                                    result.stderr.decode()))
        out = run_dir / "out"
        outputs.append({str(p.relative_to(out)): p.read_bytes()
                        for p in sorted(out.rglob("*")) if p.is_file()})
    if outputs[0] != outputs[1]:
        differ = [k for k in outputs[0] if outputs[0][k] != outputs[1].get(k)]
        fail("--crt changed the capture: %s" % differ[:5])
    print("capture: %d files, the same with --crt" % len(outputs[0]))
    return 0


def page_shot(page, expression):
    """The element's pixels on the page (as R + G + B bytes, row by row) and its size."""
    box = page.evaluate("(() => { const r = %s.getBoundingClientRect(); "
                        "return [r.left, r.top, r.width, r.height]; })()" % expression)
    left, top, width, height = (round(v) for v in box)
    png = page.screenshot_rgba(clip={"x": left, "y": top, "width": width, "height": height})
    out = subprocess.run(["ffmpeg", "-v", "error", "-f", "png_pipe", "-i", "-", "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], input=png, capture_output=True, timeout=60)
    if out.returncode != 0 or len(out.stdout) != width * height * 3:
        fail("the page's screenshot could not be decoded: %s" % out.stderr.decode())
    return out.stdout, width, height


def rgb_row_means(data, width, height):
    return [sum(data[y * width * 3:(y + 1) * width * 3]) / width for y in range(height)]


def case_page(runs):
    import browser
    site = pathlib.Path(runs.args.site)
    mask = "document.querySelector('canvas.crt.mask')"
    try:
        chromium = browser.Chromium(window_size=(1900, 1216))
        chromium.__enter__()
    except FileNotFoundError as missing:
        print("SKIP: %s" % missing)
        return SKIP
    try:
        with browser.SiteServer([site]) as server:
            # A viewport whose picture area is 1600 x 1200 (8 pixels of padding around it,
            # the controls' column beside it).
            page = chromium.open(server.url("index.html?crt=1"), width=1900, height=1216)
            page.wait_for("window.kakkademo && kakkademo.state === 'menu'", timeout=60)
            page.wait_for("%s.hidden === false" % mask, timeout=10)
            crt_menu, width, height = page_shot(page, "document.getElementById('canvas')")
            if (width, height) != (1600, 1200):
                fail("page: the picture is %d x %d, not 1600 x 1200" % (width, height))
            check_pattern(rgb_row_means(crt_menu, width, height), "page, menu")
            page.evaluate("document.getElementById('crt').click()")
            page.wait_for("%s.hidden === true" % mask, timeout=10)
            if "crt=1" in page.evaluate("location.search"):
                fail("the address keeps ?crt=1 once the checkbox is unticked")
            sharp_menu, _, _ = page_shot(page, "document.getElementById('canvas')")
            check_brightness(sum(crt_menu) / len(crt_menu), sum(sharp_menu) / len(sharp_menu),
                             "page, menu")
            page.evaluate("document.getElementById('crt').click()")
            page.press_key("5")
            page.wait_for("kakkademo.state === 'show' && kakkademo.scene >= 1", timeout=30)
            page.wait_for("%s.hidden === false && %s.width === 1600 && %s.height === 1200" %
                          (mask, mask, mask), timeout=10)

            def in_show():
                data, w, h = page_shot(page, "document.getElementById('canvas')")
                rows = rgb_row_means(data, w, h)
                return rows if sum(1 for r in rows if r > 30) > h // 2 else None
            rows = wait_until(in_show, 30, interval=0.3)
            if rows is None:
                fail("page: the show's pictures never filled the canvas")
            check_pattern(rows, "page at 1600 x 1200, show")
            page.close()
            small = chromium.open(server.url("index.html?crt=1"), width=800, height=600)
            small.wait_for("window.kakkademo && kakkademo.state === 'menu'", timeout=60)
            said = small.wait_for("document.getElementById('crt-note').textContent", timeout=10)
            if "shown sharp" not in said or not small.evaluate("%s.hidden" % mask):
                fail("page in a small window: the look is drawn or not said off (%r)" % said)
            print("page in a small window: %s" % said)
    finally:
        chromium.__exit__(None, None, None)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["window", "small", "video", "capture", "page"])
    parser.add_argument("--program")
    parser.add_argument("--drivers", help="directory with the *.MSE files")
    parser.add_argument("--song", help="the short song to play as kakka.gdm")
    parser.add_argument("--site", help="the built web site (the page case)")
    args = parser.parse_args()
    runs = Runs(args)
    try:
        code = globals()["case_" + args.case](runs)
    finally:
        shutil.rmtree(runs.root, ignore_errors=True)
    if code == 0:
        print("PASS")
    return code


if __name__ == "__main__":
    sys.exit(main())
