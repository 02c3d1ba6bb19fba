#!/usr/bin/env python3
"""Makes the inputs of one update package of a given shape for the power-cut
sweeps, the same bytes for the same shape and salt.

  powercut_inputs.py OUT SHAPE [--salt N]

The shapes are what the card's file system finds hard when the power goes:

  many      a folder of 120 small files (many/file_000.txt ... file_119.txt)
            beside a few others: two names in every sixteen have their entry
            set straddle two sectors
  long      names that need several name entries (up to 99 bytes, as much
            as a tar header holds; some letters outside ASCII)
  sizes     files of the sizes around the card's cluster (32 KiB) and sector
            boundaries
  deep      a tree 16 folders deep with a file at every level
  grow      a folder of 300 files whose entries outgrow its first cluster
  cleanup   a large old tree (240 files in 24 folders) cleaned up before a
            new one that shares some of its folders and names
  mixed     a bit of each, the amounts drawn with the salt

OUT/stage.bin, OUT/fw_a.bin    the updater stage file and a small firmware
OUT/nwp.rps, OUT/m4.rps        small co-processor images
OUT/resources/                 the new resources tree
OUT/old/                       the previous resources with their Manifest
"""
import hashlib
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_inputs import blob, write  # noqa: E402

CLUSTER = 32 * 1024
SHAPES = ["many", "long", "sizes", "deep", "grow", "cleanup", "mixed"]


def old_tree(root, files):
    """The previous update's resources (path -> bytes) and their Manifest."""
    folders = set()
    for name in files:
        parts = name.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            folders.add("/".join(parts[:i]))
    lines = ["V:0", "T:1700000000"]
    lines += ["D:" + d for d in sorted(folders)]  # a folder before what it holds
    for name, data in sorted(files.items()):
        write(os.path.join(root, name), data)
        lines.append("F:%s:%d:%s" % (hashlib.md5(data).hexdigest(), len(data), name))
    write(os.path.join(root, "Manifest"), ("\n".join(lines) + "\n").encode())


def default_old(salt):
    return {"apps_assets/old_app/data/level1.bin": blob(salt * 7 + 1, 3000),
            "apps_assets/old_app/readme.txt": b"previous resources\n",
            "apps_assets/shared/fonts/old_font_7.font": blob(salt * 7 + 2, 1200)}


def shape_many(rng, salt, new, old):
    for i in range(120):
        new["many/file_%03d.txt" % i] = blob(salt * 1000 + i, rng.randrange(20, 200))
    new["apps_assets/shared/fonts/dova_regular_1.font"] = blob(salt * 1000 + 500, 9000)
    new["apps_assets/shared/images/icon_2.image"] = blob(salt * 1000 + 501, 1500)
    new["readme.txt"] = b"resources of the many-files shape\n"


def long_name(rng, length):
    letters = "abcdefghijklmnopqrstuvwxyz0123456789_-"
    wide = "\u00e9\u00fc\u00df\u00f8\u0107"
    out = ""
    while len(out.encode()) < length - 1:  # bytes: a tar header holds 100 of a name
        out += rng.choice(wide) if rng.random() < 0.05 else rng.choice(letters)
    return out


