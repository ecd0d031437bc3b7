#!/usr/bin/env python3
"""Writes a tool icon: one 32x32 image in 16 colours (4 bits per pixel).

usage: make_icon.py {setup|update} OUTPUT.ico

"setup" draws a box with a connector (the driver package); "update" draws a
downward arrow onto a chip (the driver files being replaced).
"""
import struct
import sys

SIZE = 32

# The standard 16-colour palette as (red, green, blue); written as BGR quads.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, DARK_BLUE, GREY, DARK_GREY, GREEN, YELLOW, WHITE = 0, 4, 7, 8, 10, 11, 15

TRANSPARENT = None


def blank():
    return [[TRANSPARENT] * SIZE for _ in range(SIZE)]


def fill(image, left, top, right, bottom, colour):
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            image[y][x] = colour


def frame(image, left, top, right, bottom, colour):
    for x in range(left, right + 1):
        image[top][x] = image[bottom][x] = colour
    for y in range(top, bottom + 1):
        image[y][left] = image[y][right] = colour


def chip(image, top):
    """A chip body with pins, from row top to the bottom of the image."""
    fill(image, 6, top, 25, 29, DARK_GREY)
    frame(image, 6, top, 25, 29, BLACK)
    for x in range(8, 25, 3):
        image[top - 1][x] = image[30][x] = GREY
        image[top - 2][x] = image[31][x] = GREY


def draw_setup():
    image = blank()
    fill(image, 3, 8, 28, 28, YELLOW)
    frame(image, 3, 8, 28, 28, BLACK)
    fill(image, 3, 8, 28, 11, GREY)
    frame(image, 3, 8, 28, 11, BLACK)
    # connector plug on top of the box
    fill(image, 12, 2, 19, 7, DARK_BLUE)
    frame(image, 12, 2, 19, 7, BLACK)
    fill(image, 14, 3, 15, 4, WHITE)
    fill(image, 16, 3, 17, 4, WHITE)
    return image


def draw_update():
    image = blank()
    chip(image, 20)
    # arrow shaft and head
    fill(image, 13, 1, 18, 10, GREEN)
    for row in range(8):
        fill(image, 8 + row, 11 + row, 23 - row, 11 + row, GREEN)
    frame(image, 13, 1, 18, 1, BLACK)
    return image


def icon_bytes(image):
    xor_rows = []
    and_rows = []
    for row in reversed(image):  # bitmaps are stored bottom-up
        pixels = [0 if colour is TRANSPARENT else colour for colour in row]
        xor_rows.append(bytes((pixels[x] << 4) | pixels[x + 1] for x in range(0, SIZE, 2)))
        mask = 0
        for colour in row:
            mask = (mask << 1) | (1 if colour is TRANSPARENT else 0)
        and_rows.append(mask.to_bytes(SIZE // 8, "big"))
    xor = b"".join(xor_rows)  # 16 bytes a row: already a multiple of 4
    and_mask = b"".join(and_rows)  # 4 bytes a row
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 4, 0, len(xor) + len(and_mask), 0, 0, 16, 0)
    image_data = header + palette + xor + and_mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image_data), 6 + 16)
    return directory + entry + image_data


def main(argv):
    drawings = {"setup": draw_setup, "update": draw_update}
    if len(argv) != 3 or argv[1] not in drawings:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[2], "wb") as out:
        out.write(icon_bytes(drawings[argv[1]]()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
