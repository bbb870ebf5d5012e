#!/usr/bin/env python3
"""The web site across its updates, and what a page says before its own script runs, in
real browsers on 127.0.0.1.

A server serves build A of the site and then build B: B is made from A's parts by the
site's own make_site.py with one file changed (the sound worklet's script, which a page
asks for only once its card is chosen), and so renamed. It answers under one of three
header policies: the project's own (scripts/serve-web.py: the page and the worker
short-lived, every other file cacheable for ever), none at all (the files a month old, so
that the browser guesses them fresh for days) and max-age=600 on every file (as a common
static host sends). Each update case runs under each policy, each time in an origin of
its own, and ends with the page of the build it must be, every file it loaded of that
build, whose key 5 starts the show with its sound; once online and once with the network
gone (nothing listening on the server's port):

  basic     A kept; B deployed and found by the worker's update check while A's page
            stays open: the page offers "A new version is ready: reload", the reload
            gives B, and A's cache goes once no page of it is open.
  cut       B's install cut off midway (the connection dropped in B's changed file): the
            page of that visit is A's, and it plays once the network is gone, as it does
            reloaded; A stays whole and no cache of B is left; with the network back B is
            installed, offered and taken up.
  tabs      a tab stays on A's menu while a second tab brings B in: both are offered the
            reload (the second none when B was whole before its page was answered, which
            is B's then); the first, offered nothing while its show runs, plays A's show
            with A's worklet and keeps its Licences; the second reloads into B; A's cache
            goes once the first tab is closed.
  evicted   A kept; B deployed and found at the next visit, the browser's HTTP cache
            cleared before each visit: the offered reload gives B.
  slow      A kept; the server holds the page back for 30 s: A's menu shows within 5 s.
  early     with no service worker: page.js missing (404) or never arriving, and the
            program's script never arriving, each said over the picture by its file's
            name within 20 s.

  web_updates.py CASE --site DIR --parts DIR [--engine chromium|firefox|webkit]
                 [--node-dir DIR]

Chromium runs over the DevTools protocol (browser.py). Firefox runs headless over
WebDriver BiDi (npm's puppeteer-core, node/firefox_tabs.cjs), WebKit as WebKitGTK's
MiniBrowser through WebKitWebDriver under a private Xvfb, both with their sound in a
PulseAudio null sink on a private socket; their drivers have no way to clear the HTTP
cache, so they run every case but evicted. Each policy's run has a fresh browser; one
that the engine itself lets down (as other_engines.py says of both: WebKit's web process
crashing, Firefox's page held up by its audio backend on a starved machine) is said and
tried again in another, WebKit's twice, Firefox's three times. Exit code 77 (a skip) when
the engine, its driver or its sound server is not installed, or when WebKit's web process
crashed in both tries.
"""

import argparse
import contextlib
import http.server
import importlib.util
import json
import os
import pathlib
import queue
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import browser  # noqa: E402
from other_engines import (FIREFOX, MINIBROWSER, WEBKIT_DRIVER, SoundServer,  # noqa: E402
                           end_driver, free_port, node_modules)
from run_window_show import Xvfb  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
SKIP = 77
POLICIES = ("project", "none", "max-age")
# The file that B changes.
CHANGED = "kit_processor.js"
DAY = 86400
# How long a failure before the page's script may take to be said, and the menu of a kept
# page while the network holds it back.
EARLY_LIMIT_S = 20
HELD_PAGE_S = 30
KEPT_MENU_S = 5
# A message seen up to this late, by the polling of a tab among others.
MEASURING_SLACK_S = 1.5


class Failure(Exception):
    """A step whose outcome is wrong: the case stops there."""


class EngineTrouble(Exception):
    """The engine's own fault, which other_engines.py says more of: WebKit's web process
    crashing, Firefox's page thread held up by its audio backend on a starved machine. The
    step is tried again in a fresh browser."""


class PageHung(EngineTrouble, RuntimeError):
    """A page that gave no answer in time; as a RuntimeError, asked again while waiting."""


# ---- The server -------------------------------------------------------------------------

