#!/usr/bin/env bash
# Compiles the platform layer's Windows files with the MinGW-w64 cross compiler:
# scripts/check-windows-platform.sh [build dir]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$root/build-windows-platform}"
cmake -S "$root/desktop/src/platform/windows" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" >/dev/null
cmake --build "$dir"
