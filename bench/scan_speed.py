#!/usr/bin/python3
"""Scanned PDFs read in one velmora-cli call, side by side in one run with the shell loop
a user would write (pdftoppm -r 288 of the region, then the tesseract command).

    /usr/bin/python3 bench/scan_speed.py BUILD_DIR PDF... [--jobs 1,2,0] [--rounds N] [--before DIR]

Every file is read with the same two regions of the title-block corner (fractions of the
page). --jobs 0 means velmora-cli's default; --before names a folder holding an earlier
velmora-cli (with its "models"), timed the same way in the same run. Prints seconds and
files per second.
"""
import argparse, os, subprocess, sys, tempfile, time

REGIONS = [(0.55, 0.80, 0.77, 0.98), (0.77, 0.80, 0.98, 0.98)]


def velmora(cli, files, jobs):
    args = [cli, "extract", "--json"]
    if jobs:
        args += ["--jobs", str(jobs)]
    for r in REGIONS:
        args += ["--region", ",".join(map(str, r))]
    t = time.perf_counter()
    subprocess.run(args + files, capture_output=True, check=False)
    return time.perf_counter() - t


def page_points(path):
    out = subprocess.run(["pdfinfo", path], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("Page size:"):
            w, _, h = line.split(":", 1)[1].split()[:3]
            return float(w), float(h)
    raise RuntimeError(f"no page size: {path}")


def pipeline(files):
    t = time.perf_counter()
    with tempfile.TemporaryDirectory() as tmp:
        for f in files:
            w, h = page_points(f)
            for x1, y1, x2, y2 in REGIONS:
                x, y, rw, rh = (int(v * 4) for v in (x1 * w, y1 * h, (x2 - x1) * w, (y2 - y1) * h))
                crop = os.path.join(tmp, "crop")
                subprocess.run(["pdftoppm", "-q", "-f", "1", "-l", "1", "-r", "288", "-x", str(x), "-y", str(y),
                                "-W", str(rw), "-H", str(rh), "-singlefile", "-png", f, crop], check=True)
                subprocess.run(["tesseract", crop + ".png", "-", "-l", "chi_sim+eng", "--psm", "6"],
                               capture_output=True, check=False)
    return time.perf_counter() - t


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("files", nargs="+")
    ap.add_argument("--jobs", default="1,2,0")
    ap.add_argument("--rounds", type=int, default=2)
    ap.add_argument("--before")
    a = ap.parse_args()
    n = len(a.files)
    print(f"{n} scanned PDFs, {len(REGIONS)} regions each, best of {a.rounds}")
    base = None
    for label, folder in (("before", a.before), ("", a.build)):
        if not folder:
            continue
        cli = os.path.join(folder, "velmora-cli")
        velmora(cli, a.files[:1], 1)  # the runtime's compiled models are cached from here on
        for jobs in (int(j) for j in a.jobs.split(",")):
            s = min(velmora(cli, a.files, jobs) for _ in range(a.rounds))
            print(f"{label} velmora-cli --jobs {jobs or 'default'}: {s:.2f} s, {n / s:.1f} files/s".strip())
            if not label:
                base = base or s
    p = pipeline(a.files)
    print(f"pdftoppm -r 288 + tesseract: {p:.2f} s, {n / p:.2f} files/s")
    print(f"pipeline / velmora-cli --jobs {a.jobs.split(',')[0]}: {p / base:.1f}x")


if __name__ == "__main__":
    sys.exit(main())
