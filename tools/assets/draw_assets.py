#!/usr/bin/env python3
"""Draws the updater's small pictures as PNG sources (standard library only).

    tools/assets/draw_assets.py [OUT_DIR]    (default: this folder)

animations/spinner_front_8x8/frame_NN.png   8 frames, RGB: a cyan ring with a
                                            bright head running clockwise and
                                            a fading tail
animations/spinner_back_16x16/frame_NN.png  12 frames, grey (levels 17 x L):
                                            the same ring for the back panel
images/checkmark_front_8x8.png              green tick, RGB
images/checkmark_back_11x11.png             white tick, grey
images/builtin/I_*.png                      the pictures compiled into the
                                            image, RGBA with a transparent
                                            background: a chip (install, back),
                                            an error circle (back), a red error
                                            disc (front), the load-error frame

The build turns the frame folders into .anim files with `tarvelo-pkg anim`
(tools/assets/CMakeLists.txt). Run this again after changing a drawing and
commit the PNGs. The built-in pictures become library image descriptors
(palette-indexed) at build time through builtin_images.py.
"""

import math
import os
import struct
import sys
import zlib


def png(path, width, height, rows, grey):
    """rows: lists of pixels, each an int (grey) or an (r, g, b) or
    (r, g, b, a) tuple (all pixels alike)."""
    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter: none
        for p in row:
            raw.extend([p] if grey else p)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    colour_type = 0 if grey else (6 if len(rows[0][0]) == 4 else 2)
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    data += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def ring(size, inner, outer, head_deg, tail_deg):
    """Intensity 0..1 per pixel: a ring whose head is at head_deg (clockwise
    from 12 o'clock) and whose tail fades out over tail_deg behind it."""
    c = (size - 1) / 2
    out = []
    for y in range(size):
        row = []
        for x in range(size):
            dx, dy = x - c, y - c
            r = math.hypot(dx, dy)
            if r < inner or r > outer:
                row.append(0.0)
                continue
            angle = math.degrees(math.atan2(dx, -dy)) % 360
            behind = (head_deg - angle) % 360
            row.append(max(0.0, 1.0 - behind / tail_deg) if behind <= tail_deg else 0.0)
        out.append(row)
    return out


def spinner_front(out):
    for k in range(8):
        lit = ring(8, 2.2, 3.9, k * 45 + 22.5, 270)
        rows = [[(0, round(200 * v), round(255 * v)) if v > 0 else (0, 0, 0) for v in row] for row in lit]
        png(f"{out}/animations/spinner_front_8x8/frame_{k:02d}.png", 8, 8, rows, grey=False)


def spinner_back(out):
    for k in range(12):
        lit = ring(16, 4.6, 7.4, k * 30 + 15, 300)
        # grey levels 0..15, stored as 17 x level so they read back exactly
        rows = [[17 * (round(15 * v) if v > 0 else 0) for v in row] for row in lit]
        # the ring's faintest part stays visible on the panel
        rows = [[max(p, 17 * 2) if ring_px else p for p, ring_px in zip(row, mask)]
                for row, mask in zip(rows, ring_mask(16, 4.6, 7.4))]
        png(f"{out}/animations/spinner_back_16x16/frame_{k:02d}.png", 16, 16, rows, grey=True)


def ring_mask(size, inner, outer):
    c = (size - 1) / 2
    return [[inner <= math.hypot(x - c, y - c) <= outer for x in range(size)] for y in range(size)]


def picture(text, on, off):
    return [[on if ch == "#" else off for ch in line] for line in text.strip().split()]


CHECK_FRONT = """
........
.......#
......##
#....##.
##..##..
.####...
..##....
........
"""

CHECK_BACK = """
...........
..........#
.........##
........##.
#......##..
##....##...
.##..##....
..####.....
...##......
...........
...........
"""


def checkmarks(out):
    png(f"{out}/images/checkmark_front_8x8.png", 8, 8, picture(CHECK_FRONT, (0, 230, 60), (0, 0, 0)), grey=False)
    png(f"{out}/images/checkmark_back_11x11.png", 11, 11, picture(CHECK_BACK, 255, 0), grey=True)


# The built-in pictures: "." transparent, other characters from the palette.
BUILTIN = {
    "I_load_error_9x9": ({"#": (255, 0, 255, 255)}, """
#########
#.......#
#.#...#.#
#..#.#..#
#...#...#
#..#.#..#
#.#...#.#
#.......#
#########
"""),
    "I_error_back_11x11": ({"#": (255, 255, 255, 255)}, """
....###....
..##...##..
.#.......#.
.#...#...#.
#....#....#
#....#....#
#.........#
.#...#...#.
.#.......#.
..##...##..
....###....
"""),
    "I_install_back_12x12": ({"#": (255, 255, 255, 255)}, """
..#.#.#.#...
.#########..
##.......##.
.#.#####.#..
##.#####.##.
.#.#####.#..
##.#####.##.
.#.#####.#..
##.......##.
.#########..
..#.#.#.#...
............
"""),
    "I_error_front_8x8": (
        {"1": (237, 0, 24, 255), "2": (185, 28, 28, 255), "3": (255, 255, 255, 255), "4": (248, 113, 113, 255)}, """
..111...
.11314..
2113114.
2113111.
2111111.
.21311..
..211...
........
"""),
}


def builtin(out):
    for name, (palette, text) in BUILTIN.items():
        rows = [[palette.get(ch, (0, 0, 0, 0)) for ch in line] for line in text.strip().split()]
        png(f"{out}/images/builtin/{name}.png", len(rows[0]), len(rows), rows, grey=False)


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    spinner_front(out)
    spinner_back(out)
    checkmarks(out)
    builtin(out)
