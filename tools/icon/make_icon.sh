#!/usr/bin/env bash
# Makes the program's icon, data/kakkademo.png, from a frame of the dot field scene:
# captures the show headless with the built program and crops the frame to a square,
# widened to 256 x 256 (ImageMagick's convert). Run from the source tree after a build:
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
