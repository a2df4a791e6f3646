#!/usr/bin/env bash
# Installs what building and running Orvalis need on Debian 12 (with --test, also what its
# tests need), then the front end's npm packages. Only what is missing is installed, so a second
# run takes a second or two.
set -euo pipefail

# Debian packages the build needs: CMake looks for the test and benchmark libraries (libltc-dev
# among them) even when it builds only the program; dpkg-dev and file make CPack's Debian
# package (scripts/package.sh). Add new build dependencies here.
BUILD_PACKAGES=(
  build-essential cmake ninja-build pkg-config clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libcpp-httplib-dev
  librtaudio-dev librtmidi-dev libjack-jackd2-dev zlib1g-dev libmdnsd-dev libbrotli-dev
  libgtest-dev libgmock-dev libbenchmark-dev liblo-dev libltc-dev
  dpkg-dev file
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libpulse-dev
)

# GStreamer plugins the songs are decoded with (by the back end's player, and by the web view in
# a page that plays them itself): WAV, MP3, AAC/M4A and FLAC (good), Ogg Vorbis and Opus (base),
# AIFF, the AAC decoder and the Opus parser (bad), and the PulseAudio output (good).
PLAYBACK_PACKAGES=(
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
)

# Fonts the pages fall back to: the symbols and emoji of their labels (the mini window's pin,
# bin and lock among them), which neither Montserrat nor DejaVu draws, and the Japanese, Korean
# and Chinese faces that the font list names after Montserrat ("Noto Sans CJK SC/JP/KR"), which
# the window needs as soon as the interface is switched to one of those languages.
FONT_PACKAGES=(
  fonts-symbola fonts-noto-cjk
)

# Debian packages the tests need on top of the build's. Add new test dependencies here.
TEST_PACKAGES=(
  xvfb xauth x11-utils x11-xserver-utils webkit2gtk-driver chromium fonts-dejavu-core libx11-dev
  liblo-tools sox pulseaudio pulseaudio-utils jackd2
  iproute2 xdg-utils dbus dbus-x11 clang libclang-rt-14-dev lld openbox curl bind9-dnsutils
  wrk zbar-tools x11-apps python3-gi gir1.2-atspi-2.0 at-spi2-core xdotool
  desktop-file-utils shared-mime-info libglib2.0-bin
  gstreamer1.0-pulseaudio
)

usage() {
  cat <<EOF
usage: scripts/setup.sh [--test]
  Installs the Debian packages that building and running Orvalis need (--test: and its
  tests), then runs 'npm ci' in ui/ when ui/node_modules is missing or older than
  ui/package-lock.json.
EOF
}

with_tests=0
for arg in "$@"; do
  case $arg in
    --test) with_tests=1 ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
say() { printf 'setup: %s\n' "$*"; }

wanted=("${BUILD_PACKAGES[@]}" "${PLAYBACK_PACKAGES[@]}" "${FONT_PACKAGES[@]}")
if ((with_tests)); then wanted+=("${TEST_PACKAGES[@]}"); fi
# The machine image ships a newer Node.js than Debian's, outside Debian's nodejs/npm pair;
# install Debian's only where there is none, never over an existing one.
command -v node >/dev/null || wanted+=(nodejs)
command -v npm >/dev/null || wanted+=(npm)

missing=()
for pkg in "${wanted[@]}"; do
  [[ $(dpkg-query -W -f='${db:Status-Abbrev}' "$pkg" 2>/dev/null) == ii* ]] || missing+=("$pkg")
done

if ((${#missing[@]})); then
  as_root=()
  if ((EUID != 0)); then
    command -v sudo >/dev/null || { say "not root and no sudo: install ${missing[*]} by hand" >&2; exit 1; }
    as_root=(sudo)
  fi
  log=$(mktemp "${TMPDIR:-/tmp}/orv-setup.XXXXXX.log")
  say "installing ${missing[*]} (apt log: $log)"
  if ! "${as_root[@]}" apt-get update >"$log" 2>&1 ||
    ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y --no-install-recommends "${missing[@]}" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    say "apt-get failed; the whole log is in $log" >&2
    exit 1
  fi
  rm -f "$log"
else
  say "Debian packages: all present"
fi

ui="$root/ui"
if [[ ! -f $ui/package.json ]]; then
  say "no ui/package.json: no front-end packages to install"
  exit 0
fi
if [[ ! -f $ui/package-lock.json ]]; then
  say "ui/package-lock.json is missing: run 'npm install' in ui/ and commit the lock file" >&2
  exit 1
fi
lock_hash=$(sha256sum "$ui/package-lock.json" | cut -d' ' -f1)
stamp="$ui/node_modules/.orv-lock-hash"
if [[ -f $stamp && $(<"$stamp") == "$lock_hash" ]]; then
  say "ui/node_modules: up to date"
else
  say "npm ci in ui/"
  # --include=dev: the build and the tests need the dev dependencies even where
  # NODE_ENV=production is set.
  (cd "$ui" && npm ci --include=dev --no-audit --no-fund --loglevel=error)
  printf '%s\n' "$lock_hash" >"$stamp"
fi
