#!/usr/bin/env bash
# Builds and runs every test. KAKKA_SANITIZE=ON builds with AddressSanitizer and
# UndefinedBehaviorSanitizer in a tree of its own, KAKKA_SANITIZE=thread with
# ThreadSanitizer in another. KAKKA_JOBS sets how many builds and tests run at once.
# It installs every package set and turns the tests (and in the release tree the
# benchmarks) on, also in a tree that ./run.sh configured without them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd -P)
bash "$here/scripts/install-deps.sh"
# Each tree is build/NAME, or outside a checkout that cannot be written (scripts/build-tree.sh).
if [ "${KAKKA_SANITIZE:-OFF}" = thread ]; then
  dir=$(bash "$here/scripts/build-tree.sh" tsan)
  KAKKA_BUILD_WORK=500 bash "$here/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAKKA_SANITIZE=thread \
    -DBUILD_TESTING=ON -DKAKKA_BENCH=OFF
  export TSAN_OPTIONS="suppressions=$here/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
  # This ThreadSanitizer maps its shadow memory where it expects the program to be; with
  # more than 28 random bits in the addresses the program may lie there. Without address
  # randomisation (inherited by every program the tests start) it never does.
  if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)" -gt 28 ] &&
    setarch "$(uname -m)" -R true 2>/dev/null; then
    exec setarch "$(uname -m)" -R ctest --test-dir "$dir" --output-on-failure -j"${KAKKA_JOBS:-$(nproc)}" "$@"
  fi
elif [ "${KAKKA_SANITIZE:-OFF}" = ON ]; then
  dir=$(bash "$here/scripts/build-tree.sh" sanitize)
  # -O1 with line tables only, as the sanitizers' guides advise: stack traces keep their
  # frames and lines, and the build takes half the time of -O2 -g. Clang compiles it (as it
  # does the fuzz targets) in two thirds of GCC's time. The benchmarks measure the release
  # build and are left out here.
  # A tree configured with another compiler starts afresh: CMake would drop the options
  # given with the change.
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++' "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  KAKKA_BUILD_WORK=350 bash "$here/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAKKA_SANITIZE=ON \
    -DBUILD_TESTING=ON -DKAKKA_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
  export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
else
  dir=$(bash "$here/scripts/build-tree.sh" release)
  KAKKA_BUILD_WORK=400 bash "$here/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DKAKKA_BENCH=ON
fi
ctest --test-dir "$dir" --output-on-failure -j"${KAKKA_JOBS:-$(nproc)}" "$@"
