#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite of Orvalis. The suites run inside
# a private network namespace that this script makes: loopback with multicast, and a private
# "LAN" interface lan0 at 10.77.0.1/24, so no test packet can leave the machine.
#
# Each suite runs even when an earlier one failed; the script ends with one line per suite and
# exits non-zero if any failed.
set -euo pipefail

ALL_SUITES=(layers ctest selftest asan tsan fuzz vitest browser window)
# A suite still running after this long is stopped and counted as failed, so a hang cannot
# hold up CI; every suite normally finishes in a small part of it.
SUITE_TIME_LIMIT=${ORV_SUITE_TIME_LIMIT:-900}
# The window tests make real input in real windows one file at a time, each starting the program
# again: on a two-core machine they take most of the other limit on their own, and a loaded
# machine took longer. Their limit is twice the others'.
WINDOW_TIME_LIMIT=${ORV_WINDOW_TIME_LIMIT:-$((SUITE_TIME_LIMIT * 2))}
# -noreset: the window tests quit and start the program again, and a display resetting after
# its last client left refused the new window.
X_SCREEN="-screen 0 1920x1200x24 -noreset"

usage() {
  cat <<EOF
usage: scripts/test.sh [suite...]
  Suites (default: all, in this order):
    layers   no upward #include in src/, no cycle between folders in build/'s objects, no
             upward import or folder cycle in ui/src (scripts/check_layers.sh)
    ctest    CTest in build/ (the full build, warnings as errors)
    selftest build/orvtime --selftest on this namespace's loopback and lan0, with its report
             link, a held backup port and loopback alone (scripts/check_selftest.sh)
    asan     CTest label "core" in build-asan/ (clang, AddressSanitizer + UBSan, no GUI)
    tsan     the concurrency tests (CTest label "tsan") in build-tsan/ (clang, ThreadSanitizer)
    fuzz     each libFuzzer target of tests/fuzz/, built in build-asan/, for a bounded time
             (scripts/fuzz.sh)
    vitest   npm --prefix ui test
    browser  ui/scripts/run-browser-tests.mjs (headless Chromium), after building ui/dist when
             its sources changed
    window   node --test tests/window/ under Xvfb, against build/orvtime, with a PulseAudio
             server for its sound
EOF
}

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
self="$root/scripts/test.sh"
cd "$root"
parallel=$(nproc)
# The full build's CTest runs two tests per core: most of them wait on the clock, on sockets and
# on the programs they start, and with one test per core a two-core machine stood idle for much
# of the suite. The sanitizer builds' tests keep one per core: slowed down by the sanitizers
# they keep the cores busy, and two per core made them no faster.
ctest_jobs=${ORV_CTEST_JOBS:-$((parallel * 2))}

# Appends one suite's outcome to the results file shared by both halves of the script.
record() { printf '%s\t%s\t%s\n' "$1" "$2" "${3:-}" >>"$ORV_TEST_RESULTS"; }

# ------------------------------------------------------------- inside the network namespace

lan_peer_holder=""
scratch=""
own_shm=0
suite_pid=""
suite_name=""

