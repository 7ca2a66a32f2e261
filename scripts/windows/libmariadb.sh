#!/usr/bin/env bash
# The MySQL client library for the Windows build: libmariadb.dll, cross-built
# from the client folder of Debian's own mariadb source package. The built
# DLL is kept outside the checkout under the source version, so only the
# first run of a version pays for the build.
#   libmariadb.sh   (prints the DLL's path on its last line)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cache="${TRESK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tresk}"
apt_dir="$cache/apt"
say() { echo "libmariadb: $*" >&2; }

# A private apt configuration with a deb-src entry: the system's own sources
# and lists stay untouched.
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
cat >"$apt_dir/debian-src.sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
version_of_lists() {
  { apt-cache "${apt_opts[@]}" showsrc mariadb 2>/dev/null || true; } | awk '/^Version:/ { print $2; exit }'
}
version="$(version_of_lists)"
if [[ -z "$version" ]]; then
  timeout 300 apt-get "${apt_opts[@]}" -qq update >&2
  version="$(version_of_lists)"
fi
[[ -n "$version" ]] || { say "no mariadb source package in the lists"; exit 1; }

# Make reads a colon (the version's epoch) in a path as a rule's separator.
key="${version//:/_}"
dll="$cache/libmariadb-$key/libmariadb.dll"
if [[ -f "$dll" ]]; then
  say "cached build of $version"
  echo "$dll"
  exit 0
fi

work="$cache/libmariadb-$key.build"
rm -rf "$work"
mkdir -p "$work"
say "fetching the mariadb source package $version"
(cd "$work" && timeout 600 apt-get "${apt_opts[@]}" -qq source --download-only "mariadb=$version" >&2)
tarball="$(ls "$work"/mariadb_*.orig.tar.* | head -n 1)"
# Only the client library's folder is needed.
tar -xf "$tarball" -C "$work" --wildcards '*/libmariadb/*'
src="$(ls -d "$work"/*/libmariadb | head -n 1)"
say "building libmariadb.dll from $(basename "$(dirname "$src")")/libmariadb"
cmake -S "$src" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DWITH_SSL=OFF -DWITH_UNIT_TESTS=OFF -DWITH_CURL=OFF >"$work/configure.log" 2>&1 ||
  { tail -n 30 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j "$(nproc)" --target libmariadb >"$work/build.log" 2>&1 ||
  { tail -n 30 "$work/build.log" >&2; exit 1; }
built="$(find "$work/build" -name libmariadb.dll | head -n 1)"
[[ -n "$built" ]] || { say "the build made no libmariadb.dll"; exit 1; }
mkdir -p "$(dirname "$dll")"
cp "$built" "$dll.tmp"
mv "$dll.tmp" "$dll"
rm -rf "$work"
say "built $dll"
echo "$dll"
