#!/usr/bin/env bash
# Throughput of the local API under 18 keep-alive clients (wrk) against the headless program on
# the generated sample (or the law data directory in QZ_BENCH_DATA, such as a larger generated
# engine, as build/desktop/bench/search-data from the target search_bench_data), then the
# in-process benchmarks of the law-data and search routes.
# scripts/bench-local-api.sh [seconds per run]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-5}"
build="$root/build"
bash "$root/scripts/build.sh" "$build" -DQZ_BUILD_BENCHMARKS=ON
data="${QZ_BENCH_DATA:-}"
if [ -z "$data" ]; then
  data="$build/bench-sample-data"
  /usr/bin/python3 "$root/scripts/make_sample_data.py" "$data"
fi

app_root="$(mktemp -d)"
out="$app_root/stdout"
QZ_HEADLESS=1 QZ_PORT=0 QZ_DESK_DATA="$data" QZ_APP_ROOT="$app_root" "$build/desktop/src/app/zumbrix5-desk" >"$out" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; rm -rf "$app_root"' EXIT
for _ in $(seq 100); do
  grep -q '^serving ' "$out" 2>/dev/null && break
  sleep 0.1
done
base="$(sed -n 's/^serving \(http:\/\/127.0.0.1:[0-9]*\)\/$/\1/p' "$out")"
[ -n "$base" ] || { echo "the server did not start" >&2; exit 1; }

run() {
  local label="$1"; shift
  echo "== $label"
  wrk --latency -t 3 -c 18 -d "${seconds}s" "$@" | grep -E 'Requests/sec|50%|99%|Non-2xx'
}
# One client: the latency of a request alone, to set against the same search in process.
run_one() {
  local label="$1"; shift
  echo "== $label"
  wrk --latency -t 1 -c 1 -d "${seconds}s" "$@" | grep -E 'Requests/sec|50%|99%|Non-2xx'
}

law=$(/usr/bin/python3 -c 'import urllib.parse; print(urllib.parse.quote("Уголовный кодекс"))')
question=$(/usr/bin/python3 -c 'import urllib.parse; print(urllib.parse.quote("украл машину у прохожего и убегал от полиции"))')
run "guard refusal (403, no handler)" -H "Host: elsewhere" "$base/ui/codes"
run_one "guard refusal, one client: the frame's round trip" -H "Host: elsewhere" "$base/ui/codes"
run "cached penalty data: /ui/codes" "$base/ui/codes"
run "dossier list" "$base/ui/dossier/list?law=$law"
run "stored file: /ui/laws" "$base/ui/laws"
if [ -d "$data/engines" ]; then
  curl -s "$base/ui/search?q=$question" >/dev/null  # loads the engine first
  run "search end to end: /ui/search" "$base/ui/search?q=$question"
  run_one "search end to end, one client: /ui/search" "$base/ui/search?q=$question"
fi

"$build/desktop/bench/bench_local_api" --benchmark_min_time=0.3
if [ -d "$data/engines" ]; then
  QZ_BENCH_DATA="$data" "$build/desktop/bench/bench_search_route" --benchmark_min_time=0.3 \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
fi
