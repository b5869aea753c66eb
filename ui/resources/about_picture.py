#!/usr/bin/env python3
"""Draws the About box picture, a small cartoon figure waving one hand on white (44 x 69), and
encodes it as a baseline JFIF JPEG with ImageMagick.

    python3 about_picture.py OUT.jpg [QUALITY]

Prints the JPEG as the C++ byte list that ui/about_box_form.cpp holds."""

import math
import subprocess
import sys
import tempfile

W, H, S = 44, 69, 4  # picture size and supersampling factor

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
SKIN = (250, 205, 160)
HAIR = (150, 80, 20)
SHIRT = (220, 40, 40)
TROUSERS = (40, 70, 180)
SHOE = (60, 40, 30)
CHEEK = (245, 150, 130)

canvas = [[WHITE] * (W * S) for _ in range(H * S)]


def plot_where(inside, colour):
    for y in range(H * S):
        fy = (y + 0.5) / S
        row = canvas[y]
        for x in range(W * S):
            if inside((x + 0.5) / S, fy):
                row[x] = colour


def disc(cx, cy, r, colour, outline=1.0):
    if outline:
        plot_where(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= (r + outline) ** 2, BLACK)
    plot_where(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, colour)


def ellipse(cx, cy, rx, ry, colour, outline=1.0):
    if outline:
        plot_where(lambda x, y: ((x - cx) / (rx + outline)) ** 2 + ((y - cy) / (ry + outline)) ** 2 <= 1, BLACK)
    plot_where(lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1, colour)


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def limb(points, r, colour, outline=1.0):
    pairs = list(zip(points, points[1:]))
    near = lambda x, y, rr: any(segment_distance(x, y, *a, *b) <= rr for a, b in pairs)
    if outline:
        plot_where(lambda x, y: near(x, y, r + outline), BLACK)
    plot_where(lambda x, y: near(x, y, r), colour)


def arc(cx, cy, r, start, end, width, colour):
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        a = math.degrees(math.atan2(y - cy, x - cx))
        return abs(d - r) <= width / 2 and start <= a <= end
    plot_where(inside, colour)


# legs and shoes
limb([(18, 45), (17, 61)], 2.6, TROUSERS)
limb([(26, 45), (27, 61)], 2.6, TROUSERS)
ellipse(15.5, 63.5, 4.0, 2.2, SHOE)
ellipse(28.5, 63.5, 4.0, 2.2, SHOE)
# arm hanging down, behind the body
limb([(15, 28), (10, 36), (10, 42)], 2.0, SHIRT)
disc(10, 44, 2.4, SKIN)
# waving arm, raised
limb([(29, 28), (35, 24), (37, 15)], 2.0, SHIRT)
disc(37.5, 11.5, 3.0, SKIN)
# body
limb([(22, 29), (22, 44)], 7.0, SHIRT)
limb([(15.5, 46), (28.5, 46)], 0.6, TROUSERS, outline=0)
# head with hair, eyes, cheeks and a smile
disc(21, 15, 8.5, SKIN)
plot_where(lambda x, y: (x - 21) ** 2 + (y - 15) ** 2 <= 8.5 ** 2 and y < 10.5 - 0.25 * abs(x - 21), HAIR)
disc(17.8, 14.0, 1.2, BLACK, outline=0)
disc(24.2, 14.0, 1.2, BLACK, outline=0)
disc(15.5, 18.0, 1.5, CHEEK, outline=0)
disc(26.5, 18.0, 1.5, CHEEK, outline=0)
arc(21, 16.5, 4.0, 30, 150, 1.0, BLACK)
# motion lines beside the waving hand
arc(37.5, 11.5, 5.5, -60, -20, 0.9, BLACK)
arc(37.5, 11.5, 5.5, 10, 45, 0.9, BLACK)

pixels = bytearray()
for y in range(H):
    for x in range(W):
        acc = [0, 0, 0]
        for sy in range(S):
            for sx in range(S):
                c = canvas[y * S + sy][x * S + sx]
                for i in range(3):
                    acc[i] += c[i]
        pixels += bytes(round(v / (S * S)) for v in acc)

out = sys.argv[1]
quality = sys.argv[2] if len(sys.argv) > 2 else "75"
with tempfile.NamedTemporaryFile(suffix=".ppm") as ppm:
    ppm.write(b"P6\n%d %d\n255\n" % (W, H) + pixels)
    ppm.flush()
    subprocess.run(["convert", ppm.name, "-strip", "-interlace", "none", "-sampling-factor",
                    "2x2,1x1,1x1", "-quality", quality, "JPG:" + out], check=True)

data = open(out, "rb").read()
for i in range(0, len(data), 16):
    print("    " + " ".join("0x%02X," % b for b in data[i:i + 16]))
