#!/usr/bin/env bash
# Installs what is missing, builds the program (only what it needs: no tests, no benchmarks) and
# starts Orvalis with the given arguments. Without a display the program says so and exits
# non-zero; that exit code is this script's.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" build --target orvtime
exec "$root/build/orvtime" "$@"
