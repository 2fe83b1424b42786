#!/usr/bin/env bash
# --autostart runs a PRG straight from the host, and the first program of a D64 image.
set -euo pipefail
vexor=$1 work=$3
mkdir -p "$work"
source "$(dirname "$0")/lib/basic.bash"
fail() { echo "FAIL: $1"; echo "$screen"; exit 1; }
make_print_prg "$work/hello.prg" "AUTOSTARTED"
screen=$("$vexor" --headless --autostart "$work/hello.prg" --frames 800 --dump-screen |
  sed -n '/Thank you/,$p')
grep -A1 -x 'RUN' <<<"$screen" | grep -qx 'AUTOSTARTED' || fail "the PRG did not run"

rm -f "$work/disk.d64"
cc1541 -n "autostart" -f "hello" -w "$work/hello.prg" "$work/disk.d64" >/dev/null
screen=$("$vexor" --headless --autostart "$work/disk.d64" --frames 2500 --dump-screen |
  sed -n '/Thank you/,$p')
grep -qx 'AUTOSTARTED' <<<"$screen" || fail "the disk's program did not run"
echo "autostart works"
