#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh DIR [cmake options...]
# KAKKA_JOBS sets how many compile jobs run at once (by default one per processor).
# KAKKA_TARGETS (a space-separated list) builds only those targets; by default, all.
set -euo pipefail
dir=$1
shift
cmake -S "$(dirname "$0")/.." -B "$dir" "$@" >/dev/null
targets=()
for target in ${KAKKA_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$dir" -j"${KAKKA_JOBS:-$(nproc)}" "${targets[@]}"
