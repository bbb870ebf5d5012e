#!/usr/bin/env python3
"""A link to the page as chat apps, social apps and demo archives use it.

  preview  the built index.html names, in its Open Graph and Twitter card tags, a title,
           a one-line description and a preview picture; the picture is a file of the
           site, a PNG of 1200 x 630 or of 4:3, as large as the tags say.
  embed    in headless Chromium on 127.0.0.1, a page holding the site in a 560 x 420
           iframe with ?embed=1: once the menu is up, no element of the framed page is
           wider or taller than its viewport or reaches outside it, nothing scrolls, the
           canvas is at 4:3, the five card buttons and the photosensitivity line (with its
           Gentle picture checkbox) are in view, and the warning says no more than that
           line; at the menu and once the show runs, no control but the cards, the Gentle
           picture checkbox, Fullscreen and Licences is shown (the pause, the screenshot,
           the clean sound, the CRT look and the scenes' controls are the full page's).

  web_links.py CASE --site DIR

Exit code 77 (a skip) only when chromium is not installed (embed).
"""

import argparse
import html.parser
import pathlib
import struct
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import browser  # noqa: E402


class MetaTags(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.tags = {}

    def handle_starttag(self, tag, attributes):
        attributes = dict(attributes)
        key = attributes.get("property") or attributes.get("name")
        if tag == "meta" and key and "content" in attributes:
            self.tags[key] = attributes["content"]


def check_preview(site, failures):
    parser = MetaTags()
    parser.feed((site / "index.html").read_text(encoding="utf-8"))
    tags = parser.tags
    for key in ("og:title", "og:description", "og:image", "og:type", "twitter:card",
                "twitter:title", "twitter:description", "twitter:image"):
        if not tags.get(key, "").strip():
            failures.append("no %s in the page" % key)
    if tags.get("twitter:card") != "summary_large_image":
        failures.append("the Twitter card is not summary_large_image: %r" % tags.get("twitter:card"))
    if "\n" in tags.get("og:description", ""):
        failures.append("the description is not one line")
    image = tags.get("og:image", "")
    if tags.get("twitter:image") != image:
        failures.append("the two cards name different pictures: %r, %r" % (image, tags.get("twitter:image")))
    path = site / image
    if not image or "/" in image or not path.is_file():
        failures.append("the preview picture %r is not a file of the site" % image)
        return
    data = path.read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        failures.append("%s is not a PNG" % image)
        return
    width, height = struct.unpack(">II", data[16:24])
    if (width, height) != (1200, 630) and width * 3 != height * 4:
        failures.append("%s is %d x %d, neither 1200 x 630 nor 4:3" % (image, width, height))
    if (tags.get("og:image:width"), tags.get("og:image:height")) != (str(width), str(height)):
        failures.append("the tags give the picture as %s x %s, it is %d x %d" %
                        (tags.get("og:image:width"), tags.get("og:image:height"), width, height))
    if image == "preview.png" or image.count(".") < 2:
        failures.append("the preview picture %r is not named by its content" % image)
    print("preview: %s, %d x %d; %s" % (image, width, height, tags.get("og:description")))


HOST = b"""<!doctype html><html><head><meta charset="utf-8"><title>archive</title>
<style>body { margin: 0; } iframe { border: 0; display: block; }</style></head>
<body><iframe src="index.html?embed=1" width="560" height="420" allow="autoplay; fullscreen"></iframe>
</body></html>"""

# Inside the frame: every element shown, with its box; the warning's visible text.
FRAMED = """(() => {
  const frame = document.querySelector('iframe');
  const inner = frame.contentWindow;
  const doc = frame.contentDocument;
  const shown = [...doc.body.querySelectorAll('*')].filter((element) => {
    const style = inner.getComputedStyle(element);
    return style.display !== 'none' && style.visibility !== 'hidden' &&
      !element.closest('.visually-hidden') && element.getClientRects().length > 0;
  });
  const box = (element) => { const r = element.getBoundingClientRect();
    return {id: element.id || element.tagName, left: r.left, top: r.top, right: r.right,
            bottom: r.bottom, width: r.width, height: r.height}; };
  const controls = shown.filter((element) => element.matches('button, input, a, select') &&
                                               !element.closest('#cards'))
    .map((element) => element.id || element.textContent.trim());
  return {boxes: shown.map(box), controls,
          viewport: {width: inner.innerWidth, height: inner.innerHeight},
          scroll: {width: doc.documentElement.scrollWidth, height: doc.documentElement.scrollHeight},
          canvas: box(doc.getElementById('canvas')),
          cards: [...doc.querySelectorAll('#cards button')].map(box),
          gentle: box(doc.getElementById('gentle')),
          warning: doc.getElementById('warning').querySelector('p').innerText,
          licences: inner.getComputedStyle(doc.getElementById('licences')).fontSize};
})()"""


def inside(box, viewport, slack=1.0):
    return (box["left"] >= -slack and box["top"] >= -slack and
            box["right"] <= viewport["width"] + slack and box["bottom"] <= viewport["height"] + slack)


def check_embed(site, failures):
    if browser.chromium_program() is None:
        print("SKIP: chromium is not installed")
        return browser.SKIP
    with browser.SiteServer([site], answers={"archive.html": HOST}) as server, \
            browser.Chromium() as chromium:
        page = chromium.open(server.url("archive.html"), 800, 600)
        page.wait_for("document.querySelector('iframe').contentWindow.kakkademo &&"
                      " document.querySelector('iframe').contentWindow.kakkademo.state === 'menu'",
                      timeout=60)
        page.evaluate("new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))")
        found = page.evaluate(FRAMED)
        viewport = found["viewport"]
        if (viewport["width"], viewport["height"]) != (560, 420):
            failures.append("the frame's viewport is %s, not 560 x 420" % viewport)
        outside = [b for b in found["boxes"] if b["width"] > viewport["width"] + 1 or
                   b["height"] > viewport["height"] + 1 or not inside(b, viewport)]
        if outside:
            failures.append("elements larger than the frame or outside it: %s" % outside[:6])
        if found["scroll"]["width"] > viewport["width"] or found["scroll"]["height"] > viewport["height"]:
            failures.append("the framed page scrolls: %s" % found["scroll"])
        canvas = found["canvas"]
        if canvas["width"] < 200 or abs(canvas["width"] * 3 - canvas["height"] * 4) > 2:
            failures.append("the canvas is %.1f x %.1f, not a picture at 4:3" % (canvas["width"], canvas["height"]))
        if len(found["cards"]) != 5 or not all(inside(b, viewport) for b in found["cards"] + [found["gentle"]]):
            failures.append("the card buttons or the Gentle checkbox are not all in view")
        warning = " ".join(found["warning"].split())
        if warning != "Photosensitivity warning.":
            failures.append("the warning says more than its line: %r" % warning)
        if float(found["licences"].rstrip("px")) > 12:
            failures.append("the Licences link is not small: %s" % found["licences"])
        embed_controls = {"gentle", "fullscreen", "licences"}
        if set(found["controls"]) - embed_controls:
            failures.append("the menu shows controls beyond the embed's: %s" % found["controls"])
        # The show's own controls (the pause, the screenshot) appear with it on the full page.
        page.evaluate("document.querySelector('iframe').contentDocument"
                      ".querySelector('#cards button[data-key=\"5\"]').click()")
        page.wait_for("document.querySelector('iframe').contentWindow.kakkademo.state === 'show'",
                      timeout=60)
        in_show = page.evaluate(FRAMED)["controls"]
        if set(in_show) - embed_controls:
            failures.append("the show shows controls beyond the embed's: %s" % in_show)
        print("embed: canvas %.0f x %.0f in 560 x 420, %d elements in view; controls %s" %
              (canvas["width"], canvas["height"], len(found["boxes"]), sorted(set(in_show))))
        page.close()
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["preview", "embed"])
    parser.add_argument("--site", required=True)
    args = parser.parse_args()
    site = pathlib.Path(args.site)
    failures = []
    if args.case == "preview":
        check_preview(site, failures)
    elif check_embed(site, failures) == browser.SKIP:
        return browser.SKIP
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
