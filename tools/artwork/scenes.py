"""Draws the launcher's artwork with ImageMagick: the maker's emblem and one abstract scene per product.

Each picture is a stack of layers on one canvas: flat shapes drawn directly, gradient shapes composited
through a drawn mask, and glows made by blurring a shape. Everything is computed here, so the output
depends on nothing but this file and the ImageMagick version.
"""

import math
import subprocess
import sys

MINT = "#a7e8ce"
MINT_LIGHT = "#d5f7e9"
MINT_DEEP = "#2f7a5e"
INK = "#0d1211"
PANEL = "#151c1a"
LINE = "#3c5549"
CORAL = "#ff9e7a"


def points(pts):
    return " ".join(f"{x:.1f},{y:.1f}" for x, y in pts)


def polygon_points(cx, cy, r, sides, rotation=-90.0):
    return [
        (cx + r * math.cos(math.radians(rotation + i * 360 / sides)),
         cy + r * math.sin(math.radians(rotation + i * 360 / sides)))
        for i in range(sides)
    ]


class Canvas:
    def __init__(self, width, height, background):
        self.size = f"{width}x{height}"
        self.width, self.height = width, height
        self.args = ["-size", self.size, *background]

    def draw(self, mvg):
        self.args += ["-draw", mvg]

    def gradient(self, fill, shape, blur=0.0):
        """Paints `shape` (MVG primitives, drawn white on black as the mask) with the image `fill`."""
        mask = ["(", "-size", self.size, "xc:black", "-draw", f"fill white stroke none {shape}"]
        if blur:
            mask += ["-blur", f"0x{blur}"]
        mask += [")"]
        self.args += ["(", "-size", self.size, *fill, *mask, "-alpha", "off",
                      "-compose", "CopyOpacity", "-composite", ")",
                      "-compose", "Over", "-composite"]

    def glow(self, mvg, sigma):
        self.args += ["(", "-size", self.size, "xc:none", "-draw", mvg, "-blur", f"0x{sigma}", ")",
                      "-compose", "Over", "-composite"]

    def write(self, target, *output_options):
        command = ["convert", *self.args, "-strip", "-define", "png:exclude-chunks=date,time",
                   *output_options, target]
        subprocess.run(command, check=True)


def linear(a, b, angle):
    return ["-define", f"gradient:angle={angle}", f"gradient:{a}-{b}"]


def radial(a, b, center, radii):
    return ["-define", f"gradient:center={center[0]},{center[1]}",
            "-define", f"gradient:radii={radii[0]},{radii[1]}", f"radial-gradient:{a}-{b}"]


def arc_band(cx, cy, r, width, start, end):
    """A stroked arc with round ends, as filled shapes (an open stroked path comes out closed here)."""
    steps = max(8, int(abs(end - start) / 3))
    angles = [math.radians(start + (end - start) * i / steps) for i in range(steps + 1)]
    outer = [(cx + (r + width / 2) * math.cos(a), cy + (r + width / 2) * math.sin(a)) for a in angles]
    inner = [(cx + (r - width / 2) * math.cos(a), cy + (r - width / 2) * math.sin(a)) for a in reversed(angles)]
    caps = [(cx + r * math.cos(a), cy + r * math.sin(a)) for a in (angles[0], angles[-1])]
    return f"polygon {points(outer + inner)} " + " ".join(
        f"circle {x:.1f},{y:.1f} {x + width / 2:.1f},{y:.1f}" for x, y in caps)


def rounded(x0, y0, x1, y1, r):
    return f"roundrectangle {x0},{y0} {x1},{y1} {r},{r}"


