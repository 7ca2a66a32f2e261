#!/usr/bin/env bash
# The installer under Wine: the tables wixl cannot write, refusal over a
# service registered by hand, install (service running, its files written,
# event sources registered), upgrade keeping an edited config.ini, downgrade
# refused, repair of a deleted program, uninstall keeping the service's files.
# Runs inside the Wine prefix and server that scripts/test-windows.sh set up.
#   msi-check.sh NEW.msi OLD.msi SERVICE_EXE
# OLD holds the same programs under a lower version; SERVICE_EXE is registered
# by hand for the refusal.
set -euo pipefail
new="$(realpath "${1:?msi-check.sh needs the installer}")"
old="$(realpath "${2:?msi-check.sh needs a lower-version installer}")"
exe="$(realpath "${3:?msi-check.sh needs the service executable}")"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
name=Tresk_SNMP_Service
work="$root/.run/win-msi"
folder="$WINEPREFIX/drive_c/Program Files/Tresk_SNMP_Services"
eventlog='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application'

fail() {
  echo "msi check: FAIL: $*" >&2
  exit 1
}
note() { echo "msi check: $*"; }
winpath() { echo "Z:${1//\//\\}"; }
# shellcheck source=scripts/windows/service-query.sh
source "$root/scripts/windows/service-query.sh"
# msiexec's exit status; Wine passes on its low byte only (1603 arrives as 67).
msiexec() {
  local log="$1"
  shift
  local rc=0
  timeout 300 wine msiexec "$@" /qn /l*v "$(winpath "$work/$log")" </dev/null >/dev/null 2>&1 || rc=$?
  echo "$rc"
}
banners() { cat "$folder"/log/Tresk_SNMP_Log/*/*/*/*.log 2>/dev/null | grep -c 'Service Start' || true; }

# The tables first: they need no Wine.
msidump_dir="$work/dump"
rm -rf "$work"
mkdir -p "$msidump_dir"
(cd "$msidump_dir" && msidump -t "$new" >/dev/null)
grep -q $'^InstallFolderAccess\tINSTALLFOLDER\tCreateFolder\tD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)' \
  "$msidump_dir/MsiLockPermissionsEx.idt" || fail "no folder access row: $(cat "$msidump_dir/MsiLockPermissionsEx.idt" 2>&1)"
[[ "$(msiinfo export "$new" ServiceInstall | awk -F'\t' '$1 == "Service" { print $2, $4, $5, $6, $9 }')" == \
  "Tresk_SNMP_Service 16 2 32769 LocalSystem" ]] ||
  fail "ServiceInstall row: $(msiinfo export "$new" ServiceInstall)"
# Wine's installer logs no launch condition's text without a UI: the texts
# are checked here, the refusals under Wine by their exit status.
conditions="$(msiinfo export "$new" LaunchCondition)"
grep -qF $'Installed OR WIX_UPGRADE_DETECTED OR NOT HANDREGISTERED\tThe service Tresk_SNMP_Service is already registered by hand. Run Tresk_SNMP_Services.exe -UNINSTALL first' \
  <<<"$conditions" || fail "no refusal of a hand registration: $conditions"
grep -qF $'NOT WIX_DOWNGRADE_DETECTED\tA newer version of Tresk_SNMP_Services is already installed.' \
  <<<"$conditions" || fail "no downgrade refusal: $conditions"
note "MsiLockPermissionsEx, ErrorControl (normal, vital) and both refusals in the tables"

# A prefix left with the service by an earlier run that failed half way.
cleanup() {
  msiexec cleanup-new.log /x "$(winpath "$new")" >/dev/null
  msiexec cleanup-old.log /x "$(winpath "$old")" >/dev/null
  (cd "$work/hand" 2>/dev/null && timeout 60 wine ./Tresk_SNMP_Services.exe -UNINSTALL -SILENT \
    </dev/null >/dev/null 2>&1) || true
}
trap cleanup EXIT
cleanup
rm -rf "$folder"

# A service registered by hand: the installer refuses and touches nothing.
mkdir -p "$work/hand"
cp "$exe" "$work/hand/Tresk_SNMP_Services.exe"
printf '[DBCONF]\r\nDBSERVERIP=127.0.0.254\r\n' >"$work/hand/config.ini"
(cd "$work/hand" && timeout 60 wine ./Tresk_SNMP_Services.exe -INSTALL -SILENT </dev/null >/dev/null 2>&1) ||
  fail "-INSTALL by hand"
rc="$(msiexec hand.log /i "$(winpath "$new")")"
((rc != 0)) || fail "installed over a service registered by hand"
[[ ! -e "$folder/Tresk_SNMP_Services.exe" ]] || fail "files installed although refused"
(cd "$work/hand" && timeout 60 wine ./Tresk_SNMP_Services.exe -UNINSTALL -SILENT </dev/null >/dev/null 2>&1) ||
  fail "-UNINSTALL by hand"
note "refused over a hand-registered service (exit $rc)"

# Install the lower version: the service runs and writes its files.
rc="$(msiexec install.log /i "$(winpath "$old")")"
((rc == 0)) || fail "install: exit $rc"
for f in Tresk_SNMP_Services.exe tresk-snmpget.exe tresk-snmpwalk.exe libmariadb.dll README.md; do
  [[ -f "$folder/$f" ]] || fail "not installed: $f"
done
wait_state "$name" RUNNING || fail "not running after install: $(sc query "$name")"
# Wine's installer writes the path unquoted; a Windows quotes it.
registered="$(registration "$name")"
for value in Type=0x10 Start=0x2 ErrorControl=0x1 ObjectName=LocalSystem DisplayName=Tresk_SNMP_Services \
  'ImagePath=C:\Program Files\Tresk_SNMP_Services\Tresk_SNMP_Services.exe'; do
  grep -qxF "$value" <<<"$registered" || grep -qxF "${value/=/=\"}\"" <<<"$registered" ||
    fail "registration lacks $value: $registered"
done
for _ in $(seq 1 100); do
  [[ -f "$folder/config.ini" && "$(banners)" -ge 1 ]] && break
  sleep 0.2
done
[[ -f "$folder/config.ini" ]] || fail "the service wrote no config.ini"
[[ "$(banners)" -ge 1 ]] || fail "the service wrote no log"
for source in Tresk_SNMP_Service Tresk_SNMP_Services.exe; do
  value="$(timeout 60 wine reg query "$eventlog\\$source" /v EventMessageFile </dev/null 2>/dev/null | tr -d '\r')"
  [[ "$value" == *'C:\Program Files\Tresk_SNMP_Services\Tresk_SNMP_Services.exe'* ]] ||
    fail "EventMessageFile of $source: $value"
done
note "installed: running, config.ini and log written, both event sources registered"

# Upgrade: new programs, the operator's config.ini as edited, a restart.
printf '[DBCONF]\r\nDBSERVERIP=127.0.0.253\r\nDBSERVERNAME=edited\r\n' >"$folder/config.ini"
before="$(banners)"
rc="$(msiexec upgrade.log /i "$(winpath "$new")")"
((rc == 0)) || fail "upgrade: exit $rc"
wait_state "$name" RUNNING || fail "not running after upgrade: $(sc query "$name")"
for _ in $(seq 1 100); do
  (($(banners) > before)) && break
  sleep 0.2
done
(($(banners) > before)) || fail "no restart at the upgrade"
# The start writes the values it read back; the edited ones stay.
for value in DBSERVERNAME=edited DBSERVERIP=127.0.0.253; do
  grep -q "$value" "$folder/config.ini" || fail "config.ini changed by the upgrade: $(cat "$folder/config.ini")"
done
note "upgraded: restarted, config.ini as the operator left it"

rc="$(msiexec downgrade.log /i "$(winpath "$old")")"
((rc != 0)) || fail "downgrade installed"
[[ "$(state "$name")" == RUNNING ]] || fail "service not running after the refused downgrade"
note "downgrade refused (exit $rc)"

rm "$folder/tresk-snmpget.exe"
rc="$(msiexec repair.log /i "$(winpath "$new")" REINSTALL=ALL REINSTALLMODE=vomus)"
((rc == 0)) || fail "repair: exit $rc"
[[ -f "$folder/tresk-snmpget.exe" ]] || fail "repair did not restore tresk-snmpget.exe"
note "repair restored tresk-snmpget.exe"

rc="$(msiexec uninstall.log /x "$(winpath "$new")")"
((rc == 0)) || fail "uninstall: exit $rc"
[[ "$(sc query "$name")" != *WIN32_OWN_PROCESS* ]] || fail "service still registered after uninstall"
for f in Tresk_SNMP_Services.exe tresk-snmpget.exe tresk-snmpwalk.exe libmariadb.dll README.md; do
  [[ ! -e "$folder/$f" ]] || fail "left after uninstall: $f"
done
[[ -f "$folder/config.ini" && -d "$folder/log" ]] || fail "config.ini or log\\ removed by the uninstall"
trap - EXIT
note "uninstalled: service and programs gone, config.ini and log\\ kept"
note "PASS"
