#!/bin/bash
# velmora-cli rename over a folder of PDFs: dry runs (no moves, no journal) and real runs
# (moves and their journal) alternately, ROUNDS each, on a fresh copy of the folder each time.
#   bench/journal_cli.sh CLI CORPUS_DIR [ROUNDS]
# CORPUS_DIR e.g. the "producers" folder of: velmora_bench_cli --files 0 --scanned-files 0
#   --producer-files 20 --keep DIR --generate-only
set -euo pipefail
cli=$1
corpus=$2
rounds=${3:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/journal-cli-XXXXXX")
trap 'rm -rf "$work"' EXIT
echo '{"separator": "_", "postprocess_enabled": false, "cleanup_mode": 0}' >"$work/settings.json"
n=$(find "$corpus" -maxdepth 1 -name '*.pdf' | wc -l)
for round in $(seq "$rounds"); do
  for mode in dry real; do
    rm -rf "$work/files" "$work/journal.jsonl"
    cp -r "$corpus" "$work/files"
    sync
    args=(rename --json --jobs 2 --settings "$work/settings.json" --region 0.55,0.86,0.99,0.99
          --journal "$work/journal.jsonl")
    [ "$mode" = dry ] && args+=(--dry-run)
    start=$(date +%s.%N)
    "$cli" "${args[@]}" "$work/files" >"$work/report.json" || true
    end=$(date +%s.%N)
    python3 - "$work/report.json" "$mode" "$round" "$start" "$end" "$n" <<'PY'
import json, sys
report, mode, rnd, start, end, n = sys.argv[1:]
s = json.load(open(report))["summary"]
t = float(end) - float(start)
print(f"{mode:4} round {rnd}: {t:.3f} s, {t * 1000 / int(n):.2f} ms/file, renamed {s['renamed']}, planned {s['planned']}, failed {s['failed']}")
PY
  done
done
