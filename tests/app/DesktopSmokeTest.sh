#!/usr/bin/env bash
# Smoke test of the real desktop path: the program on a private Xvfb server (the xcb
# platform, not the tests' offscreen one) at scale factor 2 on a 1280 x 1024 screen, driven
# from the keyboard as an operator without a mouse would, with no window manager:
#   - the window fits the screen and takes the keyboard focus on the attach button;
#   - a path typed into the open dialog and Return close it, and nothing is left on screen
#     (the name-completion list of Qt's dialog used to stay), so one click opens the next;
#   - a build from the keyboard, saved through a typed path in the save dialog;
#   - a build of a big scan cancelled with Escape and "Да": no save dialog, nothing left;
#   - a 2 GiB scan that keeps the thumbnail program busy: the window answers Escape meanwhile,
#     and the program is ended with the window;
#   - Alt+F4 from the window's menu ends the program normally.
#   DesktopSmokeTest.sh PROGRAM
# Exit 77 (skipped) when Xvfb or xdotool is missing.
set -uo pipefail

program=$1
caption='Формирование файла отправки заявок'
scan_title='^Файл скана документа$'
request_title='^Файл заявки$'
save_title='^(Сохранить как|Save As)$'

for tool in Xvfb xdotool xwininfo unzip pgrep; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (packages xvfb, xdotool, x11-utils, unzip)"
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

# The files the operator picks: a small scan, a request file, and a big scan whose build
# lasts long enough to be cancelled. It is random, not sparse: zeros deflate and hash so fast
# that the build could end before the first Escape reached the window.
mkdir -p "$work/in" "$work/out" "$work/tmp" "$work/bin" "$work/runtime"
chmod 700 "$work/runtime"
head -c 200000 /dev/urandom >"$work/in/scan.pdf"
# A real Excel 97-2003 workbook: a text file named .xls would be asked about before the build.
/usr/bin/python3 -c 'import sys, xlwt; b = xlwt.Workbook(); b.add_sheet("1").write(0, 0, "request"); b.save(sys.argv[1])' \
    "$work/in/request.xls" || fail "xlwt could not write the request file"
head -c 512M /dev/urandom >"$work/in/big_scan.pdf"
# The file browser that shows the saved package: a stand-in that notes what it was asked.
printf '#!/bin/sh\necho "$@" >>"%s"\n' "$work/revealed" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

# Xvfb picks a free display number and writes it to descriptor 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
export DISPLAY=":$(head -n1 "$work/display")"
# No pointer over the window: no tooltips.
xdotool mousemove 1270 1010

# No session bus: the saved package is shown through xdg-open.
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM QT_SCALE_FACTOR=2 TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/runtime" \
    XDG_CONFIG_HOME="$work/config" \
    PATH="$work/bin:$PATH" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" "$program" >"$work/program.log" 2>&1 &
program_pid=$!

# Looks for a visible window again and again rather than with search --sync: xdotool quits on
# the X error of a window that goes away while it looks at it, and Qt makes and drops some.
find_window() { # name-pattern seconds: prints the window id, or nothing when none comes
    local _ id
    for _ in $(seq $(($2 * 5))); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.2
    done
}

window=$(find_window "^${caption}\$" 30)
[ -n "$window" ] || fail "no visible window named \"$caption\" within 30 s"
name=$(xdotool getwindowname "$window")
[ "$name" = "$caption" ] || fail "the window is named \"$name\""
echo "window $window: \"$name\""

eval "$(xdotool getwindowgeometry --shell "$window")"
# The client area is 733 x 426 at 96 dpi, twice that here: more than the screen is wide,
# so the window takes the screen's width and no more.
[ $((X + WIDTH)) -le 1280 ] && [ $((Y + HEIGHT)) -le 1024 ] || fail "the window (${WIDTH}x${HEIGHT}+$X+$Y) is off screen"
[ "$WIDTH" -ge 1200 ] && [ "$HEIGHT" -gt 852 ] || fail "the window is only ${WIDTH}x${HEIGHT}"
echo "geometry ${WIDTH}x${HEIGHT} at ${X},${Y}"

# Without a window manager windowactivate fails; windowfocus sets the focus directly.
xdotool windowfocus --sync "$window" || fail "the window cannot take the focus"
[ "$(xdotool getwindowfocus)" = "$window" ] || fail "the focus is not on the window"

# The visible windows of the program other than the main one (dialogs, boxes, popups).
others() {
    xwininfo -root -children | awk '/"zpack"\)/ {print $1}' | while read -r id; do
        [ "$((id))" = "$window" ] && continue
        xwininfo -id "$id" | grep -q 'Map State: IsViewable' && echo "$id"
    done
}
wait_for() { # title-pattern: prints the window id, or nothing after 10 s
    find_window "$1" 10
}
wait_gone() { # window-id
    local _
    for _ in $(seq 100); do
        xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable' || return 0
        sleep 0.1
    done
    return 1
}
# Types a path into the open dialog's name field and presses Return once.
answer_dialog() { # dialog-id path
    xdotool type --delay 15 "$2"
    # Time for the dialog to take in the typed name (its completion runs as the name
    # changes) on a loaded machine; the key under test is still the one Return.
    sleep 1
    xdotool key Return
    wait_gone "$1" || fail "the dialog did not close after one Return on \"$2\""
    sleep 0.3
    local left
    left=$(others)
    [ -z "$left" ] || fail "left on screen after the dialog: $(for id in $left; do xwininfo -id "$id" | head -n2 | tail -n1; done)"
}

