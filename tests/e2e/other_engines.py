#!/usr/bin/env python3
"""The web page in the two other engines, on 127.0.0.1: the menu in a window of a laptop's
size (1366 x 768) with the picture, the card buttons and the Gentle checkbox in view
without scrolling and both checkboxes drawn at 20 x 20 or more; key 5, the show with its
sound up to scene 4, each scene change within 50 ms of the moment the awaited order leaves
the audio output (the worklet's marks, as the page estimates their leaving), no errors.

  firefox  Debian's firefox-esr, headless, over WebDriver BiDi (npm's puppeteer-core,
           installed from tests/e2e/node/package-lock.json with `npm ci` into --node-dir),
           its sound into a PulseAudio null sink on a private socket. When the page stops
           answering (the engine's page thread held up by its audio backend, seen on a
           starved machine), the run is tried again once the machine has a processor to
           spare (or after 15 s), three times in all at most, each retry said in a line
           "retried: ...".
  webkit   WebKitGTK's MiniBrowser through WebKitWebDriver (python3-selenium) under a
           private Xvfb, with the same sound server; the driver gives no console, so the
           page's own record of uncaught errors is read. When the engine's web process
           crashes, the run is tried once more, said in a line "retried: ..."; crashed
           twice, the run is a skip that says so.
  webkit-canvas  (by hand) the page that shows WebKitGTK's crash without the demo:
           fixtures/webkit_canvas_alone.html, a canvas drawn 70 times a second and nothing
           else, played for 25 s, RUNS times; says how many runs crashed.

  other_engines.py ENGINE --site DIR [--node-dir DIR] [--runs RUNS]

Exit code 77 (a skip) when the engine, its driver or Xvfb is not installed, or when WebKit's
web process crashed in both tries.
"""

import argparse
import contextlib
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import browser  # noqa: E402
from processes import ending, spare_processor, wait_until, with_retries  # noqa: E402
from run_window_show import Xvfb  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
SKIP = 77
# Scene n begins when scene n - 1 hears its order: (scene that begins, order awaited).
SCENE_STARTS = [(3, 2), (4, 3)]
LAST_SCENE = 4
MOST_LATE_MS = 50.0
FIREFOX = "/usr/bin/firefox-esr"
WEBKIT_DRIVER = "/usr/bin/WebKitWebDriver"
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"


class SoundServer:
    """PulseAudio with a null sink, on a private socket in a scratch directory; nothing else
    on the machine is touched. `address` is for PULSE_SERVER."""

    def __init__(self, scratch):
        self.scratch = pathlib.Path(scratch)
        self.process = None
        self.address = None
        self.stack = contextlib.ExitStack()

    def __enter__(self):
        if shutil.which("pulseaudio") is None:
            return self
        for name in ("run", "state", "home"):
            (self.scratch / name).mkdir(parents=True, exist_ok=True)
        socket = self.scratch / "native"
        env = dict(os.environ, HOME=str(self.scratch / "home"),
                   XDG_RUNTIME_DIR=str(self.scratch / "run"),
                   PULSE_RUNTIME_PATH=str(self.scratch / "run"),
                   PULSE_STATE_PATH=str(self.scratch / "state"))
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--log-target=stderr",
             "-L", "module-native-protocol-unix socket=%s auth-anonymous=1" % socket,
             "-L", "module-null-sink sink_name=test_null rate=44100"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.stack.enter_context(ending(self.process, grace=5))
        wait_until(lambda: socket.exists() or self.process.poll() is not None, 10, interval=0.05)
        if socket.exists():
            self.address = "unix:%s" % socket
        return self

    def __exit__(self, *exc):
        self.stack.close()


# The size of the window, and what is amiss in the menu's layout there.
WINDOW = (1366, 768)
LAYOUT_PROBLEMS = """(() => {
  const problems = [];
  const inside = (r) => r.left >= -1 && r.top >= -1 && r.right <= innerWidth + 1 &&
    r.bottom <= innerHeight + 1;
  const canvas = document.getElementById('canvas').getBoundingClientRect();
  if (!inside(canvas)) problems.push('the picture is not in view');
  for (const control of document.querySelectorAll('#cards button, #gentle')) {
    if (!inside(control.getBoundingClientRect())) {
      problems.push((control.id || 'card ' + control.dataset.key) + ' is not in view');
    }
  }
  for (const box of document.querySelectorAll('input[type=checkbox]')) {
    const r = box.getBoundingClientRect();
    if (r.width < 20 || r.height < 20) problems.push(box.id + ' is ' + r.width + ' x ' + r.height);
  }
  if (document.documentElement.scrollHeight > innerHeight + 1) problems.push('the page scrolls');
  return {problems, viewport: [innerWidth, innerHeight], picture: [canvas.width, canvas.height]};
})()"""


