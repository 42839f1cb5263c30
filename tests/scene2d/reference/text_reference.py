#!/usr/bin/python3
"""Draws the reference frame of the text render test with Pillow: white lines of text on black,
each character placed at its pen position (whole-pixel advances, no kerning) on the line's
baseline, written as a PAM (P7, RGB_ALPHA) image.

    text_reference.py FONT FACE-SIZE BASELINE LINE-HEIGHT X Y WIDTH HEIGHT OUT.pam LINE...
"""
import sys

from PIL import Image, ImageDraw, ImageFont


def main():
    path, face, baseline, line_height, x0, y0, width, height, out = sys.argv[1:10]
    face, baseline, line_height = int(face), int(baseline), int(line_height)
    x0, y0, width, height = int(x0), int(y0), int(width), int(height)
    font = ImageFont.truetype(path, face, layout_engine=ImageFont.Layout.BASIC)
    sheet = Image.new("L", (width, height), 0)
    draw = ImageDraw.Draw(sheet)
    for row, line in enumerate(sys.argv[10:]):
        pen = x0
        for ch in line:
            draw.text((pen, y0 + row * line_height + baseline), ch, fill=255, font=font, anchor="ls")
            pen += int(font.getlength(ch))
    rgba = Image.merge("RGBA", (sheet, sheet, sheet, Image.new("L", sheet.size, 255)))
    with open(out, "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (width, height))
        f.write(rgba.tobytes())


if __name__ == "__main__":
    main()
