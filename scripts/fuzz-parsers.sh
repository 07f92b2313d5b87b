#!/usr/bin/env bash
# Builds the fuzzers of the readers and of the HTTP framing with clang and runs each in turn:
# scripts/fuzz-parsers.sh [seconds] (default 60 seconds each). Each starts from its seeds in
# desktop/fuzz/seeds/<target>; what it finds lands in build-fuzz/ (corpora in <name>_corpus).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
dir="$root/build-fuzz"
targets=(json_text_fuzz tokenizer_fuzz search_files_fuzz update_readers_fuzz query_guard_fuzz outside_answers_fuzz
  listener_framing_fuzz)

cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DQZ_BUILD_FUZZERS=ON -DQZ_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$dir" --target "${targets[@]}" --parallel 4

export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cd "$dir"
for target in "${targets[@]}"; do
  corpus="$dir/${target%_fuzz}_corpus"
  mkdir -p "$corpus"
  "$dir/desktop/fuzz/$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 "$corpus" \
    "$root/desktop/fuzz/seeds/$target"
done
