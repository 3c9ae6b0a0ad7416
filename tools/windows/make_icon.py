#!/usr/bin/env python3
"""Writes the programs' Windows icon: a stone-grey tile lit by a white and a red glow, as the
demo's two lights look, at 16, 32 and 48 pixels, 32-bit with alpha.
Usage: make_icon.py OUT.ico"""
import math
import struct
import sys


def pixel(x, y, size):
    """BGRA of the pixel whose centre is at (x + 0.5, y + 0.5), y from the top."""
    u, v = (x + 0.5) / size, (y + 0.5) / size
    # A rounded tile: transparent outside a margin of one sixteenth.
    m, r = 1 / 16, 3 / 16
    dx = max(m + r - u, 0, u - (1 - m - r))
    dy = max(m + r - v, 0, v - (1 - m - r))
    edge = r - math.hypot(dx, dy)
    alpha = max(0.0, min(1.0, edge * size + 0.5))
    if alpha == 0:
        return (0, 0, 0, 0)
    shade = 0.22 + 0.10 * (1 - v)
    rgb = [shade, shade, shade * 1.05]
    for (cx, cy, colour, spread) in ((0.38, 0.40, (1.0, 1.0, 1.0), 0.16), (0.66, 0.64, (1.0, 0.15, 0.1), 0.14)):
        glow = math.exp(-((u - cx) ** 2 + (v - cy) ** 2) / (2 * spread * spread))
        rgb = [c + g * glow for c, g in zip(rgb, colour)]
    b, g, r_ = (min(255, int(c * 255 + 0.5)) for c in reversed(rgb))
    return (b, g, r_, int(alpha * 255 + 0.5))


def image(size):
    """The icon's BITMAPINFOHEADER, its rows bottom up, and the AND mask (all zero: alpha decides)."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = b"".join(bytes(c for x in range(size) for c in pixel(x, y, size)) for y in reversed(range(size)))
    mask_row = ((size + 31) // 32) * 4
    return header + rows + bytes(mask_row * size)


def main():
    sizes = (16, 32, 48)
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main()
