#!/usr/bin/env bash
# Builds the front end (when its sources changed) and then the C++ tree with CMake and Ninja.
# The build directory is relative to the repository root.
set -euo pipefail

usage() {
  cat <<EOF
usage: scripts/build.sh [full | asan | tsan | ui | build-dir] [--target NAME]... [cmake arguments...]
  ui       the front end alone (ui/dist), when its sources changed since it was built
  The builds of scripts/test.sh, each in a folder of its own:
    full   build/       everything: the program, tests, window-test programs, benchmarks
    asan   build-asan/  the core, unit and integration tests, fuzz targets; clang with
                        AddressSanitizer + UBSan (Debug)
    tsan   build-tsan/  the core and the concurrency tests only; clang with ThreadSanitizer
                        (Debug)
  All three treat warnings as errors. Any other first argument is a build folder configured
  with only the given cmake arguments (default: build). --target builds only that target.
  Example: scripts/build.sh build-dev -DORV_BUILD_GUI=OFF
EOF
}

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
say() { printf 'build: %s\n' "$*"; }

# The full path of the first of the named programs that is installed.
find_program() {
  local name
  for name in "$@"; do
    if command -v "$name" >/dev/null; then
      command -v "$name"
      return 0
    fi
  done
  say "none of $* is installed (scripts/setup.sh --test installs it)" >&2
  return 1
}

build_dir=build
flavor_args=()
ui_only=0
if (($#)) && [[ $1 != -* ]]; then
  case $1 in
    ui) ui_only=1 ;;
    full)
      flavor_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_BUILD_GUI=ON -DORV_BUILD_BENCH=ON
        -DORV_SANITIZE=OFF -DORV_SANITIZE_THREAD=OFF -DORV_WERROR=ON -DORV_UNITY_LIBRARIES=OFF)
      ;;
    asan | tsan)
      # The sanitizer builds use clang: it compiles them about twice (AddressSanitizer) and a
      # fifth (ThreadSanitizer) faster than GCC, and it has libFuzzer, so the fuzz targets link
      # against the same instrumented libraries as the tests.
      build_dir=build-$1
      cc=$(find_program clang clang-14)
      cxx=$(find_program clang++ clang++-14)
      flavor_args=(-DCMAKE_BUILD_TYPE=Debug -DORV_BUILD_GUI=OFF -DORV_BUILD_BENCH=OFF
        -DORV_WERROR=ON -DORV_UNITY_LIBRARIES=ON "-DCMAKE_C_COMPILER=$cc" "-DCMAKE_CXX_COMPILER=$cxx")
      if [[ $1 == asan ]]; then
        flavor_args+=(-DORV_SANITIZE=ON -DORV_SANITIZE_THREAD=OFF)
      else
        flavor_args+=(-DORV_SANITIZE=OFF -DORV_SANITIZE_THREAD=ON)
      fi
      ;;
    *) build_dir=$1 ;;
  esac
  shift
fi
targets=()
cmake_args=("${flavor_args[@]}")
while (($#)); do
  case $1 in
    -h | --help) usage; exit 0 ;;
    --target)
      (($# >= 2)) || { usage >&2; exit 2; }
      targets+=(--target "$2")
      shift 2
      ;;
    *) cmake_args+=("$1"); shift ;;
  esac
done

# Only the GTK program embeds the front end; a core-only build has no use for it.
gui=1
shopt -s nocasematch
for arg in "${cmake_args[@]}"; do
  if [[ $arg =~ ^-DORV_BUILD_GUI(:BOOL)?=(OFF|0|NO|FALSE|N)$ ]]; then gui=0; fi
done
shopt -u nocasematch

# CMake cannot switch the compiler of a configured folder: one configured with another
# compiler than the one asked for is configured afresh (its objects are rebuilt anyway).
for arg in "${cmake_args[@]}"; do
  if [[ $arg == -DCMAKE_CXX_COMPILER=* && -f $build_dir/CMakeCache.txt ]]; then
    cached=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
    if [[ $cached != "${arg#*=}" ]]; then
      say "$build_dir/ was configured with ${cached:-another compiler}: configuring it afresh"
      rm -rf "$build_dir/CMakeCache.txt" "$build_dir/CMakeFiles"
    fi
  fi
done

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

((ui_only)) && exit 0

say "cmake in $build_dir/"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cmake_args[@]}"
cmake --build "$build_dir" "${targets[@]}"
