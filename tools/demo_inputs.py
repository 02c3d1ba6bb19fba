#!/usr/bin/env python3
"""Makes the sample inputs of the demo update, the same bytes on every run.

  demo_inputs.py OUT [--large]

OUT/stage.bin           the updater stage file
OUT/fw_a.bin, fw_b.bin  main firmware in two elements (0x08000000 and 0x08100000)
OUT/nwp.rps, m4.rps     the co-processor's radio stack and application images
OUT/resources/          a resources tree: fonts, images, animations, nested folders
OUT/old/                the resources of the previous update with their Manifest,
                        as a card carries them before the update

--large makes the large package of the benchmarks instead: 2 MiB of firmware
(all that pages 0 to 255 hold), a 1.6 MiB radio image, a 1 MiB application
image and 8 MiB of resources in 1000 files.
"""
import hashlib
import os
import random
import sys


def blob(salt, size):
    """Firmware-like bytes: runs of code-like words, not just noise."""
    rng = random.Random(salt)
    out = bytearray()
    while len(out) < size:
        if rng.random() < 0.3:
            out += bytes([rng.randrange(256)]) * rng.randrange(4, 64)
        else:
            out += rng.randbytes(rng.randrange(16, 256))
    return bytes(out[:size])


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def resources(root, count, total, salt):
    """count files of about total bytes in nested folders under root."""
    kinds = [("apps_assets/shared/fonts", "dova_regular_{}.font"),
             ("apps_assets/shared/images", "icon_{}.image"),
             ("apps_assets/shared/animations", "spinner_{}.anim"),
             ("apps_assets/clock/faces/analog", "face_{}.image"),
             ("apps_assets/clock/faces/digital/segments", "seg_{}.image"),
             ("apps_assets/weather/icons/day", "w_{}.image"),
             ("apps_assets/weather/icons/night", "w_{}.image"),
             ("system/sounds", "chime_{}.wav")]
    rng = random.Random(salt)
    sizes = [rng.randrange(1, 2 * total // count) for _ in range(count)]
    sizes[0] = 0  # an empty file too
    for i, size in enumerate(sizes):
        folder, name = kinds[i % len(kinds)]
        write(os.path.join(root, folder, name.format(i)), blob(salt * 100000 + i, size))


def old_tree(root):
    """The previous update's resources and the Manifest that lists them."""
    files = {"apps_assets/old_app/data/level1.bin": blob(7001, 3000),
             "apps_assets/old_app/readme.txt": b"previous resources\n",
             "apps_assets/shared/fonts/old_font_7.font": blob(7002, 1200)}
    folders = ["apps_assets", "apps_assets/old_app", "apps_assets/old_app/data",
               "apps_assets/shared", "apps_assets/shared/fonts"]
    lines = ["V:0", "T:1700000000"]
    lines += ["D:" + d for d in folders]
    for name, data in files.items():
        write(os.path.join(root, name), data)
        lines.append("F:%s:%d:%s" % (hashlib.md5(data).hexdigest(), len(data), name))
    write(os.path.join(root, "Manifest"), ("\n".join(lines) + "\n").encode())


def main():
    out = sys.argv[1]
    large = "--large" in sys.argv[2:]
    write(os.path.join(out, "stage.bin"), blob(1, 48 * 1024))
    if large:
        write(os.path.join(out, "fw_a.bin"), blob(2, 2 * 1024 * 1024))
        write(os.path.join(out, "nwp.rps"), blob(4, 1638 * 1024))
        write(os.path.join(out, "m4.rps"), blob(5, 1024 * 1024))
        resources(os.path.join(out, "resources"), 1000, 8 * 1024 * 1024, 6)
    else:
        write(os.path.join(out, "fw_a.bin"), blob(2, 192 * 1024))
        write(os.path.join(out, "fw_b.bin"), blob(3, 96 * 1024 + 100))
        write(os.path.join(out, "nwp.rps"), blob(4, 160 * 1024))
        write(os.path.join(out, "m4.rps"), blob(5, 96 * 1024))
        resources(os.path.join(out, "resources"), 40, 400 * 1024, 6)
    old_tree(os.path.join(out, "old"))


if __name__ == "__main__":
    main()
