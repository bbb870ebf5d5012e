#!/usr/bin/env python3
"""The web page for every viewer, in headless Chromium on 127.0.0.1.

  screens   a table of viewports: laptops (1366 x 768, 1280 x 800, 1280 x 720), phones
            (844 x 390 and 390 x 844, touch, three device pixels to the CSS pixel) and a
            small window or embed (320 x 200, touch). In each the canvas is at 4:3 inside the viewport
            (spanning a phone's width upright, filling its height on its side), every card
            button at least 44 x 44, the hint fitting the input; on the laptops, the phone
            on its side and the small window the card buttons and the Gentle picture
            checkbox are in view without scrolling with the warning unfolded, and on the
            laptops and the phone on its side nothing scrolls and the menu on the canvas,
            read by OCR (tesseract) from a screenshot, says "Valitse äänikörtti:" and its
            five lines. A tap on the menu line "4 ... SB Pro" or on a card button where it
            is drawn (on the phone upright, once scrolled to), or a click on one, starts the
            show with its sound, from one audio context made inside the gesture at the
            browser's own rate (the card's output stage runs in it); on a laptop the show's
            picture is then a whole multiple of 320 x 240. On a laptop too: at the idle
            menu the page wakes only for the cursor's blinks, never polling; the first Tab
            reaches the warning or a control, not the picture; the Licences link reads on
            black; in fullscreen the Gentle checkbox is there and works; once a card is
            chosen the focus is on Fullscreen, and the live region keeps the status lines
            while the show runs. Only a phone held upright is told to turn sideways. A
            viewport 220 pixels high still shows a picture; a system asking for reduced
            motion ticks the gentle picture.
  failures  a table of cases, each on a fresh tab: what keeps the page or its sound from
            starting (the sound worklet's script missing or its wasm cut short, which leave
            no decoder for the song and the setup's own message; an audio
            context that cannot be made or that stays suspended, the program's wasm
            missing or cut short, its script missing, a driver file refused with 403, the
            song with 500, the page opened from file://) and refused or odd parameters
            (?fps=abc, nan, 20000, -1, 0.01, 1e1; ?gentle=yes, on, no value, 0). Each gives its
            message on the page within 10 s, then the state "failed" with the failure
            over the canvas (and not again under it), or a show that goes on silently (the song position moving on
            without sound), or the setup's own message on the text screen; never a page
            that stays at "loading" or a show stuck at order 0.

  web_viewers.py CASE --site DIR

Exit code 77 (a skip) only when chromium is not installed.
"""

import argparse
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import browser  # noqa: E402

MESSAGE_SECONDS = 10
# The page gives the sound this long to start (SOUND_START_LIMIT_MS in page.js); a
# silent show is seen moving on within the song's first order change after it.
SOUND_LIMIT_SECONDS = 8
FIRST_ORDER_SECONDS = 12

STATUS = """({state: kakkademo.state, scene: kakkademo.scene, order: kakkademo.order,
  frame: kakkademo.frame, sound: kakkademo.sound, message: kakkademo.message,
  fps: kakkademo.framesPerSecond, hint: document.getElementById('hint').textContent,
  failure: document.getElementById('failure').hidden ? null
           : document.getElementById('failure').textContent,
  screen: document.getElementById('said-screen').textContent,
  statusLine: document.getElementById('status').textContent,
  gentle: document.getElementById('gentle').checked})"""

# After two animation frames, so that the page has fitted the picture to any change.
LAYOUT = """new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))
.then(() => {
  const box = (element) => { const r = element.getBoundingClientRect();
    return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width,
            height: r.height}; };
  return {canvas: box(document.getElementById('canvas')),
          buttons: [...document.querySelectorAll('#cards button')].map(box),
          gentle: box(document.getElementById('gentle').closest('label')),
          checkboxes: [...document.querySelectorAll('input[type=checkbox]')].map(box),
          viewport: {width: innerWidth, height: innerHeight},
          scrollHeight: document.documentElement.scrollHeight,
          ratio: devicePixelRatio,
          hint: document.getElementById('hint').textContent};
})"""


