#!/usr/bin/env bash
# Builds the Debian package of Orvalis: installs what is missing, builds the two programs in
# build/ (only what they need) and runs CPack there, which leaves build/orvalis_VERSION_ARCH.deb.
# Install it with: sudo apt install ./build/orvalis_*.deb
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" build --target orvtime --target orvtime-headless
cd "$root/build"
cpack -G DEB
