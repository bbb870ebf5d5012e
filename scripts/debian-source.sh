# shellcheck shell=bash
# Debian's source packages of what the Windows build compiles or links, as apt has them.
# Sourced by scripts/build-windows-libs.sh and scripts/build-windows-ffmpeg.sh, whose keys
# take its text. Needs apt's deb-src lines (scripts/fetch-libopenmpt-source.sh adds them)
# and dpkg-dev.

# kakka_fetch_source SOURCE VERSION PACKAGES LOG
# Downloads Debian's source package SOURCE of VERSION (or, when the archive has moved on to
# a newer Debian revision of the same upstream version, the newest of those) into the
# directory PACKAGES: its .dsc and the files the .dsc names, as the archive has them, kept
# for the source archive of the Windows zip. Prints the version it took; apt's output goes
# to LOG.
kakka_fetch_source() {
  local source=$1 wanted=$2 packages=$3 log=$4 upstream candidate download
  upstream=${wanted%-*}
  download=$(mktemp -d "$packages/.download.XXXXXX")
  for candidate in "$wanted" $(apt-cache showsrc "$source" 2>/dev/null |
                               awk -v wanted="$wanted" '/^Version:/ && $2 != wanted { print $2 }' |
                               sort -rV); do
    [ "$candidate" = "$wanted" ] || [ "${candidate%-*}" = "$upstream" ] || continue
    rm -f "$download"/*
    if (cd "$download" && apt-get source --download-only -q "$source=$candidate" >>"$log" 2>&1); then
      # apt leaves a signature of the upstream tarball beside it; it stays with the rest.
      mv "$download"/* "$packages/"
      rmdir "$download"
      printf '%s\n' "$candidate"
      return 0
    fi
  done
  rm -rf "$download"
  tail -n 20 "$log" >&2
  echo "apt-get source $source=$wanted failed: are the deb-src lines of scripts/install-deps.sh in place (apt-get update run)?" >&2
  return 1
}

# kakka_source_dsc SOURCE VERSION: the name of the package's .dsc (no epoch in file names).
kakka_source_dsc() {
  local version=${2#*:}
  printf '%s_%s.dsc\n' "$1" "$version"
}

# kakka_unpack_source SOURCE VERSION PACKAGES DIR
# Unpacks the source package that kakka_fetch_source put into PACKAGES into DIR, Debian's
# patches applied. The download was checked against the archive's signed index; unpacking
# needs no signature.
kakka_unpack_source() {
  local dsc
  dsc=$(kakka_source_dsc "$1" "$2")
  dpkg-source --no-check -x "$3/$dsc" "$4"
}

# kakka_binary_source PACKAGE: the source package and version of the installed binary
# PACKAGE, as "SOURCE VERSION".
kakka_binary_source() {
  local found
  found=$(dpkg-query -W -f='${source:Package} ${source:Version}' "$1" 2>/dev/null || true)
  if [ -z "$found" ]; then
    echo "$1 is not installed: run scripts/install-deps.sh" >&2
    return 1
  fi
  printf '%s\n' "$found"
}
