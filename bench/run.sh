#!/usr/bin/env bash
# Builds the benchmarks in an optimised build of their own, starts the private
# MariaDB for the database and monitor benchmarks, and prints every table.
#   bash bench/run.sh [FILTER]   (FILTER: db | monitor | scale | engine | snmp | usm; all when absent)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
only="${1:-}"

bash scripts/install-deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTRESK_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)"

wants() { [[ -z "$only" || "$only" == "$1" ]]; }
bench() { find build-bench/bench -type f -perm -u+x -name "$1" | head -n 1; }

if wants db || wants monitor || wants scale || wants engine; then
  if ! bash scripts/mariadb.sh status >/dev/null 2>&1; then
    bash scripts/mariadb.sh start
    trap 'bash scripts/mariadb.sh stop' EXIT
  fi
fi

for entry in snmp:tresk_bench_snmp usm:tresk_bench_usm db:db_bench monitor:monitor_bench \
  scale:poll_scale_bench engine:engine_scale_bench engine:get_engine_bench; do
  group="${entry%%:*}" name="${entry#*:}"
  wants "$group" || continue
  exe="$(bench "$name")"
  if [[ -z "$exe" ]]; then
    echo "bench/run.sh: $name was not built" >&2
    continue
  fi
  printf '\n== %s\n' "$group"
  "$exe" --benchmark_counters_tabular=true
done
