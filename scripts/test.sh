#!/usr/bin/env bash
# Builds everything and runs every test. First the flashable images of both
# boards with the cross toolchain and the checks that read them (vector
# table, layout, symbols, no heap, memory use, the reset path, worst-case
# stack), then the programs of the host build (this machine's compiler), then
# the web build (emscripten) and the page's tests in headless Chromium
# against those programs, then the sanitizer build (clang: AddressSanitizer
# and UndefinedBehaviorSanitizer) with every test and a short run of each
# fuzzer (libFuzzer, built in the same tree), and the static analysers
# (clang-tidy, cppcheck, the format check). Installs what a fresh machine
# lacks first.
#
# The static analysers need only a configured tree (their own, build/lint):
# they start once the images are built, at the lowest priority, and take the
# time the builds and the tests leave over (a link, a configure, the last
# long test); their report follows the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's time, printed at the end (also when a stage fails).
stages=()
stage_start=$SECONDS
stage_done() {
  stages+=("$(printf '%-44s %5d s' "$1" $((SECONDS - stage_start)))")
  stage_start=$SECONDS
}
lint_pid=
print_stages() {
  local status=$?
  if [[ -n $lint_pid ]]; then
    kill -- -"$lint_pid" 2>/dev/null || true
  fi
  if ((${#stages[@]})); then
    echo "=== stage times"
    printf '%s\n' "${stages[@]}"
    echo "all told: $SECONDS s"
  fi
  return $status
}
trap print_stages EXIT

scripts/setup.sh
scripts/setup-web.sh
stage_done "setup"

# The images first, so that anything on the host that runs them finds them
# built; an image's tests are the checks that read it.
for preset in talvik-image skelmar-image; do
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  stage_done "${preset}: configure and build"
  echo "=== ${preset}: test"
  ctest --preset "$preset"
  stage_done "${preset}: test"
done

echo "=== host: configure"
cmake --preset host >/dev/null
stage_done "host: configure"

# Lint in the background, in a process group of its own (the exit trap ends
# it if a stage fails first).
lint_log=build/lint.log
lint_started=$SECONDS
rm -f "$lint_log.status"
# A session of its own is a scheduling group of its own where the kernel
# groups by session (autogroup): the group's niceness is what keeps the
# analysers off the builds' cores, not the processes' alone.
setsid bash -c 'echo 19 >/proc/self/autogroup 2>/dev/null || true
  nice -n 19 scripts/lint.sh >"$1" 2>&1; echo "$? $SECONDS" >"$1.status"' lint "$lint_log" &
lint_pid=$!

# The plain build (this machine's compiler, optimised as a user builds it)
# builds the programs people run; the browser tests hold the page against
# them. The tests themselves run once, in the sanitizer build, which builds
# every program again with its checks.
echo "=== host: build the programs"
cmake --build --preset host --target programs
stage_done "host: build the programs"

echo "=== web: configure and build"
cmake --preset web >/dev/null
cmake --build --preset web
stage_done "web: configure and build"
echo "=== web: the page's tests in headless Chromium"
scripts/test-web.sh --no-build
stage_done "web: the page's tests in headless Chromium"

# The sanitizer build's tests include a short run of each fuzzer: it replays
# the fuzzer's corpus, then tries a fixed number of new inputs (long
# campaigns: scripts/fuzz.sh).
echo "=== host-asan: configure and build"
cmake --preset host-asan >/dev/null
cmake --build --preset host-asan
stage_done "host-asan: configure and build"
echo "=== host-asan: tests and fuzz short runs"
ctest --preset host-asan
stage_done "host-asan: tests and fuzz short runs"

echo "=== lint: clang-tidy over the host build, cppcheck over the tests, the format check"
wait "$lint_pid" || true
lint_pid=
cat "$lint_log"
read -r lint_status lint_seconds <"$lint_log.status" || lint_status=1
echo "lint: ran ${lint_seconds:-?} s, from $((lint_started)) s into the test command, at the lowest priority"
stage_done "lint: what was left after the tests"
exit "$lint_status"
