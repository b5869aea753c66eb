#!/usr/bin/env python3
"""Makes the desktop icons: PNGs of 16 and 32 pixels from the 32 x 32 program icon
ui/resources/zembrin.xpm, and of 48, 64, 128 and 256 pixels from the scalable icon zembrin.svg
beside this script, which is installed as it is too.

The small sizes keep the picture's own pixels, by nearest-neighbour scaling without smoothing:
each new pixel takes the colour of the icon pixel under its centre, so 16 keeps the odd rows and
columns (and the drawing its top, right and bottom outline). The scalable icon is made of
rectangles painted in order; each pixel of a large size takes each rectangle's colour in the
share of the pixel that the rectangle covers, so its edges are smooth and the result exact.

    python3 icon_sizes.py           writes zembrin-N.png beside this script
    python3 icon_sizes.py --check   fails when those files differ from what it would write"""

import os
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
XPM = os.path.join(HERE, "..", "..", "ui", "resources", "zembrin.xpm")
SVG = os.path.join(HERE, "zembrin.svg")
PICTURE_SIZES = (16, 32)
SCALABLE_SIZES = (48, 64, 128, 256)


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


def read_svg(path):
    """The view box's width and the rectangles in painting order: (x, y, width, height, RGB)."""
    root = ElementTree.parse(path).getroot()
    view = float(root.get("viewBox").split()[2])
    rects = []
    for rect in root.iter("{http://www.w3.org/2000/svg}rect"):
        fill = rect.get("fill")
        rects.append(tuple(float(rect.get(key)) for key in ("x", "y", "width", "height")) +
                     (tuple(int(fill[i:i + 2], 16) for i in (1, 3, 5)),))
    return view, rects


def coverage(start, end, pixel):
    """How much of the pixel [pixel, pixel + 1) the span [start, end) covers."""
    return max(0.0, min(end, pixel + 1) - max(start, pixel))


def rendered(view, rects, size):
    """Premultiplied colour and alpha per pixel, each rectangle painted over the ones before."""
    scale = size / view
    canvas = [[[0.0, 0.0, 0.0, 0.0] for _ in range(size)] for _ in range(size)]
    for x, y, width, height, colour in rects:
        left, right, top, bottom = x * scale, (x + width) * scale, y * scale, (y + height) * scale
        for row in range(int(top), min(size, int(bottom) + 1)):
            down = coverage(top, bottom, row)
            for column in range(int(left), min(size, int(right) + 1)):
                share = down * coverage(left, right, column)
                if share > 0:
                    pixel = canvas[row][column]
                    for i in range(3):
                        pixel[i] = colour[i] * share + pixel[i] * (1 - share)
                    pixel[3] = share + pixel[3] * (1 - share)
    return [[tuple(round(p[i] / p[3]) if p[3] else 0 for i in range(3)) + (round(p[3] * 255),)
             for p in row] for row in canvas]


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
    picture = read_xpm(XPM)
    view, rects = read_svg(SVG)
    made = {size: png(scaled(picture, size)) for size in PICTURE_SIZES}
    made.update({size: png(rendered(view, rects, size)) for size in SCALABLE_SIZES})
    stale = []
    for size, data in made.items():
        path = os.path.join(HERE, f"zembrin-{size}.png")
        if check:
            if not os.path.exists(path) or open(path, "rb").read() != data:
                stale.append(path)
        else:
            with open(path, "wb") as out:
                out.write(data)
    for path in stale:
        print(f"{path} is not made from {XPM} and {SVG}: run {sys.argv[0]}", file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
