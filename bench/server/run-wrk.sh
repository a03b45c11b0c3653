#!/usr/bin/env bash
# Requests per second of GetMatchingColors on loopback, with the server pinned to two cores
# (taskset -c 0,1) and wrk on two others. Bounded in time; run by hand:
#   bench/server/run-wrk.sh [build-dir] [seconds] [connections]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
seconds=${2:-10}
connections=${3:-32}
work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

taskset -c 0,1 "$build/bin/veluna-server" --listen 127.0.0.1:0 --db "$work/db.sqlite" \
  --uploads "$work/uploads" >"$work/out" 2>"$work/err" &
server_pid=$!
port=""
for _ in $(seq 1 200); do
  port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/out" | head -n1)
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { cat "$work/err" >&2; exit 1; }
taskset -c 2,3 wrk -t2 -c"$connections" -d"${seconds}s" --latency \
  -s "$root/bench/server/wrk-match.lua" "http://127.0.0.1:$port"
