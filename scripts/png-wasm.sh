#!/usr/bin/env bash
# Puts zlib and libpng compiled for the web into DEST (lib/, include/, share/LICENSE.zlib,
# share/LICENSE.libpng), built once per machine in a cache outside the source and build
# trees and copied from there, as scripts/libopenmpt-wasm.sh does libopenmpt. The cache
# entry is keyed by the installed zlib1g-dev and libpng-dev versions (whose Debian source
# packages it is compiled from, as the native build links them), by emscripten's version
# and by the recipe (cmake/png_wasm/CMakeLists.txt, this script, scripts/debian-source.sh);
# run on every build of the web tree, it builds afresh only when one of them changed. It
# shares the cache's lock with libopenmpt's build. An entry copied is marked used and the
# older ones pruned (scripts/cache.sh).
#   scripts/png-wasm.sh DEST
#   scripts/png-wasm.sh --entry      (prints the cache entry for the current key)
# The cache: $KAKKA_CACHE_DIR, else ${XDG_CACHE_HOME:-~/.cache}/kakkademo.
set -euo pipefail
dest=$1
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/cache.sh"
source "$root/scripts/debian-source.sh"
recipe="$root/cmake/png_wasm"
zlib_version=$(kakka_installed_version zlib1g-dev)
png_version=$(kakka_installed_version libpng-dev)
openmpt_version=$(kakka_installed_version libopenmpt-dev)
# (sed reads it all: head would leave emcc writing into a closed pipe, a failure here.)
compiler=$(emcc --version 2>/dev/null | sed -n 1p)
recipe_sum=$(cat "$recipe/CMakeLists.txt" "$0" "$root/scripts/debian-source.sh" | sha256sum | cut -c1-64)
key_text="zlib $zlib_version; libpng $png_version; $compiler; recipe $recipe_sum"
key=$(printf '%s' "$key_text" | sha256sum | cut -c1-16)
cache=${KAKKA_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kakkademo}
entry="$cache/png-wasm-$key"
kakka_cache_begin "$dest" "$entry"
if [ ! -f "$entry/key" ]; then
  echo "zlib $zlib_version and libpng $png_version for the web: building them once for this machine in $entry"
  work=$(mktemp -d "$cache/work.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  log=$work/log
  # apt's deb-src lines, added where they are missing by the fetch of libopenmpt's source
  # (into the directory libopenmpt's build keeps it in, so nothing is fetched twice).
  bash "$root/scripts/fetch-libopenmpt-source.sh" \
    "$cache/libopenmpt-source-${openmpt_version//[^A-Za-z0-9.+~-]/_}" >>"$log" 2>&1 || {
    tail -n 20 "$log" >&2
    exit 1
  }
  mkdir -p "$work/packages"
  for library in "zlib zlib $zlib_version" "png libpng1.6 $png_version"; do
    read -r name source wanted <<<"$library"
    version=$(kakka_fetch_source "$source" "$wanted" "$work/packages" "$log")
    if ! kakka_unpack_source "$source" "$version" "$work/packages" "$work/$name" >>"$log" 2>&1; then
      tail -n 20 "$log" >&2
      exit 1
    fi
  done
  export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
  # Installed into the work folder itself, also when this runs inside a staged install
  # (cpack's, which sets DESTDIR).
  if ! { emcmake cmake -S "$recipe" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
           -DKAKKA_ZLIB_SOURCE_DIR="$work/zlib" -DKAKKA_PNG_SOURCE_DIR="$work/png" \
           -DCMAKE_INSTALL_PREFIX="$work/out" &&
         cmake --build "$work/build" -j"${KAKKA_JOBS:-$(nproc)}" &&
         env -u DESTDIR cmake --install "$work/build"; } >>"$log" 2>&1; then
    cat "$log" >&2
    echo "zlib and libpng for the web could not be built (see above)" >&2
    exit 1
  fi
  printf '%s\n' "$key_text" >"$work/out/key"
  rm -rf "$entry"
  mv "$work/out" "$entry"
fi
kakka_cache_copy "$entry" "$dest"
kakka_cache_png_wasm_used "$entry"
