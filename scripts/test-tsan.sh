#!/usr/bin/env bash
# Builds the ThreadSanitizer build and runs the threaded tests in it: the voice, hotkey, listener
# and host-channel test programs. scripts/test-tsan.sh [parallel jobs]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
jobs="${1:-$(nproc)}"
programs=(voice_test server_voice_routes_test keys_test x11_key_state_test x11_poller_test server_frame_test
          server_descriptor_shortage_test gtk_host_test)
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DQZ_TSAN=ON -DQZ_BUILD_BENCHMARKS=OFF -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build "$root/build-tsan" --parallel "$(nproc)" --target "${programs[@]}" zumbrix5-desk zumbrix5-desk-test
labels="$(IFS='|'; echo "${programs[*]}")"
TSAN_OPTIONS="halt_on_error=1 suppressions=$root/scripts/tsan.supp" \
  ctest --test-dir "$root/build-tsan" --parallel "$jobs" --output-on-failure --no-tests=error -L "^($labels)\$"
