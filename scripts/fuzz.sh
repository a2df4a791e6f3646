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

status=0
for target in "${targets[@]}"; do
  echo "== running $target for ${seconds}s"
  mkdir -p "$out/corpus/$target"
  if ! "$out/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/$target-" \
    "$out/corpus/$target" "$root/tests/fuzz/corpus/$target"; then
    echo "== $target FAILED (see $out/$target-*)" >&2
    status=1
  fi
done
exit $status
