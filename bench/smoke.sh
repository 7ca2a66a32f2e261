#!/usr/bin/env bash
# Runs every benchmark program once in its smoke mode, inside a network
# namespace of its own, to see that each still measures what it says: fails
# when one exits with an error, reports an error, skips with one, or leaves a
# ratio "not measured". How fast anything ran is never judged.
#   bash bench/smoke.sh BENCH_BUILD_DIR   (ctest bench_smoke: the plain build's bench/)
#
# The namespace has only its loopback, so the element hosts and responders
# may take any 127.x address without meeting other tests. The private MariaDB
# (TRESK_DB_HOST, scripts/mariadb.sh) lives outside it: two relays
# (bench/smoke_relay.py) join its address inside to the server outside
# through a unix socket in a folder of this run. Without the server the
# database benchmarks are left out and the run ends as skipped (77), unless
# TRESK_TEST_DB_REQUIRED=1 makes that a failure.
set -euo pipefail

# Every program of the build's bench/ folder and how its smoke run starts:
# Google Benchmark programs with the least time per benchmark and no
# repetitions, the others at their smallest size; needs_db lists those that
# need the database.
gb_quick=(--benchmark_min_time=0.001 --benchmark_repetitions=1)
declare -A args=(
  [tresk_bench_snmp]="${gb_quick[*]}"
  [tresk_bench_usm]="${gb_quick[*]}"
  [db_bench]="${gb_quick[*]}"
  [monitor_bench]="--smoke ${gb_quick[*]}"
  [poll_scale_bench]="--smoke"
  [engine_scale_bench]="--smoke"
  [get_engine_bench]="64"
)
order=(tresk_bench_snmp tresk_bench_usm get_engine_bench db_bench monitor_bench poll_scale_bench
  engine_scale_bench)
declare -A needs_db=([db_bench]=1 [monitor_bench]=1 [poll_scale_bench]=1 [engine_scale_bench]=1)
# Started by the benchmarks, not one of them.
helpers=(tresk_bench_elements)
# No benchmark needs longer in its smoke mode; a hung one fails.
limit_seconds=90

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
db_host="${TRESK_DB_HOST:-127.0.47.1}"
db_port=3306

say() { echo "bench/smoke.sh: $*"; }

# The database relay of this side of the namespace, if any.
relay=""
# shellcheck disable=SC2317 # run by the EXIT traps
stop_relay() {
  if [[ -n "$relay" ]]; then
    kill "$relay" 2>/dev/null || true
    wait "$relay" 2>/dev/null || true
  fi
}

# Whether something accepts TCP connections on the database's address.
db_listening() { timeout 2 bash -c "exec 3<>/dev/tcp/$db_host/$db_port" 2>/dev/null; }

# What in a program's output says that a figure was not measured.
check_output() {
  local name="$1" out="$2"
  if grep -q "ERROR OCCURRED" "$out"; then
    say "$name: a benchmark reported an error"
    return 1
  fi
  if grep -q "not measured" "$out"; then
    say "$name: a ratio was not measured"
    return 1
  fi
  if grep -q "^$name: skipped" "$out"; then
    say "$name: skipped although the database is reachable"
    return 1
  fi
  # get_engine_bench: a row none of whose GETs got an answer measured timeouts.
  if [[ "$name" == get_engine_bench ]] &&
    awk -v gets="${args[$name]}" -F'|' \
      '$1 ~ /^ *[0-9]+ / && $NF + 0 == gets { found = 1 } END { exit !found }' "$out"; then
    say "$name: none of a row's GETs got an answer"
    return 1
  fi
}

# Inside the namespace: loopback up, the database relay, then every program.
inside() {
  local dir="$1" work="$2" with_db="$3"
  ip link set lo up
  if ((with_db)); then
    python3 "$here/smoke_relay.py" "tcp:$db_host:$db_port" "unix:$work/db.sock" &
    relay=$!
    # The namespace lasts as long as a process in it: the relay goes with us
    # (and is waited for: an orphan's exit may never be reaped).
    trap stop_relay EXIT
    for _ in $(seq 1 50); do
      db_listening && break
      sleep 0.1
    done
    db_listening || { say "the database relay inside the namespace does not listen"; return 1; }
  fi
  local status=0 name exe out start rc
  for name in "${order[@]}"; do
    if [[ -n "${needs_db[$name]:-}" ]] && ((!with_db)); then
      say "$name: left out, no database"
      continue
    fi
    exe="$(find "$dir" -type f -perm -u+x -name "$name" | head -n 1)"
    if [[ -z "$exe" ]]; then
      say "$name was not built"
      status=1
      continue
    fi
    out="$work/$name.out"
    start=$SECONDS
    rc=0
    # shellcheck disable=SC2086 # the arguments are words of the table above
    timeout --kill-after=5 "$limit_seconds" "$exe" ${args[$name]} >"$out" 2>&1 || rc=$?
    if ((rc == 124)); then
      say "$name: still running after ${limit_seconds} s"
      status=1
    elif ((rc != 0)); then
      say "$name: exited with status $rc"
      status=1
    elif ! check_output "$name" "$out"; then
      status=1
    else
      say "$name: ok ($((SECONDS - start)) s)"
      continue
    fi
    echo "---- output of $name ${args[$name]}"
    cat "$out"
    echo "----"
  done
  return $status
}

if [[ "${1:-}" == --inside ]]; then
  shift
  inside "$@"
  exit
fi

dir="${1:?usage: bench/smoke.sh BENCH_BUILD_DIR}"
[[ -d "$dir" ]] || { say "no folder $dir"; exit 1; }

# A program added to the build without a line above would go unchecked.
unlisted=0
while IFS= read -r exe; do
  name="$(basename "$exe")"
  [[ -n "${args[$name]:-}" || " ${helpers[*]} " == *" $name "* ]] && continue
  say "$name is built but has no smoke line in bench/smoke.sh"
  unlisted=1
done < <(find "$dir" -type f -perm -u+x ! -path '*/CMakeFiles/*')
((!unlisted)) || exit 1

if [[ "$(id -u)" != 0 ]] || ! unshare --net true 2>/dev/null; then
  say "skipped: a network namespace needs root"
  exit 77
fi

with_db=0
if db_listening; then
  with_db=1
elif [[ "${TRESK_TEST_DB_REQUIRED:-}" == 1 ]]; then
  say "no database on $db_host:$db_port (bash scripts/mariadb.sh start)"
  exit 1
fi

work="$(mktemp -d /tmp/tresk-bench-smoke.XXXXXX)"
# shellcheck disable=SC2317 # run by the EXIT trap
cleanup() {
  stop_relay
  rm -rf "$work"
}
trap cleanup EXIT
if ((with_db)); then
  python3 "$here/smoke_relay.py" "unix:$work/db.sock" "tcp:$db_host:$db_port" &
  relay=$!
  for _ in $(seq 1 50); do
    [[ -S "$work/db.sock" ]] && break
    sleep 0.1
  done
  [[ -S "$work/db.sock" ]] || { say "the database relay outside the namespace does not listen"; exit 1; }
fi

status=0
unshare --net -- bash "${BASH_SOURCE[0]}" --inside "$dir" "$work" "$with_db" || status=$?
if ((status == 0 && !with_db)); then
  say "skipped: the database benchmarks were left out (no server on $db_host:$db_port)"
  exit 77
fi
exit $status
