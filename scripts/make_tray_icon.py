#!/usr/bin/python3
"""Draws the 64 x 64 RGBA tray icon: a dark disc with a coloured ring and a bar of the letter Z."""
import struct
import sys
import zlib

SIZE = 64


def pixel(x, y):
    cx = cy = (SIZE - 1) / 2
    d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
    if d > 31.5:
        return (0, 0, 0, 0)
    if d > 27:
        return (88, 101, 242, 255)
    # the letter Z: top bar, bottom bar and the diagonal
    inside = 18 <= x <= 45 and 18 <= y <= 45
    top = inside and y <= 23
    bottom = inside and y >= 40
    diagonal = inside and abs((x - 18) + (y - 18) - 27) <= 3
    if top or bottom or diagonal:
        return (240, 240, 245, 255)
    return (9, 9, 13, 255)


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    with open(sys.argv[1], "wb") as out:
        out.write(png(SIZE, SIZE, rows))
