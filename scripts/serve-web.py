#!/usr/bin/env python3
"""Serves the built web site on the loopback address, as ./run.sh --web does.

  scripts/serve-web.py SITE [--port N]      (default port 8070; Ctrl+C ends)

A port that is taken (or not to be had) ends it with a one-line message naming the port
and the option, and exit code 1. The page and the service worker are served as
short-lived (no-cache), every other file of the site, named by its content, as cacheable
for ever.
"""

import argparse
import errno
import functools
import http.server
import pathlib
import sys

FIXED_NAMES = ("", "index.html", "service-worker.js")
DEFAULT_PORT = 8070


class SiteHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript",
                      ".webmanifest": "application/manifest+json"}

    def end_headers(self):
        name = self.path.split("?", 1)[0].split("#", 1)[0].rsplit("/", 1)[-1]
        if name in FIXED_NAMES:
            self.send_header("Cache-Control", "no-cache")
        else:
            self.send_header("Cache-Control", "public, max-age=31536000, immutable")
        super().end_headers()

    def log_message(self, *args):
        pass


def port(text):
    port = int(text)
    if not 1 <= port <= 65535:
        raise ValueError(text)
    return port


def main():
    parser = argparse.ArgumentParser(prog="./run.sh --web", usage="./run.sh --web [--port N]",
                                     description="Serves the web version on 127.0.0.1.")
    parser.add_argument("site", help=argparse.SUPPRESS)
    parser.add_argument("--port", type=port, default=DEFAULT_PORT, metavar="N",
                        help="the port to serve on (1 to 65535; default %d)" % DEFAULT_PORT)
    args = parser.parse_args()
    site = pathlib.Path(args.site)
    if not (site / "index.html").is_file():
        print("The web version was not built (KAKKA_WEB=OFF?)", file=sys.stderr)
        return 1
    handler = functools.partial(SiteHandler, directory=str(site))
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    except OSError as error:
        why = "is taken" if error.errno == errno.EADDRINUSE else "cannot be used (%s)" % (
            error.strerror or error)
        print("Port %d %s: choose another with --port N" % (args.port, why), file=sys.stderr)
        return 1
    print("Serving the web version on http://127.0.0.1:%d/ (Ctrl+C ends)" % args.port,
          flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        return 130
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