# Loopback with multicast, and lan0 10.77.0.1/24 as the machine's LAN address.
network_up() {
  ip link set lo up
  ip link set lo multicast on
  ip route add 224.0.0.0/4 dev lo
  if ! ip link add lan0 type dummy 2>/dev/null; then
    # Kernels without the dummy driver: a veth pair whose other end sits in a namespace of its
    # own, where nothing listens. lan0 then has a carrier, and the interface list here still
    # shows only lo and lan0. The holder dies with this script (pdeathsig) or at its exit.
    setpriv --pdeathsig KILL unshare --net sleep infinity &
    lan_peer_holder=$!
    local ours holders tries=0
    ours=$(readlink /proc/self/ns/net)
    until holders=$(readlink "/proc/$lan_peer_holder/ns/net" 2>/dev/null) && [[ $holders != "$ours" ]]; do
      ((++tries < 100)) || { echo "test: the lan0 peer namespace did not come up" >&2; return 1; }
      sleep 0.05
    done
    ip link add lan0 type veth peer name lan0peer netns "/proc/$lan_peer_holder/ns/net"
    nsenter --net="/proc/$lan_peer_holder/ns/net" ip link set lan0peer up
  fi
  ip addr add 10.77.0.1/24 dev lan0
  ip link set lan0 up
  # A LAN machine reaches the limited broadcast through its default route. There is no default
  # route here, so that names fail fast and nothing else looks reachable; route only this one.
  ip route add 255.255.255.255/32 dev lan0
  local tries=0
  until [[ $(ip -br link show lan0) =~ ^lan0(@[^[:space:]]+)?[[:space:]]+(UP|UNKNOWN) ]]; do
    ((++tries < 100)) || { echo "test: lan0 did not come up" >&2; return 1; }
    sleep 0.05
  done
}

# A private home, XDG folders and temp folder, so tests touch none of the user's data, and no
# way to the user's display or session bus.
private_environment() {
  # /dev/shm of this run's own: JACK keeps a lock of all its clients in a database there
  # (jack_db-<uid>), and a program killed while it opened a JACK client (each test ends its
  # program with SIGKILL, and a program without the ALSA sequencer asks JACK for its MIDI ports
  # every few seconds) leaves that lock taken, so that every later JACK client of the user
  # waits for it forever: the MIDI listings of the following tests, and of the developer's own
  # programs after the run.
  if mount -t tmpfs -o mode=1777,nosuid,nodev orv-test-shm /dev/shm; then
    own_shm=1
  else
    echo "test: no /dev/shm of the run's own; a JACK lock left taken may hold up MIDI tests" >&2
  fi
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/orv-test.XXXXXX")
  mkdir -p "$scratch"/{home,config,data,cache,state,tmp} "$scratch/run"
  chmod 700 "$scratch/run"
  export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
  export XDG_CACHE_HOME="$scratch/cache" XDG_STATE_HOME="$scratch/state"
  export XDG_RUNTIME_DIR="$scratch/run" TMPDIR="$scratch/tmp"
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XAUTHORITY
  export NO_AT_BRIDGE=1 npm_config_update_notifier=false
}

# A PulseAudio server of its own with a null sink "orv_ltc", for the end-to-end tests of the LTC
# reader and of the window's music playback, which skip themselves when no server answers. As
# root the server needs a runtime folder of its own and a socket that takes anonymous clients.
pulse_pid=""
pulse_up() {
  if ! command -v pulseaudio >/dev/null || ! command -v pactl >/dev/null; then
    echo "test: no pulseaudio/pactl; the audio tests will skip" >&2
    return 0
  fi
  local dir="$scratch/pulse" tries=0
  mkdir -p "$dir" && chmod 700 "$dir"
  printf '%s\n' "load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
    "load-module module-null-sink sink_name=orv_ltc rate=48000 channels=2" >"$dir/server.pa"
  XDG_RUNTIME_DIR="$dir" HOME="$dir" pulseaudio --daemonize=no --exit-idle-time=-1 -n \
    -F "$dir/server.pa" --disallow-exit >"$dir/log" 2>&1 &
  pulse_pid=$!
  export PULSE_SERVER="unix:$dir/native"
  until pactl info >/dev/null 2>&1; do
    if ((++tries >= 100)) || ! kill -0 "$pulse_pid" 2>/dev/null; then
      echo "test: the PulseAudio server did not start; the audio tests will skip" >&2
      sed 's/^/  pulseaudio: /' "$dir/log" >&2 || true
      pulse_down
      return 0
    fi
    sleep 0.05
  done
}
pulse_down() {
  if [[ -n $pulse_pid ]]; then
    kill "$pulse_pid" 2>/dev/null || true
    wait "$pulse_pid" 2>/dev/null || true
    pulse_pid=""
  fi
  unset PULSE_SERVER
}

