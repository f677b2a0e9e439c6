#!/usr/bin/env bash
# Builds the Debian package from a build folder, installs it on this machine (dpkg -i, then
# apt-get -f install for its dependencies), reads a scan with the installed velmora-cli
# from a folder outside the tree, and removes the package again, checking nothing is left.
# Needs root. Usage: scripts/package_test.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(cd "${1:-build}" && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "package test: skipped (needs root)"
  exit 0
fi
if dpkg -s velmora >/dev/null 2>&1; then
  echo "package test: velmora is already installed here; not touching it" >&2
  exit 1
fi
rm -f "$dir"/velmora_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/velmora_*.deb)
work=$(mktemp -d)
trap 'rm -rf "$work"; dpkg -s velmora >/dev/null 2>&1 && apt-get purge -y -q velmora >/dev/null 2>&1 || true' EXIT
export DEBIAN_FRONTEND=noninteractive
dpkg -i "$deb" >/dev/null 2>&1 || apt-get -f install -y -q >/dev/null
dpkg -s velmora | grep -q '^Status: install ok installed'
dpkg -L velmora | sort >"$work/files"

convert -size 900x220 xc:white -fill black -font DejaVu-Sans -pointsize 72 -draw "text 80,140 'GS-102-A'" "$work/scan.png"
out=$(cd "$work" && env -i HOME="$work" PATH=/usr/bin:/bin velmora-cli extract --region 0,0,1,1 scan.png)
echo "$out" | grep -q 'GS-102-A' || { echo "package test: installed velmora-cli read: $out" >&2; exit 1; }
env -i PATH=/usr/bin:/bin velmora --version | grep -qx 'velmora [0-9.]*'

apt-get purge -y -q velmora >/dev/null
left=0
while read -r f; do
  if [ -f "$f" ] || [ -L "$f" ]; then echo "package test: left behind: $f" >&2; left=1; fi
done <"$work/files"
((left == 0))
echo "package test: $(basename "$deb") installed, read a scan, removed cleanly"
