"""Writes the generated command files of the GL differential into the folder given: random
texture pages (fixed seed), CLUTs at the VRAM edges and the textured primitives of each file, and
untextured triangles whose rows the GL renderer works out per triangle ("tex_" names)."""
import random, sys, os
out = sys.argv[1]
R = random.Random(26)

def hdr(title):
    return ["# " + title, "gp1 00000000", "E1000600", "E3000000", "E407FFFF", "E5000000", "E6000000"]

def fill(x, y, w, h, rgb):
    return ["%08X" % (0x02000000 | rgb), "%08X" % ((y << 16) | x), "%08X" % ((h << 16) | w)]

def upload(x, y, w, h, words):
    assert len(words) == w * h and (w * h) % 2 == 0
    l = ["A0000000", "%08X" % ((y << 16) | x), "%08X" % ((h << 16) | w)]
    for i in range(0, len(words), 2):
        l.append("%08X" % ((words[i + 1] << 16) | words[i]))
    return l

def texwords(n, zeros=0.1, stp=0.15, black_stp=0.05):
    r = []
    for _ in range(n):
        p = R.random()
        if p < zeros: r.append(0)
        elif p < zeros + black_stp: r.append(0x8000)
        else:
            v = R.randrange(1, 0x8000)
            if R.random() < stp: v |= 0x8000
            r.append(v)
    return r

