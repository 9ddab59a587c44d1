#!/bin/sh
# Soak of the read path: 4 workstations send day reads ("DR") and month reads ("RX", one in
# twenty) until TOTAL requests have been answered; the resident memory of the server (VmRSS)
# is printed before, after every step and at the end. Before each step after the first,
# plant 2's diary is replaced by rename and plant 3's deleted and created again, so the kept
# read handles are opened afresh over and over; the steps read the plants in turn. The
# server's open descriptors are listed at the end.
#
# Needs a build with karstellserver and karstell-client (BUILD_DIR, default build/), perl.
#
#   bench/read_soak.sh                      # 10 million requests in 20 steps
#   TOTAL=1000000 STEPS=10 bench/read_soak.sh
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
TOTAL="${TOTAL:-10000000}"
STEPS="${STEPS:-20}"
CONNECTIONS=4
SERVER="$BUILD_DIR/karstellserver"
CLIENT="$BUILD_DIR/karstell-client"

for tool in "$SERVER" "$CLIENT"; do
  [ -x "$tool" ] || { echo "missing $tool (build first)" >&2; exit 2; }
done
command -v perl >/dev/null 2>&1 || { echo "missing perl" >&2; exit 2; }

work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# write_diary FILE: plant diary for the year 2024 (366 days, values filled).
write_diary() {
  perl -e '
    use Time::Local;
    my $t = timegm(0, 0, 12, 1, 0, 2024);
    open(my $f, ">:raw", $ARGV[0]) or die;
    for my $i (0 .. 365) {
      my @d = gmtime($t + $i * 86400);
      my @v = map { $_ + $i / 1000.0 } (1 .. 249);
      print $f pack("d<253", @v, 0, $d[3], $d[4] + 1, $d[5] + 1900);
    }' "$1"
}
for n in 1 2 3; do
  mkdir -p "$work/data/@_ANL$n"
  write_diary "$work/data/@_ANL$n/DATA32.TGB"
done

port=$(perl -MIO::Socket::INET -e 'my $s = IO::Socket::INET->new(Listen => 1, LocalAddr => "127.0.0.1", LocalPort => 0) or die; print $s->sockport, "\n";')
printf '[TCP/IP]\r\nPort=%s\r\n[Programm]\r\nDatacheck=0\r\n' "$port" > "$work/data/karstellserver.ini"
"$SERVER" --headless --data-dir "$work/data" > "$work/server.log" 2>&1 &
server_pid=$!
i=0
until grep -q "Karstell wartet" "$work/server.log"; do
  i=$((i + 1)); [ $i -gt 100 ] && { echo "server did not start" >&2; cat "$work/server.log" >&2; exit 1; }
  sleep 0.1
done

rss() { awk '/^VmRSS/ {print $2 " " $3}' "/proc/$server_pid/status"; }
bench() {
  out=$("$CLIENT" --port "$port" --timeout 30000 bench --connections $CONNECTIONS "$@")
  echo "$out" | grep -q '^failed replies   0$' || { echo "failed replies:" >&2; echo "$out" >&2; exit 1; }
  echo "$out" | awk '/^requests\/s/ {print $2}'
}

# A short warm-up, so that "before" is the size of a server that has served.
bench --requests 1000 --plant @_ANL1 --date 01.01.2024 --days 366 >/dev/null
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "RSS before: $(rss)"
per_step=$((TOTAL / STEPS))
month_reads=$((per_step / 20))
day_reads=$((per_step - month_reads))
done_requests=0
step=1
while [ $step -le "$STEPS" ]; do
  plant="@_ANL$(( (step - 1) % 3 + 1 ))"
  # Replacements another program would make: by rename, and delete plus create.
  if [ $step -gt 1 ]; then
    write_diary "$work/data/@_ANL2/DATA32.neu"
    mv "$work/data/@_ANL2/DATA32.neu" "$work/data/@_ANL2/DATA32.TGB"
    rm "$work/data/@_ANL3/DATA32.TGB"
    write_diary "$work/data/@_ANL3/DATA32.TGB"
  fi
  dr=$(bench --requests $((day_reads / CONNECTIONS)) --plant "$plant" --date 01.01.2024 --days 366)
  rx=$(bench --requests $((month_reads / CONNECTIONS)) --command RX --plant "$plant" --date 01.02.2024 --days 1)
  done_requests=$((done_requests + day_reads / CONNECTIONS * CONNECTIONS + month_reads / CONNECTIONS * CONNECTIONS))
  echo "step $step: $done_requests requests, DR $dr req/s, RX $rx req/s, RSS $(rss)"
  step=$((step + 1))
done
echo "RSS after: $(rss)"
echo "descriptors of the server: $(ls "/proc/$server_pid/fd" | wc -l), diaries among them:"
for fd in "/proc/$server_pid/fd"/*; do
  target=$(readlink "$fd" || true)
  case "$target" in *DATA32*) echo "  $target" ;; esac
done
