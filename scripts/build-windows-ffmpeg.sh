#!/usr/bin/env bash
# Builds the ffmpeg.exe that the Windows zip carries for --video, for x86_64-w64-mingw32,
# from Debian's source package of the installed ffmpeg's version: only the components of
# cmake/mingw/ffmpeg-components.txt, no network, no devices, no outside library, linked
# statically and stripped. Prints the prefix it is installed in:
#   ${XDG_CACHE_HOME:-~/.cache}/kakkademo/mingw-ffmpeg-KEY
# (bin/ffmpeg.exe, share/licenses/ffmpeg/, share/kakkademo-sources.txt and the source
# package in share/source-packages/). KEY is made of the ffmpeg and compiler versions and
# the recipe (this script, the component list, the toolchain's), so it is built once per
# machine and again only when one of them changes. Two builds at once take turns (flock);
# a build cut short leaves nothing that counts as done. KAKKA_JOBS sets how many compile
# jobs run at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
triplet=x86_64-w64-mingw32
jobs=${KAKKA_JOBS:-$(nproc)}
components=$root/cmake/mingw/ffmpeg-components.txt
source "$root/scripts/debian-source.sh"

read -r ffmpeg_source ffmpeg_version < <(kakka_binary_source ffmpeg)
[ -n "${ffmpeg_version:-}" ] || exit 1
compiler=$(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix 2>/dev/null || true)
assembler=$(dpkg-query -W -f='${Version}' nasm 2>/dev/null || true)
if [ -z "$compiler" ] || [ -z "$assembler" ]; then
  echo "the MinGW-w64 compiler or nasm is missing: run scripts/install-deps.sh windows" >&2
  exit 1
fi
key=$(
  {
    echo "ffmpeg $ffmpeg_source $ffmpeg_version gcc $compiler nasm $assembler"
    cat "$0" "$components" "$root/scripts/debian-source.sh"
  } | sha256sum | cut -c1-16
)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/kakkademo
prefix=$cache/mingw-ffmpeg-$key
mkdir -p "$cache"
exec 9>"$prefix.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

work=$(mktemp -d "$cache/mingw-ffmpeg-work.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/prefix
packages=$stage/share/source-packages
mkdir -p "$packages" "$stage/share/licenses/ffmpeg"
log=$work/build.log
started=$(date +%s)

run_logged() {
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "failed: $*" >&2
    exit 1
  fi
}

# The deb-src lines, should no build have added them yet (the Windows libraries' build
# fetches libopenmpt's source the same way).
if [ -z "$(apt-cache showsrc ffmpeg 2>/dev/null | awk '/^Version:/ { print; exit }')" ]; then
  run_logged bash "$root/scripts/fetch-libopenmpt-source.sh" "$work/libopenmpt"
  rm -rf "$work/libopenmpt"
fi
echo "[ffmpeg for Windows] fetching the source of ffmpeg $ffmpeg_version" >&2
version=$(kakka_fetch_source ffmpeg "$ffmpeg_version" "$packages" "$log")
run_logged kakka_unpack_source ffmpeg "$version" "$packages" "$work/source"
printf 'ffmpeg %s %s\n' "$ffmpeg_source" "$version" >"$stage/share/kakkademo-sources.txt"

enable=()
while read -r kind name _; do
  case $kind in
    '' | '#'*) continue ;;
    protocol | demuxer | muxer | encoder | decoder | parser | bsf | filter)
      enable+=("--enable-$kind=$name") ;;
    *)
      echo "$components: unknown kind '$kind'" >&2
      exit 1 ;;
  esac
done <"$components"

# Everything off but the listed components; Windows' own threads (for FFV1's slices);
# --enable-small with -O2 is a fifth smaller than the default -O3 and encodes as fast. The
# version it reports is Debian's, as the Linux ffmpeg reports it.
echo "[ffmpeg for Windows] configuring and building (${#enable[@]} components)" >&2
mkdir -p "$work/build"
(
  cd "$work/build"
  # The default prefix: ffmpeg.exe names its configuration, and no "make install" runs.
  run_logged "$work/source/configure" \
    --target-os=mingw32 --arch=x86_64 --cross-prefix=$triplet- \
    --cc=$triplet-gcc-posix --cxx=$triplet-g++-posix --pkg-config=false \
    --enable-static --disable-shared --extra-ldflags=-static \
    --enable-small --optflags=-O2 --disable-debug --extra-version="${version##*-}" \
    --disable-autodetect --enable-w32threads --disable-network \
    --disable-doc --disable-ffplay --disable-ffprobe --disable-avdevice --disable-postproc \
    --disable-everything "${enable[@]}"
  run_logged make -j"$jobs" ffmpeg.exe
)
install -D -m 755 "$work/build/ffmpeg.exe" "$stage/bin/ffmpeg.exe"
# Built without any GPL part: the LGPL, version 2.1 or later.
install -m 644 "$work/source/LICENSE.md" "$work/source/COPYING.LGPLv2.1" \
  "$stage/share/licenses/ffmpeg/"
if ! grep -q '^#define FFMPEG_LICENSE "LGPL version 2.1 or later"' "$work/build/config.h"; then
  echo "ffmpeg was configured under another licence than the LGPL 2.1 or later:" \
    "the zip's licences and NOTICE say otherwise" >&2
  exit 1
fi

echo "built in $(($(date +%s) - started)) s" >"$stage/share/kakkademo-build-time.txt"
rm -rf "$prefix"
mv "$stage" "$prefix"
touch "$prefix/.complete"
echo "[ffmpeg for Windows] built in $(($(date +%s) - started)) s: $prefix" >&2
echo "$prefix"