def inside(box, viewport, slack=1.0):
    return (box["left"] >= -slack and box["top"] >= -slack and
            box["right"] <= viewport["width"] + slack and
            box["bottom"] <= viewport["height"] + slack)


def check_layout(page, what, failures, touch, spans=None):
    """The canvas at 4:3 in the viewport, the buttons large enough, the hint for the input.
    `spans`: "width" or "height" of the viewport that the picture must take."""
    layout = page.evaluate(LAYOUT)
    canvas, viewport = layout["canvas"], layout["viewport"]
    print("%s: canvas %.1f x %.1f at (%.1f, %.1f) in %d x %d; hint: %s" %
          (what, canvas["width"], canvas["height"], canvas["left"], canvas["top"],
           viewport["width"], viewport["height"], layout["hint"]))
    if canvas["width"] < 1 or abs(canvas["width"] * 3 - canvas["height"] * 4) > 2:
        failures.append("%s: the canvas is not shown at 4:3: %s" % (what, canvas))
    if not inside(canvas, viewport):
        failures.append("%s: the canvas is not inside the viewport: %s" % (what, canvas))
    if spans and canvas[spans] < viewport[spans] - 2:
        failures.append("%s: the picture does not take the viewport's %s: %.1f of %d" %
                        (what, spans, canvas[spans], viewport[spans]))
    small = [b for b in layout["buttons"] if b["width"] < 44 or b["height"] < 44]
    if small:
        failures.append("%s: card buttons smaller than 44 x 44: %s" % (what, small))
    small = [b for b in layout["checkboxes"] if b["width"] < 20 or b["height"] < 20]
    if small:
        failures.append("%s: checkboxes smaller than 20 x 20: %s" % (what, small))
    wanted = "Tap a card" if touch else "Press 1 to 5"
    if wanted not in layout["hint"]:
        failures.append("%s: the hint does not say %r: %s" % (what, wanted, layout["hint"]))
    return layout


# Every audio context the page makes, with the rate it asked for and whether the viewer's
# gesture was still in force then (navigator.userActivation.isActive).
COUNT_CONTEXTS = """(() => {
  const Real = window.AudioContext;
  window.contextsMade = [];
  window.AudioContext = class extends Real {
    constructor(options) {
      super(options);
      window.contextsMade.push([options && options.sampleRate,
                                !!(navigator.userActivation && navigator.userActivation.isActive)]);
    }
  };
})();"""


def wait_for_show(page, what, failures, key=None):
    """The show has begun with its sound playing; with `key`, from one audio context made
    in the gesture, at the browser's own rate (none asked for): the card's output stage
    plays the card at that rate."""
    try:
        page.wait_for("kakkademo.state === 'show' && kakkademo.sound === 'playing'",
                      timeout=MESSAGE_SECONDS)
        print("%s: the show runs with its sound" % what)
    except TimeoutError:
        failures.append("%s: the show did not start with its sound: %s" %
                        (what, page.evaluate(STATUS)))
        return
    if key:
        made = page.evaluate("window.contextsMade")
        print("%s: audio contexts made (rate, in the gesture): %s" % (what, made))
        if made != [[None, True]]:
            failures.append("%s: wanted one audio context made in the gesture for card %s, "
                            "at the browser's own rate: %s" % (what, key, made))


def centre(box):
    return (box["left"] + box["right"]) / 2, (box["top"] + box["bottom"]) / 2


def menu_line_point(canvas, row):
    """A point on text row `row` of the canvas (25 rows), a tenth of the way across."""
    return (canvas["left"] + canvas["width"] * 0.1,
            canvas["top"] + canvas["height"] * (row + 0.5) / 25)


# The menu's lines as the text screen shows them.
MENU_TITLE = "Valitse äänikörtti:"
MENU_LINES = ["1 ... GUS", "2 ... SB 1.0", "3 ... SB 2.0", "4 ... SB Pro", "5 ... SB 16"]


