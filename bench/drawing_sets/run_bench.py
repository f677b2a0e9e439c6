#!/usr/bin/python3
"""Split and anchored-region measurements on a corpus from make_sets.py, beside the shell
loop a user would write instead (pdfinfo, pdftotext, pdftoppm, tesseract). Run by hand.

    /usr/bin/python3 bench/drawing_sets/run_bench.py CORPUS [--cli build/velmora-cli] [--no-pipeline]

Reports
  - sets split right (every part with its pages and its name) by velmora-cli split --dry-run,
    with the anchored template and with the fractions template, text sets and scanned sets;
    and by the shell loop (the region measured from the bottom-right corner of each page);
  - single scanned sheets whose number cell reads exactly, by sheet size, by turn, by shift;
  - seconds per page of each.
"""
import argparse
import collections
import json
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from make_sets import REGION  # noqa: E402

PT = 72.0 / 25.4


def norm(text):
    return re.sub(r"\s+", "", text or "")


def cli_json(cli, args):
    p = subprocess.run([cli] + args, capture_output=True, text=True)
    try:
        return json.loads(p.stdout)
    except json.JSONDecodeError:
        sys.exit(f"velmora-cli {' '.join(args)}: {p.stderr}")


def shell_page_text(pdf, page, tmp):
    """The region from the page's bottom-right corner: pdftotext, else pdftoppm + tesseract."""
    info = subprocess.run(["pdfinfo", "-f", str(page), "-l", str(page), pdf], capture_output=True, text=True).stdout
    m = re.search(rf"Page\s+{page} size:\s+([\d.]+) x ([\d.]+)", info) or re.search(r"Page size:\s+([\d.]+) x ([\d.]+)", info)
    w, h = float(m.group(1)), float(m.group(2))
    x = w - (REGION["dx"] + REGION["w"]) * PT
    y = h - (REGION["dy"] + REGION["h"]) * PT
    W, H = REGION["w"] * PT, REGION["h"] * PT
    text = subprocess.run(["pdftotext", "-q", "-enc", "UTF-8", "-f", str(page), "-l", str(page), "-x", str(int(x)),
                           "-y", str(int(y)), "-W", str(int(W)), "-H", str(int(H)), pdf, "-"],
                          capture_output=True, text=True).stdout
    if norm(text.replace("\f", "")):
        return text.strip()
    z = 4
    subprocess.run(["pdftoppm", "-q", "-f", str(page), "-l", str(page), "-r", str(72 * z), "-x", str(int(x * z)),
                    "-y", str(int(y * z)), "-W", str(int(W * z)), "-H", str(int(H * z)), "-singlefile", "-png", pdf,
                    os.path.join(tmp, "crop")], check=True)
    return subprocess.run(["tesseract", os.path.join(tmp, "crop.png"), "-", "--psm", "7", "-l", "eng"],
                          capture_output=True, text=True).stdout.strip()


def page_count(pdf):
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    return int(re.search(r"Pages:\s+(\d+)", info).group(1))


