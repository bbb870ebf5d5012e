#!/usr/bin/env bash
# Puts the source of libopenmpt into DIR, unpacked from Debian's source package of exactly
# the version that the native build links (libopenmpt-dev), so that the WebAssembly build
# decodes the song with the same code. Does nothing when DIR already holds it.
#   scripts/fetch-libopenmpt-source.sh DIR
# Needs the deb-src line and dpkg-dev that scripts/install-deps.sh sets up.
set -euo pipefail
dest=$1
version=$(dpkg-query -W -f='${Version}' libopenmpt-dev 2>/dev/null || true)
if [ -z "$version" ]; then
  echo "libopenmpt-dev is not installed: run scripts/install-deps.sh" >&2
  exit 1
fi
if [ -f "$dest/.debian-version" ] && [ "$(cat "$dest/.debian-version")" = "$version" ]; then
  exit 0
fi
work=$(mktemp -d "${dest%/}.fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
(
  cd "$work"
  # The download is checked against the archive's signed index; unpacking needs no signature.
  if ! apt-get source --download-only -q "libopenmpt=$version" >apt.log 2>&1; then
    cat apt.log >&2
    echo "apt-get source libopenmpt=$version failed: is the deb-src line of scripts/install-deps.sh in place (apt-get update run)?" >&2
    exit 1
  fi
  dpkg-source --no-check -x ./*.dsc unpacked >/dev/null
)
rm -rf "$dest"
mv "$work/unpacked" "$dest"
echo "$version" >"$dest/.debian-version"