def differences(a, b):
    """How many characters differ between a and b (inserted, left out or changed)."""
    row = list(range(len(b) + 1))
    for i, x in enumerate(a, 1):
        previous, row[0] = row[0], i
        for j, y in enumerate(b, 1):
            previous, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, previous + (x != y))
    return row[-1]


def check_menu_read(page, canvas, what, failures):
    """OCR of the canvas as the screen shows it: the title word for word, and each card line
    with one character at most read as its lookalike (the VGA font's S and 5 are alike to
    the OCR; a garbled picture gets several wrong in every line), spaces aside."""
    if shutil.which("tesseract") is None:
        failures.append("%s: tesseract is not installed (scripts/install-deps.sh)" % what)
        return
    clip = {key: canvas[key] for key in ("width", "height")}
    clip.update(x=canvas["left"], y=canvas["top"])
    screenshot = page.screenshot_rgba(clip=clip)
    read = subprocess.run(["tesseract", "stdin", "stdout", "-l", "fin", "--psm", "6"],
                          input=screenshot, capture_output=True, timeout=60).stdout.decode()
    lines = [" ".join(line.replace("…", "...").split()) for line in read.splitlines()]
    lines = [line for line in lines if line]
    print("%s: the menu read by OCR: %s" % (what, " | ".join(lines)))
    wrong = []
    if MENU_TITLE not in lines:
        wrong.append(MENU_TITLE)
    for wanted in MENU_LINES:
        if not any(differences(wanted.replace(" ", ""), line.replace(" ", "")) <= 1
                   for line in lines):
            wrong.append(wanted)
    if wrong:
        failures.append("%s: the menu on the screen does not read %s" % (what, wrong))


# The viewports: what, width, height, device pixels to the CSS pixel, touch; the side of
# the viewport that the picture must take; whether the cards and the Gentle checkbox must
# be in view, and the menu must read by OCR with nothing scrolling; and how the card is
# chosen, each on a tab of its own: ("line", "4") the menu line "4 ... SB Pro" on the
# canvas, ("button", "2") the card button where it is drawn, ("scrolled", "2") the card
# button once scrolled to.
SCREENS = [
    ("laptop 1366 x 768", 1366, 768, 1, False, None, "in view", "read", [("button", "5")]),
    ("laptop 1280 x 800", 1280, 800, 1, False, None, "in view", "read", [("button", "5")]),
    ("laptop 1280 x 720", 1280, 720, 1, False, None, "in view", "read", [("button", "5")]),
    ("phone on its side", 844, 390, 3, True, "height", "in view", "read",
     [("line", "4"), ("button", "2")]),
    ("phone upright", 390, 844, 3, True, "width", None, None,
     [("line", "4"), ("scrolled", "2")]),
    ("small window 320 x 200", 320, 200, 1, True, None, "in view", None, [("button", "5")]),
]


def luminance(colour):
    """The relative luminance of a CSS rgb() colour (WCAG)."""
    channels = [int(value) / 255 for value in re.findall(r"\d+", colour)[:3]]
    linear = [c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4 for c in channels]
    return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]


FOCUSED = """(() => { const e = document.activeElement;
  return e === document.body ? 'body' : (e.id || e.dataset.key && 'card ' + e.dataset.key
    || e.tagName) + (e.closest('#side') ? ' beside the picture' : ''); })()"""


# Every timer the page sets and every message it posts to itself, counted.
COUNT_WAKE_UPS = """(() => {
  window.wakeUps = 0;
  const setTimer = window.setTimeout;
  window.setTimeout = function (...args) { window.wakeUps++; return setTimer.apply(this, args); };
  const post = MessagePort.prototype.postMessage;
  MessagePort.prototype.postMessage = function (...args) {
    window.wakeUps++;
    return post.apply(this, args);
  };
})();"""
# At rest the page wakes for the cursor's blinks alone, 8.75 a second; polling the keys
# would wake it 100 times a second.
IDLE_SECONDS = 3
MOST_IDLE_WAKE_UPS = 20


