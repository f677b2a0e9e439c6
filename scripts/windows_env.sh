# Sourced by the scripts/windows_*.sh that start Windows programs: one Wine prefix per
# build folder, made on first use. Needs BUILD set.
export WINEPREFIX="$(pwd)/$BUILD/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installer prompt when the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
WINE=$(command -v wine64 || echo /usr/lib/wine/wine64)
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$WINE" wineboot --init >/dev/null 2>&1
  wineserver -w
fi
