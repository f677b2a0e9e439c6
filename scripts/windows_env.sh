# Sourced by the scripts/windows_*.sh that start Windows programs: one Wine prefix per
# build folder, made on first use. Needs BUILD set.
# Without BUILD the prefix would land in the project root (and in git).
: "${BUILD:?set BUILD to the Windows build folder before sourcing windows_env.sh}"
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
