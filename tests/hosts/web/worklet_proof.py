#!/usr/bin/env python3
"""The kit's song stream inside an AudioWorklet of headless Chromium.

For each card, the whole song is rendered by the WebAssembly kit in an offline audio
context at 48 kHz through the card's output stage, and the hashes of the card's bytes and
of the stage's float samples are compared with the native kit's and the native stage's
(the native kakka_song_render), and the clean sound's likewise; then a short real-time run checks that the worklet posts its order
marks and that the context's output clock moves. Last, a worklet held and skipped to a
stream frame half a minute in, as a show started at a later scene has it, plays the card
bytes of the native capture's audio.wav from that frame on (SB 16).

  worklet_proof.py --native PROGRAM --site DIR --run-dir DIR [--realtime-seconds N]
"""

import argparse
import json
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "e2e"))
import browser  # noqa: E402


# The output stage's number for each card (CardModel).
CARD_MODELS = {"SB1X.MSE": 0, "SB2X.MSE": 1, "SBPRO.MSE": 2, "SB16.MSE": 3, "GUS.MSE": 4}


def native_lines(program, run_dir):
    output = subprocess.run([program, run_dir], check=True, capture_output=True, text=True).stdout
    cards = []
    for line in output.splitlines():
        found = re.match(r"(\S+)\s+rate (\d+) bits (\d+) channels (\d+) frames (\d+) "
                         r"sound (\w+) marks (\d+) (\w+)", line)
        staged = re.match(r"(\S+)\s+stage (\d+) frames (\d+) sound (\w+) "
                          r"clean frames (\d+) sound (\w+)", line)
        if found:
            cards.append({"name": found.group(1), "rate": int(found.group(2)),
                          "bits": int(found.group(3)), "channels": int(found.group(4)),
                          "frames": int(found.group(5)), "hash": found.group(6),
                          "model": CARD_MODELS.get(found.group(1), 3)})
        elif staged and cards and cards[-1]["name"] == staged.group(1):
            cards[-1].update({"outputRate": int(staged.group(2)),
                              "stageFrames": int(staged.group(3)),
                              "stageHash": staged.group(4),
                              "cleanFrames": int(staged.group(5)),
                              "cleanHash": staged.group(6)})
        else:
            raise SystemExit("unexpected line from the native renderer: " + line)
    return cards


# SB 16's format, and where the skipped worklet starts and how much of it is compared.
SB16 = {"rate": 44100, "bits": 16, "channels": 2, "model": 3}
SKIP_FRAMES = 1234567
COMPARED_FRAMES = 20000


def fnv1a(data):
    value = 0xcbf29ce484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % value


def native_sound_from(run_dir, first_frame, frames):
    """The hash of the native capture's card bytes (SB 16) from stream frame first_frame."""
    with tempfile.TemporaryDirectory() as scratch:
        work = pathlib.Path(scratch)
        for item in pathlib.Path(run_dir).iterdir():
            if item.suffix.upper() == ".MSE" or item.name == "kakka.gdm":
                shutil.copy(item, work / item.name)
        subprocess.run([str(pathlib.Path(run_dir) / "kakkademo"), "--capture", "capture", "--card",
                        "5"], cwd=work, check=True, stdout=subprocess.DEVNULL, timeout=300)
        samples = (work / "capture" / "audio.wav").read_bytes()[44:]
    return fnv1a(samples[first_frame * 4:(first_frame + frames) * 4])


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
            format_ = {key: card[key] for key in ("rate", "bits", "channels", "model",
                                                  "outputRate")}
            result = page.evaluate("renderOffline(%s, %d, %d, false)" % (
                json.dumps(format_), card["frames"], card["stageFrames"]), timeout=300)
            same = result["hash"] == card["hash"]
            same_stage = result["stageHash"] == card["stageHash"]
            print("%-9s %5d Hz %2d bit %d ch: worklet %s native %s %s; output stage at %d Hz: "
                  "worklet %s native %s %s (%.0f ms, %d marks)" % (
                      card["name"], card["rate"], card["bits"], card["channels"], result["hash"],
                      card["hash"], "same" if same else "DIFFERENT", card["outputRate"],
                      result["stageHash"], card["stageHash"],
                      "same" if same_stage else "DIFFERENT", result["milliseconds"],
                      len(result["marks"])), flush=True)
            if not same:
                failures.append(card["name"] + ": the worklet's bytes differ")
            if not same_stage:
                failures.append(card["name"] + ": the worklet's output stage differs")
            clean = page.evaluate("renderOffline(%s, %d, %d, true)" % (
                json.dumps(format_), card["frames"], card["cleanFrames"]), timeout=300)
            same_clean = clean["stageHash"] == card["cleanHash"]
            print("%-9s clean sound at %d Hz: worklet %s native %s %s" % (
                card["name"], card["outputRate"], clean["stageHash"], card["cleanHash"],
                "same" if same_clean else "DIFFERENT"), flush=True)
            if not same_clean:
                failures.append(card["name"] + ": the worklet's clean sound differs")
            if result["peak"] == 0:
                failures.append(card["name"] + ": the rendered output is silent")
        card = cards[-1]
        format_ = {key: card[key] for key in ("rate", "bits", "channels", "model")}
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
        skipped = page.evaluate("renderSkipped(%s, %d, %d)" % (
            json.dumps(SB16), SKIP_FRAMES, COMPARED_FRAMES), timeout=120)
        native = native_sound_from(args.run_dir, SKIP_FRAMES, COMPARED_FRAMES)
        print("skipped to stream frame %d: started at %s, worklet %s native %s" % (
            SKIP_FRAMES, skipped["streamFrame"], skipped["hash"], native))
        if skipped["streamFrame"] != SKIP_FRAMES or skipped["hash"] != native:
            failures.append("a worklet skipped to frame %d does not play the native sound from there"
                            % SKIP_FRAMES)
        if page.console_errors:
            failures.append("console errors: %s" % page.console_errors)
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
