#!/usr/bin/env bash
# The real window takes the keyboard: typed BASIC, the status screen on F10, and the grey
# arrow keys as the keyboard joystick (read back through CIA 1 by a small BASIC program).
set -euo pipefail
VEXOR=$1 WORK=$3 CLOSE_WINDOW=$4 READ_TEXT=$5
mkdir -p "$WORK"
source "$(dirname "$0")/lib/window.bash"
trap stop_display EXIT
fail() { echo "FAIL: $1"; exit 1; }
# C64 text row r (0-24) of a capture: 40 cells of 8 x 8 pixels, shown at 2 x 2.
c64_row() {
  convert "$WORK/$1" -filter point -resize 50% "$WORK/half-$1"
  "$READ_TEXT" "$WORK/half-$1" 20 $((21 + 8 * $2)) 40 14 c64 | sed 's/ *$//'
}
start_display
start_vexor
xdotool windowfocus --sync "$WINDOW" || true
sleep 5
xdotool type --delay 200 'print 2+2'  # unshifted letters: C64 capitals
xdotool key --delay 200 Return
sleep 2
capture typed.png
[ "$(c64_row typed.png 6)" = "PRINT 2+2" ] || fail "typed line: '$(c64_row typed.png 6)'"
[ "$(c64_row typed.png 7)" = " 4" ] || fail "result: '$(c64_row typed.png 7)'"

xdotool key F10
sleep 1
capture status.png
convert "$WORK/status.png" -filter point -resize 50% "$WORK/half-status.png"
[ "$("$READ_TEXT" "$WORK/half-status.png" 30 85 11 5)" = "Status Info" ] || fail "no status panel"
xdotool key Escape
sleep 1

# The joystick in port 1 reads at $DC01: the border colour follows its low bits.
xdotool type --delay 200 '10 poke 53280,peek(56321) and 15'
xdotool key --delay 200 Return
xdotool type --delay 200 '20 goto 10'
xdotool key --delay 200 Return
xdotool type --delay 200 'run'
xdotool key --delay 200 Return
sleep 2
capture idle.png
expect_pixel idle.png 5 5 195,195,195        # all lines high: 15, light grey
xdotool keydown Up
sleep 1
capture up.png
xdotool keyup Up
expect_pixel up.png 5 5 162,162,255          # up pulls bit 0 low: 14, light blue
xdotool keydown Left
sleep 1
capture left.png
xdotool keyup Left
expect_pixel left.png 5 5 85,85,85           # left pulls bit 2 low: 11, dark grey
close_and_wait
echo "keyboard, status screen and joystick work in the window"