# 1. The focus starts on the attach button: Return opens the open dialog.
xdotool key Return
dialog=$(wait_for "$scan_title")
[ -n "$dialog" ] || fail "Return did not open the scan's open dialog"
answer_dialog "$dialog" "$work/in/scan.pdf"
echo "scan attached through a typed path"

# 2. One click on the add button opens the next dialog.
xdotool mousemove --window "$window" $((WIDTH - 48)) 194 click 1
dialog=$(wait_for "$request_title")
[ -n "$dialog" ] || fail "one click on the add button did not open the request's dialog"
xdotool mousemove 1270 1010
answer_dialog "$dialog" "$work/in/request.xls"
echo "request file added after a single click"

# 3. A build from the keyboard: add -> remove -> build, Return; the save dialog proposes a
# name, which the operator replaces with a typed path.
xdotool key Tab Tab Return
dialog=$(wait_for "$save_title")
[ -n "$dialog" ] || fail "no save dialog after the build"
xdotool key ctrl+a
answer_dialog "$dialog" "$work/out/package"
for _ in $(seq 50); do
    [ -s "$work/revealed" ] && break
    sleep 0.1
done
unzip -t "$work/out/package.zip" >"$work/unzip.log" 2>&1 || { cat "$work/unzip.log"; fail "the saved package is broken"; }
grep -q "scan.pdf" "$work/unzip.log" && grep -q "request.xls" "$work/unzip.log" || fail "the package lacks a file"
grep -q "$work/out" "$work/revealed" || fail "the saved package was not shown in the file browser"
echo "built from the keyboard: $(grep -c OK "$work/unzip.log") entries tested"

# 4. A big scan, and the build cancelled: Tab (from the build button round to attach),
# Return, the path; then Shift+Tab to the build button and Return. Escape is pressed until
# the question comes, each time waiting a while for it: a second Escape while the question
# is on its way would answer it "Нет".
xdotool key Tab Return
dialog=$(wait_for "$scan_title")
[ -n "$dialog" ] || fail "Return on the attach button did not open the dialog"
answer_dialog "$dialog" "$work/in/big_scan.pdf"
xdotool key shift+Tab Return
question=
for _ in $(seq 8); do
    xdotool key Escape
    for _ in $(seq 50); do
        question=$(others | head -n1)
        [ -n "$question" ] && break 2
        sleep 0.1
    done
done
[ -n "$question" ] || fail "Escape during the build asked nothing"
[ -z "$(xdotool search --onlyvisible --name "$save_title" 2>/dev/null)" ] || fail "the build ended before Escape"
xdotool key Return # "Да", the default
wait_gone "$question" || fail "the question did not close"
sleep 3
[ -z "$(others)" ] || fail "something opened after the cancelled build (a save dialog or an error)"
left=$(ls -A "$work/tmp" | grep '^zpack-build-')
[ -z "$left" ] || fail "the cancelled build left $left"
[ "$(ls "$work/out")" = "package.zip" ] || fail "the cancelled build saved something"
echo "big build cancelled"

# 5. A scan of 2 GiB with a PDF's header and end mark and nothing between: poppler searches
# all of it for the objects its cross-reference table does not give, in the thumbnail
# program. Meanwhile the window answers: F10 opens its menu and Escape closes it while the
# program still reads. A window that waited on the reading could not do both before the
# reading ended. (How long the answer took is printed, not judged.)
hostile="$work/in/hostile_scan.pdf"
truncate -s 2G "$hostile"
printf '%%PDF-1.7\n' | dd of="$hostile" conv=notrunc status=none
printf '\nstartxref\n9\n%%%%EOF\n' | dd of="$hostile" bs=1 seek=$(((2 << 30) - 21)) conv=notrunc status=none
xdotool key Tab Return
dialog=$(wait_for "$scan_title")
[ -n "$dialog" ] || fail "Return on the attach button did not open the dialog"
answer_dialog "$dialog" "$hostile"
reader=
for _ in $(seq 50); do
    reader=$(pgrep -P "$program_pid" -x zpack-thumbnail | head -n1)
    [ -n "$reader" ] && break
    sleep 0.1
done
[ -n "$reader" ] || fail "no thumbnail program reads the 2 GiB scan"
xdotool key F10
menu=
for _ in $(seq 50); do
    menu=$(others | head -n1)
    [ -n "$menu" ] && break
    sleep 0.1
done
[ -n "$menu" ] || fail "F10 opened no menu while the scan was read"
start=$(date +%s%N)
xdotool key Escape
wait_gone "$menu" || fail "Escape did not close the menu while the scan was read"
answered=$((($(date +%s%N) - start) / 1000000))
kill -0 "$reader" 2>/dev/null || fail "the thumbnail program ended before the window's answer could show it kept answering"
echo "Escape answered in about $answered ms (xdotool and polling included) while the thumbnail program read the 2 GiB scan"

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
# The thumbnail program still reading the 2 GiB scan ended with the window.
for _ in $(seq 50); do
    kill -0 "$reader" 2>/dev/null || break
    sleep 0.1
done
! kill -0 "$reader" 2>/dev/null || fail "the thumbnail program outlived the window"
# Nothing is kept: no temporary file, and no settings of Qt's file dialog.
[ -z "$(ls -A "$work/tmp")" ] || fail "the program left $(ls -A "$work/tmp") in its temporary folder"
[ ! -e "$work/config/QtProject.conf" ] || fail "Qt's file dialog kept its state in QtProject.conf"
if grep -Eiq 'could not (load|find)|plugin' "$work/program.log"; then
    fail "the program reported a missing plugin"
fi
echo "PASS"
