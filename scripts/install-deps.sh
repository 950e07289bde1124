#!/usr/bin/env bash
# Installs, from Debian's registry, whatever the build and the tests need and the
# machine lacks. Safe to run again: it does nothing when everything is there.
# With --web it installs, in addition, what `make web` and `make test-web` need (emscripten
# and chromium: about 1.2 GB, so the native build never pulls them).
set -euo pipefail

web=0
for arg in "$@"; do
  case "$arg" in
    --web) web=1 ;;
    *) echo "install-deps: unknown option $arg" >&2; exit 2 ;;
  esac
done

packages=(
  g++ cmake ninja-build make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libfreetype-dev libpng-dev zlib1g-dev
  xfonts-base xvfb xauth libxtst6 sox
  libsndfile1-dev libsoxr-dev ffmpeg libglib2.0-bin
  desktop-file-utils man-db dpkg-dev clang-format
  ccache
  clang libclang-rt-14-dev
)
if [ "$web" -eq 1 ]; then
  # googletest: its sources, built with em++ for the unit suites under node; binaryen's
  # wasm-dis and python3 list the functions the page's build suspends through.
  packages+=(emscripten chromium nodejs googletest binaryen python3)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
if ! { $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log"
  echo "install-deps: apt-get failed" >&2
  exit 1
fi
rm -f "$log"
