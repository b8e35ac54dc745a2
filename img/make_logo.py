#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
# Generates the vpgls logo pictures: img/vpgls_logo (full colour) and
# tests/data/small_logo/vpgls_logo (at most 256 colours, for 8-bit displays).
"""Writes both XPM files below ROOT (default: the repository root).  Both are
256x128, two characters per pixel, array name vpgls_logo_xpm, so they can be
#included as C++ source.  The output is fully deterministic.
"""

import argparse
import math
import os
import sys

WIDTH, HEIGHT = 256, 128

# 5x9 bitmap font: rows 0-6 hold the letter body, rows 7-8 the descenders.
# Blank columns at either side are trimmed, which gives proportional spacing.
GLYPHS = {
    "V": ["#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "d": ["....#", "....#", ".####", "#...#", "#...#", "#...#", ".####"],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###."],
    "g": [".....", ".....", ".####", "#...#", "#...#", "#...#", ".####",
          "....#", ".###."],
    "i": ["..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."],
    "k": ["#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."],
    "l": [".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "n": [".....", ".....", "####.", "#...#", "#...#", "#...#", "#...#"],
    "p": [".....", ".....", "####.", "#...#", "#...#", "#...#", "####.",
          "#....", "#...."],
    "r": [".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."],
    "s": [".....", ".....", ".####", "#....", ".###.", "....#", "####."],
    "v": [".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
}

# Key characters: printable ASCII without blank, quote, backslash and '?'.
KEY_CHARS = "".join(chr(c) for c in range(0x21, 0x7F) if chr(c) not in '"\\?')

YELLOW, GREEN = (255, 255, 0), (0, 255, 0)
WHITE, BLACK, RED = (255, 255, 255), (0, 0, 0), (255, 0, 0)


def glyph_columns(ch):
    """Return the glyph as a list of 9 row strings, blank side columns cut."""
    rows = GLYPHS[ch] + ["....."] * (9 - len(GLYPHS[ch]))
    used = [x for x in range(5) if any(r[x] == "#" for r in rows)]
    return [r[used[0]:used[-1] + 1] for r in rows]


def text_mask(text, scale):
    """Render text to a set of (x, y) pixels; returns (pixels, width, height)."""
    pixels, pen = set(), 0
    for ch in text:
        rows = glyph_columns(ch)
        for gy, row in enumerate(rows):
            for gx, bit in enumerate(row):
                if bit == "#":
                    for dy in range(scale):
                        for dx in range(scale):
                            pixels.add((pen + gx * scale + dx, gy * scale + dy))
        pen += (len(rows[0]) + 1) * scale
    return pixels, pen - scale, 9 * scale


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def diagonal(x, y):
    return x / (WIDTH - 1) * 0.6 + y / (HEIGHT - 1) * 0.4


def base_colour(t):
    """Dark blue -> teal -> violet for t in 0..1."""
    stops = [(10, 16, 72), (0, 118, 128), (112, 40, 150)]
    return mix(stops[0], stops[1], t * 2) if t < 0.5 else mix(stops[1], stops[2], t * 2 - 1)


def gradient(x, y):
    """Diagonal background, darker towards the edges."""
    c = base_colour(diagonal(x, y))
    dx, dy = (x - 128) / 160, (y - 56) / 110
    shade = 1.0 - 0.45 * min(1.0, dx * dx + dy * dy)
    return tuple(v * shade for v in c)


# Rays from the lower-left corner: (angle in degrees, colour).
RAYS = [(12, GREEN), (24, YELLOW), (37, GREEN), (51, YELLOW)]
ORIGIN = (-6, HEIGHT + 6)


def ray_cover(x, y, angle, fade=True):
    """Anti-aliased coverage (0..1) of a thin ray, optionally fading out."""
    a = math.radians(angle)
    px, py = x + 0.5 - ORIGIN[0], ORIGIN[1] - (y + 0.5)
    along = px * math.cos(a) + py * math.sin(a)
    if along <= 0:
        return 0.0
    across = abs(-px * math.sin(a) + py * math.cos(a))
    core = max(0.0, 1.0 - max(0.0, across - 0.4))
    return core * max(0.0, 1.0 - along / 300.0) * 0.9 if fade else core


# The 240-pixel window shows logo columns 0 to 231 (the logo is placed 8 pixels in and its
# last 24 columns are cut off), so the text is laid out within those columns.
SHOWN_WIDTH = 232

# Text layout: two centred lines of name at 4x, the short name at 2x, right-aligned.
LINES = [("Vendrake", 4, None, 10), ("Pairglass", 4, None, 48), ("vpgls", 2, "right", 100)]


def layout():
    """Return a list of (pixel set, top y, height, is_short_name) per line."""
    out = []
    for text, scale, left, top in LINES:
        mask, w, h = text_mask(text, scale)
        if left is None:
            x0 = (SHOWN_WIDTH - w) // 2
        elif left == "right":
            x0 = SHOWN_WIDTH - w - 10
        else:
            x0 = left
        out.append(({(x + x0, y + top) for x, y in mask}, top, h, text == "vpgls"))
    return out


def render_full():
    pix = [[gradient(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
    for y in range(HEIGHT):
        for x in range(WIDTH):
            for angle, colour in RAYS:
                cov = ray_cover(x, y, angle)
                if cov > 0:
                    pix[y][x] = mix(pix[y][x], colour, cov)
    for mask, top, h, short in layout():
        for x, y in mask:  # soft drop shadow
            for sx, sy, k in ((2, 2, 0.35), (1, 1, 0.55)):
                if 0 <= x + sx < WIDTH and 0 <= y + sy < HEIGHT and (x + sx, y + sy) not in mask:
                    pix[y + sy][x + sx] = tuple(v * k for v in pix[y + sy][x + sx])
        for x, y in mask:
            t = (y - top) / (h - 1)
            pix[y][x] = mix((255, 250, 120), YELLOW, t) if short else mix(WHITE, (170, 235, 255), t)
    # Quantise lightly so the colour table fits in two key characters.
    return [[tuple(min(255, int(round(v / 2.0)) * 2) for v in p) for p in row] for row in pix]


def render_small():
    """Flat-colour banded version of the same design."""
    bands = 12
    pix = []
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            band = min(bands - 1, int(diagonal(x, y) * bands))
            row.append(tuple(int(v) for v in base_colour((band + 0.5) / bands)))
        pix.append(row)
    for y in range(HEIGHT):
        for x in range(WIDTH):
            for angle, colour in RAYS:
                if ray_cover(x, y, angle, fade=False) > 0.5:
                    pix[y][x] = colour
    for mask, top, h, short in layout():
        for x, y in mask:
            if x + 2 < WIDTH and y + 2 < HEIGHT and (x + 2, y + 2) not in mask:
                pix[y + 2][x + 2] = BLACK
        for x, y in mask:
            pix[y][x] = RED if short else WHITE
    for x in range(WIDTH):  # thin frame
        pix[0][x] = pix[HEIGHT - 1][x] = BLACK
    for y in range(HEIGHT):
        pix[y][0] = pix[y][WIDTH - 1] = BLACK
    return pix


def write_xpm(path, pix):
    colours = sorted({p for row in pix for p in row})
    assert len(colours) <= len(KEY_CHARS) ** 2
    keys = {c: KEY_CHARS[i // len(KEY_CHARS)] + KEY_CHARS[i % len(KEY_CHARS)]
            for i, c in enumerate(colours)}
    lines = ['"%d %d %d 2"' % (WIDTH, HEIGHT, len(colours))]
    lines += ['"%s\\tc #%02X%02X%02X"' % ((keys[c],) + c) for c in colours]
    lines += ['"%s"' % "".join(keys[p] for p in row) for row in pix]
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\n") as f:
        f.write("/* XPM */\n")
        f.write("/* generated by img/make_logo.py; do not edit */\n")
        f.write("static const char *const vpgls_logo_xpm[] = {\n")
        f.write(",\n".join(lines) + "\n};\n")
    return len(colours)


def main():
    default_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(
        prog="img/make_logo.py", description=__doc__.strip(),
        epilog="It writes ROOT/img/vpgls_logo and ROOT/tests/data/small_logo/vpgls_logo.")
    parser.add_argument("root", metavar="ROOT", nargs="?", default=default_root,
                        help="an existing directory to write below (default: %(default)s)")
    args = parser.parse_args()
    if not os.path.isdir(args.root):
        parser.error("ROOT %s is not a directory" % args.root)
    n = write_xpm(os.path.join(args.root, "img", "vpgls_logo"), render_full())
    m = write_xpm(os.path.join(args.root, "tests", "data", "small_logo", "vpgls_logo"), render_small())
    print("vpgls_logo: %d colours, small_logo: %d colours" % (n, m))


if __name__ == "__main__":
    main()
