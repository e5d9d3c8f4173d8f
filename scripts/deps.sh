#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Zunelo needs.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

build_pkgs=(
  cmake ninja-build g++ pkg-config clang-format clang-tidy ccache
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libfmt-dev libbrotli-dev brotli libxml2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
)
# bubblewrap and xdg-dbus-proxy: the engine's sandbox around its web processes (the engine's
# package brings them; named here since the program turns the sandbox on).
run_pkgs=(
  xvfb xauth metacity dbus dbus-x11 at-spi2-core
  imagemagick xdotool x11-utils wmctrl nodejs sway grim wtype
  python3 python3-dbusmock python3-gi gir1.2-glib-2.0 gir1.2-atspi-2.0 openssl
  fonts-dejavu-core x11-xserver-utils hunspell-pt-br hunspell-en-us
  desktop-file-utils appstream lintian dpkg-dev fakeroot file gzip
  bubblewrap xdg-dbus-proxy
)
# The ring tests and bench/ring.py: both sound servers with null sinks, recorded through the
# PulseAudio tools, and the engine's GStreamer sink and decoders as the package recommends them.
sound_pkgs=(
  pulseaudio pulseaudio-utils pipewire pipewire-bin pipewire-pulse wireplumber
  gstreamer1.0-pulseaudio gstreamer1.0-libav gstreamer1.0-plugins-good
)

# npm installs the build's minifier (below). Node.js packages from elsewhere bring their own npm,
# which Debian's would conflict with.
command -v npm >/dev/null || build_pkgs+=(npm)

source scripts/apt_install.sh
apt_install "${build_pkgs[@]}" "${run_pkgs[@]}" "${sound_pkgs[@]}"

# The page-script minifier, exactly as tools/minify/package-lock.json pins it. The copy of the
# lock file left in node_modules tells whether the installed tree still matches it.
minify=tools/minify
if ! cmp -s "$minify/package-lock.json" "$minify/node_modules/.installed-lock.json"; then
  (cd "$minify" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  cp "$minify/package-lock.json" "$minify/node_modules/.installed-lock.json"
fi
