#!/usr/bin/env bash
# Three-node MariaDB Galera cluster of this checkout for the group tests and for
# trying a poller group on one machine: nodes 1..3 on 127.0.0.11..13:3306 inside
# a private network namespace, so nothing of it is reachable from the host's
# own loopback and several checkouts never share a port. Data under
# /var/tmp/tresk-galera-<checkout>; the nodes run as the mysql account (state
# transfer by rsync refuses to run as root).
#   start | stop | status | start-node N | stop-node N | kill-node N
#   exec CMD...        run a command inside the namespace (members, elements)
#   sql N [ARGS...]    the mariadb client on node N as administrator (socket)
#   config-ini FOLDER N  config.ini for a service that uses node N
#   ns                 print the namespace name
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tag="$(printf '%s' "$root" | md5sum | cut -c1-10)"
ns="${TRESK_GALERA_NS:-tresk-galera-$tag}"
base="${TRESK_GALERA_DIR:-/var/tmp/tresk-galera-$tag}"
password="${TRESK_DB_PASSWORD:-tresk-test-pw}"
database="cwdmtresk"
login="tresk"
cluster="tresk-$tag"
nodes=(1 2 3)
provider=/usr/lib/galera/libgalera_smm.so

say() { echo "galera.sh: $*"; }
die() { echo "galera.sh: $*" >&2; exit 1; }

addr() { echo "127.0.0.1$1"; }
dir() { echo "$base/node$1"; }
in_ns() { ip netns exec "$ns" "$@"; }

