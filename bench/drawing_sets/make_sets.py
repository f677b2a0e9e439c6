#!/usr/bin/python3
"""Drawing sets for the split, anchored-region and shifted-scan measurements, made by other
producers than ours (reportlab draws, poppler renders, img2pdf wraps the scans).

    /usr/bin/python3 bench/drawing_sets/make_sets.py OUT_DIR [--seed N] [--sets K]

One title-block standard on every sheet: a ruled block 180 x 50 mm, 10 mm from the bottom
and right edges, whose bottom-right cell (60 x 15 mm) holds "图号" and the drawing number.
Sheets are A4 to A0, portrait or landscape, mixed within a set. Writes into OUT_DIR:

  vector/set_NN.pdf  sets of 5-30 sheets with a text layer (reportlab), numbers repeated
                     over 1-4 sheets as a drawing with several sheets is
  scan/set_NN.pdf    the same sets scanned: poppler renders each sheet at 100 dpi grey,
                     the sheet is fed up to 5 mm off and turned up to 1 degree, noise and
                     JPEG; a few sheets go through the scanner sideways or upside down
                     (turned 90, 180 or 270 degrees clockwise); img2pdf wraps each scan
                     at its own dpi, page = paper size
  sheets/*.pdf       single scanned sheets of every size, portrait and landscape: upright,
                     shifted, or turned, for reading one region per sheet
  templates/anchored.json   the number cell, anchored to the bottom-right corner
  templates/fractions.json  the same cell as fractions of an A3 landscape sheet
  truth.json         per set its pages (number, sheet, turn, shift) and its parts; per
                     single sheet its number, sheet, turn and shift

Needs python3-reportlab, python3-pil, python3-numpy, poppler-utils, img2pdf and the
fonts-wqy-zenhei and fonts-dejavu packages. The seed fixes the content; no date is written.
"""
import argparse
import io
import json
import os
import random
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image, ImageFilter
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas as rl_canvas

MM = 72.0 / 25.4
FIXED_DATE = time.gmtime(1704067200)
SHEETS = {"A4": (210, 297), "A3": (297, 420), "A2": (420, 594), "A1": (594, 841), "A0": (841, 1189)}
# The number cell's value area, from the bottom-right corner: right edge 10 mm in, bottom
# edge 10 mm up, 45 x 15 mm (the cell's left 15 mm hold the label).
CELL = {"dx": 10.0, "dy": 10.0, "w": 45.0, "h": 15.0}
# The region a user draws inside it: 1 mm inside the rules.
REGION = {"dx": 11.0, "dy": 11.0, "w": 43.0, "h": 13.0}
SCAN_DPI = 100

pdfmetrics.registerFont(TTFont("cjk", "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", subfontIndex=0))
pdfmetrics.registerFont(TTFont("latin", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))


def sheet_mm(name, landscape):
    w, h = SHEETS[name]
    return (h, w) if landscape else (w, h)


def draw_sheet(c, rng, w_mm, h_mm, number, title):
    """One sheet: frame, some drawing, the title block. reportlab's origin is bottom left."""
    W, H = w_mm * MM, h_mm * MM
    c.setPageSize((W, H))
    c.setLineWidth(1.2)
    c.rect(10 * MM, 10 * MM, W - 20 * MM, H - 20 * MM)
    # The drawing: lines, boxes and a few labels spread over the sheet, away from the block.
    c.setLineWidth(0.5)
    for _ in range(rng.randint(15, 40)):
        x1, y1 = rng.uniform(20, w_mm - 20) * MM, rng.uniform(70, h_mm - 20) * MM
        x2, y2 = x1 + rng.uniform(-80, 80) * MM, y1 + rng.uniform(-60, 60) * MM
        c.line(x1, y1, min(max(x2, 15 * MM), W - 15 * MM), min(max(y2, 70 * MM), H - 15 * MM))
    for _ in range(rng.randint(3, 10)):
        c.setFont("cjk", rng.choice([3.5, 5, 7]) * MM)
        c.drawString(rng.uniform(20, w_mm - 120) * MM, rng.uniform(75, h_mm - 25) * MM,
                     rng.choice(["轴线", "标高 ±0.000", "详见结施-02", "KL-3 300x600", "楼梯间", "卫生间", "DN100"]))
    # The title block: 180 x 50 mm, bottom right, 10 mm from the edges.
    bx, by = W - 190 * MM, 10 * MM
    c.setLineWidth(1.0)
    c.rect(bx, by, 180 * MM, 50 * MM)
    c.setLineWidth(0.4)
    for y in (15, 30):
        c.line(bx, by + y * MM, bx + 180 * MM, by + y * MM)
    c.line(bx + 120 * MM, by, bx + 120 * MM, by + 30 * MM)
    c.line(bx + 135 * MM, by, bx + 135 * MM, by + 15 * MM)
    c.setFont("cjk", 4 * MM)
    c.drawString(bx + 3 * MM, by + 38 * MM, "某某设计研究院  住宅楼工程")
    c.drawString(bx + 3 * MM, by + 20 * MM, title)
    c.setFont("cjk", 3.5 * MM)
    c.drawString(bx + 3 * MM, by + 5 * MM, "比例 1:100   日期 2024.05")
    c.drawString(bx + 122 * MM, by + 5 * MM, "图号")
    c.setFont("latin", 6 * MM)
    c.drawString(bx + 138 * MM, by + 4.5 * MM, number)
    c.showPage()


