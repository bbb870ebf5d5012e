#!/usr/bin/env python3
"""./run.sh --web's server (scripts/serve-web.py) as a user meets it, on 127.0.0.1:

  free      --port N on a free port: the line naming the address, the page (short-lived)
            and a content-named wasm (application/wasm, cacheable for ever); Ctrl+C ends
            it with exit code 130
  taken     --port N on a port that another program holds: one line naming the port and
            the option, exit code 1, no traceback
  invalid   --port 70000: the usage and exit code 2

  serve_web.py --site DIR
"""

import argparse
import pathlib
import signal
import socket
import subprocess
import sys
import urllib.request

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import browser  # noqa: E402
from processes import ending, line_within  # noqa: E402

SERVER = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "serve-web.py"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start(site, *options):
    return subprocess.Popen([sys.executable, str(SERVER), str(site), *options],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def case_free(site, failures):
    port = free_port()
    with ending(start(site, "--port", str(port))) as server:
        line = (line_within(server.stdout, 20) or "").strip()
        print("free: %s" % line)
        if "http://127.0.0.1:%d/" % port not in line:
            failures.append("free: the first line does not name the address: %r" % line)
        wasm = browser.site_files(site)["kakkademo.wasm"]
        for path, kind, caching in (("", "text/html", "no-cache"),
                                    (wasm, "application/wasm", "immutable")):
            with urllib.request.urlopen("http://127.0.0.1:%d/%s" % (port, path),
                                        timeout=10) as answer:
                headers = answer.headers
                print("  /%s: %d %s, %s" % (path, answer.status, headers["Content-Type"],
                                           headers["Cache-Control"]))
                if kind not in headers["Content-Type"] or caching not in headers["Cache-Control"]:
                    failures.append("free: /%s is served as %s, %s" % (
                        path, headers["Content-Type"], headers["Cache-Control"]))
        server.send_signal(signal.SIGINT)
        code = server.wait(10)
        if code != 130:
            failures.append("free: Ctrl+C ended the server with %d, not 130" % code)
        if "Traceback" in server.stderr.read():
            failures.append("free: a traceback on Ctrl+C")


def ended(site, options, code, what, failures):
    out = None
    with ending(start(site, *options)) as server:
        try:
            out, err = server.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            pass
    if out is None:
        failures.append("%s: the server did not end" % what)
        return ""
    print("%s: exit code %d, standard error %r" % (what, server.returncode, err))
    if server.returncode != code:
        failures.append("%s: exit code %d, not %d" % (what, server.returncode, code))
    if "Traceback" in err or out:
        failures.append("%s: a traceback or output" % what)
    return err


def case_taken(site, failures):
    with socket.socket() as holder:
        holder.bind(("127.0.0.1", 0))
        holder.listen()
        port = holder.getsockname()[1]
        err = ended(site, ["--port", str(port)], 1, "taken", failures)
    wanted = "Port %d is taken: choose another with --port N\n" % port
    if err != wanted:
        failures.append("taken: the message is %r, not %r" % (err, wanted))


def case_invalid(site, failures):
    err = ended(site, ["--port", "70000"], 2, "invalid", failures)
    if "usage: ./run.sh --web [--port N]" not in err:
        failures.append("invalid: no usage line")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    args = parser.parse_args()
    site = pathlib.Path(args.site)
    failures = []
    for case in (case_free, case_taken, case_invalid):
        case(site, failures)
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
