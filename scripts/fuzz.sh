#!/usr/bin/env bash
# Runs each libFuzzer target of tests/fuzz/ for a bounded time, starting from its committed seed
# corpus. The targets are built by CMake in the AddressSanitizer build (build-asan/, clang,
# AddressSanitizer + UBSan), linked against its instrumented libraries; this script builds
# them there first (scripts/build.sh asan), which costs nothing when they are up to date.
#
#   scripts/fuzz.sh [seconds-per-target]      (default 30)
#
# New inputs the fuzzer finds go to build-asan/fuzz/corpus/<target>/, never into the committed
# seeds; a crash leaves its input as build-asan/fuzz/<target>-crash-* and fails the script.
set -euo pipefail

seconds=${1:-30}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: scripts/fuzz.sh [seconds-per-target]" >&2
  exit 2
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$root/build-asan/fuzz

"$root/scripts/build.sh" asan --target orv_fuzz_targets

targets=()
for source in "$root"/tests/fuzz/*.cpp; do
  targets+=("$(basename "$source" .cpp)")
done
if ((${#targets[@]} == 0)); then
  echo "fuzz.sh: no fuzz targets in tests/fuzz/" >&2
  exit 1
fi

# One target per core at a time: each still gets its full time, and the suite takes a share of
# the wall time on a machine with more than one core.
jobs=$(nproc)
status=0
running=()
declare -A pids
finish() {
  local target=$1 code=0
  wait "${pids[$target]}" || code=$?
  cat "$out/$target.log"
  if ((code != 0)); then
    echo "== $target FAILED (see $out/$target-*)" >&2
    status=1
  fi
}
for target in "${targets[@]}"; do
  if ((${#running[@]} >= jobs)); then
    finish "${running[0]}"
    running=("${running[@]:1}")
  fi
  echo "== running $target for ${seconds}s"
  mkdir -p "$out/corpus/$target"
  "$out/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/$target-" \
    "$out/corpus/$target" "$root/tests/fuzz/corpus/$target" >"$out/$target.log" 2>&1 &
  pids[$target]=$!
  running+=("$target")
done
for target in "${running[@]}"; do
  finish "$target"
done
exit $status
