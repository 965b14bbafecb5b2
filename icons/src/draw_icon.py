#!/usr/bin/env python3
"""Draws Bannerfly's application icon as pixel art and writes every icon file.

A flying saucer with a green alien under its glass dome lifts a calendar page
(red header) in its green beam, against a starry night sky. The 32 x 32 image
is painted pixel by pixel; the larger PNGs are nearest-neighbour enlargements
so the pixels stay crisp, and icon.ico / icon.icns pack those PNGs.

Regenerate (from the repository root):  python3 icons/src/draw_icon.py
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pngio import encode_png  # noqa: E402

SIZE = 32
OUT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")

SKY_TOP = (6, 10, 36)
SKY_BOTTOM = (24, 38, 98)
BEAM = (110, 255, 100)
BEAM_SPARK = (210, 255, 190)

PALETTE = {
    # glass dome
    "b": (86, 170, 214),    # dome rim
    "c": (150, 222, 250),   # glass
    "C": (236, 252, 255),   # glass highlight
    # alien
    "g": (98, 226, 72),
    "G": (40, 150, 40),
    "k": (12, 16, 12),
    # saucer hull
    "h": (250, 252, 255),   # shine
    "m": (200, 208, 222),
    "M": (140, 152, 172),
    "d": (78, 88, 112),
    "D": (48, 54, 76),
    "y": (255, 220, 70),    # running lights
    "r": (255, 72, 72),
    "E": (170, 255, 150),   # beam emitter
    # calendar page
    "R": (226, 40, 44),
    "q": (150, 20, 28),
    "s": (190, 196, 210),   # binder rings
    "W": (255, 255, 255),
    "l": (120, 130, 150),   # date cells
    "L": (200, 206, 218),   # page edge shade
}

# Saucer rows, from y = 2 down; every row is centred on the icon's middle.
SAUCER = [
    "bbbbbb",
    "bCcggccb",
    "bCcggggccb",
    "bCgkggkgcb",
    "bCcgkggkgccb",
    "bcccgGGgcccb",
    "bccGggggggGccb",
    "MmhhmmmmmmmmmmmmmM",
    "dMmhmmmmmmmmmmmmmmmmmmMd",
    "dMMyMMMrMMMyMMMMyMMMrMMMyMMd",
    "DddddddddddddddddddddD",
    "DdEEEEEEEEdD",
]
SAUCER_TOP = 2

# The calendar page, floating in the beam; its top-left corner is CALENDAR_AT.
CALENDAR = [
    "..s.......s..",
    "RRsRRRRRRRsRR",
    "RRRRRRRRRRRRR",
    "qqqqqqqqqqqqq",
    "WWWWWWWWWWWWL",
    "WlWlWlWlWlWlL",
    "WWWWWWWWWWWWL",
    "WlWlWRWlWlWlL",
    "WWWWWWWWWWWWL",
    "WlWlWlWlWWWWL",
    "WWWWWWWWWWWWL",
    "LLLLLLLLLLLLL",
]
CALENDAR_AT = (9, 17)

BEAM_TOP = SAUCER_TOP + len(SAUCER)  # first row under the emitter
BEAM_HALF_WIDTH_TOP = 4.0
BEAM_HALF_WIDTH_BOTTOM = 13.0

# (x, y, big): big stars get a dim cross around a bright centre.
STARS = [(3, 3, True), (27, 2, False), (8, 0, False), (30, 8, False), (1, 14, False),
         (27, 17, True), (3, 23, False), (29, 27, False), (1, 30, False), (21, 0, False)]
# Specks of light rising in the beam, clear of the calendar page.
BEAM_SPARKS = [(13, 15), (18, 14), (8, 30), (23, 29), (7, 25), (24, 22)]
STAR = (255, 250, 220)
STAR_GLOW = (120, 130, 190)


def mix(base, over, alpha):
    return tuple(round(b + (o - b) * alpha) for b, o in zip(base, over))


def sky():
    rows = []
    for y in range(SIZE):
        # Banded gradient: four rows per step keeps the pixel-art look.
        colour = mix(SKY_TOP, SKY_BOTTOM, (y // 4) / ((SIZE - 1) // 4))
        rows.append([colour] * SIZE)
    for x, y, big in STARS:
        rows[y][x] = STAR
        if big:
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                rows[y + dy][x + dx] = STAR_GLOW
    return rows


def beam(rows):
    span = SIZE - 1 - BEAM_TOP
    for y in range(BEAM_TOP, SIZE):
        t = (y - BEAM_TOP) / span
        half = BEAM_HALF_WIDTH_TOP + (BEAM_HALF_WIDTH_BOTTOM - BEAM_HALF_WIDTH_TOP) * t
        left, right = round(SIZE / 2 - half), round(SIZE / 2 + half) - 1
        strength = 0.62 - 0.25 * t
        if (y - BEAM_TOP) % 4 == 1:  # rings travelling up the beam
            strength += 0.12
        for x in range(left, right + 1):
            edge = x in (left, right)
            rows[y][x] = mix(rows[y][x], BEAM, min(1.0, strength + (0.3 if edge else 0.0)))
    for x, y in BEAM_SPARKS:
        rows[y][x] = BEAM_SPARK


def stamp(rows, sprite, x0, y0):
    for dy, line in enumerate(sprite):
        for dx, ch in enumerate(line):
            if ch != ".":
                rows[y0 + dy][x0 + dx] = PALETTE[ch]


def draw():
    rows = sky()
    beam(rows)
    for i, line in enumerate(SAUCER):
        stamp(rows, [line], SIZE // 2 - len(line) // 2, SAUCER_TOP + i)
    stamp(rows, CALENDAR, *CALENDAR_AT)
    return [[px + (255,) for px in row] for row in rows]


def enlarge(pixels, factor):
    return [[px for px in row for _ in range(factor)] for row in pixels for _ in range(factor)]


def ico(pngs):
    """ICO container holding PNG-compressed images; pngs: list of (size, bytes)."""
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = 6 + 16 * len(pngs)
    entries, blobs = b"", b""
    for size, data in pngs:
        dim = 0 if size >= 256 else size  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return header + entries + blobs


def icns(entries):
    """ICNS container; entries: list of (four-letter type, PNG bytes)."""
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    art = draw()
    png32 = encode_png(art)
    png64 = encode_png(enlarge(art, 2))
    png128 = encode_png(enlarge(art, 4))
    png256 = encode_png(enlarge(art, 8))
    files = {
        "32x32.png": png32,
        "64x64.png": png64,
        "128x128.png": png128,
        "128x128@2x.png": png256,
        "icon.ico": ico([(32, png32), (128, png128), (256, png256)]),
        # icp5: 32 px, ic07: 128 px, ic08: 256 px, ic13: 128 px at 2x
        "icon.icns": icns([(b"icp5", png32), (b"ic07", png128),
                           (b"ic08", png256), (b"ic13", png256)]),
    }
    for name, data in files.items():
        with open(os.path.join(OUT_DIR, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
