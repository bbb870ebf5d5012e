#!/usr/bin/env python3
"""The web version as a viewer gets it, in headless Chromium on 127.0.0.1.

The built site is served and the page loads without console errors. The canvas is read
back pixel by pixel and held to the native build's pictures (kakka_page_reference): the
text screen at the menu and at the end is the machine's TextScreen picture, 720 x 400 in
the font table's glyphs, with the cursor in either phase of its blink, shown at 4:3 and
sharp. A real key press (the gesture that lets the page start audio) starts the show.

  show           the whole show without the gentle picture: every scene puts its colours on
                 the canvas, each scene change comes within 50 ms of the moment the awaited
                 order leaves the audio output, on the audio clock (the sound heard when the
                 status object window.kakkademo changed scene, against the worklet's marks), the strobe's pictures on the canvas flash more than
                 three times a second, and the end shows the cleared text screen with the
                 state "ended". After the strobe the gentle checkbox is ticked (scene 5),
                 cleared (scene 6) and ticked again (scene 7): the address follows it, the
                 picture is scanned out through the gentle scanout exactly while it is
                 ticked, each time afresh, every colour drawn the one that the native gentle
                 scanout gives for the same palette at the same instant. In scene 4 another
                 tab hides the page for 30 s; the scene changes after it is shown again are
                 held to the sound as well. After the end, Watch again brings the menu back,
                 pixel for pixel, and key 5 starts the show anew with the gentle checkbox
                 still ticked: scenes 3 and 4 in time with the song, the gentle scanout
                 from the start.
  gentle         ?gentle=1 ticks the checkbox, and the canvas's pictures over the whole
                 strobe flash at most three times a second with no red flash, every colour
                 drawn the native gentle scanout's; the run ends with the strobe. The clean
                 sound is asked for too (?clean=1 ticks its checkbox), and the scenes follow
                 its song as they follow the card's output stage.
  missingdriver  the card's driver file is not on the server: after key 5 the failure
                 message stays on the text screen below the menu, and the page says that
                 the program has ended; a key typed ahead of it leaves it there. Then a key
                 1 to 5, a click on the picture and the Watch again button each bring the
                 menu back, from which key 5 fails again.
  brokensongs    a song cut short and a file that is no GDM song, each served in turn as
                 kakka.gdm: after key 5 the text screen shows the setup's message for the
                 module-load code that the worklet's decoder gives, pixel for pixel the
                 native program's, and the program has ended.
  fade           the page goes for good mid-show (pagehide, not kept for the way back):
                 what it sent to the speakers, tapped ahead of its own script, ends without
                 a click (no step in its last 10 ms larger than the song's own before).
  offline        the page is loaded once, its web app manifest is valid (Page.getAppManifest
                 reports no error; standalone, with the icon) and its "Licences" link gives
                 the licences; once the service worker has the site, the network is switched
                 off (Network.emulateNetworkConditions, and the server stopped) and the page
                 reloaded: the menu appears, and key 5 starts the show with its sound (the
                 scenes that end on the song's orders follow one another).

  run_web_show.py CASE --site DIR --reference PROGRAM [--fps N]

Exit code 77 (a skip) only when chromium is not installed.
"""

import argparse
import json
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import browser  # noqa: E402
from processes import wait_until  # noqa: E402

DRIVERS = ["GUS.MSE", "SB1X.MSE", "SB2X.MSE", "SBPRO.MSE", "SB16.MSE"]
# Scene n + 1 begins when scene n hears its order: (scene that begins, order awaited).
SCENE_STARTS = [(3, 2), (4, 3), (5, 7), (6, 11), (7, 15)]
MOST_LATE_MS = 50.0
SHOW_SECONDS = 180
STROBE_SCENE = 3
# Three flashes are six transitions; a red flash is two red transitions.
MOST_TRANSITIONS = 6
MOST_RED_TRANSITIONS = 1

