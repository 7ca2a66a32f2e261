#!/usr/bin/env bash
# Installs the Debian packages of the named lists in scripts/packages/ (every
# list when none is named); asks apt only when something is missing, so a
# second run costs a second.
#   install-deps.sh [LIST...]    e.g. install-deps.sh build runtime
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

lists=()
if (($# == 0)); then
  lists=("$here"/packages/*.txt)
fi
for name in "$@"; do
  [[ -f "$here/packages/$name.txt" ]] || {
    echo "install-deps: no list $name; lists: $(cd "$here/packages" && ls *.txt | sed 's/\.txt$//' | tr '\n' ' ')" >&2
    exit 2
  }
  lists+=("$here/packages/$name.txt")
done
mapfile -t wanted < <(cat "${lists[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | grep -v '^$' | sort -u)
missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if ((${#missing[@]} == 0)); then
  echo "install-deps: all ${#wanted[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
# Keep the packaged servers from starting their own instances on install:
# the tests start private ones on loopback.
if [[ ! -e /usr/sbin/policy-rc.d ]]; then
  printf '#!/bin/sh\nexit 101\n' | $sudo tee /usr/sbin/policy-rc.d >/dev/null
  $sudo chmod +x /usr/sbin/policy-rc.d
  trap '$sudo rm -f /usr/sbin/policy-rc.d' EXIT
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
