"""Writes a tokenised BASIC program as a PRG file at $0801, its lines linked.

Usage: make_basic.py FILE [PADDING] < program   (lines "NUMBER TEXT"; PADDING adds that
many REM lines after them, to make the program, and so each SAVE of it, longer)
"""
import sys

TOKENS = {"END": 0x80, "FOR": 0x81, "NEXT": 0x82, "INPUT#": 0x84, "GET": 0xA1, "PRINT#": 0x98,
          "PRINT": 0x99, "SAVE": 0x94, "OPEN": 0x9F, "CLOSE": 0xA0, "REM": 0x8F, "SYS": 0x9E,
          "TO": 0xA4, "CHR$": 0xC7, "GOTO": 0x89, "IF": 0x8B, "THEN": 0xA7, "+": 0xAA,
          "=": 0xB2, "<": 0xB3, ">": 0xB1, "POKE": 0x97, "PEEK": 0xC2, "RND": 0xBB, "-": 0xAB,
          "*": 0xAC, "/": 0xAD}
# Longest first, so that PRINT# wins over PRINT.
ORDER = sorted(TOKENS, key=len, reverse=True)


def tokenise(text):
    out, i, quoted = bytearray(), 0, False
    while i < len(text):
        if text[i] == '"':
            quoted = not quoted
        elif not quoted:
            word = next((w for w in ORDER if text.startswith(w, i)), None)
            if word:
                out.append(TOKENS[word])
                i += len(word)
                continue
        out.append(ord(text[i]))
        i += 1
    return bytes(out)


def main():
    lines = []
    for line in sys.stdin.read().splitlines():
        if line.strip():
            number, text = line.split(" ", 1)
            lines.append((int(number), text))
    padding = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    lines += [(1000 + n, "REM" + "X" * 70) for n in range(padding)]
    address, body = 0x0801, bytearray()
    for number, text in lines:
        tokens = tokenise(text)
        following = address + 4 + len(tokens) + 1
        body += bytes([following & 255, following >> 8, number & 255, number >> 8]) + tokens + b"\0"
        address = following
    body += b"\0\0"
    with open(sys.argv[1], "wb") as out:
        out.write(bytes([0x01, 0x08]) + body)


main()
