#!/usr/bin/env bash
# The Windows part of the test run: cross-builds the service, its tools, the
# unit and database tests and the MySQL client DLL with mingw-w64, then runs
# the tests under Wine through CTest, the service under Wine's service
# manager and its installer, in a Wine prefix of the run's own with one wine
# server.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc)"
started=$SECONDS

# The client DLL comes from Debian's source package; its download overlaps
# the build of our own code.
client_log="$root/.run/libmariadb.log"
mkdir -p "$root/.run"
bash scripts/windows/libmariadb.sh >"$client_log" 2>&1 &
client_job=$!

cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
# Only what the Windows tests run.
cmake --build build-win -j "$jobs" --target Tresk_SNMP_Services tresk-snmpget tresk-snmpwalk \
  platform_tests support_tests tresk_snmp_codec_tests tresk_snmp_v3_tests monitor_rules_test db_tests
if ! wait "$client_job"; then
  cat "$client_log" >&2
  echo "test-windows: no libmariadb.dll" >&2
  exit 1
fi
client_dll="$(tail -n 1 "$client_log")"
echo "client library: $client_dll"

# Headless Wine: no display, no .NET or HTML engines, no debug chatter.
export WINEPREFIX="$root/.run/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winex11.drv=d;mscoree=d;mshtml=d"
unset DISPLAY
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  # wineboot may return before the prefix is written; the server's end marks
  # the end of the set-up.
  timeout 300 wineboot -i >/dev/null 2>&1 || true
  timeout 300 wineserver -w || true
  [[ -f "$WINEPREFIX/system.reg" ]] || { echo "test-windows: no Wine prefix" >&2; exit 1; }
fi
# A server left running for this prefix (an earlier run, a hand session) is
# taken over.
wineserver -p 2>/dev/null || true
trap 'wineserver -k || true' EXIT
# The prefix's own background programs start with the first program; started
# here, they keep no pipe of CTest's open.
timeout 120 wine cmd /c exit >/dev/null 2>&1 </dev/null || true

# The client DLL is found on Wine's search path, as one beside the
# executable would be.
WINEPATH="Z:$(dirname "$client_dll" | tr / '\\')"
export WINEPATH

status=0
ctest --test-dir build-win --output-on-failure -j "$jobs" --timeout 300 \
  -R '^(platform_tests|support_tests|tresk_snmp_codec_tests|tresk_snmp_v3_tests|monitor_rules_test|db_tests)$' ||
  status=1
echo "== Windows service in the console against the database and scripted elements"
# The same runs as on Linux, under a Korean ANSI code page (949) so that the
# log's Korean text can be read back; Ctrl+C (SIGINT under Wine) stops them.
# The poll-modes run compares one GET in flight with many on the event loop.
for run in "e2e_port_events" "e2e_stop_during_poll StopDuringPoll.test_sigterm_in_the_console" \
  "e2e_poll_modes PollModes.test_many_gets_in_flight_leave_what_one_at_a_time_leaves"; do
  read -r script test <<<"$run"
  rc=0
  LC_ALL=ko_KR.UTF-8 TRESK_LOG_ENCODING=cp949 TRESK_EXE_LAUNCHER=wine \
    TRESK_EXE="$root/build-win/service/Tresk_SNMP_Services.exe" TRESK_SOURCE="$root" \
    timeout 600 python3 "tests/e2e/$script.py" $test 2>&1 | grep -v 'setlocale' || rc=${PIPESTATUS[0]}
  case $rc in
    0) ;;
    77) echo "$script: skipped (no database server)" ;;
    *) echo "$script under Wine: FAILED" >&2; status=1 ;;
  esac
done
echo "== Windows service under Wine's service manager"
bash scripts/windows/service-smoke.sh build-win/service/Tresk_SNMP_Services.exe || status=1
echo "== the installer under Wine"
# The same programs under a lower version give the upgrade and the downgrade.
msi_out="$root/.run/msi"
rm -rf "$msi_out"
if bash scripts/package-windows.sh --from build-win --dll "$client_dll" --out "$msi_out" >/dev/null &&
  bash scripts/package-windows.sh --from build-win --dll "$client_dll" --out "$msi_out/old" \
    --version 0.9.0 >/dev/null; then
  bash scripts/windows/msi-check.sh "$(ls "$msi_out"/Tresk_SNMP_Services-*-x64.msi)" \
    "$msi_out/old/Tresk_SNMP_Services-0.9.0-x64.msi" build-win/service/Tresk_SNMP_Services.exe ||
    status=1
else
  echo "test-windows: package-windows.sh failed" >&2
  status=1
fi
echo "== tresk-snmpget.exe against the local snmpd"
bash scripts/windows/snmpget-check.sh build-win/tools/snmpget/tresk-snmpget.exe || status=1
echo "windows part: $((SECONDS - started)) s"
exit $status
