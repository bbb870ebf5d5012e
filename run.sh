#!/usr/bin/env bash
# Builds what is missing and runs the demo from its run directory.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh" "$here/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cd "$here/build/release/run"
exec ./kakkademo "$@"
