#!/usr/bin/env bash
# Puts the source of libopenmpt into DIR, unpacked from Debian's source package of exactly
# the version that the native build links (libopenmpt-dev), so that the WebAssembly build
# decodes the song with the same code. Does nothing when DIR already holds it.
#   scripts/fetch-libopenmpt-source.sh DIR
# Needs dpkg-dev (scripts/install-deps.sh web). When apt knows no source of that version,
# it adds a deb-src line beside each deb line of this release, for the same archive, in
# /etc/apt/sources.list.d/kakkademo-deb-src.{list,sources} (as root or through sudo), and
# updates apt's lists: the only change it makes to the system, and only then.
set -euo pipefail

# apt's deb lines of this release, as deb-src lines; both formats of sources. Only the
# archives that apt has the installed libopenmpt-dev from (another repository of the same
# release may have no sources to offer).
add_source_lines() {
  local codename lines archives
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || return 0
  archives=$(apt-cache policy libopenmpt-dev 2>/dev/null |
    awk -v version="$version" '$1 == "***" { mine = ($2 == version); next }
      $1 !~ /^[0-9]+$/ || NF < 2 { mine = 0; next }
      mine && $2 ~ /:\/\// { sub(/\/$/, "", $2); print $2 }' | sort -u | tr '\n' ' ')
  [ -n "$archives" ] || return 0
  # One-line format: "deb [options] URI suite components".
  lines=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk -v codename="$codename" -v archives=" $archives" '$1 == "deb" {
      i = 2
      if ($2 ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
      uri = $i; sub(/\/$/, "", uri)
      if (index($(i + 1), codename) == 1 && index(archives, " " uri " ")) { sub(/^deb/, "deb-src"); print }
    }' | sort -u || true)
  # Deb822 format: stanzas of "Field: value" lines separated by blank lines.
  local stanzas
  stanzas=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
    awk -v codename="$codename" -v archives=" $archives" '
      function flush() {
        if (text != "" && deb && suite_ok && uri_ok && enabled) print text "\n"
        text = ""; deb = 0; suite_ok = 0; uri_ok = 0; enabled = 1
      }
      BEGIN { enabled = 1 }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ { deb = ($0 ~ /[ \t]deb([ \t]|$)/); text = text "Types: deb-src\n"; next }
      /^Suites:/ { n = split($0, f, /[ \t]+/); for (i = 2; i <= n; i++) if (index(f[i], codename) == 1) suite_ok = 1 }
      /^URIs:/ { n = split($0, f, /[ \t]+/); for (i = 2; i <= n; i++) { sub(/\/$/, "", f[i]); if (index(archives, " " f[i] " ")) uri_ok = 1 } }
      /^Enabled:[ \t]*no/ { enabled = 0 }
      { text = text $0 "\n" }
      END { flush() }' || true)
  [ -n "$lines$stanzas" ] || return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "Neither root nor sudo is available to add deb-src lines to /etc/apt/sources.list.d" >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  echo "Adding deb-src lines for $codename to /etc/apt/sources.list.d (libopenmpt's source, for the web build)" >&2
  if [ -n "$lines" ]; then
    printf '%s\n' "$lines" | "${sudo[@]}" tee /etc/apt/sources.list.d/kakkademo-deb-src.list >/dev/null
  fi
  if [ -n "$stanzas" ]; then
    printf '%s\n' "$stanzas" | "${sudo[@]}" tee /etc/apt/sources.list.d/kakkademo-deb-src.sources >/dev/null
  fi
  "${sudo[@]}" apt-get update -q >&2
}

dest=$1
version=$(dpkg-query -W -f='${Version}' libopenmpt-dev 2>/dev/null || true)
if [ -z "$version" ]; then
  echo "libopenmpt-dev is not installed: run scripts/install-deps.sh" >&2
  exit 1
fi
if [ -f "$dest/.debian-version" ] && [ "$(cat "$dest/.debian-version")" = "$version" ]; then
  exit 0
fi
source_known() {
  grep -qx "Version: $version" <<<"$(apt-cache showsrc libopenmpt 2>/dev/null)"
}
# Two builds may get here at once (the web and the Windows libraries): one adds the lines
# and updates apt's lists while the other waits, then finds the source known.
if ! source_known; then
  lock_dir=${XDG_CACHE_HOME:-$HOME/.cache}/kakkademo
  mkdir -p "$lock_dir"
  exec 9>"$lock_dir/deb-src.lock"
  flock 9
  source_known || add_source_lines
  flock -u 9
fi
work=$(mktemp -d "${dest%/}.fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
(
  cd "$work"
  # The download is checked against the archive's signed index; unpacking needs no signature.
  if ! apt-get source --download-only -q "libopenmpt=$version" >apt.log 2>&1; then
    cat apt.log >&2
    echo "apt-get source libopenmpt=$version failed: does this system's archive have its source (a deb-src line)?" >&2
    exit 1
  fi
  dpkg-source --no-check -x ./*.dsc unpacked >/dev/null
)
rm -rf "$dest"
mv "$work/unpacked" "$dest"
echo "$version" >"$dest/.debian-version"