# The JACK MIDI tests each start a jackd of their own (dummy driver, a server name of their own,
# so that tests running at once never see each other's ports) and skip without one.
jack_note() {
  command -v jackd >/dev/null || echo "test: no jackd (package jackd2); the JACK MIDI tests will skip" >&2
}

cleanup_inside() {
  pulse_down
  if [[ -n $lan_peer_holder ]]; then kill "$lan_peer_holder" 2>/dev/null || true; fi
  if [[ -n $scratch ]]; then rm -rf "$scratch"; fi
}

stop_running_suite() {
  # timeout(1) leads its own process group: stop all of the suite's processes at once.
  if [[ -n $suite_pid ]]; then
    kill -TERM -- "-$suite_pid" 2>/dev/null || true
    record "$suite_name" FAILED "interrupted"
  fi
  exit 130
}

# ctest_tree SUITE: the build folder whose CTest run the suite is, if it is one.
ctest_tree() {
  case $1 in
    ctest) echo build ;;
    asan) echo build-asan ;;
    tsan) echo build-tsan ;;
  esac
}

# run_suite NAME COMMAND...: runs the command, bounded by its time limit, and records it.
run_suite() {
  local name=$1 rc=0 started=$SECONDS limit=$SUITE_TIME_LIMIT
  shift
  if [[ $name == window ]]; then limit=$WINDOW_TIME_LIMIT; fi
  local tree
  tree=$(ctest_tree "$name")
  # The summary names the failed tests from this file: none may be left from an earlier run.
  if [[ -n $tree ]]; then rm -f "$root/$tree/Testing/Temporary/LastTestsFailed.log"; fi
  printf '\n==> %s: %s\n' "$name" "$*"
  timeout -k 30 "$limit" "$@" </dev/null &
  suite_pid=$! suite_name=$name
  wait "$suite_pid" || rc=$?
  suite_pid=""
  local took="$((SECONDS - started)) s"
  if ((rc == 0)); then
    record "$name" ok "$took"
  elif ((rc == 124)); then
    record "$name" FAILED "stopped after ${limit} s"
  else
    record "$name" FAILED "exit code $rc after $took"
  fi
}

ui_has_script() {
  [[ -f ui/package.json ]] &&
    node -e 'process.exit(require(process.argv[1]).scripts?.[process.argv[2]] ? 0 : 1)' \
      "$root/ui/package.json" "$1"
}

run_npm_suite() {
  local name=$1 script=$2
  if [[ ! -f ui/package.json ]]; then
    record "$name" skipped "no ui/package.json"
  elif ! ui_has_script "$script"; then
    record "$name" skipped "ui/package.json has no \"$script\" script"
  else
    run_suite "$name" npm --prefix ui run "$script"
  fi
}

