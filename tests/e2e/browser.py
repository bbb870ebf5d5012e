"""Headless Chromium for the web build's tests and benchmark, driven over the DevTools
protocol (Debian's python3-websocket), with pages served from 127.0.0.1 only.

  with SiteServer([site_dir, extra_dir]) as server, Chromium() as browser:
      page = browser.open(server.url("index.html"))
      page.evaluate("document.title")

Nothing here reaches beyond this machine: the browser runs with a fresh profile, without
background networking, component updates, sync or QUIC, and the server listens on the
loopback address alone.
"""

import functools
import http.server
import json
import os
import pathlib
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

try:
    import websocket  # Debian: python3-websocket
except ImportError:  # another python3 first on PATH: Debian's has the module
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from processes import ending  # noqa: E402

SKIP = 77


def site_files(site):
    """The built site's files by their plain names ("kakka.gdm": "kakka.1a2b3c4d5e6f.gdm"),
    from the map in its index.html."""
    page = (pathlib.Path(site) / "index.html").read_text(encoding="utf-8")
    found = re.search(r'<script id="kakka-files" type="application/json">(.*?)</script>', page)
    return json.loads(found.group(1)) if found else {}


class SiteServer:
    """A static file server on 127.0.0.1 and a free port; a file is looked up in each of
    `roots` in turn, and the names in `missing` are not found. `answers` maps a name to
    the HTTP status that the server gives for it instead, or to the bytes it serves; it
    may be changed between requests."""

    def __init__(self, roots, missing=(), answers=None):
        self.roots = [pathlib.Path(root) for root in roots]
        self.missing = set(missing)
        self.answers = answers if answers is not None else {}
        self.httpd = None

    def __enter__(self):
        roots = self.roots
        missing = self.missing
        answers = self.answers

        class Handler(http.server.SimpleHTTPRequestHandler):
            extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                              ".wasm": "application/wasm", ".js": "text/javascript"}

            def send_head(self):
                name = self.path.split("?", 1)[0].split("#", 1)[0].lstrip("/")
                answer = answers.get(name)
                if isinstance(answer, int):
                    self.send_error(answer)
                    return None
                if isinstance(answer, bytes):
                    import io
                    self.send_response(200)
                    self.send_header("Content-Type", self.guess_type(name))
                    self.send_header("Content-Length", str(len(answer)))
                    self.end_headers()
                    return io.BytesIO(answer)
                return super().send_head()

            def translate_path(self, path):
                relative = path.split("?", 1)[0].split("#", 1)[0].lstrip("/") or "index.html"
                if relative in missing:
                    return str(roots[0] / "missing" / relative)
                for root in roots:
                    candidate = root / relative
                    if candidate.is_file():
                        return str(candidate)
                return str(roots[0] / relative)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        return self

    def stop(self):
        """No more answers, as when the network is gone."""
        self.httpd.shutdown()
        self.httpd.server_close()

    def url(self, path=""):
        return "http://127.0.0.1:%d/%s" % (self.httpd.server_address[1], path)

    def __exit__(self, *exc):
        self.stop()


def chromium_program():
    for name in ("chromium", "chromium-browser"):
        found = shutil.which(name)
        if found:
            return found
    return None


class Page:
    """One tab: evaluate expressions, send key presses, collect console errors."""

    def __init__(self, browser, session, target=None):
        self.browser = browser
        self.session = session
        self.target = target
        self.console_errors = []
        self.console_lines = []

    def call(self, method, **params):
        return self.browser.call(method, session=self.session, **params)

    def evaluate(self, expression, timeout=60):
        result = self.browser.call("Runtime.evaluate", session=self.session, timeout=timeout,
                                   expression=expression, awaitPromise=True, returnByValue=True)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise RuntimeError("page threw: %s" % text)
        return result["result"].get("value")

    def wait_for(self, expression, timeout=60, interval=0.02):
        """Polls until the expression is truthy; returns its value."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise TimeoutError("timed out waiting for: " + expression)
            time.sleep(interval)

    def press_key(self, key, code=None, text=None):
        """A trusted key press (it counts as the user's gesture for audio)."""
        code = code or ("Digit" + key if key.isdigit() else key)
        text = key if text is None and len(key) == 1 else text
        down = {"type": "keyDown", "key": key, "code": code}
        if text:
            down["text"] = text
        self.call("Input.dispatchKeyEvent", **down)
        self.call("Input.dispatchKeyEvent", type="keyUp", key=key, code=code)

    def tap(self, x, y):
        """A trusted tap at (x, y) in CSS pixels of the viewport (touch, then a click)."""
        self.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": x, "y": y}])
        self.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    def click(self, x, y):
        """A trusted mouse click at (x, y)."""
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                      clickCount=1)

    def close(self):
        self.browser.pages.pop(self.session, None)
        if self.target:
            self.browser.call("Target.closeTarget", targetId=self.target)

    def screenshot_rgba(self, clip=None):
        """The page's pixels as PNG bytes."""
        import base64
        params = {"format": "png"}
        if clip:
            params["clip"] = dict(clip, scale=1)
        return base64.b64decode(self.call("Page.captureScreenshot", **params)["data"])

    def on_event(self, message):
        method = message.get("method")
        params = message.get("params", {})
        if method == "Runtime.consoleAPICalled":
            text = " ".join(str(arg.get("value", arg.get("description", "")))
                            for arg in params.get("args", []))
            self.console_lines.append((params.get("type"), text))
            if params.get("type") in ("error", "assert"):
                self.console_errors.append(text)
        elif method == "Runtime.exceptionThrown":
            details = params.get("exceptionDetails", {})
            self.console_errors.append(
                details.get("exception", {}).get("description") or details.get("text", "?"))
        elif method == "Log.entryAdded":
            entry = params.get("entry", {})
            if entry.get("level") == "error":
                self.console_errors.append("%s: %s" % (entry.get("source"), entry.get("text")))


