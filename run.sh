#!/usr/bin/env bash
# Builds what is missing and runs the demo from its run directory; ./run.sh --web
# [--port N] serves the web version instead.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/scripts/install-deps.sh"
# Only what is run: the program and its song, or the web version (build/release/web/site).
# ./test.sh builds everything else.
targets="kakkademo kakka_song"
[ "${1:-}" = --web ] && targets=kakka_web_build
KAKKA_TARGETS=$targets bash "$here/scripts/build.sh" "$here/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
if [ "${1:-}" = --web ]; then
  # Served on the loopback address only: ./run.sh --web [--port N].
  shift
  exec python3 "$here/scripts/serve-web.py" "$here/build/release/web/site" "$@"
fi
cd "$here/build/release/run"
exec ./kakkademo "$@"
