#!/usr/bin/env python3
"""Makes the launcher's pictures and its Japanese font subset at build time.

    make_launcher_assets.py <assets folder>

Pictures (our own plain artwork, drawn here): img/boxart.tga (the cover placeholder), img/pad.tga,
img/pad_analog.tga and img/pad_digital.tga (the controller), img/brand_psx.tga, the four disc
verdict marks img/verdict_{ok,warn,bad,none}.tga, img/memcard.tga and the flag sheet img/flags.png
(26 x 26 cells, row = first letter of the region code, column = second; a few simplified flags,
the other cells empty so the emoji provider draws them).

Fonts: fonts/NotoSansJP-Subset.ttf, the Japanese face of the system's Noto Sans CJK cut down to
kana, the first level of JIS kanji and the full-width forms (the launcher merges it for Japanese
titles and language names). Each part is skipped with a line on standard error when its input
(Pillow, fontTools, the CJK font) is missing: the launcher draws without it."""
import os
import sys

CJK_FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"


def pictures(img):
    from PIL import Image, ImageDraw

    os.makedirs(img, exist_ok=True)

    def save(im, name):
        path = os.path.join(img, name)
        im.save(path + ".tmp", format="TGA" if name.endswith(".tga") else "PNG")
        os.replace(path + ".tmp", path)

    # Cover placeholder: a dark case with a disc on it.
    box = Image.new("RGBA", (256, 256), (24, 30, 44, 255))
    d = ImageDraw.Draw(box)
    d.rounded_rectangle((8, 8, 247, 247), 18, outline=(70, 90, 130, 255), width=4)
    d.ellipse((48, 48, 207, 207), fill=(52, 66, 96, 255), outline=(110, 140, 190, 255), width=3)
    d.ellipse((112, 112, 143, 143), fill=(24, 30, 44, 255))
    save(box, "boxart.tga")

    def pad(analog, digital_only):
        im = Image.new("RGBA", (480, 300), (0, 0, 0, 0))
        d = ImageDraw.Draw(im)
        body = (200, 205, 215, 255)
        d.rounded_rectangle((60, 40, 420, 190), 70, fill=body)
        d.ellipse((30, 110, 190, 290), fill=body)   # left grip
        d.ellipse((290, 110, 450, 290), fill=body)  # right grip
        dark = (70, 74, 86, 255)
        # D-pad
        d.rectangle((100, 95, 160, 115), fill=dark)
        d.rectangle((120, 75, 140, 135), fill=dark)
        # Face buttons
        for (cx, cy), col in (((380, 80), (60, 170, 140, 255)), ((410, 110), (210, 80, 90, 255)),
                              ((350, 110), (200, 120, 190, 255)), ((380, 140), (80, 130, 210, 255))):
            d.ellipse((cx - 14, cy - 14, cx + 14, cy + 14), fill=col)
        # Select and Start
        d.rounded_rectangle((205, 100, 235, 112), 6, fill=dark)
        d.rounded_rectangle((245, 100, 275, 112), 6, fill=dark)
        if analog and not digital_only:
            for cx in (175, 305):
                d.ellipse((cx - 28, 150, cx + 28, 206), fill=dark)
                d.ellipse((cx - 18, 160, cx + 18, 196), fill=(110, 114, 126, 255))
            d.ellipse((232, 130, 248, 146), fill=(220, 60, 60, 255))  # mode light
        return im

    save(pad(True, False), "pad.tga")
    save(pad(True, False), "pad_analog.tga")
    save(pad(False, True), "pad_digital.tga")

    brand = Image.new("RGBA", (192, 64), (0, 0, 0, 0))
    d = ImageDraw.Draw(brand)
    for i, col in enumerate(((220, 60, 70, 255), (240, 190, 40, 255), (60, 170, 140, 255), (70, 120, 220, 255))):
        d.polygon([(12 + i * 22, 52), (30 + i * 22, 12), (48 + i * 22, 52)], fill=col)
    d.rectangle((110, 26, 180, 38), fill=(210, 215, 225, 255))
    save(brand, "brand_psx.tga")

    def verdict(name, col, mark):
        im = Image.new("RGBA", (64, 64), (0, 0, 0, 0))
        d = ImageDraw.Draw(im)
        d.ellipse((4, 4, 59, 59), fill=col)
        white = (255, 255, 255, 255)
        if mark == "ok":
            d.line([(18, 33), (28, 43), (46, 22)], fill=white, width=7)
        elif mark == "warn":
            d.rectangle((29, 15, 35, 38), fill=white)
            d.rectangle((29, 43, 35, 49), fill=white)
        elif mark == "bad":
            d.line([(20, 20), (44, 44)], fill=white, width=7)
            d.line([(44, 20), (20, 44)], fill=white, width=7)
        else:
            d.rectangle((18, 29, 46, 35), fill=white)
        save(im, name)

    verdict("verdict_ok.tga", (46, 160, 90, 255), "ok")
    verdict("verdict_warn.tga", (220, 150, 30, 255), "warn")
    verdict("verdict_bad.tga", (200, 55, 60, 255), "bad")
    verdict("verdict_none.tga", (110, 116, 130, 255), "none")

    card = Image.new("RGBA", (96, 128), (0, 0, 0, 0))
    d = ImageDraw.Draw(card)
    d.polygon([(8, 8), (70, 8), (88, 26), (88, 120), (8, 120)], fill=(150, 156, 170, 255))
    d.rectangle((20, 56, 76, 108), fill=(60, 66, 80, 255))
    for x in range(24, 76, 10):
        d.rectangle((x, 10, x + 5, 22), fill=(200, 170, 60, 255))
    save(card, "memcard.tga")

    # Flag sheet: 26 x 26 cells of 24 x 16; simplified flags of a few regions.
    cw, ch = 24, 16
    sheet = Image.new("RGBA", (26 * cw, 26 * ch), (0, 0, 0, 0))
    d = ImageDraw.Draw(sheet)

    def cell(code):
        r, c = ord(code[0]) - 65, ord(code[1]) - 65
        return c * cw, r * ch

    def vertical(code, cols):
        x, y = cell(code)
        w = cw // len(cols)
        for i, col in enumerate(cols):
            d.rectangle((x + i * w, y, x + (i + 1) * w - 1 if i + 1 < len(cols) else x + cw - 1, y + ch - 1), fill=col)

    def horizontal(code, cols):
        x, y = cell(code)
        h = ch / len(cols)
        for i, col in enumerate(cols):
            d.rectangle((x, y + round(i * h), x + cw - 1, y + round((i + 1) * h) - 1), fill=col)

    red, white, blue = (205, 40, 50, 255), (245, 245, 245, 255), (30, 60, 150, 255)
    vertical("FR", [blue, white, red])
    vertical("IT", [(20, 140, 70, 255), white, red])
    vertical("IE", [(20, 150, 80, 255), white, (240, 140, 40, 255)])
    vertical("BE", [(20, 20, 20, 255), (250, 210, 30, 255), red])
    horizontal("DE", [(20, 20, 20, 255), red, (250, 200, 30, 255)])
    horizontal("NL", [red, white, blue])
    horizontal("RU", [white, blue, red])
    horizontal("AT", [red, white, red])
    horizontal("ES", [red, (250, 200, 30, 255), (250, 200, 30, 255), red])
    x, y = cell("JP")
    d.rectangle((x, y, x + cw - 1, y + ch - 1), fill=white)
    d.ellipse((x + 7, y + 3, x + 16, y + 12), fill=(190, 20, 40, 255))
    x, y = cell("US")
    horizontal("US", [red, white, red, white, red, white, red])
    d.rectangle((x, y, x + 10, y + 8), fill=blue)
    x, y = cell("GB")
    d.rectangle((x, y, x + cw - 1, y + ch - 1), fill=blue)
    d.line([(x, y), (x + cw - 1, y + ch - 1)], fill=white, width=3)
    d.line([(x + cw - 1, y), (x, y + ch - 1)], fill=white, width=3)
    d.rectangle((x + 10, y, x + 13, y + ch - 1), fill=red)
    d.rectangle((x, y + 6, x + cw - 1, y + 9), fill=red)
    x, y = cell("EU")
    d.rectangle((x, y, x + cw - 1, y + ch - 1), fill=(20, 50, 150, 255))
    d.ellipse((x + 7, y + 3, x + 16, y + 12), outline=(250, 210, 30, 255), width=2)
    save(sheet, "flags.png")