class Chromium:
    """Debian's chromium, headless, with a DevTools connection to the browser."""

    FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-default-apps", "--disable-extensions", "--mute-audio",
             "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0"]

    def __init__(self, extra_flags=(), window_size=(1280, 1024)):
        self.extra_flags = list(extra_flags)
        self.window_size = window_size
        self.process = None
        self.scratch = None
        self.profile = None
        self.socket = None
        self.next_id = 0
        self.replies = {}
        self.lock = threading.Lock()
        self.replied = threading.Condition(self.lock)
        self.pages = {}

    def __enter__(self):
        program = chromium_program()
        if program is None:
            raise FileNotFoundError("chromium is not installed (scripts/install-deps.sh)")
        # A scratch directory of its own for the profile and for every temporary file it
        # makes (its org.chromium.* folders among them), removed when it ends.
        self.scratch = tempfile.mkdtemp(prefix="kakka-chromium-")
        self.profile = os.path.join(self.scratch, "profile")
        temporary = os.path.join(self.scratch, "tmp")
        os.mkdir(self.profile)
        os.mkdir(temporary)
        flags = self.FLAGS + ["--user-data-dir=" + self.profile,
                              "--window-size=%d,%d" % self.window_size] + self.extra_flags
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        self.process = subprocess.Popen([program] + flags + ["about:blank"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        start_new_session=True,
                                        env=dict(os.environ, TMPDIR=temporary))
        try:
            return self._connect()
        except BaseException:
            self.__exit__(None, None, None)
            raise

    def _connect(self):
        # Its standard error is read as it comes, so that it never blocks; the address of
        # its DevTools is on one of the first lines.
        lines = queue.Queue()

        def read():
            for line in self.process.stderr:
                lines.put(line)
            lines.put(None)
        threading.Thread(target=read, daemon=True).start()
        deadline = time.monotonic() + 60
        address = None
        while address is None:
            try:
                line = lines.get(timeout=max(0, deadline - time.monotonic()))
            except queue.Empty:
                raise RuntimeError("chromium did not start within 60 s")
            if line is None:
                raise RuntimeError("chromium did not start")
            found = re.search(r"DevTools listening on (ws://\S+)", line.decode(errors="replace"))
            if found:
                address = found.group(1)
        self.socket = websocket.create_connection(address, timeout=None,
                                                  suppress_origin=True)
        threading.Thread(target=self._receive, daemon=True).start()
        return self

    def _receive(self):
        while True:
            try:
                message = json.loads(self.socket.recv())
            except Exception:
                with self.lock:
                    self.replies[None] = "closed"
                    self.replied.notify_all()
                return
            if "id" in message:
                with self.lock:
                    self.replies[message["id"]] = message
                    self.replied.notify_all()
            else:
                page = self.pages.get(message.get("sessionId"))
                if page is not None:
                    page.on_event(message)

    def call(self, method, session=None, timeout=60, **params):
        with self.lock:
            self.next_id += 1
            number = self.next_id
        message = {"id": number, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        self.socket.send(json.dumps(message))
        deadline = time.monotonic() + timeout
        with self.lock:
            while number not in self.replies:
                if None in self.replies:
                    raise RuntimeError("chromium closed the connection")
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("no reply to " + method)
                self.replied.wait(left)
            reply = self.replies.pop(number)
        if "error" in reply:
            raise RuntimeError("%s: %s" % (method, reply["error"].get("message")))
        return reply.get("result", {})

    def open(self, url, width=None, height=None, scale=1, touch=False, before=None,
             media=None, service_worker=False, http_cache=False, loaded=True):
        """A new tab on `url`: with a `width` x `height` viewport of `scale` device pixels
        to the CSS pixel (with `touch`, a phone's: touch events, mobile layout), the script
        `before` run ahead of the page's own, and `media` features emulated
        ([{"name": ..., "value": ...}]). The site's service worker is bypassed unless
        `service_worker`, and the browser's HTTP cache unless `http_cache`, so that each
        tab asks the server. Returns once the page has loaded, or at once without
        `loaded`."""
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        page = Page(self, session, target)
        self.pages[session] = page
        page.call("Runtime.enable")
        page.call("Log.enable")
        page.call("Page.enable")
        # Each tab fetches afresh: a file that the server answers differently now is not
        # taken from an earlier tab's cache.
        page.call("Network.enable")
        page.call("Network.setCacheDisabled", cacheDisabled=not http_cache)
        page.call("Network.setBypassServiceWorker", bypass=not service_worker)
        if width and height:
            page.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                      deviceScaleFactor=scale, mobile=touch)
        if touch:
            page.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
        if media:
            page.call("Emulation.setEmulatedMedia", features=media)
        if before:
            page.call("Page.addScriptToEvaluateOnNewDocument", source=before)
        page.call("Page.navigate", url=url)
        if loaded:
            page.wait_for("document.readyState === 'complete'")
        return page

    def __exit__(self, *exc):
        try:
            # Asked to close over DevTools, chromium ends as a user's does and removes its
            # own temporary files; a signal is only the last resort.
            if self.socket:
                try:
                    self.call("Browser.close", timeout=10)
                except Exception:
                    pass
                self.socket.close()
        finally:
            if self.process:
                # With whatever of its session is left (its renderers, say).
                with ending(self.process, grace=10):
                    try:
                        self.process.wait(10)
                    except subprocess.TimeoutExpired:
                        pass
            if self.scratch:
                shutil.rmtree(self.scratch, ignore_errors=True)