def check_sleeping(page, what, failures):
    """At the idle menu the page sleeps between the cursor's blinks: no polling."""
    count = "[window.wakeUps, performance.now()]"
    before, since = page.evaluate(count)
    time.sleep(IDLE_SECONDS)  # the stretch measured
    after, until = page.evaluate(count)
    rate = (after - before) / ((until - since) / 1000)
    print("%s: the idle menu wakes the page %.1f times a second" % (what, rate))
    if rate > MOST_IDLE_WAKE_UPS:
        failures.append("%s: the idle menu wakes the page %.1f times a second" % (what, rate))


def check_details(page, what, failures, sleeping):
    """On a laptop, before and as the show starts: the page sleeps at the idle menu (on the
    first one); the first Tab reaches the warning or a
    control beside or under the picture, not the picture; the Licences link is readable on black (contrast 4.5:1); in
    fullscreen the Gentle checkbox is there and works; the focus goes to Fullscreen once a
    card is chosen; and the live region keeps the status lines while the show runs."""
    if sleeping:
        check_sleeping(page, what, failures)
    page.call("Input.dispatchKeyEvent", type="keyDown", key="Tab", code="Tab",
              windowsVirtualKeyCode=9)
    page.call("Input.dispatchKeyEvent", type="keyUp", key="Tab", code="Tab",
              windowsVirtualKeyCode=9)
    first = page.evaluate(FOCUSED)
    if not first.endswith("beside the picture"):
        failures.append("%s: the first Tab goes to %s" % (what, first))
    colour = page.evaluate("getComputedStyle(document.getElementById('licences')).color")
    contrast = (luminance(colour) + 0.05) / 0.05
    print("%s: the first Tab reaches %s; the Licences link is %s, %.1f:1 on black" %
          (what, first, colour, contrast))
    if contrast < 4.5:
        failures.append("%s: the Licences link is %s on black, contrast %.1f:1" %
                        (what, colour, contrast))
    fullscreen = page.evaluate("""(() => { const r = document.getElementById('fullscreen')
      .getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()""")
    page.click(*fullscreen)
    try:
        page.wait_for("document.fullscreenElement !== null", timeout=5)
        gentle = page.evaluate("""new Promise((resolve) => requestAnimationFrame(() => {
          const box = document.getElementById('gentle').getBoundingClientRect();
          const at = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
          resolve(at && at.id === 'gentle' ? [box.left + box.width / 2, box.top + box.height / 2]
                  : null); }))""")
        if gentle is None:
            failures.append("%s: the Gentle checkbox cannot be reached in fullscreen" % what)
        else:
            page.click(*gentle)
            if not page.evaluate("document.getElementById('gentle').checked"):
                failures.append("%s: a click on Gentle picture in fullscreen did not tick it" %
                                what)
            page.click(*gentle)
        page.evaluate("document.exitFullscreen()")
        page.wait_for("document.fullscreenElement === null", timeout=5)
    except TimeoutError:
        failures.append("%s: the Fullscreen button did not go fullscreen and back" % what)


def check_after_choice(page, what, failures, touch, upright):
    """Once the show runs: the focus is on a control in view (Fullscreen), the live region
    still says the status lines, and only a phone held upright is told to turn sideways."""
    focused = page.evaluate(FOCUSED)
    said = page.evaluate("document.getElementById('said-screen').textContent")
    hint = page.evaluate("document.getElementById('hint').textContent")
    print("%s: focus on %s; the hint: %s" % (what, focused, hint))
    if not touch and not focused.startswith("fullscreen"):
        failures.append("%s: after the choice the focus is on %s" % (what, focused))
    if "portti" not in said or "samplerate" not in said:
        failures.append("%s: the live region lost the status lines: %r" % (what, said))
    if touch and ("sideways" in hint) != upright:
        failures.append("%s: the hint during the show: %s" % (what, hint))


