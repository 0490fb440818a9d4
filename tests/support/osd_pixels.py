"""The on-screen display's note box read back from a picture of the game window: the box (its
background 0x202020, at the top left with a margin of 8 pixels a scale step) and its text, glyph by
glyph against the program's own 8x8 font (src/state/font8.cpp), at the scale the presenter drew it."""
import os
import re

BOX = (0x20, 0x20, 0x20)
INK = (0xFF, 0xFF, 0xFF)
# A note of n lines (1 to 7, a line every 20 pixels) is 24 + 20 (n - 1) pixels high at 1x.
NOTE_HEIGHTS = {24 + 20 * (n - 1): n for n in range(1, 8)}
_FONT_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "state", "font8.cpp")
_glyphs = None


def _font():
    """Row bytes of each glyph (a tuple of eight) -> its character."""
    global _glyphs
    if _glyphs is None:
        with open(_FONT_SOURCE) as f:
            rows = re.findall(r"\{\s*((?:0x[0-9A-Fa-f]{2}\s*,\s*){7}0x[0-9A-Fa-f]{2})\s*\}", f.read())
        assert len(rows) >= 95, "the font table was not found in %s" % _FONT_SOURCE
        _glyphs = {tuple(int(v, 16) for v in r.split(",")): chr(32 + i) for i, r in enumerate(rows[:95])}
    return _glyphs


def box(img):
    """(x, y, width, height, scale) of the note box at the top left of a PIL RGB image, or None."""
    px = img.load()
    w, h = img.size
    for k in range(1, 9):
        m = 8 * k
        if m + 24 * k > h or m + 8 * k > w or px[m, m] != BOX:
            continue
        if px[m - 1, m] == BOX or px[m, m - 1] == BOX:
            continue
        width = 0
        while m + width < w and px[m + width, m] == BOX:
            width += 1
        height = 0
        while m + height < h and px[m, m + height] == BOX:
            height += 1
        if height % k == 0 and height // k in NOTE_HEIGHTS and width % k == 0 and (width // k - 8) % 16 == 0:
            return m, m, width, height, k
    return None


def lines(img):
    """The note's lines of text as drawn (a cell the font does not know reads '#'), or [] when no
    note box is shown."""
    b = box(img)
    if not b:
        return []
    x0, y0, width, height, k = b
    px = img.load()
    glyphs = _font()
    count = NOTE_HEIGHTS[height // k]
    cols = (width // k - 8) // 16
    out = []
    for line in range(count):
        text = ""
        for col in range(cols):
            rows = []
            for r in range(8):
                bits = 0
                for b_ in range(8):
                    x = x0 + (4 + 16 * col + 2 * b_) * k + k // 2
                    y = y0 + (4 + 20 * line + 2 * r) * k + k // 2
                    if px[x, y] == INK:
                        bits |= 1 << b_
                rows.append(bits)
            text += glyphs.get(tuple(rows), "#")
        out.append(text.rstrip())
    return out
