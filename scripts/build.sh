#!/usr/bin/env bash
# Builds the front end (when its sources changed) and then the C++ tree with CMake and Ninja.
# The build directory is relative to the repository root.
set -euo pipefail

usage() {
  cat <<EOF
usage: scripts/build.sh [build-dir] [extra cmake arguments...]
  build-dir defaults to 'build'. Example: scripts/build.sh build-asan -DORV_SANITIZE=ON
EOF
}

build_dir=build
if (($#)) && [[ $1 != -* ]]; then
  build_dir=$1
  shift
fi
for arg in "$@"; do
  if [[ $arg == -h || $arg == --help ]]; then usage; exit 0; fi
done

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
say() { printf 'build: %s\n' "$*"; }

# Only the GTK program embeds the front end; a core-only build has no use for it.
gui=1
shopt -s nocasematch
for arg in "$@"; do
  if [[ $arg =~ ^-DORV_BUILD_GUI(:BOOL)?=(OFF|0|NO|FALSE|N)$ ]]; then gui=0; fi
done
shopt -u nocasematch

# True when ui/dist is missing or older than a source file of the front end or than its last
# 'npm ci'.
ui_dist_is_stale() {
  local built=ui/dist/index.html
  [[ -f $built ]] || return 0
  [[ ui/node_modules/.orv-lock-hash -nt $built ]] && return 0
  [[ -n $(find ui \( -name node_modules -o -name dist -o -name test-results -o -name coverage \
    -o -name '.*' \) -prune -o -type f -newer "$built" -print -quit) ]]
}

if ((gui)); then
  if [[ ! -f ui/package.json ]]; then
    say "no ui/package.json: the window will have no front end"
  elif ui_dist_is_stale; then
    if [[ ! -d ui/node_modules ]]; then
      say "ui/node_modules is missing: run scripts/setup.sh first" >&2
      exit 1
    fi
    say "npm run build in ui/"
    npm --prefix ui run build
  else
    say "ui/dist: up to date"
  fi
fi

say "cmake in $build_dir/"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build_dir"