def check_show(result, failures):
    """The menu's layout; the show reached scene 4 with its sound, in step with it, without
    errors."""
    layout = result.get("layout")
    print("the menu in a %s viewport: picture %s, %s" % (
        layout and layout["viewport"], layout and layout["picture"],
        layout and (layout["problems"] or "the cards and the checkbox in view")))
    if not layout or layout["problems"]:
        failures.append("the menu's layout: %s" % (layout and layout["problems"]))
    status = result.get("status") or {}
    print("status at the end: %s" % status)
    if result.get("errors"):
        failures.append("errors on the page: %s" % result["errors"])
    if status.get("scene", 0) < LAST_SCENE:
        failures.append("the show did not reach scene %d: %s" % (LAST_SCENE, status))
        return
    if status.get("sound") != "playing":
        failures.append("the show ran without its sound: %s" % status.get("message"))
        return
    log = result["log"]
    begins = {entry[1]: entry[0] for entry in log["scenes"]}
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


def node_modules(node_dir):
    """puppeteer-core installed from the lock file into node_dir (once; again when the
    lock file changes), by one test at a time."""
    import fcntl
    node_dir = pathlib.Path(node_dir)
    node_dir.mkdir(parents=True, exist_ok=True)
    lock = (HERE / "node" / "package-lock.json").read_bytes()
    installed = node_dir / "package-lock.json"
    with open(node_dir / ".installing", "w") as guard:
        fcntl.flock(guard, fcntl.LOCK_EX)
        if not (installed.exists() and installed.read_bytes() == lock and
                (node_dir / "node_modules" / "puppeteer-core").is_dir()):
            shutil.copy(HERE / "node" / "package.json", node_dir / "package.json")
            shutil.copy(HERE / "node" / "package-lock.json", node_dir / "package-lock.json")
            subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"],
                           cwd=node_dir, check=True, timeout=300)
    return node_dir / "node_modules"


# Tries of the Firefox run while its page stops answering, and the longest wait between
# them for a processor to spare.
FIREFOX_TRIES = 3
FIREFOX_PAUSE_S = 15


def firefox_once(server, env, failures):
    """One run of the Firefox driver: its result, or None (with the failure said) when it
    printed none. The driver is in a session of its own; should it overrun its time, it
    ends with all it started."""
    out = None
    with ending(subprocess.Popen(["node", str(HERE / "node" / "firefox_show.cjs"),
                                  server.url("index.html"), FIREFOX, str(LAST_SCENE),
                                  "%dx%d" % WINDOW, LAYOUT_PROBLEMS],
                                 env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 text=True, start_new_session=True)) as driver:
        try:
            out, err = driver.communicate(timeout=240)
        except subprocess.TimeoutExpired:
            pass
    if out is None:
        _, err = driver.communicate()
        failures.append("the Firefox driver overran its time: %s" % err[-2000:])
        return None
    lines = out.strip().splitlines()
    if not lines:
        failures.append("the Firefox driver printed nothing: %s" % err[-2000:])
        return None
    return json.loads(lines[-1])


def run_firefox(args, server, sound, failures):
    if not os.access(FIREFOX, os.X_OK) or shutil.which("node") is None or \
            shutil.which("npm") is None:
        return "firefox-esr, node or npm is not installed"
    modules = node_modules(args.node_dir)
    env = dict(os.environ, NODE_PATH=str(modules))
    if sound.address:
        env["PULSE_SERVER"] = sound.address
    else:
        print("no sound server: Firefox keeps the sound suspended, and the page goes silent")
    def once():
        result = firefox_once(server, env, failures)
        if result is not None:
            print("Firefox: the menu %.2f s after opening the page" %
                  (result.get("menuSeconds") or -1))
        return result

    # The engine's own fault: its page thread waits on the audio backend, which waits on
    # the sound server, on a starved machine. Tried again once the machine has a processor
    # to spare; a page of ours that hangs every time still fails.
    result, _ = with_retries(
        "Firefox", FIREFOX_TRIES, once,
        lambda result: result and result.get("hung") and
        "the page stopped answering (%s)" % result["errors"],
        lambda: wait_until(spare_processor, FIREFOX_PAUSE_S, interval=0.5))
    if result is not None:
        check_show(result, failures)
    return None


# The page's state and log as WebKit's driver reads them (no console there: the page's
# record of uncaught errors stands in for it).
WEBKIT_STATUS = """return {state: kakkademo.state, scene: kakkademo.scene, order: kakkademo.order,
  frame: kakkademo.frame, sound: kakkademo.sound, message: kakkademo.message};"""
WEBKIT_LOG = """const log = kakkademo.log();
return {scenes: log.scenes, heard: log.heard, frames: log.frames.length, errors: log.errors};"""


def start_minibrowser():
    """MiniBrowser under WebKitWebDriver on a free port, on the DISPLAY of the moment; the
    driver in a session of its own, which MiniBrowser and its processes share."""
    from selenium import webdriver
    from selenium.webdriver.webkitgtk.options import Options
    from selenium.webdriver.webkitgtk.service import Service
    options = Options()
    options.binary_location = MINIBROWSER
    options.add_argument("--automation")
    service = Service(WEBKIT_DRIVER, port=free_port(), popen_kw={"start_new_session": True})
    service.start()
    try:
        driver = webdriver.Remote(command_executor=service.service_url, options=options,
                                  keep_alive=False)
    except BaseException:
        with ending(service.process):
            raise
    driver.service = service
    return driver


