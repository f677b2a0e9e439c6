#!/usr/bin/env python3
"""A plain detection + direction + recognition pipeline in Python over the accuracy corpus,
with the same ONNX models as the program, to put beside velmora_bench_accuracy's figures.

    .venv/bin/python bench/accuracy/ppocr_pipeline.py CORPUS_DIR [--models DIR]
        [--report BENCH_REPORT.md] [--only TAG] [--limit N] [--misses]

Pages: a PDF is rendered once by pdftoppm at the dpi it was scanned at (288 for vector
PDFs), an image file is turned into pixels by ImageMagick; each region is cut from those
pixels. Per region: detection on the crop with a white margin (probability map, threshold,
connected pieces, each widened as the detection model expects), a direction check on every
piece (when most are upside down the crop is turned and detected again), recognition of
each piece at height 48 with a greedy CTC decode. Pieces on one line are joined by a space,
lines by a line feed. Comparison uses the bench's normalisation. With --report, the
engine's and the tesseract pipeline's columns of that report stand beside ours.

Needs the project's .venv (openvino, numpy), poppler-utils and ImageMagick.
"""
import argparse
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import time

import numpy as np
import openvino as ov

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

DET_THRESHOLD = 0.3   # probability a pixel is text
BOX_THRESHOLD = 0.6   # mean probability a piece needs to count
UNCLIP = 1.5          # the detection model marks shrunk text: widen pieces back
DET_MAX_SIDE = 960
REC_HEIGHT = 48
REC_MAX_WIDTH = 3200
CLS_SIZE = (48, 192)
MARGIN = 12           # white pixels around a crop before detection


# ---------------------------------------------------------------- pixels

def read_ppm(data):
    """RGB array (h, w, 3) from P6/P5 bytes."""
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    magic, w, h, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    if maxval != 255:
        raise ValueError("16-bit PNM not expected")
    channels = 3 if magic == b"P6" else 1
    arr = np.frombuffer(data, np.uint8, w * h * channels, pos).reshape(h, w, channels)
    return np.repeat(arr, 3, axis=2) if channels == 1 else arr


