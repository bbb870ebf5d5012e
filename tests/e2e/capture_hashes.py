#!/usr/bin/env python3
"""Hashes what `kakkademo --capture` writes for each card and compares it with a fixture.

For every card 1 to 5 the built program captures the whole show from a fresh run
directory (the driver files and the song), and the script hashes timeline.tsv, the sound of
audio.wav and every frame, the frames in blocks of 70 (one second of the show) so that a
difference is found to the second. The fixture holds the hashes of a known good build.

What is hashed is what the files hold, not how they are packed: a frame is its size, its
palette and its 64000 colour indices as decoded from the PNG, the sound its format (rate,
channels, bits) and its samples. Another zlib or libpng may pack the same picture into other
bytes and passes; a pixel, a colour or a sample that changes fails.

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
import struct
import tempfile
import zlib

BLOCK = 70


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def png_chunks(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    at = 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def unfilter(kind, row, previous, bpp):
    """Undoes one row's PNG filter (row and previous without their filter byte)."""
    if kind == 0:
        return row
    out = bytearray(row)
    for i in range(len(out)):
        left = out[i - bpp] if i >= bpp else 0
        up = previous[i]
        corner = previous[i - bpp] if i >= bpp else 0
        if kind == 1:
            out[i] = (out[i] + left) & 0xFF
        elif kind == 2:
            out[i] = (out[i] + up) & 0xFF
        elif kind == 3:
            out[i] = (out[i] + (left + up) // 2) & 0xFF
        elif kind == 4:
            p = left + up - corner
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
            predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
            out[i] = (out[i] + predictor) & 0xFF
        else:
            raise ValueError("unknown PNG filter %d" % kind)
    return bytes(out)


def decoded_picture(path):
    """A capture frame (8-bit indexed PNG, not interlaced) as its size, palette and indices."""
    header = palette = None
    packed = []
    for kind, body in png_chunks(path.read_bytes()):
        if kind == b"IHDR":
            header = body
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            packed.append(body)
    width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", header)
    if depth != 8 or colour_type != 3 or interlace != 0:
        raise ValueError("%s: not an 8-bit indexed picture" % path)
    raw = zlib.decompress(b"".join(packed))
    rows = []
    previous = bytes(width)
    for y in range(height):
        start = y * (width + 1)
        previous = unfilter(raw[start], raw[start + 1:start + 1 + width], previous, 1)
        rows.append(previous)
    return struct.pack(">II", width, height) + palette + b"".join(rows)


def decoded_sound(path):
    """audio.wav as its format (channels, rate, bits) and its sample bytes."""
    data = path.read_bytes()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("%s: not a WAV file" % path)
    at = 12
    fmt = samples = None
    while at + 8 <= len(data):
        kind, length = struct.unpack("<4sI", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"fmt ":
            _, channels, rate, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            fmt = struct.pack("<HIH", channels, rate, bits)
        elif kind == b"data":
            samples = body
        at += 8 + length + (length & 1)
    return fmt + samples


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
    lines = ["card %d timeline.tsv %s" % (card, sha256(out / "timeline.tsv")),
             "card %d sound %s" % (card, hashlib.sha256(decoded_sound(out / "audio.wav")).hexdigest())]
    frames = sorted((out / "frames").iterdir())
    for start in range(0, len(frames), BLOCK):
        block = frames[start:start + BLOCK]
        digest = hashlib.sha256()
        for frame in block:
            digest.update(frame.name.encode() + b"\0" + decoded_picture(frame))
        lines.append("card %d frames %s-%s %s" % (card, block[0].stem, block[-1].stem,
                                                  digest.hexdigest()))
    shutil.rmtree(work)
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
