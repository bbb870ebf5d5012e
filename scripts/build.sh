#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh DIR [cmake options...]
# KAKKA_JOBS sets how many compile jobs run at once (by default one per processor).
# KAKKA_TARGETS (a space-separated list) builds only those targets; by default, all.
# KAKKA_BUILD_WORK: what the whole build of a fresh tree costs, in seconds of one
# processor; with it a fresh tree (or one whose tests, benchmarks or web version are
# turned on) is announced with the time it will take here.
# A tree configured for another checkout (one moved or copied since) is configured afresh,
# with the choices made for it (tests, benchmarks, web version) kept. On a terminal the
# build shows its progress; elsewhere only its warnings and errors.
set -euo pipefail
dir=$1
shift
source=$(cd "$(dirname "$0")/.." && pwd -P)
jobs=${KAKKA_JOBS:-$(nproc)}
options=("$@")
cache="$dir/CMakeCache.txt"

if [ -f "$cache" ]; then
  configured=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")
  if ! [ "$configured" -ef "$source" ]; then
    # Everything else in the tree names the other checkout, which CMake refuses to
    # configure over; those choices name no path.
    kept=()
    for name in BUILD_TESTING KAKKA_BENCH KAKKA_WEB; do
      value=$(sed -n "s/^$name:BOOL=//p" "$cache")
      [ -z "$value" ] || kept+=("-D$name=$value")
    done
    echo "kakkademo: $dir was configured for $configured; configuring it afresh for $source" >&2
    rm -rf "$dir"
    options=("${kept[@]}" "${options[@]}")
  fi
fi

# Configured again only when it is new or an option differs from its cache; otherwise the
# build itself runs CMake when a CMake file changed.
configure=false
if [ ! -f "$cache" ]; then
  configure=true
  fresh=true
else
  fresh=false
  for option in "${options[@]}"; do
    case $option in
      -D*=*)
        setting=${option#-D}
        if ! grep -qxF -e "${setting%%=*}=${setting#*=}" \
            <<<"$(sed -n 's/^\([^:#]*\):[A-Z]*=/\1=/p' "$cache")"; then
          configure=true
          # The tests, benchmarks or web version turned on: most of a whole build.
          case $setting in BUILD_TESTING=ON | KAKKA_BENCH=ON | KAKKA_WEB=ON) fresh=true ;; esac
        fi
        ;;
      *) configure=true ;;
    esac
  done
fi

# How long a build of `work` processor-seconds takes with this many jobs, in words.
in_words() {
  local cores seconds
  cores=$(nproc)
  [ "$jobs" -lt "$cores" ] && cores=$jobs
  seconds=$(($1 / (cores > 0 ? cores : 1)))
  if [ "$seconds" -lt 40 ]; then
    echo "under a minute"
  elif [ "$seconds" -lt 90 ]; then
    echo "about a minute"
  else
    echo "about $(((seconds + 30) / 60)) minutes"
  fi
}

if $fresh && [ -n "${KAKKA_BUILD_WORK:-}" ]; then
  echo "Building in $dir ($(in_words "$KAKKA_BUILD_WORK") on this machine)..." >&2
fi
if $configure; then
  cmake -S "$source" -B "$dir" "${options[@]}" >/dev/null
fi
targets=()
for target in ${KAKKA_TARGETS:-}; do targets+=(--target "$target"); done
if [ -t 2 ]; then
  # The steps that compile, link or generate something; not the targets found up to date.
  cmake --build "$dir" -j"$jobs" "${targets[@]}" |
    sed -u -e '/] Built target /d' -e '/Consolidate compiler generated dependencies/d' >&2
else
  cmake --build "$dir" -j"$jobs" "${targets[@]}" >/dev/null
fi
