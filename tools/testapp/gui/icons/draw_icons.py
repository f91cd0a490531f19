#!/usr/bin/env python3
"""Draws the test panel's icons as small PNG files (run once; the PNG files
are the sources gui-picgen turns into tables). Plain geometry, no fonts."""
import os
import struct
import sys
import zlib

PANEL = (57, 61, 66)       # 0x39E8
TITLE = (49, 45, 49)       # 0x3166
LIGHT = (247, 243, 247)    # 0xF79E
ORANGE = (222, 166, 82)    # 0xDD2A
GREEN = (48, 200, 64)
RED = (224, 48, 32)
GREY = (112, 116, 120)
YELLOW = (232, 208, 48)
BLUE = (64, 144, 224)


def png(path, img):
    h, w = len(img), len(img[0])
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in img)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def canvas(w, h, colour):
    return [[colour] * w for _ in range(h)]


def disc(img, cx, cy, r, colour):
    for y in range(len(img)):
        for x in range(len(img[0])):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                img[y][x] = colour


def rect(img, x0, y0, x1, y1, colour):
    for y in range(max(0, y0), min(len(img), y1)):
        for x in range(max(0, x0), min(len(img[0]), x1)):
            img[y][x] = colour


def ring(img, cx, cy, r, t, colour):
    for y in range(len(img)):
        for x in range(len(img[0])):
            d = (x - cx) ** 2 + (y - cy) ** 2
            if (r - t) ** 2 < d <= r * r:
                img[y][x] = colour


def triangle(img, left, bg, fg):
    h, w = len(img), len(img[0])
    for y in range(h):
        reach = (h // 2 - abs(y - h // 2)) * (w - 4) // (h // 2)
        for x in range(w):
            col = (w - 3 - x) if left else (x - 2)
            if 0 <= col <= reach:
                img[y][x] = fg


def level(size, colour, cross=False):
    img = canvas(size, size, PANEL)
    c = (size - 1) / 2
    disc(img, c, c, size / 2 - 0.5, colour)
    if cross:
        for i in range(size // 4, size - size // 4):
            img[i][i] = PANEL
            img[i][size - 1 - i] = PANEL
    return img


def output(colour):
    img = canvas(29, 29, PANEL)
    rect(img, 3, 3, 26, 26, colour)
    rect(img, 8, 8, 21, 21, PANEL)
    rect(img, 11, 11, 18, 18, colour)
    return img


def gpio(fill, frame):
    img = canvas(25, 40, PANEL)
    rect(img, 2, 2, 23, 38, frame)
    rect(img, 5, 5, 20, 35, PANEL)
    rect(img, 7, 7, 18, 33, fill)
    return img


def legend(colour, mark=None):
    img = canvas(20, 20, PANEL)
    disc(img, 9.5, 9.5, 8, colour)
    if mark == "bar":
        rect(img, 8, 4, 12, 16, PANEL)
    elif mark == "dot":
        disc(img, 9.5, 9.5, 3, PANEL)
    elif mark == "square":
        rect(img, 2, 2, 18, 18, colour)
        rect(img, 6, 6, 14, 14, PANEL)
    return img


def arrow(left, bg):
    img = canvas(14, 22, bg)
    triangle(img, left, bg, LIGHT)
    return img


def back(bg):
    img = canvas(24, 22, bg)
    for i in range(9):
        for x in range(12 - i, 12 + i + 1):
            img[2 + i][x] = LIGHT
    rect(img, 6, 11, 18, 20, LIGHT)
    rect(img, 10, 14, 14, 20, bg)
    return img


def logo():
    img = canvas(40, 24, TITLE)
    disc(img, 11.5, 11.5, 10, ORANGE)
    disc(img, 11.5, 11.5, 5, TITLE)
    rect(img, 24, 4, 38, 8, LIGHT)
    rect(img, 24, 10, 34, 14, LIGHT)
    rect(img, 24, 16, 38, 20, LIGHT)
    return img


def main(folder):
    icons = {
        "lvl12_clip": level(12, RED),
        "lvl12_signal": level(12, GREEN),
        "lvl12_none": level(12, GREY),
        "in_clip": level(29, RED),
        "in_signal": level(29, GREEN),
        "in_none": level(29, GREY, cross=True),
        "out_clip": output(RED),
        "out_signal": output(GREEN),
        "out_none": output(GREY),
        "gpi_active": gpio(GREEN, LIGHT),
        "gpi_idle": gpio(GREY, LIGHT),
        "gpo_on": gpio(YELLOW, ORANGE),
        "gpo_off": gpio(GREY, ORANGE),
        "leg_clip": legend(RED),
        "leg_signal": legend(GREEN),
        "leg_mic": legend(BLUE, "bar"),
        "leg_phantom": legend(YELLOW, "bar"),
        "leg_line": legend(LIGHT, "dot"),
        "leg_input": legend(GREEN, "dot"),
        "leg_output": legend(GREEN, "square"),
        "leg_analog": legend(LIGHT, "square"),
        "leg_digital": legend(ORANGE, "square"),
        "arrow_left": arrow(True, TITLE),
        "arrow_left_sel": arrow(True, ORANGE),
        "arrow_right": arrow(False, TITLE),
        "arrow_right_sel": arrow(False, ORANGE),
        "back": back(TITLE),
        "back_sel": back(ORANGE),
        "logo": logo(),
    }
    for name, img in icons.items():
        png(os.path.join(folder, name + ".png"), img)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)))
