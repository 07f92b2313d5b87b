#!/usr/bin/env bash
# Builds the known-word set fuzzer with clang and runs it: scripts/fuzz-known-set.sh [seconds] [jobs]
# (default 180 seconds, one job), from its seeds in desktop/fuzz/seeds/known_set_fuzz. Crashes land
# in build-fuzz/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-180}"
jobs="${2:-1}"
dir="$root/build-fuzz"

cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DQZ_BUILD_FUZZERS=ON -DQZ_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$dir" --target known_set_fuzz --parallel 4

corpus="$dir/known_set_corpus"
mkdir -p "$corpus"

cd "$dir"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
parallel=()
# Several jobs share the corpus folder; each writes its log to build-fuzz/fuzz-<n>.log.
if [ "$jobs" -gt 1 ]; then parallel=(-jobs="$jobs" -workers="$jobs"); fi
"$dir/desktop/fuzz/known_set_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
  "${parallel[@]}" "$corpus" "$root/desktop/fuzz/seeds/known_set_fuzz"
