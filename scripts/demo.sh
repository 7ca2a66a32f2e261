#!/usr/bin/env bash
# The service's main job, end to end on this machine: installs and builds,
# starts the private MariaDB with a small inventory and a few scripted SNMP
# elements whose ports go down and recover, runs the service in console mode
# for about 35 s, then shows the events, the port states and the log file.
# Stops everything it started; leaves the database running only if it was
# running before.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
run_seconds="${TRESK_DEMO_SECONDS:-35}"
# An address of its own: a MariaDB of the system on 127.0.0.1 is never touched.
export TRESK_DB_HOST="${TRESK_DB_HOST:-127.0.47.1}"
password="${TRESK_DB_PASSWORD:-tresk-test-pw}"
demo="$root/.run/demo"

say() { printf '\n== %s\n' "$*"; }

say "installing what is needed"
bash scripts/install-deps.sh build runtime

say "building"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target Tresk_SNMP_Services
exe="$(find build -type f -name Tresk_SNMP_Services -perm -u+x | head -n 1)"
[[ -n "$exe" ]] || { echo "demo.sh: the service executable was not built" >&2; exit 1; }

agent_pid="" service_pid="" started_db=0
cleanup() {
  set +e
  [[ -n "$service_pid" ]] && kill -TERM "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  [[ -n "$scenario_pid" ]] && kill "$scenario_pid" 2>/dev/null && wait "$scenario_pid" 2>/dev/null
  [[ -n "$agent_pid" ]] && kill -TERM "$agent_pid" 2>/dev/null && wait "$agent_pid" 2>/dev/null
  ((started_db)) && bash scripts/mariadb.sh stop
}
scenario_pid=""
trap cleanup EXIT
trap 'exit 130' INT TERM

say "starting the private MariaDB on $TRESK_DB_HOST"
if ! bash scripts/mariadb.sh status >/dev/null 2>&1; then
  started_db=1
fi
bash scripts/mariadb.sh start

rm -rf "$demo"
mkdir -p "$demo/service"
cp "$exe" "$demo/service/"
bash scripts/mariadb.sh config-ini "$demo/service" >/dev/null
(umask 077 && printf '[client]\nhost=%s\nuser=tresk\npassword=%s\ndefault-character-set=utf8mb4\n' \
  "$TRESK_DB_HOST" "$password" >"$demo/client.cnf")
sql() { mariadb --defaults-extra-file="$demo/client.cnf" --table cwdmtresk "$@"; }

# Element states: ifOperStatus per interface index; rewritten over time below.
states() {  # $1 = ports of ROADM-1, $2 = ports of CWDM-2, $3 = silent flag of CWDM-3
  cat >"$demo/elements.tmp" <<JSON
{"elements": {
  "ROADM-1": {"community": "public", "ports": $1},
  "CWDM-2":  {"community": "demo-ro", "ports": $2},
  "CWDM-3":  {"community": "public", "silent": $3, "ports": {"1": 1, "2": 1}}}}
JSON
  mv "$demo/elements.tmp" "$demo/elements.json"
}
states '{"1001": 1, "1002": 1, "1003": 1}' '{"1000001": 1, "1000002": 2}' false

say "starting three scripted SNMP elements"
python3 tests/agents/snmp_element.py --state "$demo/elements.json" --ready "$demo/elements.ready" \
  --range 127.0.0.50-127.0.0.99 --max-seconds $((run_seconds + 120)) &
agent_pid=$!
for _ in $(seq 1 100); do [[ -s "$demo/elements.ready" ]] && break; sleep 0.1; done
[[ -s "$demo/elements.ready" ]] || { echo "demo.sh: the elements did not start" >&2; exit 1; }
addr() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$demo/elements.ready" "$1"; }
ip1="$(addr ROADM-1)" ip2="$(addr CWDM-2)" ip3="$(addr CWDM-3)"
echo "ROADM-1 on $ip1, CWDM-2 on $ip2, CWDM-3 on $ip3"

say "writing a small inventory (cycle 3 s, SNMP timeout 500 ms)"
sql <<SQL
DELETE FROM TB_LOG; DELETE FROM TB_SNMP_PORT_INFO; DELETE FROM TB_SNMPMACHINE_INFO;
DELETE FROM TB_MGMACHINE_INFO; DELETE FROM TB_MGOBJ_INFO; DELETE FROM tb_alarm_configuration_info;
INSERT INTO tb_alarm_configuration_info VALUES (3, 500);
INSERT INTO TB_MGOBJ_INFO VALUES ('ROADM-1', '서울 국사 ROADM', 'ROOT', 'Y', '0008'),
  ('CWDM-2', '부산 국사 CWDM', 'ROOT', 'Y', '0007'), ('CWDM-3', '대전 국사 CWDM', 'ROOT', 'Y', '0009');
INSERT INTO TB_MGMACHINE_INFO VALUES ('ROADM-1', '$ip1', '2016'), ('CWDM-2', '$ip2', '2019'),
  ('CWDM-3', '$ip3', '2017');
INSERT INTO TB_SNMPMACHINE_INFO VALUES ('ROADM-1', 'public', '1,2,3', 1000, 'Y'),
  ('CWDM-2', 'demo-ro', '1, 2', NULL, 'N'), ('CWDM-3', 'public', '1,2', NULL, NULL);
SQL
sql -e "SELECT * FROM TB_MGOBJ_INFO; SELECT * FROM TB_MGMACHINE_INFO; SELECT ID_MGOBJ, NO_PORT, NO_OID_VALUE, FG_OID_VALUE FROM TB_SNMPMACHINE_INFO;"

say "running the service in console mode for ${run_seconds} s while ports go down and recover"
(
  cd "$demo/service"
  exec ./Tresk_SNMP_Services -CONSOLE
) >"$demo/service.out" 2>&1 &
service_pid=$!
(
  step=$((run_seconds / 4))
  sleep "$step"; echo "  t+${step}s: ROADM-1 port 2 goes down, CWDM-3 stops answering"
  states '{"1001": 1, "1002": 2, "1003": 1}' '{"1000001": 1, "1000002": 2}' true
  sleep "$step"; echo "  t+$((2 * step))s: CWDM-2 port 2 recovers, CWDM-3 answers again"
  states '{"1001": 1, "1002": 2, "1003": 1}' '{"1000001": 1, "1000002": 1}' false
  sleep "$step"; echo "  t+$((3 * step))s: ROADM-1 port 2 recovers, port 3 goes down"
  states '{"1001": 1, "1002": 1, "1003": 2}' '{"1000001": 1, "1000002": 1}' false
) &
scenario_pid=$!
sleep "$run_seconds"
kill -TERM "$service_pid"
status=0
wait "$service_pid" || status=$?
service_pid=""
wait "$scenario_pid" 2>/dev/null || true
scenario_pid=""
echo "service stopped (exit status $status)"

say "events (TB_LOG)"
sql -e "SELECT DT_DATE, ID_MGOBJ, NM_MGOBJ, NO_IPADDR, CD_GRADE, MESSAGE FROM TB_LOG ORDER BY NO_SEQ"
say "port states (TB_SNMP_PORT_INFO)"
sql -e "SELECT * FROM TB_SNMP_PORT_INFO ORDER BY ID_MGOBJ, NO_PORT"
say "log files of this run"
find "$demo/service/log" -type f -name '*.log' | sort
echo "last lines:"
find "$demo/service/log" -type f -name '*.log' | sort | tail -n 1 | xargs -d '\n' tail -n 12
exit "$status"
