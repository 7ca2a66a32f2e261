#!/usr/bin/env bash
# Builds the Windows installer dist/Tresk_SNMP_Services-<version>-x64.msi from
# the mingw-w64 cross build, with Debian's wixl and msibuild.
#   bash scripts/package-windows.sh                cross-build build-win/ (release), then pack
#   --from BUILD      pack an existing cross-build folder (the tests use it)
#   --dll FILE        the client library to ship (default: scripts/windows/libmariadb.sh builds it)
#   --version X.Y.Z   the installer's version instead of the project's (the upgrade test
#                     builds a lower one from the same programs)
#   --out FOLDER      where the .msi goes (default dist/)
# Signing, when TRESK_SIGN_PKCS12 names a PKCS#12 file (its password in the
# file TRESK_SIGN_PASSFILE, never on a command line): the programs before
# they are packed, then the installer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="" dll="" version="" out="$root/dist"
while (($#)); do
  case "$1" in
    --from) build="$2"; shift 2 ;;
    --dll) dll="$2"; shift 2 ;;
    --version) version="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    *) echo "usage: $0 [--from BUILD] [--dll FILE] [--version X.Y.Z] [--out FOLDER]" >&2; exit 2 ;;
  esac
done
say() { echo "package-windows: $*" >&2; }
if [[ -z "$build" ]]; then
  build="$root/build-win"
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$(nproc)" --target Tresk_SNMP_Services tresk-snmpget tresk-snmpwalk
fi
if [[ -z "$dll" ]]; then
  dll="$(bash "$root/scripts/windows/libmariadb.sh" | tail -n 1)"
fi
[[ -f "$dll" ]] || { say "no client library at $dll"; exit 1; }
if [[ -z "$version" ]]; then
  version="$(awk -F= '/^CMAKE_PROJECT_VERSION:/ { print $2 }' "$build/CMakeCache.txt")"
fi
# Windows Installer reads at most four fields and compares the first three.
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+(\.[0-9]+)?$ ]] || { say "bad version '$version'"; exit 1; }

# wixl takes relative sources only: the files are staged in one folder and
# wixl runs there.
stage="$(realpath "$build")/msi-stage"
rm -rf "$stage"
mkdir -p "$stage" "$out"
out="$(realpath "$out")"
cp "$build/service/Tresk_SNMP_Services.exe" "$build/tools/snmpget/tresk-snmpget.exe" \
  "$build/tools/snmpwalk/tresk-snmpwalk.exe" "$stage/"
cp "$dll" "$stage/libmariadb.dll"
cp "$root/README.md" "$stage/README.md"

sign() {
  [[ -n "${TRESK_SIGN_PKCS12:-}" ]] || return 0
  local file="$1"
  osslsigncode sign -pkcs12 "$TRESK_SIGN_PKCS12" ${TRESK_SIGN_PASSFILE:+-readpass "$TRESK_SIGN_PASSFILE"} \
    -n Tresk_SNMP_Services -h sha256 -in "$file" -out "$file.signed" >/dev/null
  mv "$file.signed" "$file"
}
for exe in "$stage"/*.exe; do sign "$exe"; done

msi="$out/Tresk_SNMP_Services-$version-x64.msi"
rm -f "$msi"
(cd "$stage" && wixl -a x64 -D "Version=$version" -o "$msi" \
  "$root/packaging/windows/Tresk_SNMP_Services.wxs")
# wixl can report a failed write with exit status 0.
msiinfo tables "$msi" >/dev/null 2>&1 || { say "wixl wrote no database to $msi"; exit 1; }

# What wixl cannot write is added to the built database:
# - the folder's access list: SYSTEM and Administrators only, since config.ini
#   there holds the database password (SIDs, which read the same on a system
#   of any language; inherited by the files the service creates);
# - ErrorControl normal and vital, so a service that cannot be registered
#   fails the install instead of leaving it half done;
# - the refusal to take over a service registered by hand.
cat >"$stage/MsiLockPermissionsEx.idt" <<'IDT'
MsiLockPermissionsEx	LockObject	Table	SDDL	Condition
s72	s72	s32	l0	S255
MsiLockPermissionsEx	MsiLockPermissionsEx
InstallFolderAccess	INSTALLFOLDER	CreateFolder	D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)	
IDT
msibuild "$msi" -i "$stage/MsiLockPermissionsEx.idt"
msibuild "$msi" -q "UPDATE ServiceInstall SET ErrorControl = 32769"
msibuild "$msi" -q "INSERT INTO LaunchCondition (Condition, Description) VALUES \
('Installed OR WIX_UPGRADE_DETECTED OR NOT HANDREGISTERED', \
'The service Tresk_SNMP_Service is already registered by hand. Run Tresk_SNMP_Services.exe -UNINSTALL first, then install again.')"
sign "$msi"
echo "package-windows.sh: $msi"
