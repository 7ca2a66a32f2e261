#!/usr/bin/env bash
# The Windows service under Wine's service manager: install and every value
# it registers, start, the status reports, the log's banner and cycle line,
# stop between the one-second waits, uninstall; and the event-log report of a
# start that no service manager asked for. Wine's sc has neither qc nor pause
# and shows no accepted controls: what it cannot show is left to a Windows.
# Runs inside the Wine prefix and server that scripts/test-windows.sh set up.
#   service-smoke.sh SERVICE_EXE
set -euo pipefail
exe="${1:?service-smoke.sh needs the service executable}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
name=Tresk_SNMP_Service
work="$root/.run/win-service"

fail() {
  echo "service smoke: FAIL: $*" >&2
  exit 1
}
note() { echo "service smoke: $*"; }
# shellcheck source=scripts/windows/service-query.sh
source "$root/scripts/windows/service-query.sh"

# The prefix outlives the run: an automatic-start service left in it would be
# started again by every later wine call, so it is stopped and removed on
# every path out of here.
cleanup() {
  sc stop "$name" >/dev/null || true
  for _ in $(seq 1 50); do
    [[ "$(state "$name")" == RUNNING ]] || break
    sleep 0.2
  done
  (cd "$work" && timeout 60 wine ./Tresk_SNMP_Services.exe -UNINSTALL -SILENT </dev/null \
    >/dev/null 2>&1) || true
}

rm -rf "$work"
mkdir -p "$work"
cp "$exe" "$work/Tresk_SNMP_Services.exe"
# Nobody listens on this address: the creation step and each poll report the
# database as unreachable, which leaves the log with the lines this test reads
# and nothing that depends on a server.
printf '[DBCONF]\r\nDBSERVERIP=127.0.0.254\r\nDBSERVERNAME=none\r\nDBSERVERLOGINID=none\r\nDBSERVERLOGINPW=\r\n' \
  >"$work/config.ini"
cd "$work"
log_text() { cat log/Tresk_SNMP_Log/*/*/*/*.log 2>/dev/null | tr -d '\r' || true; }

trap cleanup EXIT
timeout 60 wine ./Tresk_SNMP_Services.exe -INSTALL -SILENT </dev/null >install.out 2>&1 ||
  fail "-INSTALL -SILENT: exit $? ($(cat install.out))"
[[ "$(sc query "$name")" == *WIN32_OWN_PROCESS* ]] || fail "not registered after -INSTALL"
registered="$(registration "$name")"
expected=(
  "Type=0x10"         # its own process
  "Start=0x2"         # automatic
  "ErrorControl=0x1"  # normal
  "ImagePath=\"Z:${work//\//\\}\\Tresk_SNMP_Services.exe\""
  "ObjectName=LocalSystem"
  "DisplayName=Tresk_SNMP_Services"
)
for value in "${expected[@]}"; do
  grep -qxF "$value" <<<"$registered" || fail "registration lacks $value: $registered"
done
note "installed: type, start, error control, quoted path, account and display name as registered"

# A second install fails; its error box cannot be shown here and must not
# hold the run: the text goes to standard error instead.
rc=0
timeout 60 wine ./Tresk_SNMP_Services.exe -INSTALL -SILENT </dev/null >again.out 2>&1 || rc=$?
((rc == 1)) || fail "second -INSTALL -SILENT: exit $rc, expected 1"
grep -q "Service \"Tresk_SNMP_Services\" failed to install with error: \"" again.out ||
  fail "second -INSTALL: no error text ($(cat again.out))"
note "second install refused without a box"

sc start "$name" >start.out || true
for _ in $(seq 1 100); do
  [[ "$(state "$name")" == RUNNING ]] && break
  sleep 0.2
done
[[ "$(state "$name")" == RUNNING ]] || fail "sc query after sc start: $(sc query "$name")"
# A settled state carries no checkpoint; every report has the 5 s wait hint.
[[ "$(status_field "$name" CHECKPOINT)" == 0x0 && "$(status_field "$name" WAIT_HINT)" == 0x1388 ]] ||
  fail "running status: $(sc query "$name")"
note "running (checkpoint 0, wait hint 5000 ms)"
for _ in $(seq 1 100); do
  log_text | grep -q ' ServiceExecute  ' && break
  sleep 0.2
done
banner="  Service Start  (Z:${work//\//\\}\\Tresk_SNMP_Services.exe, "
log_text | grep -qF "$banner" || fail "no start banner in the log: $(log_text)"
log_text | grep -qE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]{12} ServiceExecute  [0-9-]+sec$' ||
  fail "no cycle line in the log: $(log_text)"
note "banner and cycle line logged"

# The cycle is long (no database gives no cycle length): only the one-second
# waits between polls can let the stop through this soon. A stop-pending
# report seen on the way carries a checkpoint above 0.
stop_started=$(date +%s%N)
sc stop "$name" >stop.out || true
for _ in $(seq 1 50); do
  query="$(sc query "$name")"
  if [[ "$query" == *STOP_PENDING* ]]; then
    [[ "$(awk '$1 == "CHECKPOINT" { print $3 }' <<<"$query")" != 0x0 ]] ||
      fail "stop pending without a checkpoint: $query"
    note "stop pending seen, with a checkpoint"
  fi
  [[ "$(state "$name")" == STOPPED ]] && break
  sleep 0.2
done
[[ "$(state "$name")" == STOPPED ]] || fail "not stopped within 10 s of sc stop: $(sc query "$name")"
note "stopped $((($(date +%s%N) - stop_started) / 1000000)) ms after sc stop (polled every 0.2 s)"

timeout 60 wine ./Tresk_SNMP_Services.exe -UNINSTALL -SILENT </dev/null >uninstall.out 2>&1 ||
  fail "-UNINSTALL -SILENT: exit $? ($(cat uninstall.out))"
[[ "$(sc query "$name")" != *WIN32_OWN_PROCESS* ]] || fail "still registered after -UNINSTALL"
trap - EXIT
note "uninstalled"

# Started with no switch and not by the service manager: the dispatcher cannot
# connect (1063), and the system's text for it goes to the event log under the
# file's name. Wine's event log is a stub that prints the report.
rc=0
WINEDEBUG='-all,err+eventlog,fixme+advapi' timeout 60 wine ./Tresk_SNMP_Services.exe \
  </dev/null >bare.out 2>bare.err || rc=$?
((rc == 1)) || fail "start without the service manager: exit $rc, expected 1"
grep -q 'RegisterEventSourceW.*L"Tresk_SNMP_Services.exe"' bare.err ||
  fail "no event source named after the file: $(cat bare.err)"
# Wine's text for error 1063.
grep -q 'err:eventlog:ReportEventW L"Service controller connect failed."' bare.err ||
  fail "no event-log report of error 1063: $(cat bare.err)"
note "start without the service manager reported to the event log"
note "PASS"
