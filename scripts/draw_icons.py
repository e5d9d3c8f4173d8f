#!/usr/bin/env python3
"""Draws the Zunelo application icon and writes every format the build ships in icons/.

The picture: a rounded square in a warm orange gradient, a white rounded "Z" and, in the
top-right corner, a white badge with a small bell (a new order has arrived). Everything is
drawn from geometry below, anti-aliased by supersampling. Standard library only.

    python3 scripts/draw_icons.py [output-dir]      (default: icons/ next to this script's parent)
"""

import math
import os
import struct
import sys
import zlib

# Geometry in a 256 x 256 design space (the SVG uses the same numbers).
SQUARE = (16.0, 16.0, 240.0, 240.0)  # left, top, right, bottom
SQUARE_RADIUS = 52.0
GRADIENT_TOP = (255, 140, 62)
GRADIENT_BOTTOM = (229, 70, 42)
Z_POINTS = [(72.0, 88.0), (164.0, 88.0), (72.0, 180.0), (164.0, 180.0)]
Z_HALF_WIDTH = 15.0
Z_COLOR = (255, 255, 255)
BADGE_CENTER = (204.0, 52.0)
BADGE_RADIUS = 30.0
BADGE_GAP = 8.0  # transparent ring cut around the badge
BADGE_COLOR = (255, 255, 255)
BELL_COLOR = (236, 92, 44)


def lerp(a, b, t):
    return a + (b - a) * t


def gradient(y):
    t = min(max((y - SQUARE[1]) / (SQUARE[3] - SQUARE[1]), 0.0), 1.0)
    return tuple(lerp(GRADIENT_TOP[i], GRADIENT_BOTTOM[i], t) for i in range(3))


