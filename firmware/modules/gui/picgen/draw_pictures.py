#!/usr/bin/env python3
"""Draws the panel's pictures as small PNG files (run once; the PNG files are
the sources the generator turns into tables). Plain geometry, no fonts."""
import math
import os
import struct
import sys
import zlib

BG = (0, 0, 0)
PANEL = (0x38, 0x3C, 0x40)      # 0x39E8
TITLE = (0x30, 0x2C, 0x30)      # 0x3166
LIGHT = (0xF7, 0xF3, 0xF7)      # 0xF79E
AMBER = (0xDE, 0xA6, 0x52)      # 0xDD2A
GREEN = (0x30, 0xC8, 0x40)
RED = (0xE0, 0x30, 0x20)
GREY = (0x70, 0x74, 0x78)
BLUE = (0x40, 0x90, 0xE0)


def png(path, pixels):
    h = len(pixels)
    w = len(pixels[0])
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)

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
            if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                img[y][x] = colour


def ring(img, cx, cy, r, t, colour):
    for y in range(len(img)):
        for x in range(len(img[0])):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            if r - t <= d <= r:
                img[y][x] = colour


def rect(img, x0, y0, x1, y1, colour):
    for y in range(max(0, y0), min(len(img), y1)):
        for x in range(max(0, x0), min(len(img[0]), x1)):
            img[y][x] = colour


def triangle(img, points, colour):
    (ax, ay), (bx, by), (cx, cy) = points
    for y in range(len(img)):
        for x in range(len(img[0])):
            px, py = x + 0.5, y + 0.5
            d1 = (px - bx) * (ay - by) - (ax - bx) * (py - by)
            d2 = (px - cx) * (by - cy) - (bx - cx) * (py - cy)
            d3 = (px - ax) * (cy - ay) - (cx - ax) * (py - ay)
            neg = d1 < 0 or d2 < 0 or d3 < 0
            pos = d1 > 0 or d2 > 0 or d3 > 0
            if not (neg and pos):
                img[y][x] = colour


def arrow(left, colour):
    img = canvas(14, 22, TITLE)
    pts = [(11, 2), (11, 20), (2, 11)] if left else [(3, 2), (3, 20), (12, 11)]
    triangle(img, pts, colour)
    return img


def home(colour):
    img = canvas(24, 22, TITLE)
    triangle(img, [(12, 1), (1, 11), (23, 11)], colour)
    rect(img, 4, 11, 20, 21, colour)
    rect(img, 10, 14, 14, 21, TITLE)
    return img


def logo():
    img = canvas(40, 24, TITLE)
    ring(img, 12, 12, 11, 3, LIGHT)
    triangle(img, [(22, 3), (39, 3), (30, 21)], AMBER)
    triangle(img, [(26, 5), (35, 5), (30, 14)], TITLE)
    return img


def indicator(colour, filled, back=PANEL):
    img = canvas(20, 20, back)
    if filled:
        disc(img, 10, 10, 8.5, colour)
    else:
        ring(img, 10, 10, 8.5, 2, colour)
    return img


def out_indicator(colour, filled, back=PANEL):
    img = canvas(20, 20, back)
    if filled:
        rect(img, 2, 2, 18, 18, colour)
    else:
        rect(img, 2, 2, 18, 18, colour)
        rect(img, 4, 4, 16, 16, back)
    return img


