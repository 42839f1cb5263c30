#!/usr/bin/python3
"""Prints Pillow's rendering of characters: one line each with the code, the advance, the ink box's
left and top (pixels from the pen on the baseline, y down), its width and height, and its coverage
bytes in hex, row by row.

    pillow_glyphs.py FONT-FILE FACE-SIZE CHARACTERS
"""
import sys

from PIL import ImageFont


def main():
    path, size, characters = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    font = ImageFont.truetype(path, size, layout_engine=ImageFont.Layout.BASIC)
    ascent, _ = font.getmetrics()
    for ch in characters:
        mask, (ox, oy) = font.getmask2(ch, mode="L")
        width, height = mask.size
        ink = [(x, y) for y in range(height) for x in range(width) if mask.getpixel((x, y))]
        x0, x1 = min(p[0] for p in ink), max(p[0] for p in ink)
        y0, y1 = min(p[1] for p in ink), max(p[1] for p in ink)
        data = "".join("%02x" % mask.getpixel((x, y)) for y in range(y0, y1 + 1) for x in range(x0, x1 + 1))
        print(ord(ch), int(font.getlength(ch)), ox + x0, oy + y0 - ascent, x1 - x0 + 1, y1 - y0 + 1, data)


if __name__ == "__main__":
    main()
