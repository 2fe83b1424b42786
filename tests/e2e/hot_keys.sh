#!/usr/bin/env bash
# Hot keys in key scripts: the status screen shown during its wait, RUN/STOP+RESTORE on Esc,
# the reset key, the exit key.
set -euo pipefail
vexor=$1 work=$3 read_text=$4
mkdir -p "$work"
fail() { echo "FAIL: $1"; exit 1; }
text_at() { "$read_text" "$work/$1" "$2" "$3" "$4" "$5"; }

# F10 at frame 300: the panel is on screen while its key wait runs.
"$vexor" --headless --keys "300:F10,301:shot=$work/status.png,302:Esc" --frames 320 >/dev/null
[ "$(text_at status.png 30 85 11 5)" = "Status Info" ] || fail "no status panel title"
[ "$(text_at status.png 30 95 27 7)" = "Video Mode  : Standard Text" ] || fail "mode line"
[ "$(text_at status.png 30 105 19 7)" = "Video Bank  : \$0000" ] || fail "bank line"
[ "$(text_at status.png 30 115 25 7)" = "Scrolling   : X=\$00 Y=\$03" ] || fail "scroll line"
[ "$(text_at status.png 30 125 19 7)" = "Video Ram   : \$0400" ] || fail "video RAM line"
[ "$(text_at status.png 30 135 22 7)" = "CharGen     : ROM:D000" ] || fail "character line"

# Esc is RUN/STOP + RESTORE: BASIC warm-starts and clears the screen.
screen=$("$vexor" --headless --type 'PRINT 2+2\n' --keys '900:Esc' --frames 1000 --dump-screen |
  sed -n '/Thank you/,$p')
grep -qx ' 4' <<<"$screen" && fail "the screen was not cleared by RUN/STOP+RESTORE: $screen"
grep -qx 'READY.' <<<"$screen" || fail "no READY. after the warm start: $screen"

# F11 restarts the machine: the start-up banner again, the earlier output gone.
screen=$("$vexor" --headless --type 'PRINT 2+2\n' --keys '800:F11' --frames 1100 --dump-screen |
  sed -n '/Thank you/,$p')
grep -q '38911 BASIC BYTES FREE' <<<"$screen" || fail "no start screen after F11: $screen"
grep -qx ' 4' <<<"$screen" && fail "output survived the reset: $screen"

# F12 ends the run; the statistics print once.
out=$("$vexor" --headless --keys '200:F12')
[ "$(grep -c 'Exit at' <<<"$out")" -eq 1 ] || fail "statistics not printed exactly once"
echo "hot keys work"