def page_pixels(path, dpi, tmp):
    if path.lower().endswith(".pdf"):
        stem = os.path.join(tmp, "page")
        subprocess.run(["pdftoppm", "-q", "-f", "1", "-l", "1", "-r", str(dpi), "-singlefile", path, stem],
                       check=True)
        with open(stem + ".ppm", "rb") as f:
            return read_ppm(f.read())
    out = subprocess.run(["convert", path + "[0]", "-colorspace", "sRGB", "-depth", "8", "ppm:-"],
                         check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return read_ppm(out)


def resize(img, w, h):
    """Bilinear resize of an (h, w, c) float array; an area average first when shrinking a lot."""
    sh, sw = img.shape[:2]
    fy, fx = sh // max(1, h), sw // max(1, w)
    if fy >= 2 or fx >= 2:
        fy, fx = max(1, fy), max(1, fx)
        img = img[:sh - sh % fy, :sw - sw % fx]
        img = img.reshape(img.shape[0] // fy, fy, img.shape[1] // fx, fx, -1).mean(axis=(1, 3))
        sh, sw = img.shape[:2]
    ys = np.clip((np.arange(h) + 0.5) * sh / h - 0.5, 0, sh - 1)
    xs = np.clip((np.arange(w) + 0.5) * sw / w - 0.5, 0, sw - 1)
    y0 = np.floor(ys).astype(int)
    x0 = np.floor(xs).astype(int)
    y1 = np.minimum(y0 + 1, sh - 1)
    x1 = np.minimum(x0 + 1, sw - 1)
    wy = (ys - y0)[:, None, None]
    wx = (xs - x0)[None, :, None]
    top = img[y0][:, x0] * (1 - wx) + img[y0][:, x1] * wx
    bottom = img[y1][:, x0] * (1 - wx) + img[y1][:, x1] * wx
    return top * (1 - wy) + bottom * wy


def to_input(img, mean, std):
    """NCHW float32 in the channel order the models were trained on (BGR)."""
    x = (img[:, :, ::-1] / 255.0 - mean) / std
    return np.ascontiguousarray(x.transpose(2, 0, 1)[None], np.float32)


# ---------------------------------------------------------------- detection

def pieces(mask, prob):
    """Connected pieces of a boolean mask (4-neighbours) as [x1, y1, x2, y2, mean prob]."""
    parent = []

    def find(a):
        while parent[a] != a:
            parent[a] = parent[parent[a]]
            a = parent[a]
        return a

    runs = []
    above = []
    for y in range(mask.shape[0]):
        edges = np.diff(np.concatenate(([0], mask[y].astype(np.int8), [0])))
        here = []
        for s, e in zip(np.flatnonzero(edges == 1), np.flatnonzero(edges == -1)):
            label = len(parent)
            parent.append(label)
            for (ps, pe, pl) in above:
                if ps < e and s < pe:
                    a, b = find(label), find(pl)
                    if a != b:
                        parent[max(a, b)] = min(a, b)
            here.append((s, e, label))
            runs.append((y, s, e, label))
        above = here
    found = {}
    for (y, s, e, label) in runs:
        root = find(label)
        p = found.setdefault(root, [s, y, e - 1, y, 0.0, 0])
        p[0], p[1], p[2], p[3] = min(p[0], s), min(p[1], y), max(p[2], e - 1), max(p[3], y)
        p[4] += float(prob[y, s:e].sum())
        p[5] += e - s
    return [[x1, y1, x2, y2, total / n] for (x1, y1, x2, y2, total, n) in found.values()]


def detect(det, crop):
    """Text pieces in crop pixels, as (x1, y1, x2, y2)."""
    h, w = crop.shape[:2]
    padded = np.full((h + 2 * MARGIN, w + 2 * MARGIN, 3), 255.0)
    padded[MARGIN:MARGIN + h, MARGIN:MARGIN + w] = crop
    ph, pw = padded.shape[:2]
    k = min(1.0, DET_MAX_SIDE / max(ph, pw))
    th, tw = max(32, int(round(ph * k / 32)) * 32), max(32, int(round(pw * k / 32)) * 32)
    x = to_input(resize(padded, tw, th), np.array([0.485, 0.456, 0.406]), np.array([0.229, 0.224, 0.225]))
    prob = det(x)[0][0, 0]
    sx, sy = pw / tw, ph / th
    boxes = []
    for (x1, y1, x2, y2, score) in pieces(prob > DET_THRESHOLD, prob):
        bw, bh = x2 - x1 + 1, y2 - y1 + 1
        if score < BOX_THRESHOLD or min(bw, bh) < 3:
            continue
        d = bw * bh * UNCLIP / (2 * (bw + bh))
        box = ((x1 - d) * sx - MARGIN, (y1 - d) * sy - MARGIN, (x2 + 1 + d) * sx - MARGIN, (y2 + 1 + d) * sy - MARGIN)
        box = (max(0, int(box[0])), max(0, int(box[1])), min(w, int(math.ceil(box[2]))), min(h, int(math.ceil(box[3]))))
        if box[2] - box[0] >= 3 and box[3] - box[1] >= 3:
            boxes.append(box)
    return boxes


def lines_of(boxes):
    """Pieces grouped into lines, top to bottom, each left to right."""
    lines = []
    for b in sorted(boxes, key=lambda b: (b[1] + b[3]) / 2):
        cy = (b[1] + b[3]) / 2
        if lines and lines[-1][-1][1] <= cy <= lines[-1][-1][3]:
            lines[-1].append(b)
        else:
            lines.append([b])
    return [sorted(line, key=lambda b: b[0]) for line in lines]


# ---------------------------------------------------------------- direction, recognition

def upside_down(cls, piece):
    h, w = piece.shape[:2]
    ch, cw = CLS_SIZE
    nw = min(cw, max(1, int(math.ceil(ch * w / h))))
    x = np.zeros((1, 3, ch, cw), np.float32)
    x[:, :, :, :nw] = to_input(resize(piece, nw, ch), 0.5, 0.5)
    p = cls(x)[0][0]
    return p[1] > p[0] and p[1] > 0.9


def recognise(rec, charset, piece):
    h, w = piece.shape[:2]
    nw = min(REC_MAX_WIDTH, max(8, int(math.ceil(REC_HEIGHT * w / h))))
    probs = rec(to_input(resize(piece, nw, REC_HEIGHT), 0.5, 0.5))[0][0]
    best = probs.argmax(axis=1)
    out = []
    last = 0
    for i in best:
        if i != last and i != 0:  # 0 is the CTC blank; repeats collapse until a change
            out.append(charset[i] if i < len(charset) else "")
        last = i
    return "".join(out)


def read_region(models, crop):
    det, cls, rec, charset = models
    boxes = detect(det, crop)
    if boxes:
        flipped = sum(upside_down(cls, crop[b[1]:b[3], b[0]:b[2]]) for b in boxes)
        if flipped * 2 > len(boxes):
            crop = crop[::-1, ::-1]
            boxes = detect(det, crop)
    lines = []
    for line in lines_of(boxes):
        words = [recognise(rec, charset, crop[b[1]:b[3], b[0]:b[2]]) for b in line]
        lines.append(" ".join(w for w in words if w))
    return "\n".join(lines)


def load_models(folder):
    core = ov.Core()
    compiled = []
    for name in ("ppocrv5_mobile_det_infer", "ppocr_mobile_cls_infer", "ppocrv5_mobile_rec_infer"):
        compiled.append(core.compile_model(core.read_model(os.path.join(folder, name + ".onnx")), "CPU",
                                           {"INFERENCE_NUM_THREADS": 2}))
    with open(os.path.join(folder, "ppocrv5_mobile_rec_infer.txt"), encoding="utf-8") as f:
        charset = [""] + [ln.rstrip("\n") for ln in f] + [" "]  # blank first, space last
    return compiled[0], compiled[1], compiled[2], charset


# ---------------------------------------------------------------- scoring, report

def is_wide(c):
    o = ord(c)
    return (0x3400 <= o <= 0x4DBF or 0x4E00 <= o <= 0x9FFF or 0xF900 <= o <= 0xFAFF or 0x20000 <= o <= 0x2FFFF
            or 0x3000 <= o <= 0x303F or 0xFF00 <= o <= 0xFFEF)


def normalised(text):
    """The bench's comparison form: lines trimmed, empty ones dropped, white space runs one
    space, no space beside an ideograph or full-width punctuation; nothing else mapped."""
    lines = []
    for raw in text.replace("\r", "\n").replace("\f", "\n").split("\n"):
        line = " ".join(raw.split())
        kept = [c for i, c in enumerate(line)
                if not (c == " " and ((i > 0 and is_wide(line[i - 1])) or (i + 1 < len(line) and is_wide(line[i + 1]))))]
        if kept:
            lines.append("".join(kept))
    return "\n".join(lines)


def edit_distance(a, b):
    row = list(range(len(b) + 1))
    for i in range(1, len(a) + 1):
        diag, row[0] = row[0], i
        for j in range(1, len(b) + 1):
            up = row[j]
            row[j] = min(row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1]))
            diag = up
    return row[len(b)]


