#!/usr/bin/env bash
# Runs "orvtime --selftest" as a user would before a show, on this machine's own devices and
# network, and checks what it prints, writes and exits with:
#
#   scripts/check_selftest.sh [build-dir]      (default: build)
#
# Meant for the test network namespace of scripts/test.sh (loopback and lan0 10.77.0.1/24):
# 1. without a display, every check passes: exit 0, the report file holds what was printed;
# 2. a link planted at the report path is replaced, its target untouched;
# 3. UDP 40404 held by another program: "backup socket" still passes and says so;
# 4. in a namespace of its own with loopback alone: "network" fails, exit 1.
#
# Exits 0 when all hold, 1 otherwise.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-build}
[[ $build_dir == /* ]] || build_dir="$root/$build_dir"
program="$build_dir/orvtime"
[[ -x $program ]] || { echo "selftest: $program is not built" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orv-selftest-check.XXXXXX")
holder=""
cleanup() {
  if [[ -n $holder ]]; then kill "$holder" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  printf 'selftest: FAILED: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# run_selftest OUT [PREFIX...]: runs the program's self test without a display, its temporary
# folder in $work; stdout to OUT. Sets $code.
run_selftest() {
  local out=$1
  shift
  code=0
  env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$work" "$@" "$program" --selftest >"$out" || code=$?
}

# expect_line FILE LINE: FILE holds LINE as one whole line.
expect_line() {
  grep -qxF -- "$2" "$1" || fail "no line \"$2\" in $(basename "$1")"
}

report="$work/Orvalis-selftest.txt"

# 1. The machine as it is.
run_selftest "$work/plain.out"
cat "$work/plain.out"
((code == 0)) || fail "exit code $code, expected 0"
expect_line "$work/plain.out" "OK    cue engine  1 clip → 1 send"
expect_line "$work/plain.out" "OK    osc send  24 bytes"
expect_line "$work/plain.out" "OK    backup socket  ok, UDP 40404 free"
expect_line "$work/plain.out" "RESULT: ALL OK"
expect_line "$work/plain.out" "(report: $report)"
{ cat "$report"; printf '\n(report: %s)\n' "$report"; } | cmp -s - "$work/plain.out" ||
  fail "the report file differs from what was printed"

# 2. A link planted at the report path.
printf 'precious' >"$work/victim"
rm -f "$report"
ln -s "$work/victim" "$report"
run_selftest "$work/link.out"
[[ $(cat "$work/victim") == precious ]] || fail "the link's target was written through"
[[ -f $report && ! -L $report ]] || fail "the link at the report path was not replaced"

# 3. Another program holds the backup machine's port.
node -e 'require("dgram").createSocket({type: "udp4", reuseAddr: true}).bind(40404)' &
holder=$!
for _ in $(seq 50); do
  ss -Hlun 'sport = :40404' | grep -q . && break
  sleep 0.1
done
run_selftest "$work/held.out"
kill "$holder"
holder=""
expect_line "$work/held.out" "OK    backup socket  ok, UDP 40404 in use (another Orvalis running?)"

# 4. Loopback alone.
run_selftest "$work/lo.out" unshare --net sh -c 'ip link set lo up && exec "$@"' sh
((code == 1)) || fail "loopback alone: exit code $code, expected 1"
expect_line "$work/lo.out" "FAIL  network  no network (cable?)"
expect_line "$work/lo.out" "RESULT: FAILURES"

if ((failures)); then
  printf 'selftest: %d check(s) failed\n' "$failures" >&2
  exit 1
fi
printf 'selftest: all checks hold\n'
