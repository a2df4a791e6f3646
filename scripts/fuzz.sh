#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz/ with clang (fuzzer, AddressSanitizer, UBSan) and
# runs each for a bounded time, starting from its committed seed corpus.
#
#   scripts/fuzz.sh [seconds-per-target]      (default 30)
#
# New inputs the fuzzer finds go to build-fuzz/corpus/<target>/, never into the committed
# seeds; a crash leaves its input as build-fuzz/<target>-crash-* and fails the script.
set -euo pipefail

seconds=${1:-30}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: scripts/fuzz.sh [seconds-per-target]" >&2
  exit 2
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${ORV_FUZZ_DIR:-$root/build-fuzz}
mkdir -p "$out"

cxx=${ORV_FUZZ_CXX:-}
if [[ -z $cxx ]]; then
  for candidate in clang++ clang++-14; do
    if command -v "$candidate" >/dev/null; then cxx=$candidate && break; fi
  done
fi
if [[ -z $cxx ]]; then
  echo "fuzz.sh: clang++ not found (Debian packages clang and libclang-rt-14-dev)" >&2
  exit 1
fi

flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
  -Wall -Wextra -Wpedantic -Wshadow -Werror -I"$root/src")
json_sources=("$root/src/base/json_read.cpp" "$root/src/base/json_write.cpp"
  "$root/src/base/number_text.cpp")

declare -A sources=(
  [fuzz_osc_decode]="$root/src/osc_engine/osc_codec.cpp"
  [fuzz_record_read]="$root/src/osc_engine/osc_codec.cpp $root/src/osc_engine/osc_arg.cpp
    $root/src/base/json_record.cpp ${json_sources[*]}"
  [fuzz_audio_header]="$root/src/audio_analyze/audio_headers.cpp"
)
targets=(fuzz_osc_decode fuzz_record_read fuzz_audio_header)

for target in "${targets[@]}"; do
  echo "== building $target"
  # shellcheck disable=SC2086 # the source lists are meant to split
  "$cxx" "${flags[@]}" "$root/tests/fuzz/$target.cpp" ${sources[$target]} -o "$out/$target"
done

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
