#!/usr/bin/env python3
"""Fills a folder with sample files to try the program on: pictures that this script draws and
encodes as baseline JPEGs, text files, a file without extension, a name with spaces and names
in Cyrillic letters.

    python3 demo_folder.py DIR"""

import math
import os
import struct
import sys

# --- a baseline JPEG encoder: YCbCr without subsampling, quality 90 ------------------------------

# Natural positions (row * 8 + column) in zigzag order: odd diagonals run down, even ones up.
ZIGZAG = sorted(range(64), key=lambda i: (i // 8 + i % 8, i // 8 if (i // 8 + i % 8) % 2 else i % 8))

LUMINANCE = [16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
             14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
             18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
             49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99]
CHROMINANCE = [17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
               24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99] + [99] * 32
QUALITY_SCALE = 20  # 200 - 2 * quality

# One Huffman table for DC and one for AC, shared by all components: every symbol gets a code
# of the same length (4 bits for the 12 DC sizes, 8 bits for the 162 AC run/size pairs), which
# is a valid prefix code that never needs the reserved all-ones code.
DC_SYMBOLS = list(range(12))
AC_SYMBOLS = [0x00, 0xF0] + [run << 4 | size for run in range(16) for size in range(1, 11)]
DC_LENGTH, AC_LENGTH = 4, 8

COSINES = [[math.cos((2 * x + 1) * u * math.pi / 16) * (math.sqrt(0.5) if u == 0 else 1.0) / 2
            for x in range(8)] for u in range(8)]


def scaled_table(table):
    return [min(255, max(1, (q * QUALITY_SCALE + 50) // 100)) for q in table]


def dct(block):
    """Forward 8x8 DCT of 64 level-shifted samples in row order."""
    rows = [[sum(COSINES[u][x] * block[y * 8 + x] for x in range(8)) for u in range(8)]
            for y in range(8)]
    return [sum(COSINES[v][y] * rows[y][u] for y in range(8)) for v in range(8) for u in range(8)]


class BitWriter:
    def __init__(self):
        self.data = bytearray()
        self.bits = 0
        self.count = 0

    def write(self, value, length):
        self.bits = (self.bits << length) | (value & ((1 << length) - 1))
        self.count += length
        while self.count >= 8:
            self.count -= 8
            byte = (self.bits >> self.count) & 0xFF
            self.data.append(byte)
            if byte == 0xFF:
                self.data.append(0)
        self.bits &= (1 << self.count) - 1

    def flush(self):
        if self.count:
            self.write((1 << (8 - self.count)) - 1, 8 - self.count)


def magnitude(value):
    size = abs(value).bit_length()
    return size, value if value >= 0 else value + (1 << size) - 1


def encode_block(writer, coefficients, previous_dc):
    size, bits = magnitude(coefficients[0] - previous_dc)
    writer.write(DC_SYMBOLS.index(size), DC_LENGTH)
    writer.write(bits, size)
    run = 0
    for value in coefficients[1:]:
        if value == 0:
            run += 1
            continue
        while run >= 16:
            writer.write(AC_SYMBOLS.index(0xF0), AC_LENGTH)
            run -= 16
        size, bits = magnitude(value)
        writer.write(AC_SYMBOLS.index(run << 4 | size), AC_LENGTH)
        writer.write(bits, size)
        run = 0
    if run:
        writer.write(AC_SYMBOLS.index(0x00), AC_LENGTH)
    return coefficients[0]


def segment(marker, payload):
    return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload


def huffman_table(kind, symbols, length):
    counts = [0] * 16
    counts[length - 1] = len(symbols)
    return bytes([kind << 4]) + bytes(counts) + bytes(symbols)


def jpeg(width, height, pixel):
    """A JPEG of the picture whose colour at (x, y) is pixel(x, y), an (r, g, b) tuple."""
    tables = [scaled_table(LUMINANCE), scaled_table(CHROMINANCE)]
    planes = [[], [], []]
    for y in range(height):
        for x in range(width):
            r, g, b = pixel(x, y)
            planes[0].append(0.299 * r + 0.587 * g + 0.114 * b - 128)
            planes[1].append(-0.168736 * r - 0.331264 * g + 0.5 * b)
            planes[2].append(0.5 * r - 0.418688 * g - 0.081312 * b)
    writer = BitWriter()
    previous = [0, 0, 0]
    for by in range(0, height, 8):
        for bx in range(0, width, 8):
            for c, plane in enumerate(planes):
                block = [plane[min(by + j, height - 1) * width + min(bx + i, width - 1)]
                         for j in range(8) for i in range(8)]
                frequencies = dct(block)
                table = tables[min(c, 1)]
                coefficients = [round(frequencies[k] / table[k]) for k in ZIGZAG]
                previous[c] = encode_block(writer, coefficients, previous[c])
    writer.flush()
    components = b"".join(bytes([c + 1, 0x11, min(c, 1)]) for c in range(3))
    return (b"\xFF\xD8"
            + segment(0xE0, b"JFIF\0\x01\x01\0\0\x01\0\x01\0\0")
            + segment(0xDB, b"".join(bytes([i]) + bytes(t[k] for k in ZIGZAG) for i, t in enumerate(tables)))
            + segment(0xC0, struct.pack(">BHHB", 8, height, width, 3) + components)
            + segment(0xC4, huffman_table(0, DC_SYMBOLS, DC_LENGTH) + huffman_table(1, AC_SYMBOLS, AC_LENGTH))
            + segment(0xDA, b"\x03\x01\x00\x02\x00\x03\x00\x00\x3F\x00")
            + bytes(writer.data) + b"\xFF\xD9")


# --- the pictures ----------------------------------------------------------------------------------

W, H = 160, 120


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(round(p + (q - p) * t) for p, q in zip(a, b))


def sunset(x, y):
    horizon = 80
    if (x - 80) ** 2 + (y - 70) ** 2 < 18 ** 2 and y < horizon:
        return (255, 220, 90)
    if y < horizon:
        return mix((70, 40, 120), (250, 140, 60), y / horizon)
    glitter = abs(x - 80) < 20 - (y - horizon) * 0.2 and (y // 3) % 2 == 0
    return (240, 180, 80) if glitter else mix((40, 50, 110), (10, 20, 60), (y - horizon) / 40)


def sea_view(x, y):
    if y < 60 + 4 * math.sin(x / 12):
        cloud = (x - 50) ** 2 / 3 + (y - 22) ** 2 < 120 or (x - 62) ** 2 / 3 + (y - 18) ** 2 < 90
        return (250, 250, 250) if cloud else mix((90, 160, 230), (190, 225, 250), y / 60)
    if y > 95 - 10 * math.sin(x / 30):
        return (230, 210, 150)
    return mix((30, 130, 170), (20, 70, 120), (y - 60) / 40)


def winter(x, y):
    peaks = [(45, 30, 55), (110, 20, 65)]
    for px, top, half in peaks:
        height = top + abs(x - px) * (90 - top) / half
        if y >= height and abs(x - px) < half:
            snow = y < top + 14 + abs(x - px) * 0.2
            return (245, 248, 255) if snow else (110, 120, 140)
    if y >= 90:
        return (235, 240, 250)
    return mix((120, 170, 230), (210, 230, 250), y / 90)


# --- the folder ------------------------------------------------------------------------------------

TEXTS = {
    "notes.txt": "Things to do before the trip:\n- charge the camera\n- empty the memory card\n",
    "Заметки.txt": "Фотографии с прогулки по берегу, январь.\n",
    "scores.csv": "name,points\nAnna,12\nBoris,9\n",
    "README": "A demo folder: every file here may be renamed.\n",
}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    for name, draw in (("sunset.jpg", sunset), ("sea view.jpg", sea_view), ("Зима.jpg", winter)):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(jpeg(W, H, draw))
    for name, text in TEXTS.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as out:
            out.write(text)


if __name__ == "__main__":
    main()
