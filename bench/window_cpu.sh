#!/usr/bin/env bash
# Host CPU time of the window at real speed, under Xvfb, for two pictures: one that stays
# the same (idle) and one that changes entirely every frame (the border, which is the whole
# picture with the display off, takes the next colour at every frame). Both play three
# voices through the filter (sawtooth, pulse and triangle, resonant low pass) into SDL's
# audio driver (SDL_AUDIODRIVER, default dummy, which plays at the real rate into nothing);
# MUTE=1 runs them with --mute instead.
# Each picture runs twice, SHORT and LONG frames (default 100 and 600); the difference of the
# two runs' CPU times is what the frames cost, without start-up and shutdown. Prints the CPU
# time per emulated frame and the share of one core that the window takes at 60 Hz.
# Usage: bench/window_cpu.sh [VEXOR...]   (default build/vexor; several binaries side by side)
set -euo pipefail
binaries=("$@")
[ ${#binaries[@]} -eq 0 ] && binaries=(build/vexor)
short=${SHORT:-100}
long=${LONG:-600}
work=$(mktemp -d)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import sys
writes = [(0x18, 0x1F), (0x17, 0xF3), (0x16, 0x40)]
for v, (f, wave) in enumerate([(0x1D45, 0x21), (0x2710, 0x41), (0x0E00, 0x11)]):
    o = v * 7
    writes += [(o + 5, 0), (o + 6, 0xF0), (o, f & 255), (o + 1, f >> 8), (o + 2, 0), (o + 3, 8),
               (o + 4, wave)]
setup = bytearray()
for reg, value in writes:
    setup += bytes([0xA9, value, 0x8D, reg, 0xD4])        # LDA #value; STA $D4xx
def program(changing):
    code = bytearray(setup)
    loop = 0xC000 + len(code)
    if changing:
        # Once a frame: wait for raster line $FF, then for the line after it; next border colour.
        code += bytes([0xAD, 0x12, 0xD0, 0xC9, 0xFF, 0xD0, 0xF9])   # LDA $D012; CMP #$FF; BNE
        code += bytes([0xAD, 0x12, 0xD0, 0xC9, 0xFF, 0xF0, 0xF9])   # LDA $D012; CMP #$FF; BEQ
        code += bytes([0xEE, 0x20, 0xD0])                           # INC $D020
    code += bytes([0x4C, loop & 0xFF, loop >> 8])                   # JMP loop
    return code
open(sys.argv[1] + "/idle.bin", "wb").write(program(False))
open(sys.argv[1] + "/changing.bin", "wb").write(program(True))
PY
sleep 1
mute=()
[ "${MUTE:-0}" = 1 ] && mute=(--mute)

# CPU seconds (user + system) of one run of FRAMES frames.
cpu_of() {
  local vexor=$1 picture=$2 frames=$3
  TIMEFORMAT='%U %S'
  local times
  times=$( { time DISPLAY=$display SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} "$vexor" \
    "${mute[@]}" --frames "$frames" --load-raw "$work/$picture.bin@C000" --pc C000 \
    >/dev/null 2>&1; } 2>&1 )
  awk '{ printf "%.3f", $1 + $2 }' <<<"$times"
}

for vexor in "${binaries[@]}"; do
  for picture in idle changing; do
    a=$(cpu_of "$vexor" "$picture" "$short")
    b=$(cpu_of "$vexor" "$picture" "$long")
    awk -v v="$vexor" -v p="$picture" -v a="$a" -v b="$b" -v s="$short" -v l="$long" 'BEGIN {
      frames = l - s
      perFrame = (b - a) / frames                # seconds of CPU per emulated frame
      share = perFrame * (985248 / 19656) * 100  # frames of a real-time second
      printf "%-28s %-9s cpu per frame=%.3f ms  share of one core=%.2f%%  (%d frames: %.3f s, %d frames: %.3f s)\n",
             v, p, perFrame * 1000, share, s, a, l, b }'
  done
done
