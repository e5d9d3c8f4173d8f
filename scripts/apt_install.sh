# Sourced by the install scripts. apt_install PACKAGE...: installs those of the Debian packages
# that are not installed yet. Another apt run on the machine (another checkout's deps.sh,
# unattended upgrades) holds apt's locks for a while: both apt steps wait for it rather than
# fail at once.
apt_install() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  local wait_for_lock=(-o DPkg::Lock::Timeout=600)
  $sudo apt-get update -qq "${wait_for_lock[@]}"
  $sudo apt-get install -y -qq --no-install-recommends "${wait_for_lock[@]}" "${missing[@]}"
}