def in_rounded_square(x, y):
    left, top, right, bottom = SQUARE
    if x < left or x > right or y < top or y > bottom:
        return False
    r = SQUARE_RADIUS
    cx = min(max(x, left + r), right - r)
    cy = min(max(y, top + r), bottom - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def in_polyline(x, y, points, half_width):
    for (ax, ay), (bx, by) in zip(points, points[1:]):
        if segment_distance(x, y, ax, ay, bx, by) <= half_width:
            return True
    return False


def in_circle(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_bell(x, y):
    """A bell centred in the badge: dome, flared body, rim, clapper and knob."""
    cx, cy = BADGE_CENTER
    if in_circle(x, y, cx, cy - 6.0, 11.0) and y <= cy - 6.0:
        return True
    top, bottom = cy - 6.0, cy + 8.0
    if top <= y <= bottom:
        t = (y - top) / (bottom - top)
        half = lerp(11.0, 15.0, t)
        if abs(x - cx) <= half:
            return True
    if segment_distance(x, y, cx - 16.0, cy + 8.5, cx + 16.0, cy + 8.5) <= 2.5:
        return True
    if in_circle(x, y, cx, cy + 14.0, 4.0):
        return True
    return in_circle(x, y, cx, cy - 18.0, 3.0)


def sample(x, y, detailed):
    """Colour (r, g, b, a) of one point of the design space."""
    bx, by = BADGE_CENTER
    if in_circle(x, y, bx, by, BADGE_RADIUS):
        if detailed and in_bell(x, y):
            return BELL_COLOR + (255,)
        return BADGE_COLOR + (255,)
    if in_circle(x, y, bx, by, BADGE_RADIUS + BADGE_GAP):
        return (0, 0, 0, 0)
    if not in_rounded_square(x, y):
        return (0, 0, 0, 0)
    if in_polyline(x, y, Z_POINTS, Z_HALF_WIDTH):
        return Z_COLOR + (255,)
    return gradient(y) + (255,)


def render(size):
    """RGBA rows, top to bottom, of the icon at size x size pixels."""
    grid = 8 if size <= 64 else 4
    detailed = size >= 48
    scale = 256.0 / size
    offsets = [(i + 0.5) / grid for i in range(grid)]
    count = grid * grid
    out = bytearray()
    for py in range(size):
        for px in range(size):
            r = g = b = a = 0.0
            for oy in offsets:
                for ox in offsets:
                    sr, sg, sb, sa = sample((px + ox) * scale, (py + oy) * scale, detailed)
                    # Average premultiplied colour so transparent samples add no colour.
                    w = sa / 255.0
                    r += sr * w
                    g += sg * w
                    b += sb * w
                    a += sa
            if a == 0:
                out += b"\0\0\0\0"
                continue
            cover = a / 255.0
            out += bytes(
                (
                    min(255, round(r / cover)),
                    min(255, round(g / cover)),
                    min(255, round(b / cover)),
                    min(255, round(a / count)),
                )
            )
    return bytes(out)


def png(size, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    stride = size * 4
    raw = b"".join(b"\0" + rgba[row * stride : (row + 1) * stride] for row in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def ico(pngs):
    """ICO container with PNG-compressed entries; pngs maps size -> PNG bytes."""
    sizes = sorted(pngs)
    head = struct.pack("<HHH", 0, 1, len(sizes))
    offset = len(head) + 16 * len(sizes)
    entries, blobs = b"", b""
    for size in sizes:
        data = pngs[size]
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return head + entries + blobs


def icns(entries):
    """ICNS container; entries is a list of (four-character type, PNG bytes)."""
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def svg():
    (zx0, zy0), (zx1, _), (zx2, zy2), (zx3, _) = Z_POINTS
    left, top, right, bottom = SQUARE
    bx, by = BADGE_CENTER
    cx, cy = BADGE_CENTER
    top_hex = "#%02x%02x%02x" % GRADIENT_TOP
    bottom_hex = "#%02x%02x%02x" % GRADIENT_BOTTOM
    bell_hex = "#%02x%02x%02x" % BELL_COLOR
    g = lambda v: ("%.1f" % v).rstrip("0").rstrip(".")
    bell = (
        f'<path d="M{g(cx - 11)} {g(cy - 6)}A11 11 0 0 1 {g(cx + 11)} {g(cy - 6)}'
        f"L{g(cx + 15)} {g(cy + 8)}H{g(cx - 15)}Z\" fill=\"{bell_hex}\"/>\n"
        f'  <path d="M{g(cx - 16)} {g(cy + 8.5)}H{g(cx + 16)}" stroke="{bell_hex}" '
        'stroke-width="5" stroke-linecap="round"/>\n'
        f'  <circle cx="{g(cx)}" cy="{g(cy + 14)}" r="4" fill="{bell_hex}"/>\n'
        f'  <circle cx="{g(cx)}" cy="{g(cy - 18)}" r="3" fill="{bell_hex}"/>'
    )
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <defs>
    <linearGradient id="warm" x1="0" y1="{g(top)}" x2="0" y2="{g(bottom)}" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="{top_hex}"/>
      <stop offset="1" stop-color="{bottom_hex}"/>
    </linearGradient>
    <mask id="badge-cut">
      <rect width="256" height="256" fill="#fff"/>
      <circle cx="{g(bx)}" cy="{g(by)}" r="{g(BADGE_RADIUS + BADGE_GAP)}" fill="#000"/>
    </mask>
  </defs>
  <g mask="url(#badge-cut)">
    <rect x="{g(left)}" y="{g(top)}" width="{g(right - left)}" height="{g(bottom - top)}" rx="{g(SQUARE_RADIUS)}" fill="url(#warm)"/>
    <path d="M{g(zx0)} {g(zy0)}H{g(zx1)}L{g(zx2)} {g(zy2)}H{g(zx3)}" fill="none" stroke="#fff" stroke-width="{g(2 * Z_HALF_WIDTH)}" stroke-linecap="round" stroke-linejoin="round"/>
  </g>
  <circle cx="{g(bx)}" cy="{g(by)}" r="{g(BADGE_RADIUS)}" fill="#fff"/>
  {bell}
</svg>
"""


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "icons")
    os.makedirs(out, exist_ok=True)

    pngs = {size: png(size, pixels) for size, pixels in ((s, render(s)) for s in (16, 32, 48, 64))}
    rgba_128 = render(128)
    pngs[128] = png(128, rgba_128)
    pngs[256] = png(256, render(256))

    def write(name, data):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    write("32x32.png", pngs[32])
    write("128x128.png", pngs[128])
    write("128x128@2x.png", pngs[256])
    write("128x128.rgba", rgba_128)
    write("icon.ico", ico(pngs))
    write(
        "icon.icns",
        icns([(b"ic11", pngs[32]), (b"ic12", pngs[64]), (b"ic07", pngs[128]), (b"ic08", pngs[256])]),
    )
    write("icon.svg", svg().encode())


if __name__ == "__main__":
    main()
