#!/usr/bin/env bash
# Peak resident memory and run time of the headless app against a catalogue that floods it: the
# reference server behind a loopback proxy that answers the brand list with BRANDS names, the
# featured panels with PANELS panels whose picture is one SIDE x SIDE PNG (8192: 256 MB decoded from
# a few hundred KB), and
# serves that picture to FAVOURITES stored favourites. Everything else goes to veluna-server.
#
#   bench/frame/remote-budgets.sh BUILD_DIR featured|favourites|brands [PROFILE]
# featured: the first launch's featured panels; favourites: the favourites panel opened on the
# try-on screen; brands: a first launch to the capture screen, then the brands panel opened.
# Prints the "Maximum resident set size" and the elapsed time of /usr/bin/time -v, and for brands
# the time to the capture screen (its screenshot written).
# LIMIT_MB bounds the app's address space (a run that passes it is reported as stopped).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
mode=$2
profile=${3:-android-720}
BRANDS=${BRANDS:-100000}
PANELS=${PANELS:-24}
FAVOURITES=${FAVOURITES:-12}
SIDE=${SIDE:-8192} # the picture's width and height
LIMIT_MB=${LIMIT_MB:-6000}
bin=$build/bin
face=/usr/lib/python3/dist-packages/skimage/data/astronaut.png

run=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$run"
}
trap cleanup EXIT

cp -r "$root/configs" "$run/configs"
"$bin/veluna-server" --listen 127.0.0.1:0 --db "$run/catalogue.sqlite" \
  --uploads "$run/uploads" >"$run/server.out" 2>"$run/server.err" &
pids+=($!)
port=""
for _ in $(seq 1 200); do
  port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$run/server.out" | head -n1)
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "remote-budgets: the local server did not start" >&2; exit 1; }

cat >"$run/proxy.py" <<'PY'
import http.server, sys, urllib.request, zlib, struct, re, json
upstream, brands, panels, side = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
def png(w, h):
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    z = zlib.compressobj(9)
    row = b"\0" + bytes([0xC0, 0x80, 0x90]) * w
    body = b"".join(z.compress(row) for _ in range(h)) + z.flush()
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", body) + chunk(b"IEND", b""))
BIG = png(side, side)
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def reply(self, body, kind):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def forward(self, method):
        n = int(self.headers.get("Content-Length") or 0)
        data = self.rfile.read(n) if n else None
        req = urllib.request.Request(upstream + self.path, data=data, method=method)
        for k in ("Content-Type",):
            if self.headers.get(k): req.add_header(k, self.headers[k])
        with urllib.request.urlopen(req) as r:
            self.reply(r.read(), r.headers.get("Content-Type", "application/octet-stream"))
    def do_POST(self): self.forward("POST")
    def do_GET(self):
        base = "http://" + self.headers["Host"]
        if self.path.startswith("/big.png"):
            return self.reply(BIG, "image/png")
        if self.path.startswith("/api/get_filter_brands.php"):
            names = ["Brand %06d" % i for i in range(brands)]
            return self.reply(json.dumps({"brands": names}).encode(), "application/json")
        if self.path.startswith("/api/get_featured_panels.php"):
            with urllib.request.urlopen(upstream + self.path) as r:
                xml = r.read().decode()
            first = re.search(r"<panel [^>]*/>", xml).group(0)
            rows = [re.sub(r'file="[^"]*"', 'file="%s/big.png?p=%d"' % (base, i), first)
                    for i in range(panels)]
            return self.reply(("<panels>" + "".join(rows) + "</panels>").encode(), "text/xml")
        self.forward("GET")
s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
print(s.server_address[1], flush=True)
s.serve_forever()
PY
python3 "$run/proxy.py" "http://127.0.0.1:$port" "$BRANDS" "$PANELS" "$SIDE" >"$run/proxy.out" 2>"$run/proxy.err" &
pids+=($!)
pport=""
for _ in $(seq 1 400); do
  pport=$(head -n1 "$run/proxy.out" 2>/dev/null || true)
  [ -n "$pport" ] && break
  sleep 0.05
