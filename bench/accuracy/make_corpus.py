#!/usr/bin/python3
"""Accuracy corpus: drawings with ruled title blocks, made by other producers than ours.

    /usr/bin/python3 bench/accuracy/make_corpus.py OUT_DIR [--seed N] [--scale K]

Writes into OUT_DIR:
  vector/    PDFs from reportlab and cairo whose text was turned into outlines by Ghostscript
  scan_pdf/  image-only PDFs: pages rendered by poppler at 150-300 dpi, blurred, noisy,
             skewed up to 1 degree, JPEG-compressed, some upside down, some with a red seal
  image/     the same kind of scans as PNG, JPG and TIFF files
  screen/    UI-like text drawn at 96 dpi (PNG)
  scan2/     a second series from its own random stream: A4/A3 pages in both orientations
             scanned at 150/200/300 dpi, wrapped by img2pdf or kept as JPG/PNG, with bold
             and light faces, new kinds of cell text and red stamps of several inks
  truth.json per file: its regions as fractions of the page as stored (x, y, x2, y2),
             the exact text a person reads in each, and the groups it belongs to.

Everything random comes from one seeded generator and no date is written, so the same
seed gives the same files. Needs Debian's python3-reportlab, python3-cairo, python3-pil, python3-numpy,
ghostscript, poppler-utils, img2pdf and the fonts-noto-cjk, fonts-wqy-*, fonts-arphic-*,
fonts-dejavu packages.
"""
import argparse
import json
import math
import hashlib
import os
import random
import re
import subprocess
import sys
import tempfile
import time

import cairo
import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont
from reportlab.lib.utils import ImageReader
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas as rl_canvas

PAGE = (842.0, 595.0)  # A4 landscape, points
# Written into PDF headers instead of the clock, so that a seed gives identical files.
FIXED_DATE = time.gmtime(1704067200)

