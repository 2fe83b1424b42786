#!/usr/bin/env bash
# A program typed in BASIC and saved with SAVE"NEW",8 is on the image: cbmconvert extracts
# it byte for byte as the tokenised program, and the run ended right after the SAVE.
set -euo pipefail
vexor=$(realpath "$1") work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work"
fail() { echo "FAIL: $1"; cat screen.txt 2>/dev/null; exit 1; }
command -v cc1541 >/dev/null || { echo "SKIP: cc1541 is not installed"; exit 0; }
command -v cbmconvert >/dev/null || { echo "SKIP: cbmconvert is not installed"; exit 0; }

cc1541 -q -n 'save test' disk.d64
"$vexor" --headless disk.d64 --type '10 PRINT"SAVED"\n20 GOTO 10\nSAVE"NEW",8\n' \
  --frames 1500 --dump-screen >out.txt 2>err.txt || fail "vexor exited with $?"
tail -n 25 out.txt >screen.txt
cat screen.txt
grep -q '^SAVING NEW$' screen.txt || fail "no SAVING line"

# $0801: 10 PRINT"SAVED" (link $080E), 20 GOTO 10 (link $0817), end of program.
printf '\x01\x08\x0e\x08\x0a\x00\x99\x22SAVED\x22\x00\x17\x08\x14\x00\x89\x2010\x00\x00\x00' \
  >expected.prg
mkdir out && (cd out && cbmconvert -N -d ../disk.d64) || fail "cbmconvert cannot read the image"
[ -f out/new.prg ] || fail "no NEW on the image: $(ls out)"
cmp out/new.prg expected.prg || fail "saved bytes differ: $(xxd out/new.prg)"

# Saving the same name again is refused and leaves the image as it was.
cp disk.d64 before.d64
"$vexor" --headless disk.d64 --type '10 REM\nSAVE"NEW",8\n' --frames 1200 >/dev/null 2>&1
cmp disk.d64 before.d64 || fail "a refused SAVE changed the image"
echo "PASS"
