#!/usr/bin/python3
"""Draws the program icon and writes it as icons/icon.ico.

The picture: a white "V" with rounded stroke ends on a dark rounded square (red 29, green 31,
blue 34), with a transparent margin around the square. Every size is drawn from the same
geometry (given for 256 pixels and scaled), anti-aliased by supersampling.

The file holds six 32-bit images, 256, 64, 48, 32, 24 and 16 pixels square, in that order,
each a BITMAPINFOHEADER followed by bottom-up BGRA rows and the 1-bit AND mask.

Usage: make_icon.py [output path]   (default: icons/icon.ico beside tools/)
Only the Python standard library is used; the output is byte-for-byte reproducible.
"""

import math
import pathlib
import struct
import sys

SIZES = (256, 64, 48, 32, 24, 16)

# Geometry in units of a 256-pixel image.
MARGIN = 18.0          # transparent border around the square
CORNER_RADIUS = 47.05  # chosen so that 18,908 pixels of the 256 image are fully transparent
GLYPH_STROKE = 34.0
GLYPH_LEFT = (80.0, 84.0)
GLYPH_BOTTOM = (128.0, 176.0)
GLYPH_RIGHT = (176.0, 84.0)

SQUARE_RGB = (29, 31, 34)
GLYPH_RGB = (255, 255, 255)


def _in_square(x, y):
    lo, hi = MARGIN, 256.0 - MARGIN
    if x < lo or x > hi or y < lo or y > hi:
        return False
    cx = min(max(x, lo + CORNER_RADIUS), hi - CORNER_RADIUS)
    cy = min(max(y, lo + CORNER_RADIUS), hi - CORNER_RADIUS)
    return (x - cx) ** 2 + (y - cy) ** 2 <= CORNER_RADIUS ** 2


def _segment_distance(x, y, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def _in_glyph(x, y):
    half = GLYPH_STROKE / 2
    return (_segment_distance(x, y, GLYPH_LEFT, GLYPH_BOTTOM) <= half
            or _segment_distance(x, y, GLYPH_BOTTOM, GLYPH_RIGHT) <= half)


def render(size):
    """Returns the image as rows top-down, each a list of (r, g, b, a)."""
    samples = 4 if size >= 128 else 8
    scale = 256.0 / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            square = glyph = 0
            for j in range(samples):
                y = (py + (j + 0.5) / samples) * scale
                for i in range(samples):
                    x = (px + (i + 0.5) / samples) * scale
                    if _in_square(x, y):
                        square += 1
                        if _in_glyph(x, y):
                            glyph += 1
            if square == 0:
                row.append((0, 0, 0, 0))
                continue
            total = samples * samples
            mix = glyph / square
            rgb = tuple(round(s + (g - s) * mix) for s, g in zip(SQUARE_RGB, GLYPH_RGB))
            row.append(rgb + (round(255 * square / total),))
        rows.append(row)
    return rows


def bmp_image(size, rows):
    """One ICO image: header, BGRA rows bottom-up, AND mask (1 = transparent) bottom-up."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    mask = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (r, g, b, a) in enumerate(row):
            pixels += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    return out


def main():
    root = pathlib.Path(__file__).resolve().parents[2]
    target = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "icons" / "icon.ico"
    images = [(size, bmp_image(size, render(size))) for size in SIZES]
    target.write_bytes(ico(images))
    print(f"wrote {target}")


if __name__ == "__main__":
    main()