inside_namespace() {
  # The set-up below adds interfaces and routes: only ever in the new namespace made for it
  # (another namespace than the caller's, holding nothing but a loopback), never on the
  # machine's own network.
  if [[ -z ${ORV_TEST_OUTER_NETNS:-} || $ORV_TEST_OUTER_NETNS == "$(readlink /proc/self/ns/net)" ||
    $(ip -o link show | cut -d: -f2) != " lo" ]]; then
    echo "test: --in-netns is only for the run inside the test network namespace" >&2
    exit 2
  fi
  trap cleanup_inside EXIT
  trap stop_running_suite INT TERM
  network_up
  private_environment
  local suite
  for suite in "$@"; do
    # A suite never waits on a JACK lock a killed program of an earlier suite left taken (no
    # JACK server or client of the run lives between two suites).
    if ((own_shm)); then rm -rf /dev/shm/jack*; fi
    case $suite in
      layers) run_suite layers "$root/scripts/check_layers.sh" build ;;
      selftest) run_suite selftest "$root/scripts/check_selftest.sh" build ;;
      ctest)
        pulse_up
        jack_note
        run_suite ctest ctest --test-dir build --output-on-failure --no-tests=error --timeout 120 \
          -j "$ctest_jobs"
        pulse_down
        ;;
      asan)
        pulse_up
        jack_note
        # A test's limit here catches a hang, not slowness: the sanitized programs run several
        # times slower, and the longest tests (restarts of the sanitized host) took 100 s of
        # their old 120 on a loaded machine.
        ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
          UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
          run_suite asan ctest --test-dir build-asan -L core --output-on-failure --no-tests=error \
          --timeout 300 -j "$parallel"
        pulse_down
        ;;
      tsan)
        TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} \
          run_suite tsan ctest --test-dir build-tsan -L tsan --output-on-failure --no-tests=error \
          --timeout 300 -j "$parallel"
        ;;
      fuzz) run_suite fuzz "$root/scripts/fuzz.sh" "${ORV_FUZZ_SECONDS:-30}" ;;
      # The end-to-end tests of the front end drive the built headless host, and the LTC one
      # plays libltc timecode made by orv_ltc_wav into the PulseAudio null sink; each skips
      # itself with a message when what it needs is absent.
      vitest)
        pulse_up
        ORV_HEADLESS="$root/build/orvtime-headless" ORV_LTC_WAV="$root/build/tests/orv_ltc_wav" \
          run_npm_suite vitest test
        pulse_down
        ;;
      # The remote page's end-to-end test drives the built headless host; it skips itself
      # when that is absent. The front end is built only when its sources changed since the
      # last build (the full build has built it): "npm run test:browser" would type-check and
      # build it all over again.
      browser)
        if [[ ! -f ui/package.json ]]; then
          record browser skipped "no ui/package.json"
        else
          ORV_HEADLESS="$root/build/orvtime-headless" run_suite browser bash -c \
            '"$1/scripts/build.sh" ui && node "$1/ui/scripts/run-browser-tests.mjs"' _ "$root"
        fi
        ;;
      window)
        if [[ -z $(find tests/window -name '*.test.mjs' -print -quit 2>/dev/null) ]]; then
          record window skipped "no tests/window/*.test.mjs yet"
        else
          # A session bus of its own, so the program and WebKit find one without reaching
          # any other; the PulseAudio server is where the window's songs play. One file at a
          # time, as on a two-core machine: the songs' test judges sound against the clock in
          # real time, which other files' WebKit processes starting beside it made late by most
          # of a second on machines with more cores.
          pulse_up
          ORV_BUILD_DIR="$root/build" run_suite window xvfb-run -a -s "$X_SCREEN" \
            dbus-run-session -- node --test --test-concurrency=1 tests/window/
          pulse_down
        fi
        ;;
    esac
  done
}

if [[ ${1:-} == --in-netns ]]; then
  shift
  inside_namespace "$@"
  exit 0
fi

# ------------------------------------------------------------------------- outside: set up

selected=()
for arg in "$@"; do
  case $arg in
    -h | --help) usage; exit 0 ;;
    layers | ctest | selftest | asan | tsan | fuzz | vitest | browser | window) selected+=("$arg") ;;
    *) echo "test: unknown suite '$arg'" >&2; usage >&2; exit 2 ;;
  esac
