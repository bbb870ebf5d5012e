#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the demo need,
# as root or through sudo, and only those that are missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libsdl2-dev libopenmpt-dev libpng-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libxmp-dev openmpt123 ffmpeg libx264-dev
  xvfb x11-apps imagemagick xdotool python3
  clang libclang-rt-dev
  emscripten nodejs dpkg-dev chromium python3-websocket
  console-setup-linux zlib1g-dev
  lintian desktop-file-utils
)

# The web build compiles libopenmpt from Debian's source package of the installed version:
# apt needs a deb-src line beside each deb line of this release, for the same archive.
add_source_lines() {
  local codename lines
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || return 0
  apt-cache showsrc libopenmpt 2>/dev/null | grep -q '^Package:' && return 0
  # One-line format: "deb [options] URI suite components".
  lines=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk -v codename="$codename" '$1 == "deb" {
      i = 2
      if ($2 ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
      if (index($(i + 1), codename) == 1) { sub(/^deb/, "deb-src"); print }
    }' | sort -u || true)
  # Deb822 format: stanzas of "Field: value" lines separated by blank lines.
  local stanzas
  stanzas=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
    awk -v codename="$codename" '
      function flush() {
        if (text != "" && deb && suite_ok && enabled) print text "\n"
        text = ""; deb = 0; suite_ok = 0; enabled = 1
      }
      BEGIN { enabled = 1 }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ { deb = ($0 ~ /[ \t]deb([ \t]|$)/); text = text "Types: deb-src\n"; next }
      /^Suites:/ { n = split($0, f, /[ \t]+/); for (i = 2; i <= n; i++) if (index(f[i], codename) == 1) suite_ok = 1 }
      /^Enabled:[ \t]*no/ { enabled = 0 }
      { text = text $0 "\n" }
      END { flush() }' || true)
  [ -n "$lines$stanzas" ] || return 0
  echo "Adding deb-src lines for $codename (libopenmpt's source, for the web build)" >&2
  if [ "${sudo[0]:-}" = false ]; then
    echo "Neither root nor sudo is available to add them to /etc/apt/sources.list.d" >&2
    exit 1
  fi
  if [ -n "$lines" ]; then
    printf '%s\n' "$lines" | "${sudo[@]}" tee /etc/apt/sources.list.d/kakkademo-deb-src.list >/dev/null
  fi
  if [ -n "$stanzas" ]; then
    printf '%s\n' "$stanzas" | "${sudo[@]}" tee /etc/apt/sources.list.d/kakkademo-deb-src.sources >/dev/null
  fi
  need_update=1
}

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
else
  sudo=(false)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
need_update=0
add_source_lines
[ ${#missing[@]} -eq 0 ] && [ "$need_update" = 0 ] && exit 0

if [ "${sudo[0]:-}" = false ]; then
  echo "Neither root nor sudo is available to install: ${missing[*]:-deb-src lines}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