node_pid() {
  local pidfile
  pidfile="$(dir "$1")/mariadbd.pid"
  [[ -s "$pidfile" ]] || return 1
  local pid
  pid="$(cat "$pidfile")"
  [[ "$pid" =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null || return 1
  # A recycled pid is not ours: the process must be mariadbd on this data.
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q -- "--datadir=$(dir "$1")/data" || return 1
  echo "$pid"
}

admin() {
  local n="$1"
  shift
  mariadb --no-defaults --socket="$(dir "$n")/mariadbd.sock" -u root "$@"
}

# Ready means joined and synced: a node that accepts connections while it
# still receives a state transfer refuses statements.
ready() {
  local state
  state="$(admin "$1" --batch --skip-column-names --connect-timeout=2 \
    -e "SHOW STATUS LIKE 'wsrep_local_state_comment'" 2>/dev/null | cut -f2)" || return 1
  [[ "$state" == "Synced" ]]
}

ensure_ns() {
  if ! ip netns list | awk '{print $1}' | grep -qx "$ns"; then
    ip netns add "$ns"
  fi
  in_ns ip link set lo up
}

init_node() {
  local n="$1" d
  d="$(dir "$n")"
  mkdir -p "$d/tmp"
  chown mysql:mysql "$d" "$d/tmp"
  if [[ ! -d "$d/data/mysql" ]]; then
    rm -rf "$d/data"
    mariadb-install-db --no-defaults --datadir="$d/data" --user=mysql \
      --auth-root-authentication-method=socket --skip-test-db >"$d/install.log" 2>&1 ||
      { cat "$d/install.log" >&2; die "mariadb-install-db failed for node $n"; }
  fi
}

# Every node's options; the cluster address lists all three so that a node
# joins whichever others run.
node_args() {
  local n="$1" d a
  d="$(dir "$n")"
  a="$(addr "$n")"
  echo --no-defaults --user=mysql --datadir="$d/data" --socket="$d/mariadbd.sock" \
    --pid-file="$d/mariadbd.pid" --log-error="$d/mariadbd.err" --tmpdir="$d/tmp" \
    --port=3306 --bind-address="$a" --skip-name-resolve \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_bin \
    --max-connections=300 --innodb-buffer-pool-size=32M --innodb-log-file-size=16M \
    --innodb-flush-log-at-trx-commit=2 --skip-log-bin --performance-schema=OFF \
    --binlog-format=ROW --default-storage-engine=InnoDB --innodb-autoinc-lock-mode=2 \
    --wsrep-on=ON --wsrep-provider="$provider" --wsrep-cluster-name="$cluster" \
    --wsrep-cluster-address="gcomm://$(addr 1),$(addr 2),$(addr 3)" \
    --wsrep-node-name="node$n" --wsrep-node-address="$a" \
    --wsrep-sst-method=rsync --wsrep-sst-receive-address="$a:4444" \
    "--wsrep-provider-options=gmcast.listen_addr=tcp://$a:4567;ist.recv_addr=$a:4568;gcache.size=64M"
}

# After a kill -9 the node's position is only in InnoDB; recovering it lets
# the node rejoin by incremental transfer instead of a full copy.
recovered_position() {
  local n="$1" d log
  d="$(dir "$n")"
  log="$d/recover.log"
  rm -f "$log"
  # shellcheck disable=SC2046
  in_ns env TMPDIR="$d/tmp" timeout 120 mariadbd $(node_args "$n") --wsrep-recover \
    --log-error="$log" >/dev/null 2>&1 || true
  grep -o 'Recovered position: [0-9a-f-]*:-\?[0-9]*' "$log" 2>/dev/null | tail -n1 | awk '{print $3}'
}

grastate() { grep "^$2:" "$(dir "$1")/data/grastate.dat" 2>/dev/null | awk '{print $2}'; }

launch() {  # $1 node, $2 "bootstrap" or ""
  local n="$1" d position
  d="$(dir "$n")"
  init_node "$n"
  rm -f "$d/mariadbd.pid"
  local extra=()
  if [[ "$2" == bootstrap ]]; then
    extra+=(--wsrep-new-cluster)
    sed -i 's/^safe_to_bootstrap: 0/safe_to_bootstrap: 1/' "$d/data/grastate.dat" 2>/dev/null || true
  fi
  if [[ -f "$d/data/grastate.dat" && "$(grastate "$n" seqno)" == "-1" ]]; then
    position="$(recovered_position "$n")"
    if [[ -n "$position" && "$position" != *":-1" ]]; then
      extra+=("--wsrep-start-position=$position")
      say "node $n: recovered position $position"
    fi
  fi
  # shellcheck disable=SC2046
  in_ns env TMPDIR="$d/tmp" setsid -f mariadbd $(node_args "$n") "${extra[@]}" \
    </dev/null >/dev/null 2>&1
}

wait_node() {
  local n="$1"
  for _ in $(seq 1 360); do
    ready "$n" && return 0
    sleep 0.5
    [[ -s "$(dir "$n")/mariadbd.pid" ]] && ! node_pid "$n" >/dev/null && break
  done
  tail -n 30 "$(dir "$n")/mariadbd.err" >&2 || true
  die "node $n did not reach Synced"
}

sql_text() {
  local v="${1//\\/\\\\}"
  v="${v//\'/\\\'}"
  printf "'%s'" "$v"
}

provision() {
  local n="$1"
  {
    echo "CREATE DATABASE IF NOT EXISTS \`$database\` CHARACTER SET utf8mb4 COLLATE utf8mb4_bin;"
    echo "CREATE USER IF NOT EXISTS '$login'@'%' IDENTIFIED BY $(sql_text "$password");"
    echo "ALTER USER '$login'@'%' IDENTIFIED BY $(sql_text "$password");"
    echo "GRANT ALL ON \`$database\`.* TO '$login'@'%';"
    echo "GRANT ALL ON \`tresk\\_t\\_%\`.* TO '$login'@'%';"
    echo "DROP USER IF EXISTS ''@'localhost';"
  } | admin "$n"
  admin "$n" "$database" <"$root/db/schema.sql"
}

# The node to bootstrap when none runs: the one that left last (marked safe
# by Galera), else the one with the highest recovered position.
bootstrap_node() {
  local n best="" best_seqno=-2 seqno
  for n in "${nodes[@]}"; do
    [[ -f "$(dir "$n")/data/grastate.dat" ]] || continue
    [[ "$(grastate "$n" safe_to_bootstrap)" == 1 ]] && { echo "$n"; return; }
  done
  for n in "${nodes[@]}"; do
    [[ -f "$(dir "$n")/data/grastate.dat" ]] || continue
    seqno="$(grastate "$n" seqno)"
    if [[ "$seqno" == "-1" ]]; then
      seqno="$(recovered_position "$n")"
      seqno="${seqno##*:}"
    fi
    [[ "$seqno" =~ ^-?[0-9]+$ ]] || seqno=-1
    ((seqno > best_seqno)) && { best="$n"; best_seqno="$seqno"; }
  done
  echo "${best:-1}"
}

start() {
  command -v mariadbd >/dev/null 2>&1 || export PATH="$PATH:/usr/sbin"
  [[ -f "$provider" ]] || die "$provider missing: install galera-4 (scripts/packages/runtime.txt)"
  command -v rsync >/dev/null || die "rsync missing (scripts/packages/runtime.txt)"
  ensure_ns
  mkdir -p "$base"
  chmod 755 "$base"
  local n running=() first
  for n in "${nodes[@]}"; do node_pid "$n" >/dev/null && running+=("$n"); done
  if ((${#running[@]} == 0)); then
    first="$(bootstrap_node)"
    say "bootstrapping the cluster on node $first"
    launch "$first" bootstrap
    wait_node "$first"
    running+=("$first")
  fi
  for n in "${nodes[@]}"; do
    node_pid "$n" >/dev/null || launch "$n" ""
  done
  for n in "${nodes[@]}"; do wait_node "$n"; done
  provision "${running[0]}"
  say "running in namespace $ns: $(addr 1), $(addr 2), $(addr 3) port 3306 (login $login, database $database)"
}

start_node() {
  local n="$1"
  ensure_ns
  if node_pid "$n" >/dev/null; then
    wait_node "$n"
    say "node $n already running"
    return 0
  fi
  local other up=0
  for other in "${nodes[@]}"; do [[ "$other" != "$n" ]] && node_pid "$other" >/dev/null && up=1; done
  ((up)) || die "no other node runs; use 'start' to bootstrap the cluster"
  launch "$n" ""
  wait_node "$n"
  say "node $n joined"
}

stop_node() {
  local n="$1" pid
  pid="$(node_pid "$n")" || { say "node $n not running"; return 0; }
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 120); do
    kill -0 "$pid" 2>/dev/null || { say "node $n stopped"; return 0; }
    sleep 0.5
  done
  die "node $n (pid $pid) did not stop within 60 s"
}

kill_node() {
  local n="$1" pid
  pid="$(node_pid "$n")" || { say "node $n not running"; return 0; }
  kill -9 "$pid"
  for _ in $(seq 1 40); do
    kill -0 "$pid" 2>/dev/null || { say "node $n killed"; return 0; }
    sleep 0.25
  done
}

stop() {
  # One after another, the last one marked safe to bootstrap.
  local n
  for n in "${nodes[@]}"; do stop_node "$n"; done
  if ip netns list | awk '{print $1}' | grep -qx "$ns"; then
    ip netns pids "$ns" | grep -q . || ip netns delete "$ns"
  fi
}

status() {
  local n rc=0 size
  for n in "${nodes[@]}"; do
    if node_pid "$n" >/dev/null && ready "$n"; then
      size="$(admin "$n" --batch --skip-column-names -e "SHOW STATUS LIKE 'wsrep_cluster_size'" | cut -f2)"
      say "node $n $(addr "$n"): synced, cluster size $size"
    elif node_pid "$n" >/dev/null; then
      say "node $n $(addr "$n"): running, not synced"
      rc=3
    else
      say "node $n $(addr "$n"): not running"
      rc=3
    fi
  done
  return "$rc"
}

config_ini() {
  local folder="${1:?config-ini needs a folder}" n="${2:?config-ini needs a node}"
  mkdir -p "$folder"
  local file="$folder/config.ini"
  (umask 077 && printf '[DBCONF]\r\nDBSERVERIP=%s\r\nDBSERVERNAME=%s\r\nDBSERVERLOGINID=%s\r\nDBSERVERLOGINPW=%s\r\n[PORT]\r\nEAST=13\r\nWEST=14\r\n' \
    "$(addr "$n")" "$database" "$login" "$password" >"$file")
  chmod 600 "$file"
  say "wrote $file"
}

check_node() { [[ "${1:-}" =~ ^[123]$ ]] || die "node must be 1, 2 or 3"; }

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status) status ;;
  start-node) check_node "${2:-}"; start_node "$2" ;;
  stop-node) check_node "${2:-}"; stop_node "$2" ;;
  kill-node) check_node "${2:-}"; kill_node "$2" ;;
  exec) shift; ensure_ns; in_ns "$@" ;;
  sql) check_node "${2:-}"; n="$2"; shift 2; admin "$n" "$@" ;;
  config-ini) check_node "${3:-}"; config_ini "${2:-}" "$3" ;;
  ns) echo "$ns" ;;
  *) die "usage: $0 start | stop | status | start-node N | stop-node N | kill-node N | exec CMD... | sql N [ARGS] | config-ini FOLDER N | ns" ;;
esac