def runs(texts):
    out = []
    for i, t in enumerate(texts, 1):
        k = norm(t)
        if not k:
            if out:
                out[-1][1] = i
            continue
        if out and norm(out[-1][2]) == k:
            out[-1][1] = i
            continue
        out.append([1 if not out else i, i, t])
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus")
    ap.add_argument("--cli", default=os.path.join(HERE, "..", "..", "build", "velmora-cli"))
    ap.add_argument("--no-pipeline", action="store_true")
    args = ap.parse_args()
    truth = json.load(open(os.path.join(args.corpus, "truth.json"), encoding="utf-8"))
    tmpl = {k: os.path.join(args.corpus, "templates", k + ".json") for k in ("anchored", "fractions")}
    with tempfile.TemporaryDirectory() as tmp:
        settings = os.path.join(tmp, "settings.json")
        with open(settings, "w") as f:
            f.write('{"postprocess_enabled": false}')

        turn_stats = collections.defaultdict(lambda: [0, 0])  # fed turn -> [found right, pages]
        print("## Sets split right\n")
        print("| sets | method | sets right | parts right | pages | s/page |")
        print("|---|---|---|---|---|---|")
        for kind in ("vector", "scan"):
            sets = sorted(truth["sets"])
            pages_total = sum(len(truth["sets"][s]["pages"]) for s in sets)
            for name in ("anchored", "fractions"):
                right = parts_right = parts_total = 0
                t0 = time.time()
                for s in sets:
                    want = [(a, b, n + ".pdf") for a, b, n in truth["sets"][s]["parts"]]
                    rep = cli_json(args.cli, ["split", "--dry-run", "--json", "--settings", settings, "--template",
                                              tmpl[name], os.path.join(args.corpus, kind, s)])
                    f = rep["files"][0]
                    got = [(p["first_page"], p["last_page"], os.path.basename(p["path"])) for p in f.get("parts", [])]
                    if kind == "scan" and name == "anchored":
                        for page, turned in zip(truth["sets"][s]["pages"], f.get("turned", [])):
                            turn_stats[page["turn"]][0] += turned == (360 - page["turn"]) % 360
                            turn_stats[page["turn"]][1] += 1
                    right += got == want
                    parts_right += len(set(got) & set(want))
                    parts_total += len(want)
                dt = time.time() - t0
                print(f"| {kind} | velmora-cli, {name} | {right}/{len(sets)} | {parts_right}/{parts_total} | "
                      f"{pages_total} | {dt / pages_total:.2f} |")
            if not args.no_pipeline:
                right = parts_right = parts_total = 0
                t0 = time.time()
                for s in sets:
                    pdf = os.path.join(args.corpus, kind, s)
                    texts = [shell_page_text(pdf, p, tmp) for p in range(1, page_count(pdf) + 1)]
                    got = [(a, b, norm(t) + ".pdf") for a, b, t in runs(texts)]
                    want = [(a, b, n + ".pdf") for a, b, n in truth["sets"][s]["parts"]]
                    right += got == want
                    parts_right += len(set(got) & set(want))
                    parts_total += len(want)
                dt = time.time() - t0
                print(f"| {kind} | shell loop (corner-measured region) | {right}/{len(sets)} | "
                      f"{parts_right}/{parts_total} | {pages_total} | {dt / pages_total:.2f} |")

        print("\n## Scanned set pages: the turn found (anchored template)\n")
        print("| fed turn (clockwise) | pages | turned back right |\n|---|---|---|")
        for t in sorted(turn_stats):
            print(f"| {t} | {turn_stats[t][1]} | {turn_stats[t][0]} |")

        print("\n## Single scanned sheets: the number cell read exactly\n")
        sheets = truth["sheets"]
        results = {}
        for label, name, extra in (("anchored", "anchored", []), ("anchored --no-orient", "anchored", ["--no-orient"]),
                                   ("fractions", "fractions", [])):
            t0 = time.time()
            rep = cli_json(args.cli, ["extract", "--json"] + extra + ["--template", tmpl[name],
                                                                      os.path.join(args.corpus, "sheets")])
            results[label] = ({os.path.basename(f["path"]): (f["texts"] or [""])[0] for f in rep["files"]},
                              (time.time() - t0) / len(sheets))
        if not args.no_pipeline:
            t0 = time.time()
            results["shell"] = ({s: shell_page_text(os.path.join(args.corpus, "sheets", s), 1, tmp) for s in sheets},
                                (time.time() - t0) / len(sheets))
        groups = collections.OrderedDict()
        for s, t in sorted(sheets.items()):
            keys = [f"{t['sheet']} {'landscape' if t['landscape'] else 'portrait'}", f"turn {t['turn']}",
                    "shifted 3-5 mm, skew ≤1°" if any(t["shift_mm"]) else "not shifted", "all"]
            for k in keys:
                groups.setdefault(k, []).append(s)
        methods = list(results)
        print("| group | sheets | " + " | ".join(methods) + " |")
        print("|---|---|" + "---|" * len(methods))
        for k, members in groups.items():
            cells = []
            for m in methods:
                texts = results[m][0]
                ok = sum(norm(texts.get(s)) == sheets[s]["number"] for s in members)
                cells.append(f"{ok}/{len(members)}")
            print(f"| {k} | {len(members)} | " + " | ".join(cells) + " |")
        print("\n| method | s/sheet |\n|---|---|")
        for m in methods:
            print(f"| {m} | {results[m][1]:.2f} |")


if __name__ == "__main__":
    main()