def shape_long(rng, salt, new, old):
    for i, length in enumerate([14, 15, 16, 29, 30, 31, 44, 45, 46, 60, 75, 90, 95]):
        folder = "names/" + long_name(rng, 10 + length // 3)
        new["%s/%s.bin" % (folder, long_name(rng, length - 4))] = blob(salt * 1000 + i, rng.randrange(1, 3000))
    for i in range(20):
        new["names/flat/%s.image" % long_name(rng, rng.randrange(20, 90))] = blob(salt * 1000 + 100 + i, 400)


def shape_sizes(rng, salt, new, old):
    sizes = [0, 1, 511, 512, 513, CLUSTER - 512, CLUSTER - 1, CLUSTER, CLUSTER + 1,
             2 * CLUSTER - 1, 2 * CLUSTER, 2 * CLUSTER + 1, 3 * CLUSTER + 512]
    for i, size in enumerate(sizes):
        new["sizes/size_%06d.bin" % size] = blob(salt * 1000 + i, size)
    new["sizes/big/odd_%d.bin" % salt] = blob(salt * 1000 + 99, 5 * CLUSTER + rng.randrange(1, 512))


def shape_deep(rng, salt, new, old):
    path = "deep"
    for level in range(16):
        path += "/level_%02d" % level
        new["%s/file_%02d.dat" % (path, level)] = blob(salt * 1000 + level, rng.randrange(10, 2000))
    # the old tree was deep too: its folders go deepest first
    opath = "olddeep"
    for level in range(12):
        opath += "/l%02d" % level
        old["%s/f.dat" % opath] = blob(salt * 1000 + 200 + level, 100)


def shape_grow(rng, salt, new, old):
    for i in range(300):
        name = "grow/resource_entry_%04d_%s.bin" % (i, "x" * rng.randrange(8, 20))
        new[name] = blob(salt * 1000 + i, rng.randrange(0, 120))


def shape_cleanup(rng, salt, new, old):
    for f in range(24):
        for i in range(10):
            old["apps_assets/app_%02d/data/item_%02d.bin" % (f, i)] = blob(salt * 1000 + f * 10 + i,
                                                                          rng.randrange(1, 5000))
    for f in range(0, 24, 3):  # some folders come back, some names too
        for i in range(0, 10, 2):
            new["apps_assets/app_%02d/data/item_%02d.bin" % (f, i)] = blob(salt * 2000 + f * 10 + i,
                                                                          rng.randrange(1, 5000))
    new["apps_assets/new_app/main.bin"] = blob(salt * 2000 + 999, 40000)


def shape_mixed(rng, salt, new, old):
    for i in range(rng.randrange(20, 80)):
        new["mix/many/f_%03d.txt" % i] = blob(salt * 1000 + i, rng.randrange(1, 300))
    for i in range(rng.randrange(3, 10)):
        new["mix/long/%s.bin" % long_name(rng, rng.randrange(20, 95))] = blob(salt * 1000 + 300 + i, 700)
    for i, size in enumerate(rng.sample([CLUSTER - 1, CLUSTER, CLUSTER + 1, 2 * CLUSTER, 511, 512, 513], 3)):
        new["mix/sizes/s_%d.bin" % size] = blob(salt * 1000 + 400 + i, size)
    path = "mix/deep"
    for level in range(rng.randrange(4, 12)):
        path += "/d%d" % level
    new[path + "/leaf.bin"] = blob(salt * 1000 + 500, 1000)
    for f in range(rng.randrange(2, 8)):
        for i in range(rng.randrange(2, 8)):
            old["mix/old_%d/o_%d.bin" % (f, i)] = blob(salt * 1000 + 600 + f * 10 + i, rng.randrange(1, 3000))


def main():
    if len(sys.argv) < 3 or sys.argv[2] not in SHAPES:
        sys.exit("usage: powercut_inputs.py OUT SHAPE [--salt N]; shapes: " + " ".join(SHAPES))
    out, shape = sys.argv[1], sys.argv[2]
    salt = int(sys.argv[sys.argv.index("--salt") + 1]) if "--salt" in sys.argv else 1
    rng = random.Random("%s/%d" % (shape, salt))
    write(os.path.join(out, "stage.bin"), blob(salt * 10 + 1, 16 * 1024))
    write(os.path.join(out, "fw_a.bin"), blob(salt * 10 + 2, 16 * 1024))
    write(os.path.join(out, "nwp.rps"), blob(salt * 10 + 4, 8 * 1024))
    write(os.path.join(out, "m4.rps"), blob(salt * 10 + 5, 8 * 1024))
    new, old = {}, default_old(salt)
    globals()["shape_" + shape](rng, salt, new, old)
    for name, data in new.items():
        write(os.path.join(out, "resources", name), data)
    old_tree(os.path.join(out, "old"), old)


if __name__ == "__main__":
    main()
