#!/usr/bin/env python3
"""Makes the web site from its parts: every file that can change is named by its content
(NAME.HASH.EXT), so that a static host or CDN may cache it for ever; index.html and the
service worker keep their names and are the short-lived ones. Beside every file lie its
precompressed twins, .gz and (when Debian's brotli is installed) .br, for hosts that
serve them.

  make_site.py --parts DIR --site DIR --scene-names HEADER --licence FILE...
               [--test-script FILE] [--stamp FILE]

--parts holds index.html, the page's scripts (page_*.js, page.js, updates.js),
service_worker.js, the program's and the worklet's glue and wasm, the driver files,
kakka.gdm, kakkademo.png and preview.png (the shared link's picture); the licence files are put together, in the order given, into
the site's licences text. The site folder is replaced whole, so no file of an earlier
build stays in it. --test-script makes the tests' build of the site: the script is one
more file of the site, loaded before the page's own scripts.

index.html names the files by their plain names (in src, href, and the content of the
link preview's meta tags); here each such reference is replaced by
the content-named file, and the map of plain to content names goes into the page as the
JSON of <script id="kakka-files">, from which the page's scripts take every name they
load. The
build's id (a digest of every content name) goes into the page's <meta name="kakka-build">
and into the service worker, with the list of the files: the worker keeps each build
whole under that id and tells a page's build by it.
"""

import argparse
import gzip
import hashlib
import json
import pathlib
import re
import shutil
import subprocess

# What a page from the site shows in the browser's and the phone's chrome.
THEME_COLOUR = "#000000"
NAME = "kakkademo"
DESCRIPTION = "A short Christmas demo in the manner of the early 1990s"
# Kept by name: the page's address and the service worker's, which the browser checks
# for a new build on every visit.
FIXED_NAMES = ("index.html", "service-worker.js")


def content_name(name, data):
    stem, dot, extension = name.partition(".")
    digest = hashlib.sha256(data).hexdigest()[:12]
    return "%s.%s.%s" % (stem, digest, extension) if dot else "%s.%s" % (stem, digest)


def manifest(files):
    return json.dumps({
        "name": NAME,
        "short_name": NAME,
        "description": DESCRIPTION,
        "start_url": "./",
        "scope": "./",
        "display": "standalone",
        "orientation": "landscape",
        "background_color": THEME_COLOUR,
        "theme_color": THEME_COLOUR,
        "icons": [{"src": files["kakkademo.png"], "sizes": "256x256", "type": "image/png",
                   "purpose": "any"}],
    }, indent=2).encode() + b"\n"


def build_id(files):
    """The same for two builds exactly when they name the same files."""
    listed = sorted(set(files.values()))
    return hashlib.sha256("\n".join(listed).encode()).hexdigest()[:12]


def scene_names(header):
    """The scenes' names from the program's one list of them (src/show/scene_names.h)."""
    listed = re.search(r"kSceneNames = \{(.*?)\};", pathlib.Path(header).read_text(), re.S)
    if not listed:
        raise SystemExit("%s has no kSceneNames" % header)
    return re.findall(r'"([^"]*)"', listed.group(1))


def page(template, files, build, test_script=None, scenes=()):
    """index.html with every reference to a part replaced by its content name."""
    text = template.decode()
    if test_script:
        at = text.index('<script src="')
        text = text[:at] + '<script src="%s"></script>\n' % test_script + text[at:]
    marker = '<meta name="kakka-build" content="unbuilt">'
    if marker not in text:
        raise SystemExit("index.html has no %s for the build's id" % marker)
    text = text.replace(marker, '<meta name="kakka-build" content="%s">' % build)
    names = "|".join(re.escape(name) for name in sorted(files, key=len, reverse=True))
    text = re.sub(r'((?:src|href|content)=")(%s)(")' % names,
                  lambda found: found.group(1) + files[found.group(2)] + found.group(3), text)
    table = '<script id="kakka-files" type="application/json">%s</script>\n' % (
        json.dumps(files, sort_keys=True))
    table += '<script id="kakka-scenes" type="application/json">%s</script>\n' % json.dumps(list(scenes))
    at = text.index("<script")
    return (text[:at] + table + text[at:]).encode()


def service_worker(template, files, build):
    # Its own text changes with every build whose files change, which is what makes the
    # browser install it afresh.
    text = template.decode()
    text = text.replace("const BUILD = 'unbuilt';", "const BUILD = '%s';" % build)
    text = text.replace("const FILES = [];",
                        "const FILES = %s;" % json.dumps(sorted(set(files.values()))))
    return text.encode()


def precompress(path):
    data = path.read_bytes()
    with open(str(path) + ".gz", "wb") as out:
        # No name and no time in the header: the same file gives the same bytes.
        with gzip.GzipFile(filename="", mode="wb", fileobj=out, compresslevel=9, mtime=0) as packed:
            packed.write(data)
    brotli = shutil.which("brotli")
    if brotli:
        subprocess.run([brotli, "--best", "--force", "--output=%s.br" % path, str(path)],
                       check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--parts", required=True)
    parser.add_argument("--site", required=True)
    parser.add_argument("--licence", action="append", default=[])
    parser.add_argument("--test-script")
    parser.add_argument("--stamp")
    parser.add_argument("--scene-names", required=True)
    args = parser.parse_args()
    parts = pathlib.Path(args.parts)
    site = pathlib.Path(args.site)

    contents = {path.name: path.read_bytes() for path in sorted(parts.iterdir())
                if path.is_file() and path.name not in ("index.html", "service_worker.js")}
    licences = []
    for licence in args.licence:
        licences.append(pathlib.Path(licence).read_text(encoding="utf-8").rstrip() + "\n")
    contents["licences.txt"] = ("\n" + "=" * 78 + "\n\n").join(licences).encode()
    test_script = None
    if args.test_script:
        test_script = pathlib.Path(args.test_script).name
        contents[test_script] = pathlib.Path(args.test_script).read_bytes()

    files = {name: content_name(name, data) for name, data in contents.items()}
    data = manifest(files)
    files["manifest.webmanifest"] = content_name("manifest.webmanifest", data)
    contents["manifest.webmanifest"] = data

    fresh = site.with_name(site.name + ".new")
    shutil.rmtree(fresh, ignore_errors=True)
    fresh.mkdir(parents=True)
    for name, data in contents.items():
        (fresh / files[name]).write_bytes(data)
    build = build_id(files)
    (fresh / "index.html").write_bytes(
        page((parts / "index.html").read_bytes(), files, build, test_script,
             scene_names(args.scene_names)))
    (fresh / "service-worker.js").write_bytes(
        service_worker((parts / "service_worker.js").read_bytes(), files, build))
    for path in sorted(fresh.iterdir()):
        if path.suffix != ".png":  # compressed already
            precompress(path)
    old = site.with_name(site.name + ".old")
    shutil.rmtree(old, ignore_errors=True)
    if site.exists():
        site.rename(old)
    fresh.rename(site)
    shutil.rmtree(old, ignore_errors=True)
    if args.stamp:
        pathlib.Path(args.stamp).write_text("%s\n" % len(contents))


if __name__ == "__main__":
    main()