done
[ -n "$pport" ] || { cat "$run/proxy.err" >&2; exit 1; }
base="http://127.0.0.1:$pport"
"$root/scripts/local-deployment" "$run/configs" "$base"
mkdir -p "$run/data"

app_run() { # SCRIPT: one headless run of the app on this catalogue and data folder
  "$bin/veluna" --headless --device "$profile" --front-camera "$face" --back-camera "$face" \
    --config-dir "$run/configs" --data-dir "$run/data" --out "$run/out" --script "$1"
}
case $mode in
featured)
  # A first launch that hides the prompt, so that the measured one opens on the featured panels.
  printf '%s\n' 'wait-for btnHide 30000' 'tap btnHide' 'wait 300' 'quit' >"$run/first"
  app_run "$run/first" >/dev/null 2>&1 || { echo "remote-budgets: the first launch failed" >&2; exit 1; }
  printf '%s\n' 'wait-for Featured 30000' 'wait 8000' "screenshot $run/shot.png" 'quit' >"$run/script"
  ;;
favourites)
  # Favourites of the seed catalogue's first lipstick, each with its own address of the picture.
  list="["
  for i in $(seq 1 "$FAVOURITES"); do
    [ "$i" -gt 1 ] && list+=","
    list+="[\"C8385C\",\"Line\",\"Shade $i\",\"Brand\",$i,$((i * 10)),null,0,\"\",\"$base/big.png?f=$i\",\"\",\"Lipstick\"]"
  done
  list+="]"
  python3 - "$run/data/stores.sqlite" "$list" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE IF NOT EXISTS entries(store TEXT NOT NULL, key TEXT NOT NULL, "
           "value TEXT NOT NULL, PRIMARY KEY(store, key))")
db.execute("INSERT OR REPLACE INTO entries VALUES('favorites', 'favorites', ?)", (sys.argv[2],))
db.commit()
PY
  printf '%s\n' 'wait-for btnSkip 30000' 'tap btnSkip' 'wait-for Help 5000' 'tap Help' \
    'wait-for ColorSwatch 15000' 'wait 300' 'tap btnSave' 'wait 1500' 'tap btnFavorite' \
    'wait 8000' "screenshot $run/shot.png" 'quit' >"$run/script"
  ;;
brands)
  printf '%s\n' 'wait-for btnSkip 60000' 'tap btnSkip' 'wait-for Help 30000' \
    "screenshot $run/capture.png" 'tap Help' 'wait 100' 'tap btnHamburger' 'wait 400' \
    'tap btnBrands' 'wait 400' "screenshot $run/open.png" 'quit' >"$run/script"
  ;;
*) echo "remote-budgets: unknown mode $mode" >&2; exit 2 ;;
esac

start=$(date +%s.%N)
set +e
( ulimit -v $((LIMIT_MB * 1024)); exec /usr/bin/time -v "$bin/veluna" --headless --device "$profile" \
  --front-camera "$face" --back-camera "$face" --config-dir "$run/configs" --data-dir "$run/data" \
  --out "$run/out" --script "$run/script" ) >"$run/app.out" 2>"$run/time.err" &
app=$!
# The capture screen's first picture (brands) marks the time to reach it.
reached=""
while kill -0 $app 2>/dev/null; do
  if [ -z "$reached" ] && [ -f "$run/capture.png" ]; then reached=$(date +%s.%N); fi
  sleep 0.02
done
wait $app
code=$?
set -e
kb=$(sed -n 's/.*Maximum resident set size (kbytes): \([0-9]*\)/\1/p' "$run/time.err")
wall=$(sed -n 's/.*Elapsed (wall clock) time.*: \(.*\)/\1/p' "$run/time.err")
printf '%s %s: exit %s, peak %.1f MB, elapsed %s' "$mode" "$profile" "$code" "$(echo "${kb:-0} / 1024" | bc -l)" "$wall"
[ -n "$reached" ] && printf ', capture screen after %.2f s' "$(echo "$reached - $start" | bc -l)"
echo
[ "$code" = 0 ] || head -n 5 "$run/app.out" "$run/time.err" >&2
if [ -n "${SHOTS:-}" ]; then mkdir -p "$SHOTS"; cp "$run"/*.png "$run"/*.json "$SHOTS/" 2>/dev/null || true; fi
