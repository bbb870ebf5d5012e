#!/usr/bin/env bash
# Installs the Debian packages of the given sets (scripts/packages.sh), only those that are
# missing, as root or through sudo:
#   scripts/install-deps.sh [SET...]      SET: run, tests, web, windows, package; by default all
# When every package is there it only looks: no root, no sudo, no network, nothing changed.
# Elsewhere (no apt, or a package this system's archive does not have) it names the
# packages it cannot install and stops before installing any.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/packages.sh"

sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=("${kakka_package_sets[@]}")
wanted=()
for set in "${sets[@]}"; do
  case " ${kakka_package_sets[*]} " in
    *" $set "*) ;;
    *) echo "Unknown package set: $set (known: ${kakka_package_sets[*]})" >&2; exit 2 ;;
  esac
  declare -n list="kakka_packages_$set"
  wanted+=("${list[@]}")
  unset -n list
done

missing=()
for p in "${wanted[@]}"; do
  case " ${missing[*]} " in *" $p "*) continue ;; esac
  command=${kakka_package_commands[$p]:-}
  [ -n "$command" ] && command -v "$command" >/dev/null && continue
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null || ! command -v dpkg-query >/dev/null; then
  echo "These Debian 12 packages are needed, but this system has no apt to install them:" >&2
  echo "  ${missing[*]}" >&2
  echo "Install their equivalents by hand (or run on Debian 12)." >&2
  exit 1
fi
# The command that installs them, for whoever has root.
install_command="apt-get install --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
else
  echo "These packages are missing: ${missing[*]}" >&2
  echo "Installing them needs root, and this user has neither root nor sudo. As root, run:" >&2
  echo "  su -c 'apt-get update && $install_command'" >&2
  exit 1
fi
# What sudo or apt say goes to standard error in any case; apt's own progress only to a
# terminal.
if [ -t 1 ]; then
  quiet=(-q)
else
  quiet=(-qq)
  exec >/dev/null
fi
# sudo asks for the password here (on the terminal), once; refused, it is told what to run.
if [ ${#sudo[@]} -gt 0 ] && ! sudo -v; then
  echo "These packages are missing: ${missing[*]}" >&2
  echo "Installing them needs root, and sudo refused. Run it yourself:" >&2
  echo "  sudo apt-get update && sudo $install_command" >&2
  echo "or, as root:" >&2
  echo "  su -c 'apt-get update && $install_command'" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
echo "Updating the package lists (apt-get update)..." >&2
"${sudo[@]}" apt-get update "${quiet[@]}"
# Every package must have an installation candidate before any is installed, so that a
# system without some of them is told which and keeps what it had.
unavailable=()
for p in "${missing[@]}"; do
  # (Read whole: grep -q would leave apt-cache writing to a closed pipe.)
  if ! grep -q '^ *Candidate: [^(]' <<<"$(apt-cache policy "$p" 2>/dev/null)"; then
    unavailable+=("$p")
  fi
done
if [ ${#unavailable[@]} -gt 0 ]; then
  echo "This system's package archive does not have: ${unavailable[*]}" >&2
  echo "Nothing was installed. The project is made for Debian 12 (bookworm)." >&2
  exit 1
fi
if [ ${#missing[@]} -eq 1 ]; then
  echo "Installing ${missing[0]} and what it needs..." >&2
else
  echo "Installing ${#missing[@]} packages and what they need: ${missing[*]}..." >&2
fi
"${sudo[@]}" apt-get install -y "${quiet[@]}" -o DPkg::Lock::Timeout=600 --no-install-recommends \
  "${missing[@]}"
