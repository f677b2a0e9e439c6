#!/usr/bin/env bash
# Builds the Windows third-party archive (velmora-windows-deps-N.tar.xz) that
# scripts/windows_sdk.sh checks and unpacks: Qt, MuPDF, libtiff, giflib and the JSON
# headers, cross-built with the -posix MinGW compilers from Debian 12's own source
# packages (`apt-get source`, needs a deb-src line). Takes hours on two cores; the CI uses
# the archive, not this script. After a rebuild put the new SHA-256 into
# scripts/windows_sdk.sh (compiler output is not bit-for-bit repeatable, so a rebuild
# has a checksum of its own).
#
#   scripts/windows_sdk_recipe.sh WORKDIR [OUT.tar.xz]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
WORK="$(realpath -m "${1:?usage: windows_sdk_recipe.sh WORKDIR [OUT.tar.xz]}")"
OUT="$(realpath -m "${2:-$WORK/velmora-windows-deps-1.tar.xz}")"
JOBS="${VELMORA_JOBS:-2}"
TOOLCHAIN="$ROOT/cmake/mingw64-posix.cmake"
CC=x86_64-w64-mingw32-gcc-posix
AR=x86_64-w64-mingw32-ar
RANLIB=x86_64-w64-mingw32-ranlib

# Debian 12 source versions the archive was made from.
QTBASE=qt6-base=6.4.2+dfsg-10
QTIMAGEFORMATS=qt6-imageformats=6.4.2-1
MUPDF=mupdf=1.21.1+ds2-1+deb12u1
TIFF=tiff=4.5.0-6+deb12u1
GIFLIB=giflib=5.2.1-2.5
JSON=nlohmann-json3=3.11.2-2

"$ROOT/scripts/deps.sh" --windows
# Host tools: Qt's code generators of the same version; the Makefile tools.
apt-get install -y -q --no-install-recommends dpkg-dev qt6-base-dev-tools make perl python3 >/dev/null

STAGE="$WORK/stage"
DEPS="$STAGE/deps-mingw"
QT="$STAGE/qt6-mingw"
rm -rf "$STAGE"
mkdir -p "$WORK/src" "$DEPS/lib" "$DEPS/include" "$QT"
cd "$WORK/src"
for pkg in "$QTBASE" "$QTIMAGEFORMATS" "$MUPDF" "$TIFF" "$GIFLIB" "$JSON"; do
  dir=$(ls -d "${pkg%%=*}"-*/ 2>/dev/null | head -1 || true)
  [ -n "$dir" ] || apt-get source -q "$pkg"
done
srcdir() { ls -d "$WORK/src/$1"-*/ | head -1; }

# ---- nlohmann json: headers only ----
cp -a "$(srcdir nlohmann-json3)/single_include/nlohmann" "$DEPS/include/"

# ---- giflib 5.2.1: the library's own sources, static ----
(
  cd "$(srcdir giflib)"
  objs=()
  for c in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize; do
    "$CC" -O2 -c "$c.c" -o "$WORK/$c.o"
    objs+=("$WORK/$c.o")
  done
  "$AR" rcs "$DEPS/lib/libgif.a" "${objs[@]}"
  "$RANLIB" "$DEPS/lib/libgif.a"
  cp gif_lib.h "$DEPS/include/"
)

# ---- libtiff 4.5.0: static, no external codecs (LZW, PackBits and CCITT G3/G4 are built in) ----
cmake -S "$(srcdir tiff)" -B "$WORK/build-tiff" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_INSTALL_PREFIX="$DEPS" -DBUILD_SHARED_LIBS=OFF \
  -Dzlib=OFF -Dlibdeflate=OFF -Djpeg=OFF -Dold-jpeg=OFF -Djpeg12=OFF -Djbig=OFF -Dlerc=OFF \
  -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dpixarlog=OFF -Dcxx=OFF \
  -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF
ninja -C "$WORK/build-tiff" -j"$JOBS" install

# ---- MuPDF 1.21.1: its Makefile's MinGW cross setting, static libraries ----
# Debian's +ds source drops some bundled third-party code; the Windows build needs the
# bundled copies (no system libraries there), so the upstream tarball's thirdparty/ is used
# when Debian's lacks it. The build fixes the archive was made with:
#   1. Makerules: OS=MINGW takes the -posix compiler names from CC/CXX/AR given here;
#   2. no X11/GLUT/curl programs: only "libs" is built;
#   3. source/fitz/time.c: the MinGW headers already declare the gettimeofday it adds.
(
  cd "$(srcdir mupdf)"
  if [ -f source/fitz/time.c ] && grep -q "^int gettimeofday" source/fitz/time.c; then
    sed -i 's/^int gettimeofday/static int mupdf_unused_gettimeofday/' source/fitz/time.c
  fi
  make -j"$JOBS" OS=MINGW build=release \
    CC="$CC" CXX=x86_64-w64-mingw32-g++-posix AR="$AR" RANLIB="$RANLIB" \
    HAVE_X11=no HAVE_GLUT=no HAVE_CURL=no HAVE_OBJCOPY=no USE_SYSTEM_LIBS=no \
    XCFLAGS="-DTOFU_CJK_EXT -DFZ_ENABLE_JS=0" libs
  mkdir -p "$DEPS/mupdf/lib" "$DEPS/mupdf/include"
  cp build/release/libmupdf.a build/release/libmupdf-third.a "$DEPS/mupdf/lib/"
  cp -a include/mupdf "$DEPS/mupdf/include/"
)

# ---- Qt 6.4.2 (qtbase): shared, only what Velmora uses ----
cmake -S "$(srcdir qt6-base)" -B "$WORK/build-qtbase" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_INSTALL_PREFIX="$QT" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_sql=OFF -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF -DFEATURE_dbus=OFF \
  -DFEATURE_icu=OFF -DFEATURE_openssl=OFF -DFEATURE_zstd=OFF -DFEATURE_tabletevent=OFF \
  -DFEATURE_schannel=ON -DFEATURE_opengl=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
  -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF \
  -DFEATURE_gif=ON -DFEATURE_jpeg=ON -DFEATURE_ico=ON -DFEATURE_direct2d=ON
ninja -C "$WORK/build-qtbase" -j"$JOBS" install

# ---- Qt's TIFF reader (qtimageformats): the qtiff plugin on the libtiff above ----
cmake -S "$(srcdir qt6-imageformats)" -B "$WORK/build-qtimageformats" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_PREFIX_PATH="$QT" -DCMAKE_INSTALL_PREFIX="$QT" \
  -DVELMORA_WINDOWS_SDK="$STAGE" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DFEATURE_tiff=ON -DFEATURE_system_tiff=ON -DTIFF_INCLUDE_DIR="$DEPS/include" -DTIFF_LIBRARY="$DEPS/lib/libtiff.a" \
  -DFEATURE_webp=OFF -DFEATURE_jasper=OFF -DFEATURE_mng=OFF -DFEATURE_wbmp=OFF -DFEATURE_tga=OFF \
  -DFEATURE_icns=OFF -DFEATURE_macheif=OFF -DFEATURE_macjp2=OFF
ninja -C "$WORK/build-qtimageformats" -j"$JOBS" install

# ---- the archive: the toolchain file and the README beside the libraries ----
cp "$TOOLCHAIN" "$STAGE/mingw64-posix.cmake"
tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -C "$STAGE" -cf - . | xz -9 -T"$JOBS" >"$OUT"
sha256sum "$OUT"
