#!/usr/bin/env bash
# Builds the libraries that the Windows program links, for x86_64-w64-mingw32, from
# Debian's own source packages of the versions the native build uses (SDL2, libopenmpt,
# libpng, zlib, x264), all static, and prints the prefix they are installed in:
#   ${XDG_CACHE_HOME:-~/.cache}/kakkademo/mingw-KEY
# with the source packages they came from (and CLI11's, whose headers go in as Debian has
# them) in share/source-packages/, for the zip's source archive.
# KEY is made of those versions, the compiler's and this script's own text (its flags), so
# the libraries are built once per machine and again only when one of them changes. Two
# builds at once take turns (flock); a build cut short leaves nothing that counts as done.
# KAKKA_JOBS sets how many compile jobs run at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# (kakka_installed_version)
source "$root/scripts/cache.sh"
triplet=x86_64-w64-mingw32
jobs=${KAKKA_JOBS:-$(nproc)}
toolchain=$root/cmake/mingw-w64-x86_64.cmake
openmpt_project=$root/cmake/mingw/libopenmpt

sdl_version=$(kakka_installed_version libsdl2-dev)
openmpt_version=$(kakka_installed_version libopenmpt-dev)
png_version=$(kakka_installed_version libpng-dev)
x264_version=$(kakka_installed_version libx264-dev)
zlib_version=$(kakka_installed_version zlib1g-dev)
key=$(
  {
    echo "sdl2 $sdl_version openmpt $openmpt_version png $png_version x264 $x264_version"
    echo "zlib $zlib_version gcc $(kakka_installed_version g++-mingw-w64-x86-64-posix)"
    echo "nasm $(kakka_installed_version nasm) mingw-w64 $(kakka_installed_version mingw-w64-x86-64-dev)"
    cat "$0" "$toolchain" "$openmpt_project/CMakeLists.txt" "$root/scripts/fetch-libopenmpt-source.sh" \
      "$root/scripts/debian-source.sh"
  } | sha256sum | cut -c1-16
)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/kakkademo
prefix=$cache/mingw-$key
mkdir -p "$cache"
exec 9>"$prefix.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

