#!/usr/bin/env python3
"""Draws Pagevigil's icon, a sheet of text watched by an eye, and writes it as a Windows .ico
with one 24-bit image for each of 16, 24, 32, 48, 64, 72, 96 and 128 pixels, or, for a name
ending in .png, as one 128-pixel PNG with transparency (the Linux desktop entry's icon).

Usage: make-icon.py OUTPUT.ico | OUTPUT.png"""
import math
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 72, 96, 128)
SAMPLES = 4  # per axis, for smooth edges


def colour_at(x, y):
    """The picture on a unit square (0,0 top left); None is transparent."""
    # The sheet, with its top right corner folded.
    left, right, top, bottom, fold = 0.16, 0.84, 0.06, 0.94, 0.2
    if left <= x <= right and top <= y <= bottom:
        if x - (right - fold) > y - top:
            return None
        if x - (right - fold) > y - top - 0.02:
            return (120, 110, 95)
        # The eye over the middle of the sheet.
        ex, ey = (x - 0.5) / 0.36, (y - 0.56) / 0.2
        if abs(ex) <= 1 and abs(ey) <= (1 - ex * ex) ** 0.9:
            r = math.hypot(x - 0.5, (y - 0.56) * 1.0)
            if r < 0.07:
                return (20, 20, 30)
            if r < 0.15:
                return (30, 110, 190)
            return (255, 255, 255)
        if abs(ex) <= 1.08 and abs(ey) <= (1 - min(1, ex * ex)) ** 0.9 + 0.18:
            return (40, 60, 90)
        # Lines of text above and below the eye.
        for line_top in (0.2, 0.28, 0.82):
            if line_top <= y <= line_top + 0.035 and left + 0.08 <= x <= right - 0.1 - (0.12 if line_top < 0.25 else 0):
                return (150, 140, 125)
        if x < left + 0.025 or x > right - 0.025 or y < top + 0.025 or y > bottom - 0.025:
            return (120, 110, 95)
        return (255, 251, 240)
    return None


def sample(size):
    """Rows of pixel colours and rows of opacity flags, top row first."""
    pixels, mask = [], []
    for row in range(size):
        colours, opaque = [], []
        for col in range(size):
            acc, hits = [0, 0, 0], 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((col + (sx + 0.5) / SAMPLES) / size, (row + (sy + 0.5) / SAMPLES) / size)
                    if c is not None:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            if hits * 2 >= SAMPLES * SAMPLES:
                colours.append(tuple(v // hits for v in acc))
                opaque.append(True)
            else:
                colours.append((0, 0, 0))
                opaque.append(False)
        pixels.append(colours)
        mask.append(opaque)
    return pixels, mask


def image(size):
    """BITMAPINFOHEADER, 24-bit bottom-up pixel rows, then the 1-bit AND mask."""
    pixels, mask = sample(size)
    xor = bytearray()
    row_pad = (4 - (size * 3) % 4) % 4
    for colours in reversed(pixels):
        for r, g, b in colours:
            xor += bytes((b, g, r))
        xor += bytes(row_pad)
    andm = bytearray()
    mask_row = ((size + 31) // 32) * 4
    for opaque in reversed(mask):
        bits = bytearray(mask_row)
        for col, o in enumerate(opaque):
            if not o:
                bits[col // 8] |= 0x80 >> (col % 8)
        andm += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 24, 0, len(xor) + len(andm), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(andm)


def png(size):
    """An 8-bit RGBA PNG: each row starts with filter type 0."""
    pixels, mask = sample(size)
    raw = bytearray()
    for colours, opaque in zip(pixels, mask):
        raw.append(0)
        for (r, g, b), o in zip(colours, opaque):
            raw += bytes((r, g, b, 255 if o else 0))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")


def main():
    if sys.argv[1].endswith(".png"):
        with open(sys.argv[1], "wb") as f:
            f.write(png(max(SIZES)))
        return
    images = [image(s) for s in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(SIZES)))
    offset = 6 + 16 * len(SIZES)
    for s, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 24, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
