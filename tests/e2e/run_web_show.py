#!/usr/bin/env python3
"""The web version as a viewer gets it, in headless Chromium on 127.0.0.1.

The built site is served, the page loads without console errors, the menu is drawn on
the canvas, key 5 (a real key press, the gesture that lets the page start audio) starts
the show, every scene puts its colours on the canvas, each scene change comes within
50 ms of the moment the awaited order leaves the audio output (from the status object
window.kakkademo and the worklet's marks), and the end shows the empty text screen with
the state "ended".

  run_web_show.py --site DIR [--fps N]

Exit code 77 (a skip) only when chromium is not installed.
"""

import argparse
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import browser  # noqa: E402

# Scene n + 1 begins when scene n hears its order: (scene that begins, order awaited).
SCENE_STARTS = [(3, 2), (4, 3), (5, 7), (6, 11), (7, 15)]
MOST_LATE_MS = 50.0
SHOW_SECONDS = 180

# What the canvas shows now: its size, and per text row (16 pixels high) whether it has
# lit pixels; the number of distinct colours and of pixels that are not black.
CANVAS_SUMMARY = """(() => {
  const canvas = document.getElementById('canvas');
  const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  const rows = [];
  for (let row = 0; row * 16 < canvas.height; row++) {
    let lit = 0;
    for (let y = row * 16; y < Math.min(canvas.height, row * 16 + 16); y++)
      for (let x = 0; x < canvas.width; x++) if (pixels[4 * (y * canvas.width + x)] > 64) lit++;
    rows.push(lit);
  }
  const colours = new Set();
  let coloured = 0;
  for (let i = 0; i < pixels.length; i += 4 * 7) {
    const rgb = (pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2];
    colours.add(rgb);
    if (rgb !== 0) coloured++;
  }
  return { width: canvas.width, height: canvas.height, rows, colours: colours.size, coloured };
})()"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--fps", default=None)
    args = parser.parse_args()
    if browser.chromium_program() is None:
        print("SKIP: chromium is not installed")
        return browser.SKIP

    failures = []
    path = "index.html" + ("?fps=" + args.fps if args.fps else "")
    with browser.SiteServer([args.site]) as server, browser.Chromium() as chromium:
        page = chromium.open(server.url(path), 1024, 900)
        page.wait_for("window.kakkademo.state === 'menu'", timeout=60)
        menu = page.evaluate(CANVAS_SUMMARY)
        # Row 0 is the empty line, rows 1 to 6 the title and the five cards, then nothing.
        lit_rows = [row for row, lit in enumerate(menu["rows"]) if lit > 0]
        print("menu: canvas %dx%d, rows with text %s" % (menu["width"], menu["height"], lit_rows))
        if lit_rows != [1, 2, 3, 4, 5, 6]:
            failures.append("the menu is not on the canvas as six lines: rows %s" % lit_rows)

        page.press_key("5")
        page.wait_for("window.kakkademo.state === 'show'", timeout=30)
        colours_by_scene = {}
        deadline = time.monotonic() + SHOW_SECONDS
        while time.monotonic() < deadline:
            status = page.evaluate("({state: kakkademo.state, scene: kakkademo.scene})")
            if status["state"] == "ended":
                break
            summary = page.evaluate(CANVAS_SUMMARY)
            seen = colours_by_scene.setdefault(status["scene"], [0, 0])
            seen[0] = max(seen[0], summary["colours"])
            seen[1] = max(seen[1], summary["coloured"])
            time.sleep(0.25)
        else:
            failures.append("the show did not end within %d s" % SHOW_SECONDS)

        log = page.evaluate("kakkademo.log()")
        end = page.evaluate(CANVAS_SUMMARY)
        frames = page.evaluate("kakkademo.frame")
        print("scenes' colours (most distinct colours, most coloured samples): %s" %
              {scene: tuple(seen) for scene, seen in sorted(colours_by_scene.items())})
        for scene in range(1, 8):
            if colours_by_scene.get(scene, [0, 0])[1] == 0:
                failures.append("scene %d put no colour on the canvas" % scene)

        begins = {scene: at for at, scene in log["scenes"]}
        heard = {}
        for at, order in log["heard"]:
            heard.setdefault(order, at)
        for scene, order in SCENE_STARTS:
            if scene not in begins or order not in heard:
                failures.append("scene %d or order %d never came" % (scene, order))
                continue
            late = begins[scene] - heard[order]
            print("scene %d began %.1f ms after order %d was heard" % (scene, late, order))
            if abs(late) > MOST_LATE_MS:
                failures.append("scene %d: %.1f ms from its order" % (scene, late))

        print("end: state %s, %d frames, canvas %dx%d, lit text rows %s" % (
            page.evaluate("kakkademo.state"), frames, end["width"], end["height"],
            [row for row, lit in enumerate(end["rows"]) if lit > 0]))
        if page.evaluate("kakkademo.state") != "ended":
            failures.append("the state is not 'ended'")
        if (end["width"], end["height"]) != (640, 400) or any(end["rows"]):
            failures.append("the end does not show the empty text screen")
        if page.console_errors:
            failures.append("console errors: %s" % page.console_errors)
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
