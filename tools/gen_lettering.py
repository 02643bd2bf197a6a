#!/usr/bin/env python3
"""Writes the lettering art of ui/art/ (page titles, banner, badges) as text grids.

The large letters are the ROM font's glyphs (pc/rom/Cp437Font8x16.inc),
doubled with edge smoothing, filled with a vertical colour ramp, outlined
and given a drop shadow. The written grids are ordinary art files: edit them
by hand afterwards if wanted (running this again overwrites them).

    python3 tools/gen_lettering.py
"""

import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent
ART = ROOT / "ui" / "art"


def load_font():
    text = (ROOT / "pc" / "rom" / "Cp437Font8x16.inc").read_text()
    values = [int(v, 16) for v in re.findall(r"0x([0-9A-F]{2}),", text)]
    return [values[i * 16:(i + 1) * 16] for i in range(256)]


FONT = load_font()


def glyph_bits(char):
    rows = FONT[ord(char)]
    return [[(rows[r] >> (7 - c)) & 1 for c in range(8)] for r in range(16)]


def scale2x(bits):
    """EPX doubling: diagonals come out smooth instead of stair-stepped."""
    h, w = len(bits), len(bits[0])

    def at(r, c):
        return bits[r][c] if 0 <= r < h and 0 <= c < w else 0

    out = [[0] * (w * 2) for _ in range(h * 2)]
    for r in range(h):
        for c in range(w):
            p = bits[r][c]
            a, b, cc, d = at(r - 1, c), at(r, c + 1), at(r, c - 1), at(r + 1, c)
            e1 = a if (cc == a and cc != d and a != b) else p
            e2 = b if (a == b and a != cc and b != d) else p
            e3 = cc if (d == cc and d != b and cc != a) else p
            e4 = d if (b == d and b != a and d != cc) else p
            out[2 * r][2 * c], out[2 * r][2 * c + 1] = e1, e2
            out[2 * r + 1][2 * c], out[2 * r + 1][2 * c + 1] = e3, e4
    return out


