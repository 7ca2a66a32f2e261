#!/usr/bin/env bash
# GETs of tresk-snmpget.exe under Wine against a local snmpd: version 1, 2c
# and 3 with authentication and privacy, each answered with the agent's
# sysDescr. Secrets travel in the tool's environment variables, never on a
# command line. Usage: snmpget-check.sh PATH/tresk-snmpget.exe
set -euo pipefail
tool="$1"
work="$(mktemp -d /tmp/tresk-wine-snmpd-XXXXXX)"
snmpd_pid=""
cleanup() {
  [[ -n "$snmpd_pid" ]] && kill "$snmpd_pid" 2>/dev/null && wait "$snmpd_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A loopback address and UDP port that nothing else holds.
read -r address port < <(python3 - <<'PY'
import random, socket
for host in random.sample(range(100, 200), 20):
    address = "127.0.0.%d" % host
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.bind((address, 0))
    except OSError:
        continue
    print(address, s.getsockname()[1])
    break
PY
)
descr="Tresk Wine check agent"
community="wine-ro-$RANDOM"
cat >"$work/snmpd.conf" <<CONF
agentAddress udp:$address:$port
dontLogTCPWrappersConnects yes
sysDescr $descr
rocommunity $community 127.0.0.0/8
createUser wineuser SHA "wine-auth-pass" AES "wine-priv-pass"
rouser wineuser priv
CONF
chmod 600 "$work/snmpd.conf"
SNMP_PERSISTENT_DIR="$work/persist" MIBS= SNMPCONFPATH="$work" \
  snmpd -f -Lo -C -c "$work/snmpd.conf" >"$work/snmpd.log" 2>&1 &
snmpd_pid=$!
for _ in $(seq 1 200); do
  grep -q "NET-SNMP version" "$work/snmpd.log" && break
  kill -0 "$snmpd_pid" 2>/dev/null || { cat "$work/snmpd.log" >&2; exit 1; }
  sleep 0.05
done

expected=".1.3.6.1.2.1.1.1.0 = STRING: \"$descr\""
status=0
check() {
  local what="$1"
  shift
  local out rc=0
  out="$(timeout 60 wine "$tool" "$@" "$address:$port" 1.3.6.1.2.1.1.1.0 2>&1 | tr -d '\r')" || rc=$?
  if [[ $rc -eq 0 && "$out" == "$expected" ]]; then
    echo "tresk-snmpget.exe $what: ok"
  else
    echo "tresk-snmpget.exe $what: FAILED (exit $rc): $out" >&2
    status=1
  fi
}
TRESK_SNMP_COMMUNITY="$community" check "v1" -v1 -t 2 -r 1
TRESK_SNMP_COMMUNITY="$community" check "v2c" -v2c -t 2 -r 1
TRESK_SNMP_AUTHPASS="wine-auth-pass" TRESK_SNMP_PRIVPASS="wine-priv-pass" \
  check "v3 authPriv SHA/AES" -v3 -u wineuser -l authPriv -a SHA -x AES -t 2 -r 1
exit $status