def emblem(target):
    size = 1254
    c = size / 2
    e = Canvas(size, size, ["xc:none"])
    outer = polygon_points(c, c, 520, 6)
    inner = polygon_points(c, c, 452, 6)
    # Rounded hexagons: a polygon with a thick round-joined stroke of its own colour.
    e.glow(f"fill '{MINT}70' stroke '{MINT}70' stroke-width 70 stroke-linejoin round "
           f"polygon {points(outer)}", 26)
    e.gradient(linear(MINT_LIGHT, MINT_DEEP, 135),
               f"stroke white stroke-width 70 stroke-linejoin round polygon {points(outer)}")
    e.gradient(radial("#1f3029", "#0b100e", (c * 1.15, c * 0.7), (620, 620)),
               f"stroke white stroke-width 44 stroke-linejoin round polygon {points(inner)}")
    # Facet light on the upper half of the face.
    top = [inner[5], inner[0], inner[1], (c, c)]
    e.draw(f"fill '#ffffff0c' stroke none polygon {points(top)}")
    e.draw(f"fill none stroke '{MINT}55' stroke-width 5 circle {c},{c} {c + 372},{c}")
    e.draw(f"fill none stroke '{MINT}40' stroke-width 4 stroke-dasharray 26,22 "
           f"circle {c},{c} {c + 410},{c}")
    # The K: one upright and two arms that meet at a notch, drawn as one mask.
    k = " ".join([
        rounded(420, 352, 520, 902, 18),
        f"polygon {points([(520, 590), (765, 352), (885, 352), (520, 706)])}",
        f"polygon {points([(610, 619), (701, 531), (885, 902), (765, 902)])}",
    ])
    e.glow(f"fill '{MINT}90' stroke none {k}", 22)
    e.gradient(linear("#ffffff", MINT, 160), k)
    e.write(f"PNG32:{target}")


def meter_heights(count, seed):
    return [0.25 + 0.7 * abs(math.sin(i * 0.73 + seed) * math.cos(i * 0.21 + seed * 2)) for i in range(count)]


