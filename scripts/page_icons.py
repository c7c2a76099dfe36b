"""The web page's home-screen icons: a gold fish in the tank's blue, drawn with antialiased distance fields
and written as PNG with the standard library alone, so the bytes are the same on every run. The art keeps
inside the middle 80% of the square: launchers that mask an icon to a circle or a squircle cut only water."""
import math
import os
import struct
import zlib

# Sizes browsers ask for: 192 and 512 (Android's home screen and splash), 180 (iOS's home screen).
ICON_SIZES = (180, 192, 512)

WATER_TOP = (0.16, 0.56, 0.85)
WATER_BOTTOM = (0.04, 0.29, 0.56)
BODY = (1.0, 0.72, 0.16)
FIN = (1.0, 0.52, 0.12)
WHITE = (1.0, 1.0, 1.0)
PUPIL = (0.05, 0.12, 0.22)


def ellipse(x, y, cx, cy, rx, ry):
    """Approximate signed distance to an ellipse, in the square's units."""
    return (math.hypot((x - cx) / rx, (y - cy) / ry) - 1.0) * min(rx, ry)


def circle(x, y, cx, cy, r):
    return math.hypot(x - cx, y - cy) - r


def triangle(x, y, points):
    """Signed distance to a triangle (negative inside)."""
    d = float("inf")
    sign = 1.0
    inside = True
    for i in range(3):
        ax, ay = points[i]
        bx, by = points[(i + 1) % 3]
        ex, ey = bx - ax, by - ay
        wx, wy = x - ax, y - ay
        t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
        d = min(d, math.hypot(wx - ex * t, wy - ey * t))
        if ex * wy - ey * wx < 0:
            inside = False
    if inside:
        sign = -1.0
    return sign * d


def over(base, colour, coverage):
    return tuple(b + (c - b) * coverage for b, c in zip(base, colour))


def pixel(x, y, px):
    """The colour at (x, y) in [0, 1]^2; px is one pixel's width, the edge's antialiasing width."""
    cover = lambda d: max(0.0, min(1.0, 0.5 - d / px))
    t = y
    colour = tuple(a + (b - a) * t for a, b in zip(WATER_TOP, WATER_BOTTOM))
    for bx, by, r in ((0.28, 0.33, 0.035), (0.23, 0.25, 0.024), (0.31, 0.19, 0.016)):
        ring = abs(circle(x, y, bx, by, r)) - 0.006
        colour = over(colour, WHITE, 0.75 * cover(ring))
    tail = [(0.62, 0.52), (0.83, 0.34), (0.83, 0.7)]
    colour = over(colour, FIN, cover(triangle(x, y, tail)))
    fin = [(0.42, 0.39), (0.56, 0.26), (0.6, 0.42)]
    colour = over(colour, FIN, cover(triangle(x, y, fin)))
    colour = over(colour, BODY, cover(ellipse(x, y, 0.45, 0.52, 0.25, 0.16)))
    colour = over(colour, WHITE, cover(circle(x, y, 0.33, 0.48, 0.042)))
    colour = over(colour, PUPIL, cover(circle(x, y, 0.322, 0.482, 0.021)))
    return colour


def png(size):
    rows = bytearray()
    px = 1.0 / size
    for j in range(size):
        rows.append(0)  # no filter
        y = (j + 0.5) * px
        for i in range(size):
            r, g, b = pixel((i + 0.5) * px, y, px)
            rows += bytes((round(r * 255), round(g * 255), round(b * 255)))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)  # 8-bit RGB
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")


def write_icons(root):
    """assets/icons/icon-<size>.png; the web build copies them beside the page, the game never loads them."""
    folder = os.path.join(root, "icons")
    os.makedirs(folder, exist_ok=True)
    for size in ICON_SIZES:
        with open(os.path.join(folder, f"icon-{size}.png"), "wb") as f:
            f.write(png(size))