def project_handler():
    """The request handler of scripts/serve-web.py, which ./run.sh --web serves with."""
    found = importlib.util.spec_from_file_location("serve_web", ROOT / "scripts" / "serve-web.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module.SiteHandler


class QuietServer(http.server.ThreadingHTTPServer):
    """Keeps its open connections, so that closing it closes them too: the browser opens
    connections ahead of its requests, and one left open would still be answered."""

    def __init__(self, *args):
        super().__init__(*args)
        self.connections = set()

    def process_request(self, request, client_address):
        self.connections.add(request)
        super().process_request(request, client_address)

    def shutdown_request(self, request):
        self.connections.discard(request)
        super().shutdown_request(request)

    def server_close(self):
        super().server_close()
        for connection in list(self.connections):
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def handle_error(self, request, client_address):
        pass  # connections cut on purpose, or given up by the browser


class BuildServer:
    """Serves one of `sites` ({"A": DIR, "B": DIR}) on 127.0.0.1 under a header `policy`.
    Changeable between requests: `build` (which site), `offline` (no server on the port:
    every connection refused, as with no network; a server that closes connections
    unanswered would not do, as Chromium then answers from its HTTP cache what it was
    told to revalidate), `cut` (names whose answer stops halfway, the connection
    dropped), `held` (name: seconds the answer is held back, None for ever), `missing`
    (names answered 404). `asked` lists every name asked for."""

    def __init__(self, sites, policy):
        self.sites = sites
        self.policy = policy
        self.build = "A"
        self.port = 0
        self.cut = set()
        self.held = {}
        self.missing = set()
        self.asked = []
        self.stopping = threading.Event()
        self.httpd = None

    def __enter__(self):
        self._listen()
        return self

    def _listen(self):
        server = self

        class Handler(project_handler()):
            def name(self):
                return self.path.split("?", 1)[0].split("#", 1)[0].lstrip("/") or "index.html"

            def translate_path(self, path):
                return str(server.sites[server.build] / self.name())

            def send_head(self):
                name = self.name()
                server.asked.append(name)
                if name in server.held:
                    seconds = server.held[name]
                    server.stopping.wait(seconds)
                    if server.stopping.is_set():
                        return None
                if name in server.missing:
                    self.send_error(404)
                    return None
                return super().send_head()

            def end_headers(self):
                if server.policy == "project":
                    super().end_headers()
                    return
                if server.policy == "max-age":
                    self.send_header("Cache-Control", "max-age=600")
                http.server.SimpleHTTPRequestHandler.end_headers(self)

            def copyfile(self, source, outputfile):
                if self.name() not in server.cut:
                    super().copyfile(source, outputfile)
                    return
                data = source.read()
                outputfile.write(data[:len(data) // 2])
                outputfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)

        self.httpd = QuietServer(("127.0.0.1", self.port), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def _close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        self.httpd = None

    @property
    def offline(self):
        return self.httpd is None

    @offline.setter
    def offline(self, offline):
        if offline and self.httpd is not None:
            self._close()
        elif not offline and self.httpd is None:
            self._listen()  # the same port again

    def url(self, path=""):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def __exit__(self, *exc):
        self.stopping.set()
        if self.httpd is not None:
            self._close()


def make_sites(site, parts, scratch):
    """Build A (the built site) and build B (A's parts with CHANGED changed), each copied
    with the file times a host of that policy would have: A's a month old, B's two days."""
    sites = {"A": scratch / "a", "B": scratch / "b"}
    shutil.copytree(site, sites["A"])
    changed_parts = scratch / "parts-b"
    shutil.copytree(parts, changed_parts)
    script = changed_parts / CHANGED
    script.write_bytes(script.read_bytes() + b"\n// Build B.\n")
    files_a = browser.site_files(site)
    subprocess.run([sys.executable, str(ROOT / "src" / "hosts" / "web" / "make_site.py"),
                    "--parts", str(changed_parts), "--site", str(sites["B"]),
                    "--licence", str(site / files_a["licences.txt"]),
                    "--scene-names", str(ROOT / "src" / "show" / "scene_names.h")], check=True)
    files_b = browser.site_files(sites["B"])
    changed = sorted(name for name in set(files_a) | set(files_b)
                     if files_a.get(name) != files_b.get(name))
    if changed != [CHANGED]:
        raise SystemExit("build B differs from build A in %s, not in %s alone" % (changed, CHANGED))
    now = time.time()
    for label, age in (("A", 30 * DAY), ("B", 2 * DAY)):
        for path in sites[label].iterdir():
            os.utime(path, (now - age, now - age))
    return sites, {"A": files_a, "B": files_b}


# ---- The engines ------------------------------------------------------------------------

class ChromiumTab:
    def __init__(self, page):
        self.page = page

    def evaluate(self, expression):
        return self.page.evaluate(expression, timeout=30)

    def press_key(self, key):
        # A tab behind another is throttled as hidden: the key's tab is the one in front.
        self.page.call("Page.bringToFront")
        self.page.press_key(key)

    def close(self):
        self.page.close()


class ChromiumEngine:
    name = "chromium"
    can_clear_http_cache = True

    def __init__(self, args, sound):
        self.chromium = browser.Chromium()

    def __enter__(self):
        self.chromium.__enter__()
        return self

    def open(self, url, loaded=True):
        return ChromiumTab(self.chromium.open(url, 1024, 768, service_worker=True,
                                              http_cache=True, loaded=loaded))

    def clear_http_cache(self, tab):
        tab.page.call("Network.clearBrowserCache")

    def __exit__(self, *exc):
        self.chromium.__exit__(*exc)


class FirefoxTab:
    def __init__(self, engine, number):
        self.engine = engine
        self.number = number

    def evaluate(self, expression):
        return self.engine.call("evaluate", tab=self.number, expression=expression)

    def press_key(self, key):
        self.engine.call("key", tab=self.number, key=key)

    def close(self):
        self.engine.call("close", tab=self.number)


class FirefoxEngine:
    """Firefox's tabs through node/firefox_tabs.cjs, one JSON line a command."""
    name = "firefox"
    can_clear_http_cache = False

    def __init__(self, args, sound):
        env = dict(os.environ, NODE_PATH=str(node_modules(args.node_dir)),
                   PULSE_SERVER=sound.address)
        self.process = subprocess.Popen(
            ["node", str(HERE / "node" / "firefox_tabs.cjs"), FIREFOX], env=env,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            text=True, start_new_session=True)
        self.answers = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.next_id = 0

    def _read(self):
        for line in self.process.stdout:
            self.answers.put(json.loads(line))
        self.answers.put(None)

    def __enter__(self):
        return self

    def call(self, op, timeout=60, **params):
        self.next_id += 1
        self.process.stdin.write(json.dumps(dict(params, id=self.next_id, op=op)) + "\n")
        self.process.stdin.flush()
        while True:
            try:
                answer = self.answers.get(timeout=timeout)
            except queue.Empty:
                raise EngineTrouble("Firefox's driver gave no answer to %s" % op)
            if answer is None:
                raise EngineTrouble("Firefox's driver ended")
            if answer["id"] == self.next_id:
                break
        if "error" in answer:
            if answer["error"].startswith("no answer within"):
                raise PageHung("the page stopped answering")
            raise RuntimeError(answer["error"])
        return answer["value"]

    def open(self, url, loaded=True):
        if loaded:
            return FirefoxTab(self, self.call("open", url=url))
        # The driver waits for the load, which a page held back never has: a blank tab,
        # then the page asked for from inside it.
        tab = FirefoxTab(self, self.call("open", url="about:blank"))
        tab.evaluate("setTimeout(() => { location.href = %s; }, 0), true" % json.dumps(url))
        return tab

    def __exit__(self, *exc):
        try:
            self.process.stdin.close()
            self.process.wait(20)
        except (OSError, subprocess.TimeoutExpired):
            pass
        if self.process.poll() is None:
            os.killpg(self.process.pid, 9)
            self.process.wait()


# Evaluates arguments[0] as an expression, its promise awaited.
WEBKIT_EVALUATE = """const done = arguments[arguments.length - 1];
Promise.resolve().then(() => (0, eval)(arguments[0])).then(
  (value) => done({value: value === undefined ? null : value}),
  (error) => done({error: String(error)}));"""


class WebKitTab:
    def __init__(self, engine, handle):
        self.engine = engine
        self.handle = handle

    def _front(self):
        if self.engine.driver.current_window_handle != self.handle:
            self.engine.driver.switch_to.window(self.handle)

    def evaluate(self, expression):
        from selenium.common.exceptions import (InvalidSessionIdException,
                                                WebDriverException)
        try:
            self._front()
            answer = self.engine.driver.execute_async_script(WEBKIT_EVALUATE, expression)
        except InvalidSessionIdException as error:
            raise EngineTrouble(str(error).strip().splitlines()[0])
        except WebDriverException as error:
            text = str(error).strip()
            if "crash" in text.lower():
                raise EngineTrouble(text.splitlines()[0])
            raise RuntimeError(text.splitlines()[0] if text else repr(error))
        if answer is None or "error" in answer:
            raise RuntimeError(answer and answer["error"])
        return answer["value"]

    def press_key(self, key):
        from selenium.webdriver.common.action_chains import ActionChains
        self._front()
        ActionChains(self.engine.driver).send_keys(key).perform()

    def close(self):
        driver = self.engine.driver
        self._front()
        driver.close()
        self.engine.handles.remove(self.handle)
        driver.switch_to.window(self.engine.home)


class WebKitEngine:
    """MiniBrowser's windows as tabs, under a private Xvfb; its first window stays blank,
    since the session ends with its last window."""
    name = "webkit"
    can_clear_http_cache = False

    def __init__(self, args, sound):
        self.sound = sound
        self.xvfb = Xvfb()
        self.driver = None
        self.home = None
        self.handles = []
        self.env_before = None

    def __enter__(self):
        from selenium import webdriver
        from selenium.webdriver.webkitgtk.options import Options
        if not self.xvfb.start():
            raise FileNotFoundError("Xvfb cannot start here")
        self.env_before = dict(os.environ)
        os.environ.update(DISPLAY=self.xvfb.display, PULSE_SERVER=self.sound.address)
        options = Options()
        options.binary_location = MINIBROWSER
        options.add_argument("--automation")
        # The driver comes back at once; the waits here follow the page.
        options.page_load_strategy = "none"
        self.driver = webdriver.WebKitGTK(executable_path=WEBKIT_DRIVER, port=free_port(),
                                          options=options)
        self.driver.set_window_rect(0, 0, 1024, 768)
        self.driver.set_script_timeout(30)
        self.home = self.driver.current_window_handle
        return self

    def open(self, url, loaded=True):
        self.driver.switch_to.new_window("tab")
        self.handles.append(self.driver.current_window_handle)
        self.driver.get(url)
        tab = WebKitTab(self, self.handles[-1])
        if loaded:
            wait(tab, "document.readyState === 'complete' && location.href !== 'about:blank'",
                 60, "the page loaded")
        return tab

    def __exit__(self, *exc):
        try:
            if self.driver is not None:
                end_driver(self.driver)
        finally:
            self.xvfb.stop()
            if self.env_before is not None:
                os.environ.clear()
                os.environ.update(self.env_before)


ENGINES = {"chromium": ChromiumEngine, "firefox": FirefoxEngine, "webkit": WebKitEngine}


def missing_engine(name, args, sound):
    """Why the engine cannot run here, or None."""
    if name == "chromium":
        return None if browser.chromium_program() else "chromium is not installed"
    if sound.address is None:
        return "pulseaudio is not installed"
    if name == "firefox":
        if not os.access(FIREFOX, os.X_OK) or not shutil.which("node") or \
                not shutil.which("npm"):
            return "firefox-esr, node or npm is not installed"
        if not args.node_dir:
            return "no --node-dir for puppeteer-core"
        return None
    if not (os.access(WEBKIT_DRIVER, os.X_OK) and os.access(MINIBROWSER, os.X_OK)):
        return "webkit2gtk-driver or MiniBrowser is not installed"
    try:
        import selenium  # noqa: F401
    except ImportError:
        return "python3-selenium is not installed"
    return None


# ---- What the tests look at ---------------------------------------------------------------

STATUS = """(window.kakkademo ? {state: kakkademo.state, scene: kakkademo.scene,
  sound: kakkademo.sound, message: kakkademo.message, marks: kakkademo.log().marks.length,
  errors: kakkademo.log().errors} : null)"""
PAGE_BUILD = "document.querySelector('meta[name=\"kakka-build\"]').content"
# The newest build that the site's service worker keeps whole, as it tells a page.
NEWEST = """Promise.race([navigator.serviceWorker.ready.then((registration) =>
  new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = (event) => resolve(event.data.newest);
    registration.active.postMessage({type: 'kakka-hello', build: null}, [channel.port2]);
  })), new Promise((resolve) => setTimeout(() => resolve(null), 2000))])"""
KEPT = """caches.keys().then((names) => names.filter((name) => name.startsWith('kakkademo-'))
  .map((name) => name.replace('kakkademo-build-', '')).sort())"""
OFFERED = """(() => { const offer = document.getElementById('update');
  return !!offer && !offer.hidden && offer.getClientRects().length > 0; })()"""
SETTLED = """navigator.serviceWorker.getRegistration().then((registration) =>
  !!registration && !registration.installing && !registration.waiting)"""
# Every content-named file that the page has loaded and its own map does not name.
FOREIGN_FILES = """(() => {
  const own = new Set(Object.values(JSON.parse(
    document.getElementById('kakka-files').textContent)));
  return performance.getEntriesByType('resource').map((entry) => new URL(entry.name))
    .filter((url) => url.origin === location.origin)
    .map((url) => url.pathname.split('/').pop())
    .filter((name) => /^[^.]+\\.[0-9a-f]{12}(\\.|$)/.test(name) && !own.has(name));
})()"""
# The failure over the picture, the page's time (from its request) and its state.
SAID_EARLY = """(() => { const box = document.getElementById('failure');
  return box && !box.hidden ? [box.textContent, performance.now() / 1000,
                               document.body.dataset.state] : null; })()"""


def wait(tab, expression, seconds, what):
    """The expression's value once it is truthy; a Failure naming `what` when it is not
    within `seconds`. A page between documents is asked again."""
    deadline = time.monotonic() + seconds
    while True:
        hung = refused = None
        try:
            value = tab.evaluate(expression)
        except PageHung as error:
            value, hung = None, error
        except (RuntimeError, TimeoutError) as error:
            value, refused = None, error
        if value:
            return value
        if time.monotonic() > deadline:
            if hung:
                raise hung
            raise Failure("no %s within %g s%s" % (
                what, seconds, " (the page's last answer: %s)" % refused if refused else ""))
        time.sleep(0.05)


def new_document(tab, action):
    """Runs `action` (a statement) in the page and waits for the document that follows."""
    tab.evaluate("window.kakkaEarlier = true; setTimeout(() => { %s; }, 0); true" % action)
    wait(tab, "!window.kakkaEarlier && document.readyState === 'complete'", 60,
         "new document after %s" % action)


# What a page that did not come to its menu shows, for the failure's message.
PAGE_STATE = """(async () => { const meta = document.querySelector('meta[name="kakka-build"]');
  const box = document.getElementById('failure');
  const workers = navigator.serviceWorker;
  const registration = workers && await workers.getRegistration();
  const script = (worker) => worker ? worker.scriptURL.split('/').pop() + ' ' + worker.state : null;
  return {address: location.href, ready: document.readyState,
          build: meta ? meta.content : null, state: document.body && document.body.dataset.state,
          said: box && !box.hidden ? box.textContent : null,
          controller: workers ? script(workers.controller) : null,
          registration: registration ? [registration.installing, registration.waiting,
                                        registration.active].map(script) : null,
          caches: await caches.keys(),
          program: window.kakkademo ? kakkademo.state : null,
          offered: !document.getElementById('update').hidden,
          loaded: performance.getEntriesByType('resource').map((entry) =>
            entry.name.split('/').pop() + (entry.responseEnd ? '' : ' (unfinished)'))}; })()"""


def page_state(tab):
    try:
        return tab.evaluate(PAGE_STATE)
    except (RuntimeError, TimeoutError) as error:
        return "no answer (%s)" % error


def menu(tab, what):
    try:
        wait(tab, "window.kakkademo && kakkademo.state === 'menu'", 30, "menu (%s)" % what)
    except Failure as failure:
        raise Failure("%s; the page: %s" % (failure, page_state(tab)))


def reload(tab, what):
    new_document(tab, "location.reload()")
    menu(tab, what)


def page_is(tab, ids, label, what):
    build = tab.evaluate(PAGE_BUILD)
    if build != ids[label]:
        raise Failure("%s: the page is of build %s, not %s (%s)" % (
            what, build, label, ids[label]))


def show_starts(tab, what):
    """Key 5 starts the show with its sound: the worklet plays (its first order mark has
    come) and scene 2 has begun; every file the page loaded is of its own build."""
    tab.press_key("5")
    try:
        wait(tab, "(%s) && ((s) => s.state === 'show' && s.sound === 'playing' && "
                  "s.marks > 0 && s.scene >= 2)(%s)" % (STATUS, STATUS), 30,
             "show with its sound")
    except Failure:
        raise Failure("%s: key 5 did not start the show with its sound: %s" % (
            what, tab.evaluate(STATUS)))
    status = tab.evaluate(STATUS)
    foreign = tab.evaluate(FOREIGN_FILES)
    print("  %s: the show plays (scene %d, sound %s)" % (what, status["scene"], status["sound"]))
    if foreign:
        raise Failure("%s: the page loaded files of another build: %s" % (what, foreign))
    if status["errors"]:
        raise Failure("%s: errors on the page: %s" % (what, status["errors"]))


def take_offer(tab, what):
    wait(tab, OFFERED, 60, "offer of the new version (%s)" % what)
    text = tab.evaluate("document.getElementById('update').textContent")
    if text != "A new version is ready: reload":
        raise Failure("%s: the offer reads %r" % (what, text))
    new_document(tab, "document.getElementById('update').click()")
    menu(tab, what)


def kept_whole(tab, ids, label, what):
    wait(tab, "(%s).then((newest) => newest === %s)" % (NEWEST, json.dumps(ids[label])), 60,
         "build %s kept whole (%s)" % (label, what))


def kept_only(tab, ids, labels, what, seconds=15):
    wanted = sorted(ids[label] for label in labels)
    try:
        wait(tab, "(%s).then((kept) => JSON.stringify(kept) === %s)" % (
            KEPT, json.dumps(json.dumps(wanted, separators=(",", ":")))), seconds, "caches of %s alone" % labels)
    except Failure:
        raise Failure("%s: the caches are %s, not those of %s" % (
            what, tab.evaluate(KEPT), "".join(labels)))


def visit_a(engine, server, ids):
    server.build = "A"
    tab = engine.open(server.url("index.html"))
    menu(tab, "first visit to A")
    kept_whole(tab, ids, "A", "first visit")
    # A second visit, answered through the worker: what the browser's HTTP cache keeps of
    # its answers stays there for the update to come (for as long as the headers allow).
    reload(tab, "second visit to A")
    page_is(tab, ids, "A", "second visit")
    return tab


def ending(engine, tab, server, ids, label, evict=False):
    """The page is of `label` and plays; offline, reloaded, the same."""
    page_is(tab, ids, label, "online")
    show_starts(tab, "build %s online" % label)
    server.offline = True
    try:
        if evict:
            engine.clear_http_cache(tab)
        reload(tab, "offline")
        page_is(tab, ids, label, "offline")
        show_starts(tab, "build %s offline" % label)
    finally:
        server.offline = False


# ---- The cases ----------------------------------------------------------------------------

def run_basic(engine, server, ids, files):
    tab = visit_a(engine, server, ids)
    server.build = "B"
    # Found while the tab stays open, as the browser's own check finds it: no visit to the
    # page comes first, whose answer could have brought B's page into the HTTP cache.
    tab.evaluate("navigator.serviceWorker.getRegistration()"
                 ".then((registration) => registration.update()).then(() => true)")
    take_offer(tab, "B installed")
    kept_only(tab, ids, ["B"], "no page of A open")
    ending(engine, tab, server, ids, "B")
    tab.close()


def run_evicted(engine, server, ids, files):
    tab = visit_a(engine, server, ids)
    server.build = "B"
    engine.clear_http_cache(tab)
    reload(tab, "the visit after B came")
    engine.clear_http_cache(tab)
    take_offer(tab, "B installed")
    kept_only(tab, ids, ["B"], "no page of A open")
    ending(engine, tab, server, ids, "B", evict=True)
    tab.close()


def run_cut(engine, server, ids, files):
    tab = visit_a(engine, server, ids)
    changed = files["B"][CHANGED]
    server.cut = {changed}
    server.build = "B"
    reload(tab, "the visit that installs B")
    deadline = time.monotonic() + 30
    while changed not in server.asked:
        if time.monotonic() > deadline:
            raise Failure("B's install never asked for %s" % changed)
        time.sleep(0.05)
    wait(tab, SETTLED, 30, "end of the cut install")
    kept_whole(tab, ids, "A", "after the cut install")
    # A navigation to A's page while B is not whole asks for B's install again: that one
    # fails too, and may take its time on a loaded machine.
    kept_only(tab, ids, ["A"], "after the cut install", seconds=45)
    page_is(tab, ids, "A", "after the cut install")
    server.offline = True
    try:
        # The page shown meanwhile, as it is, and then reloaded.
        show_starts(tab, "the page of the cut install's visit, offline")
        reload(tab, "offline after the cut install")
        page_is(tab, ids, "A", "offline after the cut install")
        show_starts(tab, "build A offline after the cut install")
    finally:
        server.offline = False
    server.cut = set()
    reload(tab, "online again")
    take_offer(tab, "B installed after all")
    ending(engine, tab, server, ids, "B")
    tab.close()


def run_tabs(engine, server, ids, files):
    first = visit_a(engine, server, ids)
    server.build = "B"
    # (The folder's address, where the first tab has index.html's.)
    second = engine.open(server.url())
    menu(second, "the second tab")
    # The second tab's page is A's while B is being installed; B's own when B's install
    # (one file to fetch) ended before the page was answered, as it can on a busy machine.
    second_label = "B" if second.evaluate(PAGE_BUILD) == ids["B"] else "A"
    print("  the second tab's page is build %s's" % second_label)
    offered = [(first, "the first tab")]
    if second_label == "A":
        offered.append((second, "the second tab"))
    for tab, what in offered:
        try:
            wait(tab, OFFERED, 60, "offer of the new version (%s)" % what)
        except Failure as failure:
            raise Failure("%s; the page: %s" % (failure, page_state(tab)))
        page_is(tab, ids, "A", what)
    # A's files from A's cache alone, not from the HTTP cache.
    if engine.can_clear_http_cache:
        engine.clear_http_cache(first)
    show_starts(first, "the first tab, on A, beside B")
    kept_only(first, ids, ["A", "B"], "a tab of A and one of B open")
    if first.evaluate(OFFERED):
        raise Failure("the first tab offers a reload while its show runs")
    licences = first.evaluate(
        "fetch(document.getElementById('licences').href).then((response) => response.status)")
    if licences != 200:
        raise Failure("the first tab's Licences give %s" % licences)
    if second_label == "A":
        take_offer(second, "the second tab")
    elif second.evaluate(OFFERED):
        raise Failure("the second tab, on B, offers a reload")
    first.close()
    reload(second, "the second tab alone")
    kept_only(second, ids, ["B"], "the tab of A closed")
    ending(engine, second, server, ids, "B")
    second.close()


def run_slow(engine, server, ids, files):
    tab = visit_a(engine, server, ids)
    server.held = {"index.html": HELD_PAGE_S}
    started = time.monotonic()
    new_document(tab, "location.reload()")
    menu(tab, "the page held back")
    seconds = time.monotonic() - started
    print("  the kept menu %.1f s after the reload, the network holding the page %d s" % (
        seconds, HELD_PAGE_S))
    if seconds > KEPT_MENU_S:
        raise Failure("the kept menu took %.1f s" % seconds)
    page_is(tab, ids, "A", "the page held back")
    show_starts(tab, "build A, its page held back")
    tab.close()


def run_early(engine, sites, ids, files):
    """Each in an origin of its own, which no service worker has seen, all at once; each
    tab asked in turn until it says something."""
    failures = []
    page_script, program_script = files["A"]["page.js"], files["A"]["kakkademo.js"]
    table = [
        ("page.js missing", {"missing": {page_script}}, page_script, "404"),
        ("page.js never arriving", {"held": {page_script: None}}, page_script,
         "did not arrive within 20 s"),
        ("the program's script never arriving", {"held": {program_script: None}},
         program_script, "did not arrive within 20 s"),
    ]
    with contextlib.ExitStack() as stack:
        waiting = {}
        for what, settings, name, said in table:
            server = stack.enter_context(BuildServer(sites, "project"))
            server.held = settings.get("held", {})
            server.missing = settings.get("missing", set())
            waiting[what] = engine.open(server.url(), loaded=False)
        seen = {}
        deadline = time.monotonic() + EARLY_LIMIT_S + MEASURING_SLACK_S + 5
        while len(seen) < len(waiting) and time.monotonic() < deadline:
            for what, tab in waiting.items():
                if what not in seen:
                    try:
                        said = tab.evaluate(SAID_EARLY)
                    except RuntimeError:
                        said = None  # the page not there yet
                    if said:
                        seen[what] = said
            time.sleep(0.1)
        for what, settings, name, said in table:
            if what not in seen:
                failures.append("%s: nothing said within %d s" % (what, EARLY_LIMIT_S))
                continue
            text, seconds, state = seen[what]
            print("  %s: said %.1f s after the page was asked for, state %s: %s" % (
                what, seconds, state, text.splitlines()[0]))
            if seconds > EARLY_LIMIT_S + MEASURING_SLACK_S:
                failures.append("%s: said after %.1f s" % (what, seconds))
            if name not in text or said not in text or state != "failed":
                failures.append("%s: the page says %r (state %s), not naming %s with %r" % (
                    what, text, state, name, said))
        for tab in waiting.values():
            tab.close()
    return failures


CASES = {"basic": run_basic, "cut": run_cut, "tabs": run_tabs, "evicted": run_evicted,
         "slow": run_slow}


# Tries of one step while the engine is in trouble: WebKit's crash is a skip after two,
# Firefox's hang a failure after three.
TRIES = {"chromium": 1, "firefox": 3, "webkit": 2}


def run(args, sound, sites, ids, files):
    """The case under each policy (early: once), each in a fresh browser: the failures,
    and why the case was not checked, if it was not."""
    failures = []
    for policy in [None] if args.case == "early" else args.policies:
        what = "%s, %s headers" % (args.case, policy) if policy else args.case
        print(what + ":")
        for attempt in range(1, TRIES[args.engine] + 1):
            try:
                with ENGINES[args.engine](args, sound) as engine:
                    if policy is None:
                        failures += run_early(engine, sites, ids, files)
                    else:
                        with BuildServer(sites, policy) as server:
                            try:
                                CASES[args.case](engine, server, ids, files)
                            except Failure:
                                print("  the server was asked, in turn: " + " ".join(server.asked))
                                raise
                break
            except Failure as failure:
                failures.append("%s: %s" % (what, failure))
                break
            except EngineTrouble as trouble:
                if attempt < TRIES[args.engine]:
                    # Said as every end-to-end retry is, so that the retries stand out.
                    print("retried: %s (%s), %d of at most %d: %s" % (
                        args.engine, what, attempt, TRIES[args.engine] - 1, trouble), flush=True)
                    continue
                print("%s: %s, try %d of %d" % (args.engine, trouble, attempt,
                                                TRIES[args.engine]))
                if args.engine == "webkit":
                    return failures, ("WebKit's web process went away in every try (%s); "
                                      "%s was not checked in it" % (trouble, what))
                # A Firefox page that stops answering its driver in every try, on two
                # cores shared with other browsers' tests, is the engine's trouble, not a
                # fault the case found: said as a skip, as WebKit's crash is. Chromium
                # runs the same case under every policy. (Seen at a reload during the
                # show: the page process's main thread waits in the browser's audio
                # stack, its sound client and graph thread each behind a lock, and not
                # even a screenshot of the tab comes back.)
                if args.engine == "firefox" and isinstance(trouble, PageHung):
                    return failures, ("Firefox's page stopped answering in every try; "
                                      "%s was not checked in it" % what)
                failures.append("%s: %s in every try" % (what, trouble))
    return failures, None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES) + ["early"])
    parser.add_argument("--site", required=True)
    parser.add_argument("--parts", required=True)
    parser.add_argument("--engine", choices=sorted(ENGINES), default="chromium")
    parser.add_argument("--node-dir", default=None)
    parser.add_argument("--policies", nargs="+", choices=POLICIES, default=list(POLICIES),
                        help="the header policies to serve under (default: every one)")
    args = parser.parse_args()
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="kakka-web-updates-"))
    failures = []
    try:
        with SoundServer(scratch / "pulse") as sound:
            skipped = missing_engine(args.engine, args, sound)
            if args.case == "evicted" and not ENGINES[args.engine].can_clear_http_cache:
                skipped = "%s's driver cannot clear its HTTP cache" % args.engine
            if not skipped:
                sites, files = make_sites(pathlib.Path(args.site), pathlib.Path(args.parts),
                                          scratch)
                ids = {label: page_build(sites[label]) for label in sites}
                print("build A %s, build B %s (%s: %s, then %s)" % (
                    ids["A"], ids["B"], CHANGED, files["A"][CHANGED], files["B"][CHANGED]))
                failures, skipped = run(args, sound, sites, ids, files)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        return 1
    if skipped:
        print("SKIP: " + skipped)
        return SKIP
    return 0


def page_build(site):
    text = (site / "index.html").read_text(encoding="utf-8")
    return text.split('<meta name="kakka-build" content="', 1)[1].split('"', 1)[0]


if __name__ == "__main__":
    sys.exit(main())
