# SPDX-License-Identifier: MIT
"""Draws the program's icon, a red crosshair on a dark tile, as a Windows .ico
file with the 16, 32, 48 and 256 pixel images that Explorer picks from.

Only exact arithmetic and square roots go into a pixel, so the same bytes come
out on every machine.  Usage: draw_icon.py OUTPUT.ico"""

import math
import struct
import sys
import zlib

SIZES = (16, 32, 48, 256)
TILE = (0x1E, 0x2A, 0x38)
RED = (0xE0, 0x3C, 0x31)
WHITE = (0xF2, 0xF2, 0xF2)


def box_distance(x: float, y: float, half_width: float, half_height: float, radius: float) -> float:
    """Signed distance from (x, y) to a rounded box centred on the origin."""
    qx = abs(x) - half_width + radius
    qy = abs(y) - half_height + radius
    outside = math.sqrt(max(qx, 0.0) ** 2 + max(qy, 0.0) ** 2)
    return outside + min(max(qx, qy), 0.0) - radius


def shapes(x: float, y: float):
    """Each shape's colour and signed distance at (x, y), back to front; the
    icon spans -1 to 1 on both axes."""
    ring = abs(math.sqrt(x * x + y * y) - 0.56) - 0.07
    ticks = min(box_distance(x, abs(y) - 0.6, 0.07, 0.3, 0.0),
                box_distance(abs(x) - 0.6, y, 0.3, 0.07, 0.0))
    return (
        (TILE, box_distance(x, y, 0.96, 0.96, 0.3)),
        (RED, ring),
        (WHITE, ticks),
        (RED, math.sqrt(x * x + y * y) - 0.12),
    )


def pixels(size: int) -> list[list[tuple[int, int, int, int]]]:
    """Rows of straight-alpha RGBA, top row first.  Each shape covers a pixel as
    far as its edge, smoothed over one pixel, lies across it."""
    pixel = 2.0 / size
    rows = []
    for row in range(size):
        y = 1.0 - (row + 0.5) * pixel
        line = []
        for column in range(size):
            x = (column + 0.5) * pixel - 1.0
            red = green = blue = alpha = 0.0
            for colour, distance in shapes(x, y):
                cover = min(max(0.5 - distance / pixel, 0.0), 1.0)
                # The shape over what is under it.
                under = alpha * (1.0 - cover)
                alpha = cover + under
                if alpha > 0.0:
                    red = (colour[0] * cover + red * under) / alpha
                    green = (colour[1] * cover + green * under) / alpha
                    blue = (colour[2] * cover + blue * under) / alpha
            line.append((round(red), round(green), round(blue), round(alpha * 255)))
        rows.append(line)
    return rows


def png(size: int) -> bytes:
    """The 256-pixel image: Windows stores large icons as PNG."""
    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + bytes(value for pixel in line for value in pixel) for line in pixels(size))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def bitmap(size: int) -> bytes:
    """A small image as an icon's bitmap: a header of twice the height, BGRA
    rows bottom up, then the 1-bit mask of transparent pixels, its rows padded
    to 4 bytes."""
    rows = pixels(size)[::-1]
    colours = b"".join(bytes((b, g, r, a)) for line in rows for (r, g, b, a) in line)
    mask_row_bytes = (size + 31) // 32 * 4
    mask = b""
    for line in rows:
        bits = 0
        for column, pixel in enumerate(line):
            if pixel[3] == 0:
                bits |= 1 << (mask_row_bytes * 8 - 1 - column)
        mask += bits.to_bytes(mask_row_bytes, "big")
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(colours) + len(mask), 0, 0, 0, 0)
    return header + colours + mask


def icon_file() -> bytes:
    images = [png(size) if size >= 256 else bitmap(size) for size in SIZES]
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    for size, image in zip(SIZES, images):
        # A width or height of 256 is written as 0.
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return directory + b"".join(images)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: draw_icon.py OUTPUT.ico")
    with open(sys.argv[1], "wb") as output:
        output.write(icon_file())
