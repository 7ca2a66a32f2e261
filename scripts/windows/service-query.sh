# shellcheck shell=bash
# What Wine's service manager shows of a service, for the Windows tests to
# source: its state, a field of its status report, its stored registration.
# Wine's sc has no qc: the registry holds the same values.

sc() { timeout 60 wine sc "$@" </dev/null 2>/dev/null | tr -d '\r'; }
# STATE of `sc query NAME` ("RUNNING", "STOPPED", ...).
state() { sc query "$1" | awk '/STATE/ { print $4 }'; }
# One field of the status report: status_field NAME CHECKPOINT.
status_field() { sc query "$1" | awk -v f="$2" '$1 == f { print $3 }'; }
# Until the state is $2 (at most 20 s).
wait_state() {
  for _ in $(seq 1 100); do
    [[ "$(state "$1")" == "$2" ]] && return 0
    sleep 0.2
  done
  return 1
}
# The registration, one NAME=value line each (Type=0x10, ImagePath=...).
registration() {
  timeout 60 wine reg query "HKLM\\SYSTEM\\CurrentControlSet\\Services\\$1" </dev/null 2>/dev/null |
    tr -d '\r' | awk '$2 ~ /^REG_/ { v = $3; for (i = 4; i <= NF; i++) v = v " " $i; print $1 "=" v }'
}
