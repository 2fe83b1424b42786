#!/usr/bin/env bash
# A JAM opcode shows its message in the message bar, waits for a key, and restarts the machine.
set -euo pipefail
vexor=$1 work=$3 read_text=$4
mkdir -p "$work"
fail() { echo "FAIL: $1"; exit 1; }
"$vexor" --headless --poke C000=02 --pc C000 --keys "0:shot=$work/jam.png,1:Enter" --frames 250 \
  --dump-screen >"$work/out.txt" 2>"$work/err.txt"
[ "$("$read_text" "$work/jam.png" 21 222 34 1)" = "CPU jammed at PC=C001 on opcode 02" ] ||
  fail "no jam message in the bar"
grep -q 'CPU jammed at PC=C001 on opcode 02' "$work/err.txt" || fail "the message is not logged"
grep -q '38911 BASIC BYTES FREE' "$work/out.txt" || fail "the machine did not restart"
echo "jam message shown, machine restarted"
