#!/usr/bin/env bash
# Sets up, builds and runs every test: a normal build, then an AddressSanitizer and
# UndefinedBehaviorSanitizer build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
jobs="$(nproc)"

bash "$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure --no-tests=error --parallel "$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp"
# The sanitized build compiles each library's and test program's files together: the normal
# build above has already compiled every file on its own.
bash "$root/scripts/build.sh" "$root/build-asan" -DQZ_SANITIZE=ON -DQZ_BUILD_BENCHMARKS=OFF -DCMAKE_UNITY_BUILD=ON
ctest --test-dir "$root/build-asan" --output-on-failure --no-tests=error --parallel "$jobs"
