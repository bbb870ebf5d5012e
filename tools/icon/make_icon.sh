#!/usr/bin/env bash
# Makes the program's icon, data/kakkademo.png, from a frame of the dot field scene:
# captures the show headless with the built program and crops the frame to a square,
# widened to 256 x 256 (ImageMagick's convert); and the software centres' screenshot,
# data/screenshot.png, the same frame as a 4:3 monitor shows it (each pixel 5 x 6, as the
# video's). Run from the source tree after a build:
#   tools/icon/make_icon.sh build/release
set -euo pipefail
build=${1:-build/release}
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build/run" && ./kakkademo --capture "$work/capture" --card 5 >/dev/null)
# Frame 4500 is the dot field scene; the square holds its whole blob.
convert "$work/capture/frames/004500.png" -crop 200x200+60+0 +repage -filter Lanczos \
        -resize 256x256 -strip PNG24:"$here/data/kakkademo.png"
convert "$work/capture/frames/004500.png" -filter point -resize 1600x1200\! -strip \
        PNG8:"$here/data/screenshot.png"