def tavisk(target):
    w, h = 1684, 1041
    t = Canvas(w, h, radial("#24382f", INK, (1250, 210), (1500, 1100)))
    # A floor grid running to a vanishing point behind the window.
    vx, vy = 842, 420
    lines = []
    for i in range(-14, 15):
        lines.append(f"line {vx},{vy} {vx + i * 150},{h}")
    for j in range(1, 9):
        y = vy + (h - vy) * (j / 8) ** 1.8
        lines.append(f"line 0,{y:.1f} {w},{y:.1f}")
    t.draw(f"stroke '{MINT}22' stroke-width 2 fill none " + " ".join(lines))
    t.glow(f"fill '{MINT}30' stroke none ellipse 1300,160 420,220 0,360", 90)
    # The studio window.
    t.glow(f"fill '#000000b0' stroke none {rounded(130, 140, 1574, 960, 28)}", 30)
    t.draw(f"fill '{PANEL}' stroke '{LINE}' stroke-width 3 {rounded(120, 110, 1564, 930, 26)}")
    t.draw(f"fill '#1b2421' stroke none {rounded(122, 112, 1562, 170, 24)} rectangle 122,150 1562,170")
    for i, colour in enumerate([CORAL, "#e8d38a", MINT]):
        t.draw(f"fill '{colour}' stroke none circle {168 + i * 34},141 {168 + i * 34 + 9},141")
    # Program preview: a layered landscape under a low sun.
    t.gradient(linear("#3c6b5a", "#121d1a", 180), rounded(160, 200, 1120, 720, 16))
    t.glow(f"fill '{MINT_LIGHT}a0' stroke none circle 820,430 820,520", 40)
    t.draw(f"fill '{MINT_LIGHT}' stroke none circle 820,430 820,500")
    ridges = [
        ("#2c5446", [(160, 560), (330, 420), (460, 500), (640, 360), (820, 520), (980, 410), (1120, 500), (1120, 720), (160, 720)]),
        ("#1f3d33", [(160, 640), (300, 560), (520, 610), (700, 520), (900, 620), (1120, 560), (1120, 720), (160, 720)]),
        ("#142a23", [(160, 690), (420, 650), (640, 690), (860, 660), (1120, 700), (1120, 720), (160, 720)]),
    ]
    for colour, ridge in ridges:
        t.draw(f"fill '{colour}' stroke none polygon {points(ridge)}")
    t.draw(f"fill none stroke '{MINT}' stroke-width 3 {rounded(160, 200, 1120, 720, 16)}")
    # On-air mark and safe-area corners.
    t.glow(f"fill '{CORAL}' stroke none circle 205,245 205,259", 10)
    t.draw(f"fill '{CORAL}' stroke none circle 205,245 205,257 fill '#ffffffd0' {rounded(230, 236, 300, 254, 9)}")
    corners = []
    for (x, y, dx, dy) in [(200, 290, 1, 1), (1080, 290, -1, 1), (200, 680, 1, -1), (1080, 680, -1, -1)]:
        corners.append(f"line {x},{y + dy * 40} {x},{y} line {x},{y} {x + dx * 40},{y}")
    t.draw(f"fill none stroke '#ffffff70' stroke-width 4 stroke-linecap square " + " ".join(corners))
    # Scene list on the right, the second scene is live.
    for i in range(4):
        y = 200 + i * 132
        live = i == 1
        t.draw(f"fill '{'#21302b' if live else '#1a2320'}' stroke '{MINT if live else LINE}' "
               f"stroke-width {4 if live else 2} {rounded(1160, y, 1524, y + 112, 14)}")
        t.gradient(linear(["#4d8c76", "#6fb89c", "#3d6f8c", "#8c7a4d"][i], "#15201c", 200),
                   rounded(1176, y + 16, 1296, y + 96, 10))
        t.draw(f"fill '#e6efe9' stroke none {rounded(1316, y + 28, 1316 + 150 - i * 18, y + 44, 8)}")
        t.draw(f"fill '#8fa39a' stroke none {rounded(1316, y + 62, 1316 + 110 + i * 12, y + 74, 6)}")
    # Audio meters and a timeline under the preview.
    bars = []
    for i, level in enumerate(meter_heights(46, 0.4)):
        x = 160 + i * 21
        top = 890 - level * 120
        bars.append(rounded(x, round(top), x + 12, 890, 5))
    t.gradient(linear(MINT_LIGHT, MINT_DEEP, 180), " ".join(bars))
    t.draw(f"fill '#26312d' stroke none {rounded(1160, 760, 1524, 776, 8)}")
    t.draw(f"fill '{MINT}' stroke none {rounded(1160, 760, 1400, 776, 8)} circle 1400,768 1400,784")
    for i in range(3):
        y = 810 + i * 34
        t.draw(f"fill '#1e2824' stroke '{LINE}' stroke-width 2 {rounded(1160, y, 1524, y + 22, 11)}")
        t.draw(f"fill '{[MINT, '#e8d38a', CORAL][i]}' stroke none {rounded(1166, y + 6, 1166 + 240 - i * 70, y + 16, 5)}")
    t.write(f"PNG32:{target}")


