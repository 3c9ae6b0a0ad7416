#!/usr/bin/env python3
"""The programs' icon for Linux desktops, drawn by the same function as the Windows icon
(tools/windows/make_icon.py), so that both systems show one picture.
Usage: make_icons.py png SIZE OUT.png       the icon as an RGBA PNG file, SIZE x SIZE
       make_icons.py header SIZE OUT.h      the icon's RGBA bytes as a C++ array, for the window"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "windows"))
from make_icon import pixel  # noqa: E402


def rgba_rows(size):
    """The rows from the top down, each SIZE pixels of R, G, B, A bytes."""
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            b, g, r, a = pixel(x, y, size)
            row += bytes((r, g, b, a))
        rows.append(bytes(row))
    return rows


def png(size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    raw = b"".join(b"\0" + row for row in rgba_rows(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def header(size):
    data = b"".join(rgba_rows(size))
    lines = [", ".join(str(v) for v in data[i:i + 24]) for i in range(0, len(data), 24)]
    return ("// Made by dist/make_icons.py at build time: the programs' icon, RGBA rows from the top.\n"
            "#pragma once\n#include <cstdint>\n"
            f"constexpr int kProgramIconSize = {size};\n"
            "constexpr uint8_t kProgramIconRgba[] = {\n    " + ",\n    ".join(lines) + "};\n")


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("png", "header") or not sys.argv[2].isdigit():
        sys.exit(__doc__)
    size = int(sys.argv[2])
    if sys.argv[1] == "png":
        out = png(size)
        with open(sys.argv[3], "wb") as f:
            f.write(out)
    else:
        with open(sys.argv[3], "w") as f:
            f.write(header(size))


if __name__ == "__main__":
    main()
