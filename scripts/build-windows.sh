#!/usr/bin/env bash
# Builds kakkademo for 64-bit Windows and its zip:  scripts/build-windows.sh [DIR]
# DIR (default build/windows) gets run/kakkademo.exe with the driver files, the song and
# ffmpeg.exe beside it, kakkademo-VERSION-windows-x64.zip and its source archive,
# kakkademo-VERSION-windows-x64-source.tar.xz. Installs the Debian packages it needs
# (the MinGW-w64 compilers, Wine for the tests), builds the song and the text screen's font
# table with the native tools (in build/release), the libraries and ffmpeg.exe for Windows
# once per machine (scripts/build-windows-libs.sh, scripts/build-windows-ffmpeg.sh), then
# the program. KAKKA_JOBS sets how many jobs run at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build/windows}
jobs=${KAKKA_JOBS:-$(nproc)}

bash "$root/scripts/install-deps.sh" run windows

native=$root/build/release
KAKKA_TARGETS="kakkademo kakka_song kakka_fixture_song kakka_picture" bash "$root/scripts/build.sh" "$native" -DCMAKE_BUILD_TYPE=Release >/dev/null
prefix=$(bash "$root/scripts/build-windows-libs.sh")
# Marked used, the libraries of older keys pruned (scripts/cache.sh; not in
# build-windows-libs.sh, whose text goes into its key). Built again should another build
# have pruned them in the moment between.
source "$root/scripts/cache.sh"
if ! kakka_cache_mingw_used "$prefix"; then
  prefix=$(bash "$root/scripts/build-windows-libs.sh")
  kakka_cache_mingw_used "$prefix"
fi
ffmpeg_prefix=$(bash "$root/scripts/build-windows-ffmpeg.sh")
if ! kakka_cache_mingw_used "$ffmpeg_prefix"; then
  ffmpeg_prefix=$(bash "$root/scripts/build-windows-ffmpeg.sh")
  kakka_cache_mingw_used "$ffmpeg_prefix"
fi

if [ ! -f "$dir/CMakeCache.txt" ] || ! grep -q "^KAKKA_WINDOWS_PREFIX:PATH=$prefix\$" "$dir/CMakeCache.txt" ||
  ! grep -q "^KAKKA_WINDOWS_FFMPEG_PREFIX:PATH=$ffmpeg_prefix\$" "$dir/CMakeCache.txt"; then
  cmake -S "$root" -B "$dir" --toolchain "$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DKAKKA_WINDOWS_PREFIX="$prefix" \
    -DKAKKA_WINDOWS_FFMPEG_PREFIX="$ffmpeg_prefix" \
    -DKAKKA_WINDOWS_SONG="$native/run/kakka.gdm" \
    -DKAKKA_TEXT_FONT_TABLE_FILE="$native/generated/cp437_font_8x16.cpp" \
    -DKAKKA_NATIVE_BUILD_DIR="$native" >/dev/null
fi
cmake --build "$dir" -j"$jobs"
(cd "$dir" && cpack -G ZIP >/dev/null)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
zip=$dir/kakkademo-$version-windows-x64.zip
echo "$zip"
bash "$root/scripts/windows-source-archive.sh" "$zip" "$dir/kakkademo-sources.txt" "$prefix" "$ffmpeg_prefix"
