#!/usr/bin/env bash
# Puts libopenmpt compiled for the web into DEST (lib/, include/, share/LICENSE.libopenmpt),
# built once per machine in a cache outside the source and build trees and copied from
# there. The cache entry is keyed by the installed libopenmpt-dev version (whose Debian
# source package it is compiled from, as the native build links it), by emscripten's
# version and by the recipe cmake/libopenmpt_wasm/CMakeLists.txt with its flags; run on
# every build of the web tree, it builds afresh only when one of them changed. Two trees
# building at once take turns (flock). An entry copied is marked used and the older ones
# pruned (scripts/cache.sh).
#   scripts/libopenmpt-wasm.sh DEST
#   scripts/libopenmpt-wasm.sh --entry      (prints the cache entry for the current key)
# The cache: $KAKKA_CACHE_DIR, else ${XDG_CACHE_HOME:-~/.cache}/kakkademo.
set -euo pipefail
dest=$1
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/cache.sh"
recipe="$root/cmake/libopenmpt_wasm"
version=$(kakka_installed_version libopenmpt-dev)
# (sed reads it all: head would leave emcc writing into a closed pipe, a failure here.)
compiler=$(emcc --version 2>/dev/null | sed -n 1p)
key_text="libopenmpt $version; $compiler; recipe $(sha256sum "$recipe/CMakeLists.txt" | cut -c1-64)"
key=$(printf '%s' "$key_text" | sha256sum | cut -c1-16)
cache=${KAKKA_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kakkademo}
entry="$cache/libopenmpt-wasm-${version//[^A-Za-z0-9.+~-]/_}-$key"
kakka_cache_begin "$dest" "$entry"
if [ ! -f "$entry/key" ]; then
  echo "libopenmpt $version for the web: building it once for this machine in $entry"
  work=$(mktemp -d "$cache/work.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  source_dir="$cache/libopenmpt-source-${version//[^A-Za-z0-9.+~-]/_}"
  bash "$root/scripts/fetch-libopenmpt-source.sh" "$source_dir"
  export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
  # Installed into the work folder itself, also when this runs inside a staged install
  # (cpack's, which sets DESTDIR).
  if ! { emcmake cmake -S "$recipe" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
           -DKAKKA_OPENMPT_SOURCE_DIR="$source_dir" -DCMAKE_INSTALL_PREFIX="$work/out" &&
         cmake --build "$work/build" -j"${KAKKA_JOBS:-$(nproc)}" &&
         env -u DESTDIR cmake --install "$work/build"; } >"$work/log" 2>&1; then
    cat "$work/log" >&2
    echo "libopenmpt for the web could not be built (see above)" >&2
    exit 1
  fi
  printf '%s\n' "$key_text" >"$work/out/key"
  rm -rf "$entry"
  mv "$work/out" "$entry"
fi
kakka_cache_copy "$entry" "$dest"
kakka_cache_wasm_used "$entry"
