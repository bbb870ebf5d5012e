#!/usr/bin/env bash
# Makes the source archive that comes with the Windows zip (scripts/build-windows.sh runs it):
#   scripts/windows-source-archive.sh ZIP LIST PREFIX...
# For ZIP kakkademo-VERSION-windows-x64.zip it writes kakkademo-VERSION-windows-x64-source.tar.xz
# beside it and prints its path. The archive holds, in one folder: this project's sources as
# this tree has them (the files that git tracks or would add; outside a git checkout every
# file but build/), with the recipes that built the libraries (scripts/build-windows-libs.sh,
# scripts/build-windows-ffmpeg.sh); every Debian source package that the PREFIXes' libraries
# came from (PREFIX/share/source-packages, as apt downloaded them); and LIST, the zip's
# licenses/kakkademo-sources.txt, which names them all with their versions.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
zip=$1
list=$2
shift 2
jobs=${KAKKA_JOBS:-$(nproc)}
name=$(basename "$zip" .zip)-source
archive=$(dirname "$zip")/$name.tar.xz
project=$(basename "$zip" -windows-x64.zip)

work=$(mktemp -d "$(dirname "$zip")/.source-archive.XXXXXX")
trap 'rm -rf "$work"' EXIT
top=$work/$name
mkdir -p "$top/$project" "$top/source-packages"

# The project's files, as they are in the tree now (changes not yet committed included).
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do
      # (A file deleted but not yet committed as gone is not there to take.)
      if [ -e "$file" ]; then printf '%s\0' "$file"; fi
    done | tar --null -T - -cf -) | tar -xf - -C "$top/$project"
  stamp=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)
else
  (cd "$root" && tar --exclude=./build -cf - .) | tar -xf - -C "$top/$project"
  stamp=$(date +%s)
fi

for prefix in "$@"; do
  if [ ! -d "$prefix/share/source-packages" ]; then
    echo "$prefix has no source packages: build it again with this tree's scripts" >&2
    exit 1
  fi
  cp -p "$prefix/share/source-packages/"* "$top/source-packages/"
done
cp "$list" "$top/kakkademo-sources.txt"
cat >"$top/README.txt" <<EOF
The corresponding source of $(basename "$zip")

$project/          this project's source; its README.md, "On Windows", and
                   scripts/README.md say how the zip is built (scripts/build-windows.sh on
                   Debian 12, which runs scripts/build-windows-libs.sh and
                   scripts/build-windows-ffmpeg.sh)
source-packages/   Debian's source packages of the libraries in the zip, as Debian's
                   archive has them; "dpkg-source -x NAME.dsc" unpacks one with Debian's
                   patches applied
kakkademo-sources.txt
                   every library in the zip, with its source package and version
EOF

# The same bytes for the same files: names sorted, no owners, one time stamp.
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" --format=gnu \
  -C "$work" -cf - "$name" | xz -T"$jobs" -6 >"$work/archive.tar.xz"
mv "$work/archive.tar.xz" "$archive"
echo "$archive"
