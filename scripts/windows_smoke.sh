#!/usr/bin/env bash
# velmora-cli.exe (DIR/velmora-cli.exe, default build-win) reads a text PDF, a scanned PDF
# and a PNG scan under Wine; each file's status, texts and text source must be what the
# Linux build (LINUX_BUILD/velmora-cli) gives for the same files, the confidence within 0.03.
# The region leaves out the scan's last line, which the cut halves.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build-win}"
LINUX_BUILD="${2:-build}"
CLI_EXE="${3:-$BUILD/velmora-cli.exe}"
source scripts/windows_env.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp tests/fixtures/text_layer/invoice_libreoffice.pdf tests/fixtures/scans/two_lines_under_seal_150dpi.pdf "$work/"
# A PNG scan from another producer than ours.
convert tests/fixtures/scans/seal_over_date.jpg "$work/seal_over_date.png"
files=("$work/invoice_libreoffice.pdf" "$work/two_lines_under_seal_150dpi.pdf" "$work/seal_over_date.png")
args=(extract --json --jobs 1 --region 0,0,1,0.8)
"$WINE" "$CLI_EXE" "${args[@]}" "${files[@]}" >"$work/windows.json"
"$LINUX_BUILD/velmora-cli" "${args[@]}" "${files[@]}" >"$work/linux.json"
python3 - "$work/windows.json" "$work/linux.json" <<'PY'
import json, sys
def load(p):
    with open(p, encoding="utf-8") as f:
        return [(x["status"], x["texts"], [(r["source"], r["confidence"]) for r in x["regions"]])
                for x in json.load(f)["files"]]
win, lin = load(sys.argv[1]), load(sys.argv[2])
ok = len(win) == len(lin) == 3
for w, l in zip(win, lin):
    print("windows:", w)
    # Texts and sources must agree; a scan's JPEG is decoded by another libjpeg in the
    # Windows MuPDF, which moves the confidence a little (identical pixels give identical
    # figures): up to 0.03, as the kept read of the two looks may differ in its least
    # sure line.
    same = w[0] == l[0] == "ok" and w[1] == l[1] and w[1] and w[1][0] and \
        [s for s, _ in w[2]] == [s for s, _ in l[2]] and \
        all(abs(a - b) <= 0.03 for (_, a), (_, b) in zip(w[2], l[2]))
    if not same or w != l:
        print("linux:  ", l)
    ok = ok and same
print("velmora-cli.exe under Wine:", "same texts as Linux" if ok else "DIFFERS FROM LINUX")
sys.exit(0 if ok else 1)
PY
