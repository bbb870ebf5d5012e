#!/usr/bin/env python3
"""The kit's song stream inside an AudioWorklet of headless Chromium.

For each card, the whole song is rendered by the WebAssembly kit in an offline audio
context and the hash of the card's bytes is compared with the native kit's (the native
kakka_song_render); then a short real-time run checks that the worklet posts its order
marks and that the context's output clock moves.

  worklet_proof.py --native PROGRAM --site DIR --run-dir DIR [--realtime-seconds N]
"""

import argparse
import json
import pathlib
import re
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "e2e"))
import browser  # noqa: E402


def native_lines(program, run_dir):
    output = subprocess.run([program, run_dir], check=True, capture_output=True, text=True).stdout
    cards = []
    for line in output.splitlines():
        # The output stage's lines (its sound at 48 kHz) are not the card's stream.
        if re.match(r"\S+\s+stage ", line):
            continue
        found = re.match(r"(\S+)\s+rate (\d+) bits (\d+) channels (\d+) frames (\d+) "
                         r"sound (\w+) marks (\d+) (\w+)", line)
        if not found:
            raise SystemExit("unexpected line from the native renderer: " + line)
        cards.append({"name": found.group(1), "rate": int(found.group(2)),
                      "bits": int(found.group(3)), "channels": int(found.group(4)),
                      "frames": int(found.group(5)), "hash": found.group(6)})
    return cards


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--native", required=True)
    parser.add_argument("--site", required=True)
    parser.add_argument("--run-dir", required=True)
    parser.add_argument("--realtime-seconds", type=float, default=3.0)
    args = parser.parse_args()

    if browser.chromium_program() is None:
        print("SKIP: chromium is not installed")
        return browser.SKIP
    cards = native_lines(args.native, args.run_dir)
    failures = []
    here = pathlib.Path(__file__).resolve().parent
    with browser.SiteServer([args.site, args.run_dir, here]) as server, \
            browser.Chromium(["--autoplay-policy=no-user-gesture-required"]) as chromium:
        page = chromium.open(server.url("worklet_proof.html"))
        for card in cards:
            format_ = {key: card[key] for key in ("rate", "bits", "channels")}
            result = page.evaluate("renderOffline(%s, %d)" % (json.dumps(format_), card["frames"]),
                                   timeout=300)
            same = result["hash"] == card["hash"]
            print("%-9s %5d Hz %2d bit %d ch: worklet %s native %s %s (%.0f ms, %d marks)" % (
                card["name"], card["rate"], card["bits"], card["channels"], result["hash"],
                card["hash"], "same" if same else "DIFFERENT", result["milliseconds"],
                len(result["marks"])), flush=True)
            if not same:
                failures.append(card["name"] + ": the worklet's bytes differ")
            if result["peak"] == 0:
                failures.append(card["name"] + ": the rendered output is silent")
        card = cards[-1]
        format_ = {key: card[key] for key in ("rate", "bits", "channels")}
        result = page.evaluate("playRealtime(%s, %f)" % (json.dumps(format_),
                                                         args.realtime_seconds), timeout=120)
        print("real time: state %s, rate %d, started at context frame %s, base latency %s, "
              "output latency %s" % (result["state"], result["rate"], result["startedAt"],
                                     result["baseLatency"], result["outputLatency"]))
        print("marks (stream frame, order): %s" % result["marks"])
        stamps = result["samples"]
        print("output clock: %.3f s of context time in %.3f s of page time" % (
            stamps[-1][0] - stamps[0][0], (stamps[-1][2] - stamps[0][2]) / 1000))
        if not result["marks"] or result["marks"][0][1] != 0:
            failures.append("real time: no order marks from the worklet")
        if stamps[-1][0] - stamps[0][0] <= 0:
            failures.append("real time: the output clock does not move")
        if page.console_errors:
            failures.append("console errors: %s" % page.console_errors)
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
