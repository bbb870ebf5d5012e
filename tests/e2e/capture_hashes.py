#!/usr/bin/env python3
"""Hashes what `kakkademo --capture` writes for each card and compares it with a fixture.

For every card 1 to 5 the built program captures the whole show from a fresh run
directory (the driver files and the song), and the script hashes timeline.tsv, audio.wav
and every frame, the frames in blocks of 70 (one second of the show) so that a difference
is found to the second. The fixture holds the hashes of a known good build; any change in
any byte of any file fails.

  capture_hashes.py --program P --run-dir D --fixture F            compare
  capture_hashes.py --program P --run-dir D --fixture F --write    write the fixture anew
"""

import argparse
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

BLOCK = 70


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def capture_lines(program, run_dir, card, scratch):
    work = scratch / ("card%d" % card)
    work.mkdir()
    for item in pathlib.Path(run_dir).iterdir():
        if item.suffix.upper() == ".MSE" or item.name == "kakka.gdm":
            shutil.copy(item, work / item.name)
    out = work / "capture"
    result = subprocess.run([program, "--capture", str(out), "--card", str(card)],
                            cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, timeout=600)
    if result.returncode != 0:
        sys.exit("card %d: exit code %d: %s" % (card, result.returncode,
                                                result.stderr.decode(errors="replace")))
    lines = capture_hash_lines(card, out)
    shutil.rmtree(work)
    return lines


def capture_hash_lines(card, out):
    """The fixture's lines for the capture in `out` of the given card."""
    lines = ["card %d timeline.tsv %s" % (card, sha256(out / "timeline.tsv")),
             "card %d audio.wav %s" % (card, sha256(out / "audio.wav"))]
    frames = sorted((out / "frames").iterdir())
    for start in range(0, len(frames), BLOCK):
        block = frames[start:start + BLOCK]
        digest = hashlib.sha256()
        for frame in block:
            digest.update(frame.name.encode() + b"\0" + frame.read_bytes())
        lines.append("card %d frames %s-%s %s" % (card, block[0].stem, block[-1].stem,
                                                  digest.hexdigest()))
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--run-dir", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--write", action="store_true")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="kakka-hashes-") as scratch:
        lines = []
        for card in range(1, 6):
            lines += capture_lines(os.path.abspath(args.program), args.run_dir, card,
                                   pathlib.Path(scratch))
    fixture = pathlib.Path(args.fixture)
    if args.write:
        fixture.write_text("\n".join(lines) + "\n")
        print("wrote %d hashes to %s" % (len(lines), fixture))
        return 0
    expected = fixture.read_text().splitlines()
    if lines == expected:
        print("all %d hashes as in the fixture" % len(lines))
        return 0
    wanted = set(expected)
    got = set(lines)
    for line in [l for l in expected if l not in got][:10]:
        print("expected: " + line)
    for line in [l for l in lines if l not in wanted][:10]:
        print("got:      " + line)
    print("FAIL: the capture differs from the fixture")
    return 1


if __name__ == "__main__":
    sys.exit(main())