def choose_card(page, how, key, touch, layout):
    if how == "line":
        point = menu_line_point(layout["canvas"], int(key) + 1)
    else:
        if how == "scrolled":
            page.evaluate("document.querySelector('#cards [data-key=\"%s\"]').scrollIntoView()"
                          % key)
            layout = page.evaluate(LAYOUT)
        point = centre(layout["buttons"][int(key) - 1])
    (page.tap if touch else page.click)(*point)


def run_screens(chromium, server, failures):
    url = server.url("index.html")
    for index, (what, width, height, scale, touch, spans, in_view, read, choices) in \
            enumerate(SCREENS):
        for number, (how, key) in enumerate(choices):
            page = chromium.open(url, width, height, scale=scale, touch=touch,
                                 before=COUNT_CONTEXTS + COUNT_WAKE_UPS)
            page.wait_for("kakkademo.state === 'menu'", timeout=60)
            layout = (check_layout(page, what, failures, touch=touch, spans=spans) if number == 0
                      else page.evaluate(LAYOUT))
            if number == 0 and in_view:
                viewport = layout["viewport"]
                hidden = [b for b in layout["buttons"] + [layout["gentle"]]
                          if not inside(b, viewport)]
                if hidden:
                    failures.append("%s: card buttons or the Gentle checkbox outside the "
                                    "viewport: %s" % (what, hidden))
            if number == 0 and read:
                if layout["scrollHeight"] > layout["viewport"]["height"]:
                    failures.append("%s: the page scrolls (%d pixels high)" %
                                    (what, layout["scrollHeight"]))
                check_menu_read(page, layout["canvas"], what, failures)
                if not touch:
                    check_details(page, what, failures, sleeping=index == 0)
                    layout = page.evaluate(LAYOUT)
            choose_card(page, how, key, touch, layout)
            chosen = "%s, the %s %s %s" % (what, how, key, "tapped" if touch else "clicked")
            wait_for_show(page, chosen, failures, key=key)
            if number == 0:
                check_after_choice(page, chosen, failures, touch, upright=spans == "width")
            if read and not touch:
                shown = page.evaluate(LAYOUT)
                device_width = shown["canvas"]["width"] * shown["ratio"]
                print("%s: the show's picture %.0f x %.0f" %
                      (chosen, shown["canvas"]["width"], shown["canvas"]["height"]))
                if (abs(device_width / 320 - round(device_width / 320)) > 0.01 or
                        not inside(shown["canvas"], shown["viewport"])):
                    failures.append("%s: the show's picture is %.1f pixels wide, no multiple "
                                    "of 320, or not in view: %s" %
                                    (what, device_width, shown["canvas"]))
            page.close()

    page = chromium.open(url, 800, 220)
    page.wait_for("kakkademo.state === 'menu'", timeout=60)
    canvas = page.evaluate(LAYOUT)["canvas"]
    print("220 pixels high: canvas %.1f x %.1f" % (canvas["width"], canvas["height"]))
    if canvas["width"] < 160 or canvas["height"] < 120:
        failures.append("at 800 x 220 the canvas is %.1f x %.1f" % (canvas["width"], canvas["height"]))
    page.close()

    page = chromium.open(url, 1024, 768, media=[{"name": "prefers-reduced-motion", "value": "reduce"}])
    page.wait_for("kakkademo.state === 'menu'", timeout=60)
    if not page.evaluate("document.getElementById('gentle').checked"):
        failures.append("a system asking for reduced motion did not tick the gentle picture")
    page.close()


# An audio context that cannot be made, and one that the browser keeps suspended.
CONTEXT_THROWS = """window.AudioContext = class { constructor() {
  throw new DOMException('audio is switched off', 'NotAllowedError'); } };"""
CONTEXT_SUSPENDED = """(() => {
  const Real = window.AudioContext;
  window.AudioContext = class extends Real {
    constructor(options) { super(options); super.suspend(); }
    get state() { return 'suspended'; }
    resume() { return new Promise(() => {}); }
  };
})();"""


def expect_failed(*words):
    def check(page, status):
        if status["state"] != "failed" or status["failure"] is None:
            return "not failed with its message over the canvas"
        if status["failure"].split("\n")[0] in status["statusLine"]:
            return "the message is said twice, over the canvas and under it"
        missing = [w for w in words if w not in status["failure"]]
        return "the message lacks %s" % missing if missing else None
    return check


