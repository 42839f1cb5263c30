#!/usr/bin/env python3
"""Makes src/scene2d/builtin_image_data.cpp: the engine's own built-in pictures as PNG bytes.

Run from the repository root (Debian's python3 with python3-pil and fonts-dejavu-core):
    /usr/bin/python3 tools/gen-builtin-images.py > src/scene2d/builtin_image_data.cpp
The build never runs it; the output is committed. The "Missing" picture is drawn here in code; the
letter grids are DejaVu Sans Mono and the proportional letter pictures DejaVu Sans (licence:
LICENSE-DejaVu beside the generated source).
"""
import struct
import zlib


def png_bytes(width, height, rgba_rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def missing_picture():
    # 64 x 64: a magenta and dark grey checkerboard of 8-pixel cells with a white cross.
    size = 64
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            if abs(x - y) <= 1 or abs(x + y - (size - 1)) <= 1:
                pixel = (255, 255, 255, 255)
            elif ((x // 8) + (y // 8)) % 2 == 0:
                pixel = (255, 0, 255, 255)
            else:
                pixel = (48, 48, 48, 255)
            row.extend(pixel)
        rows.append(row)
    return png_bytes(size, size, rows)


def disc_picture(size, shade):
    # A round picture, 4 x 4 samples a pixel for smooth edges; shade(dx, dy, r) gives the RGBA of a
    # point at (dx, dy) from the centre, r its distance in units of the radius, or None outside.
    rows = []
    centre = size / 2.0
    for y in range(size):
        row = []
        for x in range(size):
            total = [0.0, 0.0, 0.0, 0.0]
            for sy in range(4):
                for sx in range(4):
                    dx = (x + (sx + 0.5) / 4 - centre) / centre
                    dy = (y + (sy + 0.5) / 4 - centre) / centre
                    colour = shade(dx, dy, (dx * dx + dy * dy) ** 0.5)
                    if colour is None:
                        continue
                    alpha = colour[3] / 255.0
                    for i in range(3):
                        total[i] += colour[i] * alpha
                    total[3] += alpha
            a = total[3] / 16.0
            if total[3] > 0:
                row.extend([round(total[0] / total[3]), round(total[1] / total[3]), round(total[2] / total[3]),
                            round(a * 255)])
            else:
                row.extend([0, 0, 0, 0])
        rows.append(row)
    return png_bytes(size, size, rows)


def joystick_outer():
    # 128 x 128: a faint base with a bright ring and four chevrons pointing outwards.
    def shade(dx, dy, r):
        if r > 0.98:
            return None
        if r > 0.9:
            return (255, 255, 255, 230)
        ax, ay = abs(dx), abs(dy)
        along, across = max(ax, ay), min(ax, ay)
        if 0.62 < along < 0.8 and across < (0.8 - along) * 0.9:
            return (255, 255, 255, 200)
        return (200, 200, 200, 70)
    return disc_picture(128, shade)


def joystick_inner():
    # 80 x 80: a solid knob, lighter towards its top left, with a darker rim.
    def shade(dx, dy, r):
        if r > 0.97:
            return None
        if r > 0.86:
            return (150, 150, 150, 255)
        light = 255 - int(60 * max(0.0, min(1.0, (dx + dy + 1.4) / 2.8)))
        return (light, light, light, 255)
    return disc_picture(80, shade)


def button(pressed):
    # 64 x 64: a round button, lit from the top when up and from the bottom (darker) when down.
    def shade(dx, dy, r):
        if r > 0.97:
            return None
        if r > 0.84:
            return (120, 120, 120, 255) if pressed else (170, 170, 170, 255)
        t = (dy + 1.0) / 2.0
        if pressed:
            light = 150 + int(50 * t)
        else:
            light = 255 - int(55 * t)
        return (light, light, light, 255)
    return disc_picture(64, shade)


MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
SANS_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def pil_png(image):
    rgba = image.convert("RGBA")
    data = rgba.tobytes()
    rows = [data[y * rgba.width * 4:(y + 1) * rgba.width * 4] for y in range(rgba.height)]
    return png_bytes(rgba.width, rgba.height, rows)


def smooth(draw_at_double, size):
    # Drawn at twice the size, then halved, for smooth edges.
    from PIL import Image
    big = draw_at_double((size[0] * 2, size[1] * 2))
    return big.resize(size, Image.LANCZOS)


def waiting_backdrop():
    # 1024 x 1024: a soft light-blue gradient, darker at the bottom, with faint diagonal bands.
    from PIL import Image
    image = Image.new("RGBA", (1024, 1024))
    pixels = image.load()
    for y in range(1024):
        t = y / 1023.0
        for x in range(1024):
            band = 6 if ((x + y) // 96) % 2 == 0 else 0
            pixels[x, y] = (int(226 - 40 * t) + band, int(236 - 34 * t) + band, int(247 - 20 * t), 255)
    return pil_png(image)


def waiting_logo():
    # 512 x 512: the player's mark, a rounded square holding a bold "QEL", on a transparent ground.
    from PIL import Image, ImageDraw, ImageFont

    def draw(size):
        image = Image.new("RGBA", size, (0, 0, 0, 0))
        d = ImageDraw.Draw(image)
        w, h = size
        d.rounded_rectangle((w * 0.22, h * 0.22, w * 0.78, h * 0.78), radius=w * 0.08, fill=(40, 96, 170, 255))
        font = ImageFont.truetype(SANS_BOLD, int(h * 0.16))
        d.text((w / 2, h / 2), "QEL", fill=(255, 255, 255, 255), font=font, anchor="mm")
        return image
    return pil_png(smooth(draw, (512, 512)))


def waiting_spinner():
    # 512 x 512: a ring of twelve dots that the screen turns, on a transparent ground.
    import math
    from PIL import Image, ImageDraw

    def draw(size):
        image = Image.new("RGBA", size, (0, 0, 0, 0))
        d = ImageDraw.Draw(image)
        w, h = size
        for i in range(12):
            angle = i * math.pi / 6
            cx = w / 2 + math.cos(angle) * w * 0.4
            cy = h / 2 + math.sin(angle) * h * 0.4
            r = w * (0.02 + 0.025 * i / 11)
            d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=(20, 60, 120, 255))
        return image
    return pil_png(smooth(draw, (512, 512)))


def waiting_power():
    # 128 x 128: the power symbol in a round button.
    from PIL import Image, ImageDraw

    def draw(size):
        image = Image.new("RGBA", size, (0, 0, 0, 0))
        d = ImageDraw.Draw(image)
        w, h = size
        d.ellipse((w * 0.04, h * 0.04, w * 0.96, h * 0.96), fill=(200, 60, 50, 255))
        line = int(w * 0.08)
        d.arc((w * 0.26, h * 0.28, w * 0.74, h * 0.76), start=-60, end=240, fill=(255, 255, 255, 255), width=line)
        d.line((w / 2, h * 0.18, w / 2, h * 0.5), fill=(255, 255, 255, 255), width=line)
        return image
    return pil_png(smooth(draw, (128, 128)))


def help_icon():
    # 128 x 128: a question mark in a round button.
    from PIL import Image, ImageDraw, ImageFont

    def draw(size):
        image = Image.new("RGBA", size, (0, 0, 0, 0))
        d = ImageDraw.Draw(image)
        w, h = size
        d.ellipse((w * 0.04, h * 0.04, w * 0.96, h * 0.96), fill=(40, 96, 170, 255))
        font = ImageFont.truetype(SANS_BOLD, int(h * 0.62))
        d.text((w / 2, h / 2), "?", fill=(255, 255, 255, 255), font=font, anchor="mm")
        return image
    return pil_png(smooth(draw, (128, 128)))


def help_page():
    # 640 x 800: how to use the player, on a white card.
    from PIL import Image, ImageDraw, ImageFont
    image = Image.new("RGBA", (640, 800), (255, 255, 255, 255))
    d = ImageDraw.Draw(image)
    d.rectangle((0, 0, 639, 799), outline=(40, 96, 170, 255), width=6)
    title = ImageFont.truetype(SANS_BOLD, 40)
    body = ImageFont.truetype(SANS, 24)
    d.text((320, 70), "Player help", fill=(40, 96, 170, 255), font=title, anchor="mm")
    lines = [
        "1. Start the IDE on a computer of",
        "   the same network.",
        "2. Choose this device in the IDE",
        "   and run or debug your app.",
        "3. The app is sent here and starts",
        "   at once.",
        "",
        "To leave a running app, hold the",
        "top of the screen for 2 seconds.",
        "",
        "The device addresses at the top",
        "help when the IDE asks for them.",
        "",
        "The power button closes the player.",
        "",
        "Press anywhere to close this page.",
    ]
    for i, line in enumerate(lines):
        d.text((50, 150 + i * 38), line, fill=(30, 30, 30, 255), font=body)
    return pil_png(image)


def letter_grid(codes, columns, rows, cell_w, cell_h):
    # White letters whose alpha is the glyph coverage, one per cell, row by row.
    from PIL import Image, ImageDraw, ImageFont
    font = ImageFont.truetype(MONO, 14)
    sheet = Image.new("L", (columns * cell_w, rows * cell_h), 0)
    draw = ImageDraw.Draw(sheet)
    ascent, _ = font.getmetrics()
    for index, code in enumerate(codes):
        if code is None:
            continue
        x = (index % columns) * cell_w
        y = (index // columns) * cell_h
        draw.text((x + cell_w / 2, y + 1 + ascent), chr(code), fill=255, font=font, anchor="ms")
    rows_out = []
    for py in range(sheet.height):
        row = []
        for px in range(sheet.width):
            row.extend((255, 255, 255, sheet.getpixel((px, py))))
        rows_out.append(row)
    return png_bytes(sheet.width, sheet.height, rows_out)


SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def proportional_letters(size, cell_h):
    # Characters 32 to 126, each in a cell as wide as its advance and cell_h high, placed row by
    # row; the largest font size whose cells fit the square picture. Returns the PNG and the table
    # rows (code, x, y, width, height).
    from PIL import Image, ImageDraw, ImageFont
    codes = list(range(32, 127))
    for points in range(cell_h, 4, -1):
        font = ImageFont.truetype(SANS, points)
        ascent, descent = font.getmetrics()
        if ascent + descent > cell_h:
            continue
        cells, x, y = [], 0, 0
        for code in codes:
            w = max(1, int(round(font.getlength(chr(code))))) + 2
            if x + w > size:
                x, y = 0, y + cell_h
            cells.append((code, x, y, w, cell_h))
            x += w
        if y + cell_h <= size:
            break
    sheet = Image.new("L", (size, size), 0)
    draw = ImageDraw.Draw(sheet)
    top = (cell_h - ascent - descent) // 2
    for code, x, y, w, h in cells:
        draw.text((x + 1, y + top + ascent), chr(code), fill=255, font=font, anchor="ls")
    rows_out = []
    for py in range(size):
        row = []
        for px in range(size):
            row.extend((255, 255, 255, sheet.getpixel((px, py))))
        rows_out.append(row)
    return png_bytes(size, size, rows_out), cells


def emit_table(name, cells):
    lines = ["    %d, %d, %d, %d, %d," % cell for cell in cells]
    return "const std::int32_t %s[] = {\n%s\n};\n" % (name, "\n".join(lines))


def cp1252(byte):
    try:
        return ord(bytes([byte]).decode("cp1252"))
    except UnicodeDecodeError:
        return None


def emit(name, data):
    lines = []
    for i in range(0, len(data), 20):
        lines.append("    " + ", ".join("0x%02X" % b for b in data[i:i + 20]) + ",")
    return ("const std::uint8_t %s[] = {\n%s\n};\nconst std::size_t %sSize = sizeof(%s);\n"
            % (name, "\n".join(lines), name, name))


def main():
    print("// Generated by tools/gen-builtin-images.py; do not edit.")
    print("#include \"scene2d/builtin_images.h\"\n")
    print("namespace QEL {\n")
    print(emit("kMissingPng", missing_picture()))
    ascii_codes = [c if 32 < c < 127 else None for c in range(32, 128)]
    print(emit("kAsciiPng", letter_grid(ascii_codes, 16, 6, 10, 16)))
    ext_codes = [cp1252(b) if b != 160 else None for b in range(128, 256)]
    print(emit("kAsciiExtPng", letter_grid(ext_codes, 16, 8, 10, 16)))
    print(emit("kJoystickOuterPng", joystick_outer()))
    print(emit("kJoystickInnerPng", joystick_inner()))
    print(emit("kButtonPng", button(False)))
    print(emit("kButtonDownPng", button(True)))
    print(emit("kWaitingBackdropPng", waiting_backdrop()))
    print(emit("kWaitingPowerPng", waiting_power()))
    print(emit("kWaitingLogoPng", waiting_logo()))
    print(emit("kWaitingSpinnerPng", waiting_spinner()))
    print(emit("kHelpPagePng", help_page()))
    print(emit("kHelpIconPng", help_icon()))
    arial, arial_cells = proportional_letters(512, 64)
    print(emit("kArialPng", arial))
    print(emit_table("kArialTable", arial_cells))
    avenir, avenir_cells = proportional_letters(256, 32)
    print(emit("kAvenirPng", avenir))
    print(emit_table("kAvenirTable", avenir_cells))
    print("} // namespace QEL")


if __name__ == "__main__":
    main()
