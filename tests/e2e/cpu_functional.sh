#!/usr/bin/env bash
# The 6502 functional test: every documented opcode, flag and decimal case; it ends in the
# loop JMP $3469 on success, in a tight loop elsewhere on a failed check.
set -euo pipefail
vexor=$1 shared=$2 work=$3
mkdir -p "$work"
out=$("$vexor" --headless --load-raw "$shared/test-programs/6502_functional_test.bin@0000" \
  --poke 0=07 --poke 1=00 --pc 0400 --until-pc 3469 --frames 40000)
echo "$out" | tail -3
grep -q 'Exit at \$3469' <<<"$out" || { echo "functional test did not reach \$3469"; exit 1; }
