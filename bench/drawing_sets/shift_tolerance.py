#!/usr/bin/python3
"""How far a region may lie off the number cell before its read fails: the anchored region of
make_sets.py moved by -8..+8 mm across and down (one template, one region per offset), read
by velmora-cli extract on the upright, unshifted single sheets of a corpus. Run by hand.

    /usr/bin/python3 bench/drawing_sets/shift_tolerance.py CORPUS [--cli build/velmora-cli] [--margin MM]

--margin widens every region by MM on each side (what a wider crop would give).
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from make_sets import REGION  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus")
    ap.add_argument("--cli", default=os.path.join(HERE, "..", "..", "build", "velmora-cli"))
    ap.add_argument("--margin", type=float, default=0.0)
    args = ap.parse_args()
    truth = json.load(open(os.path.join(args.corpus, "truth.json"), encoding="utf-8"))["sheets"]
    sheets = sorted(s for s, t in truth.items() if t["turn"] == 0 and not any(t["shift_mm"]))
    offsets = [(d, 0) for d in range(-8, 9)] + [(0, d) for d in range(-8, 9) if d != 0]
    regions = []
    for dx, dy in offsets:
        # Moving the region right brings it nearer the right edge: its distance shrinks.
        rdx, rdy = REGION["dx"] - dx - args.margin, REGION["dy"] - dy - args.margin
        w, h = REGION["w"] + 2 * args.margin, REGION["h"] + 2 * args.margin
        regions.append(f"r{dx},{dy}&&&0,0,0,0&&&0,0,0,0&&&anchor:br,{rdx:.2f},{rdy:.2f},{w:.2f},{h:.2f}")
    with tempfile.TemporaryDirectory() as tmp:
        tpl = os.path.join(tmp, "t.json")
        with open(tpl, "w", encoding="utf-8") as f:
            json.dump({"name": "shift", "regions": regions}, f, ensure_ascii=False)
        paths = [os.path.join(args.corpus, "sheets", s) for s in sheets]
        p = subprocess.run([args.cli, "extract", "--json", "--no-orient", "--template", tpl] + paths,
                           capture_output=True, text=True)
        rep = json.loads(p.stdout)
    ok = [0] * len(offsets)
    for f in rep["files"]:
        want = truth[os.path.basename(f["path"])]["number"]
        for i, t in enumerate(f["texts"]):
            ok[i] += re.sub(r"\s+", "", t) == want
    n = len(rep["files"])
    print(f"{n} upright unshifted sheets (A4-A0), margin {args.margin} mm\n")
    print("| offset across (mm) | " + " | ".join(str(dx) for dx, dy in offsets if dy == 0) + " |")
    print("|---|" + "---|" * sum(1 for _, dy in offsets if dy == 0))
    print("| read right | " + " | ".join(f"{ok[i]}/{n}" for i, (dx, dy) in enumerate(offsets) if dy == 0) + " |")
    downs = [(i, dy) for i, (dx, dy) in enumerate(offsets) if dx == 0]
    downs.sort(key=lambda x: x[1])
    print("\n| offset down (mm) | " + " | ".join(str(dy) for _, dy in downs) + " |")
    print("|---|" + "---|" * len(downs))
    print("| read right | " + " | ".join(f"{ok[i]}/{n}" for i, _ in downs) + " |")


if __name__ == "__main__":
    main()