done
suites=()
for suite in "${ALL_SUITES[@]}"; do
  if ((${#selected[@]} == 0)) || [[ " ${selected[*]} " == *" $suite "* ]]; then suites+=("$suite"); fi
done
wants() { [[ " ${suites[*]} " == *" $1 "* ]]; }

run_started=$SECONDS
"$root/scripts/setup.sh" --test

ORV_TEST_RESULTS=$(mktemp "${TMPDIR:-/tmp}/orv-test-results.XXXXXX")
export ORV_TEST_RESULTS
trap 'rm -f "$ORV_TEST_RESULTS"' EXIT

# One line per build for the summary.
build_lines=()

# build_tree FLAVOR FOLDER: builds with scripts/build.sh FLAVOR; false when the build failed.
build_tree() {
  local started=$SECONDS took
  printf '\n==> build %s/\n' "$2"
  if "$root/scripts/build.sh" "$1"; then
    took=$((SECONDS - started))
    printf 'test: %s/ built in %d s\n' "$2" "$took"
    build_lines+=("$(printf '%-11s %-8s %s' "$2/" ok "$took s")")
  else
    took=$((SECONDS - started))
    printf 'test: %s/ FAILED to build\n' "$2"
    build_lines+=("$(printf '%-11s %-8s %s' "$2/" FAILED "after $took s")")
    return 1
  fi
}

# Each build compiles only what its suites run: build/ everything (vitest too runs its
# orvtime-headless and orv_ltc_wav), build-asan/ the core, its tests and the fuzz targets,
# build-tsan/ the core and the concurrency tests.
full_build_ok=1
asan_build_ok=1
tsan_build_ok=1
if wants layers || wants ctest || wants selftest || wants window || wants vitest; then
  build_tree full build || full_build_ok=0
fi
if wants asan || wants fuzz; then
  build_tree asan build-asan || asan_build_ok=0
fi
if wants tsan; then
  build_tree tsan build-tsan || tsan_build_ok=0
fi

in_namespace=()
for suite in "${suites[@]}"; do
  if [[ $suite == layers || $suite == ctest || $suite == selftest || $suite == window ]] &&
    ((!full_build_ok)); then
    record "$suite" FAILED "not run: build/ failed to build"
  elif [[ $suite == asan || $suite == fuzz ]] && ((!asan_build_ok)); then
    record "$suite" FAILED "not run: build-asan/ failed to build"
  elif [[ $suite == tsan ]] && ((!tsan_build_ok)); then
    record "$suite" FAILED "not run: build-tsan/ failed to build"
  else
    in_namespace+=("$suite")
  fi
done

if ((${#in_namespace[@]})); then
  # As root a network and a mount namespace are enough; an ordinary user needs a user namespace
  # around them.
  isolate=(unshare --net --mount)
  if ((EUID != 0)); then isolate=(unshare --user --map-root-user --net --mount); fi
  ORV_TEST_OUTER_NETNS=$(readlink /proc/self/ns/net)
  export ORV_TEST_OUTER_NETNS
  "${isolate[@]}" -- "$BASH" "$self" --in-netns "${in_namespace[@]}" ||
    echo "test: the run inside the test network namespace ended with an error" >&2
fi

# -------------------------------------------------------------------------------- summary

declare -A status note
while IFS=$'\t' read -r suite result detail; do
  status[$suite]=$result
  note[$suite]=$detail
done <"$ORV_TEST_RESULTS"

passed=0 failed=0 skipped=0
printf '\n==> summary\n'
for line in "${build_lines[@]}"; do printf '%s\n' "$line"; done
for suite in "${suites[@]}"; do
  result=${status[$suite]:-FAILED}
  detail=${note[$suite]:-did not run}
  case $result in
    ok) ((++passed)) ;;
    skipped) ((++skipped)) ;;
    *) ((++failed)) ;;
  esac
  printf '%-11s %-8s %s\n' "$suite" "$result" "$detail"
done
# A log kept only by its tail still shows which tests failed and how.
for suite in "${suites[@]}"; do
  tree=$(ctest_tree "$suite")
  if [[ ${status[$suite]:-FAILED} == FAILED && -n $tree ]]; then
    "$root/scripts/failed_tests.sh" "$tree" || true
  fi
done
printf 'suites: %d passed, %d failed, %d skipped; %d s in all\n' "$passed" "$failed" "$skipped" \
  "$((SECONDS - run_started))"
((failed == 0))
