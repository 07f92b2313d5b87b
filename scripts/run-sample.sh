#!/usr/bin/env bash
# Sets up, builds and runs the program on the built-in sample law data directory: with its
# windows when a display is reachable, headless otherwise.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build"
/usr/bin/python3 "$root/scripts/make_sample_data.py" "$root/build/sample-data"
export QZ_DESK_DATA="$root/build/sample-data"
export QZ_APP_ROOT="${QZ_APP_ROOT:-$root/build/app-root}"
# The windowed program when a display answers, the local API alone otherwise.
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  unset QZ_HEADLESS
  echo "windowed on display $DISPLAY"
else
  export QZ_HEADLESS=1
  echo "no display: headless"
fi
echo "pages: http://127.0.0.1:${QZ_PORT:-3031}/ui/"
exec "$root/build/desktop/src/app/zumbrix5-desk"
