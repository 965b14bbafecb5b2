#!/usr/bin/env python3
"""Checks the committed artwork: sizes, pixel format, the icon's opacity, the
plane drawing's bounding box, and the contents of icon.ico and icon.icns.

Run from anywhere:  python3 icons/src/check_art.py   (exit status 1 on a fault)
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from pngio import decode_png  # noqa: E402

ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
PLANE_BOX = (24, 68, 492, 282)  # inclusive x0, y0, x1, y1 of the drawing

faults = []


def load(rel):
    with open(os.path.join(ROOT, rel), "rb") as f:
        return f.read()


def check_png(rel, data, size):
    width, height, depth, color, rows = decode_png(data)
    if (width, height) != size or depth != 8 or color != 6:
        faults.append(f"{rel}: {width}x{height} depth {depth} colour type {color}, "
                      f"want {size[0]}x{size[1]} 8-bit RGBA")
        return None
    return rows


def check_icon_png(rel, data, size):
    rows = check_png(rel, data, size)
    if rows is not None:
        clear = sum(1 for row in rows for px in row if px[3] != 255)
        if clear:
            faults.append(f"{rel}: {clear} pixels are not fully opaque")
    return rows


def check_ico(data, pngs):
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if (reserved, kind) != (0, 1):
        faults.append("icons/icon.ico: not an icon file")
        return
    found = {}
    for i in range(count):
        w, h, _, _, _, _, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        found[w or 256] = data[offset:offset + length]
    for size, png in pngs.items():
        if found.get(size) != png:
            faults.append(f"icons/icon.ico: no {size} px image matching the PNG file")


def check_icns(data, pngs):
    if data[:4] != b"icns" or struct.unpack_from(">I", data, 4)[0] != len(data):
        faults.append("icons/icon.icns: bad header or length")
        return
    entries, pos = {}, 8
    while pos < len(data):
        kind, length = struct.unpack_from(">4sI", data, pos)
        entries[kind] = data[pos + 8:pos + length]
        pos += length
    for kind, size in ((b"icp5", 32), (b"ic07", 128), (b"ic08", 256)):
        if entries.get(kind) != pngs[size]:
            faults.append(f"icons/icon.icns: entry {kind.decode()} is not the {size} px PNG")


def check_plane():
    rel = "pages/characters/plane-zevo.png"
    rows = check_png(rel, load(rel), (512, 340))
    if rows is None:
        return
    x0, y0, x1, y1 = PLANE_BOX
    inked = [(x, y) for y, row in enumerate(rows) for x, px in enumerate(row) if px[3]]
    outside = [(x, y) for x, y in inked if not (x0 <= x <= x1 and y0 <= y <= y1)]
    if outside:
        faults.append(f"{rel}: {len(outside)} visible pixels outside the box, e.g. {outside[:3]}")
    if not inked or rows[0][0][3] or rows[-1][-1][3]:
        faults.append(f"{rel}: empty drawing or opaque background")
    else:
        xs, ys = [x for x, _ in inked], [y for _, y in inked]
        print(f"{rel}: drawing spans x {min(xs)}..{max(xs)}, y {min(ys)}..{max(ys)}")


def main():
    pngs = {}
    for name, size in (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)):
        pngs[size] = load(f"icons/{name}")
        check_icon_png(f"icons/{name}", pngs[size], (size, size))
    # Installed for menus only; icon.ico and icon.icns do not carry it.
    check_icon_png("icons/64x64.png", load("icons/64x64.png"), (64, 64))
    check_ico(load("icons/icon.ico"), pngs)
    check_icns(load("icons/icon.icns"), pngs)
    check_plane()
    for fault in faults:
        print("FAULT:", fault)
    print("artwork OK" if not faults else f"{len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
