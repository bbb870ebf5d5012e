#!/usr/bin/env bash
# Builds and runs every test. KAKKA_SANITIZE=ON builds with AddressSanitizer and
# UndefinedBehaviorSanitizer in a tree of its own.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/scripts/install-deps.sh"
if [ "${KAKKA_SANITIZE:-OFF}" = ON ]; then
  dir="$here/build/sanitize"
  # -O1 with line tables only, as the sanitizers' guides advise: stack traces keep their
  # frames and lines, and the build takes half the time of -O2 -g.
  bash "$here/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAKKA_SANITIZE=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
  export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
else
  dir="$here/build/release"
  bash "$here/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Release
fi
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" "$@"