def webkit_once(server, display, sound):
    """One run in MiniBrowser: the result as Firefox's driver gives it, and whether the
    engine's web process crashed."""
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.common.action_chains import ActionChains

    env_before = dict(os.environ)
    os.environ["DISPLAY"] = display
    if sound.address:
        os.environ["PULSE_SERVER"] = sound.address
    result = {"errors": [], "layout": None, "status": None, "log": None}
    crashed = False
    driver = None
    try:
        driver = start_minibrowser()
        driver.set_window_rect(0, 0, *WINDOW)
        driver.get(server.url("index.html"))
        deadline = time.monotonic() + 60
        while driver.execute_script("return window.kakkademo && kakkademo.state") != "menu":
            if time.monotonic() > deadline:
                raise TimeoutError("no menu")
            time.sleep(0.05)
        result["layout"] = driver.execute_script("return " + LAYOUT_PROBLEMS)
        ActionChains(driver).send_keys("5").perform()
        deadline = time.monotonic() + 120
        while True:
            status = driver.execute_script(WEBKIT_STATUS)
            if status["scene"] >= LAST_SCENE or status["state"] not in ("menu", "show"):
                break
            if time.monotonic() > deadline:
                break
            time.sleep(0.25)
        result["status"] = status
        log = driver.execute_script(WEBKIT_LOG)
        result["errors"] = log.pop("errors")
        result["log"] = log
    except WebDriverException as error:
        # The page lost in the middle ("session deleted because of page crash", "Could not
        # parse script result" as the web process goes): MiniBrowser says "WebProcess
        # CRASHED" on its standard error.
        text = str(error).strip()
        crashed = True
        result["errors"].append("driver: " + (text.splitlines()[0] if text else repr(error)))
    except TimeoutError as error:
        result["errors"].append("driver: %s" % error)
    finally:
        if driver is not None:
            end_driver(driver)
        os.environ.clear()
        os.environ.update(env_before)
    return result, crashed


def end_driver(driver):
    """Quits the session and ends what it started with the driver (after a crash quit leaves
    MiniBrowser and its network process running)."""
    with ending(driver.service.process):
        try:
            driver.quit()
        except Exception:
            pass


def free_port():
    import socket
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def run_webkit_canvas(args, server, sound, failures):
    """The canvas alone, args.runs times: how many times the web process went."""
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.common.action_chains import ActionChains
    xvfb = Xvfb()
    if not xvfb.start():
        return "Xvfb cannot start here"
    os.environ["DISPLAY"] = xvfb.display
    crashes = 0
    try:
        for run in range(args.runs):
            driver = start_minibrowser()
            started = time.monotonic()
            try:
                driver.get(server.url("webkit_canvas_alone.html"))
                ActionChains(driver).send_keys("5").perform()
                while time.monotonic() < started + 40 and \
                        not driver.execute_script("return window.done"):
                    time.sleep(0.5)
                print("run %d: %s" % (run, driver.execute_script("return window.done")))
            except WebDriverException as error:
                crashes += 1
                print("run %d: the page was lost after %.1f s (%s)" %
                      (run, time.monotonic() - started, str(error).strip().splitlines()[0]))
            end_driver(driver)
    finally:
        xvfb.stop()
    print("%d of %d runs crashed" % (crashes, args.runs))
    return None


def run_webkit(args, server, sound, failures):
    if not (os.access(WEBKIT_DRIVER, os.X_OK) and os.access(MINIBROWSER, os.X_OK)):
        return "webkit2gtk-driver or MiniBrowser is not installed"
    try:
        import selenium  # noqa: F401
    except ImportError:
        return "python3-selenium is not installed"
    xvfb = Xvfb()
    if not xvfb.start():
        return "Xvfb cannot start here"
    try:
        (result, crashed), _ = with_retries(
            "WebKit", 2, lambda: webkit_once(server, xvfb.display, sound),
            lambda outcome: outcome[1] and "the web process crashed (%s)" % outcome[0]["errors"])
    finally:
        xvfb.stop()
    if crashed:
        # The engine's own fault: its web process goes under a page that only draws a canvas
        # as well (webkit-canvas). What was not checked is said, and the run is a skip.
        return ("WebKit's web process crashed in both runs (%s); the show was not checked "
                "in WebKit" % result["errors"])
    check_show(result, failures)
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("engine", choices=["firefox", "webkit", "webkit-canvas"])
    parser.add_argument("--runs", type=int, default=8)
    parser.add_argument("--site", required=True)
    parser.add_argument("--node-dir", default=None)
    args = parser.parse_args()
    if args.engine == "firefox" and not args.node_dir:
        parser.error("firefox needs --node-dir")
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="kakka-web-%s-" % args.engine))
    failures = []
    try:
        roots = [args.site, HERE / "fixtures"]
        with SoundServer(scratch / "pulse") as sound, browser.SiteServer(roots) as server:
            run = {"firefox": run_firefox, "webkit": run_webkit,
                   "webkit-canvas": run_webkit_canvas}[args.engine]
            skipped = run(args, server, sound, failures)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if skipped:
        print("SKIP: " + skipped)
        return SKIP
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
