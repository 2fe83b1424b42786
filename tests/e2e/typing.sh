#!/usr/bin/env bash
# Typed text reaches BASIC through the keyboard: a direct command and a small program.
set -euo pipefail
vexor=$1 work=$3
mkdir -p "$work"
fail() { echo "FAIL: $1"; echo "$screen"; exit 1; }

screen=$("$vexor" --headless --type 'PRINT 2+2\n' --frames 1200 --dump-screen | sed -n '/Thank you/,$p')
grep -qx 'PRINT 2+2' <<<"$screen" || fail "the command was not echoed"
grep -A1 -x 'PRINT 2+2' <<<"$screen" | grep -qx ' 4' || fail "PRINT 2+2 did not print 4"
[ "$(grep -A3 -x 'PRINT 2+2' <<<"$screen" | tail -1)" = "READY." ] || fail "no READY. after the result"

screen=$("$vexor" --headless --type '10 FOR I=1 TO 3:PRINT I:NEXT\nRUN\n' --frames 2500 \
  --dump-screen | sed -n '/Thank you/,$p')
grep -A5 -x 'RUN' <<<"$screen" | tr '\n' '|' | grep -q '^RUN| 1| 2| 3||READY.|' ||
  fail "the typed program did not print 1, 2, 3"
echo "typing works"
