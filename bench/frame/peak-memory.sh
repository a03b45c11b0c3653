#!/usr/bin/env bash
# Peak resident memory of the headless app on the try-on screen, screenshot included, on every
# device profile (or the ones named): starts the reference server on loopback, runs the app with the
# astronaut portrait as front camera and a script that waits on the try-on screen and takes a
# screenshot, and prints the "Maximum resident set size" of /usr/bin/time -v.
#
#   bench/frame/peak-memory.sh [BUILD_DIR] [PROFILE...]
# With SHOTS=DIR the screenshots are kept there as PROFILE.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
shift || true
profiles=("$@")
[ ${#profiles[@]} -gt 0 ] || profiles=(iphone4 iphone5 ipad2 ipad-retina android-720 android-1080)
bin=$build/bin
face=/usr/lib/python3/dist-packages/skimage/data/astronaut.png

run=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT

cp -r "$root/configs" "$run/configs"
"$bin/veluna-server" --listen 127.0.0.1:0 --db "$run/catalogue.sqlite" \
  --uploads "$run/uploads" >"$run/server.out" 2>"$run/server.err" &
server_pid=$!
port=""
for _ in $(seq 1 200); do
  port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$run/server.out" | head -n1)
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$run/server.err" >&2; exit 1; }
  sleep 0.05
done
[ -n "$port" ] || { echo "peak-memory: the local server did not start" >&2; exit 1; }
"$root/scripts/local-deployment" "$run/configs" "http://127.0.0.1:$port"

# The road a person takes to the try-on screen: past the prompt and the capture screen's help, a
# capture, its first shade worn.
printf '%s\n' 'wait-for GettingStarted 30000' 'tap btnSkip' 'wait-for Help 5000' 'tap Help' \
  'wait 300' 'tap btnStart' 'wait-for ColorSwatch 15000' 'wait 300' 'tap btnSave' \
  'wait-for faceTracking 20000' 'wait 1500' >"$run/script"
printf 'screenshot %s/shot.png\nquit\n' "$run" >>"$run/script"
for p in "${profiles[@]}"; do
  data="$run/data-$p"
  mkdir -p "$data"
  /usr/bin/time -v "$bin/veluna" --headless --device "$p" --front-camera "$face" --back-camera "$face" \
    --config-dir "$run/configs" --data-dir "$data" --out "$run/out-$p" --script "$run/script" \
    >"$run/app.out" 2>"$run/time.err" || { cat "$run/app.out" "$run/time.err" >&2; exit 1; }
  kb=$(sed -n 's/.*Maximum resident set size (kbytes): \([0-9]*\)/\1/p' "$run/time.err")
  printf '%-14s %7.1f MB\n' "$p" "$(echo "$kb / 1024" | bc -l)"
  if [ -n "${SHOTS:-}" ]; then mkdir -p "$SHOTS" && cp "$run/shot.png" "$SHOTS/$p.png"; fi
done
