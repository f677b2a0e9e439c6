#!/usr/bin/env python3
"""Every text line of a PDF page drawn as a region, read by velmora-cli, beside the line as
pdftotext reads it; run by hand.

The regions are the line boxes of `pdftotext -bbox-layout`; pdftotext's text of a line is
its words joined by one space. Prints each line that reads differently and the count of
lines read alike.

    bench/text_lines.py --cli build/velmora-cli [--page N] [--show-all] FILE.pdf...
    bench/text_lines.py --write LINES.json FILE.pdf...   # pdftotext's boxes and texts only
"""
import argparse
import html
import json
import os
import re
import subprocess
import sys


def lines_of(pdf, page):
    out = subprocess.run(["pdftotext", "-enc", "UTF-8", "-bbox-layout", "-f", str(page + 1), "-l", str(page + 1),
                          pdf, "-"], capture_output=True, text=True).stdout
    size = re.search(r'<page width="([\d.]+)" height="([\d.]+)"', out)
    if not size:
        return None, []
    w, h = float(size.group(1)), float(size.group(2))
    lines = []
    for m in re.finditer(r'<line xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</line>',
                         out, re.S):
        words = [html.unescape(t) for t in re.findall(r"<word[^>]*>(.*?)</word>", m.group(5), re.S)]
        box = [float(m.group(i)) for i in range(1, 5)]
        lines.append((box, " ".join(words)))
    return (w, h), lines


def read_regions(cli, pdf, page, size, boxes):
    w, h = size
    args = [cli, "extract", "--json", "--jobs", "1", "--page", str(page)]
    for x0, y0, x1, y1 in boxes:
        args += ["--region", f"{x0 / w:.6f},{y0 / h:.6f},{x1 / w:.6f},{y1 / h:.6f}"]
    r = subprocess.run(args + [pdf], capture_output=True, text=True)
    return json.loads(r.stdout)["files"][0].get("texts", [])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli")
    ap.add_argument("--write", help="write pdftotext's line boxes and texts (points) to this file and stop")
    ap.add_argument("--page", type=int, default=0)
    ap.add_argument("--show-all", action="store_true")
    ap.add_argument("pdfs", nargs="+")
    a = ap.parse_args()
    if a.write:
        out = {}
        for pdf in a.pdfs:
            _, lines = lines_of(pdf, a.page)
            out[os.path.basename(pdf)] = [{"box": [round(v, 3) for v in box], "text": text} for box, text in lines]
        with open(a.write, "w", encoding="utf-8") as f:
            files = []
            for name, lines in out.items():
                rows = ",\n".join("  " + json.dumps(line, ensure_ascii=False) for line in lines)
                files.append(f" {json.dumps(name)}: [\n{rows}\n ]")
            f.write("{\n" + ",\n".join(files) + "\n}\n")
        return 0
    if not a.cli:
        ap.error("--cli is needed to read the lines")
    total = same = 0
    for pdf in a.pdfs:
        size, lines = lines_of(pdf, a.page)
        if not lines:
            continue
        texts = read_regions(a.cli, pdf, a.page, size, [box for box, _ in lines])
        alike = 0
        for (box, theirs), ours in zip(lines, texts + [""] * (len(lines) - len(texts))):
            ok = ours == theirs
            alike += ok
            if not ok or a.show_all:
                print(f"{'  ' if ok else '!='} {pdf}: pdftotext {theirs!r}\n   {' ' * len(pdf)}  velmora   {ours!r}")
        print(f"{pdf}: {alike}/{len(lines)} lines alike")
        total += len(lines)
        same += alike
    print(f"all: {same}/{total} lines alike ({100.0 * same / max(total, 1):.1f} %)")
    return 0 if same == total else 1


if __name__ == "__main__":
    sys.exit(main())
