#!/usr/bin/env bash
# Screenshots of the three windows of the built program on the sample data, under a private
# Xvfb with openbox: as placed at start (main only; bubble and memo parked), and with the
# bubble and the memo window moved into view. With `composited`, a compositing manager runs too
# (the windows' shadows, the bubble's see-through corners).
#   bash scripts/window-shots.sh [build dir] [composited]
#     → <build dir>/window-shots[-composited]/{start,all}.png
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
program="$build/desktop/src/app/zumbrix5-desk"
composited="${2:-}"
out="$build/window-shots${composited:+-composited}"
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out" "$work/home" "$work/root"
/usr/bin/python3 "$root/scripts/make_sample_data.py" "$work/data" >/dev/null

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1920x1080x24 -nolisten tcp -noreset 2>/dev/null &
pids+=($!)
read -r -t 10 number <&"$fd"
export DISPLAY=":$number" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/home" \
  DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
if [[ -n "$composited" ]]; then
  xcompmgr -n >/dev/null 2>&1 &
  pids+=($!)
fi
sleep 1
QZ_DESK_DATA="$work/data" QZ_APP_ROOT="$work/root" QZ_NO_UPDATE= QZ_PORT=0 "$program" >/dev/null 2>&1 &
pids+=($!)

window_id() {  # the first top-level window whose line in the tree matches $1
  xwininfo -root -tree | grep -E "$1" | grep -o '0x[0-9a-f]*' | head -1
}
for _ in $(seq 60); do
  [[ -n "$(window_id '"Памятка · Zumbrix5 AI"')" && -n "$(window_id '"Zumbrix5 AI".* 56x56')" ]] && break
  sleep 0.5
done
sleep 4  # the pages draw
import -window root "$out/start.png"
xdotool windowmove "$(window_id '"Zumbrix5 AI".* 56x56')" 1300 900
xdotool windowmove "$(window_id '"Памятка · Zumbrix5 AI"')" 80 200
sleep 2
import -window root "$out/all.png"
echo "$out/start.png $out/all.png"
