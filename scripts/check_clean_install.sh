#!/usr/bin/env bash
# Installs the Debian package into a clean Debian 12 root and starts the installed program
# there under Xvfb: the package's dependencies must be all a bare system needs. Not part of
# the test command: it downloads a root from the mirror this machine's apt uses (some hundred
# megabytes). Needs root (chroot and bind mounts).
#
#   bash scripts/check_clean_install.sh             # builds the package first (scripts/package.sh)
#   ZUNELO_DEB=path/to.deb bash scripts/check_clean_install.sh
#
# It reports the size of the root before and after the install, the time taken, and whether
# the program opened its window and ended with 0 on SIGTERM. The package goes in as a user
# installs it (apt install ./zunelo_*.deb, recommended packages included).
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "check_clean_install.sh: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "run it as root: it uses chroot and bind mounts"

bash scripts/deps.sh
if ! dpkg-query -W -f='${Status}' mmdebstrap 2>/dev/null | grep -q "install ok installed"; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends mmdebstrap
fi

deb=${ZUNELO_DEB:-}
if [ -z "$deb" ]; then
  bash scripts/package.sh >/dev/null
  deb=$(ls build/package/zunelo_*.deb)
fi
deb=$(realpath "$deb")

# The first Debian mirror apt is configured with here.
sources=$(ls /etc/apt/sources.list /etc/apt/sources.list.d/*.sources \
  /etc/apt/sources.list.d/*.list 2>/dev/null || true)
mirror=$(cat $sources /dev/null |
  sed -n 's/^URIs: *\([^ ]*\).*/\1/p; s/^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*\) .*/\2/p' |
  grep -v security | head -1 || true)
[ -n "$mirror" ] || fail "no Debian mirror found in the apt sources"

work=$(mktemp -d /var/tmp/zunelo-clean-XXXXXX)
root=$work/root
xvfb=""
mounts=()
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

started=$SECONDS
echo "== a clean bookworm root from $mirror"
mmdebstrap --quiet --variant=apt bookworm "$root" "$mirror"
bare_mb=$(du -sm --one-file-system "$root" | cut -f1)

echo "== the package and what it depends on"
for dir in proc sys dev; do
  mount --rbind "/$dir" "$root/$dir"
  mounts+=("$root/$dir")
done
cp "$deb" "$root/tmp/"
chroot "$root" apt-get update -qq
chroot "$root" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq "/tmp/$(basename "$deb")" >/dev/null
installed_mb=$(du -sm --one-file-system "$root" | cut -f1)

echo "== the installed program under Xvfb"
read -r display < <(
  exec 3>&1
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 >/dev/null 2>&1 &
  echo "pid $!" >"$work/xvfb.pid"
)
xvfb=$(cut -d' ' -f2 "$work/xvfb.pid")
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
mounts+=("$root/tmp/.X11-unix")
mkdir -p "$root/home/merchant" "$root/run/merchant"
chmod 700 "$root/run/merchant"
# No session bus in the root: the program runs alone, its profile lock still taken.
chroot "$root" env -i PATH=/usr/bin:/bin HOME=/home/merchant XDG_RUNTIME_DIR=/run/merchant \
  DISPLAY=":$display" LANG=C.UTF-8 NO_AT_BRIDGE=1 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
  /usr/bin/zunelo 2>"$work/stderr" &
program=$!
opened=no
for _ in $(seq 600); do
  if DISPLAY=":$display" xdotool search --onlyvisible --name '^Zunelo - Painel do Comerciante$' \
    >/dev/null 2>&1; then
    opened=yes
    break
  fi
  kill -0 "$program" 2>/dev/null || break
  sleep 0.1
done
[ "$opened" = yes ] && mkdir -p build && DISPLAY=":$display" import -window root build/clean-install.png \
  2>/dev/null || true
kill -TERM "$program" 2>/dev/null || true
status=0
wait "$program" || status=$?

echo
echo "root: ${bare_mb} MB bare, ${installed_mb} MB with Zunelo and its dependencies"
echo "time: $((SECONDS - started)) s"
echo "window opened: $opened; exit status on SIGTERM: $status"
if [ -s "$work/stderr" ]; then
  echo "standard error:"
  sed 's/^/  /' "$work/stderr"
fi
[ "$opened" = yes ] && [ "$status" -eq 0 ] || fail "the installed program did not start and end cleanly"
