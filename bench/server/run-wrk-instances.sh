#!/usr/bin/env bash
# Requests per second with wrk against one, two and four veluna-server instances on one
# PostgreSQL (a throwaway cluster from scripts/pg-cluster, default durability settings), each
# instance pinned to its own two cores, and against one instance on SQLite for comparison. Both
# the matching call and the metrics call; every figure is the median of several runs. Loopback
# only, bounded in time; run by hand:
#   bench/server/run-wrk-instances.sh [build-dir] [seconds] [repetitions]
# Cores: instances on 0-7, PostgreSQL on 8-10, wrk on 11-14.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
seconds=${2:-5}
reps=${3:-3}
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  "$root/scripts/pg-cluster" destroy "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/pg"
uri=$(taskset -c 8-10 "$root/scripts/pg-cluster" start "$work/pg")

# start_instance DB CORES: starts one instance; its port in $port. wrk connects from one address,
# so the per-address connection cap and report rate are raised, and the reports' quota (which the
# reports signed with the empty secret count against), so that every report is stored.
start_instance() {
  local out="$work/out.${#pids[@]}.$RANDOM"
  taskset -c "$2" "$build/bin/veluna-server" --listen 127.0.0.1:0 --db "$1" \
    --uploads "$work/uploads" --metrics-per-second 1000000 --max-client-connections 10000 \
    --max-unverified-reports 1000000000000 >"$out" 2>"$out.err" &
  pids+=($!)
  port=""
  for _ in $(seq 1 400); do
    port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$out" | head -n1)
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || { cat "$out.err" >&2; exit 1; }
}

stop_instances() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  pids=()
}

# median_rps CALL PORTS INSTANCES
median_rps() {
  local threads=$((2 * $3)) connections=$((32 * $3)) runs=()
  for _ in $(seq 1 "$reps"); do
    local rps
    rps=$(WRK_DIR="$root/bench/server" WRK_PORTS="$2" WRK_CALL="$1" taskset -c 11-14 \
      wrk -t"$threads" -c"$connections" -d"${seconds}s" -s "$root/bench/server/wrk-instances.lua" \
      "http://127.0.0.1:${2%%,*}" 2>>"$work/wrk.err" | sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p')
    runs+=("${rps:-0}")
  done
  printf '%s\n' "${runs[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

declare -A result
# SQLite: one instance, the embedded default.
start_instance "$work/db.sqlite" 0,1
for call in match metrics; do result[sqlite,$call]=$(median_rps "$call" "$port" 1); done
stop_instances

for n in 1 2 4; do
  ports=""
  for i in $(seq 0 $((n - 1))); do
    start_instance "$uri" "$((2 * i)),$((2 * i + 1))"
    ports="${ports:+$ports,}$port"
  done
  for call in match metrics; do result[pg$n,$call]=$(median_rps "$call" "$ports" "$n"); done
  stop_instances
done

if [ -s "$work/wrk.err" ]; then echo "wrk reported errors:" >&2; sort "$work/wrk.err" | uniq -c >&2; fi
printf '%-22s %12s %12s\n' "store / instances" "match rps" "metrics rps"
printf '%-22s %12s %12s\n' "SQLite, 1" "${result[sqlite,match]}" "${result[sqlite,metrics]}"
for n in 1 2 4; do
  printf '%-22s %12s %12s\n' "PostgreSQL, $n" "${result[pg$n,match]}" "${result[pg$n,metrics]}"
done
awk -v m1="${result[pg1,match]}" -v m2="${result[pg2,match]}" -v m4="${result[pg4,match]}" \
    -v r1="${result[pg1,metrics]}" -v r2="${result[pg2,metrics]}" -v r4="${result[pg4,metrics]}" \
    'BEGIN { if (m1 > 0 && r1 > 0)
               printf "scaling vs one instance: match 2x %.2f, 4x %.2f; metrics 2x %.2f, 4x %.2f\n",
                      m2 / m1, m4 / m1, r2 / r1, r4 / r1 }'