def quib(target):
    w, h = 1560, 878
    q = Canvas(w, h, linear("#17261f", INK, 160))
    q.glow(f"fill '{MINT}38' stroke none ellipse 300,120 380,220 0,360", 110)
    q.glow(f"fill '#7ab8e838' stroke none ellipse 1320,760 360,200 0,360", 110)
    # Chat column.
    q.draw(f"fill '{PANEL}' stroke '{LINE}' stroke-width 3 {rounded(70, 70, 620, 808, 24)}")
    y = 110
    for i, (bot, width) in enumerate([(False, 330), (True, 400), (False, 260), (True, 360), (False, 300), (True, 420)]):
        height = 84 if i % 3 else 70
        if bot:
            x1 = 590
            x0 = x1 - width
            q.gradient(linear("#b9efd9", "#6fc2a2", 135), rounded(x0, y, x1, y + height, 18))
            ink = "#17352a"
        else:
            q.draw(f"fill '#4f6a8f' stroke none circle 120,{y + 24} 120,{y + 46}")
            x0 = 160
            x1 = x0 + width
            q.draw(f"fill '#232e2b' stroke none {rounded(x0, y, x1, y + height, 18)}")
            ink = "#a9b8b1"
        q.draw(f"fill '{ink}' stroke none {rounded(x0 + 20, y + 20, x1 - 60, y + 32, 6)}")
        if height > 70:
            q.draw(f"fill '{ink}' stroke none {rounded(x0 + 20, y + 48, x0 + 20 + (width - 40) // 2, y + 60, 6)}")
        y += height + 24
    q.draw(f"fill '#1e2825' stroke '{LINE}' stroke-width 2 {rounded(96, 744, 594, 788, 22)}")
    q.draw(f"fill '{MINT}' stroke none circle 568,766 568,780")
    # Command list.
    q.draw(f"fill '{PANEL}' stroke '{LINE}' stroke-width 3 {rounded(660, 70, 1040, 808, 24)}")
    for i in range(8):
        y = 110 + i * 84
        active = i in (0, 3, 4, 6)
        q.draw(f"fill '#1c2522' stroke none {rounded(690, y, 1010, y + 62, 14)}")
        q.draw(f"fill '{MINT if active else '#3a4743'}' stroke none {rounded(706, y + 17, 742, y + 45, 8)}")
        q.draw(f"fill '#dfe8e3' stroke none {rounded(760, y + 16, 860 + (i * 37) % 80, y + 28, 6)}")
        q.draw(f"fill '#7f918a' stroke none {rounded(760, y + 38, 900 + (i * 53) % 60, y + 48, 5)}")
        knob = 980 if active else 958
        q.draw(f"fill '{'#2f6f57' if active else '#2c3532'}' stroke none {rounded(946, y + 20, 992, y + 42, 11)}")
        q.draw(f"fill '{MINT_LIGHT if active else '#7f918a'}' stroke none circle {knob},{y + 31} {knob + 9},{y + 31}")
    # Overlay preview: the stream frame with an alert card and a goal ring.
    q.gradient(linear("#263d4a", "#111a18", 150), rounded(1080, 70, 1490, 808, 24))
    q.draw(f"fill none stroke '{LINE}' stroke-width 3 {rounded(1080, 70, 1490, 808, 24)}")
    q.draw(f"fill none stroke '#ffffff30' stroke-width 3 stroke-dasharray 14,12 {rounded(1110, 100, 1460, 778, 16)}")
    q.glow(f"fill '{MINT}90' stroke none {rounded(1130, 140, 1440, 260, 20)}", 24)
    q.gradient(linear(MINT_LIGHT, "#7cd3b1", 90), rounded(1130, 140, 1440, 260, 20))
    q.draw(f"fill '#17352a' stroke none circle 1190,200 1190,236 "
           f"fill '{MINT_LIGHT}' polygon {points(polygon_points(1190, 200, 22, 5))}")
    q.draw(f"fill '#17352a' stroke none {rounded(1250, 172, 1410, 190, 9)} {rounded(1250, 208, 1360, 224, 8)}")
    q.draw(f"fill none stroke '#2c3a36' stroke-width 26 circle 1285,480 1285,590")
    q.draw(f"fill '{MINT}' stroke none {arc_band(1285, 480, 110, 26, -90, 150)}")
    q.draw(f"fill '#dfe8e3' stroke none {rounded(1235, 468, 1335, 492, 12)}")
    for i in range(5):
        x = 1140 + i * 62
        q.draw(f"fill '{'#4a6f8f' if i % 2 else '#3f6b5a'}' stroke none {rounded(x, 680, x + 48, 740, 10)}")
    q.write(f"PNG32:{target}")


