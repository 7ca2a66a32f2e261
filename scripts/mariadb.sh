#!/usr/bin/env bash
# Private MariaDB server of this checkout for the tests and the demo: TCP port
# 3306 on ${TRESK_DB_HOST:-127.0.47.1}, data under .run/mariadb-<host>. It never
# stops, restarts or reconfigures a server it did not start; only
# --stop-system-mariadb lets it stop Debian's own service when that holds the
# address.
#   start [--stop-system-mariadb] | stop | status | config-ini FOLDER
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
host="${TRESK_DB_HOST:-127.0.47.1}"
password="${TRESK_DB_PASSWORD:-tresk-test-pw}"
database="cwdmtresk"
login="tresk"
port=3306
run="$root/.run/mariadb-$host"
data="$run/data"
pidfile="$run/mariadbd.pid"
errlog="$run/mariadbd.err"
sock="$run/mariadbd.sock"
# A unix socket path must stay below 108 bytes.
if ((${#sock} > 100)); then
  sock="/tmp/tresk-mariadb-$(printf '%s' "$run" | md5sum | cut -c1-12).sock"
fi
me="$(id -un)"

say() { echo "mariadb.sh: $*"; }
die() { echo "mariadb.sh: $*" >&2; exit 1; }

our_pid() {
  [[ -s "$pidfile" ]] || return 1
  local pid
  pid="$(cat "$pidfile")"
  [[ "$pid" =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null || return 1
  echo "$pid"
}

# Administration goes through the unix socket as the operating-system user
# (socket authentication): no administrator password exists anywhere.
admin() { mariadb --no-defaults --socket="$sock" -u "$me" "$@"; }

ready() { mariadb-admin --no-defaults --socket="$sock" -u "$me" --connect-timeout=2 ping >/dev/null 2>&1; }

# Lines of `ss` for listeners on port 3306 that cover $host.
listeners_on_host() {
  ss -ltnpH "sport = :$port" 2>/dev/null | awk -v h="$host" '
    { split($4, a, /:[0-9]+$/); addr = a[1]; gsub(/[\[\]]/, "", addr);
      if (addr == h || addr == "0.0.0.0" || addr == "*" || addr == "::") print }'
}

# Debian's packaged server listens on 127.0.0.1:3306 once mariadb-server is
# installed and started; on an inventory server it is the production
# database. It is stopped only when asked for by --stop-system-mariadb.
stop_system=0
make_room() {
  local busy
  busy="$(listeners_on_host)"
  [[ -n "$busy" ]] || return 0
  local debian_pid=""
  if [[ -s /run/mysqld/mysqld.pid ]]; then debian_pid="$(cat /run/mysqld/mysqld.pid)"; fi
  if [[ -n "$debian_pid" ]] && grep -q "pid=$debian_pid," <<<"$busy" && ((!stop_system)); then
    die "Debian's own MariaDB service (pid $debian_pid) holds $host:$port; it is left alone.
  Set TRESK_DB_HOST to a free loopback address (default 127.0.47.1), or pass
  --stop-system-mariadb to stop that service (it stays installed)"
  fi
  if [[ -n "$debian_pid" ]] && grep -q "pid=$debian_pid," <<<"$busy"; then
    say "Debian's own MariaDB service (pid $debian_pid) holds $host:$port; stopping it (it stays installed, start it again with 'service mariadb start')"
    if [[ -d /run/systemd/system ]]; then
      systemctl stop mariadb.service || true
    else
      # Not "service mariadb stop": its fallback signals every mariadbd on
      # the machine, the private servers of other checkouts included.
      mariadb-admin --defaults-file=/etc/mysql/debian.cnf shutdown >/dev/null 2>&1 ||
        kill "$debian_pid" 2>/dev/null || true
    fi
    for _ in $(seq 1 60); do
      [[ -z "$(listeners_on_host)" ]] && return 0
      sleep 0.5
    done
    die "port $port on $host is still taken after stopping Debian's server"
  fi
  die "port $port on $host is taken by another process: $busy
  (another checkout's private server? set TRESK_DB_HOST to another free loopback address, e.g. 127.0.0.5)"
}

sql_text() {  # $1 as a quoted SQL string literal
  local v="${1//\\/\\\\}"
  v="${v//\'/\\\'}"
  printf "'%s'" "$v"
}

provision() {
  # Users, grants and the schema; safe to repeat on a running server.
  {
    echo "CREATE DATABASE IF NOT EXISTS \`$database\` CHARACTER SET utf8mb4 COLLATE utf8mb4_bin;"
    echo "CREATE USER IF NOT EXISTS '$login'@'%' IDENTIFIED BY $(sql_text "$password");"
    echo "ALTER USER '$login'@'%' IDENTIFIED BY $(sql_text "$password");"
    echo "GRANT ALL ON \`$database\`.* TO '$login'@'%';"
    # Scratch databases of the tests: tresk_t_<something>.
    echo "GRANT ALL ON \`tresk\\_t\\_%\`.* TO '$login'@'%';"
    echo "DROP USER IF EXISTS ''@'localhost';"
    echo "DROP USER IF EXISTS ''@'$(hostname)';"
    echo "FLUSH PRIVILEGES;"
  } | admin
  admin "$database" <"$root/db/schema.sql"
}

wait_ready() {
  for _ in $(seq 1 120); do
    ready && return 0
    our_pid >/dev/null || return 1
    sleep 0.5
  done
  return 1
}

start() {
  if our_pid >/dev/null; then
    # Ours, perhaps still starting: wait for it rather than start another.
    wait_ready || { tail -n 20 "$errlog" >&2 || true; die "our server (pid $(our_pid)) does not answer"; }
    provision
    say "already running on $host:$port (data in $data)"
    return 0
  fi
  if ! command -v mariadbd >/dev/null 2>&1 && [[ ! -x /usr/sbin/mariadbd ]]; then
    say "mariadbd not installed; installing the packages"
    bash "$root/scripts/install-deps.sh" runtime
  fi
  export PATH="$PATH:/usr/sbin:/usr/bin"
  make_room
  mkdir -p "$run"
  if [[ ! -d "$data/mysql" ]]; then
    say "initialising a new data folder $data"
    rm -rf "$data"
    mariadb-install-db --no-defaults --datadir="$data" --user="$me" \
      --auth-root-authentication-method=socket --auth-root-socket-user="$me" \
      --skip-test-db >"$run/install.log" 2>&1 || { cat "$run/install.log" >&2; die "mariadb-install-db failed"; }
  fi
  rm -f "$sock" "$pidfile"
  setsid -f mariadbd --no-defaults --user="$me" --datadir="$data" --socket="$sock" \
    --pid-file="$pidfile" --log-error="$errlog" --port="$port" --bind-address="$host" \
    --skip-name-resolve --character-set-server=utf8mb4 --collation-server=utf8mb4_bin \
    --max-connections=500 --innodb-buffer-pool-size=64M \
    --innodb-flush-log-at-trx-commit=2 --skip-log-bin </dev/null >/dev/null 2>&1
  # The pid file appears only once the server runs; give it that moment.
  for _ in $(seq 1 20); do
    our_pid >/dev/null && break
    sleep 0.5
  done
  if wait_ready; then
    provision
    say "running on $host:$port (data in $data; login $login, database $database)"
    return 0
  fi
  tail -n 20 "$errlog" >&2 || true
  die "server did not become ready within 60 s"
}

stop() {
  local pid
  if ! pid="$(our_pid)"; then
    say "not running"
    return 0
  fi
  mariadb-admin --no-defaults --socket="$sock" -u "$me" shutdown >/dev/null 2>&1 || kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 120); do
    kill -0 "$pid" 2>/dev/null || { say "stopped"; return 0; }
    sleep 0.5
  done
  die "server (pid $pid) did not stop within 60 s"
}

status() {
  if our_pid >/dev/null && ready; then
    say "running on $host:$port (pid $(our_pid), data in $data)"
  else
    say "not running on $host:$port"
    return 3
  fi
}

config_ini() {
  local folder="${1:?config-ini needs a folder}"
  mkdir -p "$folder"
  local file="$folder/config.ini"
  # It holds the password: readable by its owner only, from the first byte on.
  (umask 077 && printf '[DBCONF]\r\nDBSERVERIP=%s\r\nDBSERVERNAME=%s\r\nDBSERVERLOGINID=%s\r\nDBSERVERLOGINPW=%s\r\n[PORT]\r\nEAST=13\r\nWEST=14\r\n' \
    "$host" "$database" "$login" "$password" >"$file")
  chmod 600 "$file"
  say "wrote $file"
}

case "${1:-}" in
  start)
    [[ "${2:-}" == "--stop-system-mariadb" ]] && stop_system=1
    [[ -z "${2:-}" || "$stop_system" == 1 ]] || die "usage: $0 start [--stop-system-mariadb]"
    start
    ;;
  stop) stop ;;
  status) status ;;
  config-ini) config_ini "${2:-}" ;;
  *) die "usage: $0 start [--stop-system-mariadb] | stop | status | config-ini FOLDER" ;;
esac
