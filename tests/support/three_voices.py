#!/usr/bin/env python3
"""Writes a raw program for $C000 that plays three voices through the filter (sawtooth,
pulse and triangle, resonant low pass at full volume) and then loops. With --changing the
loop gives the border the next colour once a frame, so the whole picture changes.
Usage: three_voices.py OUT.bin [--changing]"""
import sys

writes = [(0x18, 0x1F), (0x17, 0xF3), (0x16, 0x40)]
for v, (f, wave) in enumerate([(0x1D45, 0x21), (0x2710, 0x41), (0x0E00, 0x11)]):
    o = v * 7
    writes += [(o + 5, 0), (o + 6, 0xF0), (o, f & 255), (o + 1, f >> 8), (o + 2, 0), (o + 3, 8),
               (o + 4, wave)]
code = bytearray()
for reg, value in writes:
    code += bytes([0xA9, value, 0x8D, reg, 0xD4])               # LDA #value; STA $D4xx
loop = 0xC000 + len(code)
if "--changing" in sys.argv[2:]:
    # Once a frame: wait for raster line $FF, then for the line after it; next border colour.
    code += bytes([0xAD, 0x12, 0xD0, 0xC9, 0xFF, 0xD0, 0xF9])   # LDA $D012; CMP #$FF; BNE
    code += bytes([0xAD, 0x12, 0xD0, 0xC9, 0xFF, 0xF0, 0xF9])   # LDA $D012; CMP #$FF; BEQ
    code += bytes([0xEE, 0x20, 0xD0])                           # INC $D020
code += bytes([0x4C, loop & 0xFF, loop >> 8])                   # JMP loop
with open(sys.argv[1], "wb") as out:
    out.write(code)
