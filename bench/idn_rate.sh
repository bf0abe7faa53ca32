#!/usr/bin/env bash
# *IDN? requests per second, as `lxi benchmark -r` (lxi-tools, raw TCP) measures them,
# against veltra-sim and against the bare identity server of bench/ (idn_echo_server),
# in alternation: ROUNDS rounds of COUNT requests to each, medians compared. Prints the
# table row and appends it to $BENCH_TABLE when set.
# Usage: bench/idn_rate.sh BUILD_DIR [ROUNDS] [COUNT]
set -euo pipefail
out=$1
rounds=${2:-15}
count=${3:-5000}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Starts a server that prints "listening on 127.0.0.1:PORT" first and sets the variable
# named first to its port. Not run in a subshell: its process is stopped on exit.
start_server() {
  local variable=$1 name=$2
  shift 2
  "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pids+=($!)
  for _ in $(seq 300); do
    if grep -q '^listening on ' "$work/$name.out"; then
      printf -v "$variable" '%s' "$(sed -n '1s/.*://p' "$work/$name.out")"
      return 0
    fi
    sleep 0.1
  done
  echo "idn_rate: $name did not start: $(cat "$work/$name.err")" >&2
  return 1
}

printf '[Simulator]\nNoise = 0\n' >"$work/sim.ini"
start_server sim_port veltra-sim "$out/stage/veltra-sim" --listen 127.0.0.1:0 \
  --config "$work/sim.ini" --state "$work/state.ini"
start_server echo_port idn_echo_server "$out/bench/idn_echo_server" 0

rate() {
  lxi benchmark -a 127.0.0.1 -p "$1" -r -c "$count" | grep -o 'Result: [0-9.]*' | awk '{print $2}'
}
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

sim_rates=()
echo_rates=()
for _ in $(seq "$rounds"); do
  sim_rates+=("$(rate "$sim_port")")
  echo_rates+=("$(rate "$echo_port")")
done
sim_median=$(printf '%s\n' "${sim_rates[@]}" | median)
echo_median=$(printf '%s\n' "${echo_rates[@]}" | median)
row=$(awk -v s="$sim_median" -v e="$echo_median" -v r="$rounds" -v c="$count" 'BEGIN {
  ratio = s / e
  printf "| *IDN? requests per second against veltra-sim vs a bare Asio server answering every line with a fixed identity (lxi benchmark -r, %d alternate runs of %d requests, medians) | %.0f/s | %.0f/s | %.2f | at least 0.85 | %s |\n", r, c, s, e, ratio, (ratio >= 0.85 ? "met" : "NOT met")
}')
echo "$row"
if [[ -n "${BENCH_TABLE:-}" ]]; then echo "$row" >>"$BENCH_TABLE"; fi
if [[ -n "${BENCH_NOTES:-}" ]]; then
  echo "- *IDN? rates, veltra-sim: ${sim_rates[*]}; the bare server: ${echo_rates[*]} (requests per second, in the order measured)." >>"$BENCH_NOTES"
fi
