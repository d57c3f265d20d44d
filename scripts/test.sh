#!/usr/bin/env bash
# Builds everything and runs every test. First the flashable images of both
# boards with the cross toolchain and the checks that read them (vector
# table, layout, symbols, no heap, memory use, the reset path, worst-case
# stack), then the host build and its tests, then the sanitizer build (clang:
# AddressSanitizer and UndefinedBehaviorSanitizer) with every test again and
# a short run of each fuzzer (libFuzzer, built in the same tree), and the
# static analysers (clang-tidy, cppcheck).
# Installs what a fresh machine lacks first.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's time, printed at the end (also when a stage fails).
stages=()
stage_start=$SECONDS
stage_done() {
  stages+=("$(printf '%-44s %5d s' "$1" $((SECONDS - stage_start)))")
  stage_start=$SECONDS
}
print_stages() {
  local status=$?
  if ((${#stages[@]})); then
    echo "=== stage times"
    printf '%s\n' "${stages[@]}"
    echo "all told: $SECONDS s"
  fi
  return $status
}
trap print_stages EXIT

scripts/setup.sh
stage_done "setup"

# The images first, so that anything on the host that runs them finds them
# built; an image's tests are the checks that read it.
for preset in talvik-image skelmar-image host host-asan; do
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  stage_done "${preset}: configure and build"
  # The sanitizer build's tests include a short run of each fuzzer: it
  # replays the fuzzer's corpus, then tries a fixed number of new inputs
  # (long campaigns: scripts/fuzz.sh).
  what=test
  [[ $preset == host-asan ]] && what="tests and fuzz short runs"
  echo "=== ${preset}: ${what}"
  ctest --preset "$preset"
  stage_done "${preset}: ${what}"
done

echo "=== lint: clang-tidy over the host build, cppcheck over the tests"
scripts/lint.sh build/host
stage_done "lint"
