#!/bin/sh
# Load comparison: "karstell-client bench" (4 connections, DR requests against a diary of
# 366 days) against "redis-benchmark -c 4 -n N -d 2024 -t get" on a local redis-server, in
# alternating rounds on the same machine. Prints every round, the medians and the ratio.
#
# Needs: a build with karstellserver and karstell-client (BUILD_DIR, default build/),
# redis-server and redis-benchmark (Debian: apt-get install redis-server), perl.
#
#   bench/redis_compare.sh                # 3 rounds of 200000 requests each
#   ROUNDS=5 REQUESTS=100000 bench/redis_compare.sh
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
REQUESTS="${REQUESTS:-200000}"
ROUNDS="${ROUNDS:-3}"
CONNECTIONS=4
SERVER="$BUILD_DIR/karstellserver"
CLIENT="$BUILD_DIR/karstell-client"

for tool in "$SERVER" "$CLIENT"; do
  [ -x "$tool" ] || { echo "missing $tool (build first)" >&2; exit 2; }
done
for tool in redis-server redis-benchmark redis-cli perl; do
  command -v "$tool" >/dev/null 2>&1 || { echo "missing $tool" >&2; exit 2; }
done

work=$(mktemp -d)
server_pid=""
redis_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "$redis_pid" ] && kill "$redis_pid" 2>/dev/null && wait "$redis_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

free_port() {
  perl -MIO::Socket::INET -e 'my $s = IO::Socket::INET->new(Listen => 1, LocalAddr => "127.0.0.1", LocalPort => 0) or die; print $s->sockport, "\n";'
}

# A diary of plant 1 for the year 2024: values 1..249 filled, day/month/year in 251..253.
mkdir -p "$work/data/@_ANL1"
perl -e '
  use Time::Local;
  my $t = timegm(0, 0, 12, 1, 0, 2024);
  open(my $f, ">:raw", $ARGV[0]) or die;
  for my $i (0 .. 365) {
    my @d = gmtime($t + $i * 86400);
    my @v = map { $_ + $i / 1000.0 } (1 .. 249);
    print $f pack("d<253", @v, 0, $d[3], $d[4] + 1, $d[5] + 1900);
  }' "$work/data/@_ANL1/DATA32.TGB"

port=$(free_port)
printf '[TCP/IP]\r\nPort=%s\r\n[Programm]\r\nDatacheck=0\r\n' "$port" > "$work/data/karstellserver.ini"
"$SERVER" --headless --data-dir "$work/data" > "$work/server.log" 2>&1 &
server_pid=$!
i=0
until grep -q "Karstell wartet" "$work/server.log"; do
  i=$((i + 1)); [ $i -gt 100 ] && { echo "server did not start" >&2; cat "$work/server.log" >&2; exit 1; }
  sleep 0.1
done

redis_port=$(free_port)
redis-server --port "$redis_port" --bind 127.0.0.1 --save '' --appendonly no > "$work/redis.log" 2>&1 &
redis_pid=$!
i=0
until redis-cli -p "$redis_port" ping >/dev/null 2>&1; do
  i=$((i + 1)); [ $i -gt 100 ] && { echo "redis-server did not start" >&2; exit 1; }
  sleep 0.1
done

# redis-benchmark's GET asks for "key:__rand_int__", which does not exist unless set: the
# reference figure is then for 5-byte replies. For a second, like-for-like figure the key
# is given a 2024-byte value (the size of a day record) in an extra run after the rounds.
value=$(perl -e 'print "x" x 2024')

per_connection=$((REQUESTS / CONNECTIONS))
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "karstell: $CONNECTIONS connections x $per_connection DR requests; redis: -c $CONNECTIONS -n $REQUESTS -d 2024 -t get"
k_results=""
r_results=""
round=1
while [ $round -le "$ROUNDS" ]; do
  out=$("$CLIENT" --port "$port" bench --connections $CONNECTIONS --requests $per_connection --date 01.01.2024 --days 366)
  k_rps=$(echo "$out" | awk '/^requests\/s/ {print $2}')
  k_p50=$(echo "$out" | awk '/^latency p50/ {print $3}')
  k_p99=$(echo "$out" | awk '/^latency p99/ {print $3}')
  r_out=$(redis-benchmark -p "$redis_port" -c $CONNECTIONS -n "$REQUESTS" -d 2024 -t get -q 2>&1 | tr '\r' '\n' | grep "requests per second" | tail -1)
  r_rps=$(echo "$r_out" | awk '{print $2}')
  echo "round $round: karstell $k_rps req/s (p50 $k_p50 ms, p99 $k_p99 ms) | redis $r_out"
  k_results="$k_results $k_rps"
  r_results="$r_results $r_rps"
  round=$((round + 1))
done

redis-cli -p "$redis_port" set key:__rand_int__ "$value" >/dev/null
r_full=$(redis-benchmark -p "$redis_port" -c $CONNECTIONS -n "$REQUESTS" -d 2024 -t get -q 2>&1 | tr '\r' '\n' | grep "requests per second" | tail -1)
echo "redis with a 2024-byte value present: $r_full"

median() { echo "$@" | tr ' ' '\n' | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
k_med=$(median $k_results)
r_med=$(median $r_results)
echo "median: karstell $k_med req/s, redis $r_med req/s, ratio $(awk -v k="$k_med" -v r="$r_med" 'BEGIN {printf "%.2f", k / r}')"
