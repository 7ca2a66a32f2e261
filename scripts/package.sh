#!/usr/bin/env bash
# Builds the Debian package dist/tresk-snmp-service_<version>_amd64.deb and its
# debug symbols beside it (tresk-snmp-service-dbgsym_<version>_amd64.deb).
#   bash scripts/package.sh                 configure and build build-package/ (release), then pack
#   bash scripts/package.sh --from BUILD    pack an existing build folder (the tests use it)
#   --out FOLDER                            where the .deb files go (default dist/)
#   --version V                             package version (default: the project's)
# Only what the package ships is built: the service, its two tools, the unit
# text and the manual pages.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="" out="$root/dist" version=""
while (($#)); do
  case "$1" in
    --from) build="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --version) version="$2"; shift 2 ;;
    *) echo "usage: $0 [--from BUILD] [--out FOLDER] [--version V]" >&2; exit 2 ;;
  esac
done
package=tresk-snmp-service
if [[ -z "$build" ]]; then
  build="$root/build-package"
  # Debian's hardening flags (fortify, stack protector, full RELRO, PIE).
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRESK_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    "-DCMAKE_C_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)" \
    "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target Tresk_SNMP_Services tresk-snmpget tresk-snmpwalk tresk-package-files
if [[ -z "$version" ]]; then
  version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
fi
[[ -n "$version" ]] || { echo "package.sh: no version in $build/CMakeCache.txt" >&2; exit 1; }

stage="$(mktemp -d "${TMPDIR:-/tmp}/tresk-package.XXXXXX")"
trap 'rm -rf "$stage"' EXIT
pkg="$stage/$package" dbg="$stage/$package-dbgsym"
DESTDIR="$pkg" cmake --install "$build" --prefix / >/dev/null

doc="$pkg/usr/share/doc/$package"
install -d -m 0755 "$doc" "$pkg/usr/share/lintian/overrides"
install -m 0644 "$root/packaging/debian/copyright" "$doc/copyright"
# The changelog's newest entry names the version being built.
{
  if [[ "$(head -n 1 "$root/packaging/debian/changelog")" != "$package ($version) "* ]]; then
    printf '%s (%s) stable; urgency=medium\n\n  * Build of version %s.\n\n -- %s  %s\n\n' \
      "$package" "$version" "$version" "$(sed -n 's/^ -- \(.*>\)  .*/\1/p' "$root/packaging/debian/changelog" | head -n 1)" \
      "$(date -R -d "@${SOURCE_DATE_EPOCH:-$(date +%s)}")"
  fi
  cat "$root/packaging/debian/changelog"
} | gzip -9n >"$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"
install -m 0644 "$root/packaging/debian/lintian-overrides" "$pkg/usr/share/lintian/overrides/$package"

# Debug information moves to the -dbgsym package, found by build id.
build_ids=()
while IFS= read -r -d '' exe; do
  file -b "$exe" | grep -q '^ELF' || continue
  id="$(readelf -n "$exe" | sed -n 's/^ *Build ID: //p')"
  [[ -n "$id" ]] || { echo "package.sh: $exe has no build id" >&2; exit 1; }
  debug="$dbg/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
  install -d -m 0755 "$(dirname "$debug")"
  objcopy --only-keep-debug --compress-debug-sections "$exe" "$debug"
  chmod 0644 "$debug"
  strip --remove-section=.comment --remove-section=.note "$exe"
  objcopy --add-gnu-debuglink="$debug" "$exe"
  build_ids+=("$id")
done < <(find "$pkg" -type f -perm -u+x -print0)
((${#build_ids[@]})) || { echo "package.sh: no executables in the package" >&2; exit 1; }

# Versions of the linked libraries from their symbol files, as for any
# Debian package; dpkg-shlibdeps wants a debian/control of the source.
mkdir -p "$stage/src/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: amd64\n' "$package" "$package" >"$stage/src/debian/control"
shlibs="$(cd "$stage/src" && find "$pkg" -type f -perm -u+x -exec file {} + | grep ELF | cut -d: -f1 |
  xargs dpkg-shlibdeps -O -e 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"
[[ -n "$shlibs" ]] || { echo "package.sh: dpkg-shlibdeps found no libraries" >&2; exit 1; }
# The MySQL client library is opened by name at run time, so no linker
# record names it: its floor is the newest symbol version among the
# functions the loader resolves.
client_floor=3.0.0
symbols=/var/lib/dpkg/info/libmariadb3:amd64.symbols
if [[ -f "$symbols" ]]; then
  floor="$(grep -o 'Resolve(library, "[a-z_]*"' "$root/db/mysql_client.cpp" | cut -d'"' -f2 |
    while read -r name; do awk -v n="$name" 'index($1, n "@") == 1 { print $2 }' "$symbols"; done |
    sort -V | tail -n 1)"
  client_floor="${floor:-$client_floor}"
fi
depends="$shlibs, libmariadb3 (>= $client_floor) | libmysqlclient21, systemd (>= 247), passwd, init-system-helpers (>= 1.52)"

size() { du -k -s --apparent-size "$1" | cut -f1; }
md5sums() {
  (cd "$1" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
  chmod 0644 "$1/DEBIAN/md5sums"
}
maintainer="Tresk SNMP service maintainers <tresk-snmp@example.org>"
install -d -m 0755 "$pkg/DEBIAN"
cat >"$pkg/DEBIAN/control" <<EOF
Package: $package
Version: $version
Architecture: amd64
Maintainer: $maintainer
Installed-Size: $(size "$pkg")
Depends: $depends
Section: net
Priority: optional
Description: polls port states of network elements into the inventory database
 An unattended service that loads the monitored optical network elements from
 a MySQL/MariaDB inventory, asks each listed port for its link state with one
 SNMP GET per cycle, keeps the latest state of every port and records every
 change as a graded event. Runs as a systemd service with a watchdog; ships
 the operators' SNMP GET and walk tools.
EOF
for script in postinst prerm postrm; do
  install -m 0755 "$root/packaging/debian/$script" "$pkg/DEBIAN/$script"
done
md5sums "$pkg"

install -d -m 0755 "$dbg/DEBIAN" "$dbg/usr/share/doc"
ln -s "$package" "$dbg/usr/share/doc/$package-dbgsym"
cat >"$dbg/DEBIAN/control" <<EOF
Package: $package-dbgsym
Version: $version
Architecture: amd64
Maintainer: $maintainer
Installed-Size: $(size "$dbg")
Depends: $package (= $version)
Section: debug
Priority: optional
Auto-Built-Package: debug-symbols
Build-Ids: ${build_ids[*]}
Description: debug symbols for $package
EOF
md5sums "$dbg"

mkdir -p "$out"
# Files are root's in the package whoever builds it; the account's files are
# made by postinst.
for tree in "$pkg" "$dbg"; do
  find "$tree" -type d -exec chmod 0755 {} +
  dpkg-deb --root-owner-group -Zxz --build "$tree" "$out" >/dev/null
done
echo "package.sh: $out/${package}_${version}_amd64.deb"