def numbers_for(rng, pages):
    prefix = rng.choice(["A", "S", "E", "M", "JS", "GS"])
    out, n = [], rng.randint(1, 8) * 100
    while len(out) < pages:
        n += rng.randint(1, 3)
        out += [f"{prefix}-{n}"] * rng.randint(1, 4)
    return out[:pages]


def render_page(pdf, page, dpi):
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["pdftoppm", "-q", "-f", str(page), "-l", str(page), "-r", str(dpi), "-gray", "-singlefile",
                        "-png", pdf, os.path.join(tmp, "p")], check=True)
        return Image.open(os.path.join(tmp, "p.png")).convert("L")


def scan(rng, img, dpi, shift_mm, skew_deg, turn):
    """Feeds the sheet `shift_mm` off, turned `skew_deg`, then `turn` clockwise; noise, JPEG."""
    px = dpi / 25.4
    dx, dy = int(round(shift_mm[0] * px)), int(round(shift_mm[1] * px))
    out = Image.new("L", img.size, 255)
    out.paste(img, (dx, dy))
    if skew_deg:
        out = out.rotate(skew_deg, resample=Image.BICUBIC, fillcolor=255)
    out = out.filter(ImageFilter.GaussianBlur(0.6))
    a = np.asarray(out).astype(np.int16)
    a = a * rng.uniform(0.85, 0.95) + rng.uniform(5, 25) + np.random.default_rng(rng.randint(0, 1 << 30)).normal(0, 6, a.shape)
    out = Image.fromarray(np.clip(a, 0, 255).astype(np.uint8))
    if turn:
        out = out.rotate(-turn, expand=True)  # PIL turns counter-clockwise
    buf = io.BytesIO()
    out.save(buf, "JPEG", quality=rng.randint(50, 85), dpi=(dpi, dpi))
    return buf.getvalue()


def wrap_scans(jpegs, path):
    with tempfile.TemporaryDirectory() as tmp:
        files = []
        for i, data in enumerate(jpegs):
            f = os.path.join(tmp, f"{i:03d}.jpg")
            with open(f, "wb") as fh:
                fh.write(data)
            files.append(f)
        subprocess.run(["img2pdf", "-o", path] + files, check=True)


