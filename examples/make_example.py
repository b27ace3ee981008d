#!/usr/bin/env python3
"""Writes examples/sprite.pcx: a 300 x 200 sprite (a shaded disc and a bar on
colour 0) as an 8-bit PCX picture, the kind of file tilecast reads, and beside
it examples/sprite.pal, its grey palette as -pal takes it (768 bytes, blue,
green, red)."""
import math
import struct
import sys

WIDTH, HEIGHT = 300, 200


def pixel(x, y):
    dx, dy = x - 150, y - 100
    r = math.hypot(dx, dy)
    if r < 80:
        return 16 + int(200 * (1 - r / 80))  # a shaded disc, values up to 216
    if 20 <= y < 36 and 10 <= x < 290:
        return 250  # a bar of a colour that needs escaping in PCX
    return 0  # background: the transparent colour of the demo


def encode_row(row):
    out = bytearray()
    x = 0
    while x < len(row):
        run = 1
        while x + run < len(row) and run < 63 and row[x + run] == row[x]:
            run += 1
        if run > 1 or row[x] >= 0xC0:
            out += bytes((0xC0 | run, row[x]))
        else:
            out.append(row[x])
        x += run
    return out


def main(path):
    header = struct.pack("<BBBBHHHHHH", 10, 5, 1, 8, 0, 0, WIDTH - 1, HEIGHT - 1, 72, 72)
    header += bytes(48) + bytes((0, 1)) + struct.pack("<HH", WIDTH, 1)
    header += bytes(128 - len(header))
    body = b"".join(encode_row([pixel(x, y) for x in range(WIDTH)]) for y in range(HEIGHT))
    palette = bytes(c for i in range(256) for c in (i, i, i))
    with open(path, "wb") as f:
        f.write(header + body + b"\x0c" + palette)
    # A grey ramp reads the same in either byte order.
    with open(path[: -len(".pcx")] + ".pal", "wb") as f:
        f.write(palette)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "examples/sprite.pcx")