def e1(px, py, semi=0, depth=2, dither=0):
    return "%08X" % (0xE1000000 | (px // 64) | ((py // 256) << 4) | (semi << 5) | (depth << 7) | (dither << 9) | (1 << 10))

def tpage(px, py, semi=0, depth=2):
    return (px // 64) | ((py // 256) << 4) | (semi << 5) | (depth << 7)

def clutw(cx, cy):
    return ((cx // 16) | (cy << 6)) & 0xFFFF

def xy(x, y): return "%08X" % (((y & 0xFFFF) << 16) | (x & 0xFFFF))

def rect(x, y, w, h, u, v, cx, cy, col=0x808080, raw=False, semi=False, size=None):
    op = 0x64 | (1 if raw else 0) | (2 if semi else 0)
    if size == 1: op |= 0x08
    elif size == 8: op |= 0x10
    elif size == 16: op |= 0x18
    l = ["%08X" % ((op << 24) | col), xy(x, y), "%08X" % ((clutw(cx, cy) << 16) | (v << 8) | u)]
    if size is None: l.append("%08X" % ((h << 16) | w))
    return l

def tri(pts, cx, cy, tp, col=0x808080, raw=False, semi=False, cols=None):
    # pts: [(x,y,u,v)]*3 or 4
    quad = len(pts) == 4
    shaded = cols is not None
    op = 0x24 | (8 if quad else 0) | (0x10 if shaded else 0) | (1 if raw else 0) | (2 if semi else 0)
    l = []
    for i, (x, y, u, v) in enumerate(pts):
        c = cols[i] if shaded else col
        if i == 0: l.append("%08X" % ((op << 24) | c))
        elif shaded: l.append("%08X" % c)
        l.append(xy(x, y))
        hi = clutw(cx, cy) if i == 0 else (tp if i == 1 else 0)
        l.append("%08X" % ((hi << 16) | (v << 8) | u))
    return l

def setup_textures():
    l = []
    # 15-bit texture words at (512, 0) 64x64; 4-bit/8-bit index data at (640, 0) 64x64 and the
    # wrapping 8-bit page: columns 960..1023 and 0..63 of rows 256..319.
    l += upload(512, 0, 64, 64, texwords(64 * 64))
    l += upload(640, 0, 64, 64, [R.randrange(0, 0x10000) for _ in range(64 * 64)])
    l += upload(960, 256, 64, 64, [R.randrange(0, 0x10000) for _ in range(64 * 64)])
    l += upload(0, 256, 64, 64, [R.randrange(0, 0x10000) for _ in range(64 * 64)])
    # CLUTs at the VRAM edges: 16 entries ending at x 1023 on row 511, 256 entries ending at 1023
    # on row 510; entry 0 transparent in both, one black-with-STP entry.
    c16 = texwords(16); c16[0] = 0; c16[5] = 0x8000
    l += upload(1008, 511, 16, 1, c16)
    c256 = texwords(256); c256[0] = 0; c256[7] = 0x8000
    l += upload(768, 510, 256, 1, c256)
    return l

files = {}

l = hdr("textured rectangles: 4-, 8- and 15-bit pages, CLUTs at the VRAM edges, raw and modulated")
l += fill(0, 320, 1008, 180, 0x404040) + setup_textures()
l += [e1(512, 0, depth=2)]
l += rect(0, 320, 64, 40, 0, 0, 0, 0, raw=True)
l += rect(70, 320, 64, 40, 3, 5, 0, 0, col=0x4080C0)
l += rect(140, 320, 0, 0, 7, 9, 0, 0, raw=True, size=16)
l += rect(160, 320, 0, 0, 20, 30, 0, 0, col=0xFF2010, size=8)
l += rect(170, 320, 0, 0, 21, 31, 0, 0, raw=True, size=1)
l += [e1(640, 0, depth=0)]
l += rect(200, 320, 100, 50, 10, 4, 1008, 511, raw=True)
l += rect(310, 320, 90, 50, 200, 2, 1008, 511, col=0x60A0FF)
l += rect(410, 320, 0, 0, 250, 60, 1008, 511, raw=True, size=16)
l += [e1(640, 0, depth=1)]
l += rect(0, 380, 120, 50, 5, 7, 768, 510, raw=True)
l += rect(130, 380, 120, 50, 100, 3, 768, 510, col=0xC0C0C0)
l += rect(260, 380, 0, 0, 120, 40, 768, 510, col=0x202020, size=16)
l += ["# the 8-bit page at x 960 reads columns 960..1023, then wraps to 0..63 for u >= 128"]
l += [e1(960, 256, depth=1)]
l += rect(300, 380, 200, 50, 20, 3, 768, 510, raw=True)
l += rect(510, 380, 120, 50, 100, 10, 768, 510, col=0x8040FF)
l += ["# colour mode 3 draws as 15-bit"]
l += [e1(512, 0, depth=3)]
l += rect(640, 380, 60, 50, 2, 2, 0, 0, raw=True)
l += rect(710, 380, 60, 50, 2, 2, 0, 0, col=0x30FF90)
files["tex_rects"] = l

l = hdr("textured rectangles under texture windows")
l += fill(0, 320, 1008, 180, 0x203040) + setup_textures()
wins = [(1, 1, 0, 0), (3, 2, 1, 2), (31, 31, 5, 7), (7, 0, 2, 0), (0, 15, 0, 3), (2, 6, 31, 31)]
x = 0
for i, (mx, my, ox, oy) in enumerate(wins):
    l += ["%08X" % (0xE2000000 | mx | (my << 5) | (ox << 10) | (oy << 15))]
    if i % 3 == 0:
        l += [e1(512, 0, depth=2)]; l += rect(x, 330, 100, 70, 1, 1, 0, 0, raw=True)
    elif i % 3 == 1:
        l += [e1(640, 0, depth=0)]; l += rect(x, 330, 100, 70, 9, 3, 1008, 511, col=0x9090F0)
    else:
        l += [e1(640, 0, depth=1)]; l += rect(x, 330, 100, 70, 17, 200, 768, 510, raw=True)
    x += 110
l += ["E2000000"]
files["tex_windows"] = l

l = hdr("semi-transparency modes 0-3 with STP and non-STP texels, raw and modulated")
l += fill(0, 320, 1008, 180, 0x5080B0) + fill(600, 320, 400, 80, 0xFFFFFF) + setup_textures()
x = 0
for mode in range(4):
    l += [e1(512, 0, semi=mode, depth=2)]
    l += rect(x, 330, 70, 60, 4 * mode, 3, 0, 0, raw=True, semi=True)
    l += rect(x + 75, 330, 70, 60, 4 * mode + 1, 9, 0, 0, col=0xC08040, semi=True)
    l += [e1(640, 0, semi=mode, depth=0)]
    l += rect(x, 400, 70, 60, 30, 3, 1008, 511, col=0x8080FF, semi=True)
    l += [e1(640, 0, semi=mode, depth=1)]
    l += rect(x + 75, 400, 70, 60, 50, 3, 768, 510, raw=True, semi=True)
    x += 150
l += ["# over white, then the same without the semi-transparency bit"]
for mode in range(4):
    l += [e1(512, 0, semi=mode, depth=2)]
    l += rect(600 + 100 * mode, 330, 90, 60, 10, 10, 0, 0, raw=True, semi=True)
l += [e1(512, 0, semi=1, depth=2)]
l += rect(600, 420, 120, 60, 0, 0, 0, 0, raw=True, semi=False)
files["tex_semi"] = l

l = hdr("mask bit set and check with textured rectangles")
l += fill(0, 320, 1008, 180, 0x707070) + setup_textures()
l += ["E6000001", e1(512, 0, depth=2)]
l += rect(0, 330, 120, 80, 0, 0, 0, 0, raw=True)
l += ["E6000002"]
l += rect(60, 350, 120, 80, 7, 2, 0, 0, col=0xF08080)
l += [e1(640, 0, semi=0, depth=0)]
l += rect(40, 340, 100, 60, 30, 1, 1008, 511, raw=True, semi=True)
l += ["E6000003", e1(512, 0, semi=1, depth=2)]
l += rect(200, 330, 120, 80, 9, 9, 0, 0, raw=True, semi=True)
l += rect(230, 350, 120, 80, 19, 4, 0, 0, col=0x40FF40)
l += ["E6000000", e1(512, 0, semi=2, depth=2)]
l += rect(400, 330, 120, 80, 9, 9, 0, 0, raw=True, semi=True)
l += ["E6000002"]
l += rect(420, 340, 120, 80, 2, 9, 0, 0, raw=True, semi=True)
files["tex_mask"] = l

l = hdr("textured quads that become rectangles: plain, stretched and mirrored")
l += fill(0, 320, 1008, 180, 0x102030) + setup_textures()
tp15 = tpage(512, 0, depth=2); tp4 = tpage(640, 0, depth=0); tp8 = tpage(640, 0, depth=1)
def quad_rect(x, y, w, h, ul, ur, vt, vb, cx, cy, tp, raw=True, col=0x808080):
    return tri([(x, y, ul, vt), (x + w, y, ur, vt), (x, y + h, ul, vb), (x + w, y + h, ur, vb)], cx, cy, tp, raw=raw, col=col)
l += quad_rect(0, 330, 40, 30, 2, 42, 3, 33, 0, 0, tp15)
l += ["# mirrored in x, in y, in both"]
l += quad_rect(50, 330, 40, 30, 41, 1, 3, 33, 0, 0, tp15)
l += quad_rect(100, 330, 40, 30, 1, 41, 33, 3, 0, 0, tp15)
l += quad_rect(150, 330, 40, 30, 63, 23, 40, 10, 0, 0, tp15, raw=False, col=0x90C0F0)
l += quad_rect(200, 330, 64, 32, 100, 36, 20, 52, 1008, 511, tp4)
l += quad_rect(280, 330, 64, 32, 130, 66, 20, 52, 768, 510, tp8)
l += ["# stretched"]
l += quad_rect(0, 400, 80, 60, 0, 40, 0, 30, 0, 0, tp15)
l += quad_rect(100, 400, 30, 20, 0, 60, 0, 40, 0, 0, tp15)
l += quad_rect(150, 400, 120, 60, 10, 250, 5, 60, 1008, 511, tp4)
files["tex_quad_rects"] = l

l = hdr("textured triangles and quads: flat, Gouraud, raw and semi-transparent")
l += fill(0, 320, 1008, 180, 0x303030) + setup_textures()
l += tri([(10, 330, 0, 0), (120, 340, 60, 5), (40, 420, 10, 60)], 0, 0, tp15, raw=True)
l += tri([(130, 330, 0, 0), (240, 330, 63, 0), (130, 400, 0, 40)], 0, 0, tp15, col=0x60C0A0)
l += tri([(250, 330, 0, 0), (360, 350, 250, 10), (260, 440, 30, 60)], 1008, 511, tp4, raw=True)
l += tri([(370, 330, 10, 0), (480, 330, 200, 0), (420, 430, 100, 60)], 768, 510, tp8, col=0xA0A0FF)
l += tri([(500, 330, 0, 0), (600, 330, 40, 0), (500, 400, 0, 40), (610, 420, 44, 44)], 0, 0, tp15, raw=True)
l += tri([(620, 330, 0, 0), (720, 340, 60, 0), (630, 420, 0, 60)], 0, 0, tpage(512, 0, semi=1, depth=2), raw=True, semi=True)
l += tri([(730, 330, 0, 0), (840, 340, 60, 0), (740, 420, 0, 60)], 0, 0, tp15, cols=[0xFF0000, 0x00FF00, 0x0000FF])
l += tri([(850, 330, 0, 0), (960, 340, 60, 0), (860, 420, 0, 60)], 0, 0, tp15, cols=[0x808080, 0x808080, 0x808080])
l += ["# a texture window, a shaded semi-transparent quad and long slivers"]
l += ["E2%06X" % (7 | (7 << 5) | (2 << 10) | (1 << 15))]
l += tri([(10, 430, 0, 0), (120, 440, 90, 10), (30, 495, 20, 63)], 0, 0, tp15, cols=[0xF08040, 0x40F080, 0x8040F0])
l += ["E2000000"]
l += tri([(130, 430, 5, 5), (250, 425, 60, 0), (140, 495, 0, 60), (260, 490, 50, 55)], 1008, 511,
         tpage(640, 0, semi=0, depth=0), semi=True, cols=[0xFFFFFF, 0x202020, 0x80FF80, 0xFF8080])
l += tri([(270, 430, 0, 0), (1000, 436, 255, 3), (280, 441, 2, 9)], 768, 510, tp8, col=0x9090C0)
l += tri([(300, 499, 3, 60), (310, 321, 5, 0), (316, 498, 40, 61)], 0, 0, tp15, raw=True)
files["tex_triangles"] = l

l = hdr("textured triangles mapped texel for pixel: upright, mirrored, u across 250..260")
l += fill(0, 320, 1008, 180, 0x303030) + setup_textures()
l += tri([(10, 330, 0, 0), (70, 330, 60, 0), (10, 390, 0, 60)], 0, 0, tp15, raw=True)
l += tri([(80, 390, 0, 60), (140, 390, 60, 60), (140, 330, 60, 0)], 0, 0, tp15, col=0x60C0A0)
l += ["# mirrored: u falls as x grows, v falls as y grows"]
l += tri([(150, 330, 60, 0), (210, 330, 0, 0), (150, 390, 60, 60)], 0, 0, tp15, raw=True)
l += tri([(220, 330, 0, 60), (280, 330, 60, 60), (220, 390, 0, 0)], 0, 0, tp15, raw=True)
l += tri([(290, 330, 200, 10), (350, 330, 140, 10), (350, 380, 140, 60)], 1008, 511, tp4, raw=True)
l += tri([(380, 330, 100, 0), (440, 330, 160, 0), (380, 390, 100, 60), (440, 390, 160, 60)], 768, 510, tp8, raw=True)
l += ["# semi-transparent and masked"]
l += tri([(450, 330, 0, 0), (510, 330, 60, 0), (450, 390, 0, 60)], 0, 0, tpage(512, 0, semi=0, depth=2), raw=True, semi=True)
l += tri([(520, 330, 0, 0), (580, 330, 60, 0), (520, 390, 0, 60)], 0, 0, tpage(512, 0, semi=2, depth=2), col=0xA0A0A0, semi=True)
l += ["E6000003"]
l += tri([(600, 330, 0, 0), (660, 330, 60, 0), (600, 390, 0, 60)], 0, 0, tpage(512, 0, semi=3, depth=2), raw=True, semi=True)
l += tri([(610, 340, 0, 0), (670, 340, 60, 0), (610, 400, 0, 60)], 0, 0, tpage(512, 0, semi=1, depth=2), raw=True, semi=True)
l += ["E6000000"]
files["tex_tri_exact"] = l

l = hdr("random opaque triangles: Gouraud, raw and modulated textured, shaded textured")
l += fill(0, 320, 1008, 180, 0x203040) + setup_textures()
for i in range(600):
    pts = [(R.randrange(-30, 940), R.randrange(325, 505)) for _ in range(3)]  # clear of texels and CLUTs
    kind = i % 4
    if kind == 0:
        cols = [R.randrange(0, 0x1000000) for _ in range(3)]
        op = 0x30
        l += ["%08X" % ((op << 24) | cols[0]), xy(*pts[0]), "%08X" % cols[1], xy(*pts[1]), "%08X" % cols[2], xy(*pts[2])]
    else:
        uvs = [(R.randrange(0, 64), R.randrange(0, 64)) for _ in range(3)]
        tp = [tp15, tp4, tp8][i % 3]
        cx, cy = [(0, 0), (1008, 511), (768, 510)][i % 3]
        cols = [R.randrange(0, 0x1000000) for _ in range(3)] if kind == 3 else None
        l += tri([(x, y, u, v) for (x, y), (u, v) in zip(pts, uvs)], cx, cy, tp, col=R.randrange(0, 0x1000000),
                 raw=kind == 1, cols=cols)
files["tex_random_tris"] = l

def gouraud(pts, cols):
    l = ["%08X" % ((0x30 << 24) | cols[0]), xy(*pts[0])]
    for p, c in zip(pts[1:], cols[1:]):
        l += ["%08X" % c, xy(*p)]
    return l

def flat(pts, col):
    return ["%08X" % ((0x20 << 24) | col)] + [xy(*p) for p in pts]

l = hdr("untextured triangles walked row by row: large, thin, at the VRAM edges, and enough rows in one batch to fill the row table twice")
l += fill(0, 0, 1008, 500, 0x302010)
# Shapes that stress the edge and colour steps: a half-screen triangle, slivers along x and y,
# the middle vertex left and right, flat tops and bottoms, vertices off the left and top edges
# and at the right edge, a single-row triangle, and one wider than the span table's fast widths.
shapes = [
    [(0, 0), (1000, 10), (20, 500)],
    [(0, 100), (1000, 101), (500, 103)],
    [(600, 0), (601, 500), (603, 250)],
    [(300, 20), (100, 200), (320, 420)],
    [(300, 20), (520, 200), (320, 420)],
    [(700, 30), (900, 30), (800, 200)],
    [(700, 400), (900, 400), (800, 230)],
    [(-300, -100), (200, 40), (-50, 300)],
    [(1020, 300), (1023, 480), (800, 450)],
    [(10, 450), (400, 450), (200, 451)],
    [(40, 260), (1000, 300), (41, 262)],
]
for i, pts in enumerate(shapes):
    cols = [R.randrange(0, 0x1000000) for _ in range(3)]
    l += gouraud(pts, cols) if i % 3 else flat(pts, cols[0])
for i in range(300):
    x0, y0 = R.randrange(-100, 1100), R.randrange(-60, 560)
    pts = [(x0 + R.randrange(-300, 300), y0 + R.randrange(-200, 200)) for _ in range(3)]
    cols = [R.randrange(0, 0x1000000) for _ in range(3)]
    l += gouraud(pts, cols) if i % 4 else flat(pts, cols[0])
# 300 triangles of 500 rows each, all opaque and of one state: one batch on the GL side whose
# rows overflow the table, so it is drawn in parts that must keep their order.
for i in range(300):
    x = (i * 37) % 980
    cols = [R.randrange(0, 0x1000000) for _ in range(3)]
    l += gouraud([(x, 2), (x + 40 + i % 7, 250 + i % 5), (x + 3, 502)], cols)
files["tex_untextured_rows"] = l

l = hdr("untextured rows of one colour: vertical gradients, flat-topped triangles whose top vertices share a colour, and near misses apart in one channel")
l += fill(0, 0, 1008, 500, 0x102030)

def gouraud_quad(x, y, w, h, cols):
    l = ["%08X" % ((0x38 << 24) | cols[0]), xy(x, y)]
    for p, c in zip([(x + w, y), (x, y + h), (x + w, y + h)], cols[1:]):
        l += ["%08X" % c, xy(*p)]
    return l

for i in range(40):
    x, y = R.randrange(-20, 900), R.randrange(-20, 420)
    w, h = R.randrange(1, 200), R.randrange(1, 120)
    top, bottom = R.randrange(0, 0x1000000), R.randrange(0, 0x1000000)
    # Every row of a vertical gradient has one colour from end to end; eight units more in a
    # single channel at one end of the bottom edge give most rows two colours that agree in the
    # other channels (a step of one unit would never show: the span step truncates it away).
    sh = 8 * (i % 3)
    near = (bottom & ~(0xFF << sh)) | ((((bottom >> sh) & 0xFF) + 0x40) & 0xFF) << sh
    cols = [top, top, bottom, bottom] if i % 2 else [top, top, bottom, near]
    l += gouraud_quad(x, y, w, h, cols)
for i in range(60):
    x0, y0 = R.randrange(-50, 950), R.randrange(-50, 450)
    w, h = R.randrange(2, 300), R.randrange(2, 200)
    c, d = R.randrange(0, 0x1000000), R.randrange(0, 0x1000000)
    apex = (x0 + R.randrange(-40, w + 40), y0 + h)
    # The two top vertices share a colour (one colour per row) or differ only in blue, by eight units.
    cols = [c, c, d] if i % 3 else [c, (c & 0x00FFFF) | ((((c >> 16) + 0x40) & 0xFF) << 16), d]
    l += gouraud([(x0, y0), (x0 + w, y0), apex], cols)
# Semi-transparent gradients, one layer of each mode over the opaque ones (side by side: layers
# stacked on layers round apart anyway), and gradients under the mask bit: set by the first,
# checked by the second over it.
for mode in range(4):
    l.append("%08X" % (0xE1000600 | (mode << 5)))
    for i in range(6):
        x, y, w, h = 10 + 165 * i, 10 + 120 * mode, R.randrange(8, 160), R.randrange(8, 115)
        top, bottom = R.randrange(0, 0x1000000), R.randrange(0, 0x1000000)
        q = gouraud_quad(x, y, w, h, [top, top, bottom, bottom])
        q[0] = "%08X" % (int(q[0], 16) | 0x02000000)
        l += q
l.append("E1000600")
l.append("E6000001")
l += gouraud_quad(100, 300, 300, 120, [0x4080C0, 0x4080C0, 0xC08040, 0xC08040])
l.append("E6000002")
l += gouraud_quad(200, 350, 300, 120, [0x10F010, 0x10F010, 0xF01010, 0xF01010])
l.append("E6000000")
files["tex_untextured_one_colour_rows"] = l

l = hdr("textured batches of one kind beside mixed ones: raw only, raw and "
        "modulated, dithered and not, opaque, mask set and checked, semi-transparent")
l += fill(0, 320, 1008, 180, 0x284058) + setup_textures()
l += ["E1000400"]  # no dither bit: raw and undithered modulated batches
for i in range(40):
    x, y = 10 + (i % 10) * 99, 325 + (i // 10) * 44
    pts = [(x, y, 0, 0), (x + 70, y + 4, 60, 6), (x + 8, y + 40, 6, 60)]
    tp = [tp15, tp4, tp8][i % 3]
    cx, cy = [(0, 0), (1008, 511), (768, 510)][i % 3]
    # The first twenty raw only; then raw and modulated (flat and shaded) in one batch.
    raw = i < 20 or i % 2 == 0
    cols = [R.randrange(0, 0x1000000) for _ in range(3)] if not raw and i % 4 == 1 else None
    l += tri(pts, cx, cy, tp, col=R.randrange(0, 0x1000000), raw=raw, cols=cols)
    l += rect(x + 72, y + 10, 20, 20, 3 * i % 40, 5, cx, cy, raw=raw, col=0x60A0E0)
l += ["# dithered modulated primitives next to raw ones, then undithered again"]
l += ["E1000600"]
for i in range(12):
    x, y = 20 + i * 80, 335
    l += tri([(x, y, 0, 0), (x + 60, y + 8, 60, 4), (x + 4, y + 70, 8, 60)], 0, 0, tp15,
             cols=[R.randrange(0, 0x1000000) for _ in range(3)] if i % 2 else None,
             col=R.randrange(0, 0x1000000), raw=i % 3 == 2)
l += ["E1000400"]
l += tri([(5, 430, 0, 0), (200, 440, 60, 0), (20, 495, 0, 60)], 0, 0, tp15, col=0xC08040)
l += ["# opaque drawing setting the mask bit, then opaque and semi-transparent drawing that checks it"]
l += ["E6000001"]
l += rect(220, 430, 120, 60, 4, 4, 0, 0, raw=True)
l += tri([(350, 430, 0, 0), (470, 440, 60, 0), (360, 495, 0, 60)], 0, 0, tp15, col=0x40C0FF)
l += ["E6000002"]
l += rect(260, 450, 160, 40, 9, 2, 0, 0, raw=True)
l += tri([(300, 435, 0, 0), (520, 445, 60, 4), (310, 498, 4, 60)], 1008, 511, tp4, col=0xFF8040)
l += ["E6000000"]
for mode in range(4):
    x = 540 + mode * 115
    tps = tpage(512, 0, semi=mode, depth=2)
    l += ["E1%06X" % (0x000400 | (mode << 5) | 8)]
    l += tri([(x, 430, 0, 0), (x + 100, 436, 60, 0), (x + 6, 497, 0, 60)], 0, 0, tps, raw=True, semi=True)
    l += tri([(x + 20, 440, 0, 0), (x + 110, 440, 60, 0), (x + 20, 495, 0, 60)], 0, 0, tps, col=0xA0FFA0, semi=True)
    l += rect(x + 40, 450, 50, 30, 7, 7, 0, 0, raw=mode % 2 == 0, semi=True, col=0xFFA0A0)
files["tex_mixed_batches"] = l

l = hdr("tall walked textured triangles, more rows in one batch than the renderer's row table holds")
l += fill(0, 320, 1008, 180, 0x102030) + setup_textures()
# Drawn inside the clear rows only: every triangle is 500 rows tall, most of them clipped.
l += ["E3%06X" % (320 << 10), "E4%06X" % (1007 | (505 << 10))]
for i in range(72):
    x = 8 + i * 13
    cols = [R.randrange(0, 0x1000000) for _ in range(3)] if i % 3 == 2 else None
    l += tri([(x, 0, 0, 0), (x + 40, 250 + i, 60, 30), (x + 6, 500, 10, 60)], 0, 0, tpage(512, 0), raw=i % 3 == 0,
             col=0x70A0C0, cols=cols)
l += ["E3000000", "E407FFFF"]
files["tex_tall_walked_tris"] = l

for name, lines in files.items():
    with open(os.path.join(out, name + ".gpu"), "w") as f:
        f.write("\n".join(lines) + "\n")
print("ok")