def expect_silent(*words):
    """The sound could not start: the page says so and the song position moves on."""
    def check(page, status):
        try:
            page.wait_for("kakkademo.sound === 'silent'", timeout=SOUND_LIMIT_SECONDS + 2)
        except TimeoutError:
            return "the sound did not give up after %d s" % SOUND_LIMIT_SECONDS
        status = page.evaluate(STATUS)
        missing = [w for w in words if w not in status["message"]]
        if missing:
            return "no silent show, or the message lacks %s" % missing
        try:
            page.wait_for("kakkademo.order >= 1", timeout=FIRST_ORDER_SECONDS)
        except TimeoutError:
            return "the silent show stays at order %d" % page.evaluate("kakkademo.order")
        return None
    return check


def expect_screen(text):
    def check(page, status):
        if status["state"] != "ended" or text not in status["screen"]:
            return "the text screen does not say %r" % text
        return None
    return check


def expect_decoder_missing(name):
    def check(page, status):
        if status["state"] != "ended" or "VIRHEE!!!" not in status["screen"]:
            return "the text screen does not say that the song cannot be loaded"
        if name not in status["message"] or "No decoder" not in status["message"]:
            return "the page does not say that %s is missing for the decoder" % name
        return None
    return check


def expect_parameters(fps, gentle, words=()):
    def check(page, status):
        missing = [w for w in words if w not in status["message"]]
        if status["state"] != "menu" or status["fps"] != fps or status["gentle"] != gentle or missing:
            return "wanted the menu at %s fps, gentle %s%s" % (
                fps, gentle, ", a message with %s" % missing if missing else "")
        return None
    return check


