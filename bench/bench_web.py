#!/usr/bin/env python3
"""The web version's benchmark: the whole show in headless Chromium on two cores.

Prints the frames per second sustained over the whole show (goal: 70), the frames the
demo's own loop dropped (a frame shown more than one and a half periods after the one
before it), the pacing of the frame copies (median and 99th percentile of the intervals),
how late the scene changes came after their orders were heard, the site's gzipped size
(goal: under 1.5 MB) with each file's part, and the time from navigation to the menu on
the canvas on a first visit with the processor throttled four times (DevTools
Emulation.setCPUThrottlingRate; goal: under 1 s), the median of a few fresh browsers, and
the processor time of the browser's renderer processes (from /proc) over 10 s at the idle
menu (goal: under 1 % of a core) and over the show's first 10 s, beside that of a page
that only blinks a cursor as often as the menu's (cursor_blink_alone.html: what the browser
spends on that many pictures whatever draws them).

  bench/bench_web.py [--site DIR] [--cores N] [--gentle] [--menu-only]
                     (default: build/release/web/site, 2; --gentle: with ?gentle=1;
                     --menu-only: the size and the time to the menu, not the show)
"""

import argparse
import gzip
import os
import pathlib
import re
import statistics
import sys
import time

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here.parent / "tests" / "e2e"))
import browser  # noqa: E402
from processes import wait_until  # noqa: E402

SCENE_STARTS = [(3, 2), (4, 3), (5, 7), (6, 11), (7, 15)]


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


# The moment the page's status first says "menu", on the page's clock (whose origin is the
# navigation): the program has then drawn the menu on the canvas and waits for its key.
MENU_WATCH = """
new MutationObserver((changes, observer) => {
  if (document.body && document.body.dataset.state === 'menu') {
    window.kakkaMenuAt = performance.now();
    observer.disconnect();
  }
}).observe(document, {subtree: true, attributes: true, attributeFilter: ['data-state']});
"""


CPU_SECONDS = 10
# A page has settled once its renderers take less than this share of a core over a second
# (its start's work done), or after SETTLE_SECONDS.
SETTLED_PER_CENT = 5.0
SETTLE_SECONDS = 5


def renderer_ticks(chromium):
    """The processor time (in clock ticks) of the browser's renderer processes so far, by
    process: those of its session (it runs in a session of its own) that are renderers."""
    session = os.getsid(chromium.process.pid)
    ticks = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            command = pathlib.Path("/proc", entry, "cmdline").read_bytes()
            stat = pathlib.Path("/proc", entry, "stat").read_text()
        except OSError:
            continue  # ended meanwhile
        # The fields after the command's name: state, parent, group, session, ..., the
        # user and system times at 12 and 13.
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[3]) == session and re.search(rb"--type=renderer\b", command):
            ticks[entry] = int(fields[11]) + int(fields[12])
    return ticks


def renderer_cpu(chromium, seconds=CPU_SECONDS):
    """The renderers' share of one core over the next `seconds`, in per cent."""
    before = renderer_ticks(chromium)
    started = time.monotonic()
    time.sleep(seconds)
    after = renderer_ticks(chromium)
    elapsed = time.monotonic() - started
    used = sum(ticks - before.get(pid, 0) for pid, ticks in after.items())
    return 100.0 * used / os.sysconf("SC_CLK_TCK") / elapsed


def idle_cpu(chromium, server, path):
    """The renderers' share at rest on `path`, once it has settled."""
    page = chromium.open(server.url(path), 1366, 768)
    page.wait_for("!window.kakkademo || kakkademo.state === 'menu'", timeout=60)
    wait_until(lambda: renderer_cpu(chromium, 1) < SETTLED_PER_CENT, SETTLE_SECONDS, interval=0)
    share = renderer_cpu(chromium)
    page.close()
    return share


