#!/usr/bin/env python3
"""Turns PNG pictures into the image's built-in pictures: palette-indexed
library image descriptors (standard library only).

    tools/assets/builtin_images.py OUT_DIR NAME=PICTURE.png:BITS...

writes OUT_DIR/internal_assets.h and OUT_DIR/internal_assets.cpp with one
`const lv_image_dsc_t NAME` a picture, BITS (1, 2, 4 or 8) bits a pixel.
The palette (blue, green, red, alpha an entry) holds the picture's colours
in the order they first appear, fully transparent pixels as entry 0; the
rows follow, most significant bits the leftmost pixel, each row whole bytes.
A picture with more colours than the palette holds, an unreadable or
unsupported PNG (8 bits a channel, not interlaced) is one line on stderr and
exit status 1.
"""

import os
import struct
import sys
import zlib


class Refused(Exception):
    pass


def read_png(path):
    """Returns (width, height, rows of (r, g, b, a))."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Refused(f"{path}: not a PNG file")
    at, idat, header = 8, b"", None
    while at + 8 <= len(data):
        (size,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + size]
        at += 12 + size
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    if header is None:
        raise Refused(f"{path}: no header")
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace:
        raise Refused(f"{path}: only 8-bit grey, grey+alpha, RGB or RGBA pictures without interlacing")
    try:
        raw = zlib.decompress(idat)
    except zlib.error as e:
        raise Refused(f"{path}: damaged pixel data ({e})")
    stride = width * channels
    if len(raw) != height * (stride + 1):
        raise Refused(f"{path}: pixel data of the wrong size")
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = prev[x]
            c = prev[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
            elif kind != 0:
                raise Refused(f"{path}: unknown row filter {kind}")
        row = []
        for x in range(width):
            px = line[x * channels:(x + 1) * channels]
            if channels == 1:
                row.append((px[0], px[0], px[0], 255))
            elif channels == 2:
                row.append((px[0], px[0], px[0], px[1]))
            elif channels == 3:
                row.append((px[0], px[1], px[2], 255))
            else:
                row.append(tuple(px))
        rows.append(row)
        prev = line
    return width, height, rows


def indexed(name, path, bits):
    width, height, rows = read_png(path)
    palette = [(0, 0, 0, 0)]
    index = {}
    for row in rows:
        for px in row:
            key = (0, 0, 0, 0) if px[3] == 0 else px
            if key not in index:
                if key != (0, 0, 0, 0):
                    palette.append(key)
                index[key] = palette.index(key)
    if len(palette) > 1 << bits:
        raise Refused(f"{path}: {len(palette)} colours, more than {1 << bits} entries of {bits} bits")
    palette += [(0, 0, 0, 0)] * ((1 << bits) - len(palette))
    stride = (width * bits + 7) // 8
    data = bytearray()
    for r, g, b, a in palette:
        data += bytes([b, g, r, a])
    for row in rows:
        line = bytearray(stride)
        for x, px in enumerate(row):
            value = index[(0, 0, 0, 0) if px[3] == 0 else px]
            bit = x * bits
            line[bit // 8] |= value << (8 - bits - bit % 8)
        data += line
    return width, height, stride, data


def main(argv):
    if len(argv) < 3:
        print("usage: builtin_images.py OUT_DIR NAME=PICTURE.png:BITS...", file=sys.stderr)
        return 1
    out = argv[1]
    decls, defs = [], []
    try:
        for arg in argv[2:]:
            name, _, rest = arg.partition("=")
            path, _, bits = rest.rpartition(":")
            if not name.isidentifier() or bits not in ("1", "2", "4", "8"):
                raise Refused(f"bad picture argument {arg}")
            width, height, stride, data = indexed(name, path, int(bits))
            body = ",".join(("\n    " if i % 16 == 0 else " ") + f"0x{v:02x}" for i, v in enumerate(data))
            decls.append(f"extern const lv_image_dsc_t {name};\n")
            defs.append(
                f"// {os.path.basename(path)}\n"
                f"static const uint8_t {name}_data[{len(data)}] = {{{body},\n}};\n"
                f"const lv_image_dsc_t {name} = {{\n"
                f"    .header = {{.magic = LV_IMAGE_HEADER_MAGIC, .cf = LV_COLOR_FORMAT_I{bits}, .flags = 0,\n"
                f"               .w = {width}, .h = {height}, .stride = {stride}, .reserved_2 = 0}},\n"
                f"    .data_size = sizeof({name}_data),\n"
                f"    .data = {name}_data,\n"
                f"    .reserved = nullptr,\n"
                f"    .reserved_2 = nullptr,\n"
                f"}};\n")
    except (Refused, OSError) as e:
        print(f"builtin_images.py: {e}", file=sys.stderr)
        return 1
    os.makedirs(out, exist_ok=True)
    generated = "// Generated by the build (tools/assets/builtin_images.py) from tools/assets/images/builtin/.\n"
    with open(os.path.join(out, "internal_assets.h"), "w") as f:
        f.write(generated + "// The built-in pictures: indexed library image descriptors.\n#pragma once\n\n"
                "#include <lvgl.h>\n\n" + "".join(decls))
    with open(os.path.join(out, "internal_assets.cpp"), "w") as f:
        f.write(generated + '#include "internal_assets.h"\n\n' + "\n".join(defs))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
