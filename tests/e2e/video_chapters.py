#!/usr/bin/env python3
"""The chapters of `kakkademo --video`, read back with ffprobe as players read them.

The whole .mkv and the whole .mp4 (at 10 frames a second, which changes no chapter) must
list seven chapters named by the scene names' one list (src/show/scene_names.h), each
starting where the whole capture's timeline shows its scene beginning, within one frame of
the 70 Hz show; a .mkv from scene 3 lists scenes 3 to 7, the first at 0 and the rest moved
by as much.

  video_chapters.py --program P --run-dir D --names src/show/scene_names.h
"""

import argparse
import json
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

FRAME = 1 / 70


def scene_names(header):
    listed = re.search(r"kSceneNames = \{(.*?)\};", pathlib.Path(header).read_text(), re.S)
    return re.findall(r'"([^"]*)"', listed.group(1))


def scene_changes(timeline):
    """Each scene's first time on the timeline (seconds); the strobe, which copies no
    frame, one refresh after the last frame before it."""
    starts = {}
    last_time = 0.0
    for line in timeline.read_text().splitlines()[1:]:
        _, scene, scene_frame, time_ms, _ = line.split("\t")
        scene, time = int(scene), float(time_ms) / 1000
        if scene == 4 and 3 not in starts:
            starts[3] = last_time + FRAME
        if int(scene_frame) == 1:
            starts[scene] = time
        last_time = time
    return starts


def chapters(video):
    probed = subprocess.run(["ffprobe", "-v", "error", "-show_chapters", "-of", "json", str(video)],
                            check=True, capture_output=True, text=True)
    return [(float(c["start_time"]), c["tags"]["title"]) for c in json.loads(probed.stdout)["chapters"]]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--run-dir", required=True)
    parser.add_argument("--names", required=True)
    args = parser.parse_args()
    if shutil.which("ffprobe") is None:
        print("ffprobe is missing", file=sys.stderr)
        return 77
    names = scene_names(args.names)
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        work = pathlib.Path(scratch)
        for item in pathlib.Path(args.run_dir).iterdir():
            if item.suffix.upper() == ".MSE" or item.name == "kakka.gdm":
                shutil.copy(item, work / item.name)

        def run(*options):
            subprocess.run([args.program, "--card", "5", *options], cwd=work, check=True,
                           stdout=subprocess.DEVNULL, timeout=900)

        run("--capture", "whole")
        starts = scene_changes(work / "whole" / "timeline.tsv")
        run("--video", "whole.mkv")
        run("--video", "whole.mp4", "--video-fps", "10")
        run("--video", "from3.mkv", "--scene", "3")
        for video, first in (("whole.mkv", 1), ("whole.mp4", 1), ("from3.mkv", 3)):
            found = chapters(work / video)
            # A video from a later scene begins at the first refresh of that scene.
            origin = starts[first] if first > 1 else 0.0
            expected = [(starts[scene] - origin, names[scene - 1]) for scene in range(first, 8)]
            if [title for _, title in found] != [title for _, title in expected]:
                failures.append("%s: chapters %s, not %s" % (video, found, expected))
                continue
            for (time, title), (wanted, _) in zip(found, expected):
                if abs(time - max(wanted, 0.0)) > FRAME + 0.001:
                    failures.append("%s: chapter %s starts at %.3f s, its scene at %.3f s"
                                    % (video, title, time, wanted))
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        return 1
    print("each video's chapters start where its scenes do, named as the scenes are")
    return 0


if __name__ == "__main__":
    sys.exit(main())