def columns_used(bits):
    used = [c for c in range(len(bits[0])) if any(row[c] for row in bits)]
    return (used[0], used[-1]) if used else (0, len(bits[0]) // 2)


def word_mask(word, scale, spacing):
    """Glyphs side by side, proportionally spaced; returns rows of 0/1."""
    pieces = []
    for ch in word:
        bits = glyph_bits(ch)
        if scale == 2:
            bits = scale2x(bits)
        if ch == " ":
            pieces.append([[0] * (4 * scale) for _ in bits])
            continue
        lo, hi = columns_used(bits)
        pieces.append([row[lo:hi + 1] for row in bits])
    height = len(pieces[0])
    rows = [[] for _ in range(height)]
    for i, piece in enumerate(pieces):
        for r in range(height):
            rows[r].extend(piece[r])
            if i + 1 < len(pieces):
                rows[r].extend([0] * spacing)
    return rows


def crop_rows(mask):
    used = [r for r, row in enumerate(mask) if any(row)]
    return mask[used[0]:used[-1] + 1]


class Canvas:
    def __init__(self, width, height):
        self.w, self.h = width, height
        self.px = [["."] * width for _ in range(height)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def get(self, x, y):
        return self.px[y][x] if 0 <= x < self.w and 0 <= y < self.h else "."

    def write(self, name, comment):
        lines = [f"# {comment}", f"# {self.w} x {self.h}"]
        lines += ["".join(row) for row in self.px]
        (ART / f"{name}.txt").write_text("\n".join(lines) + "\n")


def stamp(canvas, mask, ox, oy, ramp, outline, shadow, highlight=None):
    h, w = len(mask), len(mask[0])

    def m(x, y):
        return 0 <= y < h and 0 <= x < w and mask[y][x]

    # Shadow two pixels down and right, then a one-pixel outline, then the fill.
    for y in range(h):
        for x in range(w):
            if m(x, y):
                for dx, dy in ((2, 2), (3, 2), (2, 3), (3, 3), (1, 2), (2, 1)):
                    canvas.put(ox + x + dx, oy + y + dy, shadow)
    for y in range(-1, h + 1):
        for x in range(-1, w + 1):
            if not m(x, y) and any(m(x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                canvas.put(ox + x, oy + y, outline)
    for y in range(h):
        colour = ramp[min(len(ramp) - 1, y * len(ramp) // h)]
        for x in range(w):
            if m(x, y):
                edge = highlight and not m(x, y - 1)
                canvas.put(ox + x, oy + y, highlight if edge else colour)


def big_word(name, word, width, height, ramp, outline="b", shadow="k", highlight="W", spacing=2):
    mask = crop_rows(word_mask(word, 2, spacing))
    while len(mask[0]) + 4 > width and spacing > 0:
        spacing -= 1
        mask = crop_rows(word_mask(word, 2, spacing))
    canvas = Canvas(width, height)
    ox = (width - 3 - len(mask[0])) // 2 + 1
    oy = (height - 3 - len(mask)) // 2 + 1
    stamp(canvas, mask, ox, oy, ramp, outline, shadow, highlight)
    canvas.write(name, f'The word "{word}" in large letters')


TINY = {  # 3 x 5 capitals and digits for the version badge
    "V": ["X.X", "X.X", "X.X", "X.X", ".X."],
    "E": ["XXX", "X..", "XX.", "X..", "XXX"],
    "R": ["XX.", "X.X", "XX.", "X.X", "X.X"],
    "S": [".XX", "X..", ".X.", "..X", "XX."],
    "I": ["XXX", ".X.", ".X.", ".X.", "XXX"],
    "O": [".X.", "X.X", "X.X", "X.X", ".X."],
    "N": ["X.X", "XXX", "XXX", "XXX", "X.X"],
    "2": ["XX.", "..X", ".X.", "X..", "XXX"],
    "0": [".X.", "X.X", "X.X", "X.X", ".X."],
    ".": ["...", "...", "...", "...", ".X."],
    " ": ["...", "...", "...", "...", "..."],
}


def version_badge():
    canvas = Canvas(64, 8)
    text = "VERSION 2.0"
    widths = [1 if ch == "." else (2 if ch == " " else 3) for ch in text]
    total = sum(widths) + len(text) - 1
    for y in range(8):
        for x in range(64):
            corner = (x in (0, 63)) and (y in (0, 7))
            if not corner:
                canvas.put(x, y, "b" if y in (0, 7) or x in (0, 63) else "B")
    x = (64 - total) // 2
    for ch, cw in zip(text, widths):
        glyph = TINY[ch]
        if ch == ".":
            glyph = [row[1:2] for row in glyph]
        for r in range(5):
            for c in range(cw):
                if c < len(glyph[r]) and glyph[r][c] == "X":
                    canvas.put(x + c, 2 + r, "W")
                    if canvas.get(x + c + 1, 3 + r) == "B":
                        canvas.put(x + c + 1, 3 + r, "b")
        x += cw + 1
    canvas.write("version_badge", 'The "VERSION 2.0" badge')


def press_a_key():
    canvas = Canvas(88, 23)
    mask = word_mask("press a key", 1, 1)
    mask = crop_rows(mask)
    ox = (88 - len(mask[0])) // 2
    oy = (23 - len(mask)) // 2 - 1
    stamp(canvas, mask, ox, oy, ["Y", "Y", "Y", "o"], "r", "k", None)
    canvas.write("press_a_key", 'The words "press a key"')


def banner():
    width, height = 168, 40
    doubled = crop_rows(word_mask("KavroTerm", 2, 3))
    # Two fifths taller, and at the top, so that the letters end above the
    # version badge drawn under the banner's right half (y 33).
    mask = [row for i, row in enumerate(doubled) for _ in range(2 if i % 5 in (1, 3) else 1)]
    canvas = Canvas(width, height)
    ox = (width - 4 - len(mask[0])) // 2 + 1
    oy = 1
    # A deeper extrusion for the product name.
    h, w = len(mask), len(mask[0])
    for depth, colour in ((3, "k"), (2, "b"), (1, "b")):
        for y in range(h):
            for x in range(w):
                if mask[y][x]:
                    canvas.put(ox + x + depth, oy + y + depth, colour)
    ramp = ["W", "C", "C", "C", "B", "B", "B", "b"]
    for y in range(h):
        for x in range(w):
            if mask[y][x]:
                colour = ramp[min(len(ramp) - 1, y * len(ramp) // h)]
                if y == 0 or not mask[y - 1][x]:
                    colour = "W"
                canvas.put(ox + x, oy + y, colour)
    canvas.write("product_banner", 'The product banner "KavroTerm"')


TITLES = [
    ("title_setup", "Setup", 120),
    ("title_strings", "Strings", 144),
    ("title_fkeys", "F-Keys", 136),
    ("title_external", "External", 176),
    ("title_protocol", "Protocol", 176),
    ("title_dial", "Dial", 88),
    ("title_upload", "Upload", 128),
    ("title_download", "Download", 176),
    ("title_logfile", "Logfile", 152),
    ("title_write", "Write", 112),
    ("title_error", "Error", 112),
]


def main():
    ART.mkdir(parents=True, exist_ok=True)
    for name, word, width in TITLES:
        if name == "title_error":
            big_word(name, word, width, 40, ["Y", "Y", "R", "R", "R", "r"], outline="r", shadow="k")
        else:
            big_word(name, word, width, 40, ["Y", "Y", "Y", "Y", "o", "o"], outline="r", shadow="k")
    version_badge()
    press_a_key()
    banner()


if __name__ == "__main__":
    main()