def ossriventa(target):
    w, h = 960, 540
    o = Canvas(w, h, ["xc:#111715"])
    o.draw("fill '#16201c' stroke none " + " ".join(
        f"circle {x},{y} {x + 2},{y}" for x in range(20, w, 40) for y in range(20, h, 40)))
    # One design exported in three shapes: square, portrait and landscape.
    frames = [(60, 110, 380, 430), (420, 70, 620, 426), (660, 150, 900, 285)]
    for x0, y0, x1, y1 in frames:
        o.draw(f"fill '#000000' stroke none {rounded(x0 + 8, y0 + 12, x1 + 8, y1 + 12, 14)}")
        o.draw(f"fill '#1d2b26' stroke '#5a7d6e' stroke-width 3 {rounded(x0, y0, x1, y1, 14)}")

    def design(x0, y0, x1, y1):
        cw, ch = x1 - x0, y1 - y0
        cx, cy = x0 + cw * 0.55, y0 + ch * 0.45
        r = min(cw, ch) * 0.28
        o.draw(f"fill '#f0a35e' stroke none circle {cx:.0f},{cy:.0f} {cx + r:.0f},{cy:.0f}")
        tri = [(x0 + cw * 0.12, y1 - ch * 0.12), (x0 + cw * 0.42, y0 + ch * 0.28), (x0 + cw * 0.7, y1 - ch * 0.12)]
        o.draw(f"fill '{MINT}' stroke none polygon {points(tri)}")
        o.draw(f"fill '#6c5ce7' stroke none {rounded(x0 + cw * 0.62, y1 - ch * 0.3, x1 - cw * 0.08, y1 - ch * 0.12, 6)}")
        stripes = " ".join(
            f"line {x0 + cw * 0.1:.0f},{y0 + ch * (0.12 + k * 0.06):.0f} {x0 + cw * 0.36:.0f},{y0 + ch * (0.12 + k * 0.06):.0f}"
            for k in range(3))
        o.draw(f"fill none stroke '#f2f5f2' stroke-width 5 stroke-linecap round {stripes}")

    for x0, y0, x1, y1 in frames:
        design(x0 + 16, y0 + 16, x1 - 16, y1 - 16)
    # Export arrows and the channel badges below each format.
    o.draw(f"fill none stroke '{MINT}' stroke-width 4 stroke-linecap round "
           "line 384,470 414,470 line 624,470 654,470 line 646,462 654,470 line 646,478 654,470 line 406,462 414,470 line 406,478 414,470")
    for i, (x0, _, x1, _) in enumerate(frames):
        cx = (x0 + x1) // 2
        o.draw(f"fill '{['#e86a8f', '#6c5ce7', '#f0a35e'][i]}' stroke none circle {cx - 46},470 {cx - 30},470")
        o.draw(f"fill '#dfe8e3' stroke none {rounded(cx - 20, 462, cx + 50, 478, 8)}")
    o.draw(f"fill '#5a7d6e' stroke none {rounded(660, 320, 900, 332, 6)} {rounded(660, 348, 820, 360, 6)}")
    o.draw(f"fill '{MINT}' stroke none {rounded(660, 384, 780, 420, 10)}")
    o.write(f"PNG8:{target}", "-dither", "None", "-colors", "16",
            "-define", "png:color-type=3", "-define", "png:bit-depth=4")


def icon_image(source, size, target):
    subprocess.run(["convert", source, "-filter", "Lanczos", "-resize", f"{size}x{size}", "-strip",
                    "-define", "png:exclude-chunks=date,time", f"PNG32:{target}"], check=True)


if __name__ == "__main__":
    what, *rest = sys.argv[1:]
    if what == "icon":
        icon_image(rest[0], int(rest[1]), rest[2])
    else:
        {"emblem": emblem, "tavisk": tavisk, "quib": quib, "ossriventa": ossriventa}[what](rest[0])
