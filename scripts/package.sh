#!/usr/bin/env bash
# Builds the Debian package of Zunelo (release configuration, installed under /usr, Debian's
# hardening flags), checks its control data and contents, validates the desktop entry and the
# AppStream data it carries, and runs lintian on it (any error fails the script).
#
#   bash scripts/package.sh            # package in build/package/zunelo_<version>_<arch>.deb
#
# ZUNELO_PACKAGE_BUILD_DIR chooses another build folder, JOBS the number of compile jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${ZUNELO_PACKAGE_BUILD_DIR:-$root/build/package}

bash scripts/deps.sh

flags() { (cd "$root" && dpkg-buildflags --get "$1" 2>/dev/null); }
cxxflags="$(flags CPPFLAGS) $(flags CXXFLAGS)"
cflags="$(flags CPPFLAGS) $(flags CFLAGS)"
ldflags="$(flags LDFLAGS) -Wl,-z,now"

cmake --preset release -B "$build" \
  -DCMAKE_INSTALL_PREFIX=/usr -DZUNELO_TESTS=OFF -DZUNELO_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_C_FLAGS="$cflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}"
rm -f "$build"/zunelo_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/zunelo_*.deb)

fail() { echo "package.sh: $*" >&2; exit 1; }

# Control data.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = zunelo ] || fail "wrong package name"
version=$(sed -n 's/^project(zunelo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(field Version)" = "$version" ] || fail "wrong version $(field Version), not $version"
depends=$(field Depends)
names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
for lib in libc6 libstdc++6 libgtk-3-0 libwebkit2gtk-4.1-0 libboost-json1.81.0 \
  libboost-url1.81.0 libfmt9 libbrotli1 libxml2; do
  grep -qxF "$lib" <<<"$names" || fail "Depends lacks $lib: $depends"
done
recommends=$(field Recommends)
for name in gstreamer1.0-libav gstreamer1.0-pulseaudio; do
  tr ',|' '\n\n' <<<"$recommends" | sed 's/^ *//; s/[ (].*//' | grep -qxF "$name" ||
    fail "Recommends lacks $name: $recommends"
done

# Contents: everything the program needs, and no test program.
contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
libdir=usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/zunelo
for path in usr/bin/zunelo $libdir/libzunelo-gtk.so $libdir/libzunelo-gtk-dialog.so \
  $libdir/webext/libzunelo-webext.so usr/share/applications/com.varten.app.desktop \
  usr/share/metainfo/com.varten.app.metainfo.xml \
  usr/share/icons/hicolor/32x32/apps/com.varten.app.png \
  usr/share/icons/hicolor/128x128/apps/com.varten.app.png \
  usr/share/icons/hicolor/256x256/apps/com.varten.app.png \
  usr/share/icons/hicolor/scalable/apps/com.varten.app.svg \
  usr/share/man/man1/zunelo.1.gz usr/share/doc/zunelo/copyright \
  usr/share/doc/zunelo/changelog.gz; do
  grep -qx "\./$path" <<<"$contents" || fail "the package lacks /$path"
done
if grep -Eq 'test|bench' <<<"$contents"; then fail "the package holds test programs"; fi

# The installed desktop entry and AppStream data, as packaged.
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb --extract "$deb" "$tree"
desktop-file-validate "$tree/usr/share/applications/com.varten.app.desktop"
appstreamcli validate --no-net --pedantic "$tree/usr/share/metainfo/com.varten.app.metainfo.xml"

echo "lintian:"
lintian --fail-on error --display-info "$deb" || fail "lintian reports errors"

echo
dpkg-deb --field "$deb"
echo "Package: $deb ($(stat -c %s "$deb") bytes)"
