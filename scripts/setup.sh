#!/usr/bin/env bash
# Installs everything the build and the tests need. Safe to run again.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$root/.deps"
mkdir -p "$deps"

packages=(
  build-essential cmake pkg-config ninja-build
  nlohmann-json3-dev libsimdjson-dev libboost-dev libcurl4-openssl-dev libssl-dev libsodium-dev libarchive-dev
  libicu-dev libonig-dev libgtest-dev libgmock-dev libbenchmark-dev
  clang libfuzzer-14-dev libclang-rt-14-dev g++-mingw-w64-x86-64-posix
  python3 python3-onnx python3-numpy sentencepiece
  wrk curl ca-certificates
  chromium fonts-dejavu-core
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev libx11-dev libxext-dev libxi-dev libxtst-dev libxrandr-dev
  xvfb xauth openbox xcompmgr x11-utils x11-apps x11-xkb-utils xkb-data xdotool imagemagick trayer dbus dbus-x11 xdg-utils
  minisign openssl debian-archive-keyring
  zlib1g-dev
  portaudio19-dev libasound2-dev pulseaudio pulseaudio-utils libasound2-plugins espeak-ng sox
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node.js with npm comes with the machine; Debian's own npm conflicts with it.
if ! command -v npm >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nodejs npm
fi

# ONNX Runtime shared library from the npm package (its install script needs hosts we cannot reach).
ort_version=1.30.0
ort_lib="$deps/onnxruntime/lib/libonnxruntime.so.1"
if [ ! -f "$ort_lib" ]; then
  rm -rf "$deps/npm-ort"
  mkdir -p "$deps/npm-ort" "$deps/onnxruntime/lib"
  (cd "$deps/npm-ort" && npm init -y >/dev/null && npm install --ignore-scripts --no-audit --no-fund "onnxruntime-node@$ort_version" >/dev/null)
  cp "$deps/npm-ort/node_modules/onnxruntime-node/bin/napi-v6/linux/x64/libonnxruntime.so.1" "$ort_lib"
  ln -sf libonnxruntime.so.1 "$deps/onnxruntime/lib/libonnxruntime.so"
fi

# ONNX Runtime C API headers: Debian's development package of the next release, unpacked privately.
# The release file must carry a signature of the Debian archive keyring, and apt checks the package
# against the digest in the signed lists.
ort_header="$deps/onnxruntime/include/onnxruntime_c_api.h"
if [ ! -f "$ort_header" ]; then
  apt_dir="$deps/apt-trixie"
  mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  mirror=${mirror:-http://deb.debian.org/debian}
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/etc/preferences.d" "$apt_dir/etc/sources.list.d"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main" > "$apt_dir/etc/sources.list"
  : > "$apt_dir/status"
  apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/etc/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/etc/sources.list.d"
            -o "Dir::Etc::Preferences=$apt_dir/etc/preferences" -o "Dir::Etc::PreferencesParts=$apt_dir/etc/preferences.d"
            -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::State::status=$apt_dir/status"
            -o "Dir::Cache=$apt_dir/cache" -o "APT::Architecture=amd64" -o "Debug::NoLocking=1")
  apt-get "${apt_opts[@]}" update -qq --error-on=any
  (cd "$apt_dir" && apt-get "${apt_opts[@]}" download libonnxruntime-dev)
  rm -rf "$apt_dir/unpacked"
  dpkg -x "$apt_dir"/libonnxruntime-dev_*.deb "$apt_dir/unpacked"
  mkdir -p "$deps/onnxruntime/include"
  src=$(dirname "$(find "$apt_dir/unpacked" -name onnxruntime_c_api.h | head -1)")
  cp "$src"/*.h "$deps/onnxruntime/include/"
fi

# Test tools from the npm registry: the browser driver and the reference tokenizer.
if [ ! -d "$root/node_modules/playwright-core" ] || [ "$root/package-lock.json" -nt "$root/node_modules/.package-lock.json" ]; then
  (cd "$root" && npm ci --ignore-scripts --no-audit --no-fund >/dev/null)
fi

echo "setup: done"
