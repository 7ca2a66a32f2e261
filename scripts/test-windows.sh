#!/usr/bin/env bash
# The Windows part of the test run: cross-builds the service, its GET tool
# and the unit tests with mingw-w64, then runs the tests under Wine through
# CTest, in a Wine prefix of the run's own with one wine server for it all.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc)"
started=$SECONDS

cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
# Only what the Windows tests run: no database-backed test executables yet.
cmake --build build-win -j "$jobs" --target Tresk_SNMP_Services tresk-snmpget platform_tests \
  support_tests tresk_snmp_codec_tests tresk_snmp_v3_tests monitor_rules_test

# Headless Wine: no display, no .NET or HTML engines, no debug chatter.
export WINEPREFIX="$root/.run/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winex11.drv=d;mscoree=d;mshtml=d"
unset DISPLAY
mkdir -p "$root/.run"
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  # wineboot may return before the prefix is written; the server's end marks
  # the end of the set-up.
  timeout 300 wineboot -i >/dev/null 2>&1 || true
  timeout 300 wineserver -w || true
  [[ -f "$WINEPREFIX/system.reg" ]] || { echo "test-windows: no Wine prefix" >&2; exit 1; }
fi
wineserver -p
trap 'wineserver -k || true' EXIT
# The prefix's own background programs start with the first program; started
# here, they keep no pipe of CTest's open.
timeout 120 wine cmd /c exit >/dev/null 2>&1 </dev/null || true

status=0
ctest --test-dir build-win --output-on-failure -j "$jobs" --timeout 300 \
  -R '^(platform_tests|support_tests|tresk_snmp_codec_tests|tresk_snmp_v3_tests|monitor_rules_test)$' ||
  status=1
echo "== Windows service under Wine's service manager"
bash scripts/windows/service-smoke.sh build-win/service/Tresk_SNMP_Services.exe || status=1
echo "windows part: $((SECONDS - started)) s"
exit $status
