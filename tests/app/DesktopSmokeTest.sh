#!/usr/bin/env bash
# Smoke test of the real desktop path: the program starts on a private Xvfb server (the xcb
# platform, not the tests' offscreen one), its window appears with its caption and takes
# the keyboard focus, and Alt+F4 from the window's menu ends the program normally.
#   DesktopSmokeTest.sh PROGRAM
# Exit 77 (skipped) when Xvfb or xdotool is missing.
set -uo pipefail

program=$1
caption='Формирование файла отправки заявок'

for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (packages xvfb, xdotool)"
        exit 77
    fi
done

work=$(mktemp -d)
xvfb_pid=
program_pid=
cleanup() {
    local pid
    for pid in $program_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    echo "--- program output:"
    cat "$work/program.log" 2>/dev/null
    exit 1
}

# Xvfb picks a free display number and writes it to descriptor 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
export DISPLAY=":$(head -n1 "$work/display")"

env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" >"$work/program.log" 2>&1 &
program_pid=$!

window=$(timeout 30 xdotool search --sync --onlyvisible --name "^${caption}\$" 2>/dev/null | head -n1)
[ -n "$window" ] || fail "no visible window named \"$caption\" within 30 s"
name=$(xdotool getwindowname "$window")
[ "$name" = "$caption" ] || fail "the window is named \"$name\""
echo "window $window: \"$name\""

geometry=$(xdotool getwindowgeometry --shell "$window")
eval "$geometry"
# The client area is 733 x 426 at 96 dpi, below the menu bar.
[ "$WIDTH" -ge 733 ] && [ "$HEIGHT" -gt 426 ] || fail "the window is only ${WIDTH}x${HEIGHT}"
echo "geometry ${WIDTH}x${HEIGHT} at ${X},${Y}"

# Without a window manager windowactivate fails; windowfocus sets the focus directly.
xdotool windowfocus --sync "$window" || fail "the window cannot take the focus"
[ "$(xdotool getwindowfocus)" = "$window" ] || fail "the focus is not on the window"

# Alt+F4 is the shortcut of the menu's close command: the program must end by itself, and cleanly.
xdotool key --clearmodifiers alt+F4
for _ in $(seq 100); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$program_pid" 2>/dev/null; then
    fail "the program still runs 10 s after Alt+F4"
fi
wait "$program_pid"
status=$?
program_pid=
[ "$status" -eq 0 ] || fail "the program ended with status $status"
if grep -Eiq 'could not (load|find)|plugin' "$work/program.log"; then
    fail "the program reported a missing plugin"
fi
echo "PASS"
