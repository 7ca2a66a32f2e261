#!/usr/bin/env bash
# Builds the Debian package dist/tresk-snmp-service_<version>_amd64.deb.
#   bash scripts/package.sh                 configure and build build-package/ (release), then pack
#   bash scripts/package.sh --from BUILD    pack an existing build folder (the tests use it)
#   --out FOLDER                            where the .deb goes (default dist/)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="" out="$root/dist"
while (($#)); do
  case "$1" in
    --from) build="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    *) echo "usage: $0 [--from BUILD] [--out FOLDER]" >&2; exit 2 ;;
  esac
done
if [[ -z "$build" ]]; then
  build="$root/build-package"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRESK_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target Tresk_SNMP_Services tresk-snmpget tresk-snmpwalk tresk-package-files
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
deb="$(ls -t "$out"/tresk-snmp-service_*_amd64.deb | head -n 1)"
echo "package.sh: $deb"
