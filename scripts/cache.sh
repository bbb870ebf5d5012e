# shellcheck shell=bash
# The build caches in ${KAKKA_CACHE_DIR:-${XDG_CACHE_HOME:-~/.cache}/kakkademo}: each entry
# is made for one key (versions, compiler, recipe), so every new key adds one and the old
# ones would pile up. They are pruned as they are used: the entry in use is marked by its
# modification time, and of the other entries of its kind the most recently used one stays
# (going back and forth between two branches builds nothing again); the rest go, but for
# an entry another build holds the lock of. Sourced by scripts/libopenmpt-wasm.sh,
# scripts/png-wasm.sh, scripts/build-windows-libs.sh and scripts/build-windows.sh; nothing
# here goes into a key, so changing it rebuilds nothing.

# How many entries of a kind stay, the one in use among them.
kakka_cache_keep=2

# kakka_installed_version PACKAGE
# The installed version of PACKAGE, for a key; fails, saying so, when it is not installed.
kakka_installed_version() {
  local version
  version=$(dpkg-query -W -f='${Version}' "$1" 2>/dev/null || true)
  if [ -z "$version" ]; then
    echo "$1 is not installed: run scripts/install-deps.sh" >&2
    exit 1
  fi
  printf '%s' "$version"
}

# kakka_cache_begin DEST ENTRY
# The start of a build that is made once into ENTRY and copied to DEST: with "--entry" as
# DEST, prints ENTRY and ends the script; with DEST already ENTRY's copy, ends it touching
# nothing; else takes the cache's lock (on descriptor 9, held until the script ends).
kakka_cache_begin() {
  local dest=$1 entry=$2
  if [ "$dest" = --entry ]; then
    echo "$entry"
    exit 0
  fi
  if [ -f "$entry/key" ] && [ -f "$dest/key" ] && cmp -s "$entry/key" "$dest/key"; then
    exit 0
  fi
  mkdir -p "$(dirname "$entry")"
  exec 9>"$(dirname "$entry")/lock"
  flock 9
}

# kakka_cache_copy ENTRY DEST
# ENTRY copied to DEST under the lock, whole or not at all; the key last, which marks the
# copy complete.
kakka_cache_copy() {
  local entry=$1 dest=$2
  mkdir -p "$(dirname "$dest")"
  rm -rf "$dest.new"
  cp -R "$entry" "$dest.new"
  rm -f "$dest.new/key"
  rm -rf "$dest"
  mv "$dest.new" "$dest"
  cp "$entry/key" "$dest/key"
}

# Deletes the entry ENTRY, its lock held: renamed out of the way first, so that a removal
# cut short leaves no entry that looks whole, only ENTRY.pruned, which the next prune takes.
_kakka_cache_remove() {
  local entry=$1 used
  if [[ $entry != *.pruned ]]; then
    used=$(date -r "$entry" '+%F %R')
    rm -rf "$entry.pruned" && mv "$entry" "$entry.pruned" || return 0
    entry=$entry.pruned
    echo "kakkademo cache: removed ${1##*/} (last used $used)" >&2
  fi
  rm -rf "$entry" || true
}

# kakka_cache_prune CURRENT REGEX LOCKS
# Marks the entry CURRENT used and removes, beside it, the entries of the same kind (their
# names matched whole by the extended regular expression REGEX) but for the most recently
# used ones. LOCKS says how they are locked: "held", the caller holds the one lock that
# the whole kind shares; "each", ENTRY has its own ENTRY.lock, which is taken without
# waiting before ENTRY goes, and an entry whose lock another holds is left.
kakka_cache_prune() {
  local current=${1%/} regex=$2 locks=$3 dir line entry kept=1 fd
  dir=$(dirname "$current")
  touch "$current"
  while IFS= read -r -d '' line; do
    entry=${line#*$'\t'}
    [ "${entry##*/}" = "${current##*/}" ] && continue
    if [[ $entry != *.pruned ]] && [ "$kept" -lt "$kakka_cache_keep" ]; then
      kept=$((kept + 1))
      continue
    fi
    if [ "$locks" = held ]; then
      _kakka_cache_remove "$entry"
    elif exec {fd}>"${entry%.pruned}.lock"; then
      # The lock file itself stays: one removed while a build waits on it would let the
      # next build take a new file's lock beside it and both build the same entry.
      if flock -n "$fd"; then
        _kakka_cache_remove "$entry"
      fi
      exec {fd}>&-
    fi
  done < <(find "$dir" -mindepth 1 -maxdepth 1 -type d -regextype posix-extended \
             -regex ".*/($regex)(\.pruned)?" -printf '%T@\t%p\0' | LC_ALL=C sort -z -r -n)
}

# kakka_cache_wasm_used ENTRY
# libopenmpt for the web (scripts/libopenmpt-wasm.sh), with the cache's lock held.
kakka_cache_wasm_used() {
  local entry=$1 cache source version kept
  cache=$(dirname "$entry")
  kakka_cache_prune "$entry" 'libopenmpt-wasm-.+-[0-9a-f]{16}' held
  # The unpacked sources: those of the versions that entries still stay for. A new recipe
  # or emscripten builds from the installed version's, the current entry's; any other
  # version is fetched again should it come back without its entry.
  kept=" "
  for entry in "$cache"/libopenmpt-wasm-*; do
    [[ -d $entry && $entry != *.pruned ]] || continue
    version=${entry##*/libopenmpt-wasm-}
    kept+="${version%-*} "
  done
  for source in "$cache"/libopenmpt-source-*; do
    [ -d "$source" ] || continue
    # (That takes the work directories of fetches that were killed too, as VERSION.fetch.*:
    # fetches run under this lock.)
    version=${source##*/libopenmpt-source-}
    [[ $kept == *" $version "* ]] || _kakka_cache_remove "$source"
  done
  # Builds' work directories left by ones that were killed, made under this lock too.
  for source in "$cache"/work.*; do
    [ -d "$source" ] && rm -rf "$source"
  done
  return 0
}

# kakka_cache_png_wasm_used ENTRY
# zlib and libpng for the web (scripts/png-wasm.sh), with the cache's lock held.
kakka_cache_png_wasm_used() {
  kakka_cache_prune "$1" 'png-wasm-[0-9a-f]{16}' held
}

# kakka_cache_mingw_used PREFIX
# The Windows libraries (scripts/build-windows-libs.sh, mingw-KEY) or ffmpeg.exe
# (scripts/build-windows-ffmpeg.sh, mingw-ffmpeg-KEY) in PREFIX, each key with its lock
# PREFIX.lock; the kind is PREFIX's name without its key. Fails, with nothing done, when
# PREFIX is no longer complete (pruned by another build since it was printed).
kakka_cache_mingw_used() {
  local prefix=${1%/} fd kind
  if [[ ! ${prefix##*/} =~ ^(mingw-|mingw-ffmpeg-)[0-9a-f]{16}$ ]]; then
    echo "kakkademo cache: ${prefix##*/} is no Windows build's entry" >&2
    return 1
  fi
  kind=${BASH_REMATCH[1]}
  exec {fd}>"$prefix.lock"
  flock "$fd"
  if [ ! -f "$prefix/.complete" ]; then
    exec {fd}>&-
    return 1
  fi
  kakka_cache_prune "$prefix" "${kind}[0-9a-f]{16}" each
  exec {fd}>&-
}
