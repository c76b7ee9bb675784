#!/usr/bin/env python3
"""Writes a small icon file for the tools: one 32-bit image a size, a filled disc with a ring
in the given colour on a transparent ground, drawn here so that no icon comes from elsewhere."""
import argparse
import struct


def image(size, colour):
    r, g, b = colour
    centre, outer, inner = (size - 1) / 2, size / 2 - 0.5, size / 2 - 0.5 - max(1, size // 8)
    pixels = bytearray()
    for y in range(size - 1, -1, -1):  # bottom-up rows
        for x in range(size):
            distance = ((x - centre) ** 2 + (y - centre) ** 2) ** 0.5
            if distance > outer:
                pixels += bytes((0, 0, 0, 0))
            elif distance > inner:
                pixels += bytes((b // 2, g // 2, r // 2, 255))
            else:
                pixels += bytes((b, g, r, 255))
    mask_row = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask_row * size)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", required=True)
    parser.add_argument("--sizes", required=True, help="comma-separated sizes, e.g. 16,32")
    parser.add_argument("--colour", required=True, help="red,green,blue")
    options = parser.parse_args()
    sizes = [int(s) for s in options.sizes.split(",")]
    colour = tuple(int(c) for c in options.colour.split(","))

    images = [image(size, colour) for size in sizes]
    offset = 6 + 16 * len(images)
    data = struct.pack("<HHH", 0, 1, len(images))
    for size, bits in zip(sizes, images):
        data += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(bits), offset)
        offset += len(bits)
    with open(options.out, "wb") as f:
        f.write(data + b"".join(images))


if __name__ == "__main__":
    main()
