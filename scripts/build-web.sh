#!/usr/bin/env bash
# Configures (once) and builds the web tree with emscripten: scripts/build-web.sh DIR SONG FONT
# SONG is the kakka.gdm that the native build writes, FONT the text screen's font table that
# it makes (generated/cp437_font_8x16.cpp); the site ends up in DIR/site.
set -euo pipefail
dir=$1
song=$2
font_table=$3
root=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v emcmake >/dev/null || ! command -v emcc >/dev/null; then
  . "$root/scripts/packages.sh"
  echo "The web version is built with emscripten, which is not installed." >&2
  echo "Install the web set (${kakka_packages_web[*]}): bash scripts/install-deps.sh web" >&2
  echo "(./run.sh --web does that), or configure with -DKAKKA_WEB=OFF to leave it out." >&2
  exit 1
fi
# emcc's optimising link needs Debian's node modules (acorn).
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
if [ ! -f "$dir/CMakeCache.txt" ]; then
  emcmake cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKAKKA_WEB_SONG="$song" \
    -DKAKKA_TEXT_FONT_TABLE_FILE="$font_table" >/dev/null
fi
# With jobs of its own (KAKKA_JOBS) rather than the calling make's, which make would warn of.
env -u MAKEFLAGS -u MFLAGS cmake --build "$dir" -j"${KAKKA_JOBS:-$(nproc)}"
