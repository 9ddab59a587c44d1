#!/bin/sh
# Load comparison: "karstell-client bench" against "redis-benchmark -t get" on a local
# redis-server whose key holds a value of the reply's size, in alternating rounds on the
# same machine. Three pairs:
#
#   dr4  "DR" (2024-byte day record), 4 connections   vs  GET of 2024 bytes, 4 clients
#   dr1  "DR", 1 connection                            vs  GET of 2024 bytes, 1 client
#   rx4  "RX" of February 2024 (29 days, 58696 bytes)  vs  GET of 58696 bytes, 4 clients
#
# The diary is plant 1's for 2024 (366 days); the day reads cycle over all its days.
# Prints every round (requests/s, p50 and p99 latency), the medians and the ratios.
#
# Where the scheduler puts server and client matters much on a machine with few cores (a
# request that wakes the other core costs far more than one that stays on it). PIN fixes
# it for both systems alike: PIN=same runs servers and clients on core 0, PIN=split the
# servers on core 0 and the clients on core 1 (taskset); unset, the scheduler decides.
#
# Needs: a build with karstellserver and karstell-client (BUILD_DIR, default build/),
# redis-server and redis-benchmark (Debian: apt-get install redis-server), perl.
#
#   bench/redis_compare.sh                      # 3 rounds of every pair, 200000 requests each
#   ROUNDS=5 REQUESTS=100000 PAIRS="dr4 rx4" PIN=same bench/redis_compare.sh
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
REQUESTS="${REQUESTS:-200000}"
ROUNDS="${ROUNDS:-3}"
PAIRS="${PAIRS:-dr4 dr1 rx4}"
PIN="${PIN:-}"
SERVER="$BUILD_DIR/karstellserver"
CLIENT="$BUILD_DIR/karstell-client"

for tool in "$SERVER" "$CLIENT"; do
  [ -x "$tool" ] || { echo "missing $tool (build first)" >&2; exit 2; }
done
for tool in redis-server redis-benchmark redis-cli perl; do
  command -v "$tool" >/dev/null 2>&1 || { echo "missing $tool" >&2; exit 2; }
done
case "$PIN" in
  "") server_cpu=""; client_cpu="" ;;
  same) server_cpu="taskset -c 0"; client_cpu="taskset -c 0" ;;
  split) server_cpu="taskset -c 0"; client_cpu="taskset -c 1" ;;
  *) echo "PIN is same, split or unset" >&2; exit 2 ;;
esac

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
$server_cpu "$SERVER" --headless --data-dir "$work/data" > "$work/server.log" 2>&1 &
server_pid=$!
i=0
until grep -q "Karstell wartet" "$work/server.log"; do
  i=$((i + 1)); [ $i -gt 100 ] && { echo "server did not start" >&2; cat "$work/server.log" >&2; exit 1; }
  sleep 0.1
done

redis_port=$(free_port)
$server_cpu redis-server --port "$redis_port" --bind 127.0.0.1 --save '' --appendonly no > "$work/redis.log" 2>&1 &
redis_pid=$!
i=0
until redis-cli -p "$redis_port" ping >/dev/null 2>&1; do
  i=$((i + 1)); [ $i -gt 100 ] && { echo "redis-server did not start" >&2; exit 1; }
  sleep 0.1
done

# The parameters of a pair: connections, karstell bench arguments, redis value size.
pair_connections() { case "$1" in dr1) echo 1 ;; *) echo 4 ;; esac; }
pair_bench_args() {
  case "$1" in
    rx4) echo "--command RX --date 01.02.2024 --days 1" ;;
    *) echo "--command DR --date 01.01.2024 --days 366" ;;
  esac
}
pair_size() { case "$1" in rx4) echo 58696 ;; *) echo 2024 ;; esac; }

karstell_round() {
  c=$(pair_connections "$1")
  # The month reads are slower: a tenth of the requests keeps the rounds short.
  n=$REQUESTS
  [ "$1" = rx4 ] && n=$((REQUESTS / 10))
  # shellcheck disable=SC2046
  out=$($client_cpu "$CLIENT" --port "$port" --timeout 30000 bench --connections "$c" --requests $((n / c)) $(pair_bench_args "$1"))
  echo "$out" | grep -q '^failed replies   0$' || { echo "karstell: failed replies" >&2; echo "$out" >&2; exit 1; }
  echo "$(echo "$out" | awk '/^requests\/s/ {print $2}') $(echo "$out" | awk '/^latency p50/ {print $3}') $(echo "$out" | awk '/^latency p99/ {print $3}')"
}

redis_round() {
  c=$(pair_connections "$1")
  n=$REQUESTS
  [ "$1" = rx4 ] && n=$((REQUESTS / 10))
  perl -e "print 'x' x $(pair_size "$1")" | redis-cli -p "$redis_port" -x set key:__rand_int__ >/dev/null
  out=$($client_cpu redis-benchmark -p "$redis_port" -c "$c" -n "$n" -d "$(pair_size "$1")" -t get 2>&1 | tr '\r' '\n')
  rps=$(echo "$out" | awk '/throughput summary:/ {print $3}')
  p50=$(echo "$out" | awk '/latency summary/ {f=1; next} f && $1 ~ /^[0-9.]+$/ {print $3; exit}')
  p99=$(echo "$out" | awk '/latency summary/ {f=1; next} f && $1 ~ /^[0-9.]+$/ {print $5; exit}')
  echo "$rps $p50 $p99"
}

median() { echo "$@" | tr ' ' '\n' | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), placement: ${PIN:-scheduler}"
echo "requests per round: $REQUESTS (rx4: $((REQUESTS / 10))); latencies in ms"
summary=""
for pair in $PAIRS; do
  k_all=""
  r_all=""
  round=1
  while [ $round -le "$ROUNDS" ]; do
    k=$(karstell_round "$pair")
    r=$(redis_round "$pair")
    echo "$pair round $round: karstell $(echo "$k" | awk '{printf "%s req/s (p50 %s, p99 %s)", $1, $2, $3}') | redis $(echo "$r" | awk '{printf "%s req/s (p50 %s, p99 %s)", $1, $2, $3}')"
    k_all="$k_all $(echo "$k" | cut -d' ' -f1)"
    r_all="$r_all $(echo "$r" | cut -d' ' -f1)"
    round=$((round + 1))
  done
  k_med=$(median $k_all)
  r_med=$(median $r_all)
  line="$pair median: karstell $k_med req/s, redis $r_med req/s, ratio $(awk -v k="$k_med" -v r="$r_med" 'BEGIN {printf "%.2f", k / r}')"
  echo "$line"
  summary="$summary$line
"
done
printf '%s' "$summary"
echo "load average afterwards $(cut -d' ' -f1-3 /proc/loadavg)"
