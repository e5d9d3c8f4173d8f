#!/usr/bin/env bash
# Sets everything up on a fresh Debian machine, builds Zunelo and starts it. Without a display
# it starts a virtual one, saves a screenshot of the window and says where it is.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" --target zunelo zunelo-gtk zunelo-gtk-dialog zunelo-webext
binary=build/release/bin/zunelo

# A desktop session has one or the other (a Wayland session may have no X server at all).
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$binary"
fi

pids=()
cleanup() { kill "${pids[@]}" 2>/dev/null || true; }
trap cleanup EXIT INT TERM

exec 3< <(Xvfb -displayfd 1 -screen 0 1600x1000x24 -nolisten tcp 2>/dev/null)
pids+=($!)
read -r number <&3
export DISPLAY=":$number"
metacity --sm-disable >/dev/null 2>&1 &
pids+=($!)
# The window manager frames the window; start Zunelo once it is there.
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
"$binary" &
app=$!
pids+=($app)

title="Zunelo - Painel do Comerciante"
window=""
for _ in $(seq 1 300); do
  window=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  kill -0 "$app" 2>/dev/null || { wait "$app"; exit $?; }
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "Zunelo did not open its window" >&2
  exit 1
fi
# Let the first page paint: wait until the window shows more than a blank area.
for _ in $(seq 1 100); do
  colours=$(import -window "$window" -format '%k' info: 2>/dev/null || echo 0)
  [ "${colours:-0}" -gt 2 ] && break
  sleep 0.1
done
mkdir -p out
shot="$PWD/out/zunelo-screenshot.png"
import -window root "$shot"
echo "Zunelo is running on the virtual display $DISPLAY."
echo "Screenshot of its window: $shot"
echo "Press Ctrl+C to stop."
wait "$app"
