#!/usr/bin/env bash
# Builds what is missing and runs the demo; ./run.sh --web serves the web version instead.
# The program starts in the caller's directory (it finds its data beside itself), so that
# the paths given to --capture and --video are where the caller means them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir="$here/build/release"
sets=(run)
[ "${1:-}" = --web ] && sets=(run web)
bash "$here/scripts/install-deps.sh" "${sets[@]}"
# Only what is run: the program and its song, or the web version (build/release/web/site).
# A tree made here leaves out the tests and the benchmarks, whose packages the run set does
# not install; ./test.sh turns them on and builds everything else.
options=(-DCMAKE_BUILD_TYPE=Release)
[ -f "$dir/CMakeCache.txt" ] || options+=(-DBUILD_TESTING=OFF -DKAKKA_BENCH=OFF)
targets="kakkademo kakka_song"
[ "${1:-}" = --web ] && targets=kakka_web_build
KAKKA_TARGETS=$targets bash "$here/scripts/build.sh" "$dir" "${options[@]}" >/dev/null
if [ "${1:-}" = --web ]; then
  # Served on the loopback address only.
  site="$here/build/release/web/site"
  [ -f "$site/index.html" ] || { echo "The web version was not built (KAKKA_WEB=OFF?)" >&2; exit 1; }
  echo "Serving the web version on http://127.0.0.1:8070/ (Ctrl+C ends)"
  exec python3 -m http.server 8070 --bind 127.0.0.1 --directory "$site"
fi
exec "$dir/run/kakkademo" "$@"
