#!/usr/bin/env python3
"""The page's pause and screenshot in headless Chromium, used as a viewer uses them.

Card 5 by its key; in the second scene the Pause button pauses the show: the canvas and
the frame stand still for 2 s and nothing more reaches the speakers; the Screenshot button
then downloads kakkademo-SCENE-FRAME.png, the same file, byte for byte, as the native
capture's frames/FRAME.png of the same song and card (the window's F12 writes that file
too); Space goes on, and the next two scenes begin within 50 ms of their orders on the
audio clock, as in a show without a pause; a tap on the picture pauses it again and another goes on. At the menu
Space is no pause (the state stays "menu", the Pause button hidden).
"""

import argparse
import hashlib
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import browser  # noqa: E402
from capture_hashes import decoded_picture  # noqa: E402
from processes import wait_until  # noqa: E402
from run_web_show import DRIVERS, SOUND_TAP, TAP_SOUNDS, check_in_time  # noqa: E402

CANVAS_HASH = "document.getElementById('canvas').toDataURL()"
# The last tenth of a second that reached the speakers.
TAP_LAST = "kakkaTap.samples.slice(-4800)"


def centre_of(page, element_id):
    box = page.evaluate("""(() => { const r = document.getElementById(%r).getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2, r.width]; })()""" % element_id)
    if box[2] == 0:
        raise RuntimeError("#%s is not shown" % element_id)
    return box[0], box[1]


def digest(text):
    return hashlib.sha256(text.encode()).hexdigest()


def check_held(page, failures, what):
    """The show stands still: the frame, the canvas and the sound, over 2 s."""
    time.sleep(0.3)  # the picture of the moment drawn, the sound's last buffer out
    frame, canvas, sound = page.evaluate("[kakkademo.frame, %s, %s]" % (CANVAS_HASH, TAP_LAST))
    time.sleep(2)
    frame_after, canvas_after, sound_after = page.evaluate(
        "[kakkademo.frame, %s, %s]" % (CANVAS_HASH, TAP_LAST))
    if frame_after != frame:
        failures.append("%s: the frames went on (%d to %d)" % (what, frame, frame_after))
    if digest(canvas_after) != digest(canvas):
        failures.append("%s: the canvas changed" % what)
    if sound_after != sound:
        failures.append("%s: sound still reached the speakers" % what)
    return frame


def check_fades_out(page, failures):
    """The sound before the pause ends in silence without a click: no step in its last
    10 ms larger than the song's own in the 50 ms before."""
    rate, samples = page.evaluate("[kakkaTap.rate, kakkaTap.samples.slice()]")
    end = max((i for i, x in enumerate(samples) if x != 0), default=-1) + 1
    tail, before = rate // 100, rate // 20
    if end == len(samples) or end < tail + before:
        failures.append("the pause did not end the sound in silence")
        return
    song = samples[end - tail - before:end - tail]
    ending = samples[end - tail - 1:end] + [0.0]
    song_step = max(abs(b - a) for a, b in zip(song, song[1:]))
    end_step = max(abs(b - a) for a, b in zip(ending, ending[1:]))
    print("paused: the sound stops with a largest step of %.4f, the song's own %.4f" %
          (end_step, song_step))
    if end_step > song_step:
        failures.append("the pause clicks: a step of %.4f, the song's own at most %.4f" %
                        (end_step, song_step))


def check_goes_on(page, frame, failures, what):
    if not wait_until(lambda: page.evaluate("kakkademo.frame") > frame + 10, 5):
        failures.append("%s: the show did not go on" % what)


def run(args, page, downloads, capture, failures):
    page.press_key(" ")
    time.sleep(0.3)
    if page.evaluate("[kakkademo.state, kakkademo.paused, "
                     "document.getElementById('pause').hidden]") != ["menu", False, True]:
        failures.append("Space at the menu did something")
    page.press_key("5")
    page.wait_for("kakkademo.state === 'show' && kakkademo.scene === 2", timeout=30)
    page.wait_for(TAP_SOUNDS, timeout=10)
    page.click(*centre_of(page, "pause"))
    if not wait_until(lambda: page.evaluate("kakkademo.paused"), 5):
        failures.append("the Pause button did not pause")
        return
    frame = check_held(page, failures, "paused by the button")
    check_fades_out(page, failures)
    if page.evaluate("document.getElementById('pause').textContent") != "Go on":
        failures.append("the Pause button does not say how to go on")

    page.click(*centre_of(page, "screenshot"))
    page.wait_for("kakkademo.log().screenshots.length === 1", timeout=10)
    name = page.evaluate("kakkademo.log().screenshots[0]")
    scene, shot_frame = name[len("kakkademo-"):-len(".png")].split("-")
    saved = downloads / name
    if not wait_until(saved.exists, 10):
        failures.append("%s was not downloaded" % name)
    elif (scene, int(shot_frame)) != ("2", frame):
        failures.append("%s is not named by the frame shown (scene 2, frame %d)" % (name, frame))
    else:
        reference = capture / "frames" / ("%06d.png" % frame)
        if saved.read_bytes() == reference.read_bytes():
            print("%s: the capture's frame %d, byte for byte" % (name, frame))
        elif decoded_picture(saved) == decoded_picture(reference):
            failures.append("%s has the pixels of the capture's frame %d but not its bytes"
                            % (name, frame))
        else:
            failures.append("%s is not the capture's frame %d" % (name, frame))

    page.press_key(" ")
    if not wait_until(lambda: not page.evaluate("kakkademo.paused"), 5):
        failures.append("Space did not go on")
        return
    check_goes_on(page, frame, failures, "Space")
    page.wait_for("kakkademo.scene >= 4", timeout=60)
    check_in_time(page.evaluate("kakkademo.log()"), [(3, 2), (4, 3)], failures,
                  what="after the pause: ")

    box = page.evaluate("""(() => { const r = document.getElementById('canvas')
      .getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()""")
    page.click(*box)
    if not wait_until(lambda: page.evaluate("kakkademo.paused"), 5):
        failures.append("a tap on the picture did not pause")
        return
    frame = check_held(page, failures, "paused by a tap")
    page.click(*box)
    if not wait_until(lambda: not page.evaluate("kakkademo.paused"), 5):
        failures.append("a tap on the picture did not go on")
    check_goes_on(page, frame, failures, "a tap")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--program", required=True, help="the native kakkademo")
    args = parser.parse_args()
    if browser.chromium_program() is None:
        print("SKIP: chromium is not installed")
        return browser.SKIP
    site = pathlib.Path(args.site)
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="kakka-web-controls-"))
    failures = []
    try:
        served = scratch / "served"
        served.mkdir()
        files = browser.site_files(site)
        for name in DRIVERS + ["kakka.gdm"]:
            shutil.copy(site / files[name], served / name)
        capture = scratch / "capture"
        captured = subprocess.run([args.program, "--capture", str(capture), "--card", "5"],
                                  cwd=served, capture_output=True, timeout=300)
        if captured.returncode != 0:
            print("FAIL: the native capture failed: %s" % captured.stderr.decode())
            return 1
        downloads = scratch / "downloads"
        downloads.mkdir()
        with browser.SiteServer([served, site]) as server, browser.Chromium() as chromium:
            chromium.call("Browser.setDownloadBehavior", behavior="allow",
                          downloadPath=str(downloads))
            page = chromium.open(server.url("index.html"), 1024, 900, before=SOUND_TAP)
            page.wait_for("window.kakkademo.state === 'menu'", timeout=60)
            run(args, page, downloads, capture, failures)
            if page.console_errors:
                failures.append("console errors: %s" % page.console_errors)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    if not failures:
        print("PASS")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
