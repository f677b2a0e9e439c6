#!/usr/bin/env python3
"""Whole-page embedded text of a folder of text-extraction test PDFs (NAME.pdf beside the
text expected from it, NAME.pdf-sorted.txt), read by velmora-cli and by pdftotext side by
side; run by hand.

Every page is read whole (region 0,0,1,1), the pages joined, and both readings compared with
the expected text without whitespace (difflib similarity, 0..1). The expected text is another
program's reading: its spacing and column order are its own, so the figure is a regression
measure, not a score of right and wrong.

    bench/text_pdfbox.py --cli build/velmora-cli CORPUS_DIR [--json OUT] [--compare OLD.json]

--compare prints, per file, the change against an earlier --json run and exits 1 when a file
reads worse than there.
"""
import argparse
import difflib
import json
import os
import re
import subprocess
import sys


def squeeze(text):
    return re.sub(r"\s+", "", text)


def similarity(a, b):
    return difflib.SequenceMatcher(None, squeeze(a), squeeze(b)).ratio()


def page_count(pdf):
    out = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    m = re.search(r"^Pages:\s+(\d+)", out, re.M)
    return int(m.group(1)) if m else 1


def ours(cli, pdf, pages):
    texts = []
    for page in range(pages):
        r = subprocess.run([cli, "extract", "--json", "--jobs", "1", "--page", str(page), "--region", "0,0,1,1", pdf],
                           capture_output=True, text=True)
        try:
            files = json.loads(r.stdout)["files"]
            texts.append("".join(files[0].get("texts", [])))
        except (ValueError, KeyError, IndexError):
            texts.append("")
    return "\n".join(texts)


def theirs(pdf):
    return subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"], capture_output=True, text=True).stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--json", help="write the figures of every file here")
    ap.add_argument("--compare", help="an earlier --json run: report every file that reads worse")
    ap.add_argument("corpus")
    a = ap.parse_args()

    names = sorted(n for n in os.listdir(a.corpus) if n.endswith(".pdf")
                   and os.path.exists(os.path.join(a.corpus, n + "-sorted.txt")))
    rows = {}
    for name in names:
        pdf = os.path.join(a.corpus, name)
        with open(pdf + "-sorted.txt", encoding="utf-8", errors="replace") as f:
            expected = f.read()
        pages = page_count(pdf)
        rows[name] = {"pages": pages, "velmora": similarity(ours(a.cli, pdf, pages), expected),
                      "pdftotext": similarity(theirs(pdf), expected)}

    old = {}
    if a.compare:
        with open(a.compare, encoding="utf-8") as f:
            old = json.load(f)["files"]
    worse = []
    print(f"{'file':70} {'pages':>5} {'velmora':>8} {'pdftotext':>9}" + (f" {'before':>7}" if old else ""))
    for name, r in rows.items():
        line = f"{name[:70]:70} {r['pages']:5d} {r['velmora']:8.3f} {r['pdftotext']:9.3f}"
        if r["velmora"] < r["pdftotext"] - 0.0005:
            line += "  <"
        if name in old:
            line += f" {old[name]['velmora']:7.3f}"
            if r["velmora"] < old[name]["velmora"] - 0.0005:
                worse.append(name)
                line += "  WORSE"
        print(line)
    n = len(rows) or 1
    mean_ours = sum(r["velmora"] for r in rows.values()) / n
    mean_theirs = sum(r["pdftotext"] for r in rows.values()) / n
    print(f"\n{len(rows)} files; mean similarity: velmora-cli {mean_ours:.3f}, pdftotext {mean_theirs:.3f}")
    if old:
        mean_old = sum(o["velmora"] for o in old.values()) / (len(old) or 1)
        print(f"before: velmora-cli {mean_old:.3f}; files reading worse: {len(worse)}")
    if a.json:
        with open(a.json, "w", encoding="utf-8") as f:
            json.dump({"files": rows, "velmora": mean_ours, "pdftotext": mean_theirs}, f, indent=1)
    return 1 if worse else 0


if __name__ == "__main__":
    sys.exit(main())
