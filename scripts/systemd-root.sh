#!/usr/bin/env bash
# A minimal Debian 12 root in which the systemd test boots systemd as PID 1:
# debootstrap minbase plus systemd, D-Bus, a MariaDB server and python3 for
# the scripted element. Made once and kept outside the checkout under a key
# of its mirror and package list, so later runs only find it.
#   systemd-root.sh   (prints the root's path on its last line)
set -euo pipefail
cache="${TRESK_TEST_CACHE:-/var/cache/tresk-test}"
suite=bookworm
# What the package depends on is in the root already: the container has no
# network, so dpkg -i must find every dependency installed.
include=systemd,systemd-sysv,dbus,mariadb-server,python3,libgcrypt20,libstdc++6,libmicrohttpd12,passwd,init-system-helpers,procps
say() { echo "systemd-root: $*" >&2; }

# The machine's own Debian mirror, so the root comes from where apt does.
mirror="${TRESK_DEBIAN_MIRROR:-}"
if [[ -z "$mirror" ]]; then
  mirror="$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
    awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i !~ /security/) { print $i; exit } }')"
fi
if [[ -z "$mirror" ]]; then
  mirror="$(grep -hs '^deb ' /etc/apt/sources.list | awk '$3 == "'$suite'" { print $2; exit }')"
fi
mirror="${mirror:-http://deb.debian.org/debian}"

key="$(printf '%s %s %s' "$mirror" "$suite" "$include" | sha256sum | cut -c1-12)"
target="$cache/debian-$suite-$key"
mkdir -p "$cache"
# Two runs at once wait for one root rather than making two.
exec 9>"$cache/.lock"
flock 9
if [[ -f "$target/.complete" ]]; then
  say "cached root $target"
  echo "$target"
  exit 0
fi

work="$target.build"
mkdir -p "$cache/debs"
rm -rf "$work"
say "debootstrap $suite from $mirror into $work"
log="$cache/debootstrap-$key.log"
if ! timeout 1500 debootstrap --variant=minbase --include="$include" --cache-dir="$cache/debs" \
  "$suite" "$work" "$mirror" >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  [[ -f "$work/debootstrap/debootstrap.log" ]] && tail -n 30 "$work/debootstrap/debootstrap.log" >&2
  say "debootstrap failed"
  exit 1
fi
# A root without an identity: systemd makes a fresh machine id per boot.
rm -f "$work/etc/machine-id" "$work/var/lib/dbus/machine-id"
: >"$work/etc/machine-id"
echo tresk-test >"$work/etc/hostname"
# No login prompts on the console; the test drives the machine from outside.
chroot "$work" systemctl mask console-getty.service getty@.service systemd-networkd-wait-online.service >/dev/null 2>&1 || true
rm -rf "$work/var/cache/apt/archives/"*.deb "$work/var/lib/apt/lists/"* 2>/dev/null || true
touch "$work/.complete"
rm -rf "$target"
mv "$work" "$target"
say "made $target"
echo "$target"
