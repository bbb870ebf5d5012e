#!/usr/bin/env bash
# Builds what is missing and runs the demo from its run directory; ./run.sh --web serves
# the web version instead.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sets=(run)
[ "${1:-}" = --web ] && sets=(run web)
bash "$here/scripts/install-deps.sh" "${sets[@]}"
# Only what is run: the program and its song, or the web version (build/release/web/site).
# ./test.sh builds everything else.
targets="kakkademo kakka_song"
[ "${1:-}" = --web ] && targets=kakka_web_build
KAKKA_TARGETS=$targets bash "$here/scripts/build.sh" "$here/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
if [ "${1:-}" = --web ]; then
  # Served on the loopback address only.
  site="$here/build/release/web/site"
  [ -f "$site/index.html" ] || { echo "The web version was not built (KAKKA_WEB=OFF?)" >&2; exit 1; }
  echo "Serving the web version on http://127.0.0.1:8070/ (Ctrl+C ends)"
  exec python3 -m http.server 8070 --bind 127.0.0.1 --directory "$site"
fi
cd "$here/build/release/run"
exec ./kakkademo "$@"