def template(name, region):
    return {"name": name, "regions": [region], "separator": "_", "created_time": ""}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--seed", type=int, default=29)
    ap.add_argument("--sets", type=int, default=5)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    for d in ("vector", "scan", "sheets", "templates"):
        os.makedirs(os.path.join(args.out, d), exist_ok=True)
    truth = {"sets": {}, "sheets": {}}
    titles = ["一层平面图", "二层平面图", "屋顶平面图", "南立面图", "1-1剖面图", "楼梯详图", "基础平面布置图", "梁配筋图"]

    for k in range(args.sets):
        pages = rng.randint(5, 30)
        numbers = numbers_for(rng, pages)
        sheets, titles_of = [], {}
        for n in numbers:
            if n not in titles_of:
                titles_of[n] = (rng.choice(list(SHEETS)), rng.random() < 0.6, rng.choice(titles))
            sheets.append(titles_of[n])
        vec = os.path.join(args.out, "vector", f"set_{k:02d}.pdf")
        c = rl_canvas.Canvas(vec, invariant=1)
        for n, (size, land, title) in zip(numbers, sheets):
            draw_sheet(c, rng, *sheet_mm(size, land), n, title)
        c.save()
        page_truth, jpegs = [], []
        for i, (n, (size, land, _)) in enumerate(zip(numbers, sheets)):
            turn = rng.choice([90, 180, 270]) if rng.random() < 0.2 else 0
            shift = (round(rng.uniform(-5, 5), 1), round(rng.uniform(-5, 5), 1))
            skew = round(rng.uniform(-1, 1), 2)
            jpegs.append(scan(rng, render_page(vec, i + 1, SCAN_DPI), SCAN_DPI, shift, skew, turn))
            page_truth.append({"number": n, "sheet": size, "landscape": land, "turn": turn, "shift_mm": shift,
                               "skew_deg": skew})
        wrap_scans(jpegs, os.path.join(args.out, "scan", f"set_{k:02d}.pdf"))
        parts, first = [], 1
        for i in range(1, len(numbers) + 1):
            if i == len(numbers) or numbers[i] != numbers[i - 1]:
                parts.append([first, i, numbers[i - 1]])
                first = i + 1
        truth["sets"][f"set_{k:02d}.pdf"] = {"pages": page_truth, "parts": parts}

    # Single sheets: every size in both orientations, upright, fed 3-5 mm off and turned up
    # to 1 degree, and fed sideways or upside down (the turns taken in turn).
    i = 0
    turns = [90, 180, 270]
    for size in SHEETS:
        for land in (False, True):
            for kind in ("upright", "shifted", "turned"):
                number = f"D-{100 + i}"
                base = os.path.join(args.out, "sheets", f"s{i:03d}")
                c = rl_canvas.Canvas(base + "_v.pdf", invariant=1)
                draw_sheet(c, rng, *sheet_mm(size, land), number, rng.choice(titles))
                c.save()
                shifted = kind == "shifted"
                turn = turns[(i // 3) % 3] if kind == "turned" else 0
                shift = (round(rng.choice([-1, 1]) * rng.uniform(3, 5), 1),
                         round(rng.choice([-1, 1]) * rng.uniform(3, 5), 1)) if shifted else (0.0, 0.0)
                skew = round(rng.choice([-1, 1]) * rng.uniform(0.3, 1), 2) if shifted else 0.0
                wrap_scans([scan(rng, render_page(base + "_v.pdf", 1, SCAN_DPI), SCAN_DPI, shift, skew, turn)],
                           base + ".pdf")
                os.remove(base + "_v.pdf")
                truth["sheets"][f"s{i:03d}.pdf"] = {"number": number, "sheet": size, "landscape": land,
                                                    "turn": turn, "shift_mm": shift, "skew_deg": skew}
                i += 1

    a3w, a3h = sheet_mm("A3", True)
    x2, y2 = a3w - REGION["dx"], a3h - REGION["dy"]
    x1, y1 = x2 - REGION["w"], y2 - REGION["h"]
    ratios = f"{x1 / a3w:.7f},{y1 / a3h:.7f},{x2 / a3w:.7f},{y2 / a3h:.7f}"
    line = f"图号&&&0,0,0,0&&&{ratios}"
    anchor = f"&&&anchor:br,{REGION['dx']:.2f},{REGION['dy']:.2f},{REGION['w']:.2f},{REGION['h']:.2f}"
    for name, region in (("anchored", line + anchor), ("fractions", line)):
        with open(os.path.join(args.out, "templates", name + ".json"), "w", encoding="utf-8") as f:
            json.dump(template(name, region), f, ensure_ascii=False, indent=2)
    with open(os.path.join(args.out, "truth.json"), "w", encoding="utf-8") as f:
        json.dump(truth, f, ensure_ascii=False, indent=1)
    print(f"{args.sets} sets, {len(truth['sheets'])} single sheets in {args.out}")


if __name__ == "__main__":
    sys.exit(main())
