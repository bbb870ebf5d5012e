#!/usr/bin/env bash
# Builds what is missing and runs the demo; ./run.sh --web [--port N] serves the web
# version instead. The program starts in the caller's directory (it finds its data beside
# itself), so that the paths given to --capture and --video are where the caller means them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd -P)
sets=(run)
[ "${1:-}" = --web ] && sets=(run web)
bash "$here/scripts/install-deps.sh" "${sets[@]}"
# build/release, or a tree outside a checkout that cannot be written.
dir=$(bash "$here/scripts/build-tree.sh" release)
# Only what is run: the program and its song, or the web version (DIR/web/site).
# A tree made here leaves out the tests and the benchmarks, whose packages the run set does
# not install; ./test.sh turns them on and builds everything else.
options=(-DCMAKE_BUILD_TYPE=Release)
[ -f "$dir/CMakeCache.txt" ] || options+=(-DBUILD_TESTING=OFF -DKAKKA_BENCH=OFF)
# The build's cost in processor-seconds, for the time it announces.
targets="kakkademo kakka_song"
work=90
if [ "${1:-}" = --web ]; then
  targets=kakka_web_build
  work=180
fi
KAKKA_TARGETS=$targets KAKKA_BUILD_WORK=$work bash "$here/scripts/build.sh" "$dir" "${options[@]}"
if [ "${1:-}" = --web ]; then
  # Served on the loopback address only: ./run.sh --web [--port N].
  shift
  exec python3 "$here/scripts/serve-web.py" "$dir/web/site" "$@"
fi
exec "$dir/run/kakkademo" "$@"
