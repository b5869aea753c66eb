#!/usr/bin/env python3
"""Makes the desktop icons, PNGs of 16, 32, 48, 64 and 128 pixels, from the 32 x 32 program icon
ui/resources/zembrin.xpm by nearest-neighbour scaling without smoothing: each new pixel takes the
colour of the icon pixel under its centre. So 64 and 128 double and quadruple every pixel, 48
repeats every second one, and 16 keeps the odd rows and columns (so the drawing keeps its top,
right and bottom outline).

    python3 icon_sizes.py           writes zembrin-N.png beside this script
    python3 icon_sizes.py --check   fails when those files differ from what it would write"""

import os
import re
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
XPM = os.path.join(HERE, "..", "..", "ui", "resources", "zembrin.xpm")
SIZES = (16, 32, 48, 64, 128)


def read_xpm(path):
    """Rows of RGBA tuples."""
    strings = re.findall(r'"([^"]*)"', open(path, encoding="ascii").read())
    width, height, colours, chars = map(int, strings[0].split()[:4])
    palette = {}
    for line in strings[1:1 + colours]:
        key, value = line[:chars], line[chars:].split()[-1]
        palette[key] = (0, 0, 0, 0) if value.lower() == "none" else \
            tuple(int(value[i:i + 2], 16) for i in (1, 3, 5)) + (255,)
    rows = strings[1 + colours:1 + colours + height]
    return [[palette[row[x * chars:(x + 1) * chars]] for x in range(width)] for row in rows]


def scaled(pixels, size):
    height, width = len(pixels), len(pixels[0])
    return [[pixels[(2 * y + 1) * height // (2 * size)][(2 * x + 1) * width // (2 * size)]
             for x in range(size)] for y in range(size)]


def png(pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + \
            struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + bytes(v for pixel in row for v in pixel) for row in pixels)
    header = struct.pack(">IIBBBBB", len(pixels[0]), len(pixels), 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + \
        chunk(b"IEND", b"")


def main():
    check = sys.argv[1:] == ["--check"]
    icon = read_xpm(XPM)
    stale = []
    for size in SIZES:
        path = os.path.join(HERE, f"zembrin-{size}.png")
        data = png(scaled(icon, size))
        if check:
            if not os.path.exists(path) or open(path, "rb").read() != data:
                stale.append(path)
        else:
            with open(path, "wb") as out:
                out.write(data)
    for path in stale:
        print(f"{path} is not made from {XPM}: run {sys.argv[0]}", file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
