#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Draws VORI's built-in artwork as 16-colour Windows bitmaps. Run from anywhere;
writes beside this file. Standard library only. The desktop icons are draw_icons.py's."""

import os
import struct

# The 16 colours of the classic VGA palette; the tape label band is GREEN (0, 128, 0).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GREY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(8, 16)

# 3 x 5 letters for the legend row, 5 x 7 letters for the logo and the counter.
SMALL_FONT = {
    "A": ["010", "101", "111", "101", "101"], "C": ["011", "100", "100", "100", "011"],
    "E": ["111", "100", "110", "100", "111"], "J": ["001", "001", "001", "101", "010"],
    "L": ["100", "100", "100", "100", "111"], "O": ["010", "101", "101", "101", "010"],
    "P": ["110", "101", "110", "100", "100"], "R": ["110", "101", "110", "101", "101"],
    "S": ["011", "100", "010", "001", "110"], "T": ["111", "010", "010", "010", "010"],
    "U": ["101", "101", "101", "101", "111"], "Y": ["101", "101", "010", "010", "010"],
    "V": ["101", "101", "101", "101", "010"], "I": ["111", "010", "010", "010", "111"],
}
BIG_FONT = {
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    " ": ["00000"] * 7,
}


class Canvas:
    def __init__(self, width, height, colour=BLACK):
        self.width, self.height = width, height
        self.pixels = [[colour] * width for _ in range(height)]

    def dot(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def fill(self, left, top, width, height, colour):
        for y in range(top, top + height):
            for x in range(left, left + width):
                self.dot(x, y, colour)

    def frame(self, left, top, width, height, light, dark):
        """A bevel: light on the top and left edges, dark on the bottom and right."""
        right, bottom = left + width - 1, top + height - 1
        for x in range(left, right + 1):
            self.dot(x, top, light)
            self.dot(x, bottom, dark)
        for y in range(top, bottom + 1):
            self.dot(left, y, light)
            self.dot(right, y, dark)

    def disc(self, cx, cy, radius, colour):
        for y in range(cy - radius, cy + radius + 1):
            for x in range(cx - radius, cx + radius + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius + radius // 2:
                    self.dot(x, y, colour)

    def ring(self, cx, cy, radius, colour):
        for y in range(cy - radius - 1, cy + radius + 2):
            for x in range(cx - radius - 1, cx + radius + 2):
                distance = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
                if abs(distance - radius) < 0.6:
                    self.dot(x, y, colour)

    def text(self, left, top, text, colour, font, scale=1):
        x = left
        for letter in text:
            glyph = font[letter]
            for row, bits in enumerate(glyph):
                for column, bit in enumerate(bits):
                    if bit == "1":
                        self.fill(x + column * scale, top + row * scale, scale, scale, colour)
            x += (len(glyph[0]) + 1) * scale

    def paste(self, left, top, other):
        for y in range(other.height):
            for x in range(other.width):
                self.dot(left + x, top + y, other.pixels[y][x])


def text_width(text, font, scale=1):
    return sum((len(font[letter][0]) + 1) * scale for letter in text) - scale


def bmp_bytes(canvas):
    """A bottom-up BITMAPINFOHEADER bitmap, 4 bits per pixel, rows padded to 4 bytes."""
    row_size = ((canvas.width + 1) // 2 + 3) // 4 * 4
    rows = []
    for y in reversed(range(canvas.height)):
        row = bytearray(row_size)
        for x, colour in enumerate(canvas.pixels[y]):
            row[x // 2] |= colour << (4 if x % 2 == 0 else 0)
        rows.append(bytes(row))
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    image = b"".join(rows)
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 4, 0, len(image),
                       3780, 3780, 16, 16)
    return header + info + palette + image


# The deck: 125 x 233. Keys stand at top 199, 20 x 33 each, lefts 10 + 21 * n.
KEY_TOP, KEY_LEFTS = 199, [10, 31, 52, 73, 94]
LABEL_BAND = (11, 107, 103, 17)
LEGENDS = ["REC", "PLAY", "STOP", "PAUSE", "EJECT"]


def draw_grille(deck):
    deck.fill(6, 6, 113, 50, BLACK)
    deck.frame(5, 5, 115, 52, GREY, WHITE)
    for row in range(8):
        for column in range(18):
            x = 10 + column * 6 + (3 if row % 2 else 0)
            if x < 116:
                deck.fill(x, 9 + row * 6, 2, 2, GREY)
    deck.fill(6, 47, 18, 9, BLACK)
    deck.text(8, 49, "VORI", SILVER, SMALL_FONT)


def draw_counter(deck):
    deck.fill(34, 62, 57, 17, BLACK)
    deck.frame(33, 61, 59, 19, GREY, WHITE)
    for digit in range(3):
        left = 39 + digit * 16
        deck.fill(left, 64, 12, 13, NAVY)
        deck.text(left + 3, 67, "0", WHITE, BIG_FONT)
    deck.fill(98, 65, 11, 11, SILVER)
    deck.frame(98, 65, 11, 11, WHITE, BLACK)
    deck.fill(16, 66, 11, 9, BLACK)
    deck.disc(21, 70, 2, RED)


def draw_cassette(deck):
    deck.fill(4, 84, 117, 99, BLACK)
    deck.frame(3, 83, 119, 101, GREY, WHITE)
    deck.fill(8, 88, 109, 91, GREY)
    deck.frame(8, 88, 109, 91, SILVER, BLACK)
    for corner in [(11, 91), (112, 91), (11, 174), (112, 174)]:
        deck.disc(corner[0], corner[1], 1, BLACK)
    deck.fill(10, 100, 105, 4, RED)
    deck.fill(*LABEL_BAND, GREEN)
    deck.fill(10, 126, 105, 2, RED)
    deck.fill(30, 133, 65, 28, BLACK)
    deck.frame(29, 132, 67, 30, BLACK, SILVER)
    for cx in (44, 81):
        deck.disc(cx, 147, 11, OLIVE)
        deck.disc(cx, 147, 7, WHITE)
        deck.disc(cx, 147, 3, BLACK)
        for dx, dy in ((0, -5), (4, 3), (-4, 3)):
            deck.dot(cx + dx, 147 + dy, BLACK)
    deck.fill(55, 141, 15, 12, BLACK)
    deck.fill(30, 164, 65, 14, SILVER)
    deck.fill(36, 170, 4, 4, BLACK)
    deck.fill(85, 170, 4, 4, BLACK)


def draw_legends(deck):
    deck.fill(0, 186, 125, 11, BLACK)
    # Neighbouring legends would nearly touch, so they stand in two staggered rows.
    for n, (left, legend) in enumerate(zip(KEY_LEFTS, LEGENDS)):
        width = text_width(legend, SMALL_FONT)
        deck.text(left + (20 - width) // 2, 187 + (n % 2) * 5, legend, YELLOW, SMALL_FONT)


def draw_deck():
    deck = Canvas(125, 233, SILVER)
    deck.frame(0, 0, 125, 233, WHITE, GREY)
    deck.frame(1, 1, 123, 231, SILVER, GREY)
    draw_grille(deck)
    draw_counter(deck)
    draw_cassette(deck)
    draw_legends(deck)
    deck.fill(0, 197, 125, 36, BLACK)
    for left in KEY_LEFTS:
        deck.paste(left, KEY_TOP, draw_key(None))
    return deck


def draw_key(symbol, top=SILVER, light=WHITE, dark=GREY):
    """One 20 x 33 key: a bevelled key top with its symbol on it."""
    key = Canvas(20, 33, BLACK)
    key.fill(1, 1, 18, 31, top)
    key.frame(1, 1, 18, 31, light, dark)
    key.frame(2, 2, 16, 29, light, dark)
    key.fill(3, 28, 14, 2, dark)
    if symbol:
        symbol(key)
    return key


def record_symbol(key):
    key.disc(9, 14, 4, RED)
    key.ring(9, 14, 4, MAROON)


def play_symbol(key):
    for row in range(9):
        width = row + 1 if row < 5 else 9 - row
        key.fill(7, 10 + row, width, 1, BLACK)
    key.fill(7, 10, 1, 9, BLACK)


def stop_symbol(key):
    key.fill(6, 11, 8, 8, BLACK)


def pause_symbol(key):
    key.fill(6, 10, 3, 9, BLACK)
    key.fill(11, 10, 3, 9, BLACK)


def eject_symbol(key):
    for row in range(5):
        key.fill(9 - row, 9 + row, 2 + 2 * row, 1, BLACK)
    key.fill(5, 16, 10, 2, BLACK)


def draw_disabled_key():
    return draw_key(None, top=GREY, light=SILVER, dark=BLACK)


def draw_cassette_icon():
    icon = Canvas(32, 32, TEAL)
    icon.fill(1, 6, 30, 20, BLACK)
    icon.fill(2, 7, 28, 18, GREY)
    icon.frame(2, 7, 28, 18, SILVER, BLACK)
    icon.fill(4, 9, 24, 4, GREEN)
    icon.fill(9, 15, 14, 6, BLACK)
    icon.disc(12, 18, 2, WHITE)
    icon.disc(20, 18, 2, WHITE)
    icon.fill(8, 22, 16, 3, SILVER)
    return icon


def draw_main_icon():
    icon = Canvas(32, 32, NAVY)
    icon.frame(0, 0, 32, 32, BLUE, BLACK)
    icon.paste(0, 0, draw_cassette_icon())
    icon.fill(0, 26, 32, 6, BLACK)
    for n, colour in enumerate((RED, LIME, YELLOW, AQUA, FUCHSIA)):
        icon.fill(2 + n * 6, 27, 5, 4, colour)
    icon.fill(0, 0, 32, 6, NAVY)
    icon.text(4, 0, "VORI", WHITE, SMALL_FONT)
    return icon


def draw_logo():
    logo = Canvas(159, 56, WHITE)
    word = "ENTERPRISE"
    width = text_width(word, BIG_FONT, 2)
    logo.text((159 - width) // 2, 6, word, NAVY, BIG_FONT, 2)
    for n, colour in enumerate((RED, YELLOW, LIME, AQUA, BLUE, FUCHSIA)):
        logo.fill(8, 24 + n * 2, 143, 2, colour)
    caption = "128K"
    logo.text((159 - text_width(caption, BIG_FONT)) // 2, 40, caption, BLACK, BIG_FONT)
    return logo


def main():
    folder = os.path.dirname(os.path.abspath(__file__))
    pictures = {
        "DECK": draw_deck(),
        "RECORD": draw_key(record_symbol),
        "PLAY": draw_key(play_symbol),
        "STOP": draw_key(stop_symbol),
        "PAUSE": draw_key(pause_symbol),
        "EJECT": draw_key(eject_symbol),
        "DISABLED": draw_disabled_key(),
        "MAINICON": draw_main_icon(),
        "TAPEICON": draw_cassette_icon(),
        "LOGO": draw_logo(),
    }
    for name, canvas in pictures.items():
        with open(os.path.join(folder, name + ".BMP"), "wb") as file:
            file.write(bmp_bytes(canvas))


if __name__ == "__main__":
    main()
