#!/bin/sh
# Online load: how long workstations wait for day records while online acquisition works.
#
# 15 plants, each with a diary of 2024 and the demo definitions (6 online values, formulas);
# the server polls its 15 online directories every second. A feeder drops one value file
# per second into every online directory (the bridge's fastest pace) while 4 workstations
# read day records ("DR") in a loop as fast as the server answers. The same DR run is made
# without and with the feeder; the latency percentiles of both and the number of value
# files taken in meanwhile are printed.
#
# Needs a build with karstellserver, karstell-client and the templates (BUILD_DIR, default
# build/), python3.
#
#   bench/online_load.sh                    # 20 s per run, 2 rounds
#   DURATION=30 ROUNDS=3 BUILD_DIR=build-x bench/online_load.sh
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
DURATION="${DURATION:-20}"
ROUNDS="${ROUNDS:-2}"
PLANTS=15
CONNECTIONS=4
SERVER="$BUILD_DIR/karstellserver"
CLIENT="$BUILD_DIR/karstell-client"
XNAM="$BUILD_DIR/templates/XNAM32.TGB"
LIMITS="$BUILD_DIR/templates/LIMITS.INI"

for f in "$SERVER" "$CLIENT" "$XNAM" "$LIMITS"; do
  [ -e "$f" ] || { echo "missing $f (build karstellserver, karstell-client and karstell_templates first)" >&2; exit 2; }
done
command -v python3 >/dev/null 2>&1 || { echo "missing python3" >&2; exit 2; }

work=$(mktemp -d)
server_pid=""
feeder_pid=""
cleanup() {
  [ -n "$feeder_pid" ] && kill "$feeder_pid" 2>/dev/null && wait "$feeder_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 - "$work/data" "$PLANTS" "$port" <<'PY'
import datetime, os, struct, sys
root, plants, port = sys.argv[1], int(sys.argv[2]), sys.argv[3]
first = datetime.date(2024, 1, 1)
records = bytearray()
for i in range(366):
    d = first + datetime.timedelta(days=i)
    values = [float(v + i % 7) for v in range(1, 250)] + [0.0, d.day, d.month, d.year]
    records += struct.pack("<253d", *values)
ini = ["[TCP/IP]", "Port=" + port, "[Programm]", "Verzeichnis=%s/" % root, "Datacheck=0",
       "[Online]", "ClientAnz=%d" % plants, "Intervall=1", "[Multi]"]
for n in range(1, plants + 1):
    os.makedirs("%s/@_ANL%d/ONLINE" % (root, n))
    with open("%s/@_ANL%d/DATA32.TGB" % (root, n), "wb") as f:
        f.write(records)
    ini.append("Anlage%d=Anlage %d" % (n, n))
with open(root + "/karstellserver.ini", "w") as f:
    f.write("\r\n".join(ini) + "\r\n")
PY
n=1
while [ $n -le $PLANTS ]; do
  cp "$XNAM" "$work/data/@_ANL$n/XNAM32.TGB"
  cp "$LIMITS" "$work/data/@_ANL$n/LIMITS.INI"
  n=$((n + 1))
done

"$SERVER" --headless --data-dir "$work/data" > "$work/server.log" 2>&1 &
server_pid=$!
i=0
until grep -q "Karstell wartet" "$work/server.log"; do
  i=$((i + 1)); [ $i -gt 300 ] && { echo "server did not start" >&2; tail "$work/server.log" >&2; exit 1; }
  sleep 0.1
done

# The feeder: every second one file per online directory, written under another name and
# renamed (as the bridge does), days of 2024 in turn. Counts what it wrote.
cat > "$work/feeder.py" <<'PY'
import datetime, os, sys, time
root, plants, counter = sys.argv[1], int(sys.argv[2]), sys.argv[3]
first = datetime.date(2024, 1, 1)
written = 0
tick = 0
start = time.monotonic()
while True:
    day = first + datetime.timedelta(days=tick % 366)
    name = day.strftime("%Y%m%d") + ".TGO"
    body = "".join("%d\r\n%d,%d\r\n" % (index, tick % 1000, index) for index in (2, 3, 4, 7, 14, 25))
    for n in range(1, plants + 1):
        d = "%s/@_ANL%d/ONLINE" % (root, n)
        with open(d + "/" + name + ".part", "w", newline="") as f:
            f.write(body)
        os.rename(d + "/" + name + ".part", d + "/" + name)
        written += 1
    with open(counter, "w") as f:
        f.write(str(written))
    tick += 1
    time.sleep(max(0.0, start + tick - time.monotonic()))
PY

dr_run() {
  "$CLIENT" --port "$port" bench --connections $CONNECTIONS --requests "$1" --date 01.01.2024 --days 366
}
field() { echo "$1" | awk -v k="$2" '$0 ~ "^" k {print $(NF-1)}'; }
pending() { find "$work/data" -path '*/ONLINE/*.TGO' | wc -l; }

# Calibration: requests per connection for about DURATION seconds without load.
calib=$(dr_run 5000)
rps=$(echo "$calib" | awk '/^requests\/s/ {print $2}')
per_connection=$(awk -v r="$rps" -v d="$DURATION" -v c=$CONNECTIONS 'BEGIN {printf "%d", r * d / c}')
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$PLANTS online directories, poll 1 s; $CONNECTIONS workstations x $per_connection DR requests per run (~${DURATION} s)"

round=1
while [ $round -le "$ROUNDS" ]; do
  quiet=$(dr_run "$per_connection")
  echo "round $round without online load: p50 $(field "$quiet" 'latency p50') ms, p99 $(field "$quiet" 'latency p99') ms, max $(field "$quiet" 'latency max') ms, $(echo "$quiet" | awk '/^requests\/s/ {print $2}') req/s"

  before_lines=$(grep -c "wieder initialisiert" "$work/server.log" || true)
  python3 "$work/feeder.py" "$work/data" "$PLANTS" "$work/written" &
  feeder_pid=$!
  sleep 2
  loaded=$(dr_run "$per_connection")
  kill "$feeder_pid" 2>/dev/null && wait "$feeder_pid" 2>/dev/null || true
  feeder_pid=""
  sleep 2
  written=$(cat "$work/written")
  left=$(pending)
  taken=$(( $(grep -c "wieder initialisiert" "$work/server.log" || true) - before_lines ))
  echo "round $round with online load:    p50 $(field "$loaded" 'latency p50') ms, p99 $(field "$loaded" 'latency p99') ms, max $(field "$loaded" 'latency max') ms, $(echo "$loaded" | awk '/^requests\/s/ {print $2}') req/s"
  echo "        value files: $written written, $taken taken in, $left still waiting"
  find "$work/data" -path '*/ONLINE/*.TGO' -delete
  round=$((round + 1))
done
if grep -q "Timerkonflikt\|Automatische Datenerfassung wird gestoppt\|unzulässiges Datum" "$work/server.log"; then
  echo "unexpected acquisition messages:" >&2
  grep "Timerkonflikt\|Automatische Datenerfassung wird gestoppt\|unzulässiges Datum" "$work/server.log" | head >&2
  exit 1
fi
