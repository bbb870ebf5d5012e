#!/usr/bin/env python3
"""The page started at a scene, jumped to one, and looped, in headless Chromium on
127.0.0.1, with its sound.

  scene  ?scene=6: after key 5 the page comes to scene 6 within a few seconds, its sound
         playing, the song's order heard there the one that scene 6 begins at (11), the
         live region naming the scene; the scene buttons show, and "Copy link to this
         scene" gives the address with ?scene=6.
  jump   during the whole show's first scene, paused with the Pause button, a click on the
         button "Block chain" ends the run and starts it again at scene 4 with the same
         card and the Clean sound and CRT look still ticked: scene 4 comes with order 3
         heard, the sound playing and the show no longer paused.
  loop   ?scene=7&loop=1: the show from scene 7 ends, and starts again at scene 7 by
         itself, with the sound.

  web_scenes.py CASE --site DIR

Exit code 77 (a skip) only when chromium is not installed.
"""

import argparse
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import browser  # noqa: E402

STATUS = """({state: kakkademo.state, scene: kakkademo.scene, order: kakkademo.order,
  sound: kakkademo.sound, message: kakkademo.message,
  said: document.getElementById('said-scene').textContent,
  clean: document.getElementById('clean').checked,
  crt: document.getElementById('crt').checked, paused: kakkademo.paused})"""


def button_centre(page, selector):
    box = page.evaluate("(() => { const r = document.querySelector(%r).getBoundingClientRect();"
                        " return [r.left + r.width / 2, r.top + r.height / 2, r.width]; })()" % selector)
    return box


def at_scene(page, scene, order, what, failures, seconds=20):
    started = time.monotonic()
    try:
        page.wait_for("kakkademo.state === 'show' && kakkademo.scene === %d && "
                      "kakkademo.sound === 'playing'" % scene, timeout=seconds)
    except TimeoutError:
        failures.append("%s: scene %d did not come with its sound: %s" % (what, scene, page.evaluate(STATUS)))
        return None
    came = time.monotonic() - started
    # Asked a moment into the scene, the song is still at the order the scene began at.
    time.sleep(0.5)
    status = page.evaluate(STATUS)
    if status["order"] != order or status["scene"] != scene:
        failures.append("%s: at scene %d the order heard is %s, not %d" % (what, scene, status["order"], order))
    print("%s: scene %d after %.1f s, order %s heard, live region %r" %
          (what, scene, came, status["order"], status["said"]))
    return status


def run_scene(chromium, server, failures):
    page = chromium.open(server.url("index.html?scene=6"), 1280, 800)
    page.wait_for("kakkademo.state === 'menu'", timeout=60)
    page.press_key("5")
    status = at_scene(page, 6, 11, "?scene=6", failures)
    if status and status["said"] != "Scene 6: Pattern grid":
        failures.append("?scene=6: the live region says %r" % status["said"])
    shown = page.evaluate("[...document.querySelectorAll('#scenes button')].filter("
                          "(b) => b.getClientRects().length > 0).map((b) => b.textContent)")
    if len(shown) != 7:
        failures.append("?scene=6: the scene buttons shown are %s" % shown)
    x, y, _ = button_centre(page, "#scene-link")
    page.click(x, y)
    try:
        page.wait_for("kakkademo.message.includes('scene=6')", timeout=5)
    except TimeoutError:
        failures.append("the link to the scene was not given: %r" % page.evaluate("kakkademo.message"))
    page.close()


def run_jump(chromium, server, failures):
    page = chromium.open(server.url("index.html?clean=1&crt=1"), 1280, 800)
    page.wait_for("kakkademo.state === 'menu'", timeout=60)
    page.press_key("5")
    at_scene(page, 1, 0, "the whole show", failures)
    # The paused program sleeps on the show's clock: the jump must still end its run.
    x, y, _ = button_centre(page, "#pause")
    page.click(x, y)
    try:
        page.wait_for("kakkademo.paused === true", timeout=5)
    except TimeoutError:
        failures.append("the Pause button did not pause the show: %s" % page.evaluate(STATUS))
    x, y, width = button_centre(page, '#scenes button[data-scene="4"]')
    if width < 1:
        failures.append("no scene button for scene 4 during the show")
        return
    page.click(x, y)
    status = at_scene(page, 4, 3, "the button Block chain", failures)
    if status and not (status["clean"] and status["crt"]):
        failures.append("the jump lost a checkbox: %s" % status)
    if status and status["paused"]:
        failures.append("the show from the jump is paused")
    page.close()


def run_loop(chromium, server, failures):
    page = chromium.open(server.url("index.html?scene=7&loop=1"), 1280, 800)
    page.wait_for("kakkademo.state === 'menu'", timeout=60)
    page.press_key("5")
    at_scene(page, 7, 15, "?scene=7&loop=1", failures)
    try:
        page.wait_for("kakkademo.state === 'ended'", timeout=30)
    except TimeoutError:
        failures.append("the show from scene 7 did not end: %s" % page.evaluate(STATUS))
        return
    at_scene(page, 7, 15, "the loop's second run", failures)
    page.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["scene", "jump", "loop"])
    parser.add_argument("--site", required=True)
    args = parser.parse_args()
    if browser.chromium_program() is None:
        print("SKIP: chromium is not installed")
        return browser.SKIP
    failures = []
    with browser.SiteServer([pathlib.Path(args.site)]) as server, browser.Chromium() as chromium:
        {"scene": run_scene, "jump": run_jump, "loop": run_loop}[args.case](chromium, server, failures)
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
