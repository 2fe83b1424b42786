#!/usr/bin/env bash
# The machine boots to the BASIC start screen: the text of the video matrix, and the picture
# (light blue border, blue display area, light blue text) in the screenshot.
set -euo pipefail

vexor=$1
work=$3
mkdir -p "$work"

fail() {
  echo "boot_screen: $*" >&2
  exit 1
}

output=$("$vexor" --headless --frames 200 --dump-screen --screenshot "$work/boot.png") ||
  fail "vexor exited with status $?"
for text in "**** COMMODORE 64 BASIC V2 ****" "64K RAM SYSTEM  38911 BASIC BYTES FREE" "READY."; do
  grep -qF -- "$text" <<<"$output" || fail "the screen dump lacks \"$text\":"$'\n'"$output"
done
[[ -s "$work/boot.png" ]] || fail "no screenshot written"

python3 - "$work/boot.png" <<'PY'
import struct, sys, zlib

def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("boot_screen: not a PNG file")
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    if (depth, colour) != (8, 2):
        sys.exit("boot_screen: expected an 8-bit RGB picture")
    raw, stride, rows, prev = zlib.decompress(idat), width * 3, [], bytearray(width * 3)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b, c = prev[i], prev[i - 3] if i >= 3 else 0
            if kind == 1: line[i] = (line[i] + a) & 255
            elif kind == 2: line[i] = (line[i] + b) & 255
            elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * 3:x * 3 + 3]) for x in range(width)])
        prev = line
    return width, height, rows

def dac(r, g, b):
    return tuple((v << 2) | (v >> 4) for v in (r, g, b))

LIGHT_BLUE, BLUE = dac(40, 40, 63), dac(16, 16, 56)
width, height, rows = read_png(sys.argv[1])
if (width, height) != (360, 240):
    sys.exit(f"boot_screen: picture is {width} x {height}, not 360 x 240")
for y in range(240):
    border = range(360) if y <= 20 or y >= 221 else list(range(20)) + list(range(340, 360))
    for x in border:
        if rows[y][x] != LIGHT_BLUE:
            sys.exit(f"boot_screen: border pixel ({x}, {y}) is {rows[y][x]}, not light blue")
area = [rows[y][x] for y in range(21, 221) for x in range(20, 340)]
others = set(area) - {LIGHT_BLUE, BLUE}
if others:
    sys.exit(f"boot_screen: the display area holds colours {sorted(others)}")
text_pixels = sum(1 for p in area if p == LIGHT_BLUE)
if area.count(BLUE) < len(area) // 2 or text_pixels == 0:
    sys.exit(f"boot_screen: expected light blue text on blue, found {text_pixels} text pixels")
# Text row 1 holds the title; text row 10 is empty.
if not any(rows[y][x] == LIGHT_BLUE for y in range(29, 37) for x in range(20, 340)):
    sys.exit("boot_screen: no text in the title row")
if any(rows[y][x] != BLUE for y in range(101, 109) for x in range(20, 340)):
    sys.exit("boot_screen: text row 10 is not empty")
PY
echo "boot_screen: ok"