def bench_groups():
    """(key, label) of the report rows, read from the bench program so both name rows alike."""
    with open(os.path.join(HERE, "bench_accuracy.cpp"), encoding="utf-8") as f:
        src = f.read()
    block = src[src.index("GROUPS = {"):]
    block = block[:block.index("};")]
    return re.findall(r'\{QStringLiteral\("([^"]+)"\), QStringLiteral\("([^"]+)"\)\}', block)


def bench_rows(path):
    """Rows of the bench report's group table by label: the engine's and the pipeline's columns."""
    rows = {}
    if not path:
        return rows
    with open(path, encoding="utf-8") as f:
        for line in f:
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) == 8 and cells[1].isdigit():
                rows[cells[0]] = cells
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("corpus")
    ap.add_argument("--models", default=os.path.join(ROOT, ".cache", "models"))
    ap.add_argument("--report", help="velmora_bench_accuracy's report of the same corpus")
    ap.add_argument("--only", help="a kind of file or a tag")
    ap.add_argument("--limit", type=int, default=-1, help="files at most")
    ap.add_argument("--misses", action="store_true")
    args = ap.parse_args()
    with open(os.path.join(args.corpus, "truth.json"), encoding="utf-8") as f:
        truth = json.load(f)
    models = load_models(args.models)
    results = []  # (kind, tags, truth, read, seconds)
    files = 0
    with tempfile.TemporaryDirectory() as tmp:
        for entry in truth["files"]:
            regions = [r for r in entry["regions"]
                       if not args.only or args.only == entry["kind"] or args.only in r["tags"]]
            if not regions:
                continue
            if 0 <= args.limit <= files:
                break
            files += 1
            path = os.path.join(args.corpus, entry["file"])
            clock = time.perf_counter()
            page = page_pixels(path, entry.get("dpi", 288), tmp).astype(np.float32)
            shared = (time.perf_counter() - clock) / len(regions)
            h, w = page.shape[:2]
            for r in regions:
                clock = time.perf_counter()
                x1, y1, x2, y2 = int(r["x"] * w), int(r["y"] * h), int(r["x2"] * w), int(r["y2"] * h)
                crop = page[max(0, y1):max(0, y2), max(0, x1):max(0, x2)]
                text = read_region(models, crop) if crop.size else ""
                seconds = time.perf_counter() - clock + shared
                results.append((entry["file"], r["name"], entry["kind"], r["tags"], normalised(r["text"]),
                                normalised(text), seconds))
            if files % 20 == 0:
                print("  %d files, %d regions" % (files, len(results)), file=sys.stderr)

    theirs = bench_rows(args.report)
    print("%d files, %d regions from %s; ours: pdftoppm at the scan's dpi + %s" % (
        files, len(results), os.path.abspath(args.corpus), "det/cls/rec ONNX via openvino, own DB and CTC"))
    print()
    head = "| group | regions | plain PP-OCR exact | PP-OCR CER | PP-OCR s/region |"
    rule = "|---|---:|---:|---:|---:|"
    if theirs:
        head += " engine exact | engine CER | tesseract pipeline exact | pipeline CER |"
        rule += "---:|---:|---:|---:|"
    print(head)
    print(rule)
    rows = [(label, lambda k, t, key=key: k == key or key in t) for key, label in bench_groups()]
    rows.append(("**all regions**", lambda k, t: True))
    for label, member in rows:
        mine = [r for r in results if member(r[2], r[3])]
        if not mine:
            continue
        exact = sum(r[4] == r[5] for r in mine)
        cer = sum(edit_distance(r[5], r[4]) / max(1, len(r[4])) for r in mine) / len(mine)
        secs = sum(r[6] for r in mine) / len(mine)
        line = "| %s | %d | %.1f %% | %.3f | %.3f |" % (label, len(mine), 100.0 * exact / len(mine), cer, secs)
        if theirs:
            b = theirs.get(label)
            line += (" %s | %s | %s | %s |" % (b[2], b[4], b[3], b[5])) if b else " - | - | - | - |"
        print(line)
    if args.misses:
        print()
        print("Misses:")
        for (file, name, _, tags, want, got, _) in results:
            if want != got:
                print('%s [%s] %s: "%s" | read "%s"' % (file, name, ",".join(tags), want.replace("\n", "⏎"),
                                                         got.replace("\n", "⏎")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