# (font file, index in the collection, family name for cairo)
CJK_FONTS = {
    "noto-sans": ("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2, "Noto Sans CJK SC"),
    "noto-serif": ("/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc", 2, "Noto Serif CJK SC"),
    "wqy-zenhei": ("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", 0, "WenQuanYi Zen Hei"),
    "wqy-microhei": ("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0, "WenQuanYi Micro Hei"),
    "ukai": ("/usr/share/fonts/truetype/arphic/ukai.ttc", 0, "AR PL UKai CN"),
    "uming": ("/usr/share/fonts/truetype/arphic/uming.ttc", 0, "AR PL UMing CN"),
}
LATIN_FONTS = {
    "dejavu-sans": ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, "DejaVu Sans"),
    "dejavu-serif": ("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", 0, "DejaVu Serif"),
    "dejavu-mono": ("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 0, "DejaVu Sans Mono"),
    "dejavu-condensed": ("/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf", 0, "DejaVu Sans Condensed"),
}
# reportlab reads TrueType outlines only: Noto CJK (CFF) is drawn through cairo.
RL_CJK = ["wqy-zenhei", "wqy-microhei", "ukai", "uming"]
CAIRO_CJK = ["noto-sans", "noto-serif", "wqy-zenhei", "uming", "ukai"]

PREFIXES = ["GS", "ZS", "JS", "JG", "DS", "SS", "NT", "KT", "WS", "QS", "DQ", "JZ", "GP", "RD", "M", "E"]
TITLES = [
    "设备基础详图", "消防喷洒平面图", "墙身大样图", "应急救援预案", "屋面排水详图", "楼梯配筋图",
    "基础平面布置图", "电气系统图", "暖通风管平面图", "总平面图", "门窗表及门窗详图", "地下室顶板配筋图",
    "室外管网综合图", "卫生间大样图", "设计说明（一）", "结构总说明（二）", "变配电室平面布置图",
    "桩位平面图", "幕墙节点详图", "给水、排水系统图", "防雷接地平面图", "屋顶层平面图", "剖面图",
    "外墙装饰节点图", "空调水系统原理图", "弱电干线平面图",
]
MIXED = [
    "B1层平面图", "3#楼立面图", "A区：消防平面图", "DN150管道详图", "2F梁配筋图", "KL-3配筋详图",
    "1-1剖面图", "5#楼2~18层平面图", "C轴立面图", "图号：JS-12a", "LT-1楼梯详图", "第2版",
    "M1门详图", "10kV系统图", "YJ-2节点详图", "±0.000标高平面图",
]
TWO_LINE = [
    ("一层给排水", "平面图"), ("地下室顶板", "配筋图"), ("消防喷洒", "平面图"), ("某住宅小区3#楼", "墙身大样图"),
    ("设备基础", "详图（一）"), ("空调风管", "平面布置图"), ("GS-102-A", "设备基础详图"), ("室外综合管网", "平面图"),
    ("屋面防水", "节点详图"), ("二层照明", "平面图"),
]
PROJECTS = ["滨江花园二期住宅楼", "城东污水处理厂改造工程", "第三人民医院门诊楼", "科技园研发中心", "临港物流仓储中心"]
PEOPLE = ["张伟", "王芳", "李强", "刘洋", "陈静", "杨帆", "赵磊", "周敏"]
SCALES = ["1:100", "1:50", "1:200", "1:20", "1:500", "1:25"]
SEAL_CENTRE = ["审图专用章", "出图章", "出图专用章"]
SEAL_RING = ["建筑设计研究院有限公司", "市政工程设计院", "施工图审查中心"]
LABELS = {"number": "图号", "title": "图名", "title2": "图名", "mixed": "内容", "scale": "比例", "date": "日期",
          "project": "工程名称", "person": "设计"}


def drawing_number(rng):
    p = rng.choice(PREFIXES)
    form = rng.randrange(7)
    if form == 0:
        return "%s-%d-%s" % (p, rng.randint(100, 399), rng.choice("ABCD"))
    if form == 1:
        return "%s-%02d-%02d" % (p, rng.randint(1, 20), rng.randint(1, 40))
    if form == 2:
        a = rng.randint(1, 9)
        b = rng.randint(1, 6)
        return "%d.%d-%d.%d" % (a, b, a, b + 1)
    if form == 3:
        return "%s-%d%s" % (p, rng.randint(1, 30), rng.choice("abc"))
    if form == 4:
        return "%s-%d.%d-%02d" % (p, rng.randint(1, 5), rng.randint(1, 9), rng.randint(1, 30))
    if form == 5:
        return "%s%d-%03d" % (p, rng.randint(1, 4), rng.randint(1, 120))
    return "%s-%03d" % (p, rng.randint(1, 250))


def field_text(kind, rng):
    """The text of a value cell; two-line texts are joined by a line feed."""
    if kind == "number":
        return drawing_number(rng)
    if kind == "title":
        return rng.choice(TITLES)
    if kind == "title2":
        return "\n".join(rng.choice(TWO_LINE))
    if kind == "mixed":
        return rng.choice(MIXED)
    if kind == "scale":
        return rng.choice(SCALES)
    if kind == "date":
        return "%d.%02d" % (rng.randint(2019, 2026), rng.randint(1, 12))
    if kind == "project":
        return rng.choice(PROJECTS)
    return rng.choice(PEOPLE)


# Title-block layouts: column widths and row heights (points) and cells
# (row, column, row span, column span, "label:TEXT" or a value kind). Values that
# users name files by are read as regions.
LAYOUTS = [
    ([45, 125, 40, 100], [20, 22, 22, 18], [
        (0, 0, 1, 1, "label:工程名称"), (0, 1, 1, 3, "project"),
        (1, 0, 2, 1, "label:图名"), (1, 1, 2, 1, "title2"), (1, 2, 1, 1, "label:图号"), (1, 3, 1, 1, "number"),
        (2, 2, 1, 1, "label:比例"), (2, 3, 1, 1, "scale"),
        (3, 0, 1, 1, "label:设计"), (3, 1, 1, 1, "person"), (3, 2, 1, 1, "label:日期"), (3, 3, 1, 1, "date"),
    ]),
    ([30, 55, 30, 55, 34, 110], [17, 17, 24], [
        (0, 0, 1, 1, "label:设计"), (0, 1, 1, 1, "person"), (0, 2, 1, 1, "label:校对"), (0, 3, 1, 1, "person"),
        (0, 4, 1, 1, "label:图号"), (0, 5, 1, 1, "number"),
        (1, 0, 1, 1, "label:审核"), (1, 1, 1, 1, "person"), (1, 2, 1, 1, "label:审定"), (1, 3, 1, 1, "person"),
        (1, 4, 1, 1, "label:内容"), (1, 5, 1, 1, "mixed"),
        (2, 0, 1, 2, "label:图纸名称"), (2, 2, 1, 4, "title"),
    ]),
    ([52, 118], [18, 18, 38, 19, 17, 17], [
        (0, 0, 1, 1, "label:建设单位"), (0, 1, 1, 1, "person"),
        (1, 0, 1, 1, "label:子项名称"), (1, 1, 1, 1, "mixed"),
        (2, 0, 1, 1, "label:图名"), (2, 1, 1, 1, "title2"),
        (3, 0, 1, 1, "label:图号"), (3, 1, 1, 1, "number"),
        (4, 0, 1, 1, "label:比例"), (4, 1, 1, 1, "scale"),
        (5, 0, 1, 1, "label:日期"), (5, 1, 1, 1, "date"),
    ]),
    ([105, 95, 70], [11, 21, 11, 21], [
        (0, 0, 1, 1, "label:图名"), (0, 1, 1, 1, "label:图号"), (0, 2, 1, 1, "label:比例"),
        (1, 0, 1, 1, "title"), (1, 1, 1, 1, "number"), (1, 2, 1, 1, "scale"),
        (2, 0, 1, 2, "label:项目名称"), (2, 2, 1, 1, "label:日期"),
        (3, 0, 1, 2, "mixed"), (3, 2, 1, 1, "date"),
    ]),
]
READ_KINDS = {"number", "title", "title2", "mixed"}
OCCASIONAL_KINDS = ("scale", "date")  # read on some sheets only; a tuple: set order changes per run


class Fonts:
    """Font files by key, measured with FreeType so that regions hug the ink."""

    def __init__(self):
        self.cache = {}

    def table(self, key):
        return CJK_FONTS[key] if key in CJK_FONTS else LATIN_FONTS[key]

    def ink_box(self, key, text, size):
        """Ink box of one line relative to its left baseline point, in points (y down)."""
        if key not in self.cache:
            path, index, _ = self.table(key)
            self.cache[key] = ImageFont.truetype(path, 200, index=index)
        l, t, r, b = self.cache[key].getbbox(text, anchor="ls")
        k = size / 200.0
        return l * k, t * k, r * k, b * k

    def advance(self, key, text, size):
        if key not in self.cache:
            self.ink_box(key, "A", size)
        return self.cache[key].getlength(text) * size / 200.0


def is_latin(text):
    return all(ord(c) < 0x250 for c in text)


def plan_sheet(rng, fonts, producer, with_regions=True):
    """Geometry of one sheet: every text run in page points and the regions a user draws."""
    cols, rows, cells = rng.choice(LAYOUTS)
    scale = rng.uniform(0.95, 1.3)
    cols = [c * scale for c in cols]
    rows = [r * scale for r in rows]
    width, height = sum(cols), sum(rows)
    margin = 20.0
    x0 = PAGE[0] - margin - width - rng.uniform(0, 6)
    y0 = PAGE[1] - margin - height - rng.uniform(0, 6)
    cjk = rng.choice(RL_CJK if producer == "reportlab" else CAIRO_CJK)
    latin = rng.choice(list(LATIN_FONTS))
    thick = rng.uniform(1.0, 2.2)
    thin = rng.uniform(0.25, 0.8)
    centred = rng.random() < 0.6
    pad_close = rng.random() < 0.35  # text set close to the rules
    xs = [x0 + sum(cols[:i]) for i in range(len(cols) + 1)]
    ys = [y0 + sum(rows[:i]) for i in range(len(rows) + 1)]
    runs = []  # (font key, size, x, baseline y, text)
    regions = []
    read_optional = {k for k in OCCASIONAL_KINDS if rng.random() < 0.3}
    for (r, c, rs, cs, kind) in cells:
        cx1, cx2 = xs[c], xs[c + cs]
        cy1, cy2 = ys[r], ys[r + rs]
        label = kind.startswith("label:")
        text = kind[6:] if label else field_text(kind, rng)
        lines = text.split("\n")
        key = latin if (is_latin(text) and rng.random() < 0.7) else cjk
        pad = rng.uniform(1.2, 2.5) if pad_close else rng.uniform(3.0, 6.0)
        room_w = cx2 - cx1 - 2 * pad
        room_h = cy2 - cy1 - 2 * max(1.0, pad * 0.4)
        size = rng.uniform(6.5, 8.0) if label else rng.uniform(8.5, 12.5)
        widest = max(fonts.advance(key, ln, 1.0) for ln in lines)
        leading = 1.22
        size = min(size, room_w / widest, room_h / (len(lines) * leading - 0.2))
        boxes = []
        block_h = size * (len(lines) * leading - leading + 1.0)
        top = (cy1 + cy2) / 2 - block_h / 2
        for i, ln in enumerate(lines):
            w = fonts.advance(key, ln, size)
            x = (cx1 + cx2) / 2 - w / 2 if (centred or label) else cx1 + pad
            base = top + size * 0.86 + i * size * leading
            runs.append((key, size, x, base, ln))
            l, t, rr, b = fonts.ink_box(key, ln, size)
            boxes.append((x + l, base + t, x + rr, base + b))
        if label or not with_regions:
            continue
        if kind not in READ_KINDS and kind not in read_optional:
            continue
        ix1 = min(b[0] for b in boxes)
        iy1 = min(b[1] for b in boxes)
        ix2 = max(b[2] for b in boxes)
        iy2 = max(b[3] for b in boxes)
        # A user's rectangle: a little white around the ink, inside the rules,
        # now and then dragged onto a rule.
        inner = (cx1 + 0.8, cy1 + 0.8, cx2 - 0.8, cy2 - 0.8)
        box = [ix1 - rng.uniform(1.0, 5.0), iy1 - rng.uniform(1.0, 4.0),
               ix2 + rng.uniform(1.0, 5.0), iy2 + rng.uniform(1.0, 4.0)]
        box = [max(box[0], inner[0]), max(box[1], inner[1]), min(box[2], inner[2]), min(box[3], inner[3])]
        touching = rng.random() < 0.2
        if touching:
            side = rng.randrange(4)
            box[side] = (cx1, cy1, cx2, cy2)[side]
        regions.append({"name": LABELS[kind], "box": box, "text": text, "font": key,
                        "size": round(size, 2), "touches_rule": touching,
                        "cell": (cx1, cy1, cx2, cy2)})
    return {"frame": (margin, margin, PAGE[0] - margin, PAGE[1] - margin), "xs": xs, "ys": ys,
            "cells": cells, "thick": thick, "thin": thin, "runs": runs, "regions": regions,
            "block": (x0, y0, x0 + width, y0 + height), "cjk": cjk,
            "notes": rng.sample(["技术要求：", "1. 未注明尺寸均以毫米计。", "2. 混凝土强度等级C30。",
                                 "3. 钢筋保护层厚度25mm。", "4. 施工前应核对现场尺寸。"], 3),
            "shapes": [(rng.uniform(120, 560), rng.uniform(120, 380), rng.uniform(30, 110)) for _ in range(3)]}


def cell_rects(plan):
    xs, ys = plan["xs"], plan["ys"]
    for (r, c, rs, cs, _) in plan["cells"]:
        yield xs[c], ys[r], xs[c + cs], ys[r + rs]


def draw_reportlab(path, plan):
    h = PAGE[1]
    c = rl_canvas.Canvas(path, pagesize=PAGE, invariant=1)
    c.setStrokeColorRGB(0, 0, 0)
    c.setLineWidth(0.8)
    f = plan["frame"]
    c.rect(f[0], h - f[3], f[2] - f[0], f[3] - f[1])
    for (x, y, r) in plan["shapes"]:
        c.circle(x, h - y, r)
        c.line(x - r - 20, h - y, x + r + 20, h - y)
    c.setFont(FONT_NAMES[plan["cjk"]], 9)
    for i, note in enumerate(plan["notes"]):
        c.drawString(40, h - 430 - 13 * i, note)
    c.setLineWidth(plan["thin"])
    for (x1, y1, x2, y2) in cell_rects(plan):
        c.rect(x1, h - y2, x2 - x1, y2 - y1)
    b = plan["block"]
    c.setLineWidth(plan["thick"])
    c.rect(b[0], h - b[3], b[2] - b[0], b[3] - b[1])
    for (key, size, x, base, text) in plan["runs"]:
        c.setFont(FONT_NAMES[key], size)
        c.drawString(x, h - base, text)
    c.showPage()
    c.save()


def draw_cairo(path, plan):
    surface = cairo.PDFSurface(path, PAGE[0], PAGE[1])
    ctx = cairo.Context(surface)
    ctx.set_source_rgb(0, 0, 0)
    ctx.set_line_width(0.8)
    f = plan["frame"]
    ctx.rectangle(f[0], f[1], f[2] - f[0], f[3] - f[1])
    ctx.stroke()
    for (x, y, r) in plan["shapes"]:
        ctx.arc(x, y, r, 0, 2 * math.pi)
        ctx.stroke()
        ctx.move_to(x - r - 20, y)
        ctx.line_to(x + r + 20, y)
        ctx.stroke()
    ctx.select_font_face(CJK_FONTS[plan["cjk"]][2])
    ctx.set_font_size(9)
    for i, note in enumerate(plan["notes"]):
        ctx.move_to(40, 430 + 13 * i)
        ctx.show_text(note)
    ctx.set_line_width(plan["thin"])
    for (x1, y1, x2, y2) in cell_rects(plan):
        ctx.rectangle(x1, y1, x2 - x1, y2 - y1)
        ctx.stroke()
    b = plan["block"]
    ctx.set_line_width(plan["thick"])
    ctx.rectangle(b[0], b[1], b[2] - b[0], b[3] - b[1])
    ctx.stroke()
    for (key, size, x, base, text) in plan["runs"]:
        family = (CJK_FONTS.get(key) or LATIN_FONTS[key])[2]
        ctx.select_font_face(family)
        ctx.set_font_size(size)
        ctx.move_to(x, base)
        ctx.show_text(text)
    surface.finish()


FONT_NAMES = {}


def register_reportlab_fonts():
    for key in RL_CJK + list(LATIN_FONTS):
        path, index, _ = CJK_FONTS.get(key) or LATIN_FONTS[key]
        name = "rl-" + key
        pdfmetrics.registerFont(TTFont(name, path, subfontIndex=index))
        FONT_NAMES[key] = name


def run(cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def draw_seal(dpi, rng):
    """A round red stamp (ring, company name along the top arc, star, stamp name) as ink coverage 0..1."""
    radius_pt = rng.uniform(26, 34)
    k = dpi / 72.0
    r = radius_pt * k
    side = int(2 * r + 8)
    layer = Image.new("L", (side, side), 0)
    d = ImageDraw.Draw(layer)
    c = side / 2
    ring = max(2, int(rng.uniform(1.6, 2.6) * k))
    d.ellipse((c - r, c - r, c + r, c + r), outline=255, width=ring)
    font_path, index, _ = CJK_FONTS[rng.choice(["noto-sans", "wqy-zenhei", "noto-serif"])]
    name = rng.choice(SEAL_RING)
    arc_font = ImageFont.truetype(font_path, max(8, int(r * 0.26)), index=index)
    span = math.radians(230)
    for i, ch in enumerate(name):
        a = -math.pi / 2 - span / 2 + span * (i + 0.5) / len(name)
        rr = r - ring - r * 0.18
        glyph = Image.new("L", (int(r * 0.4), int(r * 0.4)), 0)
        ImageDraw.Draw(glyph).text((glyph.width / 2, glyph.height / 2), ch, font=arc_font, fill=255, anchor="mm")
        glyph = glyph.rotate(-math.degrees(a) - 90, resample=Image.BICUBIC)
        gx = int(c + rr * math.cos(a) - glyph.width / 2)
        gy = int(c + rr * math.sin(a) - glyph.height / 2)
        layer.paste(255, (gx, gy), glyph)
    star = [(c + r * 0.22 * math.cos(-math.pi / 2 + i * math.pi / 5) * (1 if i % 2 == 0 else 0.4),
             c + r * 0.22 * math.sin(-math.pi / 2 + i * math.pi / 5) * (1 if i % 2 == 0 else 0.4)) for i in range(10)]
    d.polygon(star, fill=255)
    centre_font = ImageFont.truetype(font_path, max(8, int(r * 0.24)), index=index)
    d.text((c, c + r * 0.45), rng.choice(SEAL_CENTRE), font=centre_font, fill=255, anchor="mm")
    layer = layer.rotate(rng.uniform(-25, 25), resample=Image.BICUBIC)
    return layer, radius_pt


def stamp(page, plan, dpi, rng):
    """Presses a red seal across the title block's value cells; returns (centre, radius) in points."""
    cells = [r["cell"] for r in plan["regions"]]
    cx1, cy1, cx2, cy2 = rng.choice(cells)
    centre = (rng.uniform(cx1, cx2), rng.uniform(cy1, cy2))
    layer, radius = draw_seal(dpi, rng)
    k = dpi / 72.0
    ox = int(centre[0] * k - layer.width / 2)
    oy = int(centre[1] * k - layer.height / 2)
    full = Image.new("L", page.size, 0)
    full.paste(layer, (ox, oy))
    cover = np.asarray(full, np.float32) / 255.0 * rng.uniform(0.75, 0.95)
    ink = np.array([rng.uniform(200, 235), rng.uniform(20, 60), rng.uniform(25, 60)], np.float32) / 255.0
    arr = np.asarray(page.convert("RGB"), np.float32)
    arr *= (1.0 - cover[..., None]) + cover[..., None] * ink[None, None, :]
    return Image.fromarray(arr.clip(0, 255).astype(np.uint8)), (centre, radius + 1.5)


def touches(box, seal):
    (cx, cy), r = seal
    nx = min(max(cx, box[0]), box[2])
    ny = min(max(cy, box[1]), box[3])
    return (nx - cx) ** 2 + (ny - cy) ** 2 < r * r


def scan(pdf, dpi, rng, nrng, tmp, seal_plan=None):
    """The page printed and scanned: grey or colour pixels, blur, paper tone, noise, specks."""
    stem = os.path.join(tmp, "page")
    run(["pdftoppm", "-r", str(dpi), "-singlefile", pdf, stem])
    page = Image.open(stem + ".ppm").convert("RGB")
    seal = None
    if seal_plan is not None:
        page, seal = stamp(page, seal_plan, dpi, rng)
    page = page.filter(ImageFilter.GaussianBlur(rng.uniform(0.3, 0.9)))
    colour = seal is not None
    arr = np.asarray(page if colour else page.convert("L"), np.float32)
    paper = rng.uniform(232, 250)
    ink = rng.uniform(10, 45)
    arr = ink + arr * (paper - ink) / 255.0
    arr += nrng.normal(0, rng.uniform(3, 10), arr.shape).astype(np.float32)
    specks = nrng.random(arr.shape[:2]) < rng.uniform(0.0002, 0.001)
    arr[specks] = rng.uniform(40, 110)
    return Image.fromarray(arr.clip(0, 255).astype(np.uint8)), seal


def skew_points(box, angle, w, h):
    """Axis-aligned hull of a box after a counter-clockwise turn by `angle` degrees about the centre."""
    a = math.radians(angle)
    cx, cy = w / 2, h / 2
    pts = []
    for (x, y) in ((box[0], box[1]), (box[2], box[1]), (box[0], box[3]), (box[2], box[3])):
        dx, dy = x - cx, y - cy
        pts.append((cx + dx * math.cos(a) + dy * math.sin(a), cy - dx * math.sin(a) + dy * math.cos(a)))
    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    return [min(xs), min(ys), max(xs), max(ys)]


def finish_regions(plan, angle, upside_down, seal, extra_tags):
    out = []
    for reg in plan["regions"]:
        box = skew_points(reg["box"], angle, PAGE[0], PAGE[1]) if angle else list(reg["box"])
        if upside_down:
            box = [PAGE[0] - box[2], PAGE[1] - box[3], PAGE[0] - box[0], PAGE[1] - box[1]]
        tags = list(extra_tags)
        if seal is not None and touches(reg["box"], seal):
            tags.append("red-seal")
        if upside_down:
            tags.append("upside-down")
        if "\n" in reg["text"]:
            tags.append("two-line")
        if reg["touches_rule"]:
            tags.append("touches-rule")
        out.append({"name": reg["name"], "x": round(box[0] / PAGE[0], 6), "y": round(box[1] / PAGE[1], 6),
                    "x2": round(box[2] / PAGE[0], 6), "y2": round(box[3] / PAGE[1], 6),
                    "text": reg["text"], "tags": tags, "font": reg["font"], "size_pt": reg["size"]})
    return out


def make_scanned(out_dir, rel, kind, index, rng, tmp):
    producer = "reportlab" if index % 2 == 0 else "cairo"
    plan = plan_sheet(rng, FONTS, producer)
    pdf = os.path.join(tmp, "sheet.pdf")
    (draw_reportlab if producer == "reportlab" else draw_cairo)(pdf, plan)
    dpi = rng.choice([150, 200, 240, 300])
    with_seal = rng.random() < 0.4
    upside_down = rng.random() < 0.18
    nrng = np.random.default_rng(rng.randrange(1 << 30))
    img, seal = scan(pdf, dpi, rng, nrng, tmp, plan if with_seal else None)
    angle = rng.uniform(-1.0, 1.0)
    fill = (245, 245, 245) if img.mode == "RGB" else 245
    img = img.rotate(angle, resample=Image.BICUBIC, fillcolor=fill)
    if upside_down:
        img = img.rotate(180)
    quality = rng.randint(45, 85)
    meta = {"producer": producer, "dpi": dpi, "skew_deg": round(angle, 3), "upside_down": upside_down,
            "seal": with_seal, "cjk_font": plan["cjk"]}
    path = os.path.join(out_dir, rel)
    if kind == "scanned-pdf":
        if rng.random() < 0.5:
            img.save(path, "PDF", resolution=dpi, quality=quality, creationDate=FIXED_DATE, modDate=FIXED_DATE)
            meta["pdf_writer"] = "pil"
        else:
            jpg = os.path.join(tmp, "scan.jpg")
            img.save(jpg, "JPEG", quality=quality)
            c = rl_canvas.Canvas(path, pagesize=PAGE, invariant=1)
            c.drawImage(ImageReader(jpg), 0, 0, PAGE[0], PAGE[1])
            c.showPage()
            c.save()
            meta["pdf_writer"] = "reportlab"
        meta["jpeg_quality"] = quality
    else:
        ext = os.path.splitext(rel)[1]
        if ext == ".jpg":
            img.save(path, "JPEG", quality=quality, dpi=(dpi, dpi))
            meta["jpeg_quality"] = quality
        elif ext == ".tif":
            if img.mode == "L" and rng.random() < 0.5:
                img.point(lambda v: 255 if v > 150 else 0).convert("1").save(path, "TIFF", compression="group4",
                                                                             dpi=(dpi, dpi))
                meta["tiff"] = "bilevel-g4"
            else:
                img.save(path, "TIFF", compression="tiff_lzw", dpi=(dpi, dpi))
                meta["tiff"] = "lzw"
        else:
            # JPEG artefacts first: the file went through a copier before it became a PNG.
            jpg = os.path.join(tmp, "scan.jpg")
            img.save(jpg, "JPEG", quality=quality)
            Image.open(jpg).save(path, "PNG")
            meta["jpeg_quality"] = quality
    tags = [kind]
    return {"file": rel, "kind": kind, **meta, "regions": finish_regions(plan, angle, upside_down, seal, tags)}


def make_vector(out_dir, rel, index, rng, tmp):
    producer = "reportlab" if index % 2 == 0 else "cairo"
    plan = plan_sheet(rng, FONTS, producer)
    pdf = os.path.join(tmp, "sheet.pdf")
    (draw_reportlab if producer == "reportlab" else draw_cairo)(pdf, plan)
    run(["gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-dNoOutputFonts", "-dOmitInfoDate", "-dOmitID",
         "-dOmitXMP", "-sDEVICE=pdfwrite",
         "-o", os.path.join(out_dir, rel), pdf])
    return {"file": rel, "kind": "vector-pdf", "producer": producer + "+ghostscript-outlines",
            "cjk_font": plan["cjk"], "regions": finish_regions(plan, 0, False, None, ["vector-pdf"])}


def make_screen(out_dir, rel, rng):
    """A property panel as on a 96 dpi monitor: small anti-aliased text, grid lines, grey header."""
    w, h = rng.randint(560, 760), rng.randint(300, 420)
    bg = rng.choice([(255, 255, 255), (246, 246, 246), (240, 240, 240)])
    img = Image.new("RGB", (w, h), bg)
    d = ImageDraw.Draw(img)
    d.rectangle((0, 0, w, 24), fill=(225, 228, 232))
    cjk_key = rng.choice(["noto-sans", "wqy-microhei", "wqy-zenhei"])
    path, index, _ = CJK_FONTS[cjk_key]
    px = rng.choice([12, 13, 14])
    font = ImageFont.truetype(path, px, index=index)
    latin_key = rng.choice(["dejavu-sans", "dejavu-condensed"])
    lpath, _, _ = LATIN_FONTS[latin_key]
    lfont = ImageFont.truetype(lpath, px - 1)
    d.text((8, 5), rng.choice(["图纸属性", "文件信息", "标题栏内容"]), font=font, fill=(30, 30, 30))
    label_w = rng.randint(80, 110)
    row_h = px + rng.randint(9, 14)
    y = 36
    regions = []
    kinds = ["number", "title", "mixed", "title", "number", "scale", "date", "project"]
    rng.shuffle(kinds)
    ink = rng.choice([(0, 0, 0), (33, 33, 33), (51, 51, 60)])
    for kind in kinds[:rng.randint(5, 7)]:
        if y + row_h > h - 8:
            break
        text = field_text(kind, rng)
        d.line((8, y + row_h, w - 8, y + row_h), fill=(200, 200, 200))
        d.line((8 + label_w, y, 8 + label_w, y + row_h), fill=(200, 200, 200))
        d.text((14, y + row_h / 2), LABELS[kind], font=font, fill=(90, 90, 90), anchor="lm")
        f = lfont if is_latin(text) else font
        tx = 8 + label_w + 8
        d.text((tx, y + row_h / 2), text, font=f, fill=ink, anchor="lm")
        l, t, r, b = d.textbbox((tx, y + row_h / 2), text, font=f, anchor="lm")
        box = [l - rng.randint(2, 6), max(y + 1, t - rng.randint(2, 5)), r + rng.randint(2, 8),
               min(y + row_h - 1, b + rng.randint(2, 5))]
        regions.append({"name": LABELS[kind], "x": round(box[0] / w, 6), "y": round(box[1] / h, 6),
                        "x2": round(box[2] / w, 6), "y2": round(box[3] / h, 6), "text": text,
                        "tags": ["screen"], "font": cjk_key if f is font else latin_key, "size_px": px})
        y += row_h
    img.save(os.path.join(out_dir, rel), "PNG")
    return {"file": rel, "kind": "screen", "dpi": 96, "regions": regions}


# ---------------------------------------------------------------- second series: scan2/
# Drawn after the first series from a random stream of its own, so the first series'
# files stay byte for byte what they were. What it adds: A4/A3 pages in both
# orientations scanned at 150/200/300 dpi and wrapped by img2pdf as a scanner does
# (the JPEG at its own dpi, page = paper), bold and light faces, upper-case and
# Chinese-prefixed drawing codes, floor-numeral titles, full-width punctuation between
# ideographs and ASCII punctuation in Latin text, title/code two-line cells, and red
# stamps of several inks pressed over the codes.

PAPER = {"A4": (595.276, 841.89), "A3": (841.89, 1190.551)}
NOTO = "/usr/share/fonts/opentype/noto/"
DEJAVU = "/usr/share/fonts/truetype/dejavu/"
# key: (font file, index in the collection, cairo family, bold for cairo, weight tag)
FACES_V2 = {
    "noto-sans": (NOTO + "NotoSansCJK-Regular.ttc", 2, "Noto Sans CJK SC", False, None),
    "noto-serif": (NOTO + "NotoSerifCJK-Regular.ttc", 2, "Noto Serif CJK SC", False, None),
    "noto-sans-bold": (NOTO + "NotoSansCJK-Bold.ttc", 2, "Noto Sans CJK SC", True, "bold"),
    "noto-serif-bold": (NOTO + "NotoSerifCJK-Bold.ttc", 2, "Noto Serif CJK SC", True, "bold"),
    "wqy-zenhei": CJK_FONTS["wqy-zenhei"] + (False, None),
    "uming": CJK_FONTS["uming"] + (False, "light"),
    "dejavu-sans": LATIN_FONTS["dejavu-sans"] + (False, None),
    "dejavu-serif": LATIN_FONTS["dejavu-serif"] + (False, None),
    "dejavu-sans-bold": (DEJAVU + "DejaVuSans-Bold.ttf", 0, "DejaVu Sans", True, "bold"),
    "dejavu-serif-bold": (DEJAVU + "DejaVuSerif-Bold.ttf", 0, "DejaVu Serif", True, "bold"),
    "dejavu-light": (DEJAVU + "DejaVuSans-ExtraLight.ttf", 0, "DejaVu Sans Light", False, "light"),
}
# Value faces by weight and producer: (CJK faces, Latin faces). reportlab embeds TrueType only.
WEIGHTS_V2 = {
    ("regular", "cairo"): (["noto-sans", "noto-serif", "wqy-zenhei"], ["dejavu-sans", "dejavu-serif"]),
    ("regular", "reportlab"): (["wqy-zenhei"], ["dejavu-sans", "dejavu-serif"]),
    ("bold", "cairo"): (["noto-sans-bold", "noto-serif-bold"], ["dejavu-sans-bold", "dejavu-serif-bold"]),
    ("bold", "reportlab"): (["wqy-zenhei"], ["dejavu-sans-bold", "dejavu-serif-bold"]),
    ("light", "cairo"): (["uming"], ["dejavu-light"]),
    ("light", "reportlab"): (["uming"], ["dejavu-light"]),
}
LATIN_DISCIPLINES = ["PS", "ME", "ST", "EL", "AR", "HV", "FP", "GA", "WD", "PL", "SD", "EQ"]
CJK_DISCIPLINES = ["电施", "总施", "建施", "结施", "水施", "暖施", "景施", "幕施", "给施", "动施"]
FLOORS = ["一层", "二层", "三层", "四层", "六层", "十层", "十二层", "二十一层", "地下一层", "地下二层", "二至三层",
          "三~十一层", "一、二层", "屋顶层"]
FLOOR_SUBJECTS = ["平面图", "给排水平面图", "照明平面图", "梁配筋图", "板配筋图", "通风平面图", "消防平面图",
                  "插座平面图", "吊顶平面图", "墙柱定位图"]
PLAIN_TITLES = ["楼梯详图", "总平面图", "墙身大样图", "设备基础详图", "屋面排水详图", "电梯井道详图", "坡道大样图",
                "室外管网综合图", "人防设备平面图", "节点详图"]
FULLWIDTH_TITLES = ["楼梯详图（续）", "设计说明（一）", "设计说明（三）", "门窗表（续二）", "总平面图（修改）",
                    "卫生间大样图（二）", "材料做法表（续）", "图纸目录（一）"]
FULLWIDTH_REMARKS = ["说明：详见结施-01", "注：尺寸以毫米计", "说明：标高以米计", "注：未注明墙厚均为200",
                     "说明：本图须与建施-03配合使用", "材料：C30混凝土", "注：做法详见（续）页", "备注：按原设计施工"]
ISSUES = ["IFC", "IFT", "For Review", "As Built", "Tender"]


def code_v2(rng, latin_only=False):
    """An upper-case drawing code and its tags: PS9-35, ME2230, 电施-38, A-101, AR2-305B, 建施-2-07."""
    form = rng.randrange(4 if latin_only else 6)
    if form == 0:
        return "%s%d-%02d" % (rng.choice(LATIN_DISCIPLINES), rng.randint(1, 9), rng.randint(1, 60)), ["upper-code"]
    if form == 1:
        return "%s%04d" % (rng.choice(LATIN_DISCIPLINES), rng.randint(1000, 9999)), ["upper-code"]
    if form == 2:
        return "%s-%d%02d" % (rng.choice("ASMEPC"), rng.randint(1, 9), rng.randint(0, 40)), ["upper-code"]
    if form == 3:
        return "%s%d-%03d%s" % (rng.choice(LATIN_DISCIPLINES), rng.randint(1, 5), rng.randint(1, 450),
                                rng.choice("ABCDEF")), ["upper-code"]
    if form == 4:
        return "%s-%02d" % (rng.choice(CJK_DISCIPLINES), rng.randint(1, 80)), ["cjk-code"]
    return "%s-%d-%02d" % (rng.choice(CJK_DISCIPLINES), rng.randint(1, 6), rng.randint(1, 40)), ["cjk-code"]


def title_v2(rng):
    r = rng.random()
    if r < 0.5:
        return rng.choice(FLOORS) + rng.choice(FLOOR_SUBJECTS), ["cjk-numeral"]
    if r < 0.75:
        return rng.choice(FULLWIDTH_TITLES), ["fullwidth"]
    return rng.choice(PLAIN_TITLES), []


def latin_note(rng):
    form = rng.randrange(7)
    if form == 0:
        return "DWG No. %s" % code_v2(rng, latin_only=True)[0]
    if form == 1:
        return "Sheet %d/%d" % (rng.randint(1, 9), rng.randint(10, 40))
    if form == 2:
        return "Scale 1:%d (A%d)" % (rng.choice([50, 100, 200, 500]), rng.randint(1, 3))
    if form == 3:
        return "Issue: %s" % rng.choice(ISSUES)
    if form == 4:
        return "Rev. %s (%d-%02d)" % (rng.choice("ABCDE"), rng.randint(2019, 2026), rng.randint(1, 12))
    if form == 5:
        return "Ref: %s; %s" % (code_v2(rng, latin_only=True)[0], code_v2(rng, latin_only=True)[0])
    return "Detail %s-%s, Typ." % ((rng.choice("ABCDE"),) * 2)


def field_v2(kind, rng):
    """The text of a value cell (lines joined by a line feed) and its content tags."""
    if kind == "code":
        return code_v2(rng)
    if kind == "title":
        return title_v2(rng)
    if kind == "title_code":
        title, tags = title_v2(rng) if rng.random() < 0.6 else (rng.choice(PLAIN_TITLES), [])
        code, ctags = code_v2(rng)
        return title + "\n" + code, ["two-line-v2"] + tags + ctags
    if kind == "remark":
        if rng.random() < 0.5:
            return rng.choice(FULLWIDTH_REMARKS), ["fullwidth"]
        return latin_note(rng), ["ascii-punct"]
    if kind == "rev":
        form = rng.randrange(3)
        text = ("Rev. %s" % rng.choice("ABCDEF") if form == 0 else
                "Ver. %d.%d" % (rng.randint(1, 4), rng.randint(0, 9)) if form == 1 else
                "%s/%d" % (rng.choice("ABC"), rng.randint(0, 5)))
        return text, ["ascii-punct"]
    return field_text(kind, rng), []


LAYOUTS_V2 = [
    ([40, 120, 34, 92], [20, 32, 22, 18], [
        (0, 0, 1, 1, "label:工程名称"), (0, 1, 1, 3, "project"),
        (1, 0, 1, 1, "label:图名"), (1, 1, 1, 1, "title_code"), (1, 2, 1, 1, "label:图号"), (1, 3, 1, 1, "code"),
        (2, 0, 1, 1, "label:说明"), (2, 1, 1, 3, "remark"),
        (3, 0, 1, 1, "label:设计"), (3, 1, 1, 1, "person"), (3, 2, 1, 1, "label:版本"), (3, 3, 1, 1, "rev"),
    ]),
    ([34, 128, 34, 84, 30, 56], [26, 20], [
        (0, 0, 1, 1, "label:图名"), (0, 1, 1, 1, "title"), (0, 2, 1, 1, "label:图号"), (0, 3, 1, 1, "code"),
        (0, 4, 1, 1, "label:版次"), (0, 5, 1, 1, "rev"),
        (1, 0, 1, 1, "label:备注"), (1, 1, 1, 3, "remark"), (1, 4, 1, 1, "label:比例"), (1, 5, 1, 1, "scale"),
    ]),
    ([48, 132], [18, 36, 22, 20, 18, 18], [
        (0, 0, 1, 1, "label:工程名称"), (0, 1, 1, 1, "project"),
        (1, 0, 1, 1, "label:图纸名称"), (1, 1, 1, 1, "title_code"),
        (2, 0, 1, 1, "label:图纸编号"), (2, 1, 1, 1, "code"),
        (3, 0, 1, 1, "label:附注"), (3, 1, 1, 1, "remark"),
        (4, 0, 1, 1, "label:比例"), (4, 1, 1, 1, "scale"),
        (5, 0, 1, 1, "label:日期"), (5, 1, 1, 1, "date"),
    ]),
    ([104, 90, 58], [12, 24, 12, 22], [
        (0, 0, 1, 1, "label:图名"), (0, 1, 1, 1, "label:图号"), (0, 2, 1, 1, "label:版本"),
        (1, 0, 1, 1, "title"), (1, 1, 1, 1, "code"), (1, 2, 1, 1, "rev"),
        (2, 0, 1, 2, "label:说明"), (2, 2, 1, 1, "label:日期"),
        (3, 0, 1, 2, "remark"), (3, 2, 1, 1, "date"),
    ]),
]
READ_KINDS_V2 = {"code", "title", "title_code", "remark", "rev"}
LABELS_V2 = {"code": "图号", "title": "图名", "title_code": "图名", "remark": "说明", "rev": "版本"}


class FontsV2(Fonts):
    def table(self, key):
        return FACES_V2[key][:3]


def plan_sheet_v2(rng, fonts, producer, paper, landscape, weight):
    """Geometry of one sheet of the second series, in points on its own paper."""
    pw, ph = PAPER[paper]
    if landscape:
        pw, ph = ph, pw
    cols, rows, cells = rng.choice(LAYOUTS_V2)
    scale = rng.uniform(1.0, 1.3) * (1.2 if paper == "A3" else 1.0)
    cols = [c * scale for c in cols]
    rows = [r * scale for r in rows]
    width, height = sum(cols), sum(rows)
    margin = 20.0 if paper == "A4" else 28.0
    x0 = pw - margin - width - rng.uniform(0, 6)
    y0 = ph - margin - height - rng.uniform(0, 6)
    cjk_faces, latin_faces = WEIGHTS_V2[(weight, producer)]
    cjk, latin = rng.choice(cjk_faces), rng.choice(latin_faces)
    label_face = "noto-sans" if producer == "cairo" else "wqy-zenhei"
    centred = rng.random() < 0.6
    xs = [x0 + sum(cols[:i]) for i in range(len(cols) + 1)]
    ys = [y0 + sum(rows[:i]) for i in range(len(rows) + 1)]
    runs, regions = [], []
    for (r, c, rs, cs, kind) in cells:
        cx1, cx2 = xs[c], xs[c + cs]
        cy1, cy2 = ys[r], ys[r + rs]
        label = kind.startswith("label:")
        text, tags = (kind[6:], []) if label else field_v2(kind, rng)
        lines = text.split("\n")
        # One face per line: a code line under a Chinese title may be set in the Latin face.
        keys = [label_face if label else (latin if is_latin(ln) and rng.random() < 0.75 else cjk) for ln in lines]
        pad = rng.uniform(2.0, 5.0)
        room_w = cx2 - cx1 - 2 * pad
        room_h = cy2 - cy1 - 2 * max(1.0, pad * 0.4)
        size = rng.uniform(6.5, 8.0) if label else rng.uniform(8.5, 13.0) * (1.1 if paper == "A3" else 1.0)
        widest = max(fonts.advance(k, ln, 1.0) for k, ln in zip(keys, lines))
        leading = 1.25
        size = min(size, room_w / widest, room_h / (len(lines) * leading - 0.2))
        block_h = size * (len(lines) * leading - leading + 1.0)
        top = (cy1 + cy2) / 2 - block_h / 2
        boxes = []
        for i, (k, ln) in enumerate(zip(keys, lines)):
            w = fonts.advance(k, ln, size)
            x = (cx1 + cx2) / 2 - w / 2 if (centred or label) else cx1 + pad
            base = top + size * 0.86 + i * size * leading
            runs.append((k, size, x, base, ln))
            l, t, rr, b = fonts.ink_box(k, ln, size)
            boxes.append((x + l, base + t, x + rr, base + b))
        if label or kind not in READ_KINDS_V2:
            continue
        ix1, iy1 = min(b[0] for b in boxes), min(b[1] for b in boxes)
        ix2, iy2 = max(b[2] for b in boxes), max(b[3] for b in boxes)
        inner = (cx1 + 0.8, cy1 + 0.8, cx2 - 0.8, cy2 - 0.8)
        box = [max(ix1 - rng.uniform(1.5, 5.0), inner[0]), max(iy1 - rng.uniform(1.0, 4.0), inner[1]),
               min(ix2 + rng.uniform(1.5, 5.0), inner[2]), min(iy2 + rng.uniform(1.0, 4.0), inner[3])]
        for k in set(keys):
            if FACES_V2[k][4] and FACES_V2[k][4] not in tags:
                tags.append(FACES_V2[k][4])
        regions.append({"name": LABELS_V2[kind], "kind": kind, "box": box, "ink": (ix1, iy1, ix2, iy2),
                        "text": text, "font": "+".join(dict.fromkeys(keys)), "size": round(size, 2), "tags": tags})
    return {"page": (pw, ph), "frame": (margin, margin, pw - margin, ph - margin), "xs": xs, "ys": ys,
            "cells": cells, "thick": rng.uniform(1.0, 2.4), "thin": rng.uniform(0.25, 0.8), "runs": runs,
            "regions": regions, "block": (x0, y0, x0 + width, y0 + height), "label_face": label_face,
            "notes": rng.sample(["技术要求：", "1. 未注明尺寸均以毫米计。", "2. 混凝土强度等级C30。",
                                 "3. 钢筋保护层厚度25mm。", "4. 施工前应核对现场尺寸。", "5. 图中标高以米计。"], 4),
            "grid": rng.randint(4, 8),
            "shapes": [(rng.uniform(100, pw - 300), rng.uniform(100, ph - 250), rng.uniform(25, 100))
                       for _ in range(4)]}


def draw_cairo_v2(path, plan):
    pw, ph = plan["page"]
    surface = cairo.PDFSurface(path, pw, ph)
    ctx = cairo.Context(surface)
    ctx.set_source_rgb(0, 0, 0)
    ctx.set_line_width(0.8)
    f = plan["frame"]
    ctx.rectangle(f[0], f[1], f[2] - f[0], f[3] - f[1])
    ctx.stroke()
    ctx.set_line_width(0.3)
    for i in range(1, plan["grid"]):  # axis lines of the drawing
        x = f[0] + (f[2] - f[0]) * i / plan["grid"]
        ctx.move_to(x, f[1] + 30)
        ctx.line_to(x, plan["block"][1] - 40)
        ctx.stroke()
    ctx.set_line_width(0.8)
    for (x, y, r) in plan["shapes"]:
        ctx.rectangle(x - r, y - r * 0.6, 2 * r, 1.2 * r)
        ctx.stroke()
    ctx.select_font_face(FACES_V2[plan["label_face"]][2])
    ctx.set_font_size(9)
    for i, note in enumerate(plan["notes"]):
        ctx.move_to(f[0] + 20, plan["block"][1] + 12 * i)
        ctx.show_text(note)
    ctx.set_line_width(plan["thin"])
    for (x1, y1, x2, y2) in cell_rects(plan):
        ctx.rectangle(x1, y1, x2 - x1, y2 - y1)
        ctx.stroke()
    b = plan["block"]
    ctx.set_line_width(plan["thick"])
    ctx.rectangle(b[0], b[1], b[2] - b[0], b[3] - b[1])
    ctx.stroke()
    for (key, size, x, base, text) in plan["runs"]:
        _, _, family, bold, _ = FACES_V2[key]
        ctx.select_font_face(family, cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
        ctx.set_font_size(size)
        ctx.move_to(x, base)
        ctx.show_text(text)
    surface.finish()


FONT_NAMES_V2 = {}


def draw_reportlab_v2(path, plan):
    if not FONT_NAMES_V2:
        for key, (file, index, _, _, _) in FACES_V2.items():
            if file.endswith(".ttf") or not file.startswith(NOTO):
                pdfmetrics.registerFont(TTFont("rl2-" + key, file, subfontIndex=index))
                FONT_NAMES_V2[key] = "rl2-" + key
    pw, ph = plan["page"]
    c = rl_canvas.Canvas(path, pagesize=(pw, ph), invariant=1)
    c.setLineWidth(0.8)
    f = plan["frame"]
    c.rect(f[0], ph - f[3], f[2] - f[0], f[3] - f[1])
    c.setLineWidth(0.3)
    for i in range(1, plan["grid"]):
        x = f[0] + (f[2] - f[0]) * i / plan["grid"]
        c.line(x, ph - f[1] - 30, x, ph - plan["block"][1] + 40)
    c.setLineWidth(0.8)
    for (x, y, r) in plan["shapes"]:
        c.rect(x - r, ph - y - r * 0.6, 2 * r, 1.2 * r)
    c.setFont(FONT_NAMES_V2[plan["label_face"]], 9)
    for i, note in enumerate(plan["notes"]):
        c.drawString(f[0] + 20, ph - plan["block"][1] - 12 * i, note)
    c.setLineWidth(plan["thin"])
    for (x1, y1, x2, y2) in cell_rects(plan):
        c.rect(x1, ph - y2, x2 - x1, y2 - y1)
    b = plan["block"]
    c.setLineWidth(plan["thick"])
    c.rect(b[0], ph - b[3], b[2] - b[0], b[3] - b[1])
    for (key, size, x, base, text) in plan["runs"]:
        c.setFont(FONT_NAMES_V2[key], size)
        c.drawString(x, ph - base, text)
    c.showPage()
    c.save()


# Stamp inks (RGB): pure red, crimson, orange-red, pinkish red, dark red.
SEAL_INKS = {"red": (255, 0, 0), "crimson": (220, 20, 60), "orange-red": (255, 69, 0), "pink": (235, 90, 135),
             "dark-red": (139, 0, 0)}
STAMP_LINES = [("出图专用章", "注册号：A%04d"), ("施工图审查合格", "审查编号%05d"), ("注册建筑师", "证书号%06d"),
               ("图纸专用章", "有效期至%d年")]


def seal_layer_v2(dpi, rng, shape):
    """Ink coverage (0..255) of a round stamp (ring, text along the arc, star, name) or a
    rectangular one (one or two borders, two lines of text), turned a little."""
    k = dpi / 72.0
    face = rng.choice(["noto-sans", "noto-sans-bold", "noto-serif", "wqy-zenhei"])
    font_path, index = FACES_V2[face][:2]
    line = max(1, int(round(rng.uniform(0.7, 3.0) * k)))
    if shape == "ring":
        r = rng.uniform(20, 32) * k
        side = int(2 * r + 8)
        layer = Image.new("L", (side, side), 0)
        d = ImageDraw.Draw(layer)
        c = side / 2
        d.ellipse((c - r, c - r, c + r, c + r), outline=255, width=line)
        name = rng.choice(SEAL_RING)
        arc_font = ImageFont.truetype(font_path, max(8, int(r * 0.26)), index=index)
        span = math.radians(rng.uniform(200, 260))
        for i, ch in enumerate(name):
            a = -math.pi / 2 - span / 2 + span * (i + 0.5) / len(name)
            rr = r - line - r * 0.17
            glyph = Image.new("L", (int(r * 0.4), int(r * 0.4)), 0)
            ImageDraw.Draw(glyph).text((glyph.width / 2, glyph.height / 2), ch, font=arc_font, fill=255, anchor="mm")
            glyph = glyph.rotate(-math.degrees(a) - 90, resample=Image.BICUBIC)
            layer.paste(255, (int(c + rr * math.cos(a) - glyph.width / 2), int(c + rr * math.sin(a) - glyph.height / 2)),
                        glyph)
        star = [(c + r * 0.22 * math.cos(-math.pi / 2 + i * math.pi / 5) * (1 if i % 2 == 0 else 0.4),
                 c + r * 0.22 * math.sin(-math.pi / 2 + i * math.pi / 5) * (1 if i % 2 == 0 else 0.4))
                for i in range(10)]
        d.polygon(star, fill=255)
        d.text((c, c + r * 0.45), rng.choice(SEAL_CENTRE), fill=255, anchor="mm",
               font=ImageFont.truetype(font_path, max(8, int(r * 0.22)), index=index))
    else:
        w, h = rng.uniform(62, 92) * k, rng.uniform(24, 34) * k
        layer = Image.new("L", (int(w + 8), int(h + 8)), 0)
        d = ImageDraw.Draw(layer)
        d.rectangle((4, 4, 4 + w, 4 + h), outline=255, width=line)
        if rng.random() < 0.5:
            gap = line + max(2, int(1.2 * k))
            d.rectangle((4 + gap, 4 + gap, 4 + w - gap, 4 + h - gap), outline=255, width=max(1, line // 2))
        top, bottom = rng.choice(STAMP_LINES)
        bottom = bottom % rng.randint(2026, 2030) if "年" in bottom else bottom % rng.randint(1, 99999)
        font = ImageFont.truetype(font_path, max(8, int(h * 0.3)), index=index)
        d.text((4 + w / 2, 4 + h * 0.33), top, font=font, fill=255, anchor="mm")
        d.text((4 + w / 2, 4 + h * 0.7), bottom, fill=255, anchor="mm",
               font=ImageFont.truetype(font_path, max(7, int(h * 0.24)), index=index))
    return layer.rotate(rng.uniform(-20, 20), resample=Image.BICUBIC, expand=True)


def stamp_v2(page, plan, dpi, rng, nrng):
    """Presses a stamp over a drawing code; returns the page, the stamp's ink box in points and its look."""
    targets = [r for r in plan["regions"] if r["kind"] in ("code", "title_code")] or plan["regions"]
    ink = rng.choice(targets)["ink"]
    shape = rng.choice(["ring", "rect"])
    layer = seal_layer_v2(dpi, rng, shape)
    k = dpi / 72.0
    cx = (ink[0] + ink[2]) / 2 + rng.uniform(-0.3, 0.3) * (ink[2] - ink[0])
    cy = (ink[1] + ink[3]) / 2 + rng.uniform(-0.5, 0.5) * (ink[3] - ink[1])
    ox, oy = int(cx * k - layer.width / 2), int(cy * k - layer.height / 2)
    full = Image.new("L", page.size, 0)
    full.paste(layer, (ox, oy))
    opacity = rng.uniform(0.45, 0.95)
    cover = np.asarray(full, np.float32) / 255.0 * opacity
    # Uneven pressure: a coarse random field thins the ink here and there.
    field = nrng.random((max(2, page.size[1] // 40), max(2, page.size[0] // 40))).astype(np.float32)
    field = np.asarray(Image.fromarray((field * 255).astype(np.uint8)).resize(page.size, Image.BILINEAR), np.float32)
    cover *= 0.55 + 0.45 * field / 255.0
    name = rng.choice(list(SEAL_INKS))
    colour = np.array([min(255, max(0, v + rng.uniform(-12, 12))) for v in SEAL_INKS[name]], np.float32) / 255.0
    arr = np.asarray(page.convert("RGB"), np.float32)
    arr *= (1.0 - cover[..., None]) + cover[..., None] * colour[None, None, :]
    bbox = full.getbbox() or (0, 0, 0, 0)
    box_pt = tuple(v / k for v in bbox)
    look = {"shape": shape, "ink": name, "opacity": round(opacity, 2)}
    return Image.fromarray(arr.clip(0, 255).astype(np.uint8)), box_pt, look


def scan_v2(pdf, dpi, rng, nrng, tmp, plan, with_seal, colour, thin):
    """Rendered by pdftoppm, stamped, then 'scanned back': blur, paper tone, noise, specks.
    Thin strokes: the page is rendered finer (at most 450 dpi, which keeps A3 affordable),
    its ink eroded by a pixel and scaled down, as a faint print with thin strokes looks."""
    stem = os.path.join(tmp, "page2")
    run(["pdftoppm", "-r", str(min(dpi * 2, 450) if thin else dpi), "-singlefile", pdf, stem])
    page = Image.open(stem + ".ppm").convert("RGB")
    if thin:
        size = (int(round(plan["page"][0] * dpi / 72)), int(round(plan["page"][1] * dpi / 72)))
        page = page.filter(ImageFilter.MaxFilter(3)).resize(size, Image.LANCZOS)
    seal_box, look = None, None
    if with_seal:
        page, seal_box, look = stamp_v2(page, plan, dpi, rng, nrng)
    page = page.filter(ImageFilter.GaussianBlur(rng.uniform(0.3, 1.0)))
    arr = np.asarray(page if colour else page.convert("L"), np.float32)
    ink = rng.uniform(40, 80) if thin else rng.uniform(8, 45)
    if colour:
        paper = np.array([rng.uniform(236, 252), rng.uniform(232, 248), rng.uniform(218, 242)], np.float32)
    else:
        paper = np.float32(rng.uniform(228, 250))
    arr = ink + arr * (paper - ink) / 255.0
    arr += nrng.standard_normal(arr.shape, dtype=np.float32) * np.float32(rng.uniform(2, 9))
    specks = nrng.random(arr.shape[:2], dtype=np.float32) < rng.uniform(0.0001, 0.0008)
    arr[specks] = rng.uniform(40, 120)
    img = Image.fromarray(arr.clip(0, 255).astype(np.uint8))
    angle = rng.uniform(-1.5, 1.5)
    fill = tuple(int(v) for v in paper) if colour else int(paper)
    return img.rotate(angle, resample=Image.BICUBIC, fillcolor=fill), angle, seal_box, look


def boxes_meet(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def fix_document_id(path):
    """img2pdf's default writer takes the clock into the document ID: put a hash of the
    file in its place (same length, so no offset moves) to keep a seed's files identical."""
    with open(path, "rb") as f:
        data = f.read()
    for old in set(re.findall(rb"/ID \[<([0-9a-f]{32})><", data)):
        data = data.replace(old, b"0" * 32)
    data = data.replace(b"0" * 32, hashlib.md5(data).hexdigest().encode())
    with open(path, "wb") as f:
        f.write(data)


def make_scan_v2(out_dir, rel, kind, dpi, index, rng, tmp):
    paper = "A3" if rng.random() < 0.35 else "A4"
    landscape = rng.random() < 0.55
    producer = "cairo" if index % 3 else "reportlab"
    weight = rng.choices(["regular", "bold", "light"], [0.35, 0.4, 0.25])[0]
    plan = plan_sheet_v2(rng, FONTS_V2, producer, paper, landscape, weight)
    pdf = os.path.join(tmp, "sheet2.pdf")
    (draw_reportlab_v2 if producer == "reportlab" else draw_cairo_v2)(pdf, plan)
    with_seal = rng.random() < 0.5
    colour = rng.random() < (0.7 if with_seal else 0.4)
    thin = rng.random() < 0.2 and weight != "light"  # light faces eroded further no one could read
    nrng = np.random.default_rng(rng.randrange(1 << 30))
    img, angle, seal_box, look = scan_v2(pdf, dpi, rng, nrng, tmp, plan, with_seal, colour, thin)
    quality = rng.randint(22, 40) if rng.random() < (0.4 if with_seal else 0.2) else rng.randint(55, 92)
    meta = {"producer": producer + "+pdftoppm", "paper": paper, "landscape": landscape, "dpi": dpi,
            "weight": weight, "colour": colour, "thin_strokes": thin, "skew_deg": round(angle, 3),
            "jpeg_quality": quality}
    if look:
        meta["seal"] = look
    path = os.path.join(out_dir, rel)
    file_tags = ["v2", kind if kind != "img2pdf" else "img2pdf-%d" % dpi]
    if kind == "img2pdf":
        # As a scanner writes it: the JPEG as is, at its own dpi, the page the paper's size.
        jpg = os.path.join(tmp, "scan2.jpg")
        img.save(jpg, "JPEG", quality=quality, dpi=(dpi, dpi))
        run(["img2pdf", "--nodate", "-o", path, jpg])
        fix_document_id(path)
        meta["pdf_writer"] = "img2pdf"
    elif rel.endswith(".jpg"):
        img.save(path, "JPEG", quality=quality, dpi=(dpi, dpi))
    else:
        jpg = os.path.join(tmp, "scan2.jpg")
        img.save(jpg, "JPEG", quality=quality)
        Image.open(jpg).save(path, "PNG", dpi=(dpi, dpi))
    if paper == "A3":
        file_tags.append("a3")
    if not landscape:
        file_tags.append("portrait")
    if quality <= 40:
        file_tags.append("jpeg-low")
    if thin:
        file_tags.append("thin-strokes")
    pw, ph = plan["page"]
    regions = []
    for reg in plan["regions"]:
        box = skew_points(reg["box"], angle, pw, ph)
        tags = file_tags + reg["tags"]
        if seal_box and boxes_meet(reg["box"], seal_box):
            tags.append("seal-v2")
            if not colour:
                tags.append("seal-grey")
        regions.append({"name": reg["name"], "x": round(box[0] / pw, 6), "y": round(box[1] / ph, 6),
                        "x2": round(box[2] / pw, 6), "y2": round(box[3] / ph, 6), "text": reg["text"],
                        "tags": tags, "font": reg["font"], "size_pt": reg["size"]})
    return {"file": rel, "kind": kind, **meta, "regions": regions}


def make_series_v2(out_dir, rng, n, tmp):
    os.makedirs(os.path.join(out_dir, "scan2"), exist_ok=True)
    files = []
    for dpi in (150, 200, 300):
        for i in range(n(16)):
            files.append(make_scan_v2(out_dir, "scan2/p%d-%03d.pdf" % (dpi, i), "img2pdf", dpi, i, rng, tmp))
    for i in range(n(12)):
        dpi = rng.choice([200, 300])
        rel = "scan2/i%03d%s" % (i, ".jpg" if i % 2 == 0 else ".png")
        files.append(make_scan_v2(out_dir, rel, "scan2-image", dpi, i, rng, tmp))
    return files


FONTS_V2 = FontsV2()


FONTS = Fonts()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out_dir")
    ap.add_argument("--seed", type=int, default=20240611)
    ap.add_argument("--scale", type=float, default=1.0, help="multiplies the number of sheets of every kind")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    register_reportlab_fonts()
    n = lambda k: max(1, int(round(k * args.scale)))
    for sub in ("vector", "scan_pdf", "image", "screen"):
        os.makedirs(os.path.join(args.out_dir, sub), exist_ok=True)
    files = []
    with tempfile.TemporaryDirectory() as tmp:
        for i in range(n(12)):
            files.append(make_vector(args.out_dir, "vector/v%03d.pdf" % i, i, rng, tmp))
        for i in range(n(26)):
            files.append(make_scanned(args.out_dir, "scan_pdf/s%03d.pdf" % i, "scanned-pdf", i, rng, tmp))
        for i in range(n(22)):
            ext = [".png", ".jpg", ".tif"][i % 3]
            files.append(make_scanned(args.out_dir, "image/i%03d%s" % (i, ext), "image", i, rng, tmp))
        for i in range(n(8)):
            files.append(make_screen(args.out_dir, "screen/t%03d.png" % i, rng))
        # The second series draws from its own stream: the files above do not change with it.
        files += make_series_v2(args.out_dir, random.Random("scan2:%d" % args.seed), n, tmp)
    truth = {"seed": args.seed, "page_points": list(PAGE), "files": files}
    with open(os.path.join(args.out_dir, "truth.json"), "w", encoding="utf-8") as f:
        json.dump(truth, f, ensure_ascii=False, indent=1)
    regions = sum(len(f["regions"]) for f in files)
    print("%d files, %d regions in %s" % (len(files), regions, args.out_dir))


if __name__ == "__main__":
    sys.exit(main())
