#!/usr/bin/env python3
"""Draws the product icon: a leaning "Z" on a rounded violet-to-teal badge.

Writes a 1024 x 1024 RGBA PNG (8 bits per channel, not interlaced) to the path given, using
only the standard library. Shapes are signed distance fields, so edges are anti-aliased by
their distance to the pixel centre. Run it again only to change the picture, from the top of
the tree:
    python3 tools/build/make-icon.py bootstrap/data/icon.png
"""
import math
import struct
import sys
import zlib

SIZE = 1024
CENTRE = SIZE / 2

BADGE_HALF = 420          # half the badge's side
BADGE_RADIUS = 190        # corner radius of the badge
TOP_COLOUR = (123, 63, 242)     # violet, top left
BOTTOM_COLOUR = (31, 182, 217)  # teal, bottom right
SHADOW_COLOUR = (24, 12, 58)

Z_ROUNDING = 22           # corners of the letter, added around its inner outline
Z_LEAN = 0.14             # horizontal shift per pixel of height, for a forward lean
# The letter's inner outline, clockwise; the diagonal's edges are parallel.
Z_OUTLINE = [(322, 314), (702, 314), (702, 382), (422, 642), (702, 642),
             (702, 710), (322, 710), (322, 642), (602, 382), (322, 382)]
Z_TOP = (255, 255, 255)
Z_BOTTOM = (226, 233, 255)


def clamp(value, low=0.0, high=1.0):
    return low if value < low else high if value > high else value


def smoothstep(edge0, edge1, value):
    t = clamp((value - edge0) / (edge1 - edge0))
    return t * t * (3 - 2 * t)


def badge_distance(x, y):
    qx = abs(x - CENTRE) - (BADGE_HALF - BADGE_RADIUS)
    qy = abs(y - CENTRE) - (BADGE_HALF - BADGE_RADIUS)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - BADGE_RADIUS


def lean(point):
    x, y = point
    return (x + Z_LEAN * (CENTRE - y), y)


Z_POLYGON = [lean(p) for p in Z_OUTLINE]


def polygon_distance(x, y, polygon):
    """Signed distance to a simple polygon: negative inside."""
    best = float("inf")
    sign = 1.0
    previous = polygon[-1]
    for vertex in polygon:
        ex, ey = previous[0] - vertex[0], previous[1] - vertex[1]
        wx, wy = x - vertex[0], y - vertex[1]
        t = clamp((wx * ex + wy * ey) / (ex * ex + ey * ey))
        bx, by = wx - ex * t, wy - ey * t
        best = min(best, bx * bx + by * by)
        above, below = y >= vertex[1], y < previous[1]
        left = ex * wy > ey * wx
        if (above and below and left) or not (above or below or left):
            sign = -sign
        previous = vertex
    return sign * math.sqrt(best)


Z_MARGIN = 64  # beyond this the shadow and the edge are flat, so the distance need not be exact
Z_BOX = (min(x for x, _ in Z_POLYGON) - Z_MARGIN, max(x for x, _ in Z_POLYGON) + Z_MARGIN,
         min(y for _, y in Z_POLYGON) - Z_MARGIN, max(y for _, y in Z_POLYGON) + Z_MARGIN)


def z_distance(x, y):
    if not (Z_BOX[0] < x < Z_BOX[1] and Z_BOX[2] < y < Z_BOX[3]):
        return Z_MARGIN
    return polygon_distance(x, y, Z_POLYGON) - Z_ROUNDING


def over(dest, colour, alpha):
    """Composites colour with coverage alpha over a premultiplied (r, g, b, a) pixel."""
    if alpha <= 0:
        return dest
    keep = 1 - alpha
    return (colour[0] * alpha + dest[0] * keep, colour[1] * alpha + dest[1] * keep,
            colour[2] * alpha + dest[2] * keep, alpha + dest[3] * keep)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def pixel(x, y):
    px, py = x + 0.5, y + 0.5
    colour = (0.0, 0.0, 0.0, 0.0)

    # A soft shadow below the badge keeps it off light backgrounds.
    colour = over(colour, SHADOW_COLOUR, 0.28 * (1 - smoothstep(-24, 36, badge_distance(px, py - 14))))

    badge = badge_distance(px, py)
    inside = clamp(0.5 - badge)
    if inside <= 0:
        return colour
    t = clamp(((px - CENTRE) + (py - CENTRE)) / (4 * BADGE_HALF) + 0.5)
    fill = mix(TOP_COLOUR, BOTTOM_COLOUR, t)
    glow = 0.16 * (1 - smoothstep(0, 520, math.hypot(px - 330, py - 250)))
    fill = mix(fill, (255, 255, 255), glow)
    colour = over(colour, fill, inside)
    # A thin light rim just inside the edge.
    rim = smoothstep(-9, -5, badge) * (1 - smoothstep(-3, -1, badge))
    colour = over(colour, (255, 255, 255), 0.22 * rim * inside)

    letter = z_distance(px, py)
    shadow = z_distance(px, py - 12)
    colour = over(colour, SHADOW_COLOUR, 0.35 * (1 - smoothstep(-12, 24, shadow)) * inside)
    cover = clamp(0.5 - letter)
    if cover > 0:
        colour = over(colour, mix(Z_TOP, Z_BOTTOM, clamp((py - 300) / 430)), cover)
    return colour


def to_bytes(colour):
    alpha = colour[3]
    if alpha <= 0:
        return b"\0\0\0\0"
    return bytes([round(clamp(c / alpha, 0, 255)) for c in colour[:3]] + [round(alpha * 255)])


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def main():
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)  # filter: none
        for x in range(SIZE):
            rows += to_bytes(pixel(x, y))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8 bits, RGBA, not interlaced
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
           chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))
    with open(sys.argv[1], "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
