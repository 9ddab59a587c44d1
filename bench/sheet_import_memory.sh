#!/bin/sh
# Peak memory of the server while it imports the largest spreadsheet it accepts: an .xlsx
# of just under 10 MB whose first sheet fills the whole import table (366 days x 366 value
# columns under the index row) and whose shared strings take up the rest of the file
# (about 9 MB of incompressible text the reader must parse). The server starts
# karstell-sheet for it; the figure is the server's own peak (VmHWM), the child's limit is
# 512 MB of address space. Target: under 100 MB.
# Usage: bench/sheet_import_memory.sh [RUNS]
set -e
cd "$(dirname "$0")/.."
RUNS="${1:-3}"
BUILD="${BUILD:-build}"
DIR="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$DIR"' EXIT

python3 - "$DIR" <<'PY'
import datetime, os, random, struct, sys, zipfile
root = sys.argv[1]
first = datetime.date(2024, 1, 1)
records = bytearray()
for i in range(366):
    d = first + datetime.timedelta(days=i)
    records += struct.pack("<253d", *([-999.0] * 249 + [0.0, d.day, d.month, d.year]))
os.makedirs(root + "/@_ANL1")
open(root + "/@_ANL1/DATA32.TGB", "wb").write(records)
open(root + "/karstellserver.ini", "w").write(
    "\r\n".join(["[TCP/IP]", "Port=0", "[Programm]", "Verzeichnis=%s/" % root, "[Multi]", "Anlage1=Anlage 1"]) + "\r\n")

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
def col(c):
    s = ""
    c += 1
    while c:
        c, r = divmod(c - 1, 26)
        s = chr(65 + r) + s
    return s
rows = ['<row r="1"><c r="A1" t="s"><v>0</v></c>' +
        "".join('<c r="%s1"><v>%d</v></c>' % (col(c), c) for c in range(1, 367)) + "</row>"]
for r in range(2, 368):
    serial = 45292 + r - 2  # 01.01.2024
    rows.append('<row r="%d"><c r="A%d" s="1"><v>%d</v></c>' % (r, r, serial) +
                "".join('<c r="%s%d"><v>%d.%02d</v></c>' % (col(c), r, r * c, c % 100) for c in range(1, 367)) +
                "</row>")
sheet = '<?xml version="1.0"?><worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>' % (MAIN, "".join(rows))
rng = random.Random(1)
alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
filler = "".join("<si><t>%s</t></si>" % "".join(rng.choice(alphabet) for _ in range(60)) for _ in range(200000))
sst = '<?xml version="1.0"?><sst xmlns="%s"><si><t>Datum</t></si>%s</sst>' % (MAIN, filler)
styles = ('<?xml version="1.0"?><styleSheet xmlns="%s"><cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="14"/>'
          '</cellXfs></styleSheet>' % MAIN)
wb = ('<?xml version="1.0"?><workbook xmlns="%s" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/'
      'relationships"><sheets><sheet name="Daten" sheetId="1" r:id="rId1"/></sheets></workbook>' % MAIN)
rels = ('<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
with zipfile.ZipFile(root + "/gross.xlsx", "w", zipfile.ZIP_DEFLATED) as z:
    for name, data in [("xl/workbook.xml", wb), ("xl/_rels/workbook.xml.rels", rels), ("xl/styles.xml", styles),
                       ("xl/worksheets/sheet1.xml", sheet), ("xl/sharedStrings.xml", sst)]:
        z.writestr(name, data)
print("gross.xlsx: %.1f MB file, sheet %.1f MB and shared strings %.1f MB unpacked" %
      (os.path.getsize(root + "/gross.xlsx") / 1e6, len(sheet) / 1e6, len(sst) / 1e6))
PY

"$BUILD/karstellserver" --headless --data-dir "$DIR" > "$DIR/out.txt" 2>&1 &
pid=$!
until grep -q "Karstell wartet" "$DIR/out.txt" 2>/dev/null; do
  if ! kill -0 "$pid" 2>/dev/null; then echo "server ended early:"; cat "$DIR/out.txt"; exit 1; fi
  sleep 0.05
done
kib() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$pid/status"; }
echo "server before the import: VmRSS $(kib VmRSS) KiB, VmHWM $(kib VmHWM) KiB"
i=0
while [ "$i" -lt "$RUNS" ]; do
  i=$((i + 1))
  start=$(date +%s%N)
  "$BUILD/karstell-admin" --data-dir "$DIR" import 1 "$DIR/gross.xlsx" --date-column --yes > "$DIR/admin.txt" 2>&1 ||
    true
  end=$(date +%s%N)
  echo "run $i: $(( (end - start) / 1000000 )) ms; $(grep -h 'Zeilen geschrieben' "$DIR/admin.txt" | tail -1)"
done
echo "server after $RUNS imports: VmRSS $(kib VmRSS) KiB, peak VmHWM $(kib VmHWM) KiB (target < 102400 KiB)"
kill "$pid"; wait "$pid" 2>/dev/null || true
