#!/usr/bin/env python3
"""Fills a folder with a client installation for the benchmarks.

Usage: make_installation.py FOLDER COUNT MEGABYTES [--single]

COUNT files of about MEGABYTES in all (10**6 bytes each): mostly small and medium files with a few
large ones, named as the CLIENT resource lists them (the launcher, KILLCACHE.BAT, *.bpl, *.ocx,
all at the top level as its masks want). --single writes one file of exactly MEGABYTES
(COUNT is ignored). The content is compressible, as libraries and forms are: text-like runs mixed
with random bytes, gzip takes it to about half.
"""
import os
import random
import sys

BLOCK = 8 << 20


def make_pool(rng):
    words = [b"budget", b"account", b"line", b"2024", b"total", b"TForm", b"Caption", b"<row id=",
             b"/>", b"\n", b"\x00\x00\x00\x00", b"\xff\xfe", b"object", b"end", b"Left = 8"]
    out = bytearray()
    while len(out) < BLOCK:
        if rng.random() < 0.3:
            out += os.urandom(rng.randrange(16, 256))
        else:
            for _ in range(rng.randrange(4, 40)):
                out += rng.choice(words) + b" "
    return bytes(out[:BLOCK])


def write(path, size, pool, rng):
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, len(pool) // 2)
            start = rng.randrange(0, len(pool) - n + 1)
            f.write(pool[start:start + n])
            left -= n


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    flags = {a for a in sys.argv[1:] if a.startswith("--")}
    folder, count, megabytes = args[0], int(args[1]), float(args[2])
    total = int(megabytes * 1e6)
    rng = random.Random(7)
    pool = make_pool(rng)
    os.makedirs(folder, exist_ok=True)
    if "--single" in flags:
        write(os.path.join(folder, "Big.bpl"), total, pool, rng)
        return
    sizes = [int(rng.lognormvariate(11.0, 1.5)) + 1 for _ in range(count)]
    scale = total / sum(sizes)
    sizes = [max(1, int(s * scale)) for s in sizes]
    sizes[0] += total - sum(sizes)
    for i, size in enumerate(sizes):
        if i == 0:
            name = "NAVARCH"
        elif i == 1:
            name = "KILLCACHE.BAT"
        else:
            name = f"Module{i:04}.bpl" if i % 3 else f"Control{i:04}.ocx"
        write(os.path.join(folder, name), size, pool, rng)


main()