# The canvas as colour indices of the picture it holds, one hex digit a pixel ('?' for a
# colour not among them). The text screen is held scaled up by whole numbers (each pixel a
# block of scaleX x scaleY), which must be whole blocks of one colour ('!' where not).
CANVAS_INDICES = """((colours) => {
  const canvas = document.getElementById('canvas');
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  const index = new Map(colours.map((c, i) => [parseInt(c, 16), i.toString(16)]));
  const text = canvas.width %% 720 === 0 && canvas.height %% 400 === 0;
  const scaleX = text ? canvas.width / 720 : 1;
  const scaleY = text ? canvas.height / 400 : 1;
  const width = canvas.width / scaleX;
  const height = canvas.height / scaleY;
  const word = (x, y) => { const i = 4 * (y * canvas.width + x);
    return (data[i] << 16) | (data[i + 1] << 8) | data[i + 2]; };
  const digits = new Array(width * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const rgb = word(x * scaleX, y * scaleY);
      let whole = true;
      for (let dy = 0; dy < scaleY && whole; dy++) {
        for (let dx = 0; dx < scaleX; dx++) {
          if (word(x * scaleX + dx, y * scaleY + dy) !== rgb) { whole = false; break; }
        }
      }
      digits[y * width + x] = !whole ? '!' : index.has(rgb) ? index.get(rgb) : '?';
    }
  }
  return { width, height, scaleX, scaleY, pixels: digits.join('') };
})(%s)"""

# How the page shows the canvas: its shape on the page and in device pixels, the size of
# what it holds and its scaling.
CANVAS_SHOWN = """(() => {
  const canvas = document.getElementById('canvas');
  const box = canvas.getBoundingClientRect();
  return { width: box.width, height: box.height, ratio: devicePixelRatio,
           held: [canvas.width, canvas.height],
           rendering: getComputedStyle(canvas).imageRendering };
})()"""

# What the canvas shows now: its size, the number of distinct colours and of pixels that
# are not black (every seventh pixel).
CANVAS_SUMMARY = """(() => {
  const canvas = document.getElementById('canvas');
  const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  const colours = new Set();
  let coloured = 0;
  for (let i = 0; i < pixels.length; i += 4 * 7) {
    const rgb = (pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2];
    colours.add(rgb);
    if (rgb !== 0) coloured++;
  }
  return { width: canvas.width, height: canvas.height, colours: colours.size, coloured };
})()"""