def wave(analog):
    img = canvas(20, 20, PANEL)
    for x in range(2, 18):
        if analog:
            y = int(round(10 - 6 * math.sin((x - 2) / 16 * 2 * math.pi)))
            rect(img, x, y - 1, x + 1, y + 1, BLUE)
        else:
            high = ((x - 2) // 4) % 2 == 0
            y = 4 if high else 15
            rect(img, x, y, x + 1, y + 2, BLUE)
            if (x - 2) % 4 == 0:
                rect(img, x, 4, x + 1, 17, BLUE)
    return img


def lamp(on):
    img = canvas(20, 20, PANEL)
    if on:
        disc(img, 10, 10, 8.5, AMBER)
    else:
        ring(img, 10, 10, 8.5, 2, GREY)
    return img


def gpio_port(kind, colour, filled):
    """A 25x40 GPIO indicator: frame, direction mark (GPI points in, GPO
    points out) and a state lamp; kind None is the neutral form."""
    img = canvas(25, 40, PANEL)
    rect(img, 1, 1, 24, 39, colour)
    rect(img, 3, 3, 22, 37, PANEL)
    if kind == "gpi":
        triangle(img, [(6, 6), (19, 6), (12.5, 13)], colour)
    elif kind == "gpo":
        triangle(img, [(6, 13), (19, 13), (12.5, 6)], colour)
    if kind is None:
        rect(img, 8, 25, 17, 27, colour)
    elif filled:
        disc(img, 12.5, 26, 7, colour)
    else:
        ring(img, 12.5, 26, 7, 2, colour)
    return img


def mic():
    img = canvas(20, 20, PANEL)
    disc(img, 10, 6, 4, LIGHT)
    rect(img, 6, 6, 14, 10, LIGHT)
    disc(img, 10, 10, 4, LIGHT)
    rect(img, 9, 14, 11, 18, LIGHT)
    rect(img, 6, 17, 14, 19, LIGHT)
    return img


def phantom():
    img = canvas(20, 20, PANEL)
    ring(img, 10, 10, 9, 2, AMBER)
    triangle(img, [(11, 3), (5, 11), (10, 11)], AMBER)
    triangle(img, [(9, 17), (15, 9), (10, 9)], AMBER)
    return img


def line_input():
    img = canvas(20, 20, PANEL)
    for y in (5, 9, 13):
        rect(img, 3, y, 17, y + 2, LIGHT)
    return img


def digit_box(colour):
    img = canvas(36, 44, BG)
    rect(img, 0, 0, 36, 44, colour)
    rect(img, 3, 3, 33, 41, PANEL)
    return img


def padlock():
    img = canvas(28, 32, PANEL)
    ring(img, 14, 12, 9, 3, LIGHT)
    rect(img, 0, 12, 28, 14, PANEL)
    rect(img, 3, 14, 25, 31, AMBER)
    rect(img, 13, 19, 15, 26, PANEL)
    return img


def main(folder):
    pictures = {
        "arrow_left": arrow(True, LIGHT),
        "arrow_left_sel": arrow(True, AMBER),
        "arrow_right": arrow(False, LIGHT),
        "arrow_right_sel": arrow(False, AMBER),
        "home": home(LIGHT),
        "home_sel": home(AMBER),
        "logo": logo(),
        "in_none": indicator(GREY, False),
        "in_signal": indicator(GREEN, True),
        "in_clip": indicator(RED, True),
        "out_none": out_indicator(GREY, False),
        "out_signal": out_indicator(GREEN, True),
        "out_clip": out_indicator(RED, True),
        "gpio_on": lamp(True),
        "gpio_off": lamp(False),
        "gpio_analog": wave(True),
        "gpio_digital": wave(False),
        "digit_box": digit_box(GREY),
        "digit_box_sel": digit_box(AMBER),
        "padlock": padlock(),
        "in_mic": mic(),
        "in_phantom": phantom(),
        "in_line": line_input(),
        "gpio_neutral": gpio_port(None, GREY, False),
        "gpi_inactive": gpio_port("gpi", GREY, False),
        "gpi_active": gpio_port("gpi", GREEN, True),
        "gpo_off": gpio_port("gpo", GREY, False),
        "gpo_on": gpio_port("gpo", AMBER, True),
    }
    os.makedirs(folder, exist_ok=True)
    for name, img in pictures.items():
        png(os.path.join(folder, name + ".png"), img)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "pictures"))
