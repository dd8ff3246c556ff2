#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Renders the hand-drawn SVG icons under icons/hicolor/scalable into the PNG sizes beside
them (icons/hicolor/SIZExSIZE/...). Run from anywhere after changing a drawing. Standard
library only, so it reads just what the drawings use: rect (with rx), circle and polygon,
a solid fill with fill-opacity, and groups with translate() and scale()."""

import math
import os
import re
import struct
import xml.etree.ElementTree as ElementTree
import zlib

SIZES = (16, 32, 48, 64, 128, 256)
SUBROWS = 8  # sample rows per pixel row; across a row each span's coverage is exact
SVG = "{http://www.w3.org/2000/svg}"


def arc(cx, cy, r, start, end, pixels_per_unit):
    """Points along a circle's arc, dense enough to look round at this size."""
    steps = max(4, int(abs(end - start) * r * pixels_per_unit / 1.5))
    return [(cx + r * math.cos(start + (end - start) * i / steps),
             cy + r * math.sin(start + (end - start) * i / steps)) for i in range(steps + 1)]


def outline(element, pixels_per_unit):
    """The element's outline as a polygon in its own units; None for anything not drawn."""
    tag = element.tag.removeprefix(SVG)
    number = lambda name: float(element.get(name, "0"))
    if tag == "rect":
        x, y, w, h = number("x"), number("y"), number("width"), number("height")
        r = min(number("rx"), w / 2, h / 2)
        if r <= 0:
            return [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]
        half = math.pi / 2
        return (arc(x + w - r, y + r, r, -half, 0, pixels_per_unit)
                + arc(x + w - r, y + h - r, r, 0, half, pixels_per_unit)
                + arc(x + r, y + h - r, r, half, 2 * half, pixels_per_unit)
                + arc(x + r, y + r, r, 2 * half, 3 * half, pixels_per_unit))
    if tag == "circle":
        return arc(number("cx"), number("cy"), number("r"), 0, 2 * math.pi, pixels_per_unit)[:-1]
    if tag == "polygon":
        values = [float(v) for v in re.split(r"[\s,]+", element.get("points").strip())]
        return list(zip(values[0::2], values[1::2]))
    return None


def group_transform(element, scale, dx, dy):
    """Composes a group's translate() and scale() (applied right to left) onto the parent's."""
    steps = re.findall(r"(translate|scale)\(([^)]*)\)", element.get("transform", ""))
    for kind, arguments in reversed(steps):
        values = [float(v) for v in re.split(r"[\s,]+", arguments.strip())]
        if kind == "translate":
            dx, dy = dx + scale * values[0], dy + scale * (values[1] if len(values) > 1 else 0)
        else:
            scale *= values[0]
    return scale, dx, dy


def shapes(element, scale, dx, dy, opacity=1.0):
    """Every filled shape in drawing order: (polygon in pixels, (r, g, b), alpha)."""
    scale, dx, dy = group_transform(element, scale, dx, dy)
    opacity *= float(element.get("opacity", "1"))
    polygon = outline(element, scale)
    fill = element.get("fill", "none")
    if polygon and fill != "none":
        colour = tuple(int(fill[i:i + 2], 16) / 255 for i in (1, 3, 5))
        alpha = opacity * float(element.get("fill-opacity", "1"))
        yield [(dx + scale * x, dy + scale * y) for x, y in polygon], colour, alpha
    for child in element:
        yield from shapes(child, scale, dx, dy, opacity)


def coverage(polygon, size):
    """How much of each pixel the polygon covers (even-odd), row by row, 0 to 1."""
    edges = [(x0, y0, x1, y1) for (x0, y0), (x1, y1) in zip(polygon, polygon[1:] + polygon[:1])
             if y0 != y1]
    top = max(0, int(min(y for _, y in polygon)))
    bottom = min(size, int(math.ceil(max(y for _, y in polygon))))
    rows = {}
    for row in range(top, bottom):
        # A difference array: a span adds its share at its ends; the running sum fills between.
        change = [0.0] * (size + 2)
        for sub in range(SUBROWS):
            y = row + (sub + 0.5) / SUBROWS
            crossings = sorted(x0 + (y - y0) * (x1 - x0) / (y1 - y0)
                               for x0, y0, x1, y1 in edges if min(y0, y1) <= y < max(y0, y1))
            for left, right in zip(crossings[0::2], crossings[1::2]):
                left, right = max(0.0, left), min(float(size), right)
                if right <= left:
                    continue
                first, last = int(left), int(right)
                if first == last:
                    change[first] += (right - left) / SUBROWS
                    change[first + 1] -= (right - left) / SUBROWS
                    continue
                change[first] += (first + 1 - left) / SUBROWS
                change[first + 1] += (left - first) / SUBROWS
                change[last] -= (last + 1 - right) / SUBROWS
                change[last + 1] -= (right - last) / SUBROWS
        running, row_cover = 0.0, []
        for x in range(size):
            running += change[x]
            row_cover.append(min(1.0, running))
        rows[row] = row_cover
    return rows


def render(svg_path, size):
    root = ElementTree.parse(svg_path).getroot()
    view = [float(v) for v in root.get("viewBox").split()]
    scale = size / view[2]
    # Premultiplied colour and alpha, composited shape over shape.
    pixels = [[[0.0, 0.0, 0.0, 0.0] for _ in range(size)] for _ in range(size)]
    for polygon, colour, alpha in shapes(root, scale, -view[0] * scale, -view[1] * scale):
        for row, row_cover in coverage(polygon, size).items():
            for x, cover in enumerate(row_cover):
                a = cover * alpha
                if a <= 0:
                    continue
                pixel = pixels[row][x]
                for i in range(3):
                    pixel[i] = colour[i] * a + pixel[i] * (1 - a)
                pixel[3] = a + pixel[3] * (1 - a)
    return pixels


def png_bytes(pixels):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    def byte(value):
        return max(0, min(255, round(value * 255)))

    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((byte(r / a), byte(g / a), byte(b / a), byte(a)) if a > 0 else (0, 0, 0, 0))
    size = len(pixels)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    theme = os.path.join(os.path.dirname(os.path.abspath(__file__)), "icons", "hicolor")
    scalable = os.path.join(theme, "scalable")
    for context in sorted(os.listdir(scalable)):
        for name in sorted(os.listdir(os.path.join(scalable, context))):
            if not name.endswith(".svg"):
                continue
            for size in SIZES:
                folder = os.path.join(theme, f"{size}x{size}", context)
                os.makedirs(folder, exist_ok=True)
                with open(os.path.join(folder, name[:-4] + ".png"), "wb") as file:
                    file.write(png_bytes(render(os.path.join(scalable, context, name), size)))


if __name__ == "__main__":
    main()
