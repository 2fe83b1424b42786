#!/usr/bin/env bash
# LOAD"$",8 and LIST typed into the window list the attached disk's directory.
set -euo pipefail
VEXOR=$1 WORK=$3 CLOSE_WINDOW=$4 READ_TEXT=$5
mkdir -p "$WORK"
source "$(dirname "$0")/lib/window.bash"
source "$(dirname "$0")/../e2e/lib/basic.bash"
trap stop_display EXIT
fail() { echo "FAIL: $1"; exit 1; }
make_print_prg "$WORK/hello.prg" "HELLO"
rm -f "$WORK/disk.d64"
cc1541 -n "window disk" -f "hello" -w "$WORK/hello.prg" -f "second" -w "$WORK/hello.prg" \
  "$WORK/disk.d64" >/dev/null
start_display
start_vexor "$WORK/disk.d64"
xdotool windowfocus --sync "$WINDOW" || true
sleep 5
xdotool type --delay 200 'load"$",8'
xdotool key --delay 200 Return
sleep 3
xdotool type --delay 200 'list'
xdotool key --delay 200 Return
sleep 2
capture listing.png
convert "$WORK/listing.png" -filter point -resize 50% "$WORK/half.png"
screen=$(for row in $(seq 0 24); do
  "$READ_TEXT" "$WORK/half.png" 20 $((21 + 8 * row)) 40 14 c64 | sed 's/ *$//'
done)
grep -qx '1    "HELLO"            PRG' <<<"$screen" || fail "no HELLO entry: $screen"
grep -qx '1    "SECOND"           PRG' <<<"$screen" || fail "no SECOND entry: $screen"
grep -q 'BLOCKS FREE.' <<<"$screen" || fail "no free-block line: $screen"
close_and_wait
echo "the directory is listed in the window"