class Reference:
    """The native text screen pictures of one run (kakka_page_reference text)."""

    def __init__(self, program, run_dir, key="5"):
        output = subprocess.run([program, "text", str(run_dir), key], check=True,
                                capture_output=True, text=True, timeout=60).stdout
        self.pictures = {}
        for line in output.splitlines():
            fields = line.split()
            if fields[0] == "colours":
                self.colours = fields[1:]
            elif fields[0] == "picture":
                self.pictures.setdefault(fields[1], {})[fields[2]] = fields[3]
            elif fields[0] == "exit":
                self.exit_code = int(fields[1])

    def match(self, page, moment):
        """The cursor's phase ("shown", "hidden") in which the canvas shows the moment's
        text screen, and None; or None and what differs."""
        shown = page.evaluate(CANVAS_INDICES % repr(self.colours))
        if (shown["width"], shown["height"]) != (720, 400):
            return None, "the canvas is %dx%d, not the 720x400 text screen" % (
                shown["width"], shown["height"])
        pixels = shown["pixels"]
        best = None
        for phase, wanted in self.pictures[moment].items():
            if pixels == wanted:
                return phase, None
            differ = [i for i, (a, b) in enumerate(zip(pixels, wanted)) if a != b]
            if best is None or len(differ) < len(best[1]):
                best = (phase, differ)
        phase, differ = best
        x, y = differ[0] % 720, differ[0] // 720
        return None, ("%d pixels differ from the %s picture with the cursor %s; the first at "
                      "(%d, %d), in the cell at column %d, row %d" %
                      (len(differ), moment, phase, x, y, x // 9, y // 16))


def check_canvas_shown(page, failures):
    """The text screen at 4:3, held scaled up by the least whole numbers that reach its size
    in device pixels: sharp where that is its size, smoothed down to it elsewhere."""
    shown = page.evaluate(CANVAS_SHOWN)
    device = [round(shown["width"] * shown["ratio"]), round(shown["height"] * shown["ratio"])]
    held = shown["held"]
    print("canvas on the page: %.0f x %.0f (%d x %d device pixels), holding %d x %d, "
          "image-rendering %s" % (shown["width"], shown["height"], device[0], device[1],
                                  held[0], held[1], shown["rendering"]))
    if abs(shown["width"] * 3 - shown["height"] * 4) > 4:
        failures.append("the canvas is not shown at 4:3: %s" % shown)
    least = [max(1, -(-size // native)) * native for size, native in zip(device, (720, 400))]
    if held != least:
        failures.append("the canvas holds %s for %s device pixels, not %s" % (held, device, least))
    wanted = "pixelated" if held == device else "auto"
    if shown["rendering"] != wanted:
        failures.append("the text screen is shown %s, not %s" % (shown["rendering"], wanted))


# How long a blinking cursor may take to show both phases to a reader of the canvas (a
# phase lasts 8 refreshes; on a loaded machine each reading can take a good part of that).
BLINK_SECONDS = 5.0


def check_text_screen(page, reference, moment, failures, what, seconds=None):
    """The canvas shows the native text screen. With `seconds`, read again and again for
    that long and until the cursor has been seen in both phases of its blink: it shows the
    same screen each time."""
    phases = set()
    start = time.monotonic()
    while True:
        phase, wrong = reference.match(page, moment)
        if wrong:
            failures.append("%s: %s" % (what, wrong))
            return
        phases.add(phase)
        elapsed = time.monotonic() - start
        if seconds is None or (elapsed >= seconds and len(phases) == 2):
            break
        if elapsed >= seconds + BLINK_SECONDS:
            failures.append("%s: the cursor did not blink in %.1f s" % (what, elapsed))
            return
        time.sleep(0.03)
    print("%s: the native text screen, pixel for pixel (cursor %s)" %
          (what, " and ".join(sorted(phases))))


def wait_for_end(page, seconds, during=None):
    """Polls the status until the state is "ended"; `during(status)` at each poll."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        status = page.evaluate("({state: kakkademo.state, scene: kakkademo.scene})")
        if status["state"] == "ended":
            return True
        if during:
            during(status)
        time.sleep(0.02 if during is None else 0.25)
    return False


def count_flashes(program, pictures, scratch):
    """The most transitions in any second of the pictures, from the native flash counter."""
    listing = scratch / "pictures.txt"
    listing.write_text("".join(
        "%r %s\n" % (at, " ".join("%06x:%d" % (rgb, n) for rgb, n in counts))
        for at, counts in pictures))
    output = subprocess.run([program, "flashes", str(listing)], check=True,
                            capture_output=True, text=True, timeout=60).stdout.split()
    return int(output[3]), int(output[5])


def replay_scanouts(program, scanouts, scratch):
    """The gentle scanouts replayed natively: None when every colour drawn is its own."""
    listing = scratch / "scanouts.txt"
    lines = []
    requested = shown = None
    for _, seconds, began, asked, drawn in scanouts:
        requested = asked or requested
        shown = drawn or shown
        lines.append("%r %d %s %s\n" % (seconds, 1 if began else 0, requested, shown))
    listing.write_text("".join(lines))
    replay = subprocess.run([program, "gentle", str(listing)], capture_output=True, text=True,
                            timeout=60)
    print("replayed: " + replay.stdout.strip())
    wrong = (replay.stdout.strip() + replay.stderr).removeprefix("FAIL: ")
    return None if replay.returncode == 0 else wrong


def check_scanouts(args, log, scratch, failures):
    wrong = replay_scanouts(args.reference, log["scanouts"], scratch)
    if wrong:
        failures.append("the canvas was not scanned out through the gentle scanout: " + wrong)


def strobe_flashes(args, log, scratch, failures, gentle):
    pictures = log["pictures"]
    transitions, red = count_flashes(args.reference, pictures, scratch)
    seconds = (pictures[-1][0] - pictures[0][0]) / 1000 if pictures else 0.0
    print("strobe: %d canvas pictures over %.2f s, at most %d transitions (%.1f flashes) and "
          "%d red transitions in a second" %
          (len(pictures), seconds, transitions, transitions / 2, red))
    # The counter's window is a second: fewer pictures than that prove nothing either way.
    if seconds < 1.0:
        failures.append("the strobe's pictures were sampled over only %.2f s" % seconds)
    elif gentle and (transitions > MOST_TRANSITIONS or red > MOST_RED_TRANSITIONS):
        failures.append("the gentle strobe flashes %.1f times a second, %.1f times in red" %
                        (transitions / 2, red / 2))
    elif not gentle and transitions <= MOST_TRANSITIONS:
        failures.append("the strobe flashes only %.1f times a second" % (transitions / 2))


def click_gentle(page):
    """Clicks the gentle checkbox: the page's time of the click, the box's state and the
    address after it."""
    return page.evaluate("""(() => {
      const box = document.getElementById('gentle');
      box.click();
      return [performance.now(), box.checked, location.search];
    })()""")


def check_switching(clicks, scanouts, failures):
    """The scanouts (each with its page time first) fall exactly where the clicks left the
    checkbox ticked, and each stretch of them begins a scanout of its own."""
    print("the checkbox clicked (page time, ticked, address): %s" %
          [(round(at), checked, search) for at, checked, search in clicks])
    if [checked for _, checked, _ in clicks] != [True, False, True]:
        failures.append("the checkbox did not go on, off and on: %s" % clicks)
        return
    if any(("gentle=1" in search) != checked for _, checked, search in clicks):
        failures.append("the address does not follow the checkbox: %s" % clicks)
    ends = [at for at, _, _ in clicks] + [float("inf")]
    for (start, checked, _), end in zip(clicks, ends[1:]):
        within = [entry for entry in scanouts if start <= entry[0] < end]
        if not checked and within:
            failures.append("%d gentle scanouts while the checkbox was clear" % len(within))
        elif checked and not (within and within[0][2] and not any(e[2] for e in within[1:])):
            failures.append("the gentle scanout did not begin once when the checkbox was "
                            "ticked at %.0f ms: %s" % (start, [e[:3] for e in within[:3]]))
    before = [entry for entry in scanouts if entry[0] < clicks[0][0]]
    if before:
        failures.append("%d gentle scanouts before the checkbox was ticked" % len(before))


HIDDEN_SCENE = 4
HIDDEN_SECONDS = 30


def visibility_becomes(page, state, seconds):
    """The page's visibility once it is `state`, or as it is after `seconds`."""
    return wait_until(lambda: page.evaluate("document.visibilityState") == state and state,
                      seconds) or page.evaluate("document.visibilityState")


def hide_page(page, seconds):
    """Another tab in front of the page for `seconds` (the time that a viewer spends
    elsewhere), then the page in front again: the page's times of both and its visibility
    while hidden and after."""
    chromium = page.browser
    before = page.evaluate("performance.now()")
    other = chromium.open("about:blank")
    chromium.call("Target.activateTarget", targetId=other.target)
    in_front = time.monotonic()
    states = [visibility_becomes(page, "hidden", seconds)]
    time.sleep(max(0.0, in_front + seconds - time.monotonic()))
    chromium.call("Target.activateTarget", targetId=page.target)
    other.close()
    states.append(visibility_becomes(page, "visible", 10))
    return {"from": before, "to": page.evaluate("performance.now()"), "states": states}


def run_show(args, page, reference, scratch, failures):
    page.press_key("5")
    page.wait_for("window.kakkademo.state === 'show'", timeout=30)
    colours_by_scene = {}
    # The gentle checkbox goes on, off and on at the first samples of these scenes.
    click_scenes = [5, 6, 7]
    clicks = []

    # At the first sample of scene 4 the page is hidden behind another tab for a while,
    # then shown again: the scene changes after that are held to the sound as the others.
    hidden = {}

    def sample(status):
        summary = page.evaluate(CANVAS_SUMMARY)
        seen = colours_by_scene.setdefault(status["scene"], [0, 0])
        seen[0] = max(seen[0], summary["colours"])
        seen[1] = max(seen[1], summary["coloured"])
        if len(clicks) < len(click_scenes) and status["scene"] == click_scenes[len(clicks)]:
            clicks.append(click_gentle(page))
        if status["scene"] == HIDDEN_SCENE and not hidden:
            hidden.update(hide_page(page, HIDDEN_SECONDS))

    if not wait_for_end(page, SHOW_SECONDS, sample):
        failures.append("the show did not end within %d s" % SHOW_SECONDS)
    log = page.evaluate("kakkademo.log()")
    print("scenes' colours (most distinct colours, most coloured samples): %s" %
          {scene: tuple(seen) for scene, seen in sorted(colours_by_scene.items())})
    for scene in range(1, 8):
        if colours_by_scene.get(scene, [0, 0])[1] == 0:
            failures.append("scene %d put no colour on the canvas" % scene)

    print("the page was hidden from %.0f to %.0f ms (%s)" %
          (hidden.get("from", 0), hidden.get("to", 0), hidden.get("states")))
    check_in_time(log, SCENE_STARTS, failures, hidden)
    strobe_flashes(args, log, scratch, failures, gentle=False)
    check_switching(clicks, log["scanouts"], failures)
    check_scanouts(args, log, scratch, failures)
    check_ended(page, reference, failures, "the end")
    run_again(args, page, reference, scratch, failures)


def check_in_time(log, scene_starts, failures, hidden=None, what=""):
    """Each scene of `scene_starts` began within MOST_LATE_MS of its order on the audio
    clock: where the sound leaving the output stood when the scene began, against the
    stream frame of the worklet's mark for the order. A page kept waiting by a busy machine
    moves both alike; a scene that really lags the sound does not. Scenes that began while
    the page was `hidden` are only told."""
    begins = {entry[1]: (entry[2], entry[3]) for entry in log["scenes"]}
    begun_at = {entry[1]: entry[0] for entry in log["scenes"]}
    marked = {}
    for frame, order in log["marks"]:
        marked.setdefault(order, frame)
    for scene, order in scene_starts:
        if scene not in begins or order not in marked or not begins[scene][1]:
            failures.append("%sscene %d or order %d never came" % (what, scene, order))
            continue
        heard_frame, rate = begins[scene]
        late = (heard_frame - marked[order]) * 1000.0 / rate
        if hidden and hidden["from"] <= begun_at[scene] <= hidden["to"]:
            print("%sscene %d began %.1f ms of sound after order %d was heard, while the page "
                  "was hidden" % (what, scene, late, order))
            continue
        print("%sscene %d began %.1f ms of sound after order %d was heard" %
              (what, scene, late, order))
        if abs(late) > MOST_LATE_MS:
            failures.append("%sscene %d: %.1f ms from its order" % (what, scene, late))


# The scenes of the second run that are held to the sound (scene 4 begins about 18 s in).
AGAIN_SCENE_STARTS = [(3, 2), (4, 3)]


def click_watch_again(page):
    box = page.evaluate("""(() => { const r = document.getElementById('again')
      .getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2, r.width]; })()""")
    if box[2] == 0:
        raise RuntimeError("the Watch again button is not shown")
    page.click(box[0], box[1])


def run_again(args, page, reference, scratch, failures):
    """After the whole show: Watch again brings the menu back, pixel for pixel, and key 5
    starts the show anew, in time with the song, with the page's settings as they were
    (the gentle checkbox was left ticked: the gentle scanout from the start)."""
    click_watch_again(page)
    page.wait_for("kakkademo.state === 'menu'", timeout=10)
    check_text_screen(page, reference, "menu", failures, "the menu again", seconds=0.0)
    page.press_key("5")
    page.wait_for("kakkademo.scene >= 4", timeout=60)
    log = page.evaluate("kakkademo.log()")
    check_in_time(log, AGAIN_SCENE_STARTS, failures, what="again: ")
    began = sum(1 for entry in log["scanouts"] if entry[2])
    if not log["scanouts"] or began != 1:
        failures.append("again: the gentle scanout did not go on from the start (%d scanouts, "
                        "%d beginnings)" % (len(log["scanouts"]), began))
    check_scanouts(args, log, scratch, failures)


def run_gentle(args, page, reference, scratch, failures):
    if not page.evaluate("document.getElementById('gentle').checked"):
        failures.append("?gentle=1 did not tick the gentle checkbox")
    if not page.evaluate("document.getElementById('clean').checked"):
        failures.append("?clean=1 did not tick the clean sound checkbox")
    page.press_key("5")
    page.wait_for("window.kakkademo.state === 'show'", timeout=30)
    page.wait_for("window.kakkademo.scene > %d" % STROBE_SCENE, timeout=60)
    log = page.evaluate("kakkademo.log()")
    strobe_flashes(args, log, scratch, failures, gentle=True)
    began = sum(1 for entry in log["scanouts"] if entry[2])
    if began != 1:
        failures.append("the gentle scanout began %d times, not once" % began)
    check_scanouts(args, log, scratch, failures)


# Damaged songs, each as the server gives it instead of the song.
SONG_DAMAGES = [("cut short", lambda song: song[:3000]),
                ("that is no GDM song", lambda song: b"MOD" + song[3:])]


def run_broken_songs(args, page, reference, scratch, failures):
    served = scratch / "served"
    files = browser.site_files(args.site)
    song = (pathlib.Path(args.site) / files["kakka.gdm"]).read_bytes()
    for name, damage in SONG_DAMAGES:
        broken = damage(song)
        # Under the name the page asks for, and the plain one for the native run.
        (served / files["kakka.gdm"]).write_bytes(broken)
        (served / "kakka.gdm").write_bytes(broken)
        native = Reference(args.reference, served)
        page.call("Page.reload", ignoreCache=True)
        page.wait_for("window.kakkademo && window.kakkademo.state === 'menu'", timeout=60)
        page.press_key("5")
        page.wait_for("window.kakkademo.state === 'ended'", timeout=30)
        print("the song %s: the text screen ends with %r" % (name, page.evaluate(
            "document.getElementById('said-screen').textContent.trim().split('\\n').pop()")))
        check_ended(page, native, failures, "the song %s: the setup's message" % name,
                    seconds=0.5)


def run_missing_driver(args, page, reference, scratch, failures):
    # A second key typed at once is typed ahead: the message stays.
    page.press_key("5")
    page.press_key("3")
    page.wait_for("window.kakkademo.state === 'ended'", timeout=30)
    check_ended(page, reference, failures, "the failure message, for a second", seconds=1.0)
    # Each way of watching again brings the menu back, from which key 5 fails as before.
    canvas = page.evaluate("""(() => { const r = document.getElementById('canvas')
      .getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()""")
    for way, again in [("key 3", lambda: page.press_key("3")),
                       ("a click on the picture", lambda: page.click(*canvas)),
                       ("the Watch again button", lambda: click_watch_again(page))]:
        again()
        try:
            page.wait_for("kakkademo.state === 'menu'", timeout=10)
        except TimeoutError:
            failures.append("%s after the end did not bring the menu back" % way)
            return
        check_text_screen(page, reference, "menu", failures, "the menu again by " + way,
                          seconds=0.0)
        page.press_key("5")
        page.wait_for("window.kakkademo.state === 'ended'", timeout=30)
        ended_at = time.monotonic()
        check_ended(page, reference, failures, "the failure message again")
        # A reader's pause: keys within a quarter second of the message count as typed
        # ahead of it.
        time.sleep(max(0.0, ended_at + 0.3 - time.monotonic()))


def check_manifest(page, failures):
    found = page.call("Page.getAppManifest")
    errors = [error.get("message") for error in found.get("errors", [])]
    data = json.loads(found.get("data") or "{}")
    print("manifest %s: display %s, %d icons, errors %s" % (
        found.get("url"), data.get("display"), len(data.get("icons", [])), errors))
    if not found.get("url") or errors:
        failures.append("the web app manifest is missing or has errors: %s" % errors)
    if data.get("display") != "standalone" or not data.get("icons"):
        failures.append("the manifest does not ask for a standalone view with an icon")
    for icon in data.get("icons", []):
        status = page.evaluate("fetch(%s).then((r) => r.status)" % json.dumps(icon["src"]))
        if status != 200:
            failures.append("the manifest's icon %s gives %s" % (icon["src"], status))


def check_licences(page, failures):
    text = page.evaluate("fetch(document.getElementById('licences').href).then((r) => r.text())")
    link = page.evaluate("document.getElementById('licences').textContent")
    # (zlib's and libpng's own texts, beyond NOTICE's naming of them: the page's program
    # has them compiled in.)
    wanted = ["MIT License", "The text screen's font", "libopenmpt",
              "Redistribution and use in source and binary forms",
              "Altered source versions must be plainly marked as such",
              "PNG Reference Library License version 2"]
    lacking = [part for part in wanted if part not in text]
    print("the page's %r link: %d characters, lacking %s" % (link, len(text), lacking))
    if link != "Licences" or lacking:
        failures.append("the licences are not reachable from the page as they should be")


def run_offline(args, page, reference, scratch, failures):
    check_manifest(page, failures)
    check_licences(page, failures)
    # The service worker has the whole site once it controls the page.
    page.wait_for("navigator.serviceWorker.controller !== null", timeout=60)
    page.call("Network.enable")
    page.call("Network.emulateNetworkConditions", offline=True, latency=0,
              downloadThroughput=-1, uploadThroughput=-1)
    args.server.stop()
    page.call("Page.reload", ignoreCache=True)
    page.wait_for("window.kakkademo && window.kakkademo.state === 'menu'", timeout=60)
    check_text_screen(page, reference, "menu", failures, "the menu offline", seconds=0.0)
    page.press_key("5")
    page.wait_for("window.kakkademo.state === 'show'", timeout=30)
    # Scene 2 ends on the song's order 2, which only the worklet's sound brings.
    page.wait_for("window.kakkademo.scene >= 3", timeout=60)
    print("offline: the show reached scene %d, order %d" % (
        page.evaluate("kakkademo.scene"), page.evaluate("kakkademo.order")))


def check_ended(page, reference, failures, what, seconds=None):
    """The program has ended well, the page says so, and the text screen stays."""
    state = page.evaluate("[kakkademo.state, kakkademo.exitCode, kakkademo.frame]")
    hint = page.evaluate("document.getElementById('hint').textContent")
    print("end: state %s, exit code %s, %d frames; the page says: %s" %
          (state[0], state[1], state[2], hint))
    if state[:2] != ["ended", reference.exit_code]:
        failures.append("the state is not 'ended' with exit code %d: %s" %
                        (reference.exit_code, state[:2]))
    if "ended" not in hint:
        failures.append("the page does not say that the program has ended")
    check_text_screen(page, reference, "end", failures, what, seconds)


# A tap on what the page sends to the speakers, ahead of the page's own script: whatever
# connects to the output goes through a script processor that keeps the last two seconds
# of it (mixed to one channel, as a mono speaker would).
SOUND_TAP = r"""
(() => {
  const connect = AudioNode.prototype.connect;
  window.kakkaTap = { samples: [], rate: 0 };
  AudioNode.prototype.connect = function (target, ...rest) {
    if (!(target instanceof AudioDestinationNode)) return connect.call(this, target, ...rest);
    const context = this.context;
    const tap = context.createScriptProcessor(1024, 1, 1);
    kakkaTap.rate = context.sampleRate;
    tap.onaudioprocess = (event) => {
      const input = event.inputBuffer.getChannelData(0);
      for (const x of input) kakkaTap.samples.push(x);
      const excess = kakkaTap.samples.length - 2 * context.sampleRate;
      if (excess > 0) kakkaTap.samples.splice(0, excess);
      event.outputBuffer.getChannelData(0).set(input);
    };
    connect.call(this, tap);
    return connect.call(tap, target);
  };
})();
"""


# Whether the tap holds half a second of the song, its last 60 ms (the 50 ms before the
# end's 10 ms) louder than silence.
TAP_SOUNDS = """(() => { const s = kakkaTap.samples, n = Math.round(kakkaTap.rate * 0.06);
  return kakkaTap.rate > 0 && s.length >= kakkaTap.rate / 2 &&
    s.slice(-n).some((x) => Math.abs(x) >= 0.01); })()"""
# Whether the sound in the tap has ended: a block of the tap's in silence after it.
TAP_ENDED = """(() => { const s = kakkaTap.samples; let i = s.length;
  while (i > 0 && s[i - 1] === 0) i--;
  return i > 0 && s.length - i >= 1024; })()"""


def run_fade(args, page, reference, scratch, failures):
    page.press_key("5")
    page.wait_for("window.kakkademo.state === 'show' && window.kakkademo.scene >= 2", timeout=60)
    page.wait_for(TAP_SOUNDS, timeout=10)
    page.evaluate("dispatchEvent(new PageTransitionEvent('pagehide', {persisted: false}))")
    # A sound that is cut off rather than faded, or goes on, is told by what follows.
    wait_until(lambda: page.evaluate(TAP_ENDED), 5)
    rate, samples = page.evaluate("[kakkaTap.rate, kakkaTap.samples.slice()]")
    # The sound's end: its last sample that is not silence, and the silence after it.
    end = max((i for i, x in enumerate(samples) if x != 0), default=-1) + 1
    tail, before = rate // 100, rate // 20
    if end == len(samples):
        failures.append("the sound was cut off while it sounded: no fade to silence")
        return
    if end < tail + before:
        failures.append("too little sound in the tap: %d samples" % end)
        return
    song = samples[end - tail - before:end - tail]
    ending = samples[end - tail - 1:end] + [0.0]
    song_step = max(abs(b - a) for a, b in zip(song, song[1:]))
    end_step = max(abs(b - a) for a, b in zip(ending, ending[1:]))
    print("the page gone: the sound stops with a largest step of %.4f in its last 10 ms, "
          "the song's own %.4f (loudest %.3f)" % (end_step, song_step, max(map(abs, song))))
    if max(map(abs, song)) < 0.01:
        failures.append("the song was silent when the page went")
    elif end_step > song_step:
        failures.append("the sound ends in a click when the page goes: a step of %.4f, the "
                        "song's own at most %.4f" % (end_step, song_step))


CASES = {"show": run_show, "gentle": run_gentle, "missingdriver": run_missing_driver,
         "offline": run_offline, "brokensongs": run_broken_songs, "fade": run_fade}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--site", required=True)
    parser.add_argument("--reference", required=True, help="kakka_page_reference")
    parser.add_argument("--fps", default=None)
    args = parser.parse_args()
    if browser.chromium_program() is None:
        print("SKIP: chromium is not installed")
        return browser.SKIP

    site = pathlib.Path(args.site)
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="kakka-web-%s-" % args.case))
    failures = []
    try:
        # The files the page plays, for the native run too.
        served = scratch / "served"
        served.mkdir()
        files = browser.site_files(site)
        missing = ["SB16.MSE"] if args.case == "missingdriver" else []
        for name in DRIVERS:
            if name not in missing:
                shutil.copy(site / files[name], served / name)
        shutil.copy(site / files["kakka.gdm"], served / "kakka.gdm")
        missing = [files[name] for name in missing]
        reference = Reference(args.reference, served)
        if reference.exit_code != 0:
            failures.append("the native run ended with exit code %d" % reference.exit_code)

        query = {"show": "record=%d" % STROBE_SCENE,
                 "gentle": "gentle=1&clean=1&record=%d" % STROBE_SCENE}.get(args.case, "")
        if args.fps:
            query = "&".join(filter(None, [query, "fps=" + args.fps]))
        path = "index.html" + ("?" + query if query else "")
        with browser.SiteServer([served, site], missing) as server, \
                browser.Chromium() as chromium:
            args.server = server
            page = chromium.open(server.url(path), 1024, 900,
                                 service_worker=args.case == "offline",
                                 before=SOUND_TAP if args.case == "fade" else None)
            page.wait_for("window.kakkademo.state === 'menu'", timeout=60)
            check_canvas_shown(page, failures)
            check_text_screen(page, reference, "menu", failures, "the menu", seconds=0.0)
            CASES[args.case](args, page, reference, scratch, failures)
            errors = [error for error in page.console_errors
                      if not (missing and "404" in error)]
            if errors:
                failures.append("console errors: %s" % errors)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
