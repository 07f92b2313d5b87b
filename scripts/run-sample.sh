#!/usr/bin/env bash
# Sets up, builds and runs the program on the built-in sample law data directory.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build"
/usr/bin/python3 "$root/scripts/make_sample_data.py" "$root/build/sample-data"
export QZ_DESK_DATA="$root/build/sample-data"
export QZ_APP_ROOT="${QZ_APP_ROOT:-$root/build/app-root}"
export QZ_HEADLESS=1
echo "pages: http://127.0.0.1:${QZ_PORT:-3031}/ui/"
exec "$root/build/desktop/src/main/zumbrix5-desk"