def failure_cases(site):
    # The site's files by their plain names (each is named by its content on the site).
    f = browser.site_files(site)
    wasm = (site / f["kakkademo.wasm"]).read_bytes()
    kit_wasm = (site / f["kit_processor.wasm"]).read_bytes()
    # (name, answers of the server, query, script before the page, key or None, the
    # moment the message is awaited (a JavaScript condition), the check)
    return [
        # The worklet's files hold the site's only decoder: without them the song cannot
        # be loaded, and the setup says so (module-load code 1), the page why.
        ("the sound worklet's script missing", {f["kit_processor.js"]: 404}, "", None, "5",
         "kakkademo.state === 'ended'", expect_decoder_missing(f["kit_processor.js"])),
        ("the sound worklet's wasm cut short", {f["kit_processor.wasm"]: kit_wasm[:5000]}, "",
         None, "5", "kakkademo.state === 'ended'",
         expect_decoder_missing(f["kit_processor.wasm"])),
        ("an audio context that cannot be made", {}, "", CONTEXT_THROWS, "5",
         "kakkademo.state === 'ended'", expect_screen("Sound device does not respond")),
        ("an audio context kept suspended", {}, "", CONTEXT_SUSPENDED, "5",
         "document.getElementById('hint').textContent.includes('Tap to start the sound')",
         expect_silent("suspended")),
        ("the program's wasm missing", {f["kakkademo.wasm"]: 404}, "", None, None,
         "kakkademo.state === 'failed'", expect_failed(f["kakkademo.wasm"], "404")),
        ("the program's wasm cut short", {f["kakkademo.wasm"]: wasm[:len(wasm) // 2]}, "", None,
         None, "kakkademo.state === 'failed'", expect_failed(f["kakkademo.wasm"], "damaged")),
        ("the program's script missing", {f["kakkademo.js"]: 404}, "", None, None,
         "kakkademo.state === 'failed'", expect_failed(f["kakkademo.js"], "404")),
        ("a driver file refused", {f["SB16.MSE"]: 403}, "", None, None,
         "kakkademo.state === 'failed'", expect_failed(f["SB16.MSE"], "403")),
        ("the song failing on the server", {f["kakka.gdm"]: 500}, "", None, None,
         "kakkademo.state === 'failed'", expect_failed(f["kakka.gdm"], "500")),
        ("?fps=abc", {}, "fps=abc", None, None, "kakkademo.state === 'menu'",
         expect_parameters(70, False, ["?fps=abc", "1 to 10000"])),
        ("?fps=nan", {}, "fps=nan", None, None, "kakkademo.state === 'menu'",
         expect_parameters(70, False, ["?fps=nan"])),
        ("?fps=20000", {}, "fps=20000", None, None, "kakkademo.state === 'menu'",
         expect_parameters(70, False, ["?fps=20000"])),
        ("?fps=-1", {}, "fps=-1", None, None, "kakkademo.state === 'menu'",
         expect_parameters(70, False, ["?fps=-1"])),
        ("?fps=0.01", {}, "fps=0.01", None, None, "kakkademo.state === 'menu'",
         expect_parameters(70, False, ["?fps=0.01"])),
        ("?fps=1e1", {}, "fps=1e1", None, None, "kakkademo.state === 'menu'",
         expect_parameters(70, False, ["?fps=1e1"])),
        ("?fps=35.5&gentle=yes", {}, "fps=35.5&gentle=yes", None, None,
         "kakkademo.state === 'menu'", expect_parameters(35.5, True)),
        ("?gentle=on", {}, "gentle=on", None, None, "kakkademo.state === 'menu'",
         expect_parameters(70, True)),
        ("?gentle", {}, "gentle", None, None, "kakkademo.state === 'menu'",
         expect_parameters(70, True)),
        ("?gentle=0", {}, "gentle=0", None, None, "kakkademo.state === 'menu'",
         expect_parameters(70, False)),
    ]


def run_failures(chromium, server, failures, site):
    for name, answers, query, before, key, moment, check in failure_cases(site):
        server.answers.clear()
        server.answers.update(answers)
        url = server.url("index.html" + ("?" + query if query else ""))
        started = time.monotonic()
        page = chromium.open(url, 1024, 768, before=before)
        if key:
            page.wait_for("kakkademo.state === 'menu'", timeout=60)
            page.press_key(key)
        try:
            page.wait_for(moment, timeout=MESSAGE_SECONDS)
            wrong = check(page, page.evaluate(STATUS))
        except TimeoutError:
            wrong = "nothing came within %d s" % MESSAGE_SECONDS
        status = page.evaluate(STATUS)
        said = status["failure"] or status["message"] or status["screen"].split("\n")[-1]
        print("%s (%.1f s): state %s, sound %s; %s" %
              (name, time.monotonic() - started, status["state"], status["sound"], said))
        if wrong:
            failures.append("%s: %s: %s" % (name, wrong, status))
        page.close()

    # From file://: the page says to serve the folder over http.
    copy = pathlib.Path(tempfile.mkdtemp(prefix="kakka-web-file-"))
    try:
        for path in site.iterdir():
            if path.is_file():
                shutil.copy(path, copy / path.name)
        page = chromium.open((copy / "index.html").as_uri(), 1024, 768)
        try:
            page.wait_for("kakkademo.state === 'failed'", timeout=MESSAGE_SECONDS)
            status = page.evaluate(STATUS)
            print("file:// : %s" % status["failure"].split("\n")[0])
            if "over http" not in (status["failure"] or ""):
                failures.append("file://: the message does not say to serve it over http")
        except TimeoutError:
            failures.append("file://: the page did not fail: %s" % page.evaluate(STATUS))
        page.close()
    finally:
        shutil.rmtree(copy, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["screens", "failures"])
    parser.add_argument("--site", required=True)
    args = parser.parse_args()
    if browser.chromium_program() is None:
        print("SKIP: chromium is not installed")
        return browser.SKIP
    site = pathlib.Path(args.site)
    failures = []
    with browser.SiteServer([site]) as server, browser.Chromium() as chromium:
        if args.case == "screens":
            run_screens(chromium, server, failures)
        else:
            run_failures(chromium, server, failures, site)
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