def japanese_subset(fonts):
    from fontTools import subset

    if not os.path.exists(CJK_FONT):
        raise FileNotFoundError(CJK_FONT)
    os.makedirs(fonts, exist_ok=True)
    chars = set(range(0x20, 0x7F))
    chars |= set(range(0x3000, 0x3040))   # CJK punctuation
    chars |= set(range(0x3040, 0x3100))   # hiragana and katakana
    chars |= set(range(0x31F0, 0x3200))   # katakana extensions
    chars |= set(range(0xFF00, 0xFFF0))   # full-width and half-width forms
    # The first level of JIS X 0208 kanji (rows 16 to 47): the common ones.
    for row in range(16, 48):
        for cell in range(1, 95):
            try:
                ch = bytes([0xA0 + row, 0xA0 + cell]).decode("euc_jp")
            except UnicodeDecodeError:
                continue
            chars.add(ord(ch))
    options = subset.Options()
    options.font_number = 0  # the Japanese face of the collection
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.notdef_outline = True
    font = subset.load_font(CJK_FONT, options)
    sub = subset.Subsetter(options)
    sub.populate(unicodes=sorted(chars))
    sub.subset(font)
    out = os.path.join(fonts, "NotoSansJP-Subset.ttf")
    subset.save_font(font, out + ".tmp", options)
    os.replace(out + ".tmp", out)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 64
    assets = sys.argv[1]
    for name, make, where in (("pictures", pictures, "img"), ("Japanese font", japanese_subset, "fonts")):
        try:
            make(os.path.join(assets, where))
        except (ImportError, OSError) as e:
            print("make_launcher_assets: %s skipped (%s)" % (name, e), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
