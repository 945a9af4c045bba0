# Installs what a fresh Debian 12 machine lacks, with apt-get only.
# Sourced by scripts/test, scripts/fuzz, scripts/run and scripts/build-windows.
# Usage: kv_install_deps [gui] [browser] [fuzz] [windows]
kv_install_deps() {
  local pkgs="cmake g++ make pkg-config ccache libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libboost-dev nlohmann-json3-dev libxcb1-dev xvfb xauth x11-utils"
  local want
  for want in "$@"; do
    case "$want" in
      gui) pkgs="$pkgs qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins fonts-dejavu-core imagemagick" ;;
      # headless Chromium for the test of the live-data page
      browser) pkgs="$pkgs chromium" ;;
      # clang with the libFuzzer and sanitizer runtimes
      fuzz) pkgs="$pkgs clang-14 libclang-rt-14-dev" ;;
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

# True when display :$1 is taken: a server answers on it, or a live process
# holds its lock (a server that refuses us still holds the lock).
kv_display_taken() {
  local holder
  xdpyinfo -display ":$1" >/dev/null 2>&1 && return 0
  holder=$(tr -dc 0-9 2>/dev/null <"/tmp/.X$1-lock") || return 1
  [ -n "$holder" ] && [ -d "/proc/$holder" ]
}

# Starts Xvfb on a free display for tests that need X; stopped on exit. It
# tries the numbers in KV_XVFB_DISPLAYS (default 91 to 99) and fails when
# none is free. The server counts as ours only once it holds the display's
# lock and answers: another job may take a number between check and start.
kv_start_xvfb() {
  local displays="${KV_XVFB_DISPLAYS:-91 92 93 94 95 96 97 98 99}" n pid
  for n in $displays; do
    kv_display_taken "$n" && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      if [ "$(tr -dc 0-9 2>/dev/null <"/tmp/.X$n-lock")" = "$pid" ] &&
        xdpyinfo -display ":$n" >/dev/null 2>&1; then
        KV_XVFB_PID=$pid
        export DISPLAY=":$n"
        return 0
      fi
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "kv_start_xvfb: none of the X displays $displays is free; set KV_XVFB_DISPLAYS to other numbers" >&2
  return 1
}

# Runs from an EXIT trap under set -e: the server's exit status (killed)
# must not become the script's.
kv_stop_xvfb() {
  if [ -n "${KV_XVFB_PID:-}" ]; then
    kill "$KV_XVFB_PID" 2>/dev/null || true
    wait "$KV_XVFB_PID" 2>/dev/null || true
  fi
  KV_XVFB_PID=""
}