work=$(mktemp -d "$cache/mingw-work.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/prefix
mkdir -p "$stage"
log=$work/build.log
started=$(date +%s)

source "$root/scripts/debian-source.sh"
packages=$stage/share/source-packages
mkdir -p "$packages"

# Unpacks Debian's source package SOURCE of the version of the installed library (or a
# newer Debian revision of it, kakka_fetch_source) into DIR, and names it, as LIBRARY,
# among the zip's sources.
fetch_source() {
  local library=$1 source=$2 binary_version=$3 dir=$4 version
  version=$(kakka_fetch_source "$source" "$binary_version" "$packages" "$log")
  if ! kakka_unpack_source "$source" "$version" "$packages" "$dir" >>"$log" 2>&1; then
    tail -n 20 "$log" >&2
    exit 1
  fi
  echo "$library $source $version" >>"$stage/share/kakkademo-sources.txt"
}

# Names the source package of the installed binary PACKAGE, as LIBRARY, among the zip's
# sources and keeps it beside the others.
keep_source() {
  local library=$1 source version
  read -r source version < <(kakka_binary_source "$2")
  version=$(kakka_fetch_source "$source" "$version" "$packages" "$log")
  echo "$library $source $version" >>"$stage/share/kakkademo-sources.txt"
}

step() {
  echo "[windows libraries] $*" >&2
}

run_logged() {
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "failed: $*" >&2
    exit 1
  fi
}

mkdir -p "$stage/share/licenses" "$stage/include" "$stage/lib"
export CC=$triplet-gcc-posix CXX=$triplet-g++-posix

# libopenmpt's source as the web build fetches it: this adds apt's deb-src lines where
# they are missing, which the other sources need as well.
bash "$root/scripts/fetch-libopenmpt-source.sh" "$work/openmpt" >>"$log" 2>&1 || {
  tail -n 20 "$log" >&2
  exit 1
}
step "fetching the sources (SDL2 $sdl_version, libopenmpt $openmpt_version, libpng $png_version, x264 $x264_version, zlib $zlib_version)"
# The package that script unpacked, kept as it came.
openmpt_kept=$(kakka_fetch_source libopenmpt "$openmpt_version" "$packages" "$log")
if [ "$openmpt_kept" != "$openmpt_version" ]; then
  echo "libopenmpt's source package $openmpt_version is no longer to be had" >&2
  exit 1
fi
echo "libopenmpt libopenmpt $openmpt_version" >>"$stage/share/kakkademo-sources.txt"
fetch_source SDL2 libsdl2 "$sdl_version" "$work/sdl2"
fetch_source libpng libpng1.6 "$png_version" "$work/png"
fetch_source x264 x264 "$x264_version" "$work/x264"
fetch_source zlib zlib "$zlib_version" "$work/zlib"
keep_source CLI11 libcli11-dev
# The compilers' runtimes, linked in too: named with their versions, their sources not kept
# (their terms ask for none, and GCC's is the size of all the rest).
for runtime in "mingw-w64 mingw-w64-x86-64-dev" "gcc-runtime g++-mingw-w64-x86-64-posix"; do
  found=$(kakka_binary_source "${runtime#* }")
  echo "${runtime%% *} $found" >>"$stage/share/kakkademo-sources.txt"
done

# SDL2: video (and its renderers) and audio with the Windows backends, the events, timers
# and threads they need; no joystick, haptic, sensor or HID support, no tests.
step "SDL2"
run_logged cmake -S "$work/sdl2" -B "$work/sdl2-build" --toolchain "$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage" \
  -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_TESTS=OFF \
  -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF
run_logged cmake --build "$work/sdl2-build" -j"$jobs"
run_logged cmake --install "$work/sdl2-build"
install -D -m 644 "$work/sdl2/LICENSE.txt" "$stage/share/licenses/SDL2/LICENSE.txt"

# libopenmpt: its sources through a CMake target of our own (far quicker than its
# autotools build, which builds the player and the codecs' glue too).
step "libopenmpt"
run_logged cmake -S "$openmpt_project" -B "$work/openmpt-build" --toolchain "$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage" -DOPENMPT_SOURCE_DIR="$work/openmpt"
run_logged cmake --build "$work/openmpt-build" -j"$jobs"
run_logged cmake --install "$work/openmpt-build"

# zlib, for libpng: the static library and its headers.
step "zlib"
(
  cd "$work/zlib"
  run_logged env CHOST=$triplet ./configure --static --prefix="$stage"
  run_logged make -j"$jobs" libz.a
  install -m 644 zlib.h zconf.h "$stage/include/"
  install -m 644 libz.a "$stage/lib/"
)
install -D -m 644 "$work/zlib/LICENSE" "$stage/share/licenses/zlib/LICENSE"

# libpng with that zlib: the library alone.
step "libpng"
(
  cd "$work/png"
  run_logged ./configure --host=$triplet --prefix="$stage" --disable-shared --enable-static \
    CPPFLAGS="-I$stage/include" LDFLAGS="-L$stage/lib"
  run_logged make -j"$jobs" libpng16.la
  run_logged make install-libLTLIBRARIES install-pkgincludeHEADERS install-nodist_pkgincludeHEADERS \
    install-header-links install-library-links
)
install -D -m 644 "$work/png/LICENSE" "$stage/share/licenses/libpng/LICENSE"

# x264: the library alone, 8-bit 4:2:0 (all the program encodes), with its assembly.
step "x264"
(
  cd "$work/x264"
  run_logged ./configure --host=$triplet --cross-prefix=$triplet- --prefix="$stage" \
    --enable-static --disable-cli --disable-opencl --bit-depth=8 --chroma-format=420
  run_logged make -j"$jobs" libx264.a
  run_logged make install-lib-static
)
install -D -m 644 "$work/x264/COPYING" "$stage/share/licenses/x264/COPYING"

# CLI11 is headers only: Debian's own, the same for every target.
cp -r /usr/include/CLI "$stage/include/"
install -D -m 644 /usr/share/doc/libcli11-dev/copyright "$stage/share/licenses/CLI11/copyright"

echo "built in $(($(date +%s) - started)) s" >"$stage/share/kakkademo-build-time.txt"
rm -rf "$prefix"
mv "$stage" "$prefix"
touch "$prefix/.complete"
step "built in $(($(date +%s) - started)) s: $prefix"
echo "$prefix"