def time_to_menu(chromium, url):
    page = chromium.open("about:blank")
    page.call("Network.enable")
    page.call("Network.setCacheDisabled", cacheDisabled=True)
    page.call("Emulation.setCPUThrottlingRate", rate=4)
    page.call("Page.addScriptToEvaluateOnNewDocument", source=MENU_WATCH)
    page.call("Page.navigate", url=url)
    return page.wait_for("window.kakkaMenuAt", timeout=120)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", default=str(here.parent / "build/release/web/site"))
    parser.add_argument("--cores", type=int, default=2)
    parser.add_argument("--gentle", action="store_true", help="the gentle picture on")
    parser.add_argument("--menu-only", action="store_true", help="leave the show out")
    parser.add_argument("--menu-runs", type=int, default=5, help="browsers for the menu's time")
    args = parser.parse_args()
    site = pathlib.Path(args.site)
    if not (site / "index.html").is_file():
        print("no site in %s: build it with ./test.sh or ./run.sh --web first" % site)
        return 1

    # What a browser downloads, as a server that compresses gives it: the precompressed
    # twins beside the files (.gz, .br) are not part of it.
    sizes = {path.name: len(gzip.compress(path.read_bytes(), 9))
             for path in sorted(site.iterdir())
             if path.is_file() and path.suffix not in (".gz", ".br")}
    total = sum(sizes.values())
    print("site, gzipped: %.2f MB (goal under 1.5 MB)" % (total / 1e6))
    for name, size in sorted(sizes.items(), key=lambda item: -item[1])[:4]:
        print("  %-20s %8.1f kB" % (name, size / 1e3))
    print("site, gzipped: %.1f kB in %d files (goal at most 700 kB); each file's part:" % (
        total / 1e3, len(sizes)))
    plain = {hashed: name for name, hashed in browser.site_files(site).items()}
    for name, size in sorted(sizes.items(), key=lambda item: -item[1]):
        print("  %-32s %8.1f kB %5.1f %%" % (plain.get(name, name), size / 1e3,
                                             100.0 * size / total))

    # The browser and everything it starts on the first N cores.
    cores = sorted(os.sched_getaffinity(0))[:args.cores]
    os.sched_setaffinity(0, cores)
    menu_times = []
    with browser.SiteServer([site]) as server:
        for _ in range(args.menu_runs):
            with browser.Chromium() as chromium:
                menu_times.append(time_to_menu(chromium, server.url("index.html")))
    print("time to the menu on a first visit, processor throttled 4x: median %.0f ms "
          "(of %s ms; goal under 1000 ms)" % (
              statistics.median(menu_times), ", ".join("%.0f" % t for t in menu_times)))
    # The worklet's decoder: a minute of SB 16 sound rendered offline, as fast as it goes.
    seconds = 60
    with browser.SiteServer([site, here.parent / "tests" / "hosts" / "web"]) as server, \
            browser.Chromium() as chromium:
        page = chromium.open(server.url("worklet_proof.html"))
        # Through SB 16's output stage at 48 kHz, as a browser plays it.
        card = "{rate: 44100, bits: 16, channels: 2, model: 3, outputRate: 48000}"
        renders = [page.evaluate("renderOffline(%s, %d, %d, false)" % (
                       card, 44100 * seconds, 48000 * seconds), timeout=120)["milliseconds"]
                   for _ in range(3)]
    print("worklet: %d s of SB 16 sound rendered in %.0f ms (median of %s ms), %.0f times "
          "real time" % (seconds, statistics.median(renders),
                         ", ".join("%.0f" % t for t in renders),
                         seconds * 1000 / statistics.median(renders)))
    with browser.SiteServer([site, here]) as server, browser.Chromium() as chromium:
        menu_cpu = idle_cpu(chromium, server, "index.html")
        blink_cpu = idle_cpu(chromium, server, "cursor_blink_alone.html")
    idle_line = ("renderer CPU at the idle menu: %.1f %% of a core over %d s (goal under 1 %%; "
                 "a cursor blinking alone: %.1f %%)" % (menu_cpu, CPU_SECONDS, blink_cpu))
    if args.menu_only:
        print(idle_line)
        return 0

    with browser.SiteServer([site]) as server, browser.Chromium() as chromium:
        page = chromium.open(server.url("index.html" + ("?gentle=1" if args.gentle else "")),
                             1024, 900)
        page.wait_for("kakkademo.state === 'menu'", timeout=60)
        page.press_key("5")
        page.wait_for("kakkademo.state === 'show'", timeout=30)
        started = time.monotonic()
        show_cpu = renderer_cpu(chromium)
        page.wait_for("kakkademo.state === 'ended'", timeout=240, interval=0.5)
        wall = time.monotonic() - started
        log = page.evaluate("kakkademo.log()")
        errors = list(page.console_errors)

    times = log["frames"]
    period = 1000.0 / 70
    starts = sorted((at, scene) for at, scene, *_ in log["scenes"])
    def scene_at(t):
        current = 0
        for at, scene in starts:
            if at <= t:
                current = scene
        return current
    # Intervals between two copies of the same scene: the setup of a scene and scene 3,
    # which copies nothing, are not frames of the loop.
    paced = [b - a for a, b in zip(times, times[1:]) if scene_at(a) == scene_at(b)]
    dropped = sum(1 for interval in paced if interval > 1.5 * period)
    print(idle_line)
    print("renderer CPU during the show's first %d s: %.1f %% of a core" % (CPU_SECONDS, show_cpu))
    print("show: %d frames in %.1f s (%.1f s of wall clock)" % (
        len(times), (times[-1] - times[0]) / 1000, wall))
    print("frames per second within the scenes: %.2f (goal 70)" % (1000.0 / statistics.mean(paced)))
    print("pacing: median %.2f ms, 99th percentile %.2f ms, longest %.2f ms; "
          "dropped %d of %d (period %.2f ms)" % (
              statistics.median(paced), percentile(paced, 0.99), max(paced), dropped,
              len(paced), period))
    for scene in range(1, 8):
        own = [b - a for a, b in zip(times, times[1:]) if scene_at(a) == scene == scene_at(b)]
        if own:
            print("  scene %d: %5d frames, %.2f per second, 99th percentile %.2f ms" % (
                scene, len(own) + 1, 1000.0 / statistics.mean(own), percentile(own, 0.99)))
    begins = {scene: at for at, scene, *_ in log["scenes"]}
    heard = {}
    for at, order in log["heard"]:
        heard.setdefault(order, at)
    lates = ["scene %d %+.1f ms" % (scene, begins[scene] - heard[order])
             for scene, order in SCENE_STARTS if scene in begins and order in heard]
    print("scene changes after their orders were heard: " + ", ".join(lates))
    if errors:
        print("console errors: %s" % errors)
    return 0


if __name__ == "__main__":
    sys.exit(main())
