# Installs what a fresh Debian 12 machine lacks, with apt-get only.
# Sourced by scripts/test, scripts/run and scripts/build-windows.
# Usage: kv_install_deps [gui] [windows]
kv_install_deps() {
  local pkgs="cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libxcb1-dev xvfb xauth x11-utils"
  local want
  for want in "$@"; do
    case "$want" in
      gui) pkgs="$pkgs qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins fonts-dejavu-core imagemagick" ;;
      # The cross compiler (posix threads for std::thread), GoogleTest's
      # sources for building it for Windows, and Wine to run the tests.
      windows) pkgs="$pkgs g++-mingw-w64-x86-64-posix googletest wine wine64" ;;
    esac
  done
  local missing=""
  for p in $pkgs; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing:$missing"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
}

# Starts Xvfb on a free display for tests that need X; stopped on exit.
kv_start_xvfb() {
  local n
  for n in 91 92 93 94 95 96 97 98 99; do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  KV_XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 1 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && return 0
    sleep 0.1
  done
  echo "Xvfb did not start" >&2
  return 1
}

kv_stop_xvfb() {
  [ -n "${KV_XVFB_PID:-}" ] && kill "$KV_XVFB_PID" 2>/dev/null && wait "$KV_XVFB_PID" 2>/dev/null
  KV_XVFB_PID=""
}
