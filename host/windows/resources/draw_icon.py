#!/usr/bin/env python3
"""Draws app_icon.ico, the program's icon: a blue rounded square with a white speech bubble
holding three dots (a pupil answering). Run it again after changing the drawing; the build uses
the .ico it writes. Sizes 16 to 48 are stored as bitmaps, 256 as PNG."""
import math
import struct
import zlib

BLUE_TOP = (0x2E, 0x90, 0xFF)
BLUE_BOTTOM = (0x00, 0x62, 0xD6)
WHITE = (0xFF, 0xFF, 0xFF)


def coverage(inside, x, y, samples=4):
    hits = 0
    for i in range(samples):
        for j in range(samples):
            if inside(x + (i + 0.5) / samples, y + (j + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


def rounded_square(u, v, radius=0.22):
    cx = min(max(u, radius), 1 - radius)
    cy = min(max(v, radius), 1 - radius)
    return (u - cx) ** 2 + (v - cy) ** 2 <= radius ** 2 and 0 <= u <= 1 and 0 <= v <= 1


def bubble(u, v):
    # An ellipse with a tail at the lower left.
    if ((u - 0.5) / 0.32) ** 2 + ((v - 0.46) / 0.25) ** 2 <= 1:
        return True
    # Tail: a triangle from the ellipse down to the left.
    ax, ay, bx, by, cx, cy = 0.30, 0.60, 0.44, 0.68, 0.24, 0.82
    d = (by - cy) * (ax - cx) + (cx - bx) * (ay - cy)
    l1 = ((by - cy) * (u - cx) + (cx - bx) * (v - cy)) / d
    l2 = ((cy - ay) * (u - cx) + (ax - cx) * (v - cy)) / d
    return l1 >= 0 and l2 >= 0 and l1 + l2 <= 1


def dot(u, v):
    return any((u - x) ** 2 + (v - 0.46) ** 2 <= 0.045 ** 2 for x in (0.37, 0.5, 0.63))


def pixel(size, x, y):
    scale = 1.0 / size

    def at(inside):
        return coverage(lambda a, b: inside(a * scale, b * scale), x, y)

    square = at(rounded_square)
    if square == 0:
        return (0, 0, 0, 0)
    t = y / max(size - 1, 1)
    colour = [BLUE_TOP[i] * (1 - t) + BLUE_BOTTOM[i] * t for i in range(3)]
    white = at(bubble) * (1 - at(dot))
    colour = [colour[i] * (1 - white) + WHITE[i] * white for i in range(3)]
    return (round(colour[0]), round(colour[1]), round(colour[2]), round(255 * square))


def bitmap_entry(size):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in reversed(range(size)):
        row = bytearray()
        for x in range(size):
            r, g, b, a = pixel(size, x, y)
            row += bytes((b, g, r, a))
        rows.append(bytes(row))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)
    return header + b"".join(rows) + mask


def png_entry(size):
    raw = bytearray()
    for y in range(size):
        raw.append(0)
        for x in range(size):
            raw += bytes(pixel(size, x, y))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    images = [(s, bitmap_entry(s)) for s in (16, 24, 32, 48)] + [(256, png_entry(256))]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(__file__.rsplit("/", 1)[0] + "/app_icon.ico", "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
