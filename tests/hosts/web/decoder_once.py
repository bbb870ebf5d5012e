#!/usr/bin/env python3
"""The site carries libopenmpt in one file only: of its wasm files, exactly one (the
worklet's) holds the decoder, told by the strings that the library compiles in (its name
and the GDM format's). The page's program asks the worklet to load the song instead.

  decoder_once.py --site DIR
"""

import argparse
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "e2e"))
import browser  # noqa: E402

MARKS = [b"libopenmpt", b"General Digital Music"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    args = parser.parse_args()
    site = pathlib.Path(args.site)
    # (A site without content names has its files under their own names.)
    files = browser.site_files(site) or {path.name: path.name for path in site.iterdir()}
    with_decoder = []
    for plain in sorted(name for name in files if name.endswith(".wasm")):
        data = (site / files[plain]).read_bytes()
        found = [mark.decode() for mark in MARKS if mark in data]
        print("%-20s %8d bytes: %s" % (plain, len(data),
                                       "the decoder (%s)" % ", ".join(found) if found else
                                       "no decoder"))
        if found:
            with_decoder.append(plain)
    if with_decoder != ["kit_processor.wasm"]:
        print("FAIL: libopenmpt should be in kit_processor.wasm alone, it is in %s" %
              (with_decoder or "none"))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
