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
three_voices=$(dirname "$0")/../tests/support/three_voices.py
python3 "$three_voices" "$work/idle.bin"
python3 "$three_voices" "$work/changing.bin" --changing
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
