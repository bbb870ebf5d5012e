#!/usr/bin/env bash
# Prints the build tree NAME of this checkout: scripts/build-tree.sh NAME (release,
# sanitize, tsan). It is build/NAME in the checkout; a checkout that cannot be written (a
# read-only mount, another user's files) builds in ${XDG_CACHE_HOME:-~/.cache}/kakkademo/
# build-HASH/NAME instead, HASH following the checkout's path, and says so on standard error.
set -euo pipefail
name=$1
source=$(cd "$(dirname "$0")/.." && pwd -P)
tree="$source/build/$name"

# Whether files can be made in the tree (made first where it is not there yet).
writable() {
  mkdir -p "$1" 2>/dev/null || return 1
  local probe
  probe=$(mktemp "$1/.kakkademo-write-test.XXXXXX" 2>/dev/null) || return 1
  rm -f "$probe"
}

if ! writable "$tree"; then
  hash=$(printf '%s' "$source" | sha256sum | cut -c1-16)
  tree="${XDG_CACHE_HOME:-$HOME/.cache}/kakkademo/build-$hash/$name"
  if ! writable "$tree"; then
    echo "kakkademo: neither $source nor $tree can be written: nowhere to build" >&2
    exit 1
  fi
  echo "kakkademo: $source cannot be written; building in $tree" >&2
fi
printf '%s\n' "$tree"
