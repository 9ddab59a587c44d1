#!/bin/sh
# Start-up time of the server with PLANTS plants of YEARS years of diary each (default 20 x
# 10 years, about 150 MB): the whole process from its start to "Karstell wartet ...",
# with the plant list load, completion, archives and the full diary check (Datacheck=1).
# Usage: bench/startup.sh [PLANTS] [YEARS] [RUNS]
set -e
cd "$(dirname "$0")/.."
PLANTS="${1:-20}"
YEARS="${2:-10}"
RUNS="${3:-5}"
SERVER="${SERVER:-build/karstellserver}"
DIR="$(mktemp -d)"
trap 'rm -rf "$DIR"' EXIT

python3 - "$DIR" "$PLANTS" "$YEARS" <<'PY'
import datetime, os, struct, sys
root, plants, years = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
today = datetime.date.today()
first = datetime.date(today.year - years + 1, 1, 1)
days = (today - first).days + 1
records = bytearray()
for i in range(days):
    d = first + datetime.timedelta(days=i)
    values = [float(i % 97 + v) for v in range(1, 250)] + [0.0, d.day, d.month, d.year]
    records += struct.pack("<253d", *values)
ini = ["[TCP/IP]", "Port=0", "[Programm]", "Verzeichnis=%s/" % root, "Datacheck=1", "[Multi]"]
for n in range(1, plants + 1):
    os.makedirs("%s/@_ANL%d" % (root, n))
    with open("%s/@_ANL%d/DATA32.TGB" % (root, n), "wb") as f:
        f.write(records)
    ini.append("Anlage%d=Anlage %d" % (n, n))
with open(root + "/karstellserver.ini", "w") as f:
    f.write("\r\n".join(ini) + "\r\n")
print("%d plants x %d records = %.0f MB" % (plants, days, plants * len(records) / 1e6))
PY

i=0
while [ "$i" -lt "$RUNS" ]; do
  i=$((i + 1))
  start=$(date +%s%N)
  "$SERVER" --headless --data-dir "$DIR" > "$DIR/out.txt" 2>&1 &
  pid=$!
  until grep -q "Karstell wartet" "$DIR/out.txt" 2>/dev/null; do
    if ! kill -0 "$pid" 2>/dev/null; then echo "server ended early:"; cat "$DIR/out.txt"; exit 1; fi
    sleep 0.005
  done
  end=$(date +%s%N)
  kill "$pid"; wait "$pid" || true
  echo "run $i: $(( (end - start) / 1000000 )) ms to \"Karstell wartet ...\""
done
grep -c "Datensätze überprüft" "$DIR/out.txt" | sed 's/^/diaries checked in the last run: /'
