#!/usr/bin/env python3
"""`kakkademo --capture DIR --scene N` against the whole capture, for one card.

The built program captures the whole show, then the show from each scene 1 to 7. Each
scene's capture must hold the whole capture's frames from that scene's first frame on,
byte for byte, its timeline the whole one's lines from there (frames counted from that
frame, times from the moment the running order hands over to the scene), and its
audio.wav the whole one's samples from that moment on.

  scene_captures.py --program P --run-dir D --card N
"""

import argparse
import hashlib
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile

UNITS_PER_MS = 70  # the virtual clock's units
REFRESH = 1000


def timeline(directory):
    lines = (directory / "timeline.tsv").read_text().splitlines()[1:]
    rows = []
    for line in lines:
        frame, scene, scene_frame, time_ms, order = line.split("\t")
        rows.append((int(frame), int(scene), int(scene_frame), round(float(time_ms) * UNITS_PER_MS), order))
    return rows


def wav(directory):
    data = (directory / "audio.wav").read_bytes()
    at = 12
    rate = frame_bytes = samples = None
    while at + 8 <= len(data):
        kind, length = struct.unpack("<4sI", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"fmt ":
            _, channels, rate, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            frame_bytes = channels * bits // 8
        elif kind == b"data":
            samples = body
        at += 8 + length + (length & 1)
    return rate, frame_bytes, samples


def frame_hashes(directory):
    return [hashlib.sha256(path.read_bytes()).digest()
            for path in sorted((directory / "frames").iterdir())]


def capture(program, work, name, card, scene):
    command = [program, "--capture", name, "--card", str(card)]
    if scene is not None:
        command += ["--scene", str(scene)]
    subprocess.run(command, cwd=work, check=True, stdout=subprocess.DEVNULL, timeout=600)
    return work / name


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--run-dir", required=True)
    parser.add_argument("--card", type=int, required=True)
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        work = pathlib.Path(scratch)
        for item in pathlib.Path(args.run_dir).iterdir():
            if item.suffix.upper() == ".MSE" or item.name == "kakka.gdm":
                shutil.copy(item, work / item.name)
        whole = capture(args.program, work, "whole", args.card, None)
        whole_rows = timeline(whole)
        whole_frames = frame_hashes(whole)
        rate, frame_bytes, whole_sound = wav(whole)
        for scene in range(1, 8):
            part = capture(args.program, work, "scene%d" % scene, args.card, scene)
            first = next(i for i, row in enumerate(whole_rows) if row[1] >= scene)
            rows = timeline(part)
            # Scene 1 is the whole run: its time 0 is the program's start, as its sound's
            # is. Any other starts where the running order hands over to it, which the
            # whole timeline does not show: after the last frame before it has had its
            # refresh, and at or before the first frame after (the strobe, scene 3, copies
            # none; a scene may wait before its first).
            start = 0 if scene == 1 else whole_rows[first][3] - rows[0][3]
            if scene > 1 and not whole_rows[first - 1][3] + REFRESH <= start <= whole_rows[first][3]:
                failures.append("scene %d: starts at %d units, not where scene %d hands over"
                                % (scene, start, scene - 1))
            expected_rows = [(row[0] - first, row[1], row[2], row[3] - start, row[4])
                             for row in whole_rows[first:]]
            # Times are printed to the microsecond: a shifted one may round the other way.
            if len(rows) != len(expected_rows) or any(
                    a[:3] != b[:3] or a[4] != b[4] or abs(a[3] - b[3]) > 1
                    for a, b in zip(rows, expected_rows)):
                failures.append("scene %d: the timeline is not the whole one's from its first frame" % scene)
            if frame_hashes(part) != whole_frames[first:]:
                failures.append("scene %d: the frames are not the whole capture's from its first frame" % scene)
            part_rate, part_frame_bytes, sound = wav(part)
            skipped = start * rate // (1000 * UNITS_PER_MS) * frame_bytes
            if (part_rate, part_frame_bytes) != (rate, frame_bytes) or sound != whole_sound[skipped:]:
                failures.append("scene %d: audio.wav is not the whole sound from the scene's first frame "
                                "(%d bytes against %d)" % (scene, len(sound), len(whole_sound) - skipped))
            shutil.rmtree(part)
    for failure in failures:
        print("card %d, %s" % (args.card, failure), file=sys.stderr)
    if failures:
        return 1
    print("card %d: the capture from each of the seven scenes is the whole capture's from there" % args.card)
    return 0


if __name__ == "__main__":
    sys.exit(main())
