#!/usr/bin/env bash
# failed_tests.sh TREE: names the tests of TREE's last CTest run that failed, each with the end of
# its output. The summary prints this after a CTest suite failed, since a CI log that keeps only
# its tail would otherwise have lost the failure printed in the middle of the run.
set -euo pipefail
tree=$1
failed="$tree/Testing/Temporary/LastTestsFailed.log"
log="$tree/Testing/Temporary/LastTest.log"
lines=${ORV_FAILED_TEST_LINES:-15}
[[ -s $failed ]] || exit 0
printf '\n==> failed in %s/\n' "$tree"
# LastTestsFailed.log holds "N:Name" per line.
cut -d: -f2- "$failed" | head -n 8 | while IFS= read -r name; do
  printf -- '--- %s\n' "$name"
  [[ -f $log ]] || continue
  output=$(awk -v want="$name" '
    index($0, "\"" want "\" start time:") == 1 { grab = 1; next }
    grab && $0 == "<end of output>" { exit }
    grab && started { print; next }
    grab && /^-+$/ { started = 1 }
  ' "$log")
  # What the test said went wrong, wherever it stands, then how its output ended.
  grep -E -A 6 ': Failure$|ERROR: (Address|Leak|Thread)Sanitizer|runtime error:|Timeout|Exception' \
    <<<"$output" | head -n 40 || true
  printf -- '--- %s: last %d lines\n' "$name" "$lines"
  tail -n "$lines" <<<"$output"
done
count=$(wc -l <"$failed")
if ((count > 8)); then printf -- '--- and %d more\n' "$((count - 8))"; fi
